// The built-in library of the VBScript engine as scripts meet it: coercions
// and texts by the site's locale (1049 and 1033), string and date
// functions, message and input boxes through the UI services, objects made
// by ProgID and the dictionary, TypeName and VarType of the object model's
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "jscript/ScriptTestObjects.h"
#include "platform/DateTime.h"
#include "platform/UIServices.h"
#include "platform/activescript/ScriptEngines.h"
#include "platform/vbscript/VBScriptEngine.h"
#include "support/TestSupport.h"

namespace korvo {

namespace {

using test::LiveScriptObjects;
using test::TCountedObject;
using test::TTestList;
using test::TTestSite;

// Russian and US English. They differ in the decimal sign, the grouping of digits, the order of
// day and month, and the names of months and weekdays.
constexpr LCID LocaleRu = 1049;
constexpr LCID LocaleEn = 1033;

// The type and text of a value, or "error N" of a failed call.
std::string Shown(const Variant& value) {
    // The type name comes first, so comparing two shown values compares their types too: "Smallint
    // 3" differs from "Integer 3". Arrays, objects and Null are shown by their type name alone.
    std::string text = VarTypeAsText(value.Type());
    if (!value.IsArray() && value.BaseType() != varDispatch && value.BaseType() != varUnknown && !value.IsNull())
        text += " " + value.AsString();
    return text;
}

// A date Variant; without a time it stands for midnight, which is what a script's date without a
// time gives.
Variant Day(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return Variant::FromDate(EncodeDateTime(year, month, day, hour, minute, second, 0));
}

// One engine with a test site of the given locale; each expression becomes
// a function of its own, evaluated through the script dispatch.
class TBuiltinsScript {
public:
    // Makes the engine by its ProgID, as a host would, and takes two interfaces of the same
    // object: one to run it, one to feed it text. The checks are EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow.
    explicit TBuiltinsScript(LCID locale, HWND window = 0) {
        RegisterScriptEngines();
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID("VBScript", &clsid), S_OK);
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
        engine_ = QueryInterfaceAs<IActiveScript>(unknown);
        parser_ = QueryInterfaceAs<IActiveScriptParse>(unknown);
        site_ = ComPtr<TTestSite>(new TTestSite());
        // Locale and window are filled in before the engine gets the site, so it finds them
        // whenever it asks.
        site_->Locale = locale;
        site_->Window = window;
        EXPECT_EQ(engine_->SetScriptSite(site_.Get()), S_OK);
        EXPECT_EQ(parser_->InitNew(), S_OK);
    }
    // Close makes the engine give up the objects it and its scripts hold, before the pointers
    // below are released. The fixture's TearDown then expects no script object alive.
    ~TBuiltinsScript() { engine_->Close(); }

    void AddItem(const std::string& name, ComPtr<IDispatch> object) {
        // The site has to know the object before the engine learns the name, since the engine
        // turns to the site to resolve it.
        site_->Items[name] = std::move(object);
        EXPECT_EQ(engine_->AddNamedItem(name, SCRIPTITEM_ISVISIBLE), S_OK);
    }

    void Define(const std::string& code) {
        EXCEPINFO excepInfo;
        // What the code defines stays in the engine, so a later Run can call it, as the message
        // box test does with its alert procedure.
        EXPECT_EQ(parser_->ParseScriptText(code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo), S_OK)
            << excepInfo.bstrDescription;
    }

    // The value of a function body (assigning to F), or the error number.
    Variant Run(const std::string& body, int32_t* error = nullptr) {
        // The counter gives each call a name of its own, so functions from earlier calls on the
        // same engine are not redefined.
        const std::string name = "F" + std::to_string(++count_);
        std::string code = "Function " + name + "\n" + body + "\nEnd Function";
        // A VBScript function returns what is assigned to its own name, so "F = 1" in the third
        // call becomes "F3 = 1". The character before F must be a line feed, blank or colon, which
        // leaves a longer name ending in F alone. The search does not know string literals, so a
        // body must not carry " F =" inside a text.
        for (size_t at = code.find("F ="); at != std::string::npos; at = code.find("F =", at + 1))
            if (at > 0 && (code[at - 1] == '\n' || code[at - 1] == ' ' || code[at - 1] == ':'))
                code.replace(at, 1, name);
        EXCEPINFO excepInfo;
        // Code that does not parse is a fault of the test: it is reported at once, the result is
        // Empty and *error keeps the caller's value.
        if (parser_->ParseScriptText(code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo) != S_OK) {
            ADD_FAILURE() << body << ": " << excepInfo.bstrDescription;
            return {};
        }
        ComPtr<IDispatch> script;
        EXPECT_EQ(engine_->GetScriptDispatch("", script.Put()), S_OK);
        // The parsed function is a member of the script's dispatch, found by name and called
        // without arguments.
        DISPID id = 0;
        EXPECT_EQ(script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), S_OK);
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        Variant result;
        const HRESULT hr = script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, &excepInfo, nullptr);
        // The low 16 bits of the scode carry the script error number: 0x800A000D gives 13, type
        // mismatch. A caller that passes no error pointer sees a failure just through the result
        // and LastError.
        if (error) *error = hr == S_OK ? 0 : static_cast<int32_t>(static_cast<uint32_t>(excepInfo.scode) & 0xFFFF);
        // A later success does not clear this text, so it belongs to the latest failed call and
        // not necessarily to the latest call.
        if (hr != S_OK) lastError_ = excepInfo.bstrDescription;
        return result;
    }

    // The value of one expression, shown; "error N" when it fails.
    std::string Eval(const std::string& expression) {
        // Starts at zero because Run leaves it alone when the code does not parse; such an
        // expression is then shown as its empty result, next to the failure already reported.
        int32_t error = 0;
        const Variant value = Run("F = " + expression, &error);
        return error ? "error " + std::to_string(error) : Shown(value);
    }

    const std::string& LastError() const { return lastError_; }

