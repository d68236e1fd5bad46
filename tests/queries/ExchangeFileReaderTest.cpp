// The exchange-file reader against files built byte by byte: the header
// checks, an empty file, one small file with every section in the forms of
// format versions 511, 512 and 513, and that file cut at every length.
#include "queries/XEFReaders.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/SemDataTypes.h"
#include "geometry/Geomet.h"
#include "model/KorvoExtValues.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

// Little-endian bytes appended by hand, as the format describes them.
class TXefBytes {
public:
    std::string Bytes;

    // Doubles as the file offset of the next byte to be written, which is the value the section
    // table stores.
    size_t Pos() const { return Bytes.size(); }
    TXefBytes& Raw(std::string_view raw) {
        Bytes += raw;
        return *this;
    }
    TXefBytes& U8(uint8_t v) {
        Bytes += static_cast<char>(v);
        return *this;
    }
    TXefBytes& I16(int16_t v) { return Le(&v, 2); }
    TXefBytes& I32(int32_t v) { return Le(&v, 4); }
    TXefBytes& F64(double v) { return Le(&v, 8); }
    TXefBytes& ID(int16_t space, int32_t number) { return I16(space).I32(number); }
    // Below 254 a one-byte length, else 254 and an Int32 length.
    TXefBytes& Str(std::string_view text) {
        if (text.size() < 254)
            U8(static_cast<uint8_t>(text.size()));
        else
            U8(254).I32(static_cast<int32_t>(text.size()));
        return Raw(text);
    }
    // Overwrites four bytes already written, so positions can be filled in once they are known.
    // There is no bounds check: at + 4 must not pass the end of Bytes.
    void PatchI32(size_t at, int32_t v) { std::memcpy(Bytes.data() + at, &v, 4); }

private:
    // Copies the value as it lies in memory, so the bytes come out little-endian on a
    // little-endian host. PatchI32 depends on the same thing.
    TXefBytes& Le(const void* v, size_t n) {
        Bytes.append(static_cast<const char*>(v), n);
        return *this;
    }
};

// The scrambled form of a password: key, length, characters, zero filling,
// bytes 4-255 xor-ed with the key bytes in turn.
std::string XefScrambledPassword(std::string_view password) {
    // The block has a fixed 256 bytes: 4 of key, 1 of length and 251 left for characters, so a
    // longer password would overrun it in the memcpy below.
    std::string block(256, '\0');
    const uint8_t key[4] = {0x5A, 0x13, 0x77, 0x21};
    std::memcpy(block.data(), key, 4);
    block[4] = static_cast<char>(password.size());
    std::memcpy(block.data() + 5, password.data(), password.size());
    // The loop starts at 4, so the key itself stays readable and the length byte is scrambled with
    // key[0]. For a password of 6 characters byte 4 becomes 6 ^ 0x5A = 0x5C. The zero filling
    // turns into the repeated key bytes.
    for (size_t i = 4; i < 256; ++i) block[i] = static_cast<char>(block[i] ^ key[(i - 4) % 4]);
    return block;
}

// Selects which variant of the layout the helpers below write. Version governs fields, passwords
// and rights, while StreamVersion governs the access list. The defaults give the 513 form with the
// table at the end.
struct TXefForm {
    int16_t Version = 513;
    uint16_t StreamVersion = 284;
    bool TableFirst = false; // the section table right after the header
};

// The header with the table position left open; answers where to patch it.
size_t XefHeader(TXefBytes& b, const TXefForm& form) {
    // 4 bytes of magic, two Int16 and two Int32 make 16 bytes, so the position returned is 16 and
    // the whole header takes 20. Several tests rely on both numbers as literals. The two zeros are
    // the parameters and the password flag, which the reader requires to be 0.
    b.Raw("GXEF").I16(form.Version).I16(static_cast<int16_t>(form.StreamVersion)).I32(0).I32(0);
    const size_t at = b.Pos();
    b.I32(0);
    return at;
}

// Writes one entry for account 1/1002. From stream version 279 on there are two masks, granted and
// denied (2). Before that there is a byte and a single mask, and the denied mask is expected to
// read as its complement, so 5 gives ~5.
void XefACL(TXefBytes& b, const TXefForm& form, int32_t mask) {
    b.I32(1).Str("REFBOOK").ID(1, 1002).U8(0);
    if (form.StreamVersion >= 279)
        b.I32(mask).I32(2);
    else
        b.U8(0).I32(mask);
}

// Describes one field as it is to be written, not as it is read back: the reader may change the
// size and the required flag, as KIND shows in the tests.
struct TXefField {
    const char* Name;
    bool Required;
    uint8_t Code;
    int32_t Size;
    bool WithRefbook = false;
};

