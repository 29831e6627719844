/*
 * Turns instants into date-time text and date-time text into instants. Formatting splits an
 * instant into whole seconds and nanoseconds, shifts it by an offset into a CivilTime and writes
 * the fields into a small buffer. Parsing moves a Cursor over the text token by token, gathers
 * Fields, and hands them to assemble, which checks calendar and range and takes the offset away to
 * reach UTC. Parse failures come back as Validation errors naming the expected form, except in
 * rfc3339_nanos, which returns nothing instead. Local output also depends on the process's time
 * zone.
 */
#include "base/timefmt.hpp"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/text/ascii.hpp"

namespace korvane {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct Split {
    sys_seconds secs;
    std::uint32_t nanos;
};

Split split(Timestamp t) {
    // Rounding down rather than toward zero keeps nanos non-negative: 1 ns before 1970 gives
    // second -1 and 999,999,999 ns.
    auto secs = floor<seconds>(t);
    return {sys_seconds{secs.time_since_epoch()}, static_cast<std::uint32_t>((t - secs).count())};
}

CivilTime civil_at(Timestamp t, minutes offset) {
    Split parts = split(t);
    // Shift in seconds, not nanoseconds, so instants near the ends of the range cannot overflow.
    sys_seconds shifted = parts.secs + offset;
    // Also rounded down, so in_day is 0 to 86,399 for dates before 1970 too: second -1 is day -1
    // at 23:59:59.
    sys_days day = floor<days>(shifted);
    std::chrono::year_month_day ymd{day};
    std::int64_t in_day = (shifted - day).count();
    CivilTime civil;
    civil.year = static_cast<int>(ymd.year());
    civil.month = static_cast<unsigned>(ymd.month());
    civil.day = static_cast<unsigned>(ymd.day());
    civil.hour = static_cast<unsigned>(in_day / 3600);
    civil.minute = static_cast<unsigned>(in_day / 60 % 60);
    civil.second = static_cast<unsigned>(in_day % 60);
    civil.nanosecond = parts.nanos;
    civil.offset = offset;
    return civil;
}

// Writes `value` as exactly `width` decimal digits, zero-padded (the value fits).
char* put_digits(char* at, std::uint32_t value, int width) {
    // Fills from the right, since the remainder gives the last digit first; 7 in width 2 becomes
    // "07". No terminator is written, and the returned end lets calls follow one another.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// Written by hand rather than through printf: file lists format one time per entry.
std::string format_civil(const CivilTime& c, UtcSuffix suffix) {
    char buf[64];
    char* at = buf;
    if (c.year >= 0 && c.year <= 9999) {
        at = put_digits(at, static_cast<std::uint32_t>(c.year), 4);
    } else {
        at += std::snprintf(buf, sizeof buf, "%04d", c.year);
    }
    *at++ = '-';
    at = put_digits(at, c.month, 2);
    *at++ = '-';
    at = put_digits(at, c.day, 2);
    *at++ = 'T';
    at = put_digits(at, c.hour, 2);
    *at++ = ':';
    at = put_digits(at, c.minute, 2);
    *at++ = ':';
    at = put_digits(at, c.second, 2);
    // The fewest of 3, 6 or 9 digits that show the fraction exactly.
    const std::uint32_t ns = c.nanosecond;
    if (ns != 0) {
        *at++ = '.';
        // The coarser unit is tested first, as a whole number of milliseconds is also a whole
        // number of microseconds. 250,000,000 gives "250", 250,500,000 gives "250500", and
        // 5,000,000 gives "005" with its zeros kept.
        if (ns % 1'000'000 == 0) {
            at = put_digits(at, ns / 1'000'000, 3);
        } else if (ns % 1'000 == 0) {
            at = put_digits(at, ns / 1'000, 6);
        } else {
            at = put_digits(at, ns, 9);
        }
    }
    const long offset = static_cast<long>(c.offset.count());
    if (offset == 0 && suffix == UtcSuffix::Z) {
        *at++ = 'Z';
    } else {
        *at++ = offset < 0 ? '-' : '+';
        // The sign is already written, so the digits come from the absolute value: -330 gives
        // "-05:30" and -25 gives "-00:25".
        const long magnitude = offset < 0 ? -offset : offset;
        at = put_digits(at, static_cast<std::uint32_t>(magnitude / 60 % 100), 2);
        *at++ = ':';
        at = put_digits(at, static_cast<std::uint32_t>(magnitude % 60), 2);
    }
    return std::string(buf, static_cast<std::size_t>(at - buf));
}

minutes local_offset(Timestamp t) {
    time_t secs = static_cast<time_t>(split(t).secs.time_since_epoch().count());
    struct tm tm {};
    // When the C library cannot break the time down, the offset falls back to zero, that is UTC.
    if (localtime_r(&secs, &tm) == nullptr) return minutes{0};
    // Truncating toward zero keeps the sign of offsets such as -00:25:21.
    return minutes{tm.tm_gmtoff / 60};
}

std::unexpected<CoreError> bad_time(std::string_view form, std::string_view reason) {
    std::string detail = "invalid ";
    detail += form;
    detail += " date-time: ";
    detail += reason;
    return fail(ErrorKind::Validation, std::move(detail));
}

constexpr std::string_view kTooShort = "premature end of text";
constexpr std::string_view kInvalid = "unexpected character";
constexpr std::string_view kRange = "a field is out of range";
constexpr std::string_view kTrailing = "unexpected text after the date-time";
constexpr std::string_view kUnrepresentable = "outside the supported range of years";

// A read position over the text. A token method that fails may leave `pos` after the characters it
// did accept, and the parsers rely on that: at_end() afterwards tells text that was cut short from
// a wrong character.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return at_end() ? '\0' : text[pos]; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool take(char c) {
        if (peek() != c || at_end()) return false;
        ++pos;
        return true;
    }
    // Exactly `count` digits.
    bool fixed(int count, unsigned& out) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            // For "2026-1" the month reads the 1 and stops at the end, so the caller reports text
            // that is too short.
            if (at_end() || !is_digit(text[pos])) return false;
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        }
        out = value;
        return true;
    }
    // Between `least` and `most` digits; returns how many were read (0 on failure).
    int variable(int least, int most, unsigned& out) {
        unsigned value = 0;
        int count = 0;
        while (count < most && !at_end() && is_digit(text[pos])) {
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
            ++count;
        }
        if (count < least) return 0;
        out = value;
        // The digit count goes back, not just success, because parse_rfc2822 reads a two-digit 26
        // and a four-digit 0026 as different years.
        return count;
    }
    // Folding white space between the tokens of an RFC 2822 date.
    bool spaces() {
        std::size_t start = pos;
        while (!at_end() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        return pos > start;
    }
    std::string_view word() {
        std::size_t start = pos;
        while (!at_end() && ((text[pos] | 0x20) >= 'a' && (text[pos] | 0x20) <= 'z')) ++pos;
        return text.substr(start, pos - start);
    }
};

