// Label templates evaluated against the built KorvoServer over the land-use
// attribute table and reference book (support/TestSemTables.h) and a table
// with several rows per object: the book's names for the objects' codes,
// fields by caption and by name, widths, rows, and unknown tables and fields.
#include <gtest/gtest.h>

#include <string>

#include "base/BinIds.h"
#include "base/LogFiles.h"
#include "model/MapObjectsClients.h"
#include "model/SemAccess.h"
#include "platform/CodePages.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class SemAccessServerTest : public ::testing::Test {
protected:
    SemAccessServerTest() {
        session_.Open(*info_);
        landUse_ = MakeLandUseTables(session_);
        layerTables_.Add(landUse_.Table);
    }

    std::string Evaluate(const std::string& objectID, const std::string& templ) {
        access_.SetObjectID(objectID);
        return access_.FormatText(templ);
    }

    TMessageQueue queue_; // the session's notifications need one on this thread
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession session_;
    TLandUseTables landUse_;
    TSemTableList layerTables_{nullptr, nullptr};
    TSemTableAccess access_{layerTables_, nullptr};
};

TEST_F(SemAccessServerTest, BookNamesForTheObjectsCodes) {
    EXPECT_EQ(Evaluate("o1", "{Свойства.Код угодья}"), "Пашня");
    EXPECT_EQ(Evaluate("o2", "{Свойства.Код угодья}"), "Лес");
    EXPECT_EQ(Evaluate("o1", "Угодье: {свойства.KOD:8}."), "Угодье:    Пашня.");
    EXPECT_EQ(Evaluate("o2", "{Свойства.ID}/{Свойства.Код угодья:2:1}"), "o2/Лес");
    // An object without a row has no text; the same evaluator serves every object.
    EXPECT_EQ(Evaluate("o9", "<{Свойства.Код угодья}>"), "<>");
    EXPECT_EQ(Evaluate("o1", "{Свойства.Код угодья}"), "Пашня");
}

TEST_F(SemAccessServerTest, UnknownTablesAndFieldsStayInSquareBrackets) {
    EXPECT_EQ(Evaluate("o1", "{Виды угодий.NAME} {Свойства.NAME} {KOD}"),
              "[Виды угодий.NAME] [Свойства.NAME] [KOD]");
    // A field whose name holds the row of a table with one row per object.
    EXPECT_EQ(Evaluate("o1", "{Свойства.KOD.1}"), "[Свойства.KOD.1]");
}

TEST_F(SemAccessServerTest, RowsOfATableWithSeveralRowsPerObject) {
    MakeSemTablesTable(session_.Client(), "ZAMETKI",
                       {{"ID", "String", 12}, {"SIMID", "String", 12}, {"VES", "Float"}}, SemLinkOneToMany);
    InsertSemTablesRows(session_.Client(), "ZAMETKI", {"ID", "SIMID", "VES"},
                        {{Variant("o1"), Variant("1"), Variant(1.25)},
                         {Variant("o1"), Variant("2"), Variant(12.3456)},
                         {Variant("o2"), Variant("1"), Variant(3.0)}});
    layerTables_.Add(session_.Db.CreateSemTable("", "Заметки", "ZAMETKI", SemLinkOneToMany));

    EXPECT_EQ(Evaluate("o1", "{Заметки.VES}"), "1.25,12.3456");
    EXPECT_EQ(Evaluate("o1", "{Заметки.VES.2:0:2}"), Format("%.*f", {2, 12.3456}, UserFormatSettings()));
    EXPECT_EQ(Evaluate("o1", "[{Заметки.VES.3}]"), "[]");
    EXPECT_EQ(Evaluate("o2", "{Свойства.Код угодья}: {Заметки.VES.1}"), "Лес: 3");
}

TEST_F(SemAccessServerTest, MeasuresOfAnObjectInASectorTheDatabaseDoesNotHold) {
    TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    // The server knows the object's layer and sector; the database holds no such sector.
    session_.Db.DbClient().UpdateObjectInfos(
        {{{TBinId{0x000A, 9}, TBinId{0x0006, 1}, TBinId{0x0007, 1}}}, {}});
    TSemTableAccess access(layerTables_, &session_.Db.MapObjects());
    access.SetObjectID("000A00000009");
    const std::string text = access.FormatText("{.Square::2} <{Свойства.Код угодья}>");
    ErrorLog().SetFileName(oldName);

    EXPECT_EQ(text, "[.Square::2] <>");
    const std::string log = ReadFileBytes(dir.Path() / "errors.log");
    const std::string expectedEnd =
        Utf8ToCp1251("На найден объект [000700000001] (Сектора) (TSemTableAccess.FormatText.FormatTableField)\r\n");
    ASSERT_GE(log.size(), expectedEnd.size()) << Cp1251ToUtf8(log);
    EXPECT_EQ(log.substr(log.size() - expectedEnd.size()), expectedEnd);
}

} // namespace
} // namespace korvo::test
