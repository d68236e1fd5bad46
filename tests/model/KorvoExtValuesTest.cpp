// Named value lists: replacing and finding entries in any letter case,
// packed copies, and the stream form against bytes written out by hand.
#include "model/KorvoExtValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Builds small value lists, files them under names in a TKorvoExtValues and checks what comes back
// by name, by position and as bytes. The helpers make a list, read the names in stored order and
// feed raw bytes through a memory stream into a load. Names are compared as a whole vector, so a
// wrong order fails as surely as a missing entry. ComPtr keeps the lists alive, which lets a test
// check by address which one is stored.
ComPtr<TValueList> ExtValuesList(std::initializer_list<Variant> values) {
    const ComPtr<TValueList> list(new TValueList);
    int index = 0;
    for (const Variant& value : values)
        list->SetVariant(index++, value);
    return list;
}

std::vector<std::string> ExtValuesNames(const TKorvoExtValues& values) {
    std::vector<std::string> names;
    for (int i = 0; i < values.GetCount(); ++i)
        names.push_back(values.GetName(i));
    return names;
}

void LoadExtValues(TKorvoExtValues& values, std::string_view bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    values.LoadFromStream(stream);
}

TEST(KorvoExtValuesTest, PutReplacesOnlyItsNameAndFindIgnoresCase) {
    TKorvoExtValues values;
    const ComPtr<TValueList> first = ExtValuesList({Variant(1)});
    const ComPtr<TValueList> second = ExtValuesList({Variant(2)});
    const ComPtr<TValueList> third = ExtValuesList({Variant(3)});
    values.Put("Слой", first.Get());
    values.Put("beta", second.Get());
    values.Put("Alpha", third.Get());
    // Put in the order Слой, beta, Alpha, the names come back sorted, Latin before Cyrillic.
    EXPECT_EQ(ExtValuesNames(values), (std::vector<std::string>{"Alpha", "beta", "Слой"}));

    const ComPtr<TValueList> replaced = ExtValuesList({Variant(4)});
    values.Put("BETA", replaced.Get());
    // The entry keeps the spelling it was first given: "BETA" swaps the list under "beta" and adds
    // no second name.
    EXPECT_EQ(ExtValuesNames(values), (std::vector<std::string>{"Alpha", "beta", "Слой"}));
    EXPECT_EQ(values.Find("Beta"), replaced.Get());
    EXPECT_EQ(values.Find("alpha"), third.Get());
    EXPECT_EQ(values.Find("СЛОЙ"), first.Get());
    EXPECT_EQ(values.Find("gamma"), nullptr);
    EXPECT_THROW(values.Put("nil", nullptr), EAssertionFailed);

    // A packed copy, when anything is left of it.
    const ComPtr<TValueList> sparse = ExtValuesList({Variant(), Variant(5), Variant()});
    values.AddCopy("copy", *sparse);
    ASSERT_NE(values.Find("copy"), nullptr);
    EXPECT_NE(values.Find("copy"), sparse.Get());
    // Positions are nil, 5, nil: the trailing nil is dropped and the leading one stays, so 5 keeps
    // index 1 and the count is 2.
    EXPECT_EQ(values.Find("copy")->GetCount(), 2);
    EXPECT_EQ(values.Find("copy")->GetVariant(1).AsInteger(), 5);
    const ComPtr<TValueList> empty = ExtValuesList({Variant(), Variant()});
    empty->NeedList(2);
    values.AddCopy("empty", *empty);
    EXPECT_EQ(values.Find("empty"), nullptr);
    // Alpha, beta, Слой and copy: neither the refused "nil" nor the empty copy left an entry.
    EXPECT_EQ(values.GetCount(), 4);
    values.Clear();
    EXPECT_EQ(values.GetCount(), 0);
}

TEST(KorvoExtValuesTest, StreamMatchesHandMadeBytes) {
    // Two entries in name order: "a" = [Integer 7], "Б" = [nil, "Hi"].
    const std::string bytes = HexString(
        "02 00 00 00"
        "01 61"
        "01 03 07 00 00 00 20"
        "01 C1"
        "02 00 08 02 48 00 69 00 20");
    TKorvoExtValues values;
    // Put out of name order, so the byte comparison also covers the sorting.
    values.Put("Б", ExtValuesList({Variant(), Variant("Hi")}).Get());
    values.Put("a", ExtValuesList({Variant(7)}).Get());
    TMemoryStream written;
    values.SaveToStream(written);
    EXPECT_EQ(ToHex(written.View()), ToHex(bytes));

    TKorvoExtValues read;
    // An entry from before the load, which has to be gone afterwards: loading replaces and does
    // not merge.
    read.Put("old", ExtValuesList({Variant(1)}).Get());
    LoadExtValues(read, bytes);
    EXPECT_EQ(ExtValuesNames(read), (std::vector<std::string>{"a", "Б"}));
    EXPECT_EQ(read.Find("A")->GetVariant(0).AsInteger(), 7);
    EXPECT_EQ(read.Find("б")->GetVariant(1).AsString(), "Hi");
    EXPECT_FALSE(read.Find("б")->HasValue(0));
}

TEST(KorvoExtValuesTest, BadStreamsRaiseAndKeepTheEntries) {
    struct TCase {
        const char* what;
        std::string hex;
        std::string error;
    };
    // In the first case the count is 0x10 = 16 and 13 - 4 = 9 bytes follow it. The 2^31 case shows
    // the count being read as unsigned, not as a negative number.
    const std::vector<TCase> cases = {
        {"a count beyond the bytes", "10 00 00 00 01 61 01 03 07 00 00 00 20",
         "Invalid entry count 16 in stream (9 bytes left)"},
        {"a count beyond the bound", "01 00 01 00", "Invalid entry count 65537 in stream (at most 65536)"},
        {"a count above 2^31", "00 00 00 80", "Invalid entry count 2147483648 in stream (at most 65536)"},
        {"a cut list", "01 00 00 00 01 61 01 03 07 00", ""},
        {"a long name beyond the bytes", "01 00 00 00 FE FF FF 00 00 00", ""},
    };
    for (const TCase& c : cases) {
        TKorvoExtValues values;
        values.Put("kept", ExtValuesList({Variant(1)}).Get());
        const std::string message = MessageOf<EReadError>([&] { LoadExtValues(values, HexString(c.hex)); });
        if (!c.error.empty()) {
            EXPECT_EQ(message, c.error) << c.what;
        }
        // A cut list fails after part of it was read, so a load may not touch the old entries
        // until the new ones are complete.
        EXPECT_EQ(ExtValuesNames(values), (std::vector<std::string>{"kept"})) << c.what;
    }
}

} // namespace
} // namespace korvo::test
