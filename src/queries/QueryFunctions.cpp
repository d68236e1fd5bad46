// The constant tables of the query functions and their bodies.
#include "queries/QueryFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "queries/QueryParsers.h"

namespace korvo {
namespace {

// Describes the query functions and evaluates them. One constant table gives the ID, category,
// arity and help text; it is copied once into the descriptor list that callers see, and
// CallQueryFunction switches on the same IDs, so a new function needs both a table row and a case.
// Arguments arrive as variants, are converted by small helpers as a case asks for them, and a null
// argument normally makes the whole result null. Text functions count UTF-8 characters, not bytes,
// and the wildcard match has its own small compiler and matcher.
struct TFuncRow {
    int32_t ID;
    // One of the IDs listed in QueryFuncCategories.
    uint8_t CategoryID;
    std::string_view Name;
    std::string_view Params;
    // Equal in every row of the table, so each function there takes a fixed number of arguments.
    int32_t MinArgs, MaxArgs;
    std::string_view Description;
};

// clang-format off
constexpr TFuncRow kFunctions[] = {
    {1, 1, "Пустое", "знач", 1, 1,
     "Возвращает ИСТИНУ, если \"знач\" имеет пустое значение"},
    {2, 0, "Подобна", "стр, шаблон", 2, 2,
     "Возвращает ИСТИНУ, если \"стр\" подобна \"шаблон\"у. ? - один любой символ. * - ноль или любое количество любых символов. [символы] - символ из списка. [!символы] - символ не из списка"},
    {3, 3, "Время", "час, минута, секунда", 3, 3,
     "Возвращает дату для заданного времени"},
    {4, 3, "Час", "дата", 1, 1,
     "Возвращает час"},
    {5, 3, "Минуты", "дата", 1, 1,
     "Возвращает минуты"},
    {6, 3, "Секунды", "дата", 1, 1,
     "Возвращает секунды"},
    {7, 3, "Дата", "год, месяц, день", 3, 3,
     "Возвращает дату"},
    {8, 3, "Год", "дата", 1, 1,
     "Возвращает год"},
    {9, 3, "Месяц", "дата", 1, 1,
     "Возвращает месяц"},
    {10, 3, "День", "дата", 1, 1,
     "Возвращает день"},
    {11, 3, "Сегодня", "", 0, 0,
     "Возвращает текущую дату"},
    {12, 3, "Сейчас", "", 0, 0,
     "Возвращает текущее время"},
    {13, 3, "Тдатавремя", "", 0, 0,
     "Возвращает текущую дату и время"},
    {14, 2, "Abs", "число", 1, 1,
     "Возвращает модуль (абсолютное значение) числа"},
    {15, 2, "Sin", "число", 1, 1,
     "Возвращает синус угла, заданного в радианах"},
    {16, 2, "Cos", "число", 1, 1,
     "Возвращает косинус угла, заданного в радианах"},
    {17, 2, "Tan", "число", 1, 1,
     "Возвращает тангес угла, заданного в радианах"},
    {18, 2, "Arcsin", "число", 1, 1,
     "Возвращает арксинус числа, в диапазоне от -Pi/2 до Pi/2. Число должно быть в диапазоне от -1 до 1"},
    {19, 2, "Arccos", "число", 1, 1,
     "Возвращает арккосинус числа, в диапазоне от 0 до Pi. Число должно быть в диапазоне от -1 до 1"},
    {20, 2, "Arctan", "число", 1, 1,
     "Возвращает арктангенс числа, в диапазоне от -Pi/2 до Pi/2"},
    {21, 2, "Arctan2", "x, y", 2, 2,
     "Возвращает арктангенс координат, в диапазоне от -Pi до Pi. X и Y должны быть в диапазоне от -2^64 до 2^64. Х <> 0"},
    {22, 2, "Exp", "число", 1, 1,
     "Возвращает эспоненту числа"},
    {23, 2, "Ln", "число", 1, 1,
     "Возвращает натуральный логарифм числа"},
    {24, 2, "Log", "число, основание", 2, 2,
     "Возвращает логарифм числа по заданному основанию"},
    {25, 2, "Log10", "число", 1, 1,
     "Возвращает десятичный логарифм числа"},
    {26, 2, "Градусы", "число", 1, 1,
     "Преобразует радианы в градусы"},
    {27, 2, "Знак", "число", 1, 1,
     "Возвращает знак числа: -1, 0, 1"},
    {28, 2, "Корень", "число", 1, 1,
     "Возвращает значение квадратного корня"},
    {29, 2, "Округл", "число, кол_цифр", 2, 2,
     "Округляет число до указанного количества десятичных разрядов"},
    {30, 2, "Радианы", "число", 1, 1,
     "Преобразует градусы в радианы"},
    {31, 0, "Длстр", "текст", 1, 1,
     "Возвращает количество символов в строке"},
    {32, 0, "Значен", "текст", 1, 1,
     "Преобразует текстовое значение в число"},
    {33, 0, "Текст", "число", 1, 1,
     "Преобразует число в текст"},
    {34, 0, "Прописн", "текст", 1, 1,
     "Возвращает текст в котором все букв - прописные"},
    {35, 0, "Строчн", "текст", 1, 1,
     "Возвращает текст в котором все букв - строчные"},
    {36, 1, "Если", "условие, знач_истина, знач_ложь", 3, 3,
     "Возвращает \"знач_истина\" если \"условие\" истинно, иначе - \"знач_ложь\""},
    {37, 1, "Истина", "", 0, 0,
     "Возвращает логическое значение ИСТИНА"},
    {38, 1, "Ложь", "", 0, 0,
     "Возвращает логическое значение ЛОЖЬ"},
    {39, 2, "Пусто", "", 0, 0,
     "Возвращает пустое значение"},
    {40, 0, "Сжпробелы", "текст", 1, 1,
     "Возвращает текст без лишних пробелов"},
    {41, 2, "Cosh", "число", 1, 1,
     "Возвращает гиперболический косинус числа"},
    {42, 2, "Sinh", "число", 1, 1,
     "Возвращает гиперболический синус числа"},
    {43, 2, "Tanh", "число", 1, 1,
     "Возвращает гиперболический тангенс числа"},
    {44, 2, "Arccosh", "число", 1, 1,
     "Возвращает гиперболический арккосинус числа"},
    {45, 2, "Arcsinh", "число", 1, 1,
     "Возвращает гиперболический арксинус числа"},
    {46, 2, "Arctanh", "число", 1, 1,
     "Возвращает гиперболический арктангенс числа"},
    {47, 2, "Log2", "число", 1, 1,
     "Возвращает двоичный логарифм числа"},
    {48, 2, "Степень", "число, степень", 2, 2,
     "Возвращает результат возведения в степень"},
    {49, 2, "Округлвверх", "число", 1, 1,
     "Возвращает целое число, округляя в сторону возрастания"},
    {50, 2, "Округлвниз", "число", 1, 1,
     "Возвращает целое число, округляя в сторону убывания"},
    {51, 2, "Целчасть", "число", 1, 1,
     "Возвращает целую часть числа"},
    {52, 2, "Дробчасть", "число", 1, 1,
     "Возвращает дробную часть числа"},
    {53, 2, "Пи", "", 0, 0,
     "Возвращает значение числа Пи"},
    {54, 0, "Подстр", "текст, нач_ном, число_литер", 3, 3,
     "Возвращает заданное число символов из строки текста, начиная с указанной позиции"},
    {55, 0, "Левподстр", "текст, число_литер", 2, 2,
     "Возвращает самые левые символы текстовой строки"},
    {56, 0, "Правподстр", "текст, число_литер", 2, 2,
     "Возвращает самые правые символы текстовой строки"},
};
// clang-format on

constexpr int32_t kIsNull = 1, kLike = 2, kIf = 36;

} // namespace

// Built at the first call and kept for the life of the program, so the returned reference stays
// valid. The IDs are the ones the CategoryID column of kFunctions uses.
const std::vector<TFuncCategoryDesc>& QueryFuncCategories() {
    static const std::vector<TFuncCategoryDesc> categories{
        {0, "Текстовые"}, {1, "Логические"}, {2, "Математические"}, {3, "Дата и время"}};
    return categories;
}

// The lambda runs once and copies the table's views into owned strings. Table order is kept, and
// as the IDs run from 1 without gaps, the function with ID n stands at index n - 1.
const std::vector<TFuncDesc>& QueryFuncDescs() {
    static const std::vector<TFuncDesc> functions = [] {
        std::vector<TFuncDesc> list;
        for (const TFuncRow& row : kFunctions)
            list.push_back({row.ID, row.CategoryID, std::string(row.Name), std::string(row.Params), row.MinArgs,
                            row.MaxArgs, std::string(row.Description)});
        return list;
    }();
    return functions;
}

void GetFuncArity(const TFuncDesc& function, int32_t& minimum, int32_t& maximum) {
    minimum = function.MinArgs;
    maximum = function.MaxArgs;
}

// ---- wildcard matching

namespace {

// The pattern cut into elements; the match walks runs of single-character
// elements in a loop and remembers, for every "*" and text position, whether
// the rest of the pattern matched from some later position.
class TLikeMatcher {
public:
    // Both strings are cut into code points, so "?" takes one whole letter even where UTF-8 needs
    // two bytes for it.
    TLikeMatcher(std::string_view text, std::string_view pattern) {
        for (size_t pos = 0; pos < text.size();) text_.push_back(NextCodePoint(text, pos));
        Compile(pattern);
    }

