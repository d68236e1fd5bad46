// Record layouts and the record encoding: attribute sizes, the layout
// helpers, encoding the columns of a real SQLite row against bytes built by
// hand, and the strict decoding of client records.
#include "server/StgClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/KorvoDbTestSupport.h"
#include "server/StoragesRig.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;
using test::TStorageRecordBytes;

TEST(AttrDefTest, SizeFollowsTheTypeUnlessGiven) {
    struct Case {
        uint8_t type;
        int32_t given;
        int32_t size;
    };
    const Case cases[]{
        {fkBoolean, 0, 1}, {fkShortInt, 0, 1}, {fkByte, 0, 1},    {fkSmallInt, 0, 2}, {fkWord, 0, 2},
        {fkInteger, 0, 4}, {fkCardinal, 0, 4}, {fkSingle, 0, 4},  {fkInt64, 0, 8},    {fkUInt64, 0, 8},
        {fkDouble, 0, 8},  {fkString, 65, 65}, {fkBytes, 0, 0},   {fkDateTime, 0, 0}, {fkInteger, 7, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TAttrDef("A", c.type, c.given).Size, c.size) << int(c.type) << " given " << c.given;
}

TEST(AttrDefsTest, HelpersAddTheirAttributesInOrder) {
    TAttrDefs attrs;
    EXPECT_EQ(attrs.Add("NAME", fkString, 65), 0);
    EXPECT_EQ(attrs.AddID("GPID"), 1);
    attrs.AddBounds("BOUNDS");
    attrs.AddPoint("OFFSET");
    attrs.AddIntPoint("NUM");
    attrs.AddIntRect("REPER");
    std::vector<std::string> described;
    for (const TAttrDef& attr : attrs.Items())
        described.push_back(attr.Name + ":" + std::to_string(attr.AttrType) + ":" + std::to_string(attr.Size));
    EXPECT_EQ(described, (std::vector<std::string>{
                             "NAME:14:65", "GPID:14:13", "BOUNDSL:11:8", "BOUNDSB:11:8", "BOUNDSR:11:8",
                             "BOUNDST:11:8", "OFFSETX:11:8", "OFFSETY:11:8", "NUMX:6:4", "NUMY:6:4",
                             "REPERLEFT:6:4", "REPERTOP:6:4", "REPERRIGHT:6:4", "REPERBOTTOM:6:4"}));
    EXPECT_EQ(attrs.Count(), 14);
}

TEST(FixedTextTest, KeepsSizeMinusOneWindows1251Characters) {
    const std::string long70(70, 'x');
    struct Case {
        std::string text;
        int32_t size;
        std::string bytes; // windows-1251, as cut
        std::string back;  // what reads back
    };
    const Case cases[]{
        {"abc", 13, "abc", "abc"},
        {long70, 65, std::string(64, 'x'), std::string(64, 'x')},
        {long70, 64, std::string(63, 'x'), std::string(63, 'x')},
        {"Карта", 13, "\xCA\xE0\xF0\xF2\xE0", "Карта"},
        {"", 5, "", ""},
        {"0001000003E9X", 13, "0001000003E9", "0001000003E9"},
    };
    for (const Case& c : cases) {
        TStrMarshal data;
        WriteFixedText(data, c.text, c.size);
        EXPECT_EQ(data.GetBytes(), TStorageRecordBytes().Text(c.bytes, size_t(c.size)).Vector()) << c.text;
        TStrUnmarshal back(data.GetBytes(), MarshalAnsiStrings);
        EXPECT_EQ(ReadFixedText(back, c.size), c.back);
        EXPECT_EQ(back.Remaining(), 0u);
    }
}

// One row with a column per kind of value.
struct FieldToDataTest : ::testing::Test {
    KorvoDbFile file;
    ComPtr<IZeDbCursor> cursor;

    void Row(const std::string& values) {
        file.Exec({"CREATE TABLE T (I INTEGER, F REAL, S TEXT, X BLOB)", "INSERT INTO T VALUES (" + values + ")"});
        cursor = file.Db().ExecSQL("SELECT I, F, S, X FROM T", false);
    }
    std::string Encode(uint8_t type, int32_t column, int32_t size = 0) {
        TStrMarshal data;
        FieldToData(TAttrDef("A", type, size), *cursor, Variant(column), data);
        return std::string(data.GetBytes().begin(), data.GetBytes().end());
    }
};

TEST_F(FieldToDataTest, EveryTypeAgainstBytesBuiltByHand) {
    Row("-2, 30.5, 'Лес', X'0102FF'");
    using R = TStorageRecordBytes;
    EXPECT_EQ(Encode(fkBoolean, 0), R().Byte(1).Str());
    EXPECT_EQ(Encode(fkShortInt, 0), R().Byte(0xFE).Str());
    EXPECT_EQ(Encode(fkSmallInt, 0), R().Int16(-2).Str());
    EXPECT_EQ(Encode(fkInteger, 0), R().Int32(-2).Str());
    EXPECT_EQ(Encode(fkCardinal, 0), R().Int32(-2).Str());
    EXPECT_EQ(Encode(fkSingle, 1), R().Single(30.5f).Str());
    EXPECT_EQ(Encode(fkDouble, 1), R().Double(30.5).Str());
    EXPECT_EQ(Encode(fkString, 2, 8), R().Text("\xCB\xE5\xF1", 8).Str());
    EXPECT_EQ(Encode(fkBytes, 3), R().Blob("\x01\x02\xFF").Str());
    // An integer column read as a double.
    EXPECT_EQ(Encode(fkDouble, 0), R().Double(-2).Str());
}

TEST_F(FieldToDataTest, NullsGiveZerosAndEmptyValues) {
    Row("NULL, NULL, NULL, NULL");
    using R = TStorageRecordBytes;
    EXPECT_EQ(Encode(fkInteger, 0), R().Int32(0).Str());
    EXPECT_EQ(Encode(fkDouble, 1), R().Double(0).Str());
    EXPECT_EQ(Encode(fkString, 2, 13), R().Id("").Str());
    EXPECT_EQ(Encode(fkBytes, 3), R().Blob("").Str());
}

TEST_F(FieldToDataTest, UnsignedValuesOutOfRangeAndUnknownTypesRaise) {
    Row("256, 65536, '', NULL");
    EXPECT_EQ(MessageOf<ERangeError>([&] { Encode(fkByte, 0); }), "Range check error");
    EXPECT_EQ(MessageOf<ERangeError>([&] { Encode(fkWord, 1); }), "Range check error");
    EXPECT_EQ(Encode(fkWord, 0), TStorageRecordBytes().Int16(256).Str());
    for (const uint8_t type : {fkInt64, fkUInt64, fkCurrency, fkDateTime, fkMemo, uint8_t(0), uint8_t(17)})
        EXPECT_EQ(MessageOf<Exception>([&] { Encode(type, 0); }), AttrDefsInvalidTypeText) << int(type);
}

TEST_F(FieldToDataTest, NegativeUnsignedValuesRaise) {
    Row("-1, 0, '', NULL");
    EXPECT_EQ(MessageOf<ERangeError>([&] { Encode(fkByte, 0); }), "Range check error");
    EXPECT_EQ(MessageOf<ERangeError>([&] { Encode(fkWord, 0); }), "Range check error");
}

TAttrDefs EveryDecodedType() {
    TAttrDefs attrs;
    attrs.Add("B", fkBoolean);
    attrs.Add("SI", fkShortInt);
    attrs.Add("BY", fkByte);
    attrs.Add("SM", fkSmallInt);
    attrs.Add("W", fkWord);
    attrs.Add("I", fkInteger);
    attrs.Add("C", fkCardinal);
    attrs.Add("F", fkSingle);
    attrs.Add("D", fkDouble);
    attrs.Add("T", fkString, 6);
    attrs.Add("X", fkBytes);
    attrs.Add("Q", fkInt64);
    return attrs;
}

TEST(DecodeRecordTest, ReadsEveryTypeBackAndIgnoresWhatFollows) {
    const std::string record = TStorageRecordBytes()
                                   .Byte(7)
                                   .Byte(0xFF)
                                   .Byte(0xFF)
                                   .Int16(-300)
                                   .Int16(-1)
                                   .Int32(-5)
                                   .Int32(-1)
                                   .Single(1.5f)
                                   .Double(-2.25)
                                   .Text("\xE4\xE0", 6)
                                   .Blob("ab")
                                   .Str() +
                               "tail";
    size_t used = 0;
    const TVariantDynArray values = DecodeRecord(EveryDecodedType(), test::Bytes(record), used);
    EXPECT_EQ(used, record.size() - 4);
    ASSERT_EQ(values.size(), 12u);
    const TVarType types[]{varBoolean, varShortInt, varByte,   varSmallint,          varWord,  varInteger,
                           varInteger, varSingle,   varDouble, varOleStr, varArray | varByte, varEmpty};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].Type(), types[i]) << i;
    EXPECT_TRUE(values[0].AsBoolean());
    EXPECT_EQ(values[1].AsInteger(), -1);
    EXPECT_EQ(values[2].AsInteger(), 255);
    EXPECT_EQ(values[3].AsInteger(), -300);
    EXPECT_EQ(values[4].AsInteger(), 65535);
    EXPECT_EQ(values[5].AsInteger(), -5);
    EXPECT_EQ(values[6].AsInteger(), -1);
    EXPECT_EQ(values[7].AsDouble(), 1.5);
    EXPECT_EQ(values[8].AsDouble(), -2.25);
    EXPECT_EQ(values[9].AsString(), "да");
    EXPECT_EQ(std::string(values[10].Bytes().begin(), values[10].Bytes().end()), "ab");
}

TEST(DecodeRecordTest, ShortRecordsAndBadLengthsAreRefused) {
    TAttrDefs attrs;
    attrs.Add("T", fkString, 6);
    attrs.Add("X", fkBytes);
    const std::string good = TStorageRecordBytes().Text("abc", 6).Blob("xy").Str();
    const std::string cases[]{
        good.substr(0, good.size() - 1),                                  // short
        good.substr(0, 3),                                                // inside the text
        "\x06" + good.substr(1),                                          // length byte above size - 1
        good.substr(0, 6) + TStorageRecordBytes().Int32(3).Str() + "xy",  // blob past the end
        good.substr(0, 6) + TStorageRecordBytes().Int32(-1).Str() + "xy", // negative blob length
    };
    size_t used = 0;
    EXPECT_EQ(DecodeRecord(attrs, test::Bytes(good), used).size(), 2u);
    for (const std::string& record : cases)
        EXPECT_EQ(MessageOf<Exception>([&] { DecodeRecord(attrs, test::Bytes(record), used); }), test::EndOfData)
            << test::ToHex(record);
}

} // namespace
} // namespace korvo
