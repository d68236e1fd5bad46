// Identifier spaces: the local identifier layout, group lists, the spaces of
// a file in their XML and variant forms, matching and conversion; against
// the built KorvoServer the identifier services with their group cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "base/XmlUtils.h"
#include "model/IDSpaces.h"
#include "platform/Streams.h"
#include "remote/DbClients.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// Loads the text through a memory stream. The returned pointer keeps the document alive, so a
// caller that uses a temporary must finish with its elements within the same expression.
ComPtr<TXmlDDocument> ParseIDSpaceXml(const std::string& text) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    TMemoryStream stream;
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
    // Writing leaves the position at the end of the stream; without going back to the start the
    // parser would find nothing to read.
    stream.Seek(0, TSeekOrigin::soBeginning);
    doc->LoadFromStream(stream, CP_UTF8);
    return doc;
}

// Builds an array with one inner array per group, the number first and the name second. Both the
// group list and the space list are loaded from this shape in the tests below.
Variant GroupPairs(const std::vector<std::pair<int32_t, std::string>>& groups) {
    std::vector<Variant> items;
    for (const auto& [number, name] : groups)
        items.push_back(Variant::CreateVariantArray(std::vector<Variant>{Variant(number), Variant(name)}));
    return Variant::CreateVariantArray(items);
}

TEST(IDSpacesTest, ComposeAndSplit) {
    // The group takes four hexadecimal digits and the number eight, so 1 and 255 give 0001 and
    // 000000FF.
    EXPECT_EQ(ComposeLocalID(1, 255), "0001000000FF");
    EXPECT_EQ(ComposeLocalID(0xABCD, 0x12345678), "ABCD12345678");
    // Four digits are a minimum for the group, not a limit: 0x10000 needs five, and the result has
    // 13 characters instead of being cut.
    EXPECT_EQ(ComposeLocalID(0x10000, 1), "1000000000001");
    int32_t group = 0, number = 0;
    SplitLocalID("0001000000FF", group, number);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(number, 255);
    // Splitting also accepts lower-case digits, though composing writes upper-case ones.
    SplitLocalID("00ab0000000c", group, number);
    EXPECT_EQ(group, 0xAB);
    EXPECT_EQ(number, 12);
    EXPECT_NE(MessageOf<EConvertError>([&] { SplitLocalID("00GZ000000FF", group, number); }), "");
    // The last eight characters begin with a minus here; a sign is refused just as a letter beyond
    // F is in the group above.
    EXPECT_NE(MessageOf<EConvertError>([&] { SplitLocalID("0001-00000FF", group, number); }), "");
}

TEST(IDSpacesTest, GroupListIndexesByNameAndNumber) {
    TIDGroupList groups;
    groups.LoadFromVariant(GroupPairs({{1, "Основная"}, {2, "Внешняя"}}));
    ASSERT_EQ(groups.Count(), 2);
    int32_t number = 0;
    EXPECT_TRUE(groups.FindNumber("Внешняя", number));
    EXPECT_EQ(number, 2);
    // The old text shows that a failed search clears the name and does not leave the caller's
    // value in place.
    std::string name = "stale";
    EXPECT_FALSE(groups.FindName(7, name));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(groups.FindName(1, name));
    EXPECT_EQ(name, "Основная");
    const std::string duplicate = "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.";
    // A group needs both a free name and a free number. The first attempt repeats a name with the
    // unused number 3, the second repeats the number 2 with an unused name.
    EXPECT_EQ(MessageOf<Exception>([&] { groups.Add(new TIDGroup("Основная", 3)); }), duplicate);
    EXPECT_EQ(MessageOf<Exception>([&] { groups.Add(new TIDGroup("Третья", 2)); }), duplicate);
    EXPECT_EQ(groups.Count(), 2);
    // The second attempt above failed on its number; its name must not stay behind in the name
    // index, or the two indexes would disagree.
    EXPECT_FALSE(groups.FindNumber("Третья", number));
    // A value that is not an array empties the list instead of raising an error.
    groups.LoadFromVariant(Variant(5));
    EXPECT_EQ(groups.Count(), 0);
}

