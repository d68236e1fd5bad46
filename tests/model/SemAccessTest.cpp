// Label templates without attribute tables: the scan of literal text and
// references, the splitting of a reference, the parser's tokens, the base,
// substitution and empty evaluators, the dependency finder and the variant
// array to string list conversion.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "model/SemAccess.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Variant.h"

namespace korvo {
namespace {

// Answers each reference as "<reference>" and keeps what it was asked.
class RecordingSemAccess : public TSemAccess {
public:
    // The scan calls this once for each reference that isn't empty, in template order, with the
    // braces already taken off. The order and content of the recorded strings therefore show
    // exactly where the scan cut the text.
    std::string GetFieldText(std::string_view reference) override {
        // Stored as an owned string, because a view into the template need not outlive this call.
        asked.emplace_back(reference);
        return "<" + std::string(reference) + ">";
    }
    std::vector<std::string> asked;
};

// A reference runs from "{" to the next "}", or to the end of the text if none follows. A "{"
// inside it is part of the reference, so "a{x{y}z" asks for "x{y", while a "}" outside a reference
// is literal. Empty references vanish without a call.
TEST(SemAccessTest, TemplateScanOfLiteralsAndReferences) {
    const struct {
        std::string templ, text;
        std::vector<std::string> asked;
    } cases[] = {
        {"plain text", "plain text", {}},
        {"", "", {}},
        {"a{x}b{y}c", "a<x>b<y>c", {"x", "y"}},
        {"a{}b", "ab", {}},
        {"{}", "", {}},
        {"a}b{x}}", "a}b<x>}", {"x"}},
        {"a{x{y}z", "a<x{y>z", {"x{y"}},
        {"a{x:5 rest", "a<x:5 rest>", {"x:5 rest"}},
        {"a{", "a", {}},
        {"Дом {Т.Номер}, кв.", "Дом <Т.Номер>, кв.", {"Т.Номер"}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, since the list of asked references only grows.
        RecordingSemAccess access;
        EXPECT_EQ(access.FormatText(c.templ), c.text) << c.templ;
        EXPECT_EQ(access.asked, c.asked) << c.templ;
    }
}

// The base evaluator gives each reference back in braces. Rebuilding it closes an open one, so
// "{open" becomes "{open}", and "{}" still disappears.
TEST(SemAccessTest, BaseKeepsReferencesInBraces) {
    TSemAccess access;
    EXPECT_EQ(access.GetFieldText("T.F"), "{T.F}");
    EXPECT_EQ(access.FormatText("x{T.F:3}y{}z{open"), "x{T.F:3}yz{open}");
}

TEST(SemAccessTest, ObjectIDKeepsTwelveCharacters) {
    TSemAccess access;
    access.SetObjectID("0001000000AB");
    EXPECT_EQ(access.ObjectID(), "0001000000AB");
    access.SetObjectID("0001000000ABCDEF");
    EXPECT_EQ(access.ObjectID(), "0001000000AB");
    // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so a
    // cut after twelve bytes would leave only six.
    access.SetObjectID("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ");
    EXPECT_EQ(access.ObjectID(), "ЖЖЖЖЖЖЖЖЖЖЖЖ");
    access.SetObjectID("");
    EXPECT_EQ(access.ObjectID(), "");
}

TEST(SemAccessTest, FormatTextInPlaceReplacesTheText) {
    TSubstSemAcc access;
    // Only n has a value, so {n} is replaced and {m} keeps its braces.
    access.SetValuesText("n=5");
    std::string text = "[{n}] {m}";
    EXPECT_TRUE(TSemAccess::FormatTextInPlace(access, text));
    EXPECT_EQ(text, "[5] {m}");
}

// At most two parts are taken from the right: one colon gives the width, two give width and
// decimals. In "T.F:a:b:10:3" the 3 and the 10 are taken and "T.F:a:b" stays. A part that isn't a
// plain decimal int32 is still cut off but reads as -1, the value for "not given"; negative
// numbers are accepted as they are.
TEST(SemAccessTest, FieldRefSpecSplitsAtColonsFromTheRight) {
    const struct {
        std::string reference, ref;
        int32_t width, decimals;
    } cases[] = {
        {"T.F", "T.F", -1, -1},
        {"T.F:5", "T.F", 5, -1},
        {"T.F:0:2", "T.F", 0, 2},
        {"T.F:a:b:10:3", "T.F:a:b", 10, 3},
        {".Square::2", ".Square", -1, 2},
        {"T.F:", "T.F", -1, -1},
        {"T.F:x", "T.F", -1, -1},
        {"T.F:$10:0x2", "T.F", -1, -1},
        {"T.F: 5:2.5", "T.F", -1, -1},
        {"T.F:-3:-1", "T.F", -3, -1},
        {"T.F:99999999999", "T.F", -1, -1},
        {":7", "", 7, -1},
        {"T.F:12:", "T.F", 12, -1},
    };
    for (const auto& c : cases) {
        const TFieldRefSpec parts = ParseFieldRefSpec(c.reference);
        EXPECT_EQ(parts.Ref, c.ref) << c.reference;
        EXPECT_EQ(parts.Width, c.width) << c.reference;
        EXPECT_EQ(parts.Decimals, c.decimals) << c.reference;
    }
}

TEST(SemAccessTest, RefTableAndFieldParts) {
    // The starting value shows that a failed split leaves the output untouched.
    std::string_view table = "unchanged";
    EXPECT_FALSE(SplitRefTablePart("NoDot", table));
    EXPECT_EQ(table, "unchanged");
    EXPECT_TRUE(SplitRefTablePart("Дороги.Ширина.2", table));
    EXPECT_EQ(table, "Дороги");
    // An empty table part is still a successful split; only a missing dot makes it fail.
    EXPECT_TRUE(SplitRefTablePart(".Square", table));
    EXPECT_EQ(table, "");

    // The severalRows flag decides who owns the last dotted part. "T.F.2" gives field "F" and row
    // 2 with it, but field "F.2" and no row without it. With the flag set, a last part that isn't
    // a number is dropped from the field and the row stays -1.
    const struct {
        std::string ref;
        bool severalRows;
        std::string field;
        int32_t row;
    } cases[] = {
        {"T.F", true, "F", -1},      {"T.F.2", true, "F", 2},         {"T.F.2", false, "F.2", -1},
        {"T.A.B.3", true, "A.B", 3}, {"T.A.B.3", false, "A.B.3", -1}, {"T.F.x", true, "F", -1},
        {"T.F.", true, "F", -1},     {".Square", true, "Square", -1}, {"T.", false, "", -1},
    };
    for (const auto& c : cases) {
        std::string_view field;
        // Starts at 99 so that a row left unwritten would differ from the expected -1.
        int32_t row = 99;
        ASSERT_TRUE(SplitRefFieldPart(c.ref, c.severalRows, field, row)) << c.ref;
        EXPECT_EQ(field, c.field) << c.ref;
        EXPECT_EQ(row, c.row) << c.ref;
    }
    std::string_view field;
    int32_t row = 0;
    EXPECT_FALSE(SplitRefFieldPart("NoDot", true, field, row));
}

// Everything after the second dot goes to the rest uncut, so "A.B.C.D" ends in "C.D".
// SplitRefFieldPart differs: with several rows it cuts at the last dot.
TEST(SemAccessTest, RefPartsSplitAtTheFirstTwoDots) {
    const struct {
        std::string text, first, second, rest;
    } cases[] = {
        {"A.B", "A", "B", ""}, {"A.B.C", "A", "B", "C"}, {"A.B.C.D", "A", "B", "C.D"},
        {".B.", "", "B", ""},  {"A.", "A", "", ""},
    };
    for (const auto& c : cases) {
        std::string_view first, second, rest;
        ASSERT_TRUE(SplitRefParts(c.text, first, second, rest)) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
    std::string_view first, second, rest;
    EXPECT_FALSE(SplitRefParts("ABC", first, second, rest));
}

TEST(SemAccessTest, ParseTemplateTokensOfAMixedTemplate) {
    TSemAccessFormatTokens tokens;
    // The parser appends to the list it is given, so this token must survive in first place.
    tokens.push_back(std::make_unique<TSemAccessTextToken>("kept"));
    // A reference without a dot can't name a table and field, so it becomes a text token with its
    // braces and width intact. The unclosed one at the end still gives a field token.
    ParseTemplate("Дорога {Дороги.Название}{}, {Дороги.Полосы.2:4}{NoDot:3} {.Square::2}}{T.F", tokens);

    struct Expected {
        bool field;
        std::string text, table, fieldName;
        int32_t row = -1, width = -1, decimals = -1;
    };
    const std::vector<Expected> expected = {
        {false, "kept", "", ""},
        {false, "Дорога ", "", ""},
        {true, "", "Дороги", "Название"},
        {false, ", ", "", ""},
        {true, "", "Дороги", "Полосы", 2, 4, -1},
        {false, "{NoDot:3}", "", ""},
        {false, " ", "", ""},
        {true, "", "", "Square", -1, -1, 2},
        {false, "}", "", ""},
        {true, "", "T", "F"},
    };
    // Must stop the test on a mismatch, because the loop indexes tokens by the expected positions.
    ASSERT_EQ(tokens.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        if (!e.field) {
            const auto* text = dynamic_cast<const TSemAccessTextToken*>(tokens[i].get());
            ASSERT_NE(text, nullptr) << i;
            EXPECT_EQ(text->Text, e.text) << i;
            continue;
        }
        const auto* field = dynamic_cast<const TSemAccessFieldToken*>(tokens[i].get());
        ASSERT_NE(field, nullptr) << i;
        EXPECT_EQ(field->Table, e.table) << i;
        EXPECT_EQ(field->Field, e.fieldName) << i;
        EXPECT_EQ(field->Row, e.row) << i;
        EXPECT_EQ(field->Width, e.width) << i;
        EXPECT_EQ(field->Decimals, e.decimals) << i;
    }
}

TEST(SemAccessTest, SubstitutionByNameWithoutRegardToCase) {
    TSubstSemAcc access;
    // Each line splits at its first "=", so b holds "x=y". Both line endings are accepted.
    access.SetValuesText("A=первое\r\nb=x=y\nЖ=ж");
    ASSERT_EQ(access.Values().Count(), 3);
    // Case is ignored for Cyrillic names too: {ж} finds Ж.
    EXPECT_EQ(access.FormatText("{a}|{B}|{c}|{ж}|{}"), "первое|x=y|{c}|ж|");
    EXPECT_EQ(access.GetFieldText("b"), "x=y");
    EXPECT_EQ(access.GetFieldText("A=первое"), "{A=первое}");

    // Setting the text replaces the earlier values instead of adding to them.
    access.SetValuesText("");
    EXPECT_EQ(access.Values().Count(), 0);
    EXPECT_EQ(access.FormatText("{a}"), "{a}");
}

TEST(SemAccessTest, ProgramWideInstances) {
    EXPECT_EQ(&SubstSemAcc(), &SubstSemAcc());
    EXPECT_EQ(&EmptySemAccess(), &EmptySemAccess());
    SubstSemAcc().SetValuesText("k=v");
    EXPECT_EQ(SubstSemAcc().FormatText("{K}"), "v");
    // The instance is shared by the whole program, so the value is cleared before other tests can
    // see it.
    SubstSemAcc().SetValuesText("");
}

TEST(SemAccessTest, EmptyAccessKeepsOnlyLiteralParts) {
    TEmptySemAccess& access = EmptySemAccess();
    access.SetObjectID("000100000001");
    // This evaluator ignores the object ID it is given.
    EXPECT_EQ(access.ObjectID(), "");
    // Both blanks around {NoDot} are literal and remain, hence the double space in the result.
    EXPECT_EQ(access.FormatText("Дом {Т.Номер}, {NoDot} {}кв.}{open"), "Дом ,  кв.}");
    EXPECT_EQ(access.FormatText("text"), "text");
}

// The brace alone decides: neither a closing brace nor a name is needed, so true doesn't prove
// that the text holds a usable reference.
TEST(SemAccessTest, DependencyFinderLooksForAnOpeningBrace) {
    TSemDataDependensyFinder finder;
    TPainterTextVisitor& visitor = finder;
    EXPECT_TRUE(visitor.Visit("{T.F}"));
    EXPECT_TRUE(visitor.Visit("label {}"));
    EXPECT_TRUE(visitor.Visit("{"));
    EXPECT_FALSE(visitor.Visit("label } only"));
    EXPECT_FALSE(visitor.Visit(""));
}

TEST(SemAccessTest, VarArrayToStringListTakesEveryElementOrTheValue) {
    // Bounds 2 to 4 give three elements. SetElementAt counts from zero whatever the lower bound
    // is, and the conversion must not assume that the array starts at 0.
    const std::array<VarArrayBound, 1> bounds{VarArrayBound{2, 4}};
    Variant array = Variant::CreateArray(varVariant, bounds);
    array.SetElementAt(0, Variant("первый"));
    array.SetElementAt(1, Variant(int32_t(7)));
    array.SetElementAt(2, Variant::Null());
    auto list = VarArrayToStringList(array, TDuplicates::dupAccept);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Duplicates(), TDuplicates::dupAccept);
    // Null becomes an empty line, not a skipped one, so positions in the list still match the
    // array.
    EXPECT_EQ(list->Text(), "первый\r\n7\r\n\r\n");

    list = VarArrayToStringList(Variant(2.5), TDuplicates::dupError);
    EXPECT_EQ(list->Duplicates(), TDuplicates::dupError);
    EXPECT_EQ(list->Text(), "2.5\r\n");

    // An upper bound below the lower one makes an array without elements, which gives an empty
    // list, not one blank item.
    const std::array<VarArrayBound, 1> empty{VarArrayBound{0, -1}};
    EXPECT_EQ(VarArrayToStringList(Variant::CreateArray(varVariant, empty), TDuplicates::dupIgnore)->Count(),
              0);
}

TEST(SemAccessTest, VarArrayToStringListRaisesForTwoDimensions) {
    // Under the sanitizers a list left behind by the failure would show as a leak.
    const std::array<VarArrayBound, 2> square{VarArrayBound{0, 1}, VarArrayBound{0, 1}};
    // A two-dimensional array is refused, not flattened into four items.
    EXPECT_THROW(VarArrayToStringList(Variant::CreateArray(varVariant, square), TDuplicates::dupIgnore),
                 std::exception);
}

} // namespace
} // namespace korvo
