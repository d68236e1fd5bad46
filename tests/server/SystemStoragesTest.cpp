// The twelve system storages on a real SQLite GIS database: every layout
// against a record built by hand, the served raster records of both table
// layouts, the chunks of FetchData, the writing methods with their rows,
// transactions and notifications, refused records, locks, and the sector
// storage's geometry cache.
#include "server/KorvoStorages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TracingZeDb.h"
#include "server/DbUpgrades.h"
#include "server/KorvoDbTestSupport.h"
#include "server/StoragesRig.h"
#include "support/CountedObject.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;
using test::TStorageRecordBytes;
using test::TTracingZeDb;
using Texts = std::vector<std::string>;

// Copies the bytes one for one, zeros included, so binary records can be compared and cut with the
// std::string operations.
std::string StorageBytesText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Keeps every chunk written.
class TStorageChunkRecorder final : public test::TCounted<IResponseWriter> {
public:
    std::vector<std::string> Chunks;

    // A fetch that asks is told to go on, so the chunks recorded are those of a complete fetch.
    bool IsCancelled() override { return false; }
    // One call makes one element, so the size of Chunks is the number of writes. The data is
    // copied because the span does not own its bytes.
    void Write(std::span<const uint8_t> data) override { Chunks.emplace_back(data.begin(), data.end()); }
};

// The identifiers of one chunk of records of recordSize bytes, read by hand:
// Int32 count, then per entry a length byte, 12 bytes and the record.
Texts StorageChunkIds(const std::string& chunk, size_t recordSize) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
    // Little-endian: 2000 entries arrive as D0 07 00 00. The top byte is widened to unsigned
    // first, because a byte promotes to signed int and a value from 128 up would reach the sign
    // bit when shifted by 24.
    const uint32_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    Texts ids;
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // EXPECT_LE reports a cut-off entry but lets the function run on, so the break below is
        // what keeps the reads inside the chunk.
        EXPECT_LE(at + 13 + recordSize, chunk.size());
        if (at + 13 + recordSize > chunk.size()) break;
        // The length byte tells how many of the 12 bytes count, so "A" gives one character. The
        // step to the next entry is the full 13 + recordSize whatever that length is.
        ids.push_back(chunk.substr(at + 1, bytes[at]));
        at += 13 + recordSize;
    }
    // Bytes left over after the last entry mean that the count or recordSize does not match the
    // chunk.
    EXPECT_EQ(at, chunk.size());
    return ids;
}

// Rows go in through file, straight to the database, while the storages work through traced, so
// Trace holds what the storages did and none of a test's own SQL. A test adds its rows first and
// calls Open afterwards, because opening loads the tables. The members are destroyed in reverse
// order: rig before traced, and both before the database file they work on.
struct SystemStoragesTest : ::testing::Test {
    KorvoDbFile file;
    ComPtr<TTracingZeDb> traced;
    test::TStoragesRig rig;

    SystemStoragesTest() {
        int32_t version = 0;
        // The tables are made on the plain database before the tracing wrapper exists, so their
        // creation leaves no entries in Trace.
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        traced = ComPtr<TTracingZeDb>(new TTracingZeDb(file.Db()));
    }

    // Opening itself may send notices and run statements. Both are thrown away here, so later
    // checks see just what the test caused. When rig.Open throws, the two clearing steps are
    // skipped.
    void Open(bool readOnly = false) {
        rig.Open(ComPtr<IZeDb>(traced.Get()), readOnly);
        rig.notices.Take();
        traced->Trace.clear();
    }
    TStorageObject& Storage(const std::string& name) const { return rig.Storage(name); }
    // The record as the storage serves it. Tests pair it with Rows, which asks the database, to
    // check both sides of a write.
    std::string Data(const std::string& name, const std::string& id) const {
        return StorageBytesText(Storage(name).GetData(id));
    }
    std::string Rows(const std::string& sql) const { return file.Rows(sql); }
    Texts Notices() { return rig.notices.Take(); }
    // Goes around the storage, so none of its checks apply and identifiers of any length or letter
    // case can be planted. The arguments are pasted into the SQL text and must not contain a
    // single quote.
    void AddProject(const std::string& id, const std::string& name) const {
        file.Exec({"INSERT INTO KORVO_PROJECTS (ID, PROJECTNAME, GPID) VALUES ('" + id + "', '" + name + "', '')"});
    }
    // 129 bytes of name and 13 of identifier make the 142 bytes of a Projects record. The name has
    // to be given in the record's one-byte encoding, not in UTF-8.
    static std::string ProjectRecord(std::string_view name, std::string_view gpid) {
        return TStorageRecordBytes().Text(name, 129).Id(gpid).Str();
    }
};

// ---- the list

