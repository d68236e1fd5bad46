// Date and time values as the platform keeps them: a double counting days
// since 1899-12-30 with the time of day as the fraction. For a negative value
// the fraction still counts forward in the day: -1.25 is 1899-12-29 06:00.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Variant.h"

namespace korvo {

constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerDay = 24 * 60;
constexpr int32_t SecsPerDay = 24 * 60 * 60;
constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Days between 0001-01-01 and 1899-12-30.
constexpr int32_t DateDelta = 693594;
// Days between 1899-12-30 and 1970-01-01.
constexpr int32_t UnixDateDelta = 25569;

bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

// Encoders reject impossible values: year 1..9999, month 1..12, a day that
// exists, hour < 24, minute < 60, second < 60, millisecond < 1000.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) noexcept;
// As above, raising EConvertError "Invalid argument to date encode" /
// "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

struct DateParts {
    int Year = 0, Month = 0, Day = 0;
};
struct TimeParts {
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
// Decoding rounds the time to the nearest millisecond (a value that rounds up
// to midnight moves to the next day). A value outside years 1..9999 (or not
// finite) raises EConvertError "Invalid argument to date decode".
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The date part (towards zero) and the time part (always the positive fraction).
TDateTime DateOf(TDateTime value) noexcept;
TDateTime TimeOf(TDateTime value) noexcept;

// The clock. Now, Today and DateTimeFromSystemClock give the local time of the
// machine; the Unix-seconds pair converts without any zone shift.
TDateTime Now();
TDateTime Today();
TDateTime DateTimeFromUnixSeconds(double seconds);
double DateTimeToUnixSeconds(TDateTime value);
TDateTime DateTimeFromSystemClock(std::chrono::system_clock::time_point point);

} // namespace korvo