// Writes a count and then the fields one after another. tableForm tells the fields of a layer's
// table from those of a reference book, which from version 512 on are written in a shorter form.
// The constant 7 comes back as SubSize.
void XefFields(TXefBytes& b, const TXefForm& form, bool tableForm, std::initializer_list<TXefField> fields) {
    b.I32(static_cast<int32_t>(fields.size()));
    for (const TXefField& f : fields) {
        b.Str(f.Name).U8(f.Required ? 1 : 0).U8(f.Code).I32(f.Size).I32(7);
        // From version 512 on a reference book's field ends here, with neither a reference flag
        // nor a caption. In 511 both kinds of field carry the flag, and neither has a caption.
        if (form.Version >= 512 && !tableForm) continue;
        b.U8(f.WithRefbook ? 1 : 0);
        if (form.Version >= 512) b.Str(std::string("Caption ") + f.Name);
        if (!f.WithRefbook) continue;
        // Only version 512 holds the reference as text; 511 and 513 hold it in binary. Both name
        // the same ID: 2001 is 0x7D1, so 1/2001 is 0001 followed by 000007d1. The lower-case
        // digits also check that the reader accepts them.
        if (form.Version == 512)
            b.Str("0001000007d1");
        else
            b.ID(1, 2001);
        // The key field comes first, then a count of 2 and the display fields.
        b.Str("ID").I32(2).Str("NAME").Str("CODE");
    }
}

// A style stream of version 284: signature, version, flags, no painters and
// the eight bytes of the shape options.
void XefStyleData(TXefBytes& b) {
    // The style carries its own version, 284, whatever StreamVersion the file's header names. In a
    // file of form 278 the two differ, which is why the tests check that Geomet::StreamVersion is
    // left as it was.
    b.I16(static_cast<int16_t>(0xFFFE)).I16(284).I32(1).I16(0);
    b.U8(1).U8(2).U8(0).U8(0).I16(100).I16(2);
}

// A packed command contour: a move, a line and, when wanted, an arc.
void XefContour(TXefBytes& b, bool withArc) {
    const int points = withArc ? 3 : 2;
    // The prefix counts bytes, not points: a point is two doubles, so 2 points give 32 and 3 give
    // 48.
    b.I32(points * 16).F64(0).F64(0).F64(10).F64(0);
    if (withArc) b.F64(10).F64(10);
    // Again a length in bytes: two commands of 2 bytes make 4, and the arc adds 2 bytes and a
    // double, for 14 in all. It must match what is written below, or the reader would lose its
    // place in whatever follows.
    b.I32(withArc ? 4 + 2 + 8 : 4);
    b.U8(0).U8(1).U8(1).U8(1);
    if (withArc) b.U8(2).U8(1).F64(0.5);
}

// A value is a type byte followed by its data: 3 for an Int32, 8 for a string. A lone byte 1 is a
// null, as used for DOC in the rows.
void XefVarInt(TXefBytes& b, int32_t v) { b.U8(3).I32(v); }
void XefVarStr(TXefBytes& b, std::string_view s) { b.U8(8).Str(s); }

struct TXefSections {
    // Positions in the order of the section table, which need not be the order of the sections in
    // the file.
    std::array<int32_t, 9> At{};
};