TEST_F(SystemStoragesTest, TheTwelveInOrderWithTheirTablesAndSubjects) {
    // The order is part of what is checked: the tests below reach Maps, Rasters and Sectors by
    // their positions 3, 5 and 10.
    const Texts expected{"Projects:KORVO_PROJECTS",  "ProjectContents:KORVO_PROJMAPS", "Areas:KORVO_AREAS",
                         "Maps:KORVO_MAPS",          "RasterMaps:KORVO_RASTMAPS",      "Rasters:KORVO_RASTERS",
                         "Layers:KORVO_LAYERS",      "Styles:KORVO_STYLES",            "SemTables:KORVO_SEMTABLS",
                         "Relations:KORVO_RELATION", "Sectors:KORVO_SECTORS",          "RefBooks:KORVO_REFBOOKS"};
    ASSERT_EQ(rig.storages.Count(), size_t(SystemStorageCount));
    Texts names;
    for (size_t i = 0; i < rig.storages.Count(); ++i) {
        TStorageObject& storage = rig.storages.Get(i);
        names.push_back(storage.StorageName() + ":" + storage.AttrDefs().TableName);
        // Registering a name again has to return the number it already has, which is how the
        // subject's name can be checked through its number.
        EXPECT_EQ(storage.GetNotifySubject(), rig.notify.RegisterSubject("SysStorage" + storage.StorageName()));
    }
    EXPECT_EQ(names, expected);
    // These two need classes of their own: rasters turn table rows into a different served form,
    // and sectors carry a geometry cache.
    EXPECT_NE(dynamic_cast<TRasterStorage*>(&rig.storages.Get(5)), nullptr);
    EXPECT_NE(dynamic_cast<TSectorStorage*>(&rig.storages.Get(10)), nullptr);
}

// Addresses are compared, so the lookup must return the very object in the list and not an equal
// one. Letter case counts for storage names, unlike for the record identifiers tested further
// down.
TEST_F(SystemStoragesTest, FindByNameIsExact) {
    EXPECT_EQ(&rig.storages.FindByName("Maps"), &rig.storages.Get(3));
    EXPECT_EQ(MessageOf<Exception>([&] { rig.storages.FindByName("maps"); }), "Не найден список объектов (maps)");
}

// ---- layouts

TEST_F(SystemStoragesTest, EveryLayoutAgainstARecordBuiltByHand) {
    using R = TStorageRecordBytes;
    // One storage with the tail of its INSERT statement and the bytes it should serve. The size is
    // written out as a separate number, so a slip in the hand-built record cannot hide a wrong
    // length: Maps is 13 + 65 + 2 + 8 + 8 = 96, with no padding between fields.
    struct Case {
        std::string storage;
        std::string insert;
        std::string record;
        size_t size;
    };
    // The values within a row differ so that swapped fields show. Columns and record fields do not
    // follow the same order: Areas bounds are served left, bottom, right, top, while the Rasters
    // integers go left, top, right, bottom. Sectors leaves OBJECTS out of its record and RefBooks
    // leaves out USECOUNT. A blob takes a four-byte length before its bytes, so the three bytes of
    // Styles add 7.
    const Case cases[]{
        {"Projects", "KORVO_PROJECTS (ID, PROJECTNAME, GPID) VALUES ('I', 'Проект', '000100000002')",
         R().Text("\xCF\xF0\xEE\xE5\xEA\xF2", 129).Id("000100000002").Str(), 142},
        {"ProjectContents", "KORVO_PROJMAPS (ID, PROJECTID, PLANEID) VALUES ('I', '000100000001', '000100000003')",
         R().Id("000100000001").Id("000100000003").Str(), 26},
        {"Areas",
         "KORVO_AREAS (ID, AREANAME, BOUNDSL, BOUNDSR, BOUNDST, BOUNDSB, MEASUREMENT, NORTHANGLE) "
         "VALUES ('I', 'Area', 1.5, 3.5, 4.5, 2.5, 2, 30)",
         R().Text("Area", 65).Double(1.5).Double(2.5).Double(3.5).Double(4.5).Int32(2).Double(30).Str(), 109},
        {"Maps",
         "KORVO_MAPS (ID, GPID, MAPNAME, MAPTYPE, VISIBLEMIN, VISIBLEMAX) "
         "VALUES ('I', '000100000002', 'Map', 3, 0.5, 1000)",
         R().Id("000100000002").Text("Map", 65).Int16(3).Double(0.5).Double(1000).Str(), 96},
        {"RasterMaps",
         "KORVO_RASTMAPS (ID, OFFSETX, OFFSETY, TABSIZEX, TABSIZEY, TABDIVX, TABDIVY, TABNUMSTEPX, TABNUMSTEPY, "
         "TABNUMSTARTX, TABNUMSTARTY, XDIR, YDIR, COLOR) VALUES ('I', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 255)",
         R().Double(1).Double(2).Double(3).Double(4).Int32(5).Int32(6).Int32(7).Int32(8).Int32(9).Int32(10)
             .Byte(1).Byte(0).Int32(255).Str(),
         62},
        {"Rasters",
         "KORVO_RASTERS (ID, PLANEID, NUMX, NUMY, FILENAME, REPERLEFT, REPERRIGHT, REPERTOP, REPERBOTTOM, COLOR) "
         "VALUES ('I', '000100000004', 2, 3, 'D:\\r.bmp', 10, 30, 20, 40, 7)",
         R().Id("000100000004").Int32(2).Int32(3).Text("D:\\r.bmp", 256).Int32(10).Int32(20).Int32(30).Int32(40)
             .Int32(7).Byte(1).Zeros(32).Str(),
         330},
        {"Layers",
         "KORVO_LAYERS (ID, PLANEID, LAYERNAME, VISIBLEMIN, VISIBLEMAX, ROOTSECTORID) "
         "VALUES ('I', '000100000003', 'Roads', 1, 2, '000100000009')",
         R().Id("000100000003").Text("Roads", 129).Double(1).Double(2).Id("000100000009").Str(), 171},
        {"Styles", "KORVO_STYLES (ID, LAYERID, STYLENAME, DATA) VALUES ('I', '000100000005', 'Style', X'0A0B00')",
         R().Id("000100000005").Text("Style", 65).Blob(std::string("\x0A\x0B\x00", 3)).Str(), 78 + 7},
        {"SemTables",
         "KORVO_SEMTABLS (ID, LAYERID, SEMTABLENAME, TABLENAME, LINKTYPE, REFBOOKFIELD) "
         "VALUES ('I', '000100000005', 'Attrs', 'T_ATTRS', 2, X'01')",
         R().Id("000100000005").Text("Attrs", 65).Text("T_ATTRS", 65).Byte(2).Blob("\x01").Str(), 144 + 5},
        {"Relations",
         "KORVO_RELATION (ID, RELATIONNAME, REACTION1, REACTION2, LAYER1ID, LAYER2ID) "
         "VALUES ('I', 'Rel', 1, 2, '000100000005', '000100000006')",
         R().Text("Rel", 64).Byte(1).Byte(2).Id("000100000005").Id("000100000006").Str(), 92},
        {"Sectors",
         "KORVO_SECTORS (ID, LAYERID, BOUNDSL, BOUNDSR, BOUNDST, BOUNDSB, S0, S1, S2, S3, OBJECTS) "
         "VALUES ('I', '000100000005', 1, 3, 4, 2, 'A', 'B', 'C', 'D', X'FFFF')",
         R().Id("000100000005").Double(1).Double(2).Double(3).Double(4).Id("A").Id("B").Id("C").Id("D").Str(),
         97},
        {"RefBooks",
         "KORVO_REFBOOKS (ID, REFBOOKNAME, BDEALIAS, TABLENAME, REFBOOKTYPE, USECOUNT) "
         "VALUES ('I', 'Book', 'Alias', 'T_BOOK', 3, 9)",
         R().Text("Book", 65).Text("Alias", 65).Text("T_BOOK", 65).Byte(3).Str(), 196},
    };
    for (const Case& c : cases) file.Exec({"INSERT INTO " + c.insert});
    Open();
    for (const Case& c : cases) {
        const std::string record = Data(c.storage, "I");
        EXPECT_EQ(record.size(), c.size) << c.storage;
        // Compared as hex so that a failure shows readable bytes instead of raw binary.
        EXPECT_EQ(test::ToHex(record), test::ToHex(c.record)) << c.storage;
    }
    // Offsets the layouts name.
    const std::string area = Data("Areas", "I");
    // 65 bytes of name, four doubles and an Int32 come first: 65 + 32 + 4 = 101. The north angle
    // is the last 8 bytes.
    EXPECT_EQ(area.substr(101), TStorageRecordBytes().Double(30).Str());
    // The map type follows the 13-byte identifier and the 65-byte name, hence offset 78.
    EXPECT_EQ(Data("Maps", "I").substr(78, 2), TStorageRecordBytes().Int16(3).Str());
}

