// The date functions of VBScript: the clock (Date, Time, Now, Timer), dates
// made of parts (DateSerial, TimeSerial) or read from texts (DateValue,
// TimeValue), calendar arithmetic (DateAdd, DateDiff, DatePart), the parts
// of a date and the names of days and months by the regional forms. Dates
// are days since 1899-12-30 with the time as the fraction; before that day
// the fraction still counts forward in the day (-1.25 is 1899-12-29 06:00).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

// Implements the date and time functions of scripts as a table of names, argument limits and
// handlers. The handlers read their arguments through shared helpers, then work either on calendar
// parts or on seconds. Seconds run evenly along one line, while the stored date number changes
// direction within the day before day zero, so sums of days, hours and seconds are made on that
// line and converted back. Nothing is kept between calls; the names of days and months come from
// the current regional forms.
enum class TInterval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

// Matches the whole text without regard to case: "WW" folds to "ww" and gives Week. "m" is months
// and "n" minutes. Spaces are not trimmed, and a text that matches no name raises ErrInvalidCall.
TInterval DatesInterval(std::vector<Variant>& args, size_t i, const TPos& pos) {
    static const std::pair<const char*, TInterval> names[] = {
        {"yyyy", TInterval::Year}, {"q", TInterval::Quarter},  {"m", TInterval::Month},   {"y", TInterval::DayOfYear},
        {"d", TInterval::Day},     {"w", TInterval::Weekday},  {"ww", TInterval::Week},   {"h", TInterval::Hour},
        {"n", TInterval::Minute},  {"s", TInterval::Second},
    };
    const std::string folded = AnsiLowerCase(TextArg(args, i, pos));
    for (const auto& [name, interval] : names)
        if (folded == name) return interval;
    Raise(ErrInvalidCall, pos);
}

// The time of day of a date in whole seconds (rounded), and its day.
double DatesDay(TDateTime value) { return std::trunc(value); }
// The absolute value makes the time count forward on both sides of day zero: -1.25 gives 0.25 *
// 86400 = 21600 seconds, 06:00. Rounding takes off the small binary error of the stored fraction.
double DatesSecondOfDay(TDateTime value) { return std::nearbyint(std::fabs(value - std::trunc(value)) * SecsPerDay); }
// Seconds on one line through every date (day zero at 0).
double DatesSeconds(TDateTime value) { return DatesDay(value) * SecsPerDay + DatesSecondOfDay(value); }
// A date from seconds on that line.
TDateTime DatesFromSeconds(double seconds) {
    // Floor, not truncation, keeps the rest positive before day zero. For -64800 seconds the day
    // is floor(-0.75) = -1 and the rest (-64800 + 86400) / 86400 = 0.25.
    const double day = std::floor(seconds / SecsPerDay);
    const double rest = (seconds - day * SecsPerDay) / SecsPerDay;
    // A negative day takes the time away from zero, as the date form needs: -1 and 0.25 give
    // -1.25.
    return day < 0 ? day - rest : day + rest;
}

// The first day of the week argument (0: the system's, Sunday).
int DatesFirstDay(std::vector<Variant>& args, size_t i, const TPos& pos) {
    // A missing argument means Sunday (1), and so does 0 below.
    const int32_t first = LongArgOr(args, i, 1, pos);
    if (first < 0 || first > 7) Raise(ErrInvalidCall, pos);
    return first == 0 ? 1 : first;
}

// The day of the week counted from first (1..7).
int DatesWeekday(TDateTime date, int first) { return (DayOfWeek(date) - first + 7) % 7 + 1; }

// The first day of week one of year by the first week rule (1 Jan 1, 2 the
// first week of four days, 3 the first full week).
double DatesWeekOneStart(int year, int first, int rule) {
    const double jan1 = EncodeDate(year, 1, 1);
    // Example with Monday first (2): 1 Jan 2023 is a Sunday, so day is 7 and its week starts on 26
    // Dec 2022. Rule 1 gives that day; rules 2 and 3 both give 2 Jan 2023.
    const int day = DatesWeekday(jan1, first);
    const double weekStart = jan1 - (day - 1);
    // The week of 1 January has 8 - day days in the new year, so day <= 4 means at least four of
    // them.
    if (rule == 2) return day <= 4 ? weekStart : weekStart + 7;
    if (rule == 3) return day == 1 ? jan1 : weekStart + 7;
    return weekStart;
}

