/*
 * Tests conversion between instants and text: RFC 3339 writing in UTC, at fixed offsets and in the
 * local zone, RFC 3339 and RFC 2822 reading, and Unix milliseconds. Tables pair each text with an
 * expected instant built from calendar parts by at(), so parser and formatter are each judged
 * against a value that neither produced. Local-zone tests change the process's TZ variable and go
 * through a fixture that puts it back. The last test covers the wider 128-bit count, for dates
 * that a Timestamp cannot hold.
 */
#include "base/timefmt.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>
#include <optional>
#include <string>

namespace korvane {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Builds a UTC instant from midnight of the date plus a time of day, without using the code under
// test.
Timestamp at(year_month_day date, nanoseconds time_of_day = 0ns) {
    return Timestamp{sys_days{date}} + time_of_day;
}

constexpr year_month_day kMar4{2025y, March, 4d};
constexpr nanoseconds kTen15_30 = 10h + 15min + 30s;

TEST(TimefmtFormat, FractionIsTheFewestExactDigits) {
    struct Case {
        Timestamp t;
        const char* plus_zero;
        const char* z;
    };
    // Fractions come in groups of three digits: none for a whole second, then 3, 6 or 9, whichever
    // is the shortest that loses nothing. So 250ms prints as .250 and not .25, while 123456700ns
    // needs all nine digits and keeps its trailing zeros.
    const Case cases[] = {
        {at(kMar4, kTen15_30), "2025-03-04T10:15:30+00:00", "2025-03-04T10:15:30Z"},
        {at(kMar4, kTen15_30 + 250ms), "2025-03-04T10:15:30.250+00:00", "2025-03-04T10:15:30.250Z"},
        {at(kMar4, kTen15_30 + 123456us), "2025-03-04T10:15:30.123456+00:00",
         "2025-03-04T10:15:30.123456Z"},
        {at(kMar4, kTen15_30 + 123456700ns), "2025-03-04T10:15:30.123456700+00:00",
         "2025-03-04T10:15:30.123456700Z"},
        {at(kMar4, kTen15_30 + 1ns), "2025-03-04T10:15:30.000000001+00:00",
         "2025-03-04T10:15:30.000000001Z"},
        {at(kMar4, kTen15_30 + 1us), "2025-03-04T10:15:30.000001+00:00",
         "2025-03-04T10:15:30.000001Z"},
        {Timestamp{}, "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00Z"},
        // Before the epoch the fraction still counts forward within the second.
        {Timestamp{} - 500ms, "1969-12-31T23:59:59.500+00:00", "1969-12-31T23:59:59.500Z"},
        {Timestamp{} - 1ns, "1969-12-31T23:59:59.999999999+00:00",
         "1969-12-31T23:59:59.999999999Z"},
        {at({2024y, February, 29d}, 23h + 59min + 59s), "2024-02-29T23:59:59+00:00",
         "2024-02-29T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_rfc3339(c.t), c.plus_zero);
        EXPECT_EQ(format_rfc3339(c.t, UtcSuffix::Z), c.z);
    }
}

TEST(TimefmtFormat, FixedOffsetsShiftTheWallTimeAndKeepTheSign) {
    Timestamp t = at({2026y, March, 1d}, 2h + 5min + 9s + 250ms);
    EXPECT_EQ(format_rfc3339_at_offset(t, 420min), "2026-03-01T09:05:09.250+07:00");
    // Five hours back from 02:05:09 crosses midnight and the month end, giving 21:05:09 on 28
    // February.
    EXPECT_EQ(format_rfc3339_at_offset(t, -300min), "2026-02-28T21:05:09.250-05:00");
    EXPECT_EQ(format_rfc3339_at_offset(t, 330min), "2026-03-01T07:35:09.250+05:30");
    // The hour part is zero, so the minus sign has to come from the whole offset; a sign taken
    // from the hours alone would print +00:30.
    EXPECT_EQ(format_rfc3339_at_offset(t, -30min), "2026-03-01T01:35:09.250-00:30");
    EXPECT_EQ(format_rfc3339_at_offset(t, 0min), "2026-03-01T02:05:09.250+00:00");
}

// Lets a test switch the process's time zone and restores the earlier setting afterwards. Tests
// that call use_zone() must use this fixture, since TZ is shared by the whole process.
class LocalZone : public ::testing::Test {
  protected:
    void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        // The C library reads TZ again here; without this call a local conversion could still use
        // the earlier zone.
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An unset TZ is not the same as an empty one, so a variable that was absent is
            // removed again.
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Initialised while the fixture is constructed, before the test body can call use_zone(). The
    // text is copied because a later setenv may invalidate the pointer from getenv.
    std::optional<std::string> saved_ =
        getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

TEST_F(LocalZone, LocalTimeCarriesTheZoneOffsetNeverZ) {
    Timestamp t = at({2026y, January, 31d}, 20h + 30min + 123ms);
    // POSIX zone strings count hours west of UTC as positive, so "WIB-7" lies east and prints as
    // +07:00. 20:30 UTC on 31 January becomes 03:30 on 1 February, which moves both day and month.
    use_zone("WIB-7");
    EXPECT_EQ(format_rfc3339_local(t), "2026-02-01T03:30:00.123+07:00");
    CivilTime civil = local_civil(t);
    EXPECT_EQ(format_date(civil), "2026-02-01");
    // Months count from 1 here, unlike tm_mon in the C library.
    EXPECT_EQ(civil.month, 2u);
    EXPECT_EQ(format_date(utc_civil(t)), "2026-01-31");

    use_zone("EST5");
    EXPECT_EQ(format_rfc3339_local(t), "2026-01-31T15:30:00.123-05:00");
    use_zone("IST-5:30");
    EXPECT_EQ(format_rfc3339_local(t), "2026-02-01T02:00:00.123+05:30");
    // Even with a zero offset the local form writes +00:00 and not Z.
    use_zone("UTC0");
    EXPECT_EQ(format_rfc3339_local(t), "2026-01-31T20:30:00.123+00:00");
}

TEST_F(LocalZone, DaylightSavingOffsetFollowsTheInstant) {
    // Summer time runs from the last Sunday in March to the last Sunday in October. January and
    // July fall on either side, so the offset must be found for the instant given and not for the
    // present moment.
    use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(format_rfc3339_local(at({2026y, January, 15d}, 12h)), "2026-01-15T13:00:00+01:00");
    EXPECT_EQ(format_rfc3339_local(at({2026y, July, 15d}, 12h)), "2026-07-15T14:00:00+02:00");
}

TEST(TimefmtParse, AcceptsEveryRfc3339Spelling) {
    Timestamp base = at(kMar4, kTen15_30);
    struct Case {
        const char* text;
        Timestamp expected;
    };
    // Rows with an offset subtract it: 17:15:30+07:00 is 10:15:30 UTC. Digits after the ninth are
    // cut, not rounded, so .123456789987654 stays at 123456789ns. Second 60 is accepted and lands
    // on the first instant of the next minute, here 1 January 2017. The last row crosses into 2026
    // because of its offset.
    const Case cases[] = {
        {"2025-03-04T10:15:30+00:00", base},
        {"2025-03-04T10:15:30Z", base},
        {"2025-03-04t10:15:30z", base},
        {"2025-03-04 10:15:30Z", base},
        {"2025-03-04T10:15:30-00:00", base},
        {"2025-03-04T17:15:30+07:00", base},
        {"2025-03-05T02:45:30+16:30", base},
        {"2025-03-04T05:15:30-05:00", base},
        {"2025-03-03T23:15:30-11:00", base},
        {"2025-03-04T10:15:30.1Z", base + 100ms},
        {"2025-03-04T10:15:30.250+00:00", base + 250ms},
        {"2025-03-04T10:15:30.123456700+00:00", base + 123456700ns},
        {"2025-03-04T10:15:30.123456789987654Z", base + 123456789ns},
        {"2025-03-04T10:15:30.000000000000Z", base},
        {"2024-02-29T00:00:00Z", at({2024y, February, 29d})},
        {"2000-02-29T00:00:00Z", at({2000y, February, 29d})},
        {"1969-12-31T23:59:59.5Z", Timestamp{} - 500ms},
        {"2016-12-31T23:59:60Z", at({2017y, January, 1d})},
        {"2025-12-31T23:59:59.999999999-01:00",
         at({2026y, January, 1d}, 59min + 59s + 999999999ns)},
    };
    for (const Case& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().detail;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(TimefmtParse, RefusesMalformedAndOutOfRangeTexts) {
    // Each text breaks one rule, such as field width, separator, calendar range or trailing input.
    // 2025 and 1900 are not leap years, so their 29 February is refused, while 2000 passes in the
    // table above.
    const char* cases[] = {
        "",
        "2025-03-04",
        "2025-03-04T10:15:30",  // no offset
        "2025-03-04T10:15Z",    // no seconds
        "2025-3-04T10:15:30Z",
        "2025-03-04X10:15:30Z",
        "2025-03-04T10:15:30.Z",
        "2025-03-04T10:15:30,5Z",
        "2025-03-04T10:15:30+0700",
        "2025-03-04T10:15:30+07",
        "2025-03-04T10:15:30Zjunk",
        "2025-03-04T10:15:30Z ",
        " 2025-03-04T10:15:30Z",
        "2025-13-01T00:00:00Z",
        "2025-00-01T00:00:00Z",
        "2025-03-00T00:00:00Z",
        "2025-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2025-04-31T00:00:00Z",
        "2025-03-04T24:00:00Z",
        "2025-03-04T10:60:00Z",
        "2025-03-04T10:15:61Z",
        "2025-03-04T10:15:30+24:00",
        "2025-03-04T10:15:30+07:60",
        "+2025-03-04T10:15:30Z",
        // Valid RFC 3339, but beyond what a nanosecond instant can hold.
        "0001-01-01T00:00:00Z",
        "9999-12-31T23:59:59Z",
    };
    for (const char* text : cases) {
        auto parsed = parse_rfc3339(text);
        // The streamed part is evaluated only if the check fails, which is when a value exists to
        // dereference.
        EXPECT_FALSE(parsed.has_value()) << '"' << text << "\" gave " << format_rfc3339(*parsed);
        if (!parsed) {
            EXPECT_EQ(parsed.error().kind, ErrorKind::Validation);
        }
    }
}

TEST(TimefmtParse, WhatIsWrittenReadsBackToTheSameInstant) {
    // A signed 64-bit nanosecond count ends in April 2262, so the last sample sits near the upper
    // limit; two others lie before 1970, where the count is negative.
    const Timestamp samples[] = {
        at(kMar4, kTen15_30 + 123456700ns),
        at({1901y, January, 1d}, 1ns),
        Timestamp{} - 1ns,
        at({2262y, January, 1d}, 999999999ns),
    };
    for (Timestamp t : samples) {
        for (std::string text : {format_rfc3339(t), format_rfc3339(t, UtcSuffix::Z),
                                 format_rfc3339_at_offset(t, -570min)}) {
            auto parsed = parse_rfc3339(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            EXPECT_EQ(*parsed, t) << text;
        }
    }
}

TEST(TimefmtMillis, WholeMillisecondsRoundDownAndConvertBack) {
    EXPECT_EQ(rfc3339_to_millis("2026-01-02T03:04:05.678Z").value(), 1767323045678);
    EXPECT_EQ(rfc3339_to_millis("2026-01-02T03:04:05.678999+00:00").value(), 1767323045678);
    // This instant is a tenth of a millisecond before the epoch. Rounding down gives -1, while
    // plain integer division would cut towards zero and give 0.
    EXPECT_EQ(rfc3339_to_millis("1969-12-31T23:59:59.9999Z").value(), -1);
    EXPECT_FALSE(rfc3339_to_millis("yesterday").has_value());
    EXPECT_EQ(to_unix_millis(Timestamp{} - 1ns), -1);

    EXPECT_EQ(format_rfc3339(from_unix_millis(1700000000123).value()),
              "2023-11-14T22:13:20.123+00:00");
    EXPECT_EQ(format_rfc3339(from_unix_millis(1700000000000).value()), "2023-11-14T22:13:20+00:00");
    // Milliseconds grow by a factor of a million when turned into nanoseconds, so the largest
    // 64-bit count must be refused and not overflow.
    EXPECT_FALSE(from_unix_millis(std::numeric_limits<std::int64_t>::max()).has_value());
    // Ten trillion milliseconds is about 317 years, which reaches back to around 1653, before the
    // earliest instant a Timestamp can hold.
    EXPECT_FALSE(from_unix_millis(-10'000'000'000'000).has_value());
}

TEST(TimefmtRfc2822, ReadsHttpAndMailDates) {
    Timestamp base = at({2026y, January, 2d}, 3h + 4min + 5s);
    struct Case {
        const char* text;
        Timestamp expected;
    };
    // Zone names and numeric offsets both lead to the same instant: 22:04:05 -0500 and 19:04:05
    // PST are each 03:04:05 UTC on the next day. Two-digit years split by century, 26 giving 2026
    // and 99 giving 1999, and missing seconds count as zero, hence base - 5s.
    const Case cases[] = {
        {"Fri, 02 Jan 2026 03:04:05 GMT", base},
        {"fri, 02 jan 2026 03:04:05 gmt", base},
        {"02 Jan 2026 03:04:05 +0000", base},
        {"Fri, 2 Jan 2026 10:04:05 +0700", base},
        {"Thu, 01 Jan 2026 22:04:05 -0500", base},
        {"Thu, 01 Jan 2026 22:04:05 EST", base},
        {"Thu, 01 Jan 2026 19:04:05 PST", base},
        {"Fri, 02 Jan 2026 03:04:05 UT", base},
        {"Fri,02 Jan 2026 03:04:05 Z", base},
        {"  Fri ,  02  Jan  2026  03:04:05  GMT  ", base},
        {"Fri, 02 Jan 26 03:04:05 GMT", base},
        {"Fri, 02 Jan 2026 03:04 GMT", base - 5s},
        {"Sat, 02 Jan 99 03:04:05 GMT", at({1999y, January, 2d}, 3h + 4min + 5s)},
        {"Thu, 29 Feb 2024 00:00:00 GMT", at({2024y, February, 29d})},
    };
    for (const Case& c : cases) {
        auto parsed = parse_rfc2822(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().detail;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    // The same second as in the RFC 3339 millisecond test above, less its 678 milliseconds.
    EXPECT_EQ(to_unix_millis(parse_rfc2822("Fri, 02 Jan 2026 03:04:05 GMT").value()),
              1767323045000);

    // A day name must agree with the date, a zone is required, and nothing but spaces may follow
    // it. Only some zone names are known: EST and PST are read above, while CET and the single
    // letter J are refused.
    const char* refused[] = {
        "",
        "Sat, 02 Jan 2026 03:04:05 GMT",  // 2 January 2026 is a Friday
        "Fri, 02 Foo 2026 03:04:05 GMT",
        "Mon, 30 Feb 2026 03:04:05 GMT",
        "Fri, 02 Jan 2026 24:04:05 GMT",
        "Fri, 02 Jan 2026 03:04:05",
        "Fri, 02 Jan 2026 03:04:05 GMT extra",
        "Fri, 02 Jan 2026 03:04:05 +2400",
        "Fri, 02 Jan 2026 03:04:05 +07:00",
        "Fri, 02 Jan 2026 03:04:05 J",
        "Fri, 02 Jan 2026 03:04:05 CET",
        "Fri 02 Jan 2026 03:04:05 GMT",
        "2026-01-02T03:04:05Z",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_rfc2822(text).has_value()) << text;
}

TEST(Rfc3339Nanos, ReachesPastTheTimestampRange) {
    // One day in nanoseconds. The type must be 128 bits wide because 157,054 days come to about
    // 1.36e19, above the 64-bit limit of roughly 9.22e18.
    constexpr __int128 kDay = __int128{86'400} * 1'000'000'000;
    // 2400-01-01 and 1600-01-01 lie 430 years (157,054 days) after and 370 years (135,140 days)
    // before 1970-01-01, both beyond what a 64-bit nanosecond count holds.
    EXPECT_EQ(rfc3339_nanos("2400-01-01T00:00:00Z"), 157'054 * kDay);
    EXPECT_EQ(rfc3339_nanos("1600-01-01T00:00:00Z"), -135'140 * kDay);
    EXPECT_EQ(rfc3339_nanos("1970-01-01T00:00:01+00:00"), __int128{1'000'000'000});
    // A leap day is checked in the year as written: 2400 is a leap year, 2300 is not.
    EXPECT_TRUE(rfc3339_nanos("2400-02-29T00:00:00Z").has_value());
    EXPECT_FALSE(rfc3339_nanos("2300-02-29T00:00:00Z").has_value());
    // A letter inside the year must give no value, not a number read from the leading digits.
    EXPECT_FALSE(rfc3339_nanos("20x6-01-01T00:00:00Z").has_value());
    EXPECT_FALSE(rfc3339_nanos("").has_value());
}

}  // namespace
}  // namespace korvane