// A text field spends its first byte on the length, so a 64-byte field holds 63 characters and a
// 65-byte field 64. Longer text is cut silently; it does not fail the load.
TEST_F(SystemStoragesTest, LongTextsAreCutToTheirFields) {
    std::string cyrillic;
    // In UTF-8 this letter takes two bytes, so the string is 140 bytes long. The cut has to come
    // after the conversion to one byte per letter: cutting the UTF-8 at 64 bytes would leave 32
    // letters.
    for (int i = 0; i < 70; ++i) cyrillic += "к";
    // SQLite does not enforce the declared VARCHAR length, so the overlong values are stored whole
    // and it is the storage that has to cut them.
    file.Exec({"INSERT INTO KORVO_RELATION (ID, RELATIONNAME) VALUES ('R', '" + std::string(70, 'r') + "')",
               "INSERT INTO KORVO_AREAS (ID, AREANAME) VALUES ('A', '" + std::string(80, 'a') + "')",
               "INSERT INTO KORVO_MAPS (ID, MAPNAME) VALUES ('M', '" + cyrillic + "')"});
    Open();
    EXPECT_EQ(Data("Relations", "R").substr(0, 64), TStorageRecordBytes().Text(std::string(63, 'r'), 64).Str());
    EXPECT_EQ(Data("Areas", "A").substr(0, 65), TStorageRecordBytes().Text(std::string(64, 'a'), 65).Str());
    // Cyrillic letters take one byte each.
    EXPECT_EQ(Data("Maps", "M").substr(13, 65), TStorageRecordBytes().Text(std::string(64, '\xEA'), 65).Str());
}

// The reference book type is served as one byte, and 300 does not fit in 0 to 255. The load raises
// an error instead of serving the low byte, 44.
TEST_F(SystemStoragesTest, AByteColumnOutOfRangeFailsTheOpen) {
    file.Exec({"INSERT INTO KORVO_REFBOOKS (ID, REFBOOKTYPE) VALUES ('B', 300)"});
    EXPECT_EQ(MessageOf<ERangeError>([&] { Open(); }), "Range check error");
    // A load that fails partway must not leave the records read so far in the cache.
    EXPECT_TRUE(Storage("RefBooks").Cache().empty());
}

// ---- rasters