// Counts whole weeks from the first day of week one, so the result depends on both the first day
// of the week and the rule.
int DatesWeekOfYear(TDateTime date, int first, int rule) {
    const double day = DatesDay(date);
    int year = DecodeDate(day).Year;
    double start = DatesWeekOneStart(year, first, rule);
    // A date before week one belongs to the last week of the year before. With Monday first and
    // rule 2, 1 Jan 2023 lies before 2 Jan 2023; week one of 2022 starts on 3 Jan 2022, 363 days
    // earlier, which gives floor(51.86) + 1 = week 52.
    if (day < start) start = DatesWeekOneStart(--year, first, rule);
    return static_cast<int>(std::floor((day - start) / 7)) + 1;
}

// Counts months from year 0, so carries over year ends need no special case, and cuts the day to
// the length of the new month. 31 Jan 2024 plus 1: total is 24289, year 2024, month 2, and day 31
// becomes 29.
TDateTime DatesAddMonths(TDateTime date, double months, const TPos& pos) {
    const DateParts parts = DecodeDate(date);
    const double total = parts.Year * 12.0 + (parts.Month - 1) + months;
    const double year = std::floor(total / 12);
    // Checked while still a double, so a huge count of months raises an error before the casts to
    // int.
    if (year < 100 || year > 9999) Raise(ErrInvalidCall, pos);
    const int month = static_cast<int>(total - year * 12) + 1;
    const int day = std::min(parts.Day, DaysInMonth(static_cast<int>(year), month));
    const double newDay = EncodeDate(static_cast<int>(year), month, day);
    // The time is taken without its sign and put back by the sign of the new day, since the move
    // may cross day zero.
    const double time = std::fabs(date - std::trunc(date));
    return newDay < 0 ? newDay - time : newDay + time;
}

Variant DatesAdd(std::vector<Variant>& args, const TPos& pos) {
    const TInterval interval = DatesInterval(args, 0, pos);
    // The fraction of the count is dropped towards zero: 1.9 adds 1 and -1.9 adds -1. This
    // conversion comes before the Null test, so a bad count raises its error even when the date is
    // Null.
    const double number = std::trunc(NumberOf(ArgAt(args, 1), pos));
    if (ArgAt(args, 2).IsNull()) return Variant::Null();
    const TDateTime date = DateOfValue(ArgAt(args, 2), pos);
    switch (interval) {
    // Years and quarters go through months to share the cut at the month's end: 29 Feb 2024 plus
    // one year is 28 Feb 2025.
    case TInterval::Year: return DateResult(DatesAddMonths(date, number * 12, pos), pos);
    case TInterval::Quarter: return DateResult(DatesAddMonths(date, number * 3, pos), pos);
    case TInterval::Month: return DateResult(DatesAddMonths(date, number, pos), pos);
    case TInterval::DayOfYear:
    case TInterval::Day:
    // "y", "d" and "w" all add plain days. The sum is made in seconds because adding to the date
    // number fails across day zero: -1.25 plus 2 would be 0.75 (18:00), while the seconds give
    // 108000, that is 1.25 (06:00).
    case TInterval::Weekday: return DateResult(DatesFromSeconds(DatesSeconds(date) + number * SecsPerDay), pos);
    case TInterval::Week: return DateResult(DatesFromSeconds(DatesSeconds(date) + number * 7 * SecsPerDay), pos);
    case TInterval::Hour: return DateResult(DatesFromSeconds(DatesSeconds(date) + number * 3600), pos);
    case TInterval::Minute: return DateResult(DatesFromSeconds(DatesSeconds(date) + number * 60), pos);
    case TInterval::Second: return DateResult(DatesFromSeconds(DatesSeconds(date) + number), pos);
    }
    return {};
}