    // Starts at the beginning of both and has to use up the whole text: pattern "б" does not match
    // "абв", while "*б*" does.
    bool Run() { return Match(0, 0); }

private:
    enum class TKind : uint8_t { AnyChar, Star, Set, Char, OpenSet };
    struct TElement {
        TKind Kind;
        char32_t Char = 0;
        bool Negated = false;
        std::u32string Members;
        // For a Star, the index of its table in starMemos_; unused by the other kinds.
        size_t StarIndex = 0;
    };

    // Turns the pattern into elements, each of which except Star and OpenSet stands for exactly
    // one character. There is no escape character, so a literal "?", "*" or "[" has to be written
    // as a set, such as "[*]".
    void Compile(std::string_view pattern) {
        std::u32string chars;
        for (size_t pos = 0; pos < pattern.size();) chars.push_back(NextCodePoint(pattern, pos));
        for (size_t i = 0; i < chars.size(); ++i) {
            TElement element{TKind::Char};
            switch (chars[i]) {
            case '?': element.Kind = TKind::AnyChar; break;
            case '*': {
                // A run of stars before more pattern tries the rest from the
                // same positions as one star; a run of two or more at the end
                // needs one character at least, as "?*" does.
                size_t end = i;
                while (end < chars.size() && chars[end] == '*') ++end;
                // For "а**" the elements become а, AnyChar, Star: "аб" matches and "а" alone does
                // not.
                if (end == chars.size() && end - i > 1) elements_.push_back({TKind::AnyChar});
                // Stops on the last star of the run; the loop's own ++i then steps past it.
                i = end - 1;
                element.Kind = TKind::Star;
                // Read before the new table is appended, so it is that table's index.
                element.StarIndex = starMemos_.size();
                starMemos_.emplace_back();
                break;
            }
            case '[': {
                // The first "]" closes the set, so "]" cannot be a member. "[]" has no members and
                // matches no character; "[!]" matches any one character.
                const size_t close = chars.find(']', i + 1);
                if (close == std::u32string::npos) {
                    // Reaching it fails the evaluation; nothing after it can be reached.
                    elements_.push_back({TKind::OpenSet});
                    return;
                }
                element.Kind = TKind::Set;
                size_t first = i + 1;
                if (first < close && chars[first] == '!') {
                    element.Negated = true;
                    ++first;
                }
                // The members are taken literally, without ranges: "[а-я]" holds the three
                // characters а, - and я. For "[!бв]" at i = 0, close is 4 and first is 2, which
                // leaves two members.
                element.Members = chars.substr(first, close - first);
                i = close;
                break;
            }
            default: element.Char = chars[i]; break;
            }
            elements_.push_back(std::move(element));
        }
    }

