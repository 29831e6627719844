// Time stamps as the core writes and reads them: RFC 3339 in UTC or local time, RFC 2822 for
// HTTP-style dates, Unix milliseconds and calendar dates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane {

// A UTC instant with nanosecond resolution. Its range (about 1677 to 2262) bounds what the
// parsers accept.
using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// How a zero UTC offset is spelled.
enum class UtcSuffix { PlusZero, Z };  // "+00:00" or "Z"

// "2026-03-01T08:05:09.250+00:00": the fraction has 0, 3, 6 or 9 digits, the fewest that are
// exact.
std::string format_rfc3339(Timestamp t, UtcSuffix suffix = UtcSuffix::PlusZero);
// The same instant shown at a fixed offset east of UTC ("-05:00"; a zero offset is "+00:00").
std::string format_rfc3339_at_offset(Timestamp t, std::chrono::minutes offset);
// The same instant in the process's local time zone with its offset, never "Z".
std::string format_rfc3339_local(Timestamp t);

// Any RFC 3339 date-time: "T", "t" or a space between date and time, "Z", "z" or any numeric
// offset, a fraction of any length (digits past nanoseconds are dropped), a leap second 60.
// Fields out of range (month 13, 30 February, hour 24, offset +24:00) are refused.
Result<Timestamp> parse_rfc3339(std::string_view text);
// The RFC 2822 date of mail and HTTP headers: "Fri, 02 Jan 2026 03:04:05 GMT" or "+0700";
// the weekday is optional but must match when given; two- and three-digit years and the
// obsolete zone names are read as RFC 2822 says.
Result<Timestamp> parse_rfc2822(std::string_view text);

// Milliseconds since the Unix epoch, rounded down (so an instant before 1970 with a fraction
// goes to the earlier millisecond).
std::int64_t to_unix_millis(Timestamp t);
// Fails when the instant lies outside the range of Timestamp.
Result<Timestamp> from_unix_millis(std::int64_t millis);
Result<std::int64_t> rfc3339_to_millis(std::string_view text);

// The instant an RFC 3339 text names, in nanoseconds since 1970, for any four-digit year (the
// Timestamp range stops at 1677 and 2262). Nothing when the text is not RFC 3339.
std::optional<__int128> rfc3339_nanos(std::string_view text);
__int128 timestamp_nanos(Timestamp t);

// A moment broken down on the calendar, as seen at `offset` east of UTC.
struct CivilTime {
    int year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanosecond = 0;
    std::chrono::minutes offset{0};
};

CivilTime utc_civil(Timestamp t);
// Local time of the process's time zone. The offset is whole minutes (historic zones with
// offsets in seconds are cut to minutes), so the fields and the offset always name `t`.
CivilTime local_civil(Timestamp t);
// "2026-03-01".
std::string format_date(const CivilTime& civil);

}  // namespace korvane