// Mostly counts the boundaries crossed from the first date to the second, not the time elapsed: 31
// Dec 2023 to 1 Jan 2024 is one year. The result is negative when the second date is earlier.
Variant DatesDiff(std::vector<Variant>& args, const TPos& pos) {
    const TInterval interval = DatesInterval(args, 0, pos);
    const int first = DatesFirstDay(args, 3, pos);
    if (NullAmong(args, 3)) return Variant::Null();
    const TDateTime a = DateOfValue(ArgAt(args, 1), pos), b = DateOfValue(ArgAt(args, 2), pos);
    const DateParts pa = DecodeDate(a), pb = DecodeDate(b);
    const double sa = DatesSeconds(a), sb = DatesSeconds(b);
    double diff = 0;
    switch (interval) {
    case TInterval::Year: diff = pb.Year - pa.Year; break;
    // Quarters are numbered on across years: the last of 2023 is 2023 * 4 + 3 = 8095 and the first
    // of 2024 is 8096, one apart.
    case TInterval::Quarter: diff = (pb.Year * 4 + (pb.Month - 1) / 3) - (pa.Year * 4 + (pa.Month - 1) / 3); break;
    case TInterval::Month: diff = (pb.Year * 12 + pb.Month) - (pa.Year * 12 + pa.Month); break;
    case TInterval::DayOfYear:
    case TInterval::Day: diff = DatesDay(b) - DatesDay(a); break;
    // Full spans of seven days, cut towards zero, unlike the week starts of the next case. From
    // Saturday 6 Jan to Sunday 7 Jan 2024 this gives 0, but Week with Sunday first gives 1.
    case TInterval::Weekday: diff = std::trunc((DatesDay(b) - DatesDay(a)) / 7); break;
    case TInterval::Week: {
        // Week starts crossed: each date moved back to its week's first day.
        const double wa = DatesDay(a) - (DatesWeekday(a, first) - 1), wb = DatesDay(b) - (DatesWeekday(b, first) - 1);
        diff = (wb - wa) / 7;
        break;
    }
    // The hour numbers are compared, so 10:59 to 11:00 counts as one hour. Floor keeps the hours
    // equally long on both sides of day zero.
    case TInterval::Hour: diff = std::floor(sb / 3600) - std::floor(sa / 3600); break;
    case TInterval::Minute: diff = std::floor(sb / 60) - std::floor(sa / 60); break;
    case TInterval::Second: diff = sb - sa; break;
    }
    // Tested before the cast, which is undefined for a double outside the range. Differences in
    // seconds reach this limit after about 68 years.
    if (std::fabs(diff) > 2147483647.0) Raise(ErrOverflow, pos);
    return Variant(static_cast<int32_t>(diff));
}

// The interval, first day and rule are checked before the Null test, so a wrong setting raises an
// error even for a Null date.
Variant DatesPart(std::vector<Variant>& args, const TPos& pos) {
    const TInterval interval = DatesInterval(args, 0, pos);
    const int first = DatesFirstDay(args, 2, pos);
    const int32_t rule = LongArgOr(args, 3, 1, pos);
    if (rule < 0 || rule > 3) Raise(ErrInvalidCall, pos);
    if (ArgAt(args, 1).IsNull()) return Variant::Null();
    const TDateTime date = DateOfValue(ArgAt(args, 1), pos);
    const DateParts parts = DecodeDate(date);
    const double second = DatesSecondOfDay(date);
    int result = 0;
    switch (interval) {
    case TInterval::Year: result = parts.Year; break;
    case TInterval::Quarter: result = (parts.Month - 1) / 3 + 1; break;
    case TInterval::Month: result = parts.Month; break;
    // Both are whole day numbers, so the difference also holds before day zero; 1 February gives
    // 31 + 1 = 32.
    case TInterval::DayOfYear: result = static_cast<int>(DatesDay(date) - EncodeDate(parts.Year, 1, 1)) + 1; break;
    case TInterval::Day: result = parts.Day; break;
    case TInterval::Weekday: result = DatesWeekday(date, first); break;
    // Rule 0, the system's setting, is taken as rule 1.
    case TInterval::Week: result = DatesWeekOfYear(date, first, rule == 0 ? 1 : rule); break;
    case TInterval::Hour: result = static_cast<int>(second / 3600); break;
    // For 3725 seconds the hour is 1, the rest of 125 gives minute 2, and the second is 5.
    case TInterval::Minute: result = static_cast<int>(std::fmod(second, 3600) / 60); break;
    case TInterval::Second: result = static_cast<int>(std::fmod(second, 60)); break;
    }
    return Variant(static_cast<int32_t>(result));
}

// Year ... Second: the part of a date as an Integer; Null gives Null.
template <int Part> Variant DatesPartOf(std::vector<Variant>& args, const TPos& pos) {
    if (ArgAt(args, 0).IsNull()) return Variant::Null();
    const TDateTime date = DateOfValue(ArgAt(args, 0), pos);
    const double second = DatesSecondOfDay(date);
    int value = 0;
    // Part is 0 to 2 for year, month and day, and 3 to 5 for hour, minute and second. It is fixed
    // at compile time, so each table entry gets its own branch.
    if constexpr (Part < 3) {
        const DateParts parts = DecodeDate(DatesDay(date));
        value = Part == 0 ? parts.Year : Part == 1 ? parts.Month : parts.Day;
    } else {
        value = Part == 3 ? static_cast<int>(second / 3600)
                : Part == 4 ? static_cast<int>(std::fmod(second, 3600) / 60)
                            : static_cast<int>(std::fmod(second, 60));
    }
    return Variant(static_cast<int16_t>(value));
}

Variant DatesTimeSerial(std::vector<Variant>& args, const TPos& pos) {
    // Each argument is rounded to a whole number before scaling, and values outside the usual
    // range carry over: 1, -30, 0 gives 3600 - 1800 = 1800 seconds, 00:30.
    const double seconds = std::nearbyint(NumberOf(ArgAt(args, 0), pos)) * 3600 +
                           std::nearbyint(NumberOf(ArgAt(args, 1), pos)) * 60 + std::nearbyint(NumberOf(ArgAt(args, 2), pos));
    return DateResult(DatesFromSeconds(seconds), pos);
}

