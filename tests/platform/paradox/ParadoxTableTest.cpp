/*
 * Exercises the Paradox table engine from both directions: files laid out byte by byte are opened
 * and read through TParadoxTableFile, and files the engine wrote are read back as raw bytes and
 * compared with the expected layout. Each test works in its own TempDir. PdoxAllRows walks a table
 * with First, Next and Read, which gives the cursor order that many of the checks depend on, and
 * ExpectPdoxIndexMatchesChain compares a .PX or .Y02 file with that same walk. Opening a table
 * that is already open returns the same object, so a test that wants to see what is really on disk
 * must first drop its pointer and open the table again. Refused calls are checked by the text of
 * their EParadoxError, often followed by a look at what they left behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>
#include <filesystem>
#include <random>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/paradox/ParadoxIndexFile.h"
#include "platform/paradox/ParadoxTableFile.h"
#include "platform/paradox/ParadoxFixtures.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::paradox {
namespace {

using test::HexString;
using test::MessageOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::pdox::HandField;
using test::pdox::HandTable;
using test::pdox::PutLe16;
using test::pdox::PutLe32;

// Record bytes are in code page 1251, where a Cyrillic letter takes one byte instead of the two it
// has in UTF-8. Hand-built records need this form, or their text fields would overrun their width.
std::string PdoxCp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

std::string PdoxRepeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Every record of a table in cursor order.
std::vector<std::vector<TPxValue>> PdoxAllRows(const TParadoxTableFile& table) {
    std::vector<std::vector<TPxValue>> rows;
    // Next works from the previous ref, so the table must not change during the walk. An empty
    // table gives an invalid first ref and so an empty result.
    for (TPxRecordRef ref = table.First(); ref.Valid(); ref = table.Next(ref))
        rows.push_back(table.Read(ref));
    return rows;
}

// The keyed table of the layout tests: Id (Long, key), Name (Alpha 12),
// Price (Number), Born (Date), Active (Logical).
const std::vector<HandField> kPdoxPeopleFields = {
    {0x04, 4, "Id"}, {0x01, 12, "Name"}, {0x06, 8, "Price"}, {0x02, 4, "Born"}, {0x09, 1, "Active"}};

// Records take 4 + 12 + 8 + 4 + 1 = 29 bytes, the stride that the damage test below counts on.
// They are listed in ascending key order because HandTable stores records as given and sorts
// nothing.
std::string PdoxPeopleTable() {
    // Four letters and eight zero bytes fill the Alpha field to its 12 bytes; a different total
    // would shift all the fields behind it.
    const std::string ivan = PdoxCp("Иван") + std::string(8, '\0');
    const std::string bob = std::string("Bob") + std::string(9, '\0');
    // 2.5 is 4004000000000000 as a double and is stored with the sign bit flipped, as
    // C004000000000000. -1.0 is BFF0000000000000 and is stored with all its bits inverted, as
    // 400FFFFFFFFFFFFF. 800B2408 is day 730120 with the sign bit flipped, 1 January 2000 when 1
    // January of year 1 is day 1. A field of zero bytes is a null, so the Logical byte has three
    // states: 81 true, 80 false, 00 null.
    return HandTable(kPdoxPeopleFields, 1,
                     {HexString("80000001") + ivan + HexString("C004000000000000 800B2408 81"),
                      HexString("80000007") + bob + HexString("400FFFFFFFFFFFFF 00000000 80"),
                      HexString("8000012C") + std::string(12, '\0') + HexString("0000000000000000 80000001 00")});
}

TEST(ParadoxTable, ReadsHandBuiltKeyedTable) {
    TempDir dir;
    WriteFileBytes(dir / "People.DB", PdoxPeopleTable());
    // The file is People.DB and the name asked for is "people": table names are matched without
    // regard to case.
    const auto table = TParadoxTableFile::Open(dir.Path().string(), "people", false);
    ASSERT_EQ(table->Fields().size(), 5u);
    const std::pair<const char*, TPxFieldType> expected[] = {{"Id", TPxFieldType::Long},
                                                             {"Name", TPxFieldType::Alpha},
                                                             {"Price", TPxFieldType::Number},
                                                             {"Born", TPxFieldType::Date},
                                                             {"Active", TPxFieldType::Logical}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table->Fields()[i].Name, expected[i].first);
        EXPECT_EQ(table->Fields()[i].Type, expected[i].second);
    }
    EXPECT_EQ(table->Fields()[1].Size, 12);
    EXPECT_EQ(table->KeyFieldCount(), 1);
    // No .PX file was written, so the primary index reported here can only come from the key field
    // count in the header.
    ASSERT_EQ(table->Indexes().size(), 1u);
    EXPECT_TRUE(table->Indexes()[0].Primary);
    EXPECT_EQ(table->Indexes()[0].Fields, std::vector<std::string>{"Id"});
    EXPECT_EQ(table->RecordCount(), 3u);

    const auto rows = PdoxAllRows(*table);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<TPxValue> first = {int32_t(1), std::string("Иван"), 2.5, EncodeDate(2000, 1, 1), true};
    const std::vector<TPxValue> second = {int32_t(7), std::string("Bob"), -1.0, std::monostate{}, false};
    const std::vector<TPxValue> third = {int32_t(300), std::monostate{}, std::monostate{}, EncodeDate(1, 1, 1),
                                         std::monostate{}};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1], second);
    EXPECT_EQ(rows[2], third);
    EXPECT_EQ(TParadoxTableFile::ListTables(dir.Path().string()), std::vector<std::string>{"People"});
}

// Covers the two ways a memo lies in the .MB file: the short one shares a block with other blobs
// and is found through an entry, the long one has a block of its own.
TEST(ParadoxTable, ReadsHandBuiltMemosFromBlobFile) {
    TempDir dir;
    const std::string shortMemo = PdoxCp("Коротко");
    const std::string longMemo(5000, 'x');
    // The size byte 11 is one leading byte of the text kept in the record plus a 10-byte
    // reference: pointer, length and a 16-bit number, all little-endian. 00100000 reads as 0x1000,
    // the block at 4096 with entry 0 in the low byte. FF200000 reads as 0x20FF, the block at 8192,
    // where the low byte FF says that the blob has the block to itself. 88130000 is 5000.
    WriteFileBytes(dir / "notes.db",
                   HandTable({{0x04, 4, "Id"}, {0x0C, 11, "Note"}}, 1,
                             {HexString("80000001") + shortMemo.substr(0, 1) + HexString("00100000 07000000 0100"),
                              HexString("80000002") + "x" + HexString("FF200000 88130000 0100")}));
    // Four chunks of 4096 bytes: one for the header, one for the shared block and two for the long
    // memo, whose 9 header bytes and 5000 data bytes do not fit in one.
    std::string mb(4096 * 4, '\0');
    PutLe16(mb, 1, 1); // header block: type 0, one chunk
    mb[4096] = 3;      // sub-allocated block
    PutLe16(mb, 4096 + 1, 1);
    // Entries of five bytes start 12 bytes into the shared block. The 64 of them end at 12 + 64 *
    // 5 = 332, and the next multiple of 16 is 336, which is 0x15 * 16 and the 0x150 used for the
    // text below.
    const size_t entry = 4096 + 12;
    mb[entry] = 0x15; // first paragraph after the 64 entries
    mb[entry + 1] = 1;
    PutLe16(mb, entry + 2, 1);
    // The bytes used in the last 16-byte paragraph. With one paragraph this is the whole length,
    // the 7 letters of the short memo.
    mb[entry + 4] = 7;
    mb.replace(4096 + 0x150, shortMemo.size(), shortMemo);
    mb[8192] = 2; // a block of its own: two chunks
    PutLe16(mb, 8192 + 1, 2);
    PutLe32(mb, 8192 + 3, 5000);
    // The same 1 as in the last word of the record's reference; the shared entry above repeats its
    // record's number in the same way.
    PutLe16(mb, 8192 + 7, 1);
    mb.replace(8192 + 9, longMemo.size(), longMemo);
    WriteFileBytes(dir / "notes.mb", mb);

    const auto table = TParadoxTableFile::Open(dir.Path().string(), "notes", false);
    EXPECT_EQ(table->Fields()[1].Type, TPxFieldType::Memo);
    // The field's size is what the record keeps of the text itself: 11 bytes less the 10 of the
    // reference.
    EXPECT_EQ(table->Fields()[1].Size, 1);
    const auto rows = PdoxAllRows(*table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], TPxValue(std::string("Коротко")));
    EXPECT_EQ(rows[1][1], TPxValue(longMemo));
}

// Reads the engine's output without the engine, so that an error made alike in writing and in
// reading cannot cancel itself out.
TEST(ParadoxTable, WrittenFilesDecodeByHand) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Goods",
                              {{"Id", TPxFieldType::Long, 0}, {"Title", TPxFieldType::Alpha, 20}, {"Cost", TPxFieldType::Money, 0}},
                              1);
    {
        const auto table = TParadoxTableFile::Open(folder, "Goods", true);
        // The higher key goes in first, so that the order of the records in the block proves
        // sorting and not mere appending.
        table->Insert({int32_t(5), std::string("Ёлка"), 10.0});
        table->Insert({int32_t(-2), std::monostate{}, -0.5});
    }
    const std::string db = ReadFileBytes(dir / "Goods.DB");
    // The bytes pass through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise widen to a negative number and spoil the upper bits.
    auto le16 = [&](size_t at) { return unsigned(uint8_t(db[at])) | unsigned(uint8_t(db[at + 1])) << 8; };
    EXPECT_EQ(db[0x04], 0);             // keyed data file
    EXPECT_EQ(le16(0x00), 4u + 20 + 8); // record size
    EXPECT_EQ(db[0x39], 12);            // version 7
    EXPECT_EQ(le16(0x6A), 1251u);       // code page
    EXPECT_EQ(le16(0x06), 2u);          // records
    EXPECT_EQ(le16(0x21), 3u);          // fields
    EXPECT_EQ(le16(0x23), 1u);          // key fields
    // Pairs of type and size bytes in field order: Long of 4 bytes, Alpha of 20 (0x14), Money of
    // 8.
    EXPECT_EQ(test::ToHex(db.substr(0x78, 6)), "04 04 01 14 05 08");
    const size_t headerSize = le16(0x02);
    // Block numbers start at 1, so the first block of the chain lies (number - 1) blocks behind
    // the header. The block size is kept in units of 1024 bytes.
    const size_t block = headerSize + (le16(0x0E) - 1) * 1024 * size_t(uint8_t(db[0x05]));
    EXPECT_EQ(le16(block + 4), 32u); // last record at 1 * record size
    // Key order: -2 first; values big-endian with the sign flipped.
    EXPECT_EQ(test::ToHex(db.substr(block + 6, 4)), "7F FF FF FE");
    // Cost starts 4 + 20 = 24 bytes into the record. -0.5 is BFE0000000000000, and inverting all
    // its bits gives 401FFFFFFFFFFFFF. Inversion lets negative numbers sort correctly as plain
    // bytes, since a larger magnitude then gives smaller bytes.
    EXPECT_EQ(test::ToHex(db.substr(block + 6 + 24, 8)), "40 1F FF FF FF FF FF FF"); // -0.5: negative doubles are inverted
    EXPECT_EQ(test::ToHex(db.substr(block + 6 + 32, 4)), "80 00 00 05");
    // The second record starts at 32 and its Title at 32 + 4 = 36. Four letters take four bytes in
    // the code page, and the zero after them ends the text.
    EXPECT_EQ(db.substr(block + 6 + 36, 5), PdoxCp("Ёлка") + '\0');
    EXPECT_EQ(test::ToHex(db.substr(block + 6 + 56, 8)), "C0 24 00 00 00 00 00 00"); // 10.0

    const auto entries = TParadoxIndexFile::ReadEntries((dir / "Goods.PX"));
    // There is one entry for a data block, not for a record: both records lie in one block, and
    // the entry carries the key of the first of them.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Count, 2);
    EXPECT_EQ(test::ToHex(entries[0].Key), "7F FF FF FE");
}

// Puts the extremes, nulls and ordinary values of twelve field types through a write, a fresh open
// and a read.
TEST(ParadoxTable, EveryWrittenTypeRoundTrips) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    const std::vector<TPxFieldDef> fields = {
        {"Id", TPxFieldType::Long, 0},        {"Text", TPxFieldType::Alpha, 255},    {"Num", TPxFieldType::Number, 0},
        {"Cash", TPxFieldType::Money, 0},     {"Day", TPxFieldType::Date, 0},        {"At", TPxFieldType::Time, 0},
        {"Stamp", TPxFieldType::Timestamp, 0}, {"Flag", TPxFieldType::Logical, 0},   {"Note", TPxFieldType::Memo, 20},
        {"Data", TPxFieldType::Binary, 0},    {"Picture", TPxFieldType::Graphic, 0}, {"Doc", TPxFieldType::Ole, 0}};
    TParadoxTableFile::Create(folder, "AllTypes", fields, 1);
    TPxBytes big(1 << 20);
    // i * 7 alone would repeat after 256 bytes. Adding i >> 11 changes the pattern from one
    // 2048-byte stretch to the next, so neighbouring pieces of the blob that were swapped or
    // shifted would show.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + (i >> 11));
    // The lowest Id is INT32_MIN + 1 because INT32_MIN with its sign bit flipped is four zero
    // bytes, which is the null. The 255 letters fill the Text field to its last byte and leave no
    // room for a closing zero. The time 0.0 is midnight and must come back as a value, not as a
    // null.
    const std::vector<std::vector<TPxValue>> rows = {
        {INT32_MIN + 1, std::string(255, 'z'), -DBL_MAX, -1e300, EncodeDate(1, 1, 1), 0.0,
         EncodeDateTime(1, 1, 1, 0, 0, 0, 1), false, std::string("Короткая заметка"), TPxBytes{0}, TPxBytes{1, 2}, TPxBytes{3}},
        {int32_t(0), std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
         std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
        {INT32_MAX, std::string("Съешь же ещё этих мягких французских булок"), DBL_MAX, 1234.56,
         EncodeDate(9999, 12, 31), EncodeTime(23, 59, 59, 999), EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), true,
         PdoxRepeated("Ж", 3000), big, TPxBytes(5000, 0xAB), TPxBytes(100, 0x5A)},
        {int32_t(1), std::string("x"), 0.0, -0.01, EncodeDate(1850, 6, 15), EncodeTime(12, 0, 0, 0),
         EncodeDateTime(1850, 6, 15, 6, 30, 0, 0), true, std::string(), TPxBytes{}, std::monostate{}, std::monostate{}},
    };
    {
        const auto table = TParadoxTableFile::Open(folder, "AllTypes", true);
        for (const auto& row : rows)
            table->Insert(row);
    }
    // The writer went out of scope above, so this open reads the files again instead of sharing
    // the object that wrote them.
    const auto table = TParadoxTableFile::Open(folder, "AllTypes", false);
    auto expected = rows;
    // Sorted by Id the rows run INT32_MIN + 1, 0, 1, INT32_MAX. Index 2 below is therefore the row
    // with Id 1, the last one in the list above.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return std::get<int32_t>(a[0]) < std::get<int32_t>(b[0]); });
    // An empty memo or blob is stored as a null.
    expected[2][8] = std::monostate{};
    expected[2][9] = std::monostate{};
    EXPECT_EQ(PdoxAllRows(*table), expected);
    EXPECT_TRUE(std::filesystem::exists(dir / "AllTypes.MB"));
}

TEST(ParadoxTable, KeysOrderByTheCodePageCollation) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Words", {{"Word", TPxFieldType::Alpha, 10}}, 1);
    std::vector<std::string> words = {"яблоко", "Ёж", "ель", "Apple", "apple", "ёж", "Ель", "42", "жук", "zoo"};
    const auto table = TParadoxTableFile::Open(folder, "Words", true);
    for (const auto& w : words)
        table->Insert({w});
    // The expected order comes from the collation itself, not from a list typed by hand. That
    // works because no two of the words compare equal: "Apple" and "apple" are different keys, and
    // both were accepted.
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return AnsiCompareStr(a, b) < 0; });
    std::vector<std::string> got;
    for (const auto& row : PdoxAllRows(*table))
        got.push_back(std::get<std::string>(row[0]));
    EXPECT_EQ(got, words);
    // A refused duplicate shows that equality of keys is tested as well as their order.
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->Insert({std::string("жук")}); }).find("Key violation"), std::string::npos);
}

// Text fields order as their texts do, whatever bytes they share first and
// whatever lies past their ends.
TEST(ParadoxTable, TextFieldsCompareByTheirTextsOnly) {
    struct Case {
        std::string A, B;
    };
    // Pairs that differ late, differ in case alone, have one text as the start of the other, are
    // equal or are empty.
    const std::vector<Case> cases = {
        {"Запись номер 10", "Запись номер 9"}, {"Long shared text A", "Long shared text a"},
        {"Long shared text", "Long shared text and more"}, {"Same words here", "Same words here"},
        {"", "x"}, {"", ""}, {"ABCDEFGHIJ", "abcdefghiJ"}, {"abcdefghij", "ABCDEFGHIJ"}, {"Ёж", "ель"},
    };
    // Room for the longest text, 25 characters, with its closing zero and two bytes of tail.
    // Longer tails are cut by the resize.
    constexpr size_t kSize = 28;
    // Lays out text, closing zero and leftover bytes as a field might hold them after a longer
    // text was overwritten by a shorter one.
    const auto field = [](const std::string& utf8, const std::string& tail) {
        std::string bytes = PdoxCp(utf8);
        bytes.push_back('\0');
        bytes += tail;
        bytes.resize(kSize, '\0');
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // Comparison results are reduced to -1, 0 or 1, because the two functions need to agree on the
    // sign and not on the size of what they return.
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const auto& c : cases) {
        const int want = sign(Cp1251CompareStr(PdoxCp(c.A), PdoxCp(c.B)));
        // The other side has the tail "other" in both rounds, so even equal texts differ in the
        // bytes past their ends. A comparison that ran over the closing zero would not return 0
        // for them.
        for (const std::string& tail : {std::string(), std::string("left over")}) {
            EXPECT_EQ(sign(CompareFieldBytes(TPxFieldType::Alpha, field(c.A, tail), field(c.B, "other"))), want)
                << c.A << " / " << c.B;
            // With the sides exchanged the sign must turn round, otherwise a sort or a search by
            // this comparison would depend on the order of its arguments.
            EXPECT_EQ(sign(CompareFieldBytes(TPxFieldType::Alpha, field(c.B, tail), field(c.A, "other"))), -want)
                << c.B << " / " << c.A;
        }
    }
}

// Numbers and dates compare as their values do.
TEST(ParadoxTable, NumberFieldsCompareByTheirValues) {
    struct Case {
        TPxFieldDef Def;
        std::vector<TPxValue> Ascending;
    };
    // The empty TPxValue at the head of each list is a null, which sorts below even the lowest
    // number. 255 and 256 stand side by side because their low bytes, FF and 00, run against their
    // values: a comparison that starts at the wrong end of the field fails on them.
    const std::vector<Case> cases = {
        {{"L", TPxFieldType::Long, 0}, {TPxValue(), int32_t(-70000), int32_t(-1), int32_t(0), int32_t(255), int32_t(256)}},
        {{"S", TPxFieldType::Short, 0}, {TPxValue(), int32_t(-300), int32_t(-2), int32_t(0), int32_t(1), int32_t(32000)}},
        {{"N", TPxFieldType::Number, 0}, {TPxValue(), -1e300, -0.5, 0.0, 1e-9, 2.5, 1e300}},
    };
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const auto& c : cases) {
        const uint16_t size = RecordBytesOf(c.Def.Type, c.Def.Size);
        std::vector<std::vector<uint8_t>> bytes;
        for (const auto& value : c.Ascending) {
            // The buffer must have its full size before the call, as EncodePlainValue fills the
            // vector it is given.
            bytes.emplace_back(size);
            EncodePlainValue(c.Def, value, bytes.back());
        }
        // Each list is ascending without repeats, so the sign of i - j is the expected answer for
        // every pair. A value paired with itself must give 0.
        for (size_t i = 0; i < bytes.size(); ++i)
            for (size_t j = 0; j < bytes.size(); ++j)
                EXPECT_EQ(sign(CompareFieldBytes(c.Def.Type, bytes[i], bytes[j])), sign(int(i) - int(j)))
                    << c.Def.Name << " " << i << " " << j;
    }
}

// The key has two fields, and B takes even values alone, 20 of them for each A. Odd values of B
// are therefore gaps to search for. V is A * 100 + B as text, so a record found shows which key it
// has.
TEST(ParadoxTable, SeeksKeysAndRanges) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Pairs", {{"A", TPxFieldType::Long, 0}, {"B", TPxFieldType::Long, 0}, {"V", TPxFieldType::Alpha, 8}}, 2);
    const auto table = TParadoxTableFile::Open(folder, "Pairs", true);
    for (int32_t a = 0; a < 50; ++a)
        for (int32_t b = 0; b < 40; b += 2)
            table->Insert({a, b, std::to_string(a * 100 + b)});
    const auto found = table->FindKey({int32_t(17), int32_t(6)});
    ASSERT_TRUE(found.Valid());
    EXPECT_EQ(table->Read(found)[2], TPxValue(std::string("1706")));
    EXPECT_FALSE(table->FindKey({int32_t(17), int32_t(7)}).Valid());
    // (17, 7) is absent, and the lower bound is the next key present, (17, 8), whose V is 1708.
    EXPECT_EQ(table->Read(table->LowerBound({int32_t(17), int32_t(7)}))[2], TPxValue(std::string("1708")));
    // The range A = 30: a partial key from its lower bound while it compares equal.
    int count = 0;
    // A key given with fewer fields than the table's compares by those fields alone. LowerBound
    // therefore stops at the first B of A = 30, and CompareKey stays 0 for all 20 of its rows.
    for (auto ref = table->LowerBound({int32_t(30)}); ref.Valid() && table->CompareKey(ref, {int32_t(30)}) == 0;
         ref = table->Next(ref))
        ++count;
    EXPECT_EQ(count, 20);
    // The highest A is 49. A lower bound past the last record is an invalid ref, not an error.
    EXPECT_FALSE(table->LowerBound({int32_t(50)}).Valid());
}

// A Long key as the layout stores it: big-endian, sign bit flipped.
TPxValue PdoxLongKeyOf(const TPxBytes& key) {
    // The bytes are widened before the shift, as a byte of 0x80 or more moved up by 24 would not
    // fit an int. For 7F FF FF FE the bits are 0x7FFFFFFE; the flipped sign bit makes them
    // 0xFFFFFFFE, which is -2.
    const uint32_t bits = uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3];
    return int32_t(bits ^ 0x80000000u);
}

// The .PX entries must name the chain's blocks in order with their first
// keys; keyOf decodes an entry's key bytes to the first key field's value.
void ExpectPdoxIndexMatchesChain(const TParadoxTableFile& table, const std::string& pxPath,
                             const std::function<TPxValue(const TPxBytes&)>& keyOf) {
    const auto entries = TParadoxIndexFile::ReadEntries(pxPath);
    size_t e = 0;
    TPxRecordRef ref = table.First();
    while (ref.Valid()) {
        // A failed ASSERT in a helper leaves the helper and not the test that called it. Here it
        // also keeps entries[e] from being read past the end when the index has too few entries.
        ASSERT_LT(e, entries.size());
        EXPECT_EQ(entries[e].Block, ref.Block);
        EXPECT_EQ(table.Read(ref)[0], keyOf(entries[e].Key));
        uint16_t n = 0;
        // The number is copied because ref moves on inside the loop, and the loop ends when ref
        // reaches a record of another block.
        const uint16_t block = ref.Block;
        while (ref.Valid() && ref.Block == block) {
            ++n;
            ref = table.Next(ref);
        }
        EXPECT_EQ(entries[e].Count, n);
        ++e;
    }
    // Too few entries are caught in the loop; this catches an index that still names blocks the
    // chain no longer has.
    EXPECT_EQ(e, entries.size());
}

// Rows added in key order by a table kept open go into its cached block in
// place; the files are those of the same rows each added by a table opened
// anew (which writes whole blocks), secondary index included.
TEST(ParadoxTable, RowsAddedInKeyOrderGiveTheFilesOfATableOpenedForEachRow) {
    // Builds the same table twice, once through one lasting object and once through a new object
    // for each row, and compares the files byte for byte.
    TempDir dir;
    const std::vector<TPxFieldDef> fields{{"Id", TPxFieldType::Long, 0}, {"Name", TPxFieldType::Alpha, 20}};
    for (const bool reopened : {false, true}) {
        const std::string folder = (dir.Path() / (reopened ? "Reopened" : "Kept")).string();
        std::filesystem::create_directory(folder);
        TParadoxTableFile::Create(folder, "T", fields, 1, {{"Name", {"Name"}}});
        std::shared_ptr<TParadoxTableFile> table;
        for (int32_t id = 1; id <= 400; ++id) {
            if (!table || reopened) {
                // The old object must go before the new Open. An assignment alone would run Open
                // while the table is still held, and Open would return that same object, so that
                // nothing would be reopened.
                table.reset();
                table = TParadoxTableFile::Open(folder, "T", true);
            }
            // The names are 0 to 6 letters long and repeat after seven rows, so the index on Name
            // receives empty and equal values while the keys only grow.
            table->Insert({TPxValue(id), TPxValue(PdoxRepeated("ы", size_t(id % 7)))});
        }
    }
    // The number in X02 and Y02 is that of the indexed field, Name being the second. Both tables
    // are closed by now, as the pointer lives inside the loop above.
    for (const char* file : {"T.DB", "T.PX", "T.X02", "T.Y02"})
        EXPECT_EQ(ReadFileBytes(dir.Path() / "Kept" / file), ReadFileBytes(dir.Path() / "Reopened" / file)) << file;
}

// Grows a table in random order until its blocks have split many times, checks the records, the
// .PX file and the secondary index against each other, then empties it in another random order.
TEST(ParadoxTable, ManyRandomInsertsKeepKeyOrderThenDeleteToEmpty) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Big", {{"Id", TPxFieldType::Long, 0}, {"Name", TPxFieldType::Alpha, 40}}, 1,
                              {{"Name", {"Name"}}});
    const auto table = TParadoxTableFile::Open(folder, "Big", true);
    constexpr int32_t kRows = 20000;
    std::vector<int32_t> ids(kRows);
    // The ids run from -30000 to 29997 in steps of 3, so the order across zero, where the stored
    // sign bit changes, is covered too.
    for (int32_t i = 0; i < kRows; ++i)
        ids[size_t(i)] = i * 3 - 30000;
    // A fixed seed makes a failure come back on the next run.
    std::mt19937 random(64);
    std::shuffle(ids.begin(), ids.end(), random);
    // The remainder keeps the sign of the id, so negative ids give names with a minus. About ten
    // ids share a name, which forces the secondary index to order equal names by key.
    for (int32_t id : ids)
        table->Insert({id, "Запись " + std::to_string(id % 997)});
    EXPECT_EQ(table->RecordCount(), uint32_t(kRows));

    int32_t expected = -30000;
    for (TPxRecordRef ref = table->First(); ref.Valid(); ref = table->Next(ref), expected += 3)
        ASSERT_EQ(table->Read(ref)[0], TPxValue(expected));
    // The walk must end one step behind the last id: 29997 + 3 = 30000. A chain cut short would
    // pass the check in the loop and fail here.
    EXPECT_EQ(expected, kRows * 3 - 30000);
    ExpectPdoxIndexMatchesChain(*table, dir / "Big.PX", PdoxLongKeyOf);

    // The secondary index walks by name, then key; each entry names its record.
    const TParadoxTableFile& byName = table->SecondaryIndex("name");
    std::vector<std::pair<std::string, int32_t>> walked, sorted;
    for (TPxRecordRef ref = byName.First(); ref.Valid(); ref = byName.Next(ref)) {
        const auto entry = byName.Read(ref);
        // An index record holds the indexed field first and the key of the table behind it, the
        // other way round from the table's own field order.
        walked.emplace_back(std::get<std::string>(entry[0]), std::get<int32_t>(entry[1]));
    }
    for (TPxRecordRef ref = table->First(); ref.Valid(); ref = table->Next(ref)) {
        const auto row = table->Read(ref);
        sorted.emplace_back(std::get<std::string>(row[1]), std::get<int32_t>(row[0]));
    }
    // The table walk yields id order; sorting by collation and then by id gives the order the
    // index should have.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const int c = AnsiCompareStr(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    EXPECT_EQ(walked, sorted);
    // The key of an index entry goes on after the name, and a name of 40 bytes would have no
    // closing zero. The search for its end is therefore limited to the 40 bytes of the field.
    ExpectPdoxIndexMatchesChain(byName, dir / "Big.Y02", [](const TPxBytes& key) {
        return TPxValue(Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(key.data()), strnlen(reinterpret_cast<const char*>(key.data()), 40))));
    });

    std::shuffle(ids.begin(), ids.end(), random);
    for (size_t i = 0; i < ids.size(); ++i) {
        // Each record is looked up by key anew, since a ref taken before earlier deletions need
        // not point to the same record any longer.
        const auto ref = table->FindKey({ids[i]});
        ASSERT_TRUE(ref.Valid()) << ids[i];
        table->Delete(ref);
        // One check halfway, after 10001 deletions, when blocks have been emptied and taken out of
        // the chain and the index must have followed.
        if (i == ids.size() / 2) ExpectPdoxIndexMatchesChain(*table, dir / "Big.PX", PdoxLongKeyOf);
    }
    EXPECT_EQ(table->RecordCount(), 0u);
    EXPECT_FALSE(table->First().Valid());
    // An emptied table leaves no entry behind, neither in its own index file nor in that of the
    // secondary index.
    EXPECT_TRUE(TParadoxIndexFile::ReadEntries(dir / "Big.PX").empty());
    EXPECT_EQ(table->SecondaryIndex("Name").RecordCount(), 0u);
    EXPECT_TRUE(TParadoxIndexFile::ReadEntries(dir / "Big.Y02").empty());
}

TEST(ParadoxTable, SecondaryIndexesAreKeptWithTheirNamesAndFlags) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // The flags after the field list are primary, unique and descending, in that order.
    TParadoxTableFile::Create(folder, "City",
                              {{"Id", TPxFieldType::Long, 0}, {"Name", TPxFieldType::Alpha, 20}, {"Town", TPxFieldType::Alpha, 20},
                               {"Score", TPxFieldType::Long, 0}},
                              1, {{"", {"Id"}, true, true}, {"Name", {"Name"}}, {"ByTownScore", {"Town", "Score"}, false, true, true}});
    // An index on one field is named after the number of that field, here 02. An index on several
    // fields gets the name G0.
    for (const char* file : {"City.X02", "City.Y02", "City.XG0", "City.YG0"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    {
        const auto table = TParadoxTableFile::Open(folder, "City", true);
        table->Insert({int32_t(1), std::string("Анна"), std::string("Омск"), int32_t(5)});
        table->Insert({int32_t(2), std::string("Борис"), std::string("Омск"), int32_t(9)});
        table->Insert({int32_t(3), std::string("Вера"), std::string("Тверь"), int32_t(1)});
        table->Insert({int32_t(4), std::string("Анна"), std::string("Азов"), int32_t(7)});
        // Омск with score 9 already belongs to Борис. The key 5 is new, so the refusal comes from
        // the secondary index, and the count below shows that the record itself was not left in
        // the table.
        EXPECT_NE(MessageOf<EParadoxError>([&] {
                      table->Insert({int32_t(5), std::string("Глеб"), std::string("Омск"), int32_t(9)});
                  }).find("Key violation in index \"ByTownScore\""),
                  std::string::npos);
        EXPECT_EQ(table->RecordCount(), 4u);
        // Moving Вера to Омск, 5 clashes with Анна; to Омск, 6 does not.
        const auto vera = table->FindKey({int32_t(3)});
        // A nullopt leaves its field as it is. The refused update must change neither the table
        // nor the indexes, because the next one goes through the same ref.
        EXPECT_NE(MessageOf<EParadoxError>([&] { table->Update(vera, {std::nullopt, std::nullopt, std::string("Омск"), int32_t(5)}); })
                      .find("Key violation"),
                  std::string::npos);
        table->Update(vera, {std::nullopt, std::nullopt, std::string("Омск"), int32_t(6)});
        table->Delete(table->FindKey({int32_t(4)}));
    }
    const auto table = TParadoxTableFile::Open(folder, "City", false);
    const auto indexes = table->Indexes();
    // The primary index comes first, then the two others in the order in which they were declared.
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_TRUE(indexes[0].Primary);
    EXPECT_EQ(indexes[1].Name, "Name");
    EXPECT_EQ(indexes[1].Fields, std::vector<std::string>{"Name"});
    EXPECT_FALSE(indexes[1].Unique);
    EXPECT_EQ(indexes[2].Name, "ByTownScore");
    EXPECT_EQ(indexes[2].Fields, (std::vector<std::string>{"Town", "Score"}));
    EXPECT_TRUE(indexes[2].Unique);
    EXPECT_TRUE(indexes[2].Descending);

    // Descending: Тверь is gone (moved), Омск 9, 6, 5.
    std::vector<int32_t> ids;
    const auto& byTown = table->SecondaryIndex("ByTownScore");
    // An index record here is Town, Score, Id, so the record's key is at position 2. In the index
    // on Name below it is at position 1.
    for (auto ref = byTown.First(); ref.Valid(); ref = byTown.Next(ref))
        ids.push_back(std::get<int32_t>(byTown.Read(ref)[2]));
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 1}));
    ids.clear();
    const auto& byName = table->SecondaryIndex("Name");
    for (auto ref = byName.First(); ref.Valid(); ref = byName.Next(ref))
        ids.push_back(std::get<int32_t>(byName.Read(ref)[1]));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));

    // The index tables decoded by hand: file type, fields, flags, name.
    const std::string x02 = ReadFileBytes(dir / "City.X02");
    EXPECT_EQ(x02[0x04], 3);
    // The index table has fields of its own: the indexed Alpha of 20, the Long key, and a Short of
    // two bytes behind them.
    EXPECT_EQ(test::ToHex(x02.substr(0x78, 6)), "01 14 04 04 03 02");
    EXPECT_EQ(x02[0x6D], 1);
    const std::string xg0 = ReadFileBytes(dir / "City.XG0");
    EXPECT_EQ(xg0[0x04], 6);
    EXPECT_EQ(xg0[0x6C], 3); // unique, descending
    EXPECT_EQ(xg0[0x6D], 2);
    // Behind the four pairs of type and size bytes come one pointer of 4 bytes for the table name
    // and four for the field names: 120 + 8 + 4 + 16 = 148. The name of the index stands where a
    // data file has its table name.
    const size_t nameAt = 0x78 + 4 * 2 + 4 + 4 * 4;
    EXPECT_EQ(xg0.substr(nameAt, 12), std::string("ByTownScore") + '\0');
    EXPECT_EQ(ReadFileBytes(dir / "City.Y02")[0x04], 4);
    EXPECT_EQ(ReadFileBytes(dir / "City.YG0")[0x04], 7);
}

// Wide keys make an index of more than one level.
TEST(ParadoxTable, WideKeysGiveAMultiLevelIndex) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Wide", {{"Code", TPxFieldType::Alpha, 200}, {"N", TPxFieldType::Long, 0}}, 1);
    const auto table = TParadoxTableFile::Open(folder, "Wide", true);
    // An index entry repeats the 200-byte key of its block, so few entries fit in one index block.
    // 3000 records give more data blocks than one index block can list.
    std::vector<int> order(3000);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (int i : order)
        table->Insert({"Код-" + std::to_string(100000 + i), int32_t(i)});
    const std::string px = ReadFileBytes(dir / "Wide.PX");
    EXPECT_GE(px[0x20], 2); // index levels
    // The Alpha field is the whole key here, so the key's own size limits the search for the
    // closing zero.
    ExpectPdoxIndexMatchesChain(*table, dir / "Wide.PX", [](const TPxBytes& key) {
        return TPxValue(Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(key.data()), strnlen(reinterpret_cast<const char*>(key.data()), key.size()))));
    });
}

// An empty block left in the chain is skipped and relinked by the next change.
TEST(ParadoxTable, EmptyBlockInTheChainIsSkipped) {
    TempDir dir;
    // With one record to a block the three keys make a chain of three blocks, and the middle one
    // can be emptied alone.
    std::string bytes = HandTable({{0x04, 4, "Id"}}, 1, {HexString("80000001"), HexString("80000002"), HexString("80000003")}, 1);
    // The word holds the offset of the last record, (count - 1) * record size. With no records and
    // 4 bytes each it is -4.
    PutLe16(bytes, 0x800 + 2048 + 4, uint16_t(-4)); // block 2 holds nothing
    // The header's count must agree with the blocks: two records are left.
    PutLe32(bytes, 0x06, 2);
    WriteFileBytes(dir / "Gaps.DB", bytes);
    const std::string folder = dir.Path().string();
    {
        const auto table = TParadoxTableFile::Open(folder, "Gaps", true);
        // The walk goes from block 1 straight to block 3; the bytes of key 2 are still in the file
        // but no longer count as a record.
        EXPECT_EQ(PdoxAllRows(*table), (std::vector<std::vector<TPxValue>>{{int32_t(1)}, {int32_t(3)}}));
        table->Insert({int32_t(2)});
    }
    const auto table = TParadoxTableFile::Open(folder, "Gaps", false);
    EXPECT_EQ(PdoxAllRows(*table), (std::vector<std::vector<TPxValue>>{{int32_t(1)}, {int32_t(2)}, {int32_t(3)}}));
}

// Without a key nothing is sorted: an updated record keeps its place and an inserted one goes to
// the end.
TEST(ParadoxTable, UnkeyedTableKeepsBlockOrderAndOtherTypesBytes) {
    TempDir dir;
    // An update that leaves a field out keeps its bytes.
    WriteFileBytes(dir / "Plain.DB", HandTable({{0x03, 2, "Small"}, {0x01, 6, "Label"}}, 0,
                                               {HexString("7FFE") + std::string("one") + std::string(3, '\0'),
                                                HexString("8005") + std::string("two") + std::string(3, '\0')}));
    const std::string folder = dir.Path().string();
    const auto table = TParadoxTableFile::Open(folder, "Plain", true);
    EXPECT_FALSE(table->Keyed());
    auto ref = table->Next(table->First());
    // Update returns where the record is now. The nullopt keeps Small at 5, and the new Label is
    // longer than the old one, so it overwrites part of the padding.
    ref = table->Update(ref, {std::nullopt, std::string("deux")});
    table->Insert({std::monostate{}, std::string("three")});
    const auto rows = PdoxAllRows(*table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], TPxValue(int32_t(-2)));
    EXPECT_EQ(rows[1], (std::vector<TPxValue>{int32_t(5), std::string("deux")}));
    EXPECT_EQ(rows[2][1], TPxValue(std::string("three")));
    // A Short has two bytes, so 32767 is the highest value it can hold; 40000 is refused instead
    // of being cut.
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->Update(table->First(), {int32_t(40000), std::nullopt}); }).find("out of range"),
              std::string::npos);
    table->Update(table->First(), {int32_t(-1), std::nullopt});
    // The table is still open here, so the changes must have reached the file by the time each
    // call returned.
    const std::string db = ReadFileBytes(dir / "Plain.DB");
    EXPECT_EQ(test::ToHex(db.substr(0x800 + 6, 2)), "7F FF");
    // Records are 2 + 6 = 8 bytes long. The second one still starts with 80 05, the stored form of
    // 5, followed by the first letters of "deux".
    EXPECT_EQ(test::ToHex(db.substr(0x800 + 6 + 8, 5)), "80 05 64 65 75");
}

TEST(ParadoxTable, UpdateMovesAChangedKey) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Keys", {{"Id", TPxFieldType::Long, 0}, {"V", TPxFieldType::Alpha, 4}}, 1);
    const auto table = TParadoxTableFile::Open(folder, "Keys", true);
    for (int32_t i = 1; i <= 3; ++i)
        table->Insert({i, std::to_string(i)});
    // Moving key 1 onto the existing 3 is refused. The first record is still key 1 afterwards,
    // which the next update counts on.
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->Update(table->First(), {int32_t(3), std::nullopt}); }).find("Key violation"),
              std::string::npos);
    // Key 9 belongs behind 3, so the record leaves the front of the table and appears at its end.
    table->Update(table->First(), {int32_t(9), std::nullopt});
    std::vector<TPxValue> ids;
    for (const auto& row : PdoxAllRows(*table))
        ids.push_back(row[0]);
    EXPECT_EQ(ids, (std::vector<TPxValue>{int32_t(2), int32_t(3), int32_t(9)}));
}

// Bad files: the message names the file and the file stays as it was.
TEST(ParadoxTable, RefusesBadFilesAndLeavesThemUnchanged) {
    struct Case {
        const char* What;
        std::function<void(std::string&)> Damage;
        const char* Message;
    };
    // The offsets fit the people table: a header of 0x800 bytes and one block of 2 KB, 4096 bytes
    // in all. A header size of 0xF000 and 900 blocks both point far past that. In the chain case
    // block 1 names itself as its successor, which would make a walk endless. 0x7000 as the offset
    // of the last record lies far outside the block.
    const Case cases[] = {
        {"truncated header", [](std::string& s) { s.resize(0x40); }, "truncated"},
        {"truncated block", [](std::string& s) { s.resize(0x800 + 100); }, "shorter than"},
        {"header size past the file", [](std::string& s) { PutLe16(s, 0x02, 0xF000); }, "header size"},
        {"too many blocks", [](std::string& s) { PutLe16(s, 0x0C, 900); }, "shorter than"},
        {"chain loop", [](std::string& s) { PutLe16(s, 0x800, 1); }, "chain"},
        {"record count", [](std::string& s) { PutLe16(s, 0x800 + 4, 0x7000); }, "record count"},
        {"field count", [](std::string& s) { PutLe16(s, 0x21, 300); }, "field count"},
        {"field type", [](std::string& s) { s[0x78 + 2] = char(0x42); }, "Unknown field type 66"},
        {"field size", [](std::string& s) { s[0x78 + 1] = 9; }, "bad size"},
        {"old version", [](std::string& s) { s[0x39] = 2; }, "Unsupported table file version 2"},
        {"new version", [](std::string& s) { s[0x39] = 13; }, "Unsupported table file version 13"},
        {"encrypted", [](std::string& s) { PutLe32(s, 0x25, 0x12345678); }, "encrypted"},
        {"encrypted, second word", [](std::string& s) { PutLe32(s, 0x5C, 1); }, "encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        std::string bytes = PdoxPeopleTable();
        c.Damage(bytes);
        WriteFileBytes(dir / "People.DB", bytes);
        // The table is opened for writing on purpose: the comparison at the end then proves that
        // the checks come before anything is written.
        const std::string message =
            MessageOf<EParadoxError>([&] { TParadoxTableFile::Open(dir.Path().string(), "People", true); });
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        EXPECT_NE(message.find("People.DB"), std::string::npos) << message;
        EXPECT_EQ(ReadFileBytes(dir / "People.DB"), bytes);
    }
}

// Any damaged byte of a header or block gives an error or a readable table,
// never a crash or a huge allocation.
TEST(ParadoxTable, DamagedBytesNeverCrashTheReader) {
    // Sets one byte at a time to 00 and to FF, then opens the table and reads it to the end, so
    // that damage which passes the checks of Open still meets the code that decodes records.
    TempDir dir;
    const std::string good = PdoxPeopleTable();
    const std::string folder = dir.Path().string();
    // The end is the header, the 6 bytes that head a block and the three records of 29 bytes: 2048
    // + 6 + 87 = 2141. The rest of the block is unused.
    for (size_t at = 0; at < 0x800 + 6 + 3 * 29; ++at) {
        // The names end at 441 (0x1B9): 120 + 10 bytes of types and sizes, 24 of pointers, 261 for
        // the table name and 26 for the five names with their zeros.
        if (at >= 0x1C0 && at < 0x800) continue; // past the field names
        for (const uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            std::string bytes = good;
            bytes[at] = char(value);
            WriteFileBytes(dir / "People.DB", bytes);
            // An EParadoxError is an accepted outcome. An exception of another type, such as a
            // failed allocation, goes through and fails the test.
            try {
                const auto table = TParadoxTableFile::Open(folder, "People", false);
                PdoxAllRows(*table);
            } catch (const EParadoxError&) {
            }
        }
    }
    // The index flags of a table's header mean nothing for the table itself.
    std::string bytes = good;
    bytes[0x6C] = char(0xFF);
    bytes[0x6D] = char(0xFF);
    WriteFileBytes(dir / "People.DB", bytes);
    EXPECT_EQ(PdoxAllRows(*TParadoxTableFile::Open(folder, "People", false)).size(), 3u);
}

TEST(ParadoxTable, RenameAndDeleteTakeTheWholeFileSet) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Roads", {{"Id", TPxFieldType::Long, 0}, {"Note", TPxFieldType::Memo, 5}}, 1);
    // Roadside.DB shares the beginning of the name, and Roads.xls has an extension that starts
    // like those of the index files. Both must be left alone. One byte of content is enough,
    // because renaming and listing go by file names.
    for (const char* extra : {"Roads.X01", "Roads.Y01", "Roads.XG0", "Roads.YG0", "Roads.VAL", "Roadside.DB", "Roads.txt", "Roads.xls"})
        WriteFileBytes(dir / extra, "x");
    TParadoxTableFile::Rename(folder, "roads", "Ways");
    // DB, PX and MB were made by Create, the last one because of the memo field. The others were
    // put there by hand.
    for (const char* ext : {"DB", "PX", "MB", "X01", "Y01", "XG0", "YG0", "VAL"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string("Ways.") + ext))) << ext;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string("Roads.") + ext))) << ext;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "Roads.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Roads.xls"));
    EXPECT_EQ(TParadoxTableFile::ListTables(folder), (std::vector<std::string>{"Roadside", "Ways"}));
    // Renaming onto an existing table must be refused, or that table's data would be lost.
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Rename(folder, "Ways", "Roadside"); }).find("already exists"),
              std::string::npos);

    TParadoxTableFile::Delete(folder, "Ways");
    EXPECT_EQ(TParadoxTableFile::ListTables(folder), std::vector<std::string>{"Roadside"});
    EXPECT_TRUE(std::filesystem::exists(dir / "Roads.txt"));
    EXPECT_FALSE(TParadoxTableFile::Exists(folder, "Ways"));
}

TEST(ParadoxTable, TableNamesArePlainFileNames) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // An empty name, path parts, both kinds of slash, a control character and a double dot within
    // a name. Names become parts of file paths, and several of these would lead out of the folder.
    for (const char* bad : {"", "..", "../outside", "a/b", "a\\b", "tab\tle", "x..y"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Create(folder, bad, {{"A", TPxFieldType::Long, 0}}, 0); })
                      .find("Invalid table name"),
                  std::string::npos);
    }
    // The name has 26 characters and is refused. The one accepted below has 24 characters but
    // takes 47 bytes in UTF-8, so the limit is counted in the code page and not in the bytes
    // passed in.
    EXPECT_NE(MessageOf<EParadoxError>([&] {
                  TParadoxTableFile::Create(folder, "T", {{"AVeryLongFieldNameOf26Chrs", TPxFieldType::Long, 0}}, 0);
              }).find("Invalid name"),
              std::string::npos);
    // The header keeps the size in one byte, so 255 is the most an Alpha field can have.
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Create(folder, "U", {{"A", TPxFieldType::Alpha, 256}}, 0); })
                  .find("Invalid size"),
              std::string::npos);
    TParadoxTableFile::Create(folder, "T", {{"ПоляИмяДвадцатьПятьБукв!", TPxFieldType::Alpha, 255}}, 0);
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Create(folder, "t", {{"A", TPxFieldType::Long, 0}}, 0); })
                  .find("already exists"),
              std::string::npos);
    // The refused "../outside" must not have left a file in the parent folder before the name was
    // checked.
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "outside.DB"));
}

// Two opens of one table share an object, whatever the case of the name and the access asked for,
// so that the two users cannot work from different cached blocks.
TEST(ParadoxTable, OneFileSetPerProcessAndALockAgainstOthers) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Shared", {{"Id", TPxFieldType::Long, 0}}, 1);
    const auto reader = TParadoxTableFile::Open(folder, "Shared", false);
    const auto writer = TParadoxTableFile::Open(folder, "shared", true);
    EXPECT_EQ(reader.get(), writer.get());
    writer->Insert({int32_t(1)});
    // The record written through one pointer is visible through the other at once.
    EXPECT_EQ(reader->RecordCount(), 1u);
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Delete(folder, "Shared"); }).find("in use"), std::string::npos);

    // Another process holds the file open: its own lock keeps us out.
    const auto other = TParadoxTableFile::Open(folder, "Shared", false);
    (void)other;
    const int fd = ::open((dir / "Second.DB").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A copy is used because Shared is already open in this process, and another Open of it would
    // just return the object at hand.
    std::filesystem::copy_file(dir / "Shared.DB", dir / "Locked.DB");
    const int held = ::open((dir / "Locked.DB").c_str(), O_RDONLY);
    // flock locks belong to the open file and not to the process, so a second descriptor in this
    // same process conflicts with the engine just as another process would.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Open(folder, "Locked", false); }).find("in use"), std::string::npos);
    ::close(held);
    // Closing the descriptor drops the lock. The same call now succeeds and finds the record
    // inserted above.
    EXPECT_EQ(TParadoxTableFile::Open(folder, "Locked", false)->RecordCount(), 1u);
}

TEST(ParadoxTable, ReadOnlyOpenRefusesChanges) {
    TempDir dir;
    WriteFileBytes(dir / "People.DB", PdoxPeopleTable());
    const auto table = TParadoxTableFile::Open(dir.Path().string(), "People", false);
    // The open itself succeeds and the refusal comes with the first change. No second open for
    // writing exists here, as that would give the shared object write access.
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->Delete(table->First()); }).find("read-only"), std::string::npos);
}

} // namespace
} // namespace korvo::paradox

namespace korvo::paradox {
namespace {

// The first open asks for reading alone, the second for writing, and both get one object. That
// object must then be able to write its blob file as well as its data file.
TEST(ParadoxTable, BlobTableOpenedForReadingTakesWritesLater) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Notes", {{"Id", TPxFieldType::Long, 0}, {"Text", TPxFieldType::Memo, 10}}, 1);
    const auto reader = TParadoxTableFile::Open(folder, "Notes", false);
    const auto writer = TParadoxTableFile::Open(folder, "Notes", true);
    ASSERT_EQ(reader, writer);
    // 40 times 8 characters are 320 bytes, far more than the 10 kept in the record, so the text
    // has to go through the .MB file.
    const std::string text = PdoxRepeated("записка ", 40);
    writer->Insert({int32_t(1), text});
    EXPECT_EQ(std::get<std::string>(reader->Read(reader->First())[1]), text);
}

TEST(ParadoxTable, WalksAndSeeksReadEachBlockOnce) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    std::vector<std::string> records;
    // Long keys are stored with the high byte first and the sign bit flipped: 555 is 0x022B and
    // becomes 80 00 02 2B.
    for (uint32_t id = 1; id <= 1000; ++id)
        records.push_back(HexString("8000") + std::string{char(id >> 8), char(id & 0xFF)});
    WriteFileBytes(dir.Path() / "Ids.DB", HandTable({{0x04, 4, "Id"}}, 1, records, 100, 2));
    const auto table = TParadoxTableFile::Open(folder, "Ids", false);
    // The count is taken after Open and compared by difference, so that blocks read while opening
    // do not matter.
    const uint64_t opened = table->DataBlockReads();
    EXPECT_EQ(PdoxAllRows(*table).size(), 1000u);
    // 1000 records at 100 to a block make 10 blocks. Reading a record must reuse the block already
    // loaded for the walk, or the count would be many times higher.
    EXPECT_EQ(table->DataBlockReads() - opened, 10u);
    const uint64_t walked = table->DataBlockReads();
    const TPxRecordRef ref = table->FindKey({int32_t(555)});
    ASSERT_TRUE(ref.Valid());
    EXPECT_EQ(std::get<int32_t>(table->Read(ref)[0]), 555);
    // The walk ended in the tenth block, while 555 lies in the sixth, so one read is needed.
    // FindKey and the Read after it share it.
    EXPECT_EQ(table->DataBlockReads() - walked, 1u);
}

// Space of replaced and deleted blobs serves later blobs: a blob of its own
// leaves a free block (type 4, its length in chunks), a sub-allocated one
// its paragraphs; the file does not grow while the same amount is stored.
TEST(ParadoxTable, BlobSpaceIsReused) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Blobs", {{"Id", TPxFieldType::Long, 0}, {"Data", TPxFieldType::Binary, 0}}, 1);
    const auto size = [&] { return std::filesystem::file_size(dir / "Blobs.MB"); };
    // With 9 bytes of block header, 10000 bytes need three chunks of 4096; two would hold 8192.
    const TPxBytes big(10000, 0x42);
    uint32_t pointer = 0;
    {
        const auto table = TParadoxTableFile::Open(folder, "Blobs", true);
        table->Insert({int32_t(1), big});
        const std::string db = ReadFileBytes(dir / "Blobs.DB");
        // The pointer follows the 4 bytes of Id directly, because a Binary field of size 0 keeps
        // none of its data in the record.
        pointer = uint32_t(uint8_t(db[0x800 + 6 + 4])) | uint32_t(uint8_t(db[0x800 + 6 + 5])) << 8 |
                  uint32_t(uint8_t(db[0x800 + 6 + 6])) << 16 | uint32_t(uint8_t(db[0x800 + 6 + 7])) << 24;
        EXPECT_EQ(pointer & 0xFF, 0xFFu); // a block of its own
        table->Update(table->First(), {std::nullopt, TPxBytes(10000, 0x43)});
        // The first block is free now: type 4, three chunks.
        EXPECT_EQ(test::ToHex(ReadFileBytes(dir / "Blobs.MB").substr(pointer & ~0xFFu, 3)), "04 03 00");
        // The file now has room for two such blobs, one in use and one free. Each of the next
        // twenty updates can take the free one and leave the other, so the size must stay the
        // same.
        const auto grown = size();
        for (uint8_t round = 0; round < 20; ++round)
            table->Update(table->First(), {std::nullopt, TPxBytes(10000, round)});
        EXPECT_EQ(size(), grown);
        EXPECT_EQ(std::get<TPxBytes>(table->Read(table->First())[1]), TPxBytes(10000, 19));

        // Small blobs share blocks; deleted, their paragraphs serve the next.
        for (int32_t id = 2; id <= 101; ++id)
            table->Insert({id, TPxBytes(100, uint8_t(id))});
        const auto withSmall = size();
        for (int32_t id = 2; id <= 101; ++id)
            table->Delete(table->FindKey({id}));
        // Blobs of 90 bytes take 6 paragraphs of 16 bytes, those of 100 took 7, so the new ones
        // fit into the freed places.
        for (int32_t id = 2; id <= 101; ++id)
            table->Insert({id, TPxBytes(90, uint8_t(id))});
        EXPECT_EQ(size(), withSmall);
        // Each blob is filled with its own id. Two blobs given the same paragraphs would show up
        // here, although the file size would still be right.
        for (int32_t id = 2; id <= 101; ++id)
            ASSERT_EQ(std::get<TPxBytes>(table->Read(table->FindKey({id}))[1]), TPxBytes(90, uint8_t(id)));
        // Frees the large block as the last change, so that the table opened next has to find it
        // by itself.
        table->Delete(table->First());
    }
    // Opened again, the free space is found by walking the file.
    const auto table = TParadoxTableFile::Open(folder, "Blobs", true);
    const auto before = size();
    table->Insert({int32_t(1), big});
    EXPECT_EQ(size(), before);
    EXPECT_EQ(std::get<TPxBytes>(table->Read(table->First())[1]), big);
}

// Short, AutoInc, BCD, Bytes and formatted memo fields, against records and
// headers built by hand: a BCD field's size byte in the header is its number
// of decimals (the record holds 17 bytes: sign and decimals, then 32 digit
// nibbles, inverted for a negative number); the header's AutoInc word at 0x49
// is the last value given out.
TEST(ParadoxTable, OtherFieldTypesReadAndWriteTheirBytes) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // For the BCD field the size byte 2 is the number of decimals, so its 17 bytes in the record
    // must be given separately. The formatted memo's 20 bytes are 10 of data and 10 of reference.
    const std::vector<HandField> fields = {{0x04, 4, "Id"},  {0x03, 2, "S"},  {0x16, 4, "A"},
                                           {0x17, 2, "B", 17}, {0x18, 3, "Y"},  {0x0E, 20, "F"}};
    const std::string zeros14(14, '\0');
    // C2 is a positive number with two decimals, and the last digits 1250 make 12.50. 42 is a
    // negative one with inverted digits: FCF8 turns into 0307, which is -3.07. The memo "rtf" fits
    // in the record, so its pointer is 0 and no .MB file is needed to read it.
    std::string bytes = HandTable(
        fields, 1,
        {HexString("80000001 7FFE 80000005 C2") + zeros14 + HexString("1250 616263") + "rtf" + std::string(7, '\0') +
             HexString("00000000 03000000 0100"),
         HexString("80000002 8003 80000004 42") + std::string(14, '\xFF') + HexString("FCF8 000000") + std::string(20, '\0')});
    PutLe32(bytes, 0x49, 5);
    WriteFileBytes(dir / "Types.DB", bytes);
    {
        const auto table = TParadoxTableFile::Open(folder, "Types", true);
        EXPECT_EQ(table->Fields()[3].Type, TPxFieldType::Bcd);
        EXPECT_EQ(table->Fields()[3].Size, 2);
        EXPECT_EQ(table->Fields()[5].Size, 10);
        const auto rows = PdoxAllRows(*table);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (std::vector<TPxValue>{int32_t(1), int32_t(-2), int32_t(5), std::string("12.50"),
                                                  TPxBytes{0x61, 0x62, 0x63}, TPxBytes{'r', 't', 'f'}}));
        EXPECT_EQ(rows[1], (std::vector<TPxValue>{int32_t(2), int32_t(3), int32_t(4), std::string("-3.07"), std::monostate{},
                                                  std::monostate{}}));
        // A null AutoInc gets the next value; BCD from a double, a rounded
        // text and an integer.
        table->Insert({int32_t(3), int32_t(32767), std::monostate{}, 0.1, TPxBytes{1, 2, 3}, TPxBytes(300, 'x')});
        // The third decimal is rounded away from zero: -0.005 becomes -0.01.
        table->Insert({int32_t(4), std::monostate{}, std::monostate{}, std::string("-0.005"), std::monostate{}, std::monostate{}});
        // A value given for the AutoInc field is stored as it is and moves the counter up, so the
        // next null receives 41.
        table->Insert({int32_t(5), std::monostate{}, int32_t(40), int32_t(-7), std::monostate{}, std::monostate{}});
        table->Insert({int32_t(6), std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
        const auto now = PdoxAllRows(*table);
        EXPECT_EQ(now[2][2], TPxValue(int32_t(6)));
        EXPECT_EQ(now[2][3], TPxValue(std::string("0.10")));
        EXPECT_EQ(now[2][5], TPxValue(TPxBytes(300, 'x')));
        EXPECT_EQ(now[3][2], TPxValue(int32_t(7)));
        EXPECT_EQ(now[3][3], TPxValue(std::string("-0.01")));
        EXPECT_EQ(now[4][3], TPxValue(std::string("-7.00")));
        EXPECT_EQ(now[5][2], TPxValue(int32_t(41)));
        // 32 digits before the point and two decimals need 34, and the field has room for 32.
        EXPECT_NE(MessageOf<EParadoxError>([&] {
                      table->Insert({int32_t(9), std::monostate{}, std::monostate{}, std::string("1") + std::string(31, '0'),
                                     std::monostate{}, std::monostate{}});
                  }).find("out of range"),
                  std::string::npos);
        // The decimal separator is a point whatever the locale, so a comma makes the text no
        // number.
        EXPECT_NE(MessageOf<EParadoxError>([&] {
                      table->Insert({int32_t(9), std::monostate{}, std::monostate{}, std::string("1,5"), std::monostate{},
                                     std::monostate{}});
                  }).find("no number"),
                  std::string::npos);
    }
    const std::string db = ReadFileBytes(dir / "Types.DB");
    // 0x29 is 41, the last value stored. The two refused inserts also had a null there and must
    // not have used up a number.
    EXPECT_EQ(test::ToHex(db.substr(0x49, 4)), "29 00 00 00");
    // A record is 50 bytes long, so the third starts 100 bytes behind the first. The BCD field is
    // 10 bytes into a record.
    const size_t record = 4 + 2 + 4 + 17 + 3 + 20, third = 0x800 + 6 + 2 * record;
    EXPECT_EQ(test::ToHex(db.substr(third, 4 + 2 + 4)), "80 00 00 03 FF FF 80 00 00 06");
    EXPECT_EQ(test::ToHex(db.substr(third + 10, 17)), "C2 " + test::ToHex(zeros14) + " 00 10");
    EXPECT_EQ(test::ToHex(db.substr(third + 27, 3)), "01 02 03");
    // The fourth record holds -0.01: the digits end in 0001, which inverted is FF FE, and the
    // leading zeros become FF bytes.
    EXPECT_EQ(test::ToHex(db.substr(third + record + 10, 17)), "42 " + test::ToHex(std::string(14, '\xFF')) + " FF FE");
}

TEST(ParadoxTable, CreatedTypesAndRequiredFlagsAreInTheHeader) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    TParadoxTableFile::Create(folder, "Made",
                              {{"Id", TPxFieldType::AutoInc, 0, true},
                               {"Amount", TPxFieldType::Bcd, 4, true},
                               {"Small", TPxFieldType::Short, 0},
                               {"Raw", TPxFieldType::Bytes, 16},
                               {"Rich", TPxFieldType::FmtMemo, 1, true}},
                              2);
    const std::string db = ReadFileBytes(dir / "Made.DB");
    // The BCD field shows its 4 decimals as size, and the memo of size 1 shows 0B, one byte of
    // data and 10 of reference.
    EXPECT_EQ(test::ToHex(db.substr(0x78, 10)), "16 04 17 04 03 02 18 10 0E 0B");
    // Behind the field names, numbers and sort order name: the tag, the
    // field count and the bits of the required fields.
    const size_t sortOrder = db.find(std::string("ANCYRR\0", 7));
    ASSERT_NE(sortOrder, std::string::npos);
    // 52 45 51 44 are the letters REQD, 05 is the field count, and 13 has bits 0, 1 and 4 set: Id,
    // Amount and Rich, counted from the lowest bit.
    EXPECT_EQ(test::ToHex(db.substr(sortOrder + 7, 6)), "52 45 51 44 05 13");
    const auto table = TParadoxTableFile::Open(folder, "Made", true);
    std::vector<bool> required;
    for (const auto& def : table->Fields())
        required.push_back(def.Required);
    EXPECT_EQ(required, (std::vector<bool>{true, true, false, false, true}));
    // Id is required and null as well, but it is an AutoInc and will be filled, so the complaint
    // names Rich. The ids start at 1 below, so this refused insert used up no number.
    EXPECT_NE(MessageOf<EParadoxError>([&] {
                  table->Insert({std::monostate{}, std::string("1"), std::monostate{}, std::monostate{}, std::monostate{}});
              }).find("\"Rich\" of"),
              std::string::npos);
    // An AutoInc key: each record its own value, in order.
    for (const char* amount : {"-100", "12.5", "0", "-3.0701"})
        table->Insert({std::monostate{}, std::string(amount), std::monostate{}, std::monostate{}, TPxBytes{'{', '}'}});
    std::vector<TPxValue> amounts, ids;
    for (const auto& row : PdoxAllRows(*table)) {
        ids.push_back(row[0]);
        amounts.push_back(row[1]);
    }
    EXPECT_EQ(ids, (std::vector<TPxValue>{int32_t(1), int32_t(2), int32_t(3), int32_t(4)}));
    EXPECT_EQ(amounts[3], TPxValue(std::string("-3.0701")));
    // The BCD key orders as the numbers do.
    TParadoxTableFile::Create(folder, "Sums", {{"Amount", TPxFieldType::Bcd, 2}}, 1);
    const auto sums = TParadoxTableFile::Open(folder, "Sums", true);
    // As texts "12.5" would come before "7", and -3.07 before -3.08. The expected order therefore
    // holds only if the key compares by value, negative numbers included.
    for (const char* amount : {"12.5", "-3.07", "0", "-100", "7", "-3.08"})
        sums->Insert({std::string(amount)});
    std::vector<TPxValue> order;
    for (const auto& row : PdoxAllRows(*sums))
        order.push_back(row[0]);
    EXPECT_EQ(order, (std::vector<TPxValue>{std::string("-100.00"), std::string("-3.08"), std::string("-3.07"),
                                            std::string("0.00"), std::string("7.00"), std::string("12.50")}));
}

TEST(ParadoxTable, DamagedBcdGivesAClearError) {
    TempDir dir;
    // 1A50 contains the nibble A, which is no decimal digit. The header is sound, so Open succeeds
    // and the error comes when the record is read.
    std::string bytes = HandTable({{0x04, 4, "Id"}, {0x17, 2, "B", 17}}, 1, {HexString("80000001 C2") + std::string(14, '\0') + HexString("1A50")});
    WriteFileBytes(dir / "Bad.DB", bytes);
    const auto table = TParadoxTableFile::Open(dir.Path().string(), "Bad", false);
    EXPECT_NE(MessageOf<EParadoxError>([&] { table->Read(table->First()); }).find("BCD"), std::string::npos);
    // The second size byte of the header, that of the BCD field, which counts decimals. A BCD has
    // 32 digits in all, so this is refused at Open, before a record is looked at.
    bytes[0x78 + 3] = 33; // more decimals than a BCD can have
    WriteFileBytes(dir / "Worse.DB", bytes);
    EXPECT_NE(MessageOf<EParadoxError>([&] { TParadoxTableFile::Open(dir.Path().string(), "Worse", false); }).find("bad size"),
              std::string::npos);
}

} // namespace
} // namespace korvo::paradox