private:
    ComPtr<IActiveScript> engine_;
    ComPtr<IActiveScriptParse> parser_;
    ComPtr<TTestSite> site_;
    int count_ = 0;
    std::string lastError_;
};

class VBScriptBuiltinsTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone, so the engines there are already closed. An
    // object still counted is held by a leaked reference or by a cycle.
    void TearDown() override { EXPECT_EQ(LiveScriptObjects.load(), 0) << "objects left after Close"; }

    // Must be declared before home, whose initializer uses the path. Destruction runs the other
    // way: the variable is restored first, then the folder goes. Configuration looked up under
    // XDG_CONFIG_HOME thus comes from an empty folder and not from the user's own.
    const test::TempDir config;
    const test::ScopedEnv home{"XDG_CONFIG_HOME", config.Path().string()};
};

// An expression under both locales: what 1049 and 1033 give.
struct TLocaleCase {
    const char* Expression;
    // Both expectations are in the form Eval gives: a type and text, or "error" and the number.
    std::string Ru;
    std::string En;
};

// Writes an expected value through Shown, so a table row need not spell out how a double, date or
// currency looks as text.
std::string Both(const Variant& value) { return Shown(value); }

void RunLocaleCases(std::span<const TLocaleCase> cases) {
    // Both engines serve the whole table, so a case that left something behind in one would affect
    // the cases after it.
    TBuiltinsScript ru(LocaleRu), en(LocaleEn);
    for (const TLocaleCase& c : cases) {
        EXPECT_EQ(ru.Eval(c.Expression), c.Ru) << "1049: " << c.Expression;
        EXPECT_EQ(en.Eval(c.Expression), c.En) << "1033: " << c.Expression;
    }
}

