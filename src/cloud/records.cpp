/*
 * Turns key-derivation parameters and device details into JSON objects, with keys listed in
 * ascending order, ready to nest in larger ones.
 */
#include "cloud/records.hpp"

namespace korvane::cloud {

json::Value kdf_params_to_json(const KdfParams& params) {
    return json::Object{
        {"alg", params.alg}, {"m", params.m}, {"p", params.p}, {"t", params.t}, {"v", params.v}};
}

json::Value device_to_json(const DeviceInfo& device) {
    return json::Object{{"name", device.name}, {"platform", device.platform}};
}

}  // namespace korvane::cloud