// The small full file: a group with a member, a user with a password, a
// reference book with 2 rows, a vector map with a layer, a style and a 1:n
// table, a raster map, a relation, two objects with arcs, rows, a link,
// identifier spaces and extended values.
std::string XefFullFile(const TXefForm& form, int32_t rasterColor = 255) {
    TXefBytes b;
    const size_t tableField = XefHeader(b, form);
    size_t tableAt = 0;
    if (form.TableFirst) {
        tableAt = b.Pos();
        // Reserves nine positions and the closing 0. They are patched at the end, when the
        // sections have been written and their positions are known.
        for (int i = 0; i < 10; ++i) b.I32(0);
    }
    TXefSections s;
    const bool withRights = form.Version >= 512;

    s.At[0] = int32_t(b.Pos());
    b.I32(2);
    // The descriptions of 254 and 253 characters sit on either side of the limit in Str: the first
    // needs the marker 254 and an Int32 length, the second still fits the one-byte length. Only
    // the group, whose kind byte is 1, is followed by a list of members.
    b.ID(1, 1001).Str("admins").Str("").Str(std::string(254, 'g')).U8(1).I32(1).ID(1, 1002);
    if (withRights) b.Str("").I32(0);
    b.ID(1, 1002).Str("ivan").Str("Ivan Petrov").Str(std::string(253, 'd')).U8(0);
    if (withRights) {
        // Spells out the long form of Str for the 256 bytes of the block. An account without a
        // password, like the group above, has an empty string here.
        b.U8(254).I32(256).Raw(XefScrambledPassword("s3cret"));
        b.I32(1).Str("MAP").I32(16).I32(4);
    }

    s.At[1] = int32_t(b.Pos());
    b.I32(1).ID(1, 2001).Str("Colours").Str("REF_COLOURS");
    XefACL(b, form, 5);
    XefFields(b, form, false, {{"ID", true, 3, 0}, {"NAME", true, 1, 40}});
    // Flags 3 are the primary and unique bits together.
    b.I32(1).Str("PK").U8(3).Str("ID");
    b.I32(2);
    // Rows have no header of their own: each is just its values in field order, here ID and then
    // NAME.
    XefVarInt(b, 1);
    XefVarStr(b, "red");
    XefVarInt(b, 2);
    XefVarStr(b, "green");

    s.At[2] = int32_t(b.Pos());
    b.I32(2);
    // The last byte is the map type and decides what follows: 3 is followed by layers, 2 (the
    // raster map below) by the tablet grid and the raster files.
    b.ID(1, 3001).Str("World").F64(0).F64(1e6).I32(0).U8(3);
    b.I32(1).ID(1, 4001).Str("Roads").F64(10).F64(5e5).I32(0);
    b.I32(1).ID(1, 5001).Str("Road").I32(0);
    XefStyleData(b);
    b.I32(1).ID(1, 6001).Str("Attrs").U8(1).Str("ATTR_ROADS").I32(0);
    XefFields(b, form, true,
           {{"ID", true, 1, 12},
            {"SIMID", true, 3, 0},
            {"KIND", true, 0, 5},
            {"COLOUR", false, 3, 0, true},
            {"DOC", false, 15, 0},
            {"LINK", false, 1, 255}});
    b.I32(0);
    b.ID(1, 3002).Str("Scan").F64(0).F64(0).I32(0).U8(2);
    b.F64(100).F64(200).F64(50).F64(60).I32(2).I32(3).I32(1).I32(1).I32(1).I32(-1);
    b.I32(1).I32(1).I32(2).Str("D:\\Rasters\\a.bmp").I32(1).I32(2).I32(3).I32(4).I32(rasterColor);

    s.At[3] = int32_t(b.Pos());
    b.I32(1).ID(1, 7001).ID(1, 4001).ID(1, 4001).U8(1).U8(2);

    s.At[4] = int32_t(b.Pos());
    b.I32(1).ID(1, 4001).I32(2);
    // An object is its ID, four bounds, a count of shapes as Int16, and then a style ID and a
    // contour for each shape. Object 10 has one shape and object 11 two, which gives the ":1" and
    // ":2" in the expected texts.
    b.ID(1, 10).F64(0).F64(0).F64(10).F64(10).I16(1).ID(1, 5001);
    XefContour(b, true);
    b.ID(1, 11).F64(1).F64(2).F64(3).F64(4).I16(2).ID(1, 5001);
    XefContour(b, false);
    b.ID(1, 5001);
    XefContour(b, true);

    // Section 6 is written before section 5 on purpose of position: the reader has to go by the
    // table, since reading the sections in sequence would take rows for links.
    s.At[6] = int32_t(b.Pos());
    b.I32(1).ID(1, 4001).I32(1).ID(1, 6001).I32(2);
    for (int row = 1; row <= 2; ++row) {
        XefVarStr(b, row == 1 ? "00010000000A" : "00010000000B");
        XefVarInt(b, row);
        XefVarStr(b, "a");
        XefVarInt(b, 1);
        // A null for DOC. It takes a single byte, and the value after it still has to be read from
        // the right place.
        b.U8(1);
        XefVarStr(b, "http://x");
    }

    s.At[5] = int32_t(b.Pos());
    b.I32(1).ID(1, 10).ID(1, 11);

    s.At[7] = int32_t(b.Pos());
    b.I32(1).I16(1).Str("space-one");

    s.At[8] = int32_t(b.Pos());
    // The length 7 is given explicitly because the data contains zero bytes, at which a plain
    // literal would end.
    b.I32(1).Str("000100001389").Raw(std::string("\x01\x03\x2A\x00\x00\x00\x20", 7));

    if (!form.TableFirst) tableAt = b.Pos();
    b.PatchI32(tableField, int32_t(tableAt));
    if (form.TableFirst) {
        // Patches only the nine positions; the tenth entry keeps the 0 reserved above and closes
        // the table.
        for (size_t i = 0; i < 9; ++i) b.PatchI32(tableAt + 4 * i, s.At[i]);
    } else {
        for (const int32_t at : s.At) b.I32(at);
        b.I32(0);
    }
    return b.Bytes;
}