// The comma is the decimal sign under 1049 and groups digits under 1033, so "1,5" reads as 1.5 in
// the one and as 15 in the other, while "1.5" is a type mismatch under 1049. Rounding goes to the
// even neighbour: 2.5 gives 2, 3.5 gives 4 and 1.25 to one place gives 1.2. The range check
// follows the rounding: -32768.4 becomes -32768 and still fits an Integer, whereas 32768
// overflows.
TEST_F(VBScriptBuiltinsTest, CoercionsByLocale) {
    // With a number on one side, + adds and turns the text into a number: "1" + 1 is the Double 2
    // under both locales, whereas "a" + 1 fails.
    const std::string two = Both(Variant(2.0));
    // Currency keeps four decimals in an integer scaled by 10000, so 1.23456 becomes raw 12346. A
    // date text follows the locale where it is ambiguous: "05.03.2020" is 5 March under 1049 and 3
    // May under 1033, but "31.01.2020" can only have the day first. A literal between # signs has
    // the month first under both. Hex(-1) has four digits because the literal is a 16-bit Integer;
    // CLng widens it to eight.
    const TLocaleCase cases[] = {
        {"CStr(1.5)", "OleStr 1,5", "OleStr 1.5"},
        {"1.5 & \"\"", "OleStr 1,5", "OleStr 1.5"},
        {"CDbl(\"1,5\")", Both(Variant(1.5)), Both(Variant(15.0))},
        {"CDbl(\"1.5\")", "error 13", Both(Variant(1.5))},
        {"CDbl(\" 1 234,5 \")", Both(Variant(1234.5)), "error 13"},
        {"\"1\" + 1", two, two},
        {"\"a\" & 1", "OleStr a1", "OleStr a1"},
        {"\"a\" + 1", "error 13", "error 13"},
        {"IsNull(Null + 1) And IsNull(Null * 2) And IsNull(-Null)", "Boolean True", "Boolean True"},
        {"Null & \"a\"", "OleStr a", "OleStr a"},
        {"CStr(Null)", "error 94", "error 94"},
        {"7 \\ 2", "Smallint 3", "Smallint 3"},
        {"-7 Mod 3", "Smallint -1", "Smallint -1"},
        {"Round(2.5)", Both(Variant(2.0)), Both(Variant(2.0))},
        {"Round(3.5)", Both(Variant(4.0)), Both(Variant(4.0))},
        {"Round(-2.5)", Both(Variant(-2.0)), Both(Variant(-2.0))},
        {"Round(1.25, 1)", Both(Variant(1.2)), Both(Variant(1.2))},
        {"CInt(32768)", "error 6", "error 6"},
        {"CInt(-32768.4)", "Smallint -32768", "Smallint -32768"},
        {"CInt(2.5) + CInt(3.5)", "Smallint 6", "Smallint 6"},
        {"CLng(\"2147483648\")", "error 6", "error 6"},
        {"CByte(255)", "Byte 255", "Byte 255"},
        {"CByte(-1)", "error 6", "error 6"},
        {"CBool(\"True\") And CBool(5) And Not CBool(0)", "Boolean True", "Boolean True"},
        {"CBool(\"maybe\")", "error 13", "error 13"},
        {"CCur(1.23456)", Both(Variant(Currency::FromRaw(12346))), Both(Variant(Currency::FromRaw(12346)))},
        {"CSng(0.5)", Both(Variant(0.5f)), Both(Variant(0.5f))},
        {"CStr(CSng(0.1))", "OleStr 0,1", "OleStr 0.1"},
        {"CStr(1E+20) & \" \" & CStr(0.00001)", "OleStr 1E+20 1E-05", "OleStr 1E+20 1E-05"},
        {"CStr(-2.5E-10)", "OleStr -2,5E-10", "OleStr -2.5E-10"},
        {"CStr(DateSerial(2020, 1, 31))", "OleStr 31.01.2020", "OleStr 1/31/2020"},
        {"CStr(#1/31/2020 13:05:09#)", "OleStr 31.01.2020 13:05:09", "OleStr 1/31/2020 1:05:09 PM"},
        {"CStr(TimeSerial(9, 5, 0))", "OleStr 09:05:00", "OleStr 9:05:00 AM"},
        {"CDate(\"05.03.2020\")", Both(Day(2020, 3, 5)), Both(Day(2020, 5, 3))},
        {"CDate(\"31.01.2020 10:20\")", Both(Day(2020, 1, 31, 10, 20)), Both(Day(2020, 1, 31, 10, 20))},
        {"CDate(\"January 31, 2020\")", Both(Day(2020, 1, 31)), Both(Day(2020, 1, 31))},
        {"CDate(\"31 января 2020\")", Both(Day(2020, 1, 31)), "error 13"},
        {"CDate(\"3:15 PM\")", Both(Variant::FromDate(EncodeTime(15, 15, 0, 0))),
         Both(Variant::FromDate(EncodeTime(15, 15, 0, 0)))},
        {"CDate(\"nonsense\")", "error 13", "error 13"},
        {"CDate(\"31.02.2020\")", "error 13", "error 13"},
        {"Year(1E+300)", "error 6", "error 6"},
        {"DateAdd(\"yyyy\", 9000, #1/1/2000#)", "error 5", "error 5"},
        {"#1/2/2000#", Both(Day(2000, 1, 2)), Both(Day(2000, 1, 2))},
        {"#2000-01-02#", Both(Day(2000, 1, 2)), Both(Day(2000, 1, 2))},
        {"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(CLng(-1)) & \" \" & Oct(8)", "OleStr FF FFFF FFFFFFFF 10",
         "OleStr FF FFFF FFFFFFFF 10"},
        {"Int(-1.5) & \" \" & Fix(-1.5)", "OleStr -2 -1", "OleStr -2 -1"},
        {"IsNumeric(\"1,5\") & IsNumeric(\"1.5\") & IsNumeric(\"x\")", "OleStr TrueFalseFalse",
         "OleStr TrueTrueFalse"},
        {"IsDate(\"31.01.2020\") & IsDate(\"hello\") & IsDate(#1/1/2000#)", "OleStr TrueFalseTrue",
         "OleStr TrueFalseTrue"},
        {"1.5 = \"1,5\"", "Boolean True", "Boolean False"},
        {"Len()", "error 450", "error 450"},
        {"Mid(\"abc\", 0)", "error 5", "error 5"},
        {"Left(\"abc\", -1)", "error 5", "error 5"},
        {"Sqr(-1)", "error 5", "error 5"},
        {"Log(0)", "error 5", "error 5"},
        {"Exp(1000)", "error 6", "error 6"},
        {"UBound(1)", "error 13", "error 13"},
    };
    // The failing rows expect VBScript's standard numbers: 5 for an invalid call or argument, 6
    // for overflow, 13 for a type mismatch, 94 for a wrong use of Null and 450 for a wrong number
    // of arguments. Null passes through arithmetic, yet counts as an empty text for the &
    // operator.
    RunLocaleCases(cases);
}

TEST_F(VBScriptBuiltinsTest, InvalidCallCarriesItsText) {
    TBuiltinsScript script(LocaleRu);
    int32_t error = 0;
    // Mid counts from 1, so a start of 0 is an invalid argument. The message comes in the language
    // of the site's locale, which is why the engine here is made with 1049.
    script.Run("F = Mid(\"abc\", 0)", &error);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(script.LastError(), "Неверный вызов процедуры или аргумент");
}

