// Driver interface: the type of a variant, the conversion of a value to a
// type and the type captions.
#include "db/ZeDbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/MessageOf.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using test::MessageOf;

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
    for (const TZeDbDataTypeInfo& info : ZeDbDataTypeInfos)
        EXPECT_TRUE(ConvertToDataType(Variant::Null(), info.DataType).IsNull()) << info.DataType;
}

TEST(ZeDbDataTypes, OnlyByteArraysBecomeBlobs) {
    const std::string message = "Значение не может быть преобразовано к типу BLOB.";
    for (const Variant& value : {Variant("abc"), Variant(int32_t(1)), Variant(),
                                 Variant::CreateVariantArray(std::vector<Variant>{Variant(uint8_t(1))})}) {
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ConvertToDataType(value, zdtBinary); }), message);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ConvertToDataType(value, zdtPicture); }), message);
    }
    EXPECT_THROW(ConvertToDataType(Variant("abc"), zdtInteger), EVariantTypeCastError);
}

TEST(ZeDbDataTypes, CaptionsInTableOrder) {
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

} // namespace
} // namespace korvo