    // Walks pattern and text in step, as the elements that stay in the loop take one character
    // each. Only a star leaves the loop, through MatchAfterStar, which calls back with a later pi;
    // the recursion is therefore no deeper than the number of stars allows.
    bool Match(size_t pi, size_t ti) {
        const size_t n = text_.size();
        for (;; ++pi, ++ti) {
            // Tested before elements_[pi] is read. Text left over after the last element means no
            // match.
            if (pi == elements_.size()) return ti == n;
            const TElement& element = elements_[pi];
            switch (element.Kind) {
            // Raised only when the match gets this far: pattern "а[" gives false for "б", as the
            // first letter already differs, but raises for "а".
            case TKind::OpenSet: throw Exception(QueryLikeSetNotClosedText);
            // A star at the very end accepts whatever is left, including nothing, without a
            // search.
            case TKind::Star: return pi + 1 == elements_.size() || MatchAfterStar(pi, ti);
            case TKind::AnyChar:
                if (ti >= n) return false;
                break;
            case TKind::Set:
                // Fails when a plain set lacks the character or a negated set has it; both cases
                // make the two sides equal.
                if (ti >= n || (element.Members.find(text_[ti]) != std::u32string::npos) == element.Negated)
                    return false;
                break;
            case TKind::Char:
                // Compares code points exactly, so upper and lower case differ.
                if (ti >= n || text_[ti] != element.Char) return false;
                break;
            }
        }
    }