// The fields as written, before any calendar check; the time is local to offset_minutes, which is
// positive east of UTC.
struct Fields {
    int year;
    unsigned month, day, hour, minute, second;
    std::uint32_t nanos;
    int offset_minutes;
};

// Turns checked-in-form fields into an instant, refusing impossible dates and instants that a
// Timestamp cannot hold.
Result<Timestamp> assemble(const Fields& f, std::string_view form) {
    std::chrono::year_month_day ymd{std::chrono::year{f.year}, std::chrono::month{f.month},
                                    std::chrono::day{f.day}};
    // Must come before the sys_days conversion below, which would quietly turn 30 February into a
    // day in March.
    if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return bad_time(form, kRange);
    // A leap second (60) is read as the first second of the next minute.
    std::int64_t secs = sys_days{ymd}.time_since_epoch().count() * 86400 +
                        std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 + f.second -
                        std::int64_t{f.offset_minutes} * 60;
    // Four-digit years reach far beyond the range: the start of 9999 is about 2.5e11 seconds, or
    // 2.5e20 ns, while 64 bits hold about 9.2e18. Checked arithmetic turns that into an error
    // rather than a wrapped instant.
    std::int64_t count = 0;
    if (__builtin_mul_overflow(secs, kNanosPerSecond, &count) ||
        __builtin_add_overflow(count, std::int64_t{f.nanos}, &count))
        return bad_time(form, kUnrepresentable);
    return Timestamp{nanoseconds{count}};
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first to match std::chrono::weekday::c_encoding(), where Sunday is 0; parse_rfc2822
// compares the two.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

// The zone names of RFC 2822 section 4.3, with their offsets in hours.
bool obsolete_zone(std::string_view name, int& offset_minutes) {
    struct Zone {
        std::string_view name;
        int hours;
    };
    static constexpr Zone kZones[] = {{"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4},
                                      {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                                      {"PST", -8}, {"PDT", -7}};
    for (const Zone& zone : kZones) {
        if (ascii_iequals(name, zone.name)) {
            offset_minutes = zone.hours * 60;
            return true;
        }
    }
    // Military letters were defined with the wrong sign, so RFC 2822 reads them all as -0000.
    if (name.size() == 1 && (name[0] | 0x20) != 'j') {
        offset_minutes = 0;
        return true;
    }
    return false;
}

}  // namespace

std::string format_rfc3339(Timestamp t, UtcSuffix suffix) {
    return format_civil(civil_at(t, minutes{0}), suffix);
}

std::string format_rfc3339_at_offset(Timestamp t, minutes offset) {
    return format_civil(civil_at(t, offset), UtcSuffix::PlusZero);
}

std::string format_rfc3339_local(Timestamp t) {
    return format_civil(local_civil(t), UtcSuffix::PlusZero);
}

Result<Timestamp> parse_rfc3339(std::string_view text) {
    constexpr std::string_view form = "RFC 3339";
    Cursor in{text};
    Fields f{};
    unsigned year = 0;

    if (!in.fixed(4, year) || !in.take('-') || !in.fixed(2, f.month) || !in.take('-') ||
        !in.fixed(2, f.day))
        return bad_time(form, in.at_end() ? kTooShort : kInvalid);
    f.year = static_cast<int>(year);
    char sep = in.peek();
    if (sep != 'T' && sep != 't' && sep != ' ')
        return bad_time(form, in.at_end() ? kTooShort : kInvalid);
    ++in.pos;
    if (!in.fixed(2, f.hour) || !in.take(':') || !in.fixed(2, f.minute) || !in.take(':') ||
        !in.fixed(2, f.second))
        return bad_time(form, in.at_end() ? kTooShort : kInvalid);

    if (in.take('.')) {
        int digits = 0;
        // At most nine digits are kept, so the value stays below 1,000,000,000 and fits 32 bits.
        std::uint32_t nanos = 0;
        while (!in.at_end() && Cursor::is_digit(in.peek())) {
            // Digits beyond nanoseconds are read and dropped.
            if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
            ++digits;
            ++in.pos;
        }
        if (digits == 0) return bad_time(form, in.at_end() ? kTooShort : kInvalid);
        // Scales a short fraction up to nanoseconds: ".25" leaves 25 after 2 digits, and seven
        // more factors of 10 make 250,000,000.
        for (int i = digits; i < 9; ++i) nanos *= 10;
        f.nanos = nanos;
    }

    char zone = in.peek();
    if (in.at_end()) return bad_time(form, kTooShort);
    ++in.pos;
    if (zone == 'Z' || zone == 'z') {
        f.offset_minutes = 0;
    } else if (zone == '+' || zone == '-') {
        unsigned hours = 0, mins = 0;
        if (!in.fixed(2, hours) || !in.take(':') || !in.fixed(2, mins))
            return bad_time(form, in.at_end() ? kTooShort : kInvalid);
        if (hours > 23 || mins > 59) return bad_time(form, kRange);
        // The sign covers hours and minutes together, so -05:30 is -330 and not -270.
        int magnitude = static_cast<int>(hours * 60 + mins);
        f.offset_minutes = zone == '-' ? -magnitude : magnitude;
    } else {
        return bad_time(form, kInvalid);
    }
    if (!in.at_end()) return bad_time(form, kTrailing);
    return assemble(f, form);
}

Result<Timestamp> parse_rfc2822(std::string_view text) {
    constexpr std::string_view form = "RFC 2822";
    Cursor in{text};
    in.spaces();
    // Looks at the cursor when it is called, so call it before the position moves on from the
    // failed token.
    auto failure = [&] { return bad_time(form, in.at_end() ? kTooShort : kInvalid); };

    // -1 stands for no weekday given, which skips the check at the end.
    int weekday = -1;
    if (!in.at_end() && !Cursor::is_digit(in.peek())) {
        // The whole run of letters is compared, so "Friday" does not match "Fri".
        std::string_view name = in.word();
        for (std::size_t i = 0; i < kWeekdays.size(); ++i)
            if (ascii_iequals(name, kWeekdays[i])) weekday = static_cast<int>(i);
        if (weekday < 0) return failure();
        in.spaces();
        if (!in.take(',')) return failure();
        in.spaces();
    }

    Fields f{};
    if (in.variable(1, 2, f.day) == 0 || !in.spaces()) return failure();
    std::string_view month_name = in.word();
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (ascii_iequals(month_name, kMonths[i])) f.month = static_cast<unsigned>(i + 1);
    // f.month starts at 0 and stays there when no name matched.
    if (f.month == 0 || !in.spaces()) return failure();

    unsigned year = 0;
    int year_digits = in.variable(2, 4, year);
    if (year_digits == 0 || !in.spaces()) return failure();
    // Obsolete short years: 00-49 are 2000-2049, 50-99 are 1950-1999, three digits add 1900.
    if (year_digits == 2) year += year < 50 ? 2000 : 1900;
    // 126 becomes 2026. Both tests look at the digit count, which stays the same when year
    // changes, so at most one applies.
    if (year_digits == 3) year += 1900;
    f.year = static_cast<int>(year);

    if (!in.fixed(2, f.hour) || !in.take(':') || !in.fixed(2, f.minute)) return failure();
    // Seconds are optional and stay 0 when left out, but a colon commits to two digits.
    if (in.take(':') && !in.fixed(2, f.second)) return failure();
    if (!in.spaces()) return failure();

    char sign = in.peek();
    if (sign == '+' || sign == '-') {
        ++in.pos;
        unsigned hours = 0, mins = 0;
        if (!in.fixed(2, hours) || !in.fixed(2, mins)) return failure();
        if (hours > 23 || mins > 59) return bad_time(form, kRange);
        int magnitude = static_cast<int>(hours * 60 + mins);
        f.offset_minutes = sign == '-' ? -magnitude : magnitude;
    } else if (!obsolete_zone(in.word(), f.offset_minutes)) {
        return failure();
    }
    in.spaces();
    if (!in.at_end()) return bad_time(form, kTrailing);

    auto instant = assemble(f, form);
    // The date must be known to exist before the weekday is worked out from it.
    if (!instant) return instant;
    if (weekday >= 0) {
        // The weekday belongs to the date as written, not to the UTC instant: "Fri, 02 Jan 2026
        // 01:00:00 +0700" is still Thursday in UTC and is accepted.
        sys_days day{std::chrono::year_month_day{
            std::chrono::year{f.year}, std::chrono::month{f.month}, std::chrono::day{f.day}}};
        if (std::chrono::weekday{day}.c_encoding() != static_cast<unsigned>(weekday))
            return bad_time(form, "the weekday does not match the date");
    }
    return instant;
}

std::int64_t to_unix_millis(Timestamp t) {
    // 1 ns before 1970 gives -1, where a plain duration_cast would give 0.
    return floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

Result<Timestamp> from_unix_millis(std::int64_t millis) {
    std::int64_t count = 0;
    if (__builtin_mul_overflow(millis, std::int64_t{1'000'000}, &count))
        return fail(ErrorKind::Validation, "time out of range: " + std::to_string(millis) + " ms");
    return Timestamp{nanoseconds{count}};
}

Result<std::int64_t> rfc3339_to_millis(std::string_view text) {
    Timestamp t = TRY(parse_rfc3339(text));
    return to_unix_millis(t);
}

CivilTime utc_civil(Timestamp t) {
    return civil_at(t, minutes{0});
}

CivilTime local_civil(Timestamp t) {
    // The offset is looked up for `t` itself, so daylight saving time counts when it is in force
    // at that instant.
    return civil_at(t, local_offset(t));
}

std::string format_date(const CivilTime& civil) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", civil.year, civil.month, civil.day);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<__int128> rfc3339_nanos(std::string_view text) {
    // Shift the year by whole 400-year cycles (146,097 days each) into the parser's range; the
    // calendar repeats exactly, so validation and the instant are unchanged.
    if (text.size() < 4 ||
        !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Four digits were just checked, so stoi can neither throw nor meet a sign.
    const int year = std::stoi(std::string(text.substr(0, 4)));
    // Lands in 1800 to 2199. The added 400 corrects the negative remainder of years before 1800:
    // 1700 gives -100, then 300, so 2100. 2300 gives 100, so 1900.
    const int shifted = 1800 + (((year - 1800) % 400) + 400) % 400;
    std::string local(text);
    const std::string digits = fmt::format("{:04}", shifted);
    local.replace(0, 4, digits);
    auto parsed = parse_rfc3339(local);
    if (!parsed) return std::nullopt;
    // The division is exact, and negative when the year was moved forward: 1700 read as 2100 gives
    // -1, so one cycle is taken off the result.
    const __int128 cycles = (year - shifted) / 400;
    return timestamp_nanos(*parsed) + cycles * 146'097 * 86'400 * __int128{kNanosPerSecond};
}

__int128 timestamp_nanos(Timestamp t) {
    return t.time_since_epoch().count();
}

}  // namespace korvane
