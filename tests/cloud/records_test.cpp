/*
 * Checks how the service's JSON records are read and written. Reading is strict about types,
 * ranges, repeated members and trailing text, but lenient about unknown or absent optional
 * members. The helpers build a response around one fixed user and return the parse error's
 * message, so each case shows only the member it is about.
 */
#include "cloud/records.hpp"

#include <gtest/gtest.h>

namespace korvane::cloud {
namespace {

const char* kUser = R"({"id":"u1","email":"a@b","state":"active"})";

// The text is spliced in before the closing brace, so it must be empty or begin with a comma.
std::string me(std::string_view rest) {
    return std::string(R"({"user":)") + kUser + R"(,"state":"active")" + std::string(rest) + "}";
}

// If the text parses after all, the check fails and an empty string is returned, because there is
// no error to read.
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::read_text<T>(text);
    EXPECT_FALSE(r) << text;
    return r ? std::string() : r.error().message;
}

TEST(CloudRecords, OptionalMembersAndDefaults) {
    for (const std::string& text : {me(""), me(R"(,"vault":null)")}) {
        auto r = json::read_text<MeResponse>(text);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_FALSE(r->vault);
        EXPECT_EQ(r->pending_approvals_count, 0u);
    }
    // An absent or null vault is fine, but one that is present must be complete.
    EXPECT_TRUE(read_error<MeResponse>(me(R"(,"vault":{})")).starts_with("missing field `id`"));
    EXPECT_NE(
        read_error<MeResponse>(
            me(R"(,"vault":{"id":"v","generation":1,"role":"owner","status":"ok","used_bytes":1})"))
            .find("quota_bytes"),
        std::string::npos);

    auto user = json::read_text<UserInfo>(
        R"({"id":"u","email":"e","state":"s","wrapped_sk_pw":null,"x":[1,{"y":2}]})");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->lang, "");
    EXPECT_FALSE(user->wrapped_sk_pw);
    // Null is not the same as absent: lang has a default when left out, yet an explicit null is a
    // type error. The pending list below follows the same rule.
    EXPECT_TRUE(read_error<UserInfo>(R"({"id":"u","email":"e","state":"s","lang":null})")
                    .starts_with("invalid type"));
    EXPECT_TRUE(json::read_text<PendingGrantsWrapper>("{}")->pending.empty());
    EXPECT_TRUE(
        read_error<PendingGrantsWrapper>(R"({"pending":null})").starts_with("invalid type"));
}

TEST(CloudRecords, StrictIntegersDuplicatesAndTrailingText) {
    // One below the range, one above it (2^32) and a fraction: the count is an unsigned 32-bit
    // integer.
    for (const char* n : {"-1", "4294967296", "1.5"})
        EXPECT_FALSE(
            json::read_text<MeResponse>(me(std::string(R"(,"pending_approvals_count":)") + n)))
            << n;
    EXPECT_EQ(json::read_text<MeResponse>(me(R"(,"pending_approvals_count":4294967295)"))
                  ->pending_approvals_count,
              4294967295u);
    EXPECT_NE(read_error<KdfParams>(R"({"alg":"argon2id","v":19,"m":65536,"t":3})").find("`p`"),
              std::string::npos);
    // Refused although the value is whole, because a decimal point makes it a non-integer.
    EXPECT_FALSE(
        json::read_text<KdfParams>(R"({"alg":"argon2id","v":19,"m":65536.0,"t":3,"p":1})"));
    EXPECT_TRUE(
        read_error<PreloginResponse>(
            R"({"salt":"00","salt":"11","kdf":{"alg":"argon2id","v":19,"m":1,"t":1,"p":1}})")
            .starts_with("duplicate field `salt`"));
    EXPECT_TRUE(read_error<RefreshResponse>(R"({"access":"a","refresh":"r"} x)")
                    .starts_with("trailing characters"));
    EXPECT_TRUE(json::read_text<RefreshResponse>("{\"access\":\"a\",\"refresh\":\"r\"} \n"));
}

TEST(CloudRecords, WrittenBodiesSortTheirKeys) {
    // Members come out in alphabetical order, not in the order of the struct, which is alg, v, m,
    // t, p.
    EXPECT_EQ(json::to_string(kdf_params_to_json(KdfParams{"argon2id", 19, 65536, 3, 1})),
              R"({"alg":"argon2id","m":65536,"p":1,"t":3,"v":19})");
    EXPECT_EQ(json::to_string(KdfParams{"argon2id", 19, 65536, 3, 1}),
              R"({"alg":"argon2id","m":65536,"p":1,"t":3,"v":19})");
    EXPECT_EQ(json::to_string(device_to_json(DeviceInfo{"box", "linux"})),
              R"({"name":"box","platform":"linux"})");
}

}  // namespace
}  // namespace korvane::cloud