TEST_F(SystemStoragesTest, RastersOfTheOlderLayoutServeAlignDoubles) {
    // The fixture has already made the newer table, so it is replaced before Open. The columns of
    // the table are all that differs here; Open is given no hint about the layout.
    file.Exec({"DROP TABLE KORVO_RASTERS",
               "CREATE TABLE KORVO_RASTERS (ID VARCHAR(12), PLANEID VARCHAR(12), NUMX INTEGER, NUMY INTEGER, "
               "FILENAME VARCHAR(256), ALIGNLEFT FLOAT, ALIGNRIGHT FLOAT, ALIGNBOTTOM FLOAT, ALIGNTOP FLOAT, "
               "COLOR INTEGER)",
               "INSERT INTO KORVO_RASTERS VALUES ('Z', 'P', 1, 2, 'z.bmp', 0, 0, 0, 0, 7)",
               "INSERT INTO KORVO_RASTERS VALUES ('N', 'P', 1, 2, 'n.bmp', 1.5, 3.5, 2.5, 4.5, 7)",
               "INSERT INTO KORVO_RASTERS VALUES ('T', 'P', 1, 2, 't.bmp', 0, 0, 0, -1, 7)"});
    Open();
    // The record keeps the 330 bytes of the newer layout: the four integers are zero, the flag
    // byte after the colour is 0 instead of 1, and the doubles hold the alignment in the order
    // left, bottom, right, top.
    const auto served = [](std::string_view name, int32_t color, double l, double b, double r, double t) {
        return TStorageRecordBytes()
            .Id("P")
            .Int32(1)
            .Int32(2)
            .Text(name, 256)
            .Zeros(16)
            .Int32(color)
            .Byte(0)
            .Double(l)
            .Double(b)
            .Double(r)
            .Double(t)
            .Str();
    };
    // The colour 7 in the row is not served. With all four align values at zero the record carries
    // 255 instead.
    EXPECT_EQ(test::ToHex(Data("Rasters", "Z")), test::ToHex(served("z.bmp", 255, 0, 0, 0, 0)));
    EXPECT_EQ(test::ToHex(Data("Rasters", "N")), test::ToHex(served("n.bmp", 32768, 1.5, 2.5, 3.5, 4.5)));
    // One value other than zero is enough for 32768, and a negative one counts too: here just the
    // top is set, to -1.
    EXPECT_EQ(test::ToHex(Data("Rasters", "T")), test::ToHex(served("t.bmp", 32768, 0, 0, 0, -1)));
}

TEST_F(SystemStoragesTest, RasterWritesDecodeThe297BytesAndCacheTheServedForm) {
    Open();
    const std::string written = TStorageRecordBytes()
                                    .Id("000100000004")
                                    .Int32(5)
                                    .Int32(6)
                                    .Text("a.bmp", 256)
                                    .Int32(1)
                                    .Int32(2)
                                    .Int32(3)
                                    .Int32(4)
                                    .Int32(9)
                                    .Str();
    // 13 + 4 + 4 + 256 + 4 * 4 + 4 = 297. The assertion ties the hand-built record to the
    // storage's own constant before anything is derived from it.
    ASSERT_EQ(written.size(), TRasterStorage::WrittenRecordSize);
    // The 33 bytes added bring the record to the served 330: flag 1, then four doubles of zero.
    const std::string served = written + TStorageRecordBytes().Byte(1).Zeros(32).Str();
    TStorageObject& rasters = Storage("Rasters");
    // A record as served, its doubles set by the client, and one of the write layout only.
    const std::string full = written + TStorageRecordBytes().Byte(0).Double(1).Double(2).Double(3).Double(4).Str();
    // The flag 0 and the doubles 1 to 4 at the end of this record are dropped. Both appends must
    // leave the same served form and the same row contents, whichever length the client sends.
    const std::string a = rasters.AppendData("A", test::Bytes(full));
    const std::string b = rasters.AppendData("B", test::Bytes(written));
    EXPECT_EQ(Data("Rasters", a), served);
    EXPECT_EQ(Data("Rasters", b), served);
    // The record order left, top, right, bottom has to land in the columns of those names, so 1,
    // 2, 3, 4 come back unswapped when selected in that order.
    EXPECT_EQ(Rows("SELECT ID, PLANEID, NUMX, NUMY, FILENAME, REPERLEFT, REPERTOP, REPERRIGHT, REPERBOTTOM, COLOR "
                   "FROM KORVO_RASTERS ORDER BY ID"),
              "A|000100000004|5|6|a.bmp|1|2|3|4|9\nB|000100000004|5|6|a.bmp|1|2|3|4|9");
    // What the rows read back as.
    rasters.LoadAll();
    // Before LoadAll the answer came from what the append cached. Now it is built from the row,
    // and the two must agree.
    EXPECT_EQ(Data("Rasters", a), served);
}

// ---- fetching

TEST_F(SystemStoragesTest, FetchDataSendsOneChunkInIdentifierOrder) {
    // Added out of order and in mixed case. The chunk must come out as A, b, C, an order that
    // ignores case; a comparison of byte values would put C before b.
    AddProject("b", "two");
    AddProject("A", "one");
    AddProject("C", "three");
    Open();
    const ComPtr<TStorageChunkRecorder> writer(new TStorageChunkRecorder);
    Storage("Projects").FetchData(*writer);
    ASSERT_EQ(writer->Chunks.size(), 1u);
    // The count appears once at the head, then 13 + 142 bytes per entry: 4 + 3 * 155 = 469 bytes
    // in all.
    const std::string expected = TStorageRecordBytes().Int32(3).Id("A").Str() + ProjectRecord("one", "") +
                                 TStorageRecordBytes().Id("b").Str() + ProjectRecord("two", "") +
                                 TStorageRecordBytes().Id("C").Str() + ProjectRecord("three", "");
    EXPECT_EQ(test::ToHex(writer->Chunks[0]), test::ToHex(expected));
    // The reader form answers the same chunk.
    const ComPtr<IResponseReader> reader = Storage("Projects").FetchData();
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(reader->ReadResponse(chunk));
    EXPECT_EQ(StorageBytesText(chunk), expected);
    // The end of the data is reported by false, not by an empty chunk.
    EXPECT_FALSE(reader->ReadResponse(chunk));
}

