// Driver interface: the type of a variant, the conversion of a value to a
// type, the type captions, and the name, date, list and limits helpers.
#include "db/ZeDbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestZeDb.h"
#include "support/MessageOf.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using test::MessageOf;

// Kinds without a driver type give zdtNone instead of raising. The array flag counts together with
// the element kind: varArray | varByte is binary, while arrays of integers or variants have no
// type. varUInt64 is not folded into zdtInt64.
TEST(ZeDbDataTypes, TypeOfEveryVariantKind) {
    const struct {
        TVarType varType;
        TZeDbDataType type;
    } cases[] = {
        {varSmallint, zdtInteger},
        {varInteger, zdtInteger},
        {varShortInt, zdtInteger},
        {varByte, zdtInteger},
        {varWord, zdtInteger},
        {varLongWord, zdtInteger},
        {varSingle, zdtFloat},
        {varDouble, zdtFloat},
        {varCurrency, zdtCurrency},
        {varDate, zdtDateTime},
        {varOleStr, zdtString},
        {varStrArg, zdtString},
        {varString, zdtString},
        {varBoolean, zdtBoolean},
        {varInt64, zdtInt64},
        {varArray | varByte, zdtBinary},
        {varEmpty, zdtNone},
        {varNull, zdtNone},
        {varDispatch, zdtNone},
        {varError, zdtNone},
        {varVariant, zdtNone},
        {varUnknown, zdtNone},
        {varUInt64, zdtNone},
        {varArray | varInteger, zdtNone},
        {varArray | varVariant, zdtNone},
        {varByRef | varInteger, zdtNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataTypeOfVarType(c.varType), c.type) << c.varType;
}

TEST(ZeDbDataTypes, ConversionByCategory) {
    const Variant bytes = Variant::CreateByteArray(std::vector<uint8_t>{1, 2, 3});
    const TDateTime day = EncodeDate(2020, 2, 29);
    // Currency keeps four decimals in a scaled integer: 1.23456 * 10000 = 12345.6 rounds to raw
    // 12346, and -0.00004 gives -0.4, which rounds to 0.
    const struct {
        Variant value;
        TZeDbDataType type;
        Variant expected;
    } cases[] = {
        {Variant(int32_t(1)), zdtBoolean, Variant(true)},
        {Variant("12"), zdtInteger, Variant(int32_t(12))},
        {Variant(int16_t(3)), zdtFloat, Variant(3.0)},
        {Variant(1.23456), zdtCurrency, Variant(Currency::FromRaw(12346))},
        {Variant(-0.00004), zdtCurrency, Variant(Currency::FromRaw(0))},
        {Variant(day), zdtDateTime, Variant::FromDate(day)},
        {Variant(day), zdtDate, Variant::FromDate(day)},
        {Variant(0.5), zdtTime, Variant::FromDate(0.5)},
        {Variant(int32_t(7)), zdtString, Variant("7")},
        {Variant::AnsiString("текст"), zdtMemo, Variant("текст")},
        {Variant(int32_t(-5)), zdtInt64, Variant(int64_t(-5))},
        {bytes, zdtBinary, bytes},
        {bytes, zdtPicture, bytes},
        {bytes, zdtOleDocument, bytes},
        // Types outside the categories leave the value alone.
        {Variant("x"), zdtNone, Variant("x")},
        {Variant(2.5), 0x0A00, Variant(2.5)},
    };
    for (const auto& c : cases) {
        const Variant result = ConvertToDataType(c.value, c.type);
        EXPECT_EQ(result.Type(), c.expected.Type()) << c.type;
        EXPECT_TRUE(result == c.expected) << c.type << " " << result.AsString();
    }
    // Null goes through unchanged for the blob types too, unlike the empty variant, which the next
    // test expects to raise.
    for (const TZeDbDataTypeInfo& info : ZeDbDataTypeInfos)
        EXPECT_TRUE(ConvertToDataType(Variant::Null(), info.DataType).IsNull()) << info.DataType;
}

TEST(ZeDbDataTypes, OnlyByteArraysBecomeBlobs) {
    const std::string message = "Значение не может быть преобразовано к типу BLOB.";
    // A byte inside an array of variants does not make a byte array: the array's element kind
    // decides, not what the elements hold. The empty variant is refused as well.
    for (const Variant& value : {Variant("abc"), Variant(int32_t(1)), Variant(),
                                 Variant::CreateVariantArray(std::vector<Variant>{Variant(uint8_t(1))})}) {
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ConvertToDataType(value, zdtBinary); }), message);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ConvertToDataType(value, zdtPicture); }), message);
    }
    EXPECT_THROW(ConvertToDataType(Variant("abc"), zdtInteger), EVariantTypeCastError);
}