    // Whether the rest after the "*" at pi matches from ti, ti + 1, ... up to
    // the last character (never from the end of the text), first success wins.
    bool MatchAfterStar(size_t pi, size_t ti) {
        const size_t n = text_.size();
        // An entry tells whether the rest matches from its position or any later one: -1 unknown,
        // 0 no, 1 yes. Without it, patterns with several stars would try the same tails again and
        // again. The reference stays valid during the recursion, since starMemos_ grows only in
        // Compile.
        std::vector<int8_t>& memo = starMemos_[elements_[pi].StarIndex];
        // Sized at the first use of this star. An empty text leaves it empty, but then the loop
        // below does not run either.
        if (memo.empty()) memo.assign(n, -1);
        size_t k = ti;
        bool result = false;
        // For "а*б" and "ахб" the star is reached with ti = 1: k = 1 fails on х, k = 2 matches б
        // and the end, so memo[2] and then memo[1] become 1.
        for (; k < n; ++k) {
            // A known entry already covers all later starts, so the search can end with its
            // answer.
            if (memo[k] >= 0) {
                result = memo[k] != 0;
                break;
            }
            if (Match(pi + 1, k)) {
                result = true;
                memo[k] = 1;
                break;
            }
        }
        // Every start in [ti, k) failed on its own, so each has the answer of k.
        for (size_t j = ti; j < k; ++j) memo[j] = result ? 1 : 0;
        return result;
    }