// Everything a reader can read of a file: every section and every cursor to its end.
struct TXefContents {
    TImpUserList Users;
    TImpRefbookList Refbooks;
    std::vector<std::vector<Variant>> RefbookRows;
    TImpMapList Maps;
    TImpRelationList Relations;
    TImpIDMapperList Spaces;
    TKorvoExtValues ExtValues;
    bool HasExtValues = false;
    std::vector<std::string> Objects; // "layer/object:shapes"
    std::vector<std::string> Rows;    // "layer/table:ID/SIMID/values"
    std::vector<std::string> Links;
};

// Runs the whole reader over the bytes, so damage in any section the table points to can surface
// as an exception. The lists are read first, since the rows of a layer's table can only be read
// with the maps that describe its fields. The cursors are then run to their ends, which is what
// makes them touch all their data.
TXefContents XefReadAll(const std::string& bytes) {
    TReadMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    TXEFReader reader(stream);
    TXefContents c;
    reader.ReadUsers(c.Users);
    reader.ReadRefbooks(c.Refbooks);
    for (const auto& refbook : c.Refbooks) reader.ReadRefbookRows(*refbook, c.RefbookRows);
    reader.ReadMaps(c.Maps);
    reader.ReadRelations(c.Relations);
    reader.ReadIDMappers(c.Spaces);
    c.HasExtValues = reader.ReadExtValues(c.ExtValues);
    const auto objects = reader.CreateMapObjectDataReader();
    while (objects->NextLayer())
        while (objects->NextObject())
            c.Objects.push_back(ObjectIDToStr(objects->LayerID()) + "/" + ObjectIDToStr(objects->ObjectID()) + ":" +
                                std::to_string(objects->Shapes().size()));
    const auto data = reader.CreateSemDataReader(c.Maps);
    while (data->NextLayer()) {
        TXEFSemTableReader& tables = data->Tables();
        while (tables.NextTable()) {
            TXEFSemRecordsReader& records = tables.Records();
            while (records.NextRecord())
                c.Rows.push_back(ObjectIDToStr(data->LayerID()) + "/" + ObjectIDToStr(tables.TableID()) + ":" +
                                 records.IDText() + "/" + records.SimIDText() + "/" +
                                 std::to_string(records.Values().size()));
        }
    }
    const auto links = reader.CreateTopoLinkReader();
    while (links->NextLink())
        c.Links.push_back(ObjectIDToStr(links->ObjectID1()) + "-" + ObjectIDToStr(links->ObjectID2()));
    return c;
}

// Answers "no error" when the whole file reads. Only EXEFCriticalException is caught, so an
// exception of another type leaves the helper and fails the test that called it.
std::string XefCriticalMessage(const std::string& bytes) {
    try {
        XefReadAll(bytes);
    } catch (const EXEFCriticalException& error) {
        return error.Message();
    }
    return "no error";
}