TEST(ZeDbDataTypes, CaptionsInTableOrder) {
    // The order is the table's own and not that of the codes: 0x0802 stands before 0x0801.
    // Comparing by index fixes it, so a new type needs its row here at the same place.
    const std::vector<std::pair<TZeDbDataType, std::string>> expected{
        {0x0100, "Логический"},
        {0x0200, "Целое число"},
        {0x0300, "Вещественное число"},
        {0x0400, "Денежная единица"},
        {0x0500, "Дата и время"},
        {0x0501, "Дата"},
        {0x0502, "Время"},
        {0x0600, "Строка"},
        {0x0700, "Текст"},
        {0x0800, "Двоичные данные"},
        {0x0802, "Документ OLE"},
        {0x0801, "РисунокOLE"},
        {0x0900, "Целое большое"},
    };
    ASSERT_EQ(ZeDbDataTypeInfos.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ZeDbDataTypeInfos[i].DataType, expected[i].first);
        EXPECT_EQ(DataTypeCaption(expected[i].first), expected[i].second);
    }
    EXPECT_EQ(FindDataTypeInfo(0x0801).Name, "Picture");
    // There is no falling back to a known type when the subtype is unknown: 0x0500 has a caption,
    // 0x0503 raises; 0x0600 has one, 0x0601 raises.
    for (const TZeDbDataType type : {0x0000, 0x0001, 0x0503, 0x0601, 0x0803, 0x0A00, 0xFFFF})
        EXPECT_EQ(MessageOf<EZeDbException>([&] { DataTypeCaption(type); }),
                  "Ошибка получения описания типа данных: недопустимая комбинация типа и подтипа.")
            << type;
}

// Each column as NAME:type, "!" marking a required one; every size is -1.
std::string Columns(const TZeDbFieldDefs& fields) {
    std::string text;
    for (const TZeDbFieldDef& field : fields) {
        EXPECT_EQ(field.Size, -1) << field.Name;
        text += (text.empty() ? "" : ",") + field.Name + ":" + IntToHex(field.DataType, 4) +
                (field.Required ? "!" : "");
    }
    return text;
}

// The lists are compared as whole strings, so column order matters. Rows are filled by position:
// the literal rows built further down hold seven values for the seven LiteralInfo columns, type
// first and maximum length second.
TEST(ZeDbMetadata, ColumnListsOfTheFourKinds) {
    EXPECT_EQ(ZeDbMetadataKindNames[zmkRelations], "Relations");
    EXPECT_EQ(Columns(RelationsFieldDefs()), "NAME:0600!,SYSTEM:0100,OBJTYPE:0200");
    EXPECT_EQ(ZeDbMetadataKindNames[zmkLiteralInfo], "LiteralInfo");
    EXPECT_EQ(Columns(LiteralInfoFieldDefs()),
              "LITERALTYPE:0200!,MAXNAMELEN:0200,CASESENSITIVE:0100,CORRECTCHARS:0600,"
              "CORRECTSTARTCHARS:0600,INVALIDCHARS:0600,INVALIDSTARTINGCHARS:0600");
    EXPECT_EQ(ZeDbMetadataKindNames[zmkReservedWords], "ReservedWords");
    EXPECT_EQ(Columns(ReservedWordsFieldDefs()), "RESERVEDWORD:0600!");
    EXPECT_EQ(ZeDbMetadataKindNames[zmkDataTypesInfo], "DataTypesInfo");
    EXPECT_EQ(Columns(DataTypesInfoFieldDefs()),
              "ZEDBTYPE:0200!,TYPENAME:0600!,SIZE:0200,MINSCALE:0200,MAXSCALE:0200");
}

// ---- helpers