    std::u32string text_;
    std::vector<TElement> elements_;
    // One table per Star element, empty until that star is first searched.
    std::vector<std::vector<int8_t>> starMemos_;
};

// The byte offset after count characters of text (its size when shorter).
size_t Utf8Offset(std::string_view text, int64_t count) {
    // NextCodePoint moves pos past one character, so the result always falls on a character
    // boundary. For "жук" and count 2 it is 4; a count of 0 or less gives 0.
    size_t pos = 0;
    for (; count > 0 && pos < text.size(); --count) NextCodePoint(text, pos);
    return pos;
}

// Drops leading spaces, shrinks inner runs to one and removes the last: "  а   б " becomes "а б".
// Only the space character counts, not tabs. Going byte by byte is enough, because a space byte
// never occurs inside a multi-byte UTF-8 character.
std::string CompressSpaces(std::string_view text) {
    std::string result;
    for (const char ch : text) {
        if (ch == ' ' && (result.empty() || result.back() == ' ')) continue;
        result += ch;
    }
    if (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// The characters of text from the 1-based position start, at most count.
std::string SubText(std::string_view text, int32_t start, int32_t count) {
    if (count <= 0) return {};
    // A start below 1 is taken as 1 without shortening count. A start past the end gives the
    // text's size, for which substr returns an empty view and does not throw. For "Москва", 3, 2
    // the offset is 4 bytes and the result "ск".
    const size_t from = Utf8Offset(text, std::max<int64_t>(start, 1) - 1);
    const std::string_view rest = text.substr(from);
    return std::string(rest.substr(0, Utf8Offset(rest, count)));
}

std::string RightText(std::string_view text, int32_t count) {
    if (count <= 0) return {};
    const int64_t length = static_cast<int64_t>(Utf8Length(text));
    // The last count characters are found by skipping the others: "Москва" with 3 skips 6 - 3 = 3
    // letters and leaves "ква". When count exceeds the length, nothing is skipped and the whole
    // text comes back.
    return std::string(text.substr(Utf8Offset(text, std::max<int64_t>(length - count, 0))));
}

// The condition is written as a negated "in range" so that NaN, for which both comparisons are
// false, also raises. The check must precede the cast, which is undefined outside the int32_t
// range. Callers pass values already rounded to whole numbers.
int32_t WholeOrRangeError(double value) {
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
        RaiseRangeError();
    return static_cast<int32_t>(value);
}

// base to the power exponent by multiplication (squaring); the reciprocal for
// a negative exponent.
double IntegerPower(double base, int32_t exponent) {
    double result = 1;
    double factor = base;
    // Widened to 64 bits because the absolute value of the smallest int32_t does not fit in 32.
    // For 3 to the 5th (binary 101) result becomes 3, factor goes through 9 to 81, and 3 * 81
    // gives 243. Exponent 0 skips the loop and leaves 1.
    for (int64_t rest = std::abs(static_cast<int64_t>(exponent)); rest > 0; rest >>= 1) {
        if (rest & 1) result *= factor;
        factor *= factor;
    }
    return exponent < 0 ? QueryDivide(1, result) : result;
}

double PowerOfTen(int32_t digits) {
    double power = 1;
    for (int32_t i = 0; i < digits; ++i) power *= 10;
    return power;
}

// With 0 digits the result is an integer and must fit int32_t; otherwise it is a double. nearbyint
// follows the current rounding mode, by default halves to even, so 2.5 gives 2 and 3.5 gives 4.
// Negative digits round to tens, hundreds and so on: 1234 with -2 is scaled by 0.01 to 12.34,
// rounded to 12 and scaled back to 1200.
Variant Round(double value, int32_t digits) {
    if (digits == 0) return Variant(WholeOrRangeError(std::nearbyint(value)));
    const double power = digits > 0 ? PowerOfTen(digits) : QueryDivide(1, PowerOfTen(-digits));
    return Variant(QueryDivide(std::nearbyint(value * power), power));
}

Variant Power(double base, double exponent) {
    const double rounded = std::nearbyint(exponent);
    // Done for fractional exponents too, so an exponent that rounds outside int32_t raises a range
    // error before std::pow could be tried.
    const int32_t whole = WholeOrRangeError(rounded);
    // Whole exponents go through multiplication, so -2 to the 3rd is -8; a fractional one such as
    // 0.5 goes to std::pow.
    if (rounded == exponent) return Variant(IntegerPower(base, whole));
    return Variant(std::pow(base, exponent));
}

// "Значен": "," and "." both separate the decimals.
double TextValue(const std::string& text) {
    double value = 0;
    // Every comma becomes a dot, so "1,5" and "1.5" read alike and a comma cannot serve as a
    // thousands separator. The error message quotes the text as it was given.
    if (!TryStrToFloat(StringReplaceAll(text, ",", "."), value))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

using TQueryFunctionArgs = std::vector<Variant>;

// Like the other argument helpers, uses at(), so a missing argument throws std::out_of_range
// instead of reading past the vector.
double Num(const TQueryFunctionArgs& args, size_t i) {
    return QueryToDouble(args.at(i));
}
int32_t Whole(const TQueryFunctionArgs& args, size_t i) {
    return QueryToInteger(args.at(i));
}
std::string Text(const TQueryFunctionArgs& args, size_t i) {
    return QueryToText(args.at(i));
}
TimeParts TimeOfArg(const TQueryFunctionArgs& args) {
    return DecodeTime(QueryToDateTime(args.at(0)));
}
DateParts DateOfArg(const TQueryFunctionArgs& args) {
    return DecodeDate(QueryToDateTime(args.at(0)));
}

// A function of one number giving a double.
using TMathBody = double (*)(double);
// Stores what the body returns without a domain check of its own; for instance, a square root of a
// negative number comes out as NaN.
Variant MathOf(TMathBody body, const TQueryFunctionArgs& args) {
    return Variant(body(Num(args, 0)));
}

} // namespace

// Builds a new matcher for each call, since its star tables belong to one text and one pattern.
bool MatchLikePattern(std::string_view text, std::string_view pattern) {
    return TLikeMatcher(text, pattern).Run();
}

void CallQueryFunction(int32_t id, const std::vector<Variant>& args, Variant& result) {
    // Any null argument makes the result null before anything is converted, except for the null
    // test itself, which has to see it. This covers "Если" as well: a null in the branch not
    // chosen also gives null. Functions without arguments pass straight through.
    if (id != kIsNull)
        for (const Variant& arg : args)
            if (QueryIsNull(arg)) {
                result = Variant::Null();
                return;
            }
    switch (id) {
    case kIsNull: result = Variant(QueryIsNull(args.at(0))); return;
    case kLike: result = Variant(MatchLikePattern(Text(args, 0), Text(args, 1))); return;
    case 3: {
        TDateTime time = 0;
        if (!TryEncodeTime(Whole(args, 0), Whole(args, 1), Whole(args, 2), 0, time))
            throw EConvertError("Invalid argument to time encode");
        result = Variant::FromDate(time);
        return;
    }
    case 4: result = Variant(int32_t(TimeOfArg(args).Hour)); return;
    case 5: result = Variant(int32_t(TimeOfArg(args).Minute)); return;
    case 6: result = Variant(int32_t(TimeOfArg(args).Second)); return;
    case 7: result = Variant::FromDate(EncodeDate(Whole(args, 0), Whole(args, 1), Whole(args, 2))); return;
    case 8: result = Variant(int32_t(DateOfArg(args).Year)); return;
    case 9: result = Variant(int32_t(DateOfArg(args).Month)); return;
    case 10: result = Variant(int32_t(DateOfArg(args).Day)); return;
    case 11: result = Variant::FromDate(Today()); return;
    // Keeps only the time part of the current moment, where case 11 gives the date and case 13
    // both.
    case 12: result = Variant::FromDate(TimeOf(Now())); return;
    case 13: result = Variant::FromDate(Now()); return;
    case 14: result = MathOf([](double x) { return std::fabs(x); }, args); return;
    case 15: result = MathOf([](double x) { return std::sin(x); }, args); return;
    case 16: result = MathOf([](double x) { return std::cos(x); }, args); return;
    case 17: result = MathOf([](double x) { return std::tan(x); }, args); return;
    case 18: result = MathOf([](double x) { return std::asin(x); }, args); return;
    case 19: result = MathOf([](double x) { return std::acos(x); }, args); return;
    case 20: result = MathOf([](double x) { return std::atan(x); }, args); return;
    // The query passes x first and std::atan2 wants y first, hence the swapped indexes: x = 0, y =
    // 1 gives Pi/2.
    case 21: result = Variant(std::atan2(Num(args, 1), Num(args, 0))); return;
    case 22: result = MathOf([](double x) { return std::exp(x); }, args); return;
    case 23: result = MathOf([](double x) { return std::log(x); }, args); return;
    // Change of base: 8 to base 2 is ln 8 / ln 2 = 3. Base 1 makes the divisor 0, which is left to
    // QueryDivide.
    case 24: result = Variant(QueryDivide(std::log(Num(args, 0)), std::log(Num(args, 1)))); return;
    case 25: result = MathOf([](double x) { return std::log10(x); }, args); return;
    case 26: result = MathOf([](double x) { return x * 57.295779513082320877; }, args); return;
    case 27: {
        const int32_t whole = Whole(args, 0);
        result = Variant(int32_t(whole > 0 ? 1 : whole < 0 ? -1 : 0));
        return;
    }
    case 28: result = MathOf([](double x) { return std::sqrt(x); }, args); return;
    case 29: result = Round(Num(args, 0), Whole(args, 1)); return;
    case 30: result = MathOf([](double x) { return x * 0.017453292519943295769; }, args); return;
    case 31: result = Variant(static_cast<int32_t>(Utf8Length(Text(args, 0)))); return;
    case 32: result = Variant(TextValue(Text(args, 0))); return;
    // Written with the user's format settings; TextValue accepts both a comma and a dot as decimal
    // separator when such text is read back.
    case 33: result = Variant(FloatToStr(Num(args, 0), UserFormatSettings())); return;
    case 34: result = Variant(AnsiUpperCase(Text(args, 0))); return;
    case 35: result = Variant(AnsiLowerCase(Text(args, 0))); return;
    // Both branches arrive already evaluated; the chosen value is passed on unconverted, so the
    // result's type can differ from call to call.
    case kIf: result = QueryToBoolean(args.at(0)) ? args.at(1) : args.at(2); return;
    case 37: result = Variant(true); return;
    case 38: result = Variant(false); return;
    case 39: result = Variant::Null(); return;
    case 40: result = Variant(CompressSpaces(Text(args, 0))); return;
    case 41: result = MathOf([](double x) { return std::cosh(x); }, args); return;
    case 42: result = MathOf([](double x) { return std::sinh(x); }, args); return;
    case 43: result = MathOf([](double x) { return std::tanh(x); }, args); return;
    case 44: result = MathOf([](double x) { return std::acosh(x); }, args); return;
    case 45: result = MathOf([](double x) { return std::asinh(x); }, args); return;
    case 46: result = MathOf([](double x) { return std::atanh(x); }, args); return;
    case 47: result = MathOf([](double x) { return std::log2(x); }, args); return;
    case 48: result = Power(Num(args, 0), Num(args, 1)); return;
    // This and the next case give an int32_t or a range error: -2.7 becomes -2 here and -3 there.
    case 49: result = Variant(WholeOrRangeError(std::ceil(Num(args, 0)))); return;
    case 50: result = Variant(WholeOrRangeError(std::floor(Num(args, 0)))); return;
    // Cuts toward zero and stays a double, so large values raise no range error: -2.7 gives -2.
    case 51: result = MathOf([](double x) { return std::trunc(x); }, args); return;
    // The fraction keeps the sign of the number, so -2.7 gives about -0.7 and the two parts add up
    // to the argument.
    case 52: result = MathOf([](double x) { return x - std::trunc(x); }, args); return;
    case 53: result = Variant(3.1415926535897932385); return;
    case 54: result = Variant(SubText(Text(args, 0), Whole(args, 1), Whole(args, 2))); return;
    // The left part is SubText from position 1, so it shares its rules: a count of 0 or less gives
    // an empty text, and one beyond the length gives the whole text.
    case 55: result = Variant(SubText(Text(args, 0), 1, Whole(args, 1))); return;
    case 56: result = Variant(RightText(Text(args, 0), Whole(args, 1))); return;
    // Reached only when no argument is null, since the null check above returns before the ID is
    // looked at.
    default: throw Exception(QueryUnknownFunctionText);
    }
}

} // namespace korvo