TEST_F(VBScriptBuiltinsTest, FormatsByLocale) {
    // After the number of decimals, FormatNumber takes three switches, -1 for yes and 0 for no: a
    // zero before the decimal sign, parentheses for negatives, and grouping. So (-0.5, 1, 0) gives
    // "-,5" or "-.5", and (-3, 0, -1, -1) gives "(3)". Without switches the locale decides, as the
    // negative currency shows: a minus under 1049, parentheses under 1033.
    const TLocaleCase cases[] = {
        {"FormatNumber(1234.5, 2)", "OleStr 1 234,50", "OleStr 1,234.50"},
        {"FormatNumber(1234.5)", "OleStr 1 234,50", "OleStr 1,234.50"},
        {"FormatNumber(1234567, 0, -1, 0, 0)", "OleStr 1234567", "OleStr 1234567"},
        {"FormatNumber(-0.5, 1, 0)", "OleStr -,5", "OleStr -.5"},
        {"FormatNumber(-3, 0, -1, -1)", "OleStr (3)", "OleStr (3)"},
        {"FormatNumber(\"x\")", "error 13", "error 13"},
        {"FormatPercent(0.256, 1)", "OleStr 25,6%", "OleStr 25.6%"},
        {"FormatCurrency(1234.5)", "OleStr 1 234,50 р.", "OleStr $1,234.50"},
        {"FormatCurrency(-5)", "OleStr -5,00 р.", "OleStr ($5.00)"},
        {"FormatDateTime(#1/31/2020 13:05:09#, vbShortDate)", "OleStr 31.01.2020", "OleStr 1/31/2020"},
        {"FormatDateTime(#1/31/2020 13:05:09#, vbLongDate)", "OleStr 31 Январь 2020 г.",
         "OleStr Friday, January 31, 2020"},
        {"FormatDateTime(#1/31/2020 13:05:09#, vbLongTime)", "OleStr 13:05:09", "OleStr 1:05:09 PM"},
        {"FormatDateTime(#1/31/2020 13:05:09#, vbShortTime)", "OleStr 13:05", "OleStr 13:05"},
        {"FormatDateTime(#1/31/2020 13:05:09#)", "OleStr 31.01.2020 13:05:09", "OleStr 1/31/2020 1:05:09 PM"},
        {"WeekdayName(2) & \" \" & WeekdayName(2, True)", "OleStr понедельник пн", "OleStr Monday Mon"},
        {"MonthName(1) & \" \" & MonthName(12, True)", "OleStr Январь дек", "OleStr January Dec"},
        {"MonthName(13)", "error 5", "error 5"},
    };
    // vbShortTime keeps the 24-hour clock under 1033 too, unlike vbLongTime. Weekday 2 is Monday,
    // because the count starts on Sunday by default.
    RunLocaleCases(cases);
}

// An expression or a whole function body with the value it should give. Both sides are compared
// through Shown, so Expected needs the exact type: an int32_t where the script gives a Long.
struct TValueCase {
    const char* Expression;
    Variant Expected;
};