TEST(ZeDbHelpers, UniqueTableNameSkipsExistingTables) {
    const ComPtr<test::TTestDb> db(new test::TTestDb);
    db->OpenTest();
    const Variant null = Variant::Null();
    const auto literalRow = [&](int32_t type, const Variant& maxLength) {
        return TVariantDynArray{type, maxLength, false, null, null, null, null};
    };
    db->Tables["A_B_TMP0"] = {};
    db->LiteralInfoRows = {literalRow(1, 8), literalRow(0, 30)};
    EXPECT_EQ(MakeUniqueTableName(db.Get(), "A.B", "_TMP"), "A_B_TMP1");

    // Too long a name is cut so that name, tail and counter fit.
    db->LiteralInfoRows = {literalRow(0, 10)};
    // Of 10 characters the tail takes 2 and the counter 1, which leaves 7 for the name: LONG_TA.
    // The number 0 is taken, so 1 follows.
    db->Tables["LONG_TA_T0"] = {};
    EXPECT_EQ(MakeUniqueTableName(db.Get(), "LONG.TABLENAME", "_T"), "LONG_TA_T1");
    // No row of table names, or no length in it: 24.
    db->LiteralInfoRows = {literalRow(0, null)};
    // 24 less one for the tail and one for the counter leaves 22 letters, A to V. With the empty
    // tail below it is 23, up to W.
    EXPECT_EQ(MakeUniqueTableName(db.Get(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "_"), "ABCDEFGHIJKLMNOPQRSTUV_0");
    db->LiteralInfoRows = {};
    EXPECT_EQ(MakeUniqueTableName(db.Get(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""), "ABCDEFGHIJKLMNOPQRSTUVW0");
    EXPECT_NE(MessageOf<EAssertionFailed>([] {
                  MakeUniqueTableName(nullptr, "A", "B");
              }).find("Object not initialized"),
              std::string::npos);
}

TEST(ZeDbHelpers, NamesFitTheirLimits) {
    // The tail is kept whole and the name pays for it: 5 characters less 2 for _1 leave abc. A
    // limit of 0 or below, or an unknown unit such as 7, cuts nothing. In UTF-8 a Cyrillic letter
    // takes two bytes, so 5 bytes hold two letters and the third is not split. A wide character
    // counts as 2. A tail longer than the limit gives an empty name.
    const struct {
        const char* name;
        const char* tail;
        TZeDbNameLimit limit;
        const char* result;
    } cases[] = {
        {"abcdef", "_1", {zluChars, 5}, "abc_1"},
        {"abcdef", "_1", {zluChars, 0}, "abcdef_1"},
        {"abcdef", "_1", {zluChars, -3}, "abcdef_1"},
        {"ёжики", "", {zluChars, 3}, "ёжи"},
        {"ёжики", "", {zluUtf8Bytes, 5}, "ёж"},
        {"ёжики", "", {zluWideChars, 6}, "ёжи"},
        {"abcdef", "", {7, 1}, "abcdef"},
        {"ab", "_long", {zluChars, 3}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitNameToLimit(c.name, c.tail, c.limit), c.result) << c.name << c.limit.MaxLength;
    // The limit itself still fits: three letters take 6 in wide units, four take 8.
    EXPECT_TRUE(FitsLimit("abc", {zluWideChars, 6}));
    EXPECT_FALSE(FitsLimit("abcd", {zluWideChars, 6}));

    EXPECT_EQ(MakeUniqueName({zluChars, 4}, "NAME", {}), "NAME");
    EXPECT_EQ(MakeUniqueName({zluChars, 4}, "NAMES", {"other"}), "NAME");
    // Taken names are compared without regard to case, so name blocks NAME. The number then
    // replaces the last letter, because NAME1 would be 5 characters long; counting starts at 1,
    // not at 0 as for table names.
    EXPECT_EQ(MakeUniqueName({zluChars, 4}, "NAMES", {"name"}), "NAM1");
    EXPECT_EQ(MakeUniqueName({zluChars, 4}, "NAME", {"name", "NAM1"}), "NAM2");
    // The empty name comes back although the list of taken names contains it: with one character
    // the number leaves no room for the name, and the search has to stop there rather than count
    // on.
    EXPECT_EQ(MakeUniqueName({zluChars, 1}, "N", {"n", ""}), "") << "ends once the name runs out";
}

TEST(ZeDbHelpers, DatesOutsideTheRangeMoveIntoTheCenturyWindow) {
    // The integer division drops the last two digits, 2031 / 100 * 100 = 2000. Expected years are
    // built from it because the window follows the current date.
    const int century = DecodeDate(Now()).Year / 100 * 100;
    const TZeDbLimits msSql{{}, {}, EncodeDate(1753, 1, 1), EncodeDate(9999, 1, 1)};
    // The last two digits of the year, the day and the time survive the move: in a century of
    // 2000, 45 becomes 2045, 75 becomes 1975 and 1752 becomes 2052. The lower bound itself,
    // 1753-01-01, is in range and stays.
    const struct {
        TDateTime date;
        bool moved;
        TDateTime result;
    } cases[] = {
        {EncodeDate(45, 6, 1), true, EncodeDate(century + 45, 6, 1)},
        {EncodeDateTime(75, 2, 3, 10, 30, 0, 0), true, EncodeDateTime(century - 25, 2, 3, 10, 30, 0, 0)},
        {EncodeDate(1700, 12, 31), true, EncodeDate(century, 12, 31)},
        {EncodeDate(1752, 12, 31), true, EncodeDate(century + 52, 12, 31)},
        {EncodeDate(1753, 1, 1), false, EncodeDate(1753, 1, 1)},
        {EncodeDate(1985, 6, 1), false, EncodeDate(1985, 6, 1)},
    };
    for (const auto& c : cases) {
        TDateTime date = c.date;
        EXPECT_EQ(FixDateToRange(msSql, date), c.moved) << c.date;
        EXPECT_EQ(date, c.result) << c.date;
    }
    // No range (SQLite): nothing moves.
    for (const TDateTime given : {EncodeDate(1985, 6, 1), EncodeDate(45, 6, 1)}) {
        TDateTime date = given;
        EXPECT_FALSE(FixDateToRange(TZeDbLimits{}, date));
        EXPECT_EQ(date, given);
    }
}

// Records the calls of the limits' wire form.
struct CallLog {
    // CallLog has no base class, so WriteLimits and ReadLimits have to work with it through its
    // method names. Writes append to Calls and reads move Next, which lets one object serve both
    // directions.
    std::vector<std::string> Calls;
    size_t Next = 0;

    void WriteInteger(int32_t value) { Calls.push_back("i" + std::to_string(value)); }
    void WriteDouble(double value) { Calls.push_back("d" + FloatToStr(value)); }
    int32_t ReadInteger() { return std::stoi(Take('i')); }
    double ReadDouble() { return StrToFloat(Take('d')); }

    // The letter in front is the kind that was written, so reading an integer where a double was
    // sent fails the test. Reading past the end is reported and then ends in the exception of
    // at().
    std::string Take(char kind) {
        EXPECT_LT(Next, Calls.size());
        const std::string& call = Calls.at(Next++);
        EXPECT_EQ(call[0], kind);
        return call.substr(1);
    }
};

TEST(ZeDbHelpers, LimitsTravelPairsThenIntegersThenDates) {
    TZeDbLimits oracle;
    const int32_t maxima[] = {8, 30, 30, 30, 2000, 4000, 16777216, 4000, 4000};
    for (size_t i = 0; i < 9; ++i)
        oracle.NameLimits[i] = {zluUtf8Bytes, maxima[i]};
    oracle.Values = {32, 1000, 255000};
    oracle.MinDate = EncodeDate(1, 1, 1);
    oracle.MaxDate = EncodeDate(9999, 1, 1);

    CallLog log;
    WriteLimits(log, oracle);
    // Nine pairs of unit and maximum make 18 calls, then come three integers and two dates, 23 in
    // total. The dates travel as day counts from 1899-12-30, so year 1 is negative.
    EXPECT_EQ(log.Calls, (std::vector<std::string>{
                             "i1", "i8",    "i1",  "i30",   "i1",      "i30",       "i1",      "i30",
                             "i1", "i2000", "i1",  "i4000", "i1",      "i16777216", "i1",      "i4000",
                             "i1", "i4000", "i32", "i1000", "i255000", "d-693593",  "d2958101"}));
    EXPECT_EQ(ReadLimits(log), oracle);
    EXPECT_EQ(log.Next, log.Calls.size());
}

TEST(ZeDbHelpers, ListsAndTypeArrays) {
    // The item is found without regard to case and the first match alone is replaced; the second
    // NAME stays.
    EXPECT_EQ(ReplaceListItem("name", "TITLE", "ID;NAME;NAME"), "ID;TITLE;NAME");
    EXPECT_EQ(ReplaceListItem("X", "Y", "ID;NAME"), "ID;NAME");
    TZeDbDataTypeDynArray types;
    AddDataType(zdtInteger, types);
    AddDataType(zdtMemo, types);
    EXPECT_EQ(types, (TZeDbDataTypeDynArray{zdtInteger, zdtMemo}));
    EXPECT_TRUE(DataTypeIn(zdtMemo, types));
    EXPECT_FALSE(DataTypeIn(zdtString, types));
}

} // namespace
} // namespace korvo
