// The words filter, the name space and the string scanner.
#include "base/AClasses.h"

#include <gtest/gtest.h>

#include "support/MessageOf.h"
#include "base/ZeSysUtils.h"

namespace korvo {
namespace {

using test::MessageOf;

// Filter words are stored in upper case, and each of them must begin some word of the text. The
// hyphen in "AB-cd" starts a new word, so both are found; in "xab" the letters sit inside a word,
// and "ab only" lacks the second one.
TEST(WordsFilter, MatchesWordStarts) {
    TWordsFilter filter("ab cd");
    EXPECT_EQ(filter.Words().CommaText(), "AB,CD");
    EXPECT_TRUE(filter.Matches("Xy AB-cd"));
    EXPECT_FALSE(filter.Matches("xab cd"));
    EXPECT_FALSE(filter.Matches("ab only"));

    // Blanks at the ends are trimmed from Text, while the tab between the words is kept. Case is
    // ignored for Cyrillic as well, and the words may come in any order.
    filter.SetText("  улица\tДом ");
    EXPECT_EQ(filter.Text(), "улица\tДом");
    EXPECT_EQ(filter.Words().CommaText(), "УЛИЦА,ДОМ");
    EXPECT_TRUE(filter.Matches("дом 5, Улица Ленина"));

    // With no words there is nothing to fail on, so an empty filter accepts every text.
    filter.SetText("");
    EXPECT_TRUE(filter.Matches("anything"));
    EXPECT_TRUE(TWordsFilter().Matches(""));
}

class TThing : public TObject {};
class TOtherThing : public TObject {};

TEST(NameSpace, LooksUpByNameAndClass) {
    // These objects live on the stack, so the name space may refer to them but must not free them.
    TThing database, provider;
    TNameSpace names;
    names.SetSorted(true);
    names.AddObject("Database", &database);
    names.AddObject("AccessProvider", &provider);

    EXPECT_EQ(names.GetObject<TThing>("database"), &database);
    EXPECT_EQ(names.QueryObject<TThing>("AccessProvider"), &provider);
    // QueryObject gives null both for an unknown name and for an object of another class.
    // GetObject raises in both cases, with a different message for each.
    EXPECT_EQ(names.QueryObject<TOtherThing>("AccessProvider"), nullptr);
    EXPECT_EQ(names.QueryObject("ProjectView"), nullptr);

    EXPECT_EQ(MessageOf<EInternal>([&] { names.GetObject("ProjectView"); }),
              "Внутренняя ошибка: Не найден объект \"ProjectView\" (TNameSpace.GetObject)");
    EXPECT_EQ(MessageOf<EInternal>([&] { names.GetObject<TOtherThing>("Database"); }),
              "Внутренняя ошибка: Не совпадает тип объекта \"Database\" (TNameSpace.GetObject)");

    // Extracting removes the entry and hands back the pointer, so the second call finds nothing.
    EXPECT_EQ(names.ExtractObject("Database"), &database);
    EXPECT_EQ(names.ExtractObject("Database"), nullptr);
    EXPECT_EQ(names.Count(), 1);

    TStringList more;
    more.AddObject("Map", &database);
    more.AddObject("Legend", &provider);
    names.AddObjects(more);
    EXPECT_EQ(names.CommaText(), "AccessProvider,Legend,Map");
    EXPECT_EQ(names.GetObject("Legend"), &provider);
}

TEST(NameSpace, FindObjectRefusesTwoMatches) {
    TThing a, b;
    TNameSpace names; // unsorted: both spellings stay
    names.AddObject("Map", &a);
    EXPECT_EQ(names.FindObject("MAP"), &a);
    EXPECT_EQ(names.FindObject("карта"), nullptr);
    names.AddObject("MAP", &b);
    try {
        names.FindObject("map");
        // Reached only if the ambiguous name raised nothing; ADD_FAILURE records that without
        // throwing, so the catch below isn't involved.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Внутренняя ошибка: найдено более одного объекта map (TNameSpace.FindObject)");
    }
}

// Pos counts from 1. ReadUntil stops on the separator, at 3, and ReadDigits skips that blank
// before taking "34". Pos 6 is one past the five characters, where further reads fail.
TEST(StrScan, ReadsTokens) {
    TStrScan scan;
    scan.Init("12 34");
    EXPECT_TRUE(scan.ReadUntil(' '));
    EXPECT_EQ(scan.Token, "12");
    EXPECT_EQ(scan.Pos, 3);
    EXPECT_TRUE(scan.ReadDigits());
    EXPECT_EQ(scan.Token, "34");
    EXPECT_EQ(scan.Pos, 6);
    EXPECT_FALSE(scan.ReadDigits());
    EXPECT_FALSE(scan.ReadUntil(' '));

    scan.Init(" -5");
    EXPECT_FALSE(scan.ReadDigits());
    // The blank is skipped even though the read fails, so Pos rests on the minus sign.
    EXPECT_EQ(scan.Pos, 2);

    scan.Init("abc");
    scan.Skip(2);
    EXPECT_EQ(scan.Pos, 3);
    // Skipping too far stops one past the end: 4 for three characters.
    scan.Skip(10);
    EXPECT_EQ(scan.Pos, 4);
    EXPECT_FALSE(scan.ReadWhile([](char) { return true; }));
}

// A failed read leaves Pos at the start of the would-be number, behind any blanks: " 1e" has no
// exponent digits and gives 2, not 4. In the first case the number fills places 3 to 10, so Pos is
// 11, on the "x". Both a point and a comma serve as the decimal sign.
TEST(StrScan, ReadNumber) {
    struct Case {
        const char* text;
        bool ok;
        const char* token;
        int32_t pos;
    };
    const Case cases[] = {
        {"  -12.5e+3x", true, "-12.5e+3", 11},
        {"3,25;", true, "3,25", 5},
        {"+7", true, "+7", 3},
        {" 1e", false, "", 2},
        {" -", false, "", 2},
        {"x1", false, "", 1},
        {".5", true, ".5", 3},
    };
    for (const Case& c : cases) {
        TStrScan scan;
        scan.Init(c.text);
        EXPECT_EQ(scan.ReadNumber(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(scan.Token, c.token) << c.text;
        }
        EXPECT_EQ(scan.Pos, c.pos) << c.text;
    }
}

} // namespace
} // namespace korvo