// An empty table gives no write at all, not a chunk with a count of zero, so a receiver must
// accept an answer without chunks.
TEST_F(SystemStoragesTest, FetchDataOfAnEmptyTableSendsNothing) {
    Open();
    const ComPtr<TStorageChunkRecorder> writer(new TStorageChunkRecorder);
    Storage("Maps").FetchData(*writer);
    EXPECT_TRUE(writer->Chunks.empty());
}

TEST_F(SystemStoragesTest, FetchDataCutsChunksOnceTheyExceed99999Bytes) {
    // Eight hex digits with leading zeros make text order and number order the same, so the rows
    // run from 000100000001 to 0001000007D0, which is 2000.
    file.Exec({"WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 2000) "
               "INSERT INTO KORVO_PROJECTS (ID, PROJECTNAME, GPID) SELECT printf('0001%08X', v), 'Project ' || v, "
               "'' FROM n"});
    Open();
    const ComPtr<TStorageChunkRecorder> writer(new TStorageChunkRecorder);
    Storage("Projects").FetchData(*writer);
    // The length byte, 12 identifier bytes and the Projects record: 155 bytes per entry.
    constexpr size_t kEntry = 13 + 142;
    ASSERT_EQ(writer->Chunks.size(), 4u);
    Texts all;
    for (size_t i = 0; i < writer->Chunks.size(); ++i) {
        const std::string& chunk = writer->Chunks[i];
        // A chunk is closed after the entry that takes it over the limit, so it can exceed the
        // limit by no more than that one entry.
        EXPECT_LE(chunk.size(), StorageFetchChunkBytes + kEntry);
        // The last chunk holds what remains and may be short: three chunks of 646 entries leave
        // 62, which is 9614 bytes.
        if (i + 1 < writer->Chunks.size()) {
            EXPECT_GT(chunk.size(), StorageFetchChunkBytes);
        }
        const Texts ids = StorageChunkIds(chunk, 142);
        // Joined across the chunks, so that an entry lost or out of order at a chunk border shows
        // in the checks after the loop.
        all.insert(all.end(), ids.begin(), ids.end());
    }
    // 645 entries take 4 + 645 * 155 = 99979 bytes, still within the limit; the 646th brings the
    // chunk to 100134 and closes it.
    EXPECT_EQ(StorageChunkIds(writer->Chunks[0], 142).size(), 646u);
    ASSERT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.front(), "000100000001");
    EXPECT_EQ(all.back(), "0001000007D0");
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// ---- writes

TEST_F(SystemStoragesTest, AppendWithoutIdentifierMakesOneAndAnnouncesIt) {
    Open();
    TStorageObject& projects = Storage("Projects");
    const std::string record = ProjectRecord("\xCD\xEE\xE2\xFB\xE9", "000100000002");
    const std::string id = projects.AppendData("", test::Bytes(record));
    // The group 1 in four hex digits, then the counter in eight. A new database has the counter at
    // 1000 and it is raised before use, so the first identifier ends in 1001, hex 3E9.
    EXPECT_EQ(id, "0001000003E9");
    EXPECT_EQ(Data("Projects", id), record);
    EXPECT_EQ(Rows("SELECT ID, PROJECTNAME, GPID FROM KORVO_PROJECTS"), "0001000003E9|Новый|000100000002");
    // The number after s tells the operation: 0 append, 1 update, 2 delete, 3 lock and 4 unlock in
    // these tests. The identifier made by the storage is in the notice, so listeners learn it too.
    EXPECT_EQ(Notices(), Texts{"SysStorageProjects:s0|0001000003E9"});
    // An identifier given is used as it is.
    EXPECT_EQ(projects.AppendData("X1", test::Bytes(record)), "X1");
    EXPECT_EQ(Notices(), Texts{"SysStorageProjects:s0|X1"});
}

TEST_F(SystemStoragesTest, AppendWithoutIdentifierWritesTheCounterAndTheRowInOneTransaction) {
    Open();
    Storage("Projects").AppendData("", test::Bytes(ProjectRecord("one", "")));
    // The counter is written before the row and both are committed together, so a stored row
    // cannot have an identifier that the stored counter has not reached.
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "UPDATE KORVO_DBINFO:1", "INSERT KORVO_PROJECTS:1", "COMMIT"}));
    EXPECT_EQ(Rows("SELECT IDNUMBER FROM KORVO_DBINFO"), "1001");
    // Inside the caller's transaction nothing more is opened.
    traced->Trace.clear();
    // Begun through the tracing wrapper, so the caller's own BEGIN and COMMIT are in the trace. A
    // transaction opened by the storage would add a second pair.
    traced->BeginTransaction();
    Storage("Projects").AppendData("", test::Bytes(ProjectRecord("two", "")));
    traced->Commit();
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "UPDATE KORVO_DBINFO:1", "INSERT KORVO_PROJECTS:1", "COMMIT"}));
    EXPECT_EQ(Rows("SELECT ID FROM KORVO_PROJECTS ORDER BY ID"), "0001000003E9\n0001000003EA");
}