// Text positions count from 1 and 0 means not found. InStrRev from position 4 of "abcabc" looks
// backwards and finds the b at 2. Replace with start 2 returns the text from there on: "aaa" with
// two replacements is "bba". Asc gives the code in the Cyrillic code page, 192 for the Russian
// capital A, and AscW the Unicode value 1040.
TEST_F(VBScriptBuiltinsTest, StringAndDateTable) {
    // DateAdd keeps to the end of a shorter month: 31 January 2020 plus a month is 29 February.
    // DateDiff counts the boundaries crossed, so 10:59 to 11:01 is one hour and 31 December to 1
    // January one year. The interval "w" counts full weeks instead: 19 days give 2. DateSerial
    // carries over: month 14 of 2020 is February 2021, and day 0 of March is the last of February.
    const TValueCase cases[] = {
        {"UCase(\"ёж\")", Variant("ЁЖ")},
        {"LCase(\"ПРИВЕТ World\")", Variant("привет world")},
        {"InStr(1, \"abc\", \"C\", 1)", Variant(int32_t(3))},
        {"InStr(\"abc\", \"C\")", Variant(int32_t(0))},
        {"InStr(2, \"abcabc\", \"a\")", Variant(int32_t(4))},
        {"InStr(1, \"Ёлка\", \"ЛК\", vbTextCompare)", Variant(int32_t(2))},
        {"InStrRev(\"abcabc\", \"b\")", Variant(int32_t(5))},
        {"InStrRev(\"abcabc\", \"b\", 4)", Variant(int32_t(2))},
        {"Join(Split(\"a,b,,c\", \",\"), \";\")", Variant("a;b;;c")},
        {"UBound(Split(\"\"))", Variant(int32_t(-1))},
        {"Split(\"a b c\", \" \", 2)(1)", Variant("b c")},
        {"Join(Split(\"aXbxc\", \"x\", -1, 1))", Variant("a b c")},
        {"Join(Array(1, 2.5, \"z\"), \"-\")", Variant("1-2,5-z")},
        {"Replace(\"aXbxc\", \"x\", \"-\", 1, -1, 1)", Variant("a-b-c")},
        {"Replace(\"aaaa\", \"a\", \"b\", 2, 2)", Variant("bba")},
        {"Replace(\"abc\", \"\", \"z\")", Variant("abc")},
        {"StrComp(\"a\", \"B\", 1) & StrComp(\"b\", \"B\", 1) & StrComp(\"b\", \"B\")", Variant("-101")},
        {"IsNull(StrComp(Null, \"a\"))", Variant(true)},
        {"String(3, \"ab\") & String(2, 65)", Variant("aaaAA")},
        {"\"[\" & Space(2) & \"]\"", Variant("[  ]")},
        {"StrReverse(\"абв\")", Variant("вба")},
        {"Asc(\"А\") & \" \" & AscW(\"А\") & \" \" & Chr(192) & ChrW(1105)", Variant("192 1040 Аё")},
        {"Chr(256)", Variant()}, // error, checked below
        {"Join(Filter(Array(\"abc\", \"xbz\", \"q\"), \"b\"), \",\")", Variant("abc,xbz")},
        {"Join(Filter(Array(\"abc\", \"xBz\", \"q\"), \"b\", False, vbTextCompare), \",\")", Variant("q")},
        {"Left(\"привет\", 3) & Right(\"привет\", 2) & Mid(\"привет\", 5) & Len(\"привет\")", Variant("приетет6")},
        {"\"[\" & LTrim(\"  a  \") & \"|\" & RTrim(\"  a  \") & \"|\" & Trim(\"  a  \") & \"]\"",
         Variant("[a  |  a|a]")},
        {"IsNull(Left(Null, 1)) And IsNull(Len(Null)) And IsNull(UCase(Null))", Variant(true)},
        {"DateAdd(\"m\", 1, DateSerial(2020, 1, 31))", Day(2020, 2, 29)},
        {"DateAdd(\"yyyy\", 1, DateSerial(2020, 2, 29))", Day(2021, 2, 28)},
        {"DateAdd(\"q\", -1, DateSerial(2020, 5, 31))", Day(2020, 2, 29)},
        {"DateAdd(\"h\", -1, DateSerial(2020, 1, 1))", Day(2019, 12, 31, 23)},
        {"DateAdd(\"ww\", 2, #1/1/2020 10:00#)", Day(2020, 1, 15, 10)},
        {"DateAdd(\"s\", 90, #1/1/2020#)", Day(2020, 1, 1, 0, 1, 30)},
        {"DateDiff(\"d\", DateSerial(2020, 1, 1), DateSerial(2020, 3, 1))", Variant(int32_t(60))},
        {"DateDiff(\"m\", #1/31/2020#, #2/1/2020#)", Variant(int32_t(1))},
        {"DateDiff(\"yyyy\", #12/31/2019#, #1/1/2020#)", Variant(int32_t(1))},
        {"DateDiff(\"ww\", #1/4/2020#, #1/5/2020#)", Variant(int32_t(1))},
        {"DateDiff(\"w\", #1/1/2020#, #1/20/2020#)", Variant(int32_t(2))},
        {"DateDiff(\"h\", #1/1/2020 10:59#, #1/1/2020 11:01#)", Variant(int32_t(1))},
        {"DateDiff(\"n\", #1/2/2020#, #1/1/2020#)", Variant(int32_t(-1440))},
        {"DatePart(\"q\", #5/1/2020#) & DatePart(\"y\", #2/1/2020#) & DatePart(\"w\", #1/5/2020#)", Variant("2321")},
        {"DatePart(\"ww\", #1/1/2021#) & \" \" & DatePart(\"ww\", #1/1/2021#, vbMonday, vbFirstFourDays)",
         Variant("1 53")},
        {"Year(#1/31/2020 13:05:09#) & Month(#1/31/2020 13:05:09#) & Day(#1/31/2020 13:05:09#) & "
         "Hour(#1/31/2020 13:05:09#) & Minute(#1/31/2020 13:05:09#) & Second(#1/31/2020 13:05:09#)",
         Variant("20201311359")},
        {"Weekday(#1/5/2020#) & Weekday(#1/5/2020#, vbMonday)", Variant("17")},
        {"DateSerial(2020, 14, 1)", Day(2021, 2, 1)},
        {"DateSerial(2020, 3, 0)", Day(2020, 2, 29)},
        {"DateSerial(99, 1, 1)", Day(1999, 1, 1)},
        {"TimeSerial(12, 30, 0)", Variant::FromDate(EncodeTime(12, 30, 0, 0))},
        {"TimeSerial(0, 90, 0)", Variant::FromDate(EncodeTime(1, 30, 0, 0))},
        {"DateValue(\"31.01.2020 10:00\")", Day(2020, 1, 31)},
        {"TimeValue(\"31.01.2020 10:30\")", Variant::FromDate(EncodeTime(10, 30, 0, 0))},
        {"Abs(-3) & Sgn(-2.5) & Sgn(0) & Atn(1) * 4", Variant("3-103,14159265358979")},
        {"Round(Sin(0) + Cos(0) + Tan(0) + Exp(0) + Log(1), 6)", Variant(2.0)},
        {"VarType(vbCrLf) & Len(vbCrLf) & vbRed & vbYesNo & vbTextCompare", Variant("8225541")},
    };
    // Several rows join results into one text. "2321" is quarter 2, day 32 of the year and weekday
    // 1; "8225541" is VarType 8, length 2, vbRed 255, vbYesNo 4 and vbTextCompare 1. The week of 1
    // January 2021, a Friday, is 1 by default but 53 with vbFirstFourDays and Monday weeks, as
    // just three of its days fall in 2021. The locale is 1049, hence the decimal commas.
    TBuiltinsScript script(LocaleRu);
    for (const TValueCase& c : cases) {
        int32_t error = 0;
        const Variant value = script.Run(std::string("F = ") + c.Expression, &error);
        // The row that must fail: Chr takes codes up to 255. It is recognised by its text, so a
        // change to the row has to be made here too; its expected value is not looked at.
        if (std::string_view(c.Expression) == "Chr(256)") {
            EXPECT_EQ(error, 5);
            continue;
        }
        EXPECT_EQ(error, 0) << c.Expression << ": " << script.LastError();
        EXPECT_EQ(Shown(value), Shown(c.Expected)) << c.Expression;
    }
}