TEST(ExchangeFileReaderTest, TheEmptyFileReadsWithEveryListEmpty) {
    TXefBytes b;
    XefHeader(b, {});
    // The table starts at 56: a header of 20 bytes and nine empty sections, each just an Int32
    // count of 0.
    b.PatchI32(16, 56);
    for (int i = 0; i < 9; ++i) b.I32(0);
    // Ten entries of 4 bytes bring the file to 96. Positions 44 and 40 are swapped, so sections 5
    // and 6 lie in the file in the opposite order to the table.
    for (const int32_t at : {20, 24, 28, 32, 36, 44, 40, 48, 52, 0}) b.I32(at);
    ASSERT_EQ(b.Bytes.size(), 96u);

    const TXefContents c = XefReadAll(b.Bytes);
    EXPECT_TRUE(c.Users.empty() && c.Refbooks.empty() && c.Maps.empty() && c.Relations.empty() && c.Spaces.empty());
    EXPECT_TRUE(c.Objects.empty() && c.Rows.empty() && c.Links.empty());
    // The ninth entry points to a count of 0, so the section is present but empty. That is
    // different from an entry of 0, which means there is no section.
    EXPECT_TRUE(c.HasExtValues);
    EXPECT_EQ(c.ExtValues.GetCount(), 0);

    // A ninth entry of 0: no extended values; and an earlier 0 ends the table.
    b.PatchI32(56 + 8 * 4, 0);
    EXPECT_FALSE(XefReadAll(b.Bytes).HasExtValues);
    // Clears the third entry only. The entries after it still hold 32, 36 and so on in the file,
    // yet must read as 0, because the first 0 ends the table.
    b.PatchI32(56 + 2 * 4, 0);
    TReadMemoryStream stream(b.Bytes.data(), static_cast<int32_t>(b.Bytes.size()));
    const TXEFReader reader(stream);
    const std::array<int32_t, 9> expected{20, 24, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(reader.OffsetTable().Sections, expected);
}

TEST(ExchangeFileReaderTest, HeaderChecksRaiseTheirTextsInOrder) {
    struct TCase {
        const char* Magic;
        int16_t Version;
        int32_t Params;
        int32_t PasswordFlag;
        int32_t Table;
        const char* Message;
    };
    // Each of the first five cases has all the faults still to come and drops the one before, so
    // the text shows which check ran first. The first case, for example, is wrong in magic,
    // version, parameters, password flag and table position at once. An empty text means the
    // header is accepted, even with version -1.
    const TCase cases[] = {
        {"GXEG", 514, 1, 1, 0, "Файл не является обменным файлом ГИС Korvo"},
        {"GXEF", 514, 1, 1, 0, "Версия обменного файла больше чем версия поддерживаемая ГИСом"},
        {"GXEF", 513, 1, 1, 0, "Неизвестные параметры обменного файла ГИС Korvo"},
        {"GXEF", 513, 0, 1, 0, "Файл защищен паролем"},
        {"GXEF", 513, 0, 0, 0, "Ошибочный заголовок файла"},
        {"GXEF", 511, 0, 0, 20, ""},
        {"GXEF", -1, 0, 0, 20, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        TXefBytes b;
        // The Int32 after the header lies at 20, where the last two cases place their table; being
        // 0, it makes a table with no sections.
        b.Raw(c.Magic).I16(c.Version).I16(284).I32(c.Params).I32(c.PasswordFlag).I32(c.Table).I32(0);
        TReadMemoryStream stream(b.Bytes.data(), static_cast<int32_t>(b.Bytes.size()));
        try {
            const TXEFReader reader(stream);
            // Reached only when the constructor did not throw, so it fails for a case that expects
            // a text.
            EXPECT_STREQ(c.Message, "");
            EXPECT_EQ(reader.FileInfo().Version, c.Version);
        } catch (const EXEFCriticalException& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
    }
}

TEST(ExchangeFileReaderTest, ShortHeadersAndBadPositionsAreCritical) {
    EXPECT_NE(XefCriticalMessage(""), "no error");
    EXPECT_NE(XefCriticalMessage("GXEF"), "no error");
    TXefBytes b;
    XefHeader(b, {});
    // Position 16 is the header's table field. One value is negative and the other lies far beyond
    // the 20 bytes of the file.
    b.PatchI32(16, -4);
    EXPECT_NE(XefCriticalMessage(b.Bytes), "no error");
    b.PatchI32(16, 1000);
    EXPECT_NE(XefCriticalMessage(b.Bytes), "no error");
}

class ExchangeFileFormsTest : public ::testing::TestWithParam<TXefForm> {};

TEST_P(ExchangeFileFormsTest, TheSmallFullFileReadsInEveryForm) {
    const TXefForm form = GetParam();
    // Reading sets no lasting state: the global stream version has to be the same afterwards,
    // although both the header and the style bring versions of their own.
    const uint16_t before = Geomet::StreamVersion;
    const TXefContents c = XefReadAll(XefFullFile(form));
    EXPECT_EQ(Geomet::StreamVersion, before);
    const bool withRights = form.Version >= 512;

    ASSERT_EQ(c.Users.size(), 2u);
    const TImpUser& group = *c.Users[0];
    // An ID prints as four hex digits of space and eight of number: 1/1001 gives 0001 and
    // 000003E9.
    EXPECT_EQ(ObjectIDToStr(group.ID), "0001000003E9");
    EXPECT_EQ(group.Kind, XEFAccountGroup);
    EXPECT_EQ(group.Description, std::string(254, 'g'));
    ASSERT_EQ(group.MemberIDs.size(), 1u);
    EXPECT_EQ(ObjectIDToStr(group.MemberIDs[0]), "0001000003EA");
    const TImpUser& user = *c.Users[1];
    EXPECT_EQ(user.Name, "ivan");
    EXPECT_EQ(user.FullName, "Ivan Petrov");
    EXPECT_EQ(user.Description, std::string(253, 'd'));
    // Version 511 stores neither password nor rights, so both stay empty there.
    EXPECT_EQ(user.Password, withRights ? "s3cret" : "");
    ASSERT_EQ(user.Rights.size(), withRights ? 1u : 0u);
    if (withRights) {
        EXPECT_EQ(user.Rights[0].ClassName, "MAP");
        EXPECT_EQ(user.Rights[0].Granted, 16);
        EXPECT_EQ(user.Rights[0].Denied, 4);
    }

    ASSERT_EQ(c.Refbooks.size(), 1u);
    const TImpRefbook& refbook = *c.Refbooks[0];
    EXPECT_EQ(refbook.TableName, "REF_COLOURS");
    ASSERT_EQ(refbook.ACL.size(), 1u);
    EXPECT_EQ(refbook.ACL[0].ClassName, "REFBOOK");
    EXPECT_EQ(refbook.ACL[0].Granted, 5);
    EXPECT_EQ(refbook.ACL[0].Denied, form.StreamVersion >= 279 ? 2 : ~5);
    ASSERT_EQ(refbook.Fields.size(), 2u);
    EXPECT_TRUE(refbook.Fields[0]->Required);
    // NAME was written with its required flag set but reads as optional, while ID keeps the flag.
    EXPECT_FALSE(refbook.Fields[1]->Required);
    // No caption is written for a reference book's fields in any of the forms, so the name stands
    // in for it.
    EXPECT_EQ(refbook.Fields[1]->Caption, "NAME");
    ASSERT_EQ(refbook.Indexes.size(), 1u);
    EXPECT_EQ(refbook.Indexes[0]->Flags, XEFIndexPrimary | XEFIndexUnique);
    ASSERT_EQ(c.RefbookRows.size(), 2u);
    EXPECT_EQ(c.RefbookRows[1][0].AsInt64(), 2);
    EXPECT_EQ(c.RefbookRows[1][1].AsString(), "green");

    ASSERT_EQ(c.Maps.size(), 2u);
    const TImpMap& world = *c.Maps[0];
    ASSERT_EQ(world.Layers.size(), 1u);
    const TImpLayer& layer = *world.Layers[0];
    EXPECT_EQ(layer.Parent(), &world);
    EXPECT_EQ(layer.MaxScale, 5e5);
    ASSERT_EQ(layer.Styles.size(), 1u);
    const TImpStyle& style = *layer.Styles[0];
    EXPECT_EQ(style.Parent(), &layer);
    ASSERT_TRUE(style.Style);
    EXPECT_EQ(style.Style->ID(), "000100001389");
    EXPECT_EQ(style.Style->ShapeOptions.MaxPoints, 100);
    EXPECT_EQ(style.Style->ShapeOptions.MinPoints, 2);
    ASSERT_EQ(layer.SemTables.size(), 1u);
    const TImpSemTable& table = *layer.SemTables[0];
    EXPECT_EQ(table.LinkType, 1);
    // What the fields should look like after reading; compare with the list in XefFullFile, where
    // codes stand in place of type names.
    struct TFieldExpect {
        const char* Type;
        int32_t Size;
        bool Required;
    };
    const TFieldExpect fields[] = {{"String", 12, true},  {"Integer", 0, true},      {"String", 100, false},
                                   {"Integer", 0, false}, {"OleDocument", 0, false}, {"String", 255, false}};
    ASSERT_EQ(table.Fields.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(table.Fields[i]->Name);
        EXPECT_EQ(table.Fields[i]->FieldType->Name, fields[i].Type);
        EXPECT_EQ(table.Fields[i]->Size, fields[i].Size);
        EXPECT_EQ(table.Fields[i]->Required, fields[i].Required);
        EXPECT_EQ(table.Fields[i]->SubSize, 7);
        // Version 511 has no captions for table fields either, and the name is used again.
        EXPECT_EQ(table.Fields[i]->Caption, withRights ? "Caption " + table.Fields[i]->Name : table.Fields[i]->Name);
    }
    const TImpField& colour = *table.Fields[3];
    EXPECT_TRUE(colour.HasRefbook);
    EXPECT_EQ(ObjectIDToStr(colour.RefbookID), "0001000007D1");
    EXPECT_EQ(colour.KeyField, "ID");
    EXPECT_EQ(colour.DisplayFields, (std::vector<std::string>{"NAME", "CODE"}));
    // The reader leaves the index of the target at -1.
    EXPECT_EQ(colour.TargetIndex, -1);

    const TImpMap& scan = *c.Maps[1];
    EXPECT_EQ(scan.MapType, XEFMapRaster);
    EXPECT_EQ(scan.TabletSize.Y, 60);
    EXPECT_EQ(scan.NumberingStep.Y, -1);
    ASSERT_EQ(scan.Rasters.size(), 1u);
    EXPECT_EQ(scan.Rasters[0].FileName, "D:\\Rasters\\a.bmp");
    EXPECT_EQ(scan.Rasters[0].Reper, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(scan.Rasters[0].Color, 255);

    ASSERT_EQ(c.Relations.size(), 1u);
    EXPECT_EQ(c.Relations[0].Reaction2, 2);
    ASSERT_EQ(c.Spaces.size(), 1u);
    EXPECT_EQ(c.Spaces[0].Name, "space-one");
    ASSERT_TRUE(c.HasExtValues);
    ASSERT_NE(c.ExtValues.Find("000100001389"), nullptr);

    // 4001 is 0xFA1, and objects 10 and 11 end in 0A and 0B.
    EXPECT_EQ(c.Objects, (std::vector<std::string>{"000100000FA1/00010000000A:1", "000100000FA1/00010000000B:2"}));
    // The final 6 is the number of values, which counts the null of DOC as well.
    EXPECT_EQ(c.Rows, (std::vector<std::string>{"000100000FA1/000100001771:00010000000A/1/6",
                                                "000100000FA1/000100001771:00010000000B/2/6"}));
    EXPECT_EQ(c.Links, (std::vector<std::string>{"00010000000A-00010000000B"}));
}

// The forms differ in one respect at a time: the three versions, then 513 with a stream version
// below the 279 limit of the access list, then 513 with the table in front.
INSTANTIATE_TEST_SUITE_P(ExchangeFileReaderTest, ExchangeFileFormsTest,
                         ::testing::Values(TXefForm{511, 284, false}, TXefForm{512, 284, false},
                                           TXefForm{513, 284, false}, TXefForm{513, 278, false},
                                           TXefForm{513, 284, true}));

TEST(ExchangeFileReaderTest, ShapesHoldTheirContours) {
    const std::string bytes = XefFullFile({});
    TReadMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    TXEFReader reader(stream);
    const auto objects = reader.CreateMapObjectDataReader();
    ASSERT_TRUE(objects->NextLayer());
    ASSERT_TRUE(objects->NextObject());
    EXPECT_EQ(objects->Bounds().X2, 10);
    ASSERT_EQ(objects->Shapes().size(), 1u);
    const TImpShape& shape = objects->Shapes()[0];
    EXPECT_EQ(ObjectIDToStr(shape.StyleID), "000100001389");
    ASSERT_EQ(shape.Contour->GetCommandCount(), 3);
    EXPECT_TRUE(shape.Contour->HasArcs());
    // Command 2 is the arc, and its point is the third one, (10, 10).
    EXPECT_EQ(shape.Contour->GetCommandPoint(2).Y, 10);
    // The rest of the layer is skipped.
    EXPECT_FALSE(objects->NextLayer());
    EXPECT_FALSE(objects->NextObject());
}

TEST(ExchangeFileReaderTest, CursorsTakeTurnsAndSkipWhatIsLeft) {
    const std::string bytes = XefFullFile({});
    TReadMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    TXEFReader reader(stream);
    TImpMapList maps;
    reader.ReadMaps(maps);
    const auto data = reader.CreateSemDataReader(maps);
    const auto links = reader.CreateTopoLinkReader();
    ASSERT_TRUE(data->NextLayer());
    ASSERT_TRUE(data->Tables().NextTable());
    // The two cursors share one stream, so each has to return to its own place after the other has
    // read. The link is read between two records on purpose: a cursor that simply read on would
    // not find record 00010000000B.
    TXEFSemRecordsReader& records = data->Tables().Records();
    ASSERT_TRUE(records.NextRecord());
    ASSERT_TRUE(links->NextLink());
    ASSERT_TRUE(records.NextRecord());
    EXPECT_EQ(records.IDText(), "00010000000B");
    EXPECT_EQ(records.Values()[5].AsString(), "http://x");
    EXPECT_TRUE(records.Values()[4].IsNull());
    EXPECT_FALSE(records.NextRecord());
    EXPECT_FALSE(links->NextLink());
    // The table is at its end and there is only one layer, so nothing remains.
    EXPECT_FALSE(data->NextLayer());
}

TEST(ExchangeFileReaderTest, TableTheMapsDoNotDescribeIsCritical) {
    const std::string bytes = XefFullFile({});
    TReadMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    TXEFReader reader(stream);
    const TImpMapList noMaps;
    const auto data = reader.CreateSemDataReader(noMaps);
    // The layer itself opens without a description. The failure comes with the table, whose fields
    // are needed to split its rows into values.
    ASSERT_TRUE(data->NextLayer());
    EXPECT_THROW(data->Tables().NextTable(), EXEFCriticalException);
}

TEST(ExchangeFileReaderTest, ANegativeRasterColourIsCritical) {
    // The colour is the last number of the raster entry, and -1 is outside its range.
    const std::string message = XefCriticalMessage(XefFullFile({}, -1));
    EXPECT_EQ(message, "Range check error");
}

TEST(ExchangeFileReaderTest, AFieldsTextReferenceThatIsNoIDIsCritical) {
    // Only the 512 form holds the reference as text, so only there can it be found and spoiled.
    std::string bytes = XefFullFile({512, 284, false});
    const size_t at = bytes.find("0001000007d1");
    ASSERT_NE(at, std::string::npos);
    // Replaces one hex digit without changing the length, so all positions in the file stay valid
    // and the ID is the only thing wrong. The message quotes the text as it stands in the file.
    bytes[at + 4] = 'G';
    EXPECT_EQ(XefCriticalMessage(bytes), "Ошибка преобразования ID [0001G00007d1]");
}

TEST(ExchangeFileReaderTest, PasswordBlocksOfOtherSizesGiveNoPassword) {
    // Sizes just below and just above 256, and an empty string. The block of 257 begins with a
    // complete, correct one and must still give no password, so the size has to match exactly.
    for (const size_t size : {255u, 257u, 0u}) {
        SCOPED_TRACE(size);
        TXefBytes b;
        const size_t tableField = XefHeader(b, {});
        b.I32(1).ID(1, 1002).Str("ivan").Str("").Str("").U8(0);
        const std::string block = XefScrambledPassword("s3cret") + "x";
        b.Str(std::string_view(block).substr(0, size)).I32(0);
        b.PatchI32(tableField, int32_t(b.Pos()));
        // The table names only the users at 20; the 0 after it ends the table.
        b.I32(20).I32(0);
        TReadMemoryStream stream(b.Bytes.data(), static_cast<int32_t>(b.Bytes.size()));
        TXEFReader reader(stream);
        TImpUserList users;
        reader.ReadUsers(users);
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0]->Password, "");
    }
}

TEST(ExchangeFileReaderTest, HugeCountsFailBeforeAnythingIsAllocated) {
    TXefBytes b;
    const size_t tableField = XefHeader(b, {});
    b.I32(0x7FFFFFFF);
    b.PatchI32(tableField, int32_t(b.Pos()));
    // All nine sections point to the same Int32 at 20, so each call below meets the count
    // 0x7FFFFFFF in a file of 64 bytes. It must be refused as a critical error, not end in a
    // failed allocation.
    for (int i = 0; i < 9; ++i) b.I32(20);
    b.I32(0);
    TReadMemoryStream stream(b.Bytes.data(), static_cast<int32_t>(b.Bytes.size()));
    TXEFReader reader(stream);
    TImpUserList users;
    EXPECT_THROW(reader.ReadUsers(users), EXEFCriticalException);
    TImpMapList maps;
    EXPECT_THROW(reader.ReadMaps(maps), EXEFCriticalException);
    // The two cursors refuse the count when they are created, before any Next call.
    EXPECT_THROW(reader.CreateTopoLinkReader(), EXEFCriticalException);
    EXPECT_THROW(reader.CreateSemDataReader(maps), EXEFCriticalException);
}

TEST(ExchangeFileReaderTest, EveryCutOfTheFileIsCriticalAndKeepsTheStreamVersion) {
    // Both places of the table are needed. With the table at the end, a cut damages the table
    // itself; with the table in front it survives most cuts, and the sections have to notice the
    // missing bytes themselves.
    for (const bool tableFirst : {false, true}) {
        const std::string bytes = XefFullFile({513, 278, tableFirst});
        // Shows that the uncut file reads, so the failures below come from the cuts alone.
        ASSERT_NO_THROW(XefReadAll(bytes));
        // Sets the global version to 270 for this scope. It differs from the header's 278 and the
        // style's 284, so either of them left behind by an exception would show.
        const Geomet::TStreamVersionSaver saver(270);
        for (size_t length = 0; length < bytes.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_THROW(XefReadAll(bytes.substr(0, length)), EXEFCriticalException);
            ASSERT_EQ(Geomet::StreamVersion, 270);
        }
    }
}

} // namespace
} // namespace korvo
