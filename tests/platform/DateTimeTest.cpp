/*
 * Fixes how a TDateTime, a count of days from 1899-12-30 held in a double, converts to and from
 * calendar parts, Unix seconds and the system clock. The whole part picks the day and the size of
 * the fraction gives the time of day, so negative values do not run evenly with time, and several
 * tests aim at that. The clock test changes the TZ of the whole process and has to put it back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

struct DateTimeCase {
    int Year, Month, Day, Hour, Minute, Second, Msec;
    TDateTime Value;
};

TEST(DateTime, EncodeAndDecodeTable) {
    // Each row is used in both directions. On negative days the larger fraction is the later time:
    // -1.25 is 06:00 and -1.75 is 18:00 of the same 29 December.
    const DateTimeCase cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 0, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1899, 12, 29, 6, 0, 0, 0, -1.25}, // the fraction of a negative value is still the time of day
        {1899, 12, 29, 18, 0, 0, 0, -1.75},
        {1970, 1, 1, 0, 0, 0, 0, 25569.0},
        {2000, 2, 29, 12, 0, 0, 0, 36585.5},
        {1600, 2, 29, 0, 0, 0, 0, -109512.0},
        {2007, 3, 5, 14, 7, 9, 0, 39146.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0},
        {2024, 12, 31, 23, 59, 59, 999, 45657.0 + 86399999.0 / 86400000.0},
        {1, 1, 1, 0, 0, 0, 0, -693593.0},
        {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Year << "-" << c.Month << "-" << c.Day << " " << c.Hour);
        // Allows a few units in the last place, since the fraction may be summed in another order;
        // the decoded parts below must match exactly.
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Msec), c.Value);
        DateParts date;
        TimeParts time;
        DecodeDateTime(c.Value, date, time);
        EXPECT_EQ(date.Year, c.Year);
        EXPECT_EQ(date.Month, c.Month);
        EXPECT_EQ(date.Day, c.Day);
        EXPECT_EQ(time.Hour, c.Hour);
        EXPECT_EQ(time.Minute, c.Minute);
        EXPECT_EQ(time.Second, c.Second);
        EXPECT_EQ(time.Millisecond, c.Msec);
    }
}

TEST(DateTime, ImpossibleValuesAreRejected) {
    // 1900 divides by 100 but not by 400, so it has no 29 February. The last two rows are one year
    // outside the range 1 to 9999.
    const int dates[][3] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 4, 31}, {2000, 13, 1},
                            {2000, 0, 1},  {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const auto& d : dates) {
        TDateTime value = 0;
        EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], value)) << d[0] << "-" << d[1] << "-" << d[2];
        try {
            EncodeDate(d[0], d[1], d[2]);
            // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so
            // that the message can be checked too.
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
    }
    const int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& t : times) {
        TDateTime value = 0;
        EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], value));
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to time encode");
        }
    }
    // One day before 0001-01-01, which is -693593; the next line is one day after 9999-12-31.
    EXPECT_THROW(DecodeDate(-693594.0), EConvertError);
    EXPECT_THROW(DecodeDate(2958466.0), EConvertError);
    // Comparisons with NaN are false, so a check that only asks whether a value is too small or
    // too large would let it through.
    EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN()), EConvertError);
    EXPECT_THROW(DecodeTime(std::numeric_limits<double>::infinity()), EConvertError);
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
    const TDateTime day = EncodeDate(2007, 3, 5);
    // 0.4 ms before midnight rounds up into the next day.
    DateParts date;
    TimeParts time;
    DecodeDateTime(day + (MSecsPerDay - 0.4) / MSecsPerDay, date, time);
    EXPECT_EQ(date.Day, 6);
    EXPECT_EQ(time.Hour + time.Minute + time.Second + time.Millisecond, 0);
    // The same before a negative day moves forward in time as well.
    DecodeDateTime(-1.0 - (MSecsPerDay - 0.4) / MSecsPerDay, date, time);
    // The input is about -1.99999, late on 29 December, and rounds up to 30 December, which is
    // 0.0; the check folds that into 12 * 100 + 30.
    EXPECT_EQ(date.Month * 100 + date.Day, 1230);
    EXPECT_EQ(DecodeTime(day + 1499.6 / MSecsPerDay).Millisecond, 500);
    EXPECT_EQ(DecodeTime(day + 1499.4 / MSecsPerDay).Millisecond, 499);
}

TEST(DateTime, CalendarHelpers) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2001, 4), 30);
    EXPECT_EQ(DaysInMonth(2001, 13), 0);
    EXPECT_EQ(DayOfWeek(0.0), 7);                    // 1899-12-30, Saturday
    EXPECT_EQ(DayOfWeek(1.9), 1);                    // Sunday
    // The day comes from cutting toward zero: -1.5 gives -1, a Friday, where rounding down would
    // give -2 and Thursday.
    EXPECT_EQ(DayOfWeek(-1.5), 6);                   // Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(2007, 3, 5)), 2); // Monday
    EXPECT_EQ(DateOf(-1.25), -1.0);
    // The time comes back positive, so adding DateOf and TimeOf gives -0.75 here, not the value
    // they came from.
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(TimeOf(2.75), 0.75);
}

TEST(DateTime, UnixSecondsKeepNegativeTimesOfDay) {
    EXPECT_EQ(DateTimeFromUnixSeconds(0), 25569.0);
    EXPECT_EQ(DateTimeFromUnixSeconds(1.5 * SecsPerDay), 25570.5);
    EXPECT_EQ(DateTimeToUnixSeconds(25570.5), 1.5 * SecsPerDay);
    // 1899-12-29 06:00 lies 18 hours before 1899-12-30.
    const double seconds = DateTimeToUnixSeconds(-1.25);
    // 18 hours before day 0 is -0.75 on an even time line, so the stored -1.25 must be unfolded
    // before the shift to the Unix epoch.
    EXPECT_EQ(seconds, (-0.75 - UnixDateDelta) * SecsPerDay);
    EXPECT_EQ(DateTimeFromUnixSeconds(seconds), -1.25);
}

TEST(DateTime, SystemClockGivesLocalTime) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv calls below may overwrite or free the text that getenv
    // points to.
    const std::string previous = saved ? saved : "";
    const auto noonUtc = std::chrono::system_clock::time_point(std::chrono::hours(12));
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(DateTimeFromSystemClock(noonUtc), 25569.5);
    setenv("TZ", "XYZ-3", 1); // three hours east
    tzset();
    // Noon UTC is 15:00 there, and 15 / 24 is 0.625. POSIX counts TZ offsets westward, hence the
    // minus sign for east.
    EXPECT_EQ(DateTimeFromSystemClock(noonUtc), 25569.625);
    EXPECT_EQ(DateTimeFromSystemClock(noonUtc + std::chrono::milliseconds(1500)),
              25569.625 + 1500.0 / MSecsPerDay);
    // An unset TZ and an empty one mean different things to the C library, so the two cases are
    // restored differently.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    const TDateTime now = Now();
    // The clock is read twice, so the two values may lie a little apart; one second is allowed.
    EXPECT_NEAR(now, DateTimeFromSystemClock(std::chrono::system_clock::now()), 1.0 / SecsPerDay);
    EXPECT_EQ(Today(), DateOf(now));
}

} // namespace
} // namespace korvo
