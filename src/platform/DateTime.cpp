// Calendar arithmetic and the clock for TDateTime values. Days are counted in
// the proleptic Gregorian calendar; year/month/day and the day number convert
// through the civil-days algorithm anchored at 1970-01-01.
//
// A negative value keeps its fraction as the time of day (-1.25 is the day -1
// at 06:00), so "linear" days (a plain count where the fraction moves the
// value forward in time) and TDateTime differ below zero; the helpers below
// convert between the two.
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

constexpr int32_t MinDateDay = -693593; // 0001-01-01
constexpr int32_t MaxDateDay = 2958465; // 9999-12-31

// Days from 1970-01-01 to the given date.
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) noexcept {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr DateParts CivilFromDays(int64_t days) noexcept {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {static_cast<int>(yearOfEra + era * 400 + (month <= 2)), month, day};
}

static_assert(DaysFromCivil(1899, 12, 30) == -UnixDateDelta);
static_assert(DaysFromCivil(1, 1, 1) + UnixDateDelta == MinDateDay);

// A date-time split into its day and the milliseconds of the day, rounded to
// the nearest millisecond (rounding up to midnight moves to the next day).
struct DayAndTime {
    int64_t Day = 0;
    int32_t Msec = 0;
};

DayAndTime Split(TDateTime value) noexcept {
    const double day = std::trunc(value);
    DayAndTime result{static_cast<int64_t>(day),
                      static_cast<int32_t>(std::llround(std::fabs(value - day) * MSecsPerDay))};
    if (result.Msec == MSecsPerDay) {
        result.Msec = 0;
        ++result.Day;
    }
    return result;
}

// A day and a time of day in [0, 1) as a TDateTime.
TDateTime Combine(double day, double time) noexcept {
    return day < 0 ? day - time : day + time;
}

bool IsDateDay(double day) noexcept {
    return day >= MinDateDay && day <= MaxDateDay;
}

} // namespace

bool IsLeapYear(int year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) noexcept {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = static_cast<TDateTime>(DaysFromCivil(year, month, day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) noexcept {
    if (hour < 0 || hour >= HoursPerDay || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        millisecond < 0 || millisecond >= 1000)
        return false;
    result = static_cast<TDateTime>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    return Combine(EncodeDate(year, month, day), EncodeTime(hour, minute, second, millisecond));
}

DateParts DecodeDate(TDateTime value) {
    if (!std::isfinite(value) || !IsDateDay(std::trunc(value)))
        throw EConvertError("Invalid argument to date decode");
    const DayAndTime split = Split(value);
    if (!IsDateDay(static_cast<double>(split.Day))) throw EConvertError("Invalid argument to date decode");
    return CivilFromDays(split.Day - UnixDateDelta);
}

TimeParts DecodeTime(TDateTime value) {
    // Far beyond the calendar a double has no time of day left to decode.
    if (!(std::fabs(value) < 1e15)) throw EConvertError("Invalid argument to time decode");
    int32_t msec = Split(value).Msec;
    TimeParts result;
    result.Millisecond = msec % 1000;
    msec /= 1000;
    result.Second = msec % 60;
    msec /= 60;
    result.Minute = msec % 60;
    result.Hour = msec / 60;
    return result;
}

void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time) {
    date = DecodeDate(value);
    time = DecodeTime(value);
}

int DayOfWeek(TDateTime value) {
    if (!(std::fabs(value) < 1e15)) throw EConvertError("Invalid argument to date decode");
    // Day 0 (1899-12-30) was a Saturday.
    const int64_t day = Split(value).Day;
    return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) noexcept {
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) noexcept {
    return std::fabs(value - std::trunc(value));
}

TDateTime Now() {
    return DateTimeFromSystemClock(std::chrono::system_clock::now());
}

TDateTime Today() {
    return DateOf(Now());
}

TDateTime DateTimeFromUnixSeconds(double seconds) {
    const double linear = seconds / SecsPerDay + UnixDateDelta;
    const double day = std::floor(linear);
    return Combine(day, linear - day);
}

double DateTimeToUnixSeconds(TDateTime value) {
    const double linear = value < 0 ? DateOf(value) + TimeOf(value) : value;
    return (linear - UnixDateDelta) * SecsPerDay;
}

TDateTime DateTimeFromSystemClock(std::chrono::system_clock::time_point point) {
    using namespace std::chrono;
    const int64_t utcMsec = floor<milliseconds>(point).time_since_epoch().count();
    const time_t seconds = static_cast<time_t>(utcMsec >= 0 ? utcMsec / 1000 : (utcMsec - 999) / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) throw EConvertError("Invalid argument to date decode");
    const int64_t localMsec = utcMsec + int64_t(local.tm_gmtoff) * 1000;
    const int64_t day = (localMsec >= 0 ? localMsec : localMsec - (MSecsPerDay - 1)) / MSecsPerDay;
    const int64_t msecOfDay = localMsec - day * MSecsPerDay;
    return Combine(static_cast<double>(day + UnixDateDelta), static_cast<double>(msecOfDay) / MSecsPerDay);
}

} // namespace korvo