Variant DatesWeekdayName(std::vector<Variant>& args, const TPos& pos) {
    const int32_t weekday = LongArg(args, 0, pos);
    const bool abbreviate = ArgGiven(args, 1) && NumberOf(ArgAt(args, 1), pos) != 0;
    const int first = DatesFirstDay(args, 2, pos);
    if (weekday < 1 || weekday > 7) Raise(ErrInvalidCall, pos);
    // The number counts from first, while the names start with Sunday at 0. Day 1 with Monday
    // first (2) gives (0 + 1) % 7 = 1, Monday.
    const size_t index = static_cast<size_t>((weekday - 1 + first - 1) % 7);
    const TFormatSettings& fs = Regional();
    return Variant(abbreviate ? fs.ShortDayNames[index] : fs.LongDayNames[index]);
}

Variant DatesMonthName(std::vector<Variant>& args, const TPos& pos) {
    const int32_t month = LongArg(args, 0, pos);
    const bool abbreviate = ArgGiven(args, 1) && NumberOf(ArgAt(args, 1), pos) != 0;
    if (month < 1 || month > 12) Raise(ErrInvalidCall, pos);
    const TFormatSettings& fs = Regional();
    const auto index = static_cast<size_t>(month - 1);
    return Variant(abbreviate ? fs.ShortMonthNames[index] : fs.LongMonthNames[index]);
}

// Each entry holds the folded name, the fewest and most arguments, and the handler. Handlers still
// meet left-out optional arguments, which they read through helpers with a default or a test.
const TBuiltin DatesTable[] = {
    {"date", 0, 0, [](std::vector<Variant>&, const TPos&) { return Variant::FromDate(Today()); }},
    {"time", 0, 0, [](std::vector<Variant>&, const TPos&) { return Variant::FromDate(TimeOf(Now())); }},
    {"now", 0, 0, [](std::vector<Variant>&, const TPos&) {
         // The way through seconds and back rounds the clock to a whole second.
         return Variant::FromDate(DatesFromSeconds(DatesSeconds(Now())));
     }},
    {"timer", 0, 0, [](std::vector<Variant>&, const TPos&) {
         const double now = Now();
         // Unlike Now, the fraction of the second stays. A Single holds it in steps of 1/128
         // second late in the day.
         return Variant(static_cast<float>((now - std::floor(now)) * SecsPerDay));
     }},
    {"dateserial", 3, 3, [](std::vector<Variant>& a, const TPos& p) {
         return DateResult(SerialDate(NumberOf(ArgAt(a, 0), p), NumberOf(ArgAt(a, 1), p), NumberOf(ArgAt(a, 2), p), p), p);
     }},
    {"timeserial", 3, 3, DatesTimeSerial},
    {"datevalue", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         if (ArgAt(a, 0).IsNull()) return Variant::Null();
         // Cutting towards zero leaves the day on both sides of day zero: -1.25 gives -1.
         return DateResult(DatesDay(DateOfValue(ArgAt(a, 0), p)), p);
     }},
    {"timevalue", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         if (ArgAt(a, 0).IsNull()) return Variant::Null();
         // The result is a positive fraction without a day: -1.25 gives 0.25.
         return Variant::FromDate(DatesSecondOfDay(DateOfValue(ArgAt(a, 0), p)) / SecsPerDay);
     }},
    {"dateadd", 3, 3, DatesAdd},
    {"datediff", 3, 5, DatesDiff},
    {"datepart", 2, 4, DatesPart},
    {"year", 1, 1, DatesPartOf<0>},
    {"month", 1, 1, DatesPartOf<1>},
    {"day", 1, 1, DatesPartOf<2>},
    {"hour", 1, 1, DatesPartOf<3>},
    {"minute", 1, 1, DatesPartOf<4>},
    {"second", 1, 1, DatesPartOf<5>},
    {"weekday", 1, 2, [](std::vector<Variant>& a, const TPos& p) {
         const int first = DatesFirstDay(a, 1, p);
         if (ArgAt(a, 0).IsNull()) return Variant::Null();
         return Variant(static_cast<int32_t>(DatesWeekday(DateOfValue(ArgAt(a, 0), p), first)));
     }},
    {"weekdayname", 1, 3, DatesWeekdayName},
    {"monthname", 1, 2, DatesMonthName},
};

} // namespace

std::span<const TBuiltin> DateBuiltins() { return DatesTable; }

} // namespace korvo::vbscript