TEST(IDSpacesTest, SpaceListXmlAndVariantForms) {
    // Two elements are to be skipped: one with another name, and one whose name differs from
    // id-space in case alone.
    ComPtr<TXmlDDocument> doc = ParseIDSpaceXml(
        "<ids><id-space local-id=\"3\" global-id=\"Основная\"/><other/><ID-SPACE local-id=\"9\" global-id=\"x\"/>"
        "<id-space local-id=\"1\" global-id=\"{A1}\"/></ids>");
    TIDSpaceList spaces;
    spaces.ReadXml(*doc->GetDocumentElement());
    ASSERT_EQ(spaces.Count(), 2);
    EXPECT_EQ(spaces.GetItem(0)->LocalNumber, 3);
    EXPECT_EQ(spaces.GetItem(0)->GlobalID, "Основная");
    EXPECT_EQ(spaces.GetItem(1)->GlobalID, "{A1}");

    TXmlWriter writer("ids");
    spaces.WriteXml(writer);
    const std::string xml = writer.GetXml();
    EXPECT_NE(xml.find("<id-space local-id=\"3\" global-id=\"Основная\"/>"), std::string::npos) << xml;
    TIDSpaceList again;
    // The written text is read into a second list, so the numbers and names must survive the whole
    // round trip and keep their order.
    again.ReadXml(*ParseIDSpaceXml(xml)->GetDocumentElement());
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.GetItem(1)->LocalNumber, 1);
    EXPECT_EQ(again.FindByGlobalID("{A1}"), again.GetItem(1));
    // Global identifiers are compared with regard to case, so {a1} is not {A1}.
    EXPECT_EQ(again.FindByGlobalID("{a1}"), nullptr);
    EXPECT_EQ(again.FindByLocalNumber(3), again.GetItem(0));

    EXPECT_EQ(MessageOf<Exception>([&] {
                  spaces.ReadXml(*ParseIDSpaceXml("<ids><id-space local-id=\"3\"/></ids>")->GetDocumentElement());
              }),
              "Не задан атрибут \"global-id\" у элемента \"id-space\".");
    // Both attributes are present here, but x3 is not a number, so the error is one of conversion
    // and not of a missing attribute.
    EXPECT_NE(MessageOf<EConvertError>([&] {
                  spaces.ReadXml(*ParseIDSpaceXml("<ids><id-space local-id=\"x3\" global-id=\"a\"/></ids>")
                                      ->GetDocumentElement());
              }),
              "");

    // The list still holds entries from the XML; a count of 2 afterwards shows that loading
    // replaces them and does not add to them.
    spaces.ReadVariant(GroupPairs({{4, "Четвёртая"}, {6, "Шестая"}}));
    ASSERT_EQ(spaces.Count(), 2);
    EXPECT_EQ(spaces.GetItem(1)->LocalNumber, 6);
    EXPECT_EQ(spaces.GetItem(1)->GlobalID, "Шестая");
    spaces.ReadVariant(Variant());
    EXPECT_EQ(spaces.Count(), 0);
}

TEST(IDSpacesTest, MatchingNumbersMissingSpacesWithTheSmallestFreeNumber) {
    TIDConverter converter;
    // B is known to both sides under different numbers, 2 in the database and 1 in the file, while
    // A and C are each known to one side.
    converter.DatabaseSpaces.AddSpace("A", 1);
    converter.DatabaseSpaces.AddSpace("B", 2);
    converter.FileSpaces.AddSpace("B", 1);
    converter.FileSpaces.AddSpace("C", 3);
    converter.MatchSpaces();
    // A is new to the file (number 2, the smallest free), C new to the database (3).
    const TIDSpace* fileA = converter.FileSpaces.FindByGlobalID("A");
    ASSERT_NE(fileA, nullptr);
    // The file already uses 1 and 3, so 2 is free for A; the database uses 1 and 2, so C gets 3
    // there.
    EXPECT_EQ(fileA->LocalNumber, 2);
    EXPECT_TRUE(fileA->Added);
    // The matched number is the one the same space has on the other side: A is 2 in the file and 1
    // in the database.
    EXPECT_EQ(fileA->MatchedNumber, 1);
    const TIDSpace* dbC = converter.DatabaseSpaces.FindByGlobalID("C");
    ASSERT_NE(dbC, nullptr);
    EXPECT_EQ(dbC->LocalNumber, 3);
    EXPECT_TRUE(dbC->Added);
    EXPECT_EQ(converter.DatabaseSpaces.FindByGlobalID("B")->MatchedNumber, 1);
    EXPECT_EQ(converter.FileSpaces.FindByGlobalID("B")->MatchedNumber, 2);
    EXPECT_FALSE(converter.FileSpaces.FindByGlobalID("B")->Added);

    // File numbering into database numbering.
    struct Case {
        const char* In;
        const char* Out;
    };
    // File group 0001 is B and becomes 0002, 0002 is the newly added A and becomes 0001, and 0003
    // is C with the same number on both sides. The last eight digits stay as they are. Text of
    // another length, group 0000 and a group that is no hexadecimal number pass through unchanged.
    for (const Case& c : {Case{"ABC", "ABC"}, Case{"0000000000FF", "0000000000FF"}, Case{"00GZ000000FF", "00GZ000000FF"},
                          Case{"0001000000FF", "0002000000FF"}, Case{"00030000001A", "00030000001A"},
                          Case{"000200000010", "000100000010"}, Case{"", ""}})
        EXPECT_EQ(converter.ConvertID(c.In), c.Out) << c.In;
    // Group 7 is well formed but belongs to no space of the file, so it is an error and is not
    // passed through like the cases above.
    EXPECT_EQ(MessageOf<Exception>([&] { converter.ConvertID("0007000000FF"); }),
              "Ошибка преобразования идентификатора[0007000000FF]: не найдено пространство идентификаторов");
    // Number digits that are no number, after a group of the file: refused
    // with the integer conversion error, never passed on in the file's numbering.
    for (const char* id : {"00020000ZZZZ", "00010000000G", "0001 0000001"})
        EXPECT_THROW(converter.ConvertID(id), EConvertError) << id;

    // An allocator answers for new numbers when set.
    TIDSpaceList spaces;
    // The answers 40 and 41 depend on the name, so getting 40 shows that the name asked for
    // reaches the allocator and that its answer is used as it is.
    spaces.Allocator = [](const std::string& name) { return name == "Z" ? 40 : 41; };
    EXPECT_EQ(spaces.NewLocalNumber("Z"), 40);
    spaces.Allocator = nullptr;
    spaces.AddSpace("Q", 1);
    spaces.AddSpace("R", 3);
    // With 1 and 3 taken and no allocator, the gap at 2 is filled before any number above 3.
    EXPECT_EQ(spaces.NewLocalNumber("S"), 2);
}