TEST_F(SystemStoragesTest, AFailedAppendStillUsesUpItsIdentifier) {
    Open();
    TStorageObject& projects = Storage("Projects");
    // Fails the second statement of the transaction, when the counter has already been written and
    // there is something to roll back.
    traced->FailOn = "INSERT KORVO_PROJECTS";
    EXPECT_EQ(MessageOf<Exception>([&] { projects.AppendData("", test::Bytes(ProjectRecord("lost", ""))); }),
              "traced failure: INSERT KORVO_PROJECTS:1");
    // The rollback also takes the counter back to 1000. The last UPDATE, outside the transaction,
    // writes 1001 again so that the identifier already handed out is not given to another record.
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "UPDATE KORVO_DBINFO:1", "INSERT KORVO_PROJECTS:1", "ROLLBACK",
                                    "UPDATE KORVO_DBINFO:1"}));
    EXPECT_EQ(Rows("SELECT IDNUMBER FROM KORVO_DBINFO"), "1001");
    EXPECT_EQ(Rows("SELECT count(*) FROM KORVO_PROJECTS"), "0");
    // The cache and the listeners may learn of a record only after its row is in, so a failed
    // insert leaves no trace in either.
    EXPECT_TRUE(projects.Cache().empty());
    EXPECT_TRUE(Notices().empty());
    // FailOn is not reset here, so the tracer's failure has to strike just once. The identifier is
    // 1002, hex 3EA, because 1001 was used up.
    EXPECT_EQ(projects.AppendData("", test::Bytes(ProjectRecord("next", ""))), "0001000003EA");
}

TEST_F(SystemStoragesTest, UpdateWritesEveryColumnAndReplacesTheRecord) {
    AddProject("P", "old");
    Open();
    // Bytes beyond the 142 of the layout are accepted and dropped; they reach neither the row nor
    // the cached record.
    const std::string record = ProjectRecord("new", "000100000007") + "ignored";
    Storage("Projects").UpdateData("p", test::Bytes(record));
    EXPECT_EQ(Rows("SELECT ID, PROJECTNAME, GPID FROM KORVO_PROJECTS"), "P|new|000100000007");
    EXPECT_EQ(Data("Projects", "P"), ProjectRecord("new", "000100000007"));
    // The row and the notice spell the identifier as the table does.
    EXPECT_EQ(Notices(), Texts{"SysStorageProjects:s1|P"});
    // A single statement needs no transaction around it, so none is opened.
    EXPECT_EQ(traced->Trace, Texts{"UPDATE KORVO_PROJECTS:1"});
}

TEST_F(SystemStoragesTest, BlobLayoutsRoundTrip) {
    Open();
    // The blob is far longer than the fixed part: 78 bytes, a four-byte length and 1000 bytes of
    // data make 1082.
    const std::string record = TStorageRecordBytes().Id("L").Text("S", 65).Blob(std::string(1000, '\x7F')).Str();
    Storage("Styles").AppendData("S1", test::Bytes(record));
    EXPECT_EQ(Rows("SELECT ID, LAYERID, STYLENAME, length(DATA) FROM KORVO_STYLES"), "S1|L|S|1000");
    // Drops what the append cached, so the comparison below is with a record rebuilt from the row.
    Storage("Styles").LoadAll();
    EXPECT_EQ(Data("Styles", "S1"), record);
}

TEST_F(SystemStoragesTest, BadRecordsAreRefusedBeforeAnythingIsWritten) {
    AddProject("P", "old");
    Open();
    TStorageObject& projects = Storage("Projects");
    std::string badLength = ProjectRecord("x", "");
    // The first byte is the length of the name. 200 is more than the 128 characters its field can
    // hold.
    badLength[0] = char(200);
    // The first record is one byte short of 142, the second has the right size but a length that
    // cannot be true. Both get the same error from append and from update.
    const std::string records[]{ProjectRecord("x", "").substr(0, 141), badLength};
    for (const std::string& record : records) {
        EXPECT_EQ(MessageOf<Exception>([&] { projects.AppendData("N", test::Bytes(record)); }), test::EndOfData);
        EXPECT_EQ(MessageOf<Exception>([&] { projects.UpdateData("P", test::Bytes(record)); }), test::EndOfData);
    }
    // The blob claims five bytes and three follow, so the length has to be checked against what is
    // left of the record.
    const std::string badBlob = TStorageRecordBytes().Id("L").Text("S", 65).Int32(5).Str() + "abc";
    EXPECT_EQ(MessageOf<Exception>([&] { Storage("Styles").AppendData("S", test::Bytes(badBlob)); }),
              test::EndOfData);
    // There is not even a BEGIN: the record is decoded in full before the database is touched.
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Rows("SELECT ID, PROJECTNAME FROM KORVO_PROJECTS"), "P|old");
    EXPECT_EQ(projects.Cache().size(), 1u);
    // Not even an identifier was spent.
    EXPECT_EQ(Rows("SELECT IDNUMBER FROM KORVO_DBINFO"), "1000");
}

// SQLite compares text case-sensitively by default, so its primary key would accept AB beside ab.
// The refusal has to come from the storage's own list, and before the INSERT, or the table would
// gain a row that stops the next open.
TEST_F(SystemStoragesTest, AnIdentifierDifferingOnlyInCaseIsRefusedBeforeTheInsert) {
    AddProject("ab", "old");
    Open();
    EXPECT_EQ(MessageOf<EStringListError>([&] { Storage("Projects").AppendData("AB", test::Bytes(ProjectRecord("n", ""))); }),
              "String list does not allow duplicates");
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_EQ(Rows("SELECT ID FROM KORVO_PROJECTS"), "ab");
}