TEST_F(VBScriptBuiltinsTest, ClockFunctions) {
    TBuiltinsScript script(LocaleRu);
    // The clock is read before and after the script calls, so the script's Now must lie between
    // the two readings however slow the run is.
    const double before = Now();
    const Variant now = script.Run("F = Now");
    const Variant today = script.Run("F = Date");
    const Variant time = script.Run("F = Time");
    const Variant timer = script.Run("F = Timer");
    const double after = Now();
    // The comparisons below mean something just for a date, so the test stops here otherwise.
    ASSERT_EQ(now.BaseType(), varDate);
    // The script's clock may drop the fraction of a second: with before at 10:00:00.7, a result of
    // 10:00:00 is still right. The 1e-9 of a day, under 0.1 ms, allows for floating-point error.
    EXPECT_GE(now.AsDouble(), std::floor(before * SecsPerDay) / SecsPerDay - 1e-9);
    EXPECT_LE(now.AsDouble(), after + 1.0 / SecsPerDay);
    // Date is a whole number of days, and Time the fraction of a day without a date.
    EXPECT_EQ(today.AsDouble(), std::floor(today.AsDouble()));
    EXPECT_LT(time.AsDouble(), 1.0);
    EXPECT_EQ(timer.BaseType(), varSingle);
    // Timer gives the seconds since midnight as a Single; the extra second leaves room for
    // rounding close to midnight.
    EXPECT_LT(timer.AsDouble(), SecsPerDay + 1.0);
}

TEST_F(VBScriptBuiltinsTest, RndRepeatsItsSequenceFromASeed) {
    TBuiltinsScript script(LocaleEn);
    // Rnd with a negative argument puts the generator into a fixed state. Without it, Randomize 7
    // would start from wherever the earlier calls left the generator, and the second run would
    // differ from the first.
    const Variant first = script.Run("Rnd -1\nRandomize 7\nF = Rnd & \" \" & Rnd & \" \" & Rnd(0)");
    const Variant second = script.Run("Rnd -1\nRandomize 7\nF = Rnd & \" \" & Rnd & \" \" & Rnd(0)");
    EXPECT_EQ(Shown(first), Shown(second));
    // F is assigned just for a value outside 0 <= x < 1, so an Empty result means that the
    // thousand values were in range, and a failure shows an offending one.
    const Variant range = script.Run("For i = 1 To 1000\nx = Rnd\nIf x < 0 Or x >= 1 Then F = x\nNext");
    EXPECT_TRUE(range.IsEmpty()) << Shown(range);
    // Rnd(0) repeats the last value.
    EXPECT_EQ(Shown(script.Run("x = Rnd\nF = (x = Rnd(0))")), "Boolean True");
}

// Message and input boxes as the scripted services answer them.
class TScriptedBoxes final : public TUIServices {
public:
    int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags) override {
        // The owner is logged as a number, which lets the test see that the site's window got
        // through.
        Log.push_back("msg " + std::to_string(owner) + " " + text + " | " + caption + " | " + std::to_string(flags));
        return Answer;
    }
    bool InputBox(HWND owner, const std::string& prompt, const std::string& caption, std::string& value) override {
        // Logged before value is replaced, so the line shows the default text the script offered.
        Log.push_back("input " + std::to_string(owner) + " " + prompt + " | " + caption + " | " + value);
        // No typed text stands for a cancelled box; value then stays as it was.
        if (!Typed) return false;
        value = *Typed;
        return true;
    }

    std::vector<std::string> Log;
    // 6 is the standard answer for Yes, and 7, set later by the test, the one for No.
    int32_t Answer = 6;
    std::optional<std::string> Typed;
};