class IDSpacesServerTest : public ::testing::Test {
protected:
    // The flag is not a member of the fixture, so the change outlives a test unless the destructor
    // sets it back. The session is attached here because the server fixture must be constructed
    // first.
    IDSpacesServerTest() {
        LogServerErrorsOnly = false;
        session_.Attach(server_);
    }
    ~IDSpacesServerTest() override {
        // A test may end while its connection is still marked as lost; the mark is taken off
        // before the session and the server are destroyed, which happens after this body.
        session_.Db.Disconnected = false;
        LogServerErrorsOnly = true;
    }

    // Members are destroyed in reverse order, so the session goes before the server it is attached
    // to, and the queue goes last.
    TMessageQueue queue_;
    TKorvoServerFixture server_;
    TKorvoServerSession session_;
};

TEST_F(IDSpacesServerTest, ConversionsAreAnsweredFromTheReloadedCache) {
    TIDSpaceServices services(session_.Db);
    const int32_t number = services.RegisterIDSpace("Внешняя группа");
    EXPECT_GT(number, 0);
    // Registering a known name again returns the number it already has and does not make a second
    // group.
    EXPECT_EQ(services.RegisterIDSpace("Внешняя группа"), number);
    // Registering does not fill the cache; the first conversion below does.
    EXPECT_EQ(services.Cache().Count(), 0);
    const std::string expected = ComposeLocalID(static_cast<uint32_t>(number), 255);

    EXPECT_EQ(services.GlobalIDToLocalID("Внешняя группа", 255), expected);
    EXPECT_GT(services.Cache().Count(), 0);
    // The server is no longer asked: the answer comes from the cache.
    session_.Db.Disconnected = true;
    // The connection is now marked as lost, so the same answer as before must come from the cache.
    EXPECT_EQ(services.GlobalIDToLocalID("Внешняя группа", 255), expected);
    std::string space;
    int32_t inGroup = 0;
    services.LocalIDToGlobalID(ComposeLocalID(static_cast<uint32_t>(number), 17), space, inGroup);
    EXPECT_EQ(space, "Внешняя группа");
    EXPECT_EQ(inGroup, 17);
    EXPECT_TRUE(services.IsGlobalID(expected, "Внешняя группа", 255));
    // The name differs from the registered one in the case of its first letter alone, and that is
    // enough for a different group.
    EXPECT_FALSE(services.IsGlobalID(expected, "внешняя группа", 255));
    // An empty identifier gives an empty name and 0 in place of the values left by the call above,
    // and no error.
    services.LocalIDToGlobalID("", space, inGroup);
    EXPECT_EQ(space, "");
    EXPECT_EQ(inGroup, 0);
    // The next step starts from an emptied cache and has to reach the server, so the connection is
    // restored first.
    session_.Db.Disconnected = false;

    // A group the cache does not know is asked for, and the cache reloaded.
    services.ClearCache();
    services.LocalIDToGlobalID(ComposeLocalID(static_cast<uint32_t>(number), 5), space, inGroup);
    EXPECT_EQ(space, "Внешняя группа");
    EXPECT_EQ(inGroup, 5);
    const std::unique_ptr<TIDGroupList> groups = LoadIDGroups(session_.Db);
    // Asking for one unknown group loads the complete list of groups, so the cache is as long as a
    // list loaded separately.
    EXPECT_EQ(services.Cache().Count(), groups->Count());
}

} // namespace
} // namespace korvo::test