// The other side of the rule above: such a pair planted directly in the table cannot be listed, so
// the open fails and keeps neither record.
TEST_F(SystemStoragesTest, ATableWithIdentifiersDifferingOnlyInCaseDoesNotOpen) {
    AddProject("ab", "one");
    AddProject("AB", "two");
    EXPECT_EQ(MessageOf<EStringListError>([&] { Open(); }), "String list does not allow duplicates");
    EXPECT_TRUE(Storage("Projects").Cache().empty());
}

TEST_F(SystemStoragesTest, UnknownIdentifiersNameTheOperation) {
    AddProject("P", "old");
    Open();
    EXPECT_EQ(MessageOf<Exception>([&] { Storage("Maps").GetData("M9"); }),
              "Ошибка получения данных: не найден идентификатор Maps[M9]");
    EXPECT_EQ(MessageOf<Exception>([&] { Storage("Projects").Delete("Q"); }),
              "Ошибка удаления данных: не найден идентификатор Projects[Q]");
    // The record is a complete one of 142 bytes, empty texts included, so the error can only be
    // about the identifier.
    EXPECT_EQ(MessageOf<Exception>([&] { Storage("Projects").UpdateData("Q", test::Bytes(ProjectRecord("", ""))); }),
              "Ошибка обновления данных: не найден идентификатор Projects[Q]");
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Rows("SELECT ID, PROJECTNAME FROM KORVO_PROJECTS"), "P|old");
}

// ---- deleting

constexpr const char* kStorageAclRow = "INSERT INTO KORVO_ACL (OBJECTID, SUBCLASSID, USERID, USERKIND, SETOPERATIONS, "
                                       "CLEAROPERATIONS) VALUES ('000100000001', 'NOID', '000000000003', 0, 1, 0)";

TEST_F(SystemStoragesTest, DeleteDropsTheAccessListsAndTheRowInOneTransaction) {
    AddProject("000100000001", "gone");
    AddProject("000100000002", "stays");
    // The access list row carries the identifier of the first project as its OBJECTID, which is
    // how the delete finds it.
    file.Exec({kStorageAclRow});
    Open();
    Storage("Projects").Delete("000100000001");
    // Access lists first, then the row, in one transaction, so neither can remain without the
    // other when a statement fails.
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "DELETE KORVO_ACL:1", "DELETE KORVO_PROJECTS:1", "COMMIT"}));
    EXPECT_EQ(Rows("SELECT ID FROM KORVO_PROJECTS"), "000100000002");
    EXPECT_EQ(Rows("SELECT count(*) FROM KORVO_ACL"), "0");
    // The lists held in memory by the users object must follow the table; checking KORVO_ACL alone
    // would not show a stale one.
    EXPECT_EQ(rig.users->ACLs().Find("000100000001", "NOID"), nullptr);
    EXPECT_EQ(Storage("Projects").Cache().size(), 1u);
    const Texts notices = Notices();
    ASSERT_FALSE(notices.empty());
    // Dropping the access lists may send notices of its own, so just the last one is checked: the
    // storage announces the delete when all else is done.
    EXPECT_EQ(notices.back(), "SysStorageProjects:s2|000100000001");
}

// SQLite would match no row for AB1, since its comparison is case-sensitive. The statement has to
// use the spelling kept in the cache, or the record would vanish from memory and stay in the
// table.
TEST_F(SystemStoragesTest, AnIdentifierInAnotherCaseDeletesTheRowAsTheTableSpellsIt) {
    AddProject("ab1", "gone");
    Open();
    Storage("Projects").Delete("AB1");
    EXPECT_EQ(Rows("SELECT count(*) FROM KORVO_PROJECTS"), "0");
    EXPECT_TRUE(Storage("Projects").Cache().empty());
    EXPECT_EQ(Notices(), Texts{"SysStorageProjects:s2|ab1"});
}

// The storage joins the caller's transaction and leaves its end to the caller. The access list
// statement is sent although this project has no lists.
TEST_F(SystemStoragesTest, DeleteInsideAnOpenTransactionOpensNoOther) {
    AddProject("000100000001", "gone");
    Open();
    traced->BeginTransaction();
    Storage("Projects").Delete("000100000001");
    traced->Rollback();
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "DELETE KORVO_ACL:1", "DELETE KORVO_PROJECTS:1", "ROLLBACK"}));
}

TEST_F(SystemStoragesTest, AFailedDeleteLeavesRowsAccessListsAndCacheAsTheyWere) {
    AddProject("000100000001", "kept");
    file.Exec({kStorageAclRow});
    Open();
    // Fails the second delete, so the access list is already gone inside the transaction and the
    // rollback has to bring it back.
    traced->FailOn = "DELETE KORVO_PROJECTS";
    EXPECT_EQ(MessageOf<Exception>([&] { Storage("Projects").Delete("000100000001"); }),
              "traced failure: DELETE KORVO_PROJECTS:1");
    // The access lists are read again after the rollback.
    ASSERT_GE(traced->Trace.size(), 4u);
    // Just the first four entries are compared, because more may follow them. The size check above
    // keeps begin() + 4 within the trace.
    EXPECT_EQ(Texts(traced->Trace.begin(), traced->Trace.begin() + 4),
              (Texts{"BEGIN", "DELETE KORVO_ACL:1", "DELETE KORVO_PROJECTS:1", "ROLLBACK"}));
    EXPECT_EQ(Rows("SELECT ID FROM KORVO_PROJECTS"), "000100000001");
    EXPECT_EQ(Rows("SELECT count(*) FROM KORVO_ACL"), "1");
    EXPECT_NE(rig.users->ACLs().Find("000100000001", "NOID"), nullptr);
    EXPECT_EQ(Storage("Projects").Cache().size(), 1u);
    // Notices from other subjects are allowed here, but none may say that the project was deleted.
    for (const std::string& notice : Notices()) EXPECT_EQ(notice.find("SysStorageProjects"), std::string::npos);
}