TEST_F(VBScriptBuiltinsTest, MessageAndInputBoxesGoThroughTheServicesWithTheSiteWindow) {
    auto boxes = std::make_shared<TScriptedBoxes>();
    // The services are global to the process, so the previous ones are kept and put back at the
    // end. The checks in between are EXPECT, which lets the test go on to that line after a
    // failure.
    const auto previous = SetUIServices(boxes);
    {
        // 0x4D2 is 1234, the owner in the expected log lines.
        TBuiltinsScript script(LocaleRu, 0x4D2);
        // vbYesNo is 4 and vbQuestion 32, which makes the 36 in the log.
        EXPECT_EQ(Shown(script.Run("F = MsgBox(\"Удалить?\", vbYesNo + vbQuestion, \"Карта\")")), "Integer 6");
        boxes->Answer = 7;
        // A prompt that is no text is converted by the locale, so 1.5 is logged as "1,5". With the
        // other arguments left out, the title is "VBScript" and the flags are 0.
        EXPECT_EQ(Shown(script.Run("F = (MsgBox(1.5) = vbNo)")), "Boolean True");
        boxes->Typed = "ответ";
        EXPECT_EQ(Shown(script.Run("F = InputBox(\"Имя?\", \"Слой\", \"по умолчанию\")")), "OleStr ответ");
        // After the reset the box counts as cancelled, and InputBox gives Empty rather than an
        // empty text.
        boxes->Typed.reset();
        EXPECT_EQ(Shown(script.Run("F = IsEmpty(InputBox(\"Имя?\"))")), "Boolean True");
        // The library engine's alert: MsgBox called as a statement.
        script.Define("sub alert(s)\r\nmsgbox s\r\nend sub");
        // The body assigns nothing to F; what counts is the log line from the procedure defined
        // above.
        script.Run("alert \"Готово\"");
    }
    SetUIServices(previous);
    const std::vector<std::string> expected = {
        "msg 1234 Удалить? | Карта | 36",
        "msg 1234 1,5 | VBScript | 0",
        "input 1234 Имя? | Слой | по умолчанию",
        "input 1234 Имя? | VBScript | ",
        "msg 1234 Готово | VBScript | 0",
    };
    EXPECT_EQ(boxes->Log, expected);
}

TEST_F(VBScriptBuiltinsTest, DictionaryMembers) {
    TBuiltinsScript script(LocaleEn);
    // Assigning to an unknown key adds it, and so does merely reading one: after x = d("missing")
    // the count is 1 and x is Empty. The number 1 and the text "1" are different keys, and Keys
    // and Items come in the order of adding. In the last row the dictionary holds itself;
    // RemoveAll breaks that cycle, which would otherwise keep the object alive past Close and fail
    // TearDown.
    const TValueCase cases[] = {
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"b\", \"x\"\nd(\"c\") = 3\n"
         "F = d.Count & d(\"a\") & d.Item(\"b\") & d.Exists(\"c\") & d.Exists(\"z\") & TypeName(d)",
         Variant("31xTrueFalseDictionary")},
        {"Set d = CreateObject(\"scripting.dictionary\")\nd.Add 1, \"one\"\nd.Add \"1\", \"text\"\n"
         "F = d(1) & d(\"1\") & d.Count",
         Variant("onetext2")},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k1\", \"v1\"\nd.Add \"k2\", \"v2\"\n"
         "d.Add \"k3\", \"v3\"\nd.Remove \"k2\"\nF = Join(d.Keys, \",\") & \"|\" & Join(d.Items, \",\")",
         Variant("k1,k3|v1,v3")},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"b\", 2\n"
         "For Each k In d: s = s & k & d(k): Next\nd.RemoveAll\nF = s & d.Count",
         Variant("a1b20")},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.CompareMode = vbTextCompare\nd.Add \"Key\", 1\n"
         "F = d.Exists(\"KEY\") & d.CompareMode",
         Variant("True1")},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nx = d(\"missing\")\nF = IsEmpty(x) & d.Count",
         Variant("True1")},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nSet d(\"o\") = d\nF = d(\"o\") Is d\nd.RemoveAll",
         Variant(true)},
    };
    for (const TValueCase& c : cases) {
        int32_t error = 0;
        const Variant value = script.Run(std::string(c.Expression), &error);
        EXPECT_EQ(error, 0) << c.Expression << ": " << script.LastError();
        EXPECT_EQ(Shown(value), Shown(c.Expected)) << c.Expression;
    }
    // Adding a key twice is 457 and removing an unknown one 32811. CompareMode can be changed just
    // while the dictionary is empty, else error 5.
    const std::pair<const char*, int32_t> failures[] = {
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"a\", 2", 457},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Remove \"a\"", 32811},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.CompareMode = 1", 5},
    };
    for (const auto& [code, number] : failures) {
        int32_t error = 0;
        script.Run(code, &error);
        EXPECT_EQ(error, number) << code;
    }
}

// {5B8E2A41-6C3D-4E7F-9A1B-2C3D4E5F6A7B}
constexpr CLSID CLSID_BuiltinsTestList{0x5B8E2A41, 0x6C3D, 0x4E7F, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x7B}};

