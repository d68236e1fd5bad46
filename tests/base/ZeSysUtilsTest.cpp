/*
 * Exercises general helper routines: number and expression parsing, text and byte helpers, object
 * lists, searching and sorting, command line switches, paths, temporary files and the opening of
 * files. Most tests run a table of inputs and expected results through one routine, and often
 * preset the output variables to see whether a failing call changes them. Some tests alter state
 * that belongs to the whole process. ScopedEnv puts environment variables back when it leaves its
 * scope, while the current folder and the command line are reset by hand inside their tests. Work
 * on the file system happens in temporary folders.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#include "support/MessageOf.h"
#include "base/ZeSysUtils.h"
#include "platform/CommandLine.h"
#include "platform/Lists.h"
#include "platform/ShellExecute.h"
#include "platform/Streams.h"
#include "platform/SystemServices.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using ::testing::StartsWith;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again and not left behind as an empty one,
    // since programs can tell the two apart.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* name_;
    // Without a value the variable was not set; an empty string means that it was set to nothing.
    std::optional<std::string> old_;
};

TEST(ZeSysUtils, InternalError) {
    EXPECT_EQ(MessageOf<EInternal>([] { RaiseInternalError("TContour.Add", "нет точек"); }),
              "Внутренняя ошибка: нет точек (TContour.Add)");
    EXPECT_EQ(MessageOf<EInternal>([] {
                  RaiseInternalErrorFmt("X", "%d из %s", {3, "5"});
              }),
              "Внутренняя ошибка: 3 из 5 (X)");
    EXPECT_NO_THROW(CheckInternal(true, "X", "m"));
    EXPECT_THROW(CheckInternal(false, "X", "m"), EInternal);
}

TEST(ZeSysUtils, InvariantNumbers) {
    TFormatSettings comma = UserFormatSettings();
    // With a comma as the user's separator, the invariant routines must still read both "2,5" and
    // "2.5" and must write a point.
    comma.DecimalSeparator = ',';
    SetUserFormatSettings(comma);
    EXPECT_EQ(StrToFloatInvariant("2,5"), 2.5);
    EXPECT_EQ(StrToFloatInvariant("2.5"), 2.5);
    EXPECT_EQ(FloatToStrInvariant(1.25), "1.25");
    EXPECT_THROW(StrToFloatInvariant("2,5,"), EConvertError);
    EXPECT_TRUE(IsFloatStr("-1,5E3"));
    EXPECT_FALSE(IsFloatStr("1.5x"));
    // The limits are those of 32 bits: -2147483648 is the smallest value that fits, and 2147483648
    // is one above the largest.
    EXPECT_TRUE(IsIntStr("-2147483648"));
    EXPECT_FALSE(IsIntStr("2147483648"));
    EXPECT_FALSE(IsIntStr("1.0"));

    // The fraction is rounded half to even; the integer part stays exact.
    EXPECT_DOUBLE_EQ(RoundFraction(2, 0.125), 0.12);
    // 0.375 is exact in binary, so it is a true half: 37.5 hundredths go to the even 38, while
    // 0.125 with 12.5 hundredths goes down to 12.
    EXPECT_DOUBLE_EQ(RoundFraction(2, 0.375), 0.38);
    EXPECT_DOUBLE_EQ(RoundFraction(2, -1.125), -1.12);
    // The fraction .25 is rounded alone: 2.5 tenths become 2.
    EXPECT_DOUBLE_EQ(RoundFraction(1, 12345678901234.25), 12345678901234.2);
    // With no decimals the fraction .75 rounds to 1 and carries into the integer part, 7 + 1 = 8.
    EXPECT_DOUBLE_EQ(RoundFraction(0, 7.75), 8.0);
}

TEST(ZeSysUtils, EvalExpressionAcceptsArithmetic) {
    const std::pair<const char*, double> cases[] = {
        {"1+2*3", 7},   {"(1+2)*3", 9},     {"10/4", 2.5},    {"1,5*2", 3},     {" 3 ", 3},
        {"2^3^2", 64},  {"-2^2", -4},       {"2^-1", 0.5},    {"7\\2", 3},      {"-7 Mod 3", -1},
        {"7 mod 3", 1}, {"2+7 MOD 3*2", 3}, {".5+1E1", 10.5}, {"--1", 1},       {"1-2-3", -4},
        {"7.5\\2", 4},  {"8\\3*2", 1},      {"2.5 Mod 2", 0}, {"((((4))))", 4},
    };
    for (const auto& [text, expected] : cases) {
        double value = -1;
        // Success has to clear an old message, so a caller can reuse the same string for several
        // calls.
        std::string error = "old";
        EXPECT_TRUE(EvalExpression(text, value, &error)) << text << ": " << error;
        EXPECT_DOUBLE_EQ(value, expected) << text;
        EXPECT_EQ(error, "") << text;
    }
}

TEST(ZeSysUtils, EvalExpressionRejectsEverythingElse) {
    // Names, calls, strings and comparisons are refused along with broken arithmetic. Some entries
    // parse but have no usable result: 2^10000 exceeds a double, and (-8)^0.5 is not a real
    // number. "5Mod 2" lacks the blank before the operator that "7 mod 3" has.
    const char* cases[] = {"",        "x",     "abs(1)",   "CreateObject(\"WScript.Shell\")",
                           "1+",      "(1",    "1)",       "1/0",
                           "5 Mod 0", "1\\0",  "1 2",      "1=1",
                           "1&2",     "\"a\"", "2^10000",  "1;2",
                           "Eval(1)", "1e",    "(-8)^0.5", "5Mod 2"};
    for (const char* text : cases) {
        // Must survive the failure, so a caller can put a default there before the call.
        double value = 42;
        std::string error;
        EXPECT_FALSE(EvalExpression(text, value, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(value, 42) << text;
    }
    double value = 0;
    // The error argument may be left out.
    EXPECT_FALSE(EvalExpression("1/0", value));
    // Ten thousand open brackets must end in a normal failure and not use up the stack through
    // recursion.
    EXPECT_FALSE(EvalExpression(std::string(10000, '('), value));
}

TEST(ZeSysUtils, HtmlColorToColor) {
    // Red lands in the lowest byte: #FF0000 gives 255 and not FF0000. Blue goes to the third byte,
    // as the #0000Fe case shows, and digits may be in either case.
    EXPECT_EQ(HtmlColorToColor("#FF0000"), 255u);
    EXPECT_EQ(HtmlColorToColor("#00ff00"), 65280u);
    EXPECT_EQ(HtmlColorToColor("#0000Fe"), 0xFE0000u);
    // "#ff 000" has the right length of seven characters, so only a check of each digit can catch
    // the blank.
    for (const char* bad : {"FF0000", "#FF00", "#FF00000", "#GG0000", "", "#ff 000"})
        EXPECT_EQ(MessageOf<Exception>([&] { HtmlColorToColor(bad); }), "Некорректный формат цвета") << bad;
}

TEST(ZeSysUtils, WordStartsAndSpaces) {
    const struct {
        const char* sub;
        const char* s;
        // In "amap map" the first hit lies inside a word, and the search has to go on to the
        // second. A hyphen starts a new word, a digit does not: "1" in "a1 b" is no word start. An
        // empty search text is not found.
        bool found;
    } starts[] = {
        {"кар", "карта", true},    {"кар", "Бикарта", false}, {"кар", "би-карта", true},
        {"map", "amap map", true}, {"map", "amap", false},    {"", "abc", false},
        {"1", "a1 b", false},      {"b", "a1 b", true},       {"та", "картата", false},
    };
    for (const auto& c : starts)
        EXPECT_EQ(ContainsWordStart(c.sub, c.s), c.found) << c.sub << " in " << c.s;

    const struct {
        const char* in;
        // The words flag raises a letter that follows a blank, so the first word changes only if
        // the input has a blank in front of it. Compare the third and fourth rows. With this flag
        // a tab is not a blank, and "a\tb" stays as it is.
        bool first, words;
        const char* out;
    } spaces[] = {
        {"  a   b c  ", false, false, "a b c"},
        {"иван  петров", true, false, "Иван петров"},
        {"иван  петров", false, true, "иван Петров"},
        {" иван петров", false, true, "Иван Петров"},
        {"a\tb", false, true, "a\tb"},
        {"   ", true, true, ""},
    };
    for (const auto& c : spaces)
        EXPECT_EQ(NormalizeSpaces(c.in, c.first, c.words), c.out) << c.in;
    // Without flags every control character is a blank too.
    EXPECT_EQ(NormalizeSpaces(" \x01 ключ\t\r\nзначение  "), "ключ значение");
    EXPECT_EQ(NormalizeSpaces("\t\n"), "");

    EXPECT_EQ(UndoubleChar("aaaa", 'a'), "aa");
    // Only complete pairs shrink to one character. The single % at the end has no partner and
    // stays.
    EXPECT_EQ(UndoubleChar("aaa%%b%", '%'), "aaa%b%");
    EXPECT_EQ(DoubleChar("a%b", '%'), "a%%b");
    EXPECT_EQ(ReplaceChar("C:\\a\\b", '\\', '/'), "C:/a/b");
    // Works on whole characters: the letter replaced here takes two bytes in UTF-8.
    EXPECT_EQ(ReplaceChar("ёлка", U'ё', U'е'), "елка");
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
    EXPECT_EQ(IfThenInt(true, 1, 2), 1);
}

TEST(ZeSysUtils, ReadNextWordAndInt) {
    const struct {
        const char* s;
        // Positions count from 1. In "  -12 x" the number ends at character 5, so the position
        // moves to 6, the first character not yet read.
        int pos;
        bool ok;
        int32_t value;
        // A rejected number such as "1a" or the too large 99999999999 leaves the position at 1.
        // Text with nothing but blanks is different: they are skipped, and the position ends at 4,
        // behind the three characters.
        int posAfter;
    } ints[] = {
        {"  -12 x", 1, true, -12, 6},    {"1a", 1, false, 0, 1},  {"\t\r\n 7", 1, true, 7, 6},
        {"- 1", 1, false, 0, 1},         {"   ", 1, false, 0, 4}, {"10 20", 3, true, 20, 6},
        {"99999999999", 1, false, 0, 1},
    };
    for (const auto& c : ints) {
        int pos = c.pos;
        int32_t value = 0;
        EXPECT_EQ(ReadNextInt(c.s, pos, value), c.ok) << c.s;
        EXPECT_EQ(pos, c.posAfter) << c.s;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.s;
        }
    }

    int pos = 1;
    std::string word;
    // ReadNextWord splits at spaces alone, so "20\tx" is one word, whereas ReadNextInt also skips
    // tabs and line ends.
    const std::string text = " 10 20\tx  Normal";
    EXPECT_TRUE(ReadNextWord(text, pos, word));
    EXPECT_EQ(word, "10");
    EXPECT_TRUE(ReadNextWord(text, pos, word));
    EXPECT_EQ(word, "20\tx");
    EXPECT_TRUE(ReadNextWord(text, pos, word));
    EXPECT_EQ(word, "Normal");
    EXPECT_FALSE(ReadNextWord(text, pos, word));
    // One past the last character is the end position, and a loop over the words can stop there.
    EXPECT_EQ(pos, static_cast<int>(text.size()) + 1);
}

TEST(ZeSysUtils, AttrValueToIndex) {
    // Indexes count from 0 and case is ignored, for Cyrillic letters as well. An unknown value
    // raises with its text, so there is no special index to check for.
    constexpr std::array<std::string_view, 3> names{"left", "Центр", "right"};
    EXPECT_EQ(AttrValueToIndex("ЦЕНТР", names), 1);
    EXPECT_EQ(AttrValueToIndex("Right", names), 2);
    EXPECT_EQ(MessageOf<Exception>([&] { AttrValueToIndex("top", names); }),
              "Некорректное значение атрибута: top");
}

TEST(ZeSysUtils, BytesAndChangeTracking) {
    // The second byte decides: 80 is greater than 7F only when bytes compare as unsigned, since a
    // signed 80 would be -128. The third byte would give the opposite answer but comes after the
    // first difference.
    const uint8_t a[] = {1, 0x80, 3};
    const uint8_t b[] = {1, 0x7F, 4};
    EXPECT_EQ(CompareBytes(a, b, 3), 1);
    EXPECT_EQ(CompareBytes(b, a, 3), -1);
    EXPECT_EQ(CompareBytes(a, b, 1), 0);
    EXPECT_TRUE(HasNonZeroByte(a));
    EXPECT_FALSE(HasNonZeroByte(std::array<uint8_t, 2>{}));

    // Starts equal to a, so the first call reports no change. The second call must both report the
    // change and copy the new bytes.
    uint8_t dest[] = {1, 0x80, 3};
    EXPECT_FALSE(SetBytesChanged(dest, a, 3));
    EXPECT_TRUE(SetBytesChanged(dest, b, 3));
    EXPECT_EQ(CompareBytes(dest, b, 3), 0);
    uint8_t x[] = {1, 2}, y[] = {3, 4};
    SwapBytes(x, y, 2);
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(y[1], 2);

    double d = 1;
    EXPECT_FALSE(SetDoubleChanged(d, 1));
    EXPECT_TRUE(SetDoubleChanged(d, 2));
    EXPECT_EQ(d, 2);
    // The Note functions return the new value and only ever set this flag. One flag can thus
    // collect changes over several fields, provided the caller starts it as false.
    bool changed = false;
    EXPECT_EQ(NoteIntChange(1, 1, changed), 1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(NoteDoubleChange(1, 2, changed), 2);
    EXPECT_TRUE(changed);
    EXPECT_EQ(NoteIntChange(3, 3, changed), 3);
    EXPECT_TRUE(changed); // never reset
    TPoint p;
    bool pointChanged = false;
    NotePointChange({1, 2}, {1, 3}, pointChanged, p);
    EXPECT_TRUE(pointChanged);
    EXPECT_EQ(p, (TPoint{1, 3}));
}

TEST(ZeSysUtils, Rectangles) {
    TRect r{0, 0, 10, 5};
    EXPECT_EQ(RectWidth(r), 10);
    EXPECT_EQ(RectHeight(r), 5);
    // The amounts apply to both sides, so the width grows by 2 and the height by 4.
    EXPECT_EQ(InflatedRect(r, 1, 2), (TRect{-1, -2, 11, 7}));
    // The point becomes the edge itself: left goes to -3 and bottom to 8, not 9, while top and
    // right stay.
    UnionRectPoint(r, {-3, 8});
    EXPECT_TRUE(EqualRectExact(r, TRect{-3, 0, 10, 8}));
    // The width would be 2^32 - 1, which a 32-bit integer can't hold. The call raises instead of
    // wrapping to -1.
    EXPECT_THROW(RectWidth(TRect{INT32_MIN, 0, INT32_MAX, 0}), EIntOverflow);
}

// Objects that note their destruction in a shared log.
class Noted : public TObject {
public:
    Noted(std::string& log, char name) : log_(log), name_(name) {}
    // The letters in the log show both that each object was freed and in which order.
    ~Noted() override { log_ += name_; }

private:
    // A reference, so the log must outlive the objects. The tests declare it before the lists.
    std::string& log_;
    char name_;
};

TEST(ZeSysUtils, FreeingObjectsOfLists) {
    std::string log;
    auto list = std::make_unique<TList>();
    for (char c : std::string("abc"))
        list->Add(new Noted(log, c));
    // Objects go from last to first, then the list itself is freed and the caller's pointer is
    // cleared, so it can't be used by mistake.
    FreeListWithObjects(list);
    EXPECT_EQ(log, "cba");
    EXPECT_EQ(list, nullptr);
    // A null list is accepted and nothing happens.
    FreeListObjects(nullptr);

    log.clear();
    auto lines = std::make_unique<TStringList>();
    lines->AddObject("a", new Noted(log, 'a'));
    // A line without an object must be passed over; the log then holds just "ca".
    lines->Add("none");
    lines->AddObject("c", new Noted(log, 'c'));
    FreeAndNilStringsWithObjects(lines);
    EXPECT_EQ(log, "ca");
    EXPECT_EQ(lines, nullptr);
}

TEST(ZeSysUtils, CopyObjectThroughStream) {
    TStringList source, target;
    source.SetText("one\r\nдва\r\n");
    // The source is saved to a stream and the target loaded from it. The callbacks see plain
    // TObject references, so each one casts to the type that its caller passes in.
    CopyObjectThroughStream(
        [](TObject& t, TStream& s) { static_cast<TStringList&>(t).LoadFromStream(s); }, target,
        [](const TObject& o, TStream& s) { static_cast<const TStringList&>(o).SaveToStream(s); }, source);
    EXPECT_EQ(target.Text(), source.Text());
}

int CompareInts(void* a, void* b) {
    // Two comparisons are used instead of x - y, which could overflow for values far apart.
    const int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
    return (x > y) - (x < y);
}

TEST(ZeSysUtils, ListBinarySearchAndInsert) {
    int values[] = {1, 3, 3, 5};
    TList list;
    // The list holds pointers into the array, so the array must stay in place while the list is
    // used.
    for (int& v : values)
        list.Add(&v);
    const struct {
        int key;
        // On a hit this is the first of equal items: key 3 gives 1, not 2. On a miss it is the
        // place where the key would have to be inserted, so 4 gives 3 and 6 gives 4, the end of
        // the list.
        int index;
        bool found;
    } cases[] = {{3, 1, true}, {4, 3, false}, {0, 0, false}, {5, 3, true}, {6, 4, false}};
    for (auto c : cases) {
        int index = -1;
        EXPECT_EQ(ListBinarySearch(list, nullptr, CompareInts, &c.key, index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    TList empty;
    int key = 3, index = -1;
    EXPECT_FALSE(ListBinarySearch(empty, nullptr, CompareInts, &key, index));
    EXPECT_EQ(index, 0);

    // Keys through keyOf: the item is a pair, its key the second int.
    int pair[2] = {99, 3};
    // Turns an item into a pointer to its key. Where nullptr is passed for it, as above, the item
    // itself serves as the key.
    const TListKeyOf second = [](void* item) -> void* { return static_cast<int*>(item) + 1; };
    const TListKeyCompare viaKey = [](void* k, void* key) { return CompareInts(k, key); };
    TList pairs;
    int p1[2] = {0, 1}, p3[2] = {0, 3}, p5[2] = {0, 5};
    pairs.Add(p1), pairs.Add(p3), pairs.Add(p5);
    // The key 3 meets the keys 1, 3, 5. The insertion uses the first equal position, so the new
    // pair lands at index 1 and the older one moves to 2.
    ListSortedInsert(pairs, second, viaKey, pair);
    EXPECT_EQ(pairs.Get(1), pair); // before the equal item
}

TEST(ZeSysUtils, ListQuickSort) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 500 values out of 50 possible ones guarantee many duplicates, which test the partitioning
    // harder than distinct values would.
    std::vector<int> values(500);
    for (int& v : values)
        v = static_cast<int>(random() % 50);
    TList list;
    for (int& v : values)
        list.Add(&v);
    int calls = 0;
    ListQuickSort(
        &list,
        [](void* a, void* b, void* user) {
            // The last argument of ListQuickSort comes through to the comparison unchanged, and
            // here it counts the calls.
            ++*static_cast<int*>(user);
            return CompareInts(a, b);
        },
        &calls);
    EXPECT_GT(calls, 0);
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LE(*static_cast<int*>(list.Get(i - 1)), *static_cast<int*>(list.Get(i)));
    EXPECT_THROW(ListQuickSort(nullptr, nullptr, nullptr), EAssertionFailed);
}

TEST(ZeSysUtils, StringBuilder) {
    TStringBuilder sb;
    sb.Append("abc");
    // Spare room grows with the text: 3 characters get 4 more, and 70 characters get a quarter
    // more, 70 + 17 = 87.
    EXPECT_EQ(sb.Capacity(), 7);
    sb.Append(std::string(67, 'x')); // 70 in all
    EXPECT_EQ(sb.Capacity(), 87);
    EXPECT_EQ(sb.ToString(), "abc" + std::string(67, 'x'));
    sb.Clear();
    sb.Append("ace");
    // Positions count from 1: "b" at 2 turns "ace" into "abce", then "d" at 4 gives "abcde".
    // Positions outside the text are moved to the nearest end, as 0 and 100 below show.
    sb.Insert(2, "b");
    sb.Insert(4, "d");
    sb.Insert(0, "<");
    sb.Insert(100, ">");
    sb.Insert(3, "");
    EXPECT_EQ(sb.ToString(), "<abcde>");
}

TEST(ZeSysUtils, CommandLineSwitches) {
    // "/Port:" has an empty value and still wins over the later "/port:3061", because the first
    // match counts. "/portX:1" checks that a longer name isn't taken for "port", and the empty
    // argument has to be passed over.
    const char* argv[] = {"korvo",  "",          "/Port:", "/portX:1", "-CONFIGFILEPATH:/etc/korvo",
                          "-debug", "/port:3061"};
    SetCommandLine(7, argv);
    const struct {
        const char* name;
        bool found;
        // "debug" is not found here because its argument has no colon, and "korvo" because the
        // program name is not a switch. A miss empties the old value.
        const char* value;
    } cases[] = {{"port", true, ""},   {"portx", true, "1"}, {"ConfigFilePath", true, "/etc/korvo"},
                 {"debug", false, ""}, {"por", false, ""},   {"korvo", false, ""}};
    for (const auto& c : cases) {
        std::string value = "stale";
        EXPECT_EQ(GetCmdLineSwitchValue(c.name, value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_TRUE(HasCmdLineSwitch("DEBUG"));
    // The two lookups divide the work: this one accepts a switch without a value, so "port", which
    // appears only with a colon, doesn't count.
    EXPECT_FALSE(HasCmdLineSwitch("port"));
    EXPECT_EQ(GetCmdLineSwitchValueDef("missing", "def"), "def");

    const char* other[] = {"korvo", "-PORT:3061"};
    SetCommandLine(2, other);
    EXPECT_EQ(GetCmdLineSwitchValueDef("port", "1"), "3061");
    // Clears the command line so that later tests don't see these switches.
    SetCommandLine(0, nullptr);
}

TEST(ZeSysUtils, JoinPath) {
    // Exactly one separator ends up between two parts, and either slash counts as one. Joining
    // "a\" and "/b" gives "a/b", so the separator of the right part is the one kept. Empty parts
    // are dropped, and a leading slash survives.
    const struct {
        std::initializer_list<std::string_view> parts;
        const char* joined;
    } cases[] = {
        {{"C:\\a\\", "\\b", "", "c.txt"}, "C:\\a\\b/c.txt"},
        {{"a", "b"}, "a/b"},
        {{"a/", "b"}, "a/b"},
        {{"a/", "/b/", "c"}, "a/b/c"},
        {{"", "/x", "y"}, "/x/y"},
        {{"a\\", "/b"}, "a/b"},
        {{"", ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.parts), c.joined);
}

TEST(ZeSysUtils, ForceFolders) {
    test::TempDir dir;
    const std::string deep = dir / "a/b/c/";
    EXPECT_TRUE(ForceFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(ForceFolder(deep));

    // A plain file stands where a folder is needed. The result is false, not an exception.
    test::WriteFileBytes(dir.Path() / "file", "x");
    EXPECT_FALSE(ForceFolders(dir / "file/sub"));
    EXPECT_FALSE(ForceFolders(""));

    // A relative path is taken from the current folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // The result is stored and checked only after the old folder is back, because the current
    // folder belongs to the whole process.
    const bool made = ForceFolders("rel/sub");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(made);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "rel/sub"));
}

TEST(ZeSysUtils, TempFilesAndFolders) {
    test::TempDir dir;
    const std::string a = GetTempFileNameIn(dir.Path().string(), "zx");
    // The folder may be given with or without a trailing slash. The same prefix must still give a
    // new name.
    const std::string b = GetTempFileNameIn(dir.Path().string() + "/", "zx");
    EXPECT_NE(a, b);
    EXPECT_THAT(a, StartsWith(dir / "zx"));
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    // The file already exists when the call returns, is empty, and only its owner can read or
    // write it. Creating it at once reserves the name.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_THROW(GetTempFileNameIn(dir / "missing", "zx"), EOSError);
    {
        // The inner block ends the change of TMPDIR before the checks that follow.
        const ScopedEnv tmp("TMPDIR", dir.Path().string());
        EXPECT_EQ(GetTempFolder(), dir.Path().string() + "/");
        EXPECT_THAT(GetTempFileInTempFolder("t"), StartsWith(dir / "t"));
    }

    const ScopedEnv user("XDG_DATA_HOME", dir / "user");
    // One folder is given with a trailing slash and the other without; both results must end in
    // exactly one. The flag false selects the user's folder and true the common one.
    const ScopedEnv common("KORVO_COMMON_DATA", dir / "common/");
    std::string path = "stale";
    EXPECT_TRUE(GetAppDataFolder(false, path));
    EXPECT_EQ(path, dir / "user/");
    EXPECT_TRUE(GetAppDataFolder(true, path));
    EXPECT_EQ(path, dir / "common/");
    // An unknown number gives false and also empties the path, so the previous result can't be
    // taken for a new one.
    EXPECT_FALSE(GetSpecialFolderPath(9999, path));
    EXPECT_EQ(path, "");

    EXPECT_EQ(ToLongPathName(a), a);
    // An empty result stands for a path that doesn't exist.
    EXPECT_EQ(ToLongPathName(dir / "missing"), "");
    EXPECT_EQ(GetModuleFileLongName(), ProgramFileName());
    EXPECT_EQ(ParamStr(0), ProgramFileName());
    const std::string host = GetComputerNameStr();
    EXPECT_FALSE(host.empty());
    EXPECT_LE(host.size(), 16u);
}

TEST(ZeSysUtils, FindFiles) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "sub/deeper");
    for (const char* name : {"a.TXT", "b.txt", "c.xml", "sub/d.txt", "sub/deeper/e.txt", "sub/f.dat"})
        test::WriteFileBytes(dir.Path() / name, "");
    // The name fits the mask, but it is a folder and must not appear among the files.
    std::filesystem::create_directory(dir.Path() / "folder.txt");
    // This link leads from a subfolder back to the top. A recursive search that followed it would
    // list files again and again.
    std::filesystem::create_directory_symlink(dir.Path(), dir.Path() / "sub/loop");

    auto found = [&](const char* mask, bool recursive) {
        TStringList lines;
        FindFiles(lines, dir.Path().string(), mask, recursive);
        std::vector<std::string> names;
        for (int i = 0; i < lines.Count(); ++i)
            names.push_back(lines.Strings(i).substr(dir.Path().string().size() + 1));
        // Files of a folder come before those of its subfolders.
        for (size_t i = 1; i < names.size(); ++i)
            EXPECT_LE(std::count(names[i - 1].begin(), names[i - 1].end(), '/'),
                      std::count(names[i].begin(), names[i].end(), '/'));
        // The order inside one folder is up to the file system, so the names are sorted, but only
        // after the depth check above, which needs the original order.
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    // The mask ignores case, so "*.txt" also finds "a.TXT".
    EXPECT_EQ(found("*.txt", false), (V{"a.TXT", "b.txt"}));
    EXPECT_EQ(found("*.txt", true), (V{"a.TXT", "b.txt", "sub/d.txt", "sub/deeper/e.txt"}));
    EXPECT_EQ(found("?.*", false), (V{"a.TXT", "b.txt", "c.xml"}));
    // The six files written above, without the folder and without the link.
    EXPECT_EQ(found("*.*", true).size(), 6u);
}

TEST(ZeSysUtils, EnvironmentAndMacros) {
    const ScopedEnv env("KORVO_TEST_ROOT", "/data");
    EXPECT_EQ(ExpandEnvVars("%KORVO_TEST_ROOT%/maps"), "/data/maps");
    // An unknown variable stays in the text with its percent signs. The double slash is the one
    // from the text followed by the one that starts the value.
    EXPECT_EQ(ExpandEnvVars("%KORVO_NOT_SET%/%KORVO_TEST_ROOT%"), "%KORVO_NOT_SET%//data");
    // The first % opens no valid name. The search must start again at the next one, or the real
    // variable would be missed.
    EXPECT_EQ(ExpandEnvVars("100% %KORVO_TEST_ROOT%"), "100% /data");
    // The result must fit 259 characters.
    EXPECT_EQ(ExpandEnvVars(std::string(254, 'x') + "%KORVO_TEST_ROOT%"), std::string(254, 'x') + "/data");
    // 255 characters plus the 5 of the value make 260, one too many. The text then comes back
    // unexpanded, not cut off.
    const std::string longText(255, 'x');
    EXPECT_EQ(ExpandEnvVars(longText + "%KORVO_TEST_ROOT%"), longText + "%KORVO_TEST_ROOT%");

    // Names and values alternate. The last name has no value and is ignored, so %Odd% stays in the
    // text. Names match without regard to case.
    const std::vector<std::string> pairs{"user", "Иван", "Проект", "P1", "odd"};
    EXPECT_EQ(ReplaceMacros("%USER%: %проект%, %Odd%, %user%", pairs), "Иван: P1, %Odd%, Иван");
    EXPECT_EQ(ExpandEnvAndMacros("%KORVO_TEST_ROOT%/%user%", pairs), "/data/Иван");
}

TEST(ZeSysUtils, ShellOpen) {
    test::TempDir dir;
    const std::string missing = dir / "missing.txt";
    EXPECT_EQ(MessageOf<Exception>([&] { ShellOpen(missing); }),
              "Файл или папка \"" + missing + "\" не найден(а).");
    // A missing folder has its own message, different from that of a missing file in an existing
    // folder.
    EXPECT_EQ(MessageOf<Exception>([&] { ShellOpen(dir / "no/such.txt"); }), "Путь не найден.");

    // With no opener on the PATH nothing is started.
    const std::string file = dir / "a.txt";
    test::WriteFileBytes(file, "");
    {
        // The PATH names a folder that doesn't exist, so no opener can be found and the test
        // doesn't start a real program. The block restores the PATH afterwards.
        const ScopedEnv path("PATH", dir / "empty");
        EXPECT_EQ(MessageOf<Exception>([&] { ShellOpen(file); }),
                  "Не найдено приложение ассоциированное с данным файлом.");
    }
    // The "./" in front keeps the opener from taking a file name that starts with a dash for an
    // option.
    EXPECT_EQ(ShellOpenCommand("-rf"), (std::vector<std::string>{"xdg-open", "./-rf"}));
    // The name stays one argument, with its blank and semicolon untouched.
    EXPECT_EQ(ShellOpenCommand("a b;c"), (std::vector<std::string>{"xdg-open", "a b;c"}));
}

} // namespace
} // namespace korvo
