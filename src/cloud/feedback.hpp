// The feedback request: the user's report as a JSON object, or as a multipart form when it
// carries an image.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "cloud/api.hpp"

namespace korvane::cloud {

struct FeedbackSubmitPayload {
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::string> contact_email;
    std::string app_version;
    std::string platform;
    std::string os_version;
    std::string locale;
    std::optional<json::Value> diagnostics;
    std::optional<std::string> attachment_base64;  // standard base64, padded
};

// The ready POST to `feedback`, with the token headers when the client holds a token.
// `Validation` "Invalid base64 attachment: {}" when the attachment does not decode.
Result<net::HttpRequest> feedback_body(const ApiClient& client,
                                       const FeedbackSubmitPayload& payload);

}  // namespace korvane::cloud