TEST_F(VBScriptBuiltinsTest, CreateObjectMakesOnlyRegisteredClasses) {
    // Each call of the factory function makes a new list, which is how the test tells a fresh
    // object from one it already filled.
    const ComPtr<IClassFactory> factory(
        new TClassFactory([] { return ComPtr<IUnknown>(static_cast<IDispatch*>(new TTestList())); }));
    // ASSERT, because without both registrations the scripts below would fail for a reason that
    // has nothing to do with them.
    ASSERT_EQ(RegisterClassFactory(CLSID_BuiltinsTestList, factory.Get()), S_OK);
    ASSERT_EQ(RegisterProgID("Korvo.BuiltinsTestList", CLSID_BuiltinsTestList), S_OK);
    {
        TBuiltinsScript script(LocaleRu);
        EXPECT_EQ(Shown(script.Run("Set l = CreateObject(\"Korvo.BuiltinsTestList\")\nl.Add 5\nF = l.Count")),
                  "Integer 1");
        // GetObject with an empty path makes a new object: its count is 0 although the list made
        // before holds an item.
        EXPECT_EQ(Shown(script.Run("Set l = GetObject(\"\", \"Korvo.BuiltinsTestList\")\nF = l.Count")), "Integer 0");
        // An unknown name, a library path in place of a ProgID, a second argument naming another
        // host, a file to open, and a request for a running instance. They end in the same error,
        // 429, even where the ProgID itself is registered.
        const char* refused[] = {
            "Set o = CreateObject(\"No.Such.Class\")",
            "Set o = CreateObject(\"/usr/lib/libc.so.6\")",
            "Set o = CreateObject(\"Korvo.BuiltinsTestList\", \"otherhost\")",
            "Set o = GetObject(\"C:\\file.txt\")",
            "Set o = GetObject(, \"Korvo.BuiltinsTestList\")",
        };
        for (const char* code : refused) {
            int32_t error = 0;
            script.Run(code, &error);
            EXPECT_EQ(error, 429) << code;
            EXPECT_EQ(script.LastError(), "ActiveX-компонент не может создать объект") << code;
        }
    }
    // The class is registered for the whole process, so it is withdrawn here, after the inner
    // block has closed the script that used it.
    RevokeClassObject(CLSID_BuiltinsTestList);
}

// Values of every kind the object model hands to scripts.
class TValueSource final : public TCountedObject, public IDispatch {
public:
    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    std::vector<Variant> Values;

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Any name gets the same ID and Invoke ignores the ID, so the Get in the scripts is just a
    // readable name.
    HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, LCID, DISPID* ids) override {
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                   uint32_t*) override {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        // The argument may arrive as a reference to a variable, hence Deref. A negative index
        // turns into a huge size_t and fails the range check below.
        const size_t index = static_cast<size_t>(params->rgvarg[0].Deref().AsInteger());
        if (index >= Values.size()) return DISP_E_BADINDEX;
        if (result) *result = Values[index];
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // Script engines ask a named item for IDispatch; other interfaces are left to the base.
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }
};

TEST_F(VBScriptBuiltinsTest, TypeNameAndVarTypeOfTheObjectModelsValues) {
    const std::vector<VarArrayBound> bounds{{0, 1}};
    const uint8_t bytes[] = {1, 2};
    struct TKind {
        Variant Value;
        const char* Expected; // TypeName and VarType
    };
    const ComPtr<TTestList> list(new TTestList());
    // An array's VarType is 8192 plus that of its elements: 8204 is 8192 + 12 for Variant, 8209 is
    // 8192 + 17 for Byte. VBScript's Integer has 16 bits and its Long 32, so an int32_t shows as
    // "Long 3". An object gives the name of its own type, and a null object pointer gives
    // "Nothing" while its VarType stays 9.
    const TKind kinds[] = {
        {Variant(), "Empty 0"},
        {Variant::Null(), "Null 1"},
        {Variant(int16_t(1)), "Integer 2"},
        {Variant(int32_t(70000)), "Long 3"},
        {Variant(1.5f), "Single 4"},
        {Variant(1.5), "Double 5"},
        {Variant(Currency::FromRaw(15000)), "Currency 6"},
        {Day(2020, 1, 31), "Date 7"},
        {Variant("text"), "String 8"},
        {Variant::AnsiString("ansi"), "String 8"},
        {Variant(ComPtr<IDispatch>(list.Get())), "ITestList 9"},
        {Variant(static_cast<IDispatch*>(nullptr)), "Nothing 9"},
        {Variant::FromError(static_cast<int32_t>(DISP_E_PARAMNOTFOUND)), "Error 10"},
        {Variant(true), "Boolean 11"},
        {Variant(uint8_t(7)), "Byte 17"},
        {Variant::CreateVariantArray(std::vector<Variant>{Variant(1), Variant("a")}), "Variant() 8204"},
        {Variant::CreateArray(varInteger, bounds), "Long() 8195"},
        {Variant::CreateByteArray(bytes), "Byte() 8209"},
        {Variant::CreateArray(varOleStr, bounds), "String() 8200"},
    };
    const ComPtr<TValueSource> source(new TValueSource());
    // Values takes the order of kinds, so an index in the script names the row of the table.
    for (const TKind& kind : kinds) source->Values.push_back(kind.Value);
    {
        TBuiltinsScript script(LocaleRu);
        script.AddItem("Source", ComPtr<IDispatch>(source.Get()));
        for (size_t i = 0; i < std::size(kinds); ++i) {
            const std::string index = std::to_string(i);
            const std::string code = "F = TypeName(Source.Get(" + index + ")) & \" \" & VarType(Source.Get(" + index + "))";
            int32_t error = 0;
            const Variant value = script.Run(code, &error);
            EXPECT_EQ(error, 0) << kinds[i].Expected << ": " << script.LastError();
            EXPECT_EQ(Shown(value), Shown(Variant(kinds[i].Expected))) << i;
        }
        // Index 10 is the list object and 15 the Variant array; a row put in before them shifts
        // these numbers.
        EXPECT_EQ(Shown(script.Run("Set o = Source.Get(10)\nF = IsObject(o) & IsObject(1) & IsArray(Source.Get(15))")),
                  "OleStr TrueFalseTrue");
    }
    source->Values.clear();
}

} // namespace

} // namespace korvo