// ---- locks, closed and read-only storages

TEST_F(SystemStoragesTest, LocksAreByNameAndAnnounced) {
    Open();
    TStorageObject& maps = Storage("Maps");
    // Locking does not look the identifier up, so a name that is in no table can be locked as
    // well.
    maps.Lock("NOT-IN-TABLE");
    // The lock's name is the storage name, a backslash and the identifier, and letter case does
    // not matter: the lower-case query finds the lock taken in capitals.
    EXPECT_EQ(rig.locks.Query(0, "maps\\not-in-table").State, TLockState::Mine);
    maps.UnLock("NOT-IN-TABLE");
    EXPECT_EQ(rig.locks.Count(), 0u);
    EXPECT_EQ(Notices(), (Texts{"SysStorageMaps:s3|NOT-IN-TABLE", "SysStorageMaps:s4|NOT-IN-TABLE"}));
    // A second unlock is an error and not a silent success, and it announces nothing.
    EXPECT_EQ(MessageOf<Exception>([&] { maps.UnLock("NOT-IN-TABLE"); }), UnlockFreeText);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(SystemStoragesTest, AClosedStorageAnswersOnlyItsSubject) {
    TStorageObject& maps = Storage("Maps");
    const std::vector<uint8_t> none;
    EXPECT_GT(maps.GetNotifySubject(), 0);
    // Append and update get an empty record and the others an identifier that does not exist. They
    // must still report the closed database, so that check comes before those of the record and
    // the identifier.
    const std::function<void()> calls[]{
        [&] { maps.Lock("M"); },
        [&] { maps.UnLock("M"); },
        [&] { maps.GetData("M"); },
        [&] { maps.Delete("M"); },
        [&] { maps.UpdateData("M", none); },
        [&] { maps.AppendData("M", none); },
        [&] { maps.FetchData(); },
        [&] { maps.LoadAll(); },
    };
    for (const auto& call : calls) EXPECT_EQ(MessageOf<Exception>(call), DbClosedText);
    // A storage that was opened and closed again has to refuse in the same way as one that was
    // never opened.
    Open();
    maps.Close();
    EXPECT_EQ(MessageOf<Exception>([&] { maps.GetData("M"); }), DbClosedText);
}

TEST_F(SystemStoragesTest, AReadOnlyDatabaseRefusesTheWritesOnly) {
    AddProject("P", "old");
    Open(true);
    TStorageObject& projects = Storage("Projects");
    // The record is complete and P exists, so nothing but the read-only mode can cause the
    // refusals.
    const std::string record = ProjectRecord("n", "");
    EXPECT_EQ(MessageOf<Exception>([&] { projects.AppendData("", test::Bytes(record)); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { projects.UpdateData("P", test::Bytes(record)); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { projects.Delete("P"); }), DbReadOnlyText);
    // Locks are not kept in the database, so a read-only one still allows them, and the trace
    // stays empty.
    projects.Lock("P");
    EXPECT_EQ(Data("Projects", "P"), ProjectRecord("old", ""));
    EXPECT_TRUE(traced->Trace.empty());
}

// ---- sectors

TEST_F(SystemStoragesTest, TheSectorStorageCarriesTheGeometryCache) {
    file.Exec({"INSERT INTO KORVO_SECTORS (ID, LAYERID, OBJECTS) VALUES ('S1', 'L', X'0102')",
               "INSERT INTO KORVO_SECTORS (ID, LAYERID, OBJECTS) VALUES ('S2', 'L', X'03')"});
    // The reference form of the cast throws if the storage is of another class, which ends the
    // test before the geometry is used.
    auto& storage = dynamic_cast<TSectorStorage&>(Storage("Sectors"));
    TSectorsData& geometry = storage.SectorsData();
    EXPECT_FALSE(geometry.Opened());
    Open();
    EXPECT_TRUE(geometry.Opened());
    // These two calls do more than compare: they put the geometry into the cache, without which
    // the IsCached checks below would prove nothing.
    EXPECT_EQ(geometry.Get("S1"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(geometry.Get("S2"), (std::vector<uint8_t>{3}));
    storage.Delete("S1");
    // A delete removes the geometry of its own sector and leaves the rest cached.
    EXPECT_FALSE(geometry.IsCached("S1"));
    EXPECT_TRUE(geometry.IsCached("S2"));
    EXPECT_EQ(Rows("SELECT ID FROM KORVO_SECTORS"), "S2");
    storage.LoadAll();
    // LoadAll empties the geometry cache but reads the sector records again: none cached here, one
    // record for S2 on the next line.
    EXPECT_EQ(geometry.Count(), 0u);
    EXPECT_EQ(storage.Cache().size(), 1u);
    storage.Close();
    // The geometry cache has no separate closing step; it opens and closes with the storage.
    EXPECT_FALSE(geometry.Opened());
    EXPECT_TRUE(storage.Cache().empty());
}

} // namespace
} // namespace korvo
