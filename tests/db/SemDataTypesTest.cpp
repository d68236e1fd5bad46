// Attribute field types and attribute data records: the type lookups, the
// record helpers, the wire forms against bytes laid out by hand, the
// variant-array form of row changes, and hostile input.
#include "db/SemDataTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lists.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexBytes;
using test::MessageOf;
using test::ToHex;

using test::EndOfData;

const TSemFieldType* Type(std::string_view name) {
    return TSemFieldType::FindByName(name);
}

std::string NameOf(const TSemFieldType* type) {
    return type ? type->Name : "(none)";
}

// ---- hex of wire items, written out from the layout (not by the marshaller)

std::string I32(uint32_t value) {
    std::string hex;
    for (int i = 0; i < 4; ++i, value >>= 8) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[(value >> 4) & 0xF];
        hex += digits[value & 0xF];
    }
    return hex + " ";
}

// An ASCII string: Int32 length, then the bytes.
std::string S(std::string_view text) {
    std::string hex = I32(uint32_t(text.size()));
    for (unsigned char ch : text) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[ch >> 4];
        hex += digits[ch & 0xF];
    }
    return hex + " ";
}

// Variants: tag 256 with a string, tag 3 with an Int32, tag 1.
std::string VStr(std::string_view text) {
    return "0001 " + S(text);
}
std::string VInt(int32_t value) {
    return "0300 " + I32(uint32_t(value));
}
const std::string VNull = "0100 ";

TStrUnmarshal Reader(const std::string& hex) {
    return TStrUnmarshal(HexBytes(hex), MarshalAnsiStrings);
}

// Reads the golden bytes with read, checks them with check, writes them back
// with write and compares the bytes.
template <class T>
void RoundTrip(const std::string& hex, const std::function<T(TStrUnmarshal&)>& read,
               const std::function<void(TStrMarshal&, const T&)>& write,
               const std::function<void(const T&)>& check) {
    TStrUnmarshal u = Reader(hex);
    const T value = read(u);
    EXPECT_EQ(u.Remaining(), 0u);
    check(value);
    TStrMarshal m;
    write(m, value);
    EXPECT_EQ(ToHex(m.GetBytes()), ToHex(HexBytes(hex)));

    // Every shorter prefix ends too early.
    const std::vector<uint8_t> bytes = HexBytes(hex);
    for (size_t n = 0; n < bytes.size(); ++n) {
        TStrUnmarshal cut(std::span(bytes.data(), n), MarshalAnsiStrings);
        EXPECT_EQ(MessageOf<Exception>([&] { read(cut); }), EndOfData) << "prefix of " << n << " bytes";
    }
}

// ---- field types

TEST(SemFieldTypes, ListInRegistrationOrder) {
    const std::vector<std::string> names = {
        "Boolean",    "Integer", "Int64",   "Float",       "Currency",    "DateTime",
        "Date",       "Time",    "String",  "Memo",        "RtfMemo",     "FileName",
        "FolderName", "Url",     "Picture", "OleDocument", "FileContent", "MapObjectGlobalId",
        "Binary"};
    std::vector<std::string> listed;
    for (const TSemFieldType& type : SemFieldTypes())
        listed.push_back(type.Name);
    EXPECT_EQ(listed, names);

    const TSemFieldType* memo = Type("Memo");
    EXPECT_EQ(memo->Caption, "Текст");
    EXPECT_EQ(memo->ZeDbType, zdtMemo);
    EXPECT_EQ(memo->Flags, 51);
    EXPECT_EQ(memo->VarType, varString);
    EXPECT_EQ(memo->GetVclFieldType(), VclFieldType_Memo);
    EXPECT_TRUE(memo->IsBlob() && memo->IsTextBlob() && !memo->IsBinaryBlob() && !memo->IsIndexable());
    EXPECT_TRUE(Type("Binary")->IsBlob());
    EXPECT_EQ(Type("Binary")->VarType, varArray | varByte);
    EXPECT_FALSE(Type("String")->IsBlob());
    EXPECT_TRUE(Type("String")->IsVariableSize() && Type("String")->IsTextEditable());
    EXPECT_FALSE(Type("MapObjectGlobalId")->IsTextEditable());
    EXPECT_TRUE(Type("MapObjectGlobalId")->IsIndexable() && Type("MapObjectGlobalId")->IsDisplayable());
    EXPECT_EQ(Type("Integer")->GetVclFieldType(), VclFieldType_Integer);
    EXPECT_EQ(Type("Url")->Caption, "Внешний рессурс (URL)");
}

TEST(SemFieldTypes, LookupsTakeTheFirstMatch) {
    const struct {
        TZeDbDataType type;
        const char* name;
    } byZeDb[] = {{zdtString, "String"},      {zdtMemo, "Memo"},
                  {zdtBinary, "OleDocument"}, {zdtOleDocument, "OleDocument"},
                  {zdtPicture, "Picture"},    {zdtDate, "Date"},
                  {zdtInt64, "Int64"}};
    for (const auto& c : byZeDb)
        EXPECT_EQ(NameOf(TSemFieldType::FindByZeDbType(c.type)), c.name) << c.type;

    const struct {
        TVclFieldType kind;
        const char* name;
    } byVcl[] = {{VclFieldType_Blob, "OleDocument"}, {VclFieldType_TimeStamp, "Time"},
                 {VclFieldType_String, "String"},    {VclFieldType_WideMemo, "Memo"},
                 {VclFieldType_Word, "Integer"},     {VclFieldType_Cursor, "(none)"}};
    for (const auto& c : byVcl)
        EXPECT_EQ(NameOf(TSemFieldType::FindByVclType(c.kind)), c.name) << int(c.kind);

    const struct {
        TVarType varType;
        const char* name;
    } byVar[] = {{varEmpty, "(none)"},    {varNull, "(none)"},           {varSmallint, "Integer"},
                 {varInteger, "Integer"}, {varShortInt, "Integer"},      {varByte, "Integer"},
                 {varWord, "Integer"},    {varLongWord, "Integer"},      {varSingle, "Float"},
                 {varDouble, "Float"},    {varCurrency, "Currency"},     {varDate, "DateTime"},
                 {varOleStr, "String"},   {varString, "String"},         {varBoolean, "Boolean"},
                 {varInt64, "Int64"},     {varArray | varByte, "Binary"}};
    for (const auto& c : byVar)
        EXPECT_EQ(NameOf(TSemFieldType::FindByVarType(c.varType)), c.name) << c.varType;

    EXPECT_EQ(NameOf(TSemFieldType::FindByName("memo")), "Memo");
    EXPECT_EQ(NameOf(TSemFieldType::FindByName("OLEDOCUMENT")), "OleDocument");
}

TEST(SemFieldTypes, FailedLookupsSayWhatWasAsked) {
    EXPECT_EQ(MessageOf<EZeDbException>([] { TSemFieldType::FindByZeDbType(0x0A00); }),
              "Невозможно определить тип поля по ZeDbDataType=2560.");
    EXPECT_EQ(MessageOf<EZeDbException>([] { TSemFieldType::FindByName("Bogus"); }),
              "Невозможно определить тип поля по имени=Bogus.");
    EXPECT_EQ(MessageOf<EZeDbException>([] { TSemFieldType::FindByVarType(varDispatch); }),
              "Невоможно определить тип поля по типу значения [9].");
    // Stored numbers: the first registered type listing the kind; any other number raises.
    for (const int32_t number : {int32_t(VclFieldType_Cursor), 0, -1, 255, 256, 0x10001})
        EXPECT_EQ(MessageOf<EZeDbException>([number] { TSemFieldType::FindByVclFieldType(number); }),
                  "Невозможно определить тип поля по VclFieldType=" + std::to_string(number) + ".");
    EXPECT_EQ(TSemFieldType::FindByVclFieldType(VclFieldType_Graphic), Type("Picture"));
    EXPECT_EQ(TSemFieldType::FindByVclFieldType(VclFieldType_String), Type("String"));
    EXPECT_EQ(TSemFieldType::FindByVclFieldType(VclFieldType_Blob), Type("OleDocument"));
}

TEST(SemFieldTypes, TypeListForNewFields) {
    TStringList lines;
    FillTypeList(lines);
    const std::vector<std::string> names = {"Boolean",  "Integer",  "Int64",   "Float",
                                            "Currency", "DateTime", "Date",    "Time",
                                            "String",   "Memo",     "Picture", "OleDocument"};
    ASSERT_EQ(lines.Count(), 12);
    for (int i = 0; i < lines.Count(); ++i) {
        const auto* type = dynamic_cast<const TSemFieldType*>(lines.Objects(i));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->Name, names[size_t(i)]);
        EXPECT_EQ(lines.Strings(i), type->Caption);
    }
    EXPECT_EQ(lines.Strings(0), "Логическое");
}

TEST(SemFieldTypes, WireFormIsTheName) {
    TStrUnmarshal u = Reader(S("") + S("memo") + I32(3) + S("Integer") + S("") + S("Url"));
    EXPECT_EQ(ReadSemFieldType(u), nullptr);
    EXPECT_EQ(ReadSemFieldType(u), Type("Memo"));
    EXPECT_EQ(ReadSemFieldTypes(u), (TSemFieldTypeDynArray{Type("Integer"), nullptr, Type("Url")}));
    EXPECT_EQ(u.Remaining(), 0u);

    TStrMarshal m;
    WriteSemFieldTypes(m, {Type("Binary"), nullptr});
    EXPECT_EQ(ToHex(m.GetBytes()), ToHex(HexBytes(I32(2) + S("Binary") + S(""))));

    TStrUnmarshal unknown = Reader(S("Blob"));
    EXPECT_EQ(MessageOf<EZeDbException>([&] { ReadSemFieldType(unknown); }),
              "Невозможно определить тип поля по имени=Blob.");
}

// ---- golden bytes

TEST(SemDataWire, TableDef) {
    const std::string hex = S("T1") + I32(2) +                                //
                            S("ID") + S("String") + I32(12) + I32(0) + "01" + //
                            S("NOTE") + S("Memo") + I32(0) + I32(3) + "00" +  //
                            I32(1) + S("PK") + S("ID") + "01 01";
    RoundTrip<TSemTableDef>(hex, ReadSemTableDef, WriteSemTableDef, [](const TSemTableDef& def) {
        EXPECT_EQ(def.Name, "T1");
        ASSERT_EQ(def.Fields.size(), 2u);
        EXPECT_EQ(def.Fields[0], (TSemFieldDef{"ID", Type("String"), 12, 0, true}));
        EXPECT_EQ(def.Fields[1], (TSemFieldDef{"NOTE", Type("Memo"), 0, 3, false}));
        EXPECT_EQ(def.Indexes, (TSemIndexDefArray{{"PK", "ID", true, true}}));
    });
}

TEST(SemDataWire, TableDefUpdate) {
    const std::string hex = S("OLD") + S("NEW") + S("0000000000A1") + S("0000000000B2") + I32(0) + I32(1) +
                            I32(2) +                                                     //
                            S("A") + S("B") + S("Float") + I32(0) + I32(0) + "01" +      //
                            S("") + S("SIMID") + S("String") + I32(12) + I32(0) + "00" + //
                            I32(1) + S("ID;SIMID") + "01 00";
    RoundTrip<TSemTableDefUpdate>(
        hex, ReadSemTableDefUpdate, WriteSemTableDefUpdate, [](const TSemTableDefUpdate& update) {
            TSemTableDefUpdate expected;
            expected.Init("OLD", "NEW", "0000000000A1", "0000000000B2", SemLinkOneToOne, SemLinkOneToMany);
            expected.FieldUpdates.push_back({"A", "B", Type("Float"), 0, 0, true});
            AddFieldUpdate(expected, "SIMID", Type("String"), false, 0, 12);
            AddIndexUpdate(expected, "ID;SIMID", true, false);
            EXPECT_EQ(update, expected);
        });
}

TEST(SemDataWire, TableChange) {
    const std::string hex = I32(0) + S("SEM1") + S("T1") + I32(2) + S("ID") + S("VAL") + I32(1) + //
                            I32(2) + I32(2) + VStr("X1") + VInt(5) + VStr("X2") + VNull;
    RoundTrip<TDbTableChange>(hex, ReadDbTableChange, WriteDbTableChange, [](const TDbTableChange& change) {
        TDbTableChange expected;
        expected.InitUpdate("SEM1", "T1", 0, {"VAL"}, {"ID"});
        expected.AddRow({Variant::AnsiString("X1"), Variant(5)});
        expected.AddRow({Variant::AnsiString("X2"), Variant::Null()});
        EXPECT_EQ(change, expected);
        EXPECT_EQ(change.GetRowKeyValues(1), TVariantDynArray{Variant::AnsiString("X2")});
        EXPECT_EQ(change.GetRowDataValues(0), TVariantDynArray{Variant(5)});
    });

    // An array of changes: count, then each.
    const std::string array = I32(2) + hex + I32(1) + S("") + S("T2") + I32(0) + I32(0) + I32(0) + I32(0);
    RoundTrip<TDbTableChangeArray>(array, ReadDbTableChanges, WriteDbTableChanges,
                                   [](const TDbTableChangeArray& changes) {
                                       ASSERT_EQ(changes.size(), 2u);
                                       EXPECT_EQ(changes[1].Kind, DbTableChangeDelete);
                                       EXPECT_EQ(changes[1].TableName, "T2");
                                       EXPECT_TRUE(changes[1].Rows.empty());
                                   });
}

TEST(SemDataWire, WriteConflictsAndSeenValuesOutsideTheChange) {
    // Change, row, field, stored value, user, time (0.5 as a little-endian double).
    const std::string hex = I32(1) + I32(0) + I32(2) + S("NAME") + VStr("X") + S("U") + "000000000000E03F ";
    RoundTrip<TSemWriteConflictArray>(
        hex, ReadSemWriteConflicts, WriteSemWriteConflicts, [](const TSemWriteConflictArray& conflicts) {
            ASSERT_EQ(conflicts.size(), 1u);
            EXPECT_EQ(conflicts[0], (TSemWriteConflict{0, 2, "NAME", Variant::AnsiString("X"), "U", 0.5}));
        });

    // What the writer saw travels beside a change, never in its own forms.
    TDbTableChange change;
    change.InitUpdate("SEM1", "T1", 0, {"VAL"}, {"ID"});
    change.AddRow({Variant("X1"), Variant(5)});
    TStrMarshal plain;
    WriteDbTableChange(plain, change);
    change.SetRowSeenValues(0, {Variant(4)});
    TStrMarshal checked;
    WriteDbTableChange(checked, change);
    EXPECT_EQ(ToHex(checked.GetBytes()), ToHex(plain.GetBytes()));
    EXPECT_EQ(VariantToDbTableChange(DbTableChangeToVariant(change)).SeenValues, TVariantTable{});
}

TEST(SemDataWire, TableSelect) {
    const std::string hex = S("T1") + I32(1) + S("VAL") + I32(1) + I32(1) + S("ID") + //
                            I32(2) + I32(1) + VStr("A") + VStr("B");
    RoundTrip<TDbTableSelect>(hex, ReadDbTableSelect, WriteDbTableSelect, [](const TDbTableSelect& select) {
        TDbTableSelect expected;
        expected.Init("T1", {"VAL"}, DbTableSelectBlobs, {"ID"},
                      {Variant::AnsiString("A"), Variant::AnsiString("B")});
        EXPECT_EQ(select, expected);
    });
    RoundTrip<TDbTableSelectArray>(I32(1) + hex, ReadDbTableSelects, WriteDbTableSelects,
                                   [](const TDbTableSelectArray& selects) { EXPECT_EQ(selects.size(), 1u); });
}

TEST(SemDataWire, ExecSqlAndResult) {
    const std::string hex = S("SELECT * FROM T WHERE A=? AND B=?") + I32(2) + S("Integer") + S("") + //
                            I32(2) + VInt(7) + VNull;
    RoundTrip<TExecSql>(hex, ReadExecSql, WriteExecSql, [](const TExecSql& sql) {
        EXPECT_EQ(sql.SQL, "SELECT * FROM T WHERE A=? AND B=?");
        EXPECT_EQ(sql.ParamTypes, (TSemFieldTypeDynArray{Type("Integer"), nullptr}));
        EXPECT_EQ(sql.ParamValues, (TVariantDynArray{Variant(7), Variant::Null()}));
    });

    const std::string result =
        I32(1) + S("N") + I32(1) + S("Int64") + I32(1) + I32(1) + "1400 0100000000000000";
    RoundTrip<TExecSqlResult>(result, ReadExecSqlResult, WriteExecSqlResult, [](const TExecSqlResult& r) {
        EXPECT_EQ(r.FieldTypes, TSemFieldTypeDynArray{Type("Int64")});
        EXPECT_EQ(r.Rows, (TVariantTable{{Variant(int64_t(1))}}));
    });
}

TEST(SemDataWire, ObjectSemData) {
    const std::string hex = S("00000000002A") + I32(1) +                   //
                            S("SEM_ROADS") + I32(1) + S("NAME") + I32(2) + //
                            S("1") + I32(1) + VStr("Main") +               //
                            S("2") + I32(1) + VNull;
    RoundTrip<TObjectSemData>(hex, ReadObjectSemData, WriteObjectSemData, [](const TObjectSemData& data) {
        EXPECT_EQ(data.ObjectID, "00000000002A");
        const TObjectSemTableData* table = data.FindTable("sem_roads");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetValue("name", 0), Variant::AnsiString("Main"));
        EXPECT_EQ(table->IndexOfRecord("2"), 1);
    });
}

TEST(SemDataWire, VariantTables) {
    TStrMarshal m;
    WriteVariantTable(m, {});
    EXPECT_EQ(ToHex(m.GetBytes()), ToHex(HexBytes(I32(0) + I32(0))));
    TStrUnmarshal u(m.GetBytes(), MarshalAnsiStrings);
    EXPECT_TRUE(ReadVariantTable(u).empty());
    EXPECT_EQ(u.Remaining(), 0u);

    // Every row goes with the first row's length.
    TStrMarshal ragged;
    WriteVariantTable(ragged, {{Variant(1), Variant(2)}, {Variant(3)}});
    EXPECT_EQ(ToHex(ragged.GetBytes()),
              ToHex(HexBytes(I32(2) + I32(2) + VInt(1) + VInt(2) + VInt(3) + "0000")));

    RoundTrip<std::vector<TVariantTable>>(I32(2) + I32(0) + I32(0) + I32(1) + I32(1) + VNull,
                                          ReadVariantTables, WriteVariantTables,
                                          [](const std::vector<TVariantTable>& tables) {
                                              ASSERT_EQ(tables.size(), 2u);
                                              EXPECT_EQ(tables[1], (TVariantTable{{Variant::Null()}}));
                                          });
}

// ---- hostile counts

TEST(SemDataWire, HostileCountsFailBeforeAllocating) {
    const std::string maxCount = I32(0x7FFFFFFF);
    const std::string negative = I32(0xFFFFFFFF);
    const struct {
        const char* what;
        std::string hex;
        std::function<void(TStrUnmarshal&)> read;
    } cases[] = {
        {"rows", maxCount + I32(1) + VNull, [](TStrUnmarshal& u) { ReadVariantTable(u); }},
        {"rows without columns", maxCount + I32(0), [](TStrUnmarshal& u) { ReadVariantTable(u); }},
        {"rows times columns", maxCount + maxCount + VNull + VNull,
         [](TStrUnmarshal& u) { ReadVariantTable(u); }},
        {"negative rows", negative + I32(1), [](TStrUnmarshal& u) { ReadVariantTable(u); }},
        {"negative columns", I32(1) + negative, [](TStrUnmarshal& u) { ReadVariantTable(u); }},
        {"tables", maxCount + I32(0) + I32(0), [](TStrUnmarshal& u) { ReadVariantTables(u); }},
        {"values", maxCount + VNull, [](TStrUnmarshal& u) { ReadVariantDynArray(u); }},
        {"types", maxCount + S(""), [](TStrUnmarshal& u) { ReadSemFieldTypes(u); }},
        {"fields", S("T") + maxCount + S("ID"), [](TStrUnmarshal& u) { ReadSemTableDef(u); }},
        {"indexes", S("T") + I32(0) + maxCount, [](TStrUnmarshal& u) { ReadSemTableDef(u); }},
        {"field updates", S("") + S("") + S("") + S("") + I32(0) + I32(0) + negative,
         [](TStrUnmarshal& u) { ReadSemTableDefUpdate(u); }},
        {"changes", maxCount + I32(0), [](TStrUnmarshal& u) { ReadDbTableChanges(u); }},
        {"change names", I32(0) + S("") + S("T") + maxCount, [](TStrUnmarshal& u) { ReadDbTableChange(u); }},
        {"selections", negative, [](TStrUnmarshal& u) { ReadDbTableSelects(u); }},
        {"select key rows", S("T") + I32(0) + I32(0) + I32(1) + S("ID") + maxCount + I32(1),
         [](TStrUnmarshal& u) { ReadDbTableSelect(u); }},
        {"sql values", S("S") + I32(0) + maxCount, [](TStrUnmarshal& u) { ReadExecSql(u); }},
        {"object tables", S("ID") + maxCount, [](TStrUnmarshal& u) { ReadObjectSemData(u); }},
        {"object records", S("ID") + I32(1) + S("T") + I32(0) + maxCount,
         [](TStrUnmarshal& u) { ReadObjectSemData(u); }},
    };
    for (const auto& c : cases) {
        TStrUnmarshal u = Reader(c.hex);
        EXPECT_EQ(MessageOf<Exception>([&] { c.read(u); }), EndOfData) << c.what;
    }

    // A few rows without columns are a real (if odd) table.
    TStrUnmarshal u = Reader(I32(3) + I32(0));
    EXPECT_EQ(ReadVariantTable(u), TVariantTable(3));
}

// ---- variant-array form

TEST(SemDataVariantForm, ChangesConvertBack) {
    TDbTableChangeArray changes(2);
    changes[0].InitUpdate("SEM1", "ДОРОГИ", 0, {"NAME", "LEN"}, {"ID", "SIMID"});
    changes[0].AddRow({Variant::AnsiString("00000000002A"), Variant::AnsiString("1"),
                       Variant::AnsiString("Main"), Variant(12.5)});
    changes[1].InitDelete("", "T2", 0, {"ID"});

    const Variant form = DbTableChangesToVariant(changes);
    ASSERT_EQ(form.ElementCount(), 2);
    EXPECT_EQ(form.LowBound(1), 0);
    const Variant first = form.GetElementAt(0);
    EXPECT_EQ(first.ElementCount(), 6);
    EXPECT_EQ(first.LowBound(1), 0);
    EXPECT_EQ(first.GetElementAt(0).Type(), varShortInt);
    EXPECT_EQ(first.GetElementAt(3).Type(), varArray | varOleStr);
    EXPECT_EQ(first.GetElementAt(3).LowBound(1), 0);
    EXPECT_EQ(first.GetElementAt(4), Variant(2));
    EXPECT_EQ(first.GetElementAt(5).GetElementAt(0).GetElementAt(3), Variant(12.5));

    EXPECT_EQ(VariantToDbTableChanges(form), changes);

    // The same after a trip through the marshaller, as notifications carry it.
    TStrMarshal m;
    m.WriteVariant(form);
    TStrUnmarshal u(m.GetBytes(), MarshalAnsiStrings);
    EXPECT_EQ(VariantToDbTableChanges(u.ReadVariant()), changes);
}

TEST(SemDataVariantForm, ShortArraysAreRefused) {
    const Variant three =
        Variant::CreateVariantArray(TVariantDynArray{Variant(int8_t(1)), Variant(""), Variant("")});
    EXPECT_THROW(VariantToDbTableChange(three), EVariantError);
    EXPECT_THROW(VariantToDbTableChanges(Variant(5)), EVariantError);
}

// ---- record helpers

TEST(SemDataRecords, SystemTablesAndTheNotLoadedMarker) {
    EXPECT_TRUE(IsSystemTableName(" korvo_maps.db "));
    EXPECT_TRUE(IsSystemTableName("KORVO_USR_GRP"));
    EXPECT_FALSE(IsSystemTableName("KORVO_LOGS"));
    EXPECT_FALSE(IsSystemTableName("KORVO_MAPS.DB.DB"));

    const std::string text = "Not\x01Null\x01"
                             "But\x01Not\x01Loaded";
    ASSERT_EQ(text.size(), 23u);
    EXPECT_EQ(NotLoadedValueText, text);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    EXPECT_TRUE(IsNotLoadedValue(Variant::AnsiString(text)));
    EXPECT_TRUE(IsNotLoadedValue(Variant(text)));
    EXPECT_TRUE(IsNotLoadedValue(Variant::CreateByteArray(bytes)));
    EXPECT_FALSE(IsNotLoadedValue(Variant::CreateByteArray(std::span(bytes.data(), 22))));
    EXPECT_FALSE(IsNotLoadedValue(Variant::AnsiString(text.substr(0, 22))));
    EXPECT_FALSE(IsNotLoadedValue(Variant::Null()));
    EXPECT_FALSE(IsNotLoadedValue(Variant(23)));
}

TEST(SemDataRecords, KeysOfTablesAndObjects) {
    EXPECT_EQ(GetSemKeyFieldNames(false), TStringDynArray{"ID"});
    EXPECT_EQ(GetSemKeyFieldNames(true), (TStringDynArray{"ID", "SIMID"}));
    EXPECT_EQ(MakeSemKeyValues("00000000002A", ""), TVariantDynArray{Variant::AnsiString("00000000002A")});
    EXPECT_EQ(MakeSemKeyValues("00000000002A", "3"),
              (TVariantDynArray{Variant::AnsiString("00000000002A"), Variant::AnsiString("3")}));

    TSemTableDef def{"T",
                     {{"ID", Type("String"), 12},
                      {"NOTE", Type("Memo")},
                      {"PIC", Type("Picture")},
                      {"N", Type("Integer")}},
                     {}};
    EXPECT_EQ(def.GetKeyFieldNames(), (TStringDynArray{"ID", "N"}));
    EXPECT_EQ(def.GetFieldNames(), (TStringDynArray{"ID", "NOTE", "PIC", "N"}));
    EXPECT_EQ(def.IndexOfField("note"), 1);
    EXPECT_EQ(def.FindField("n"), &def.Fields[3]);
    EXPECT_EQ(def.FindField("X"), nullptr);
    def.Indexes = {{"IX", "N", false, false}, {"PK", "ID;N", true, true}, {"PK2", "NOTE", true, true}};
    EXPECT_EQ(def.GetKeyFieldNames(), (TStringDynArray{"ID", "N"}));

    const TSemTableDef copy = CopySemTableDef(def);
    EXPECT_EQ(copy, def);
    EXPECT_NE(&copy.Fields[0], &def.Fields[0]);
}

TEST(SemDataRecords, FieldUpdatesByOldThenNewName) {
    TSemTableDefUpdate update;
    update.Init("", "T", "", "", SemLinkOneToOne, SemLinkOneToOne);
    update.FieldUpdates.push_back({"A", "B", Type("String"), 10, 0, false});
    AddFieldUpdate(update, "A2", Type("Integer"), true, 0, 0);
    update.FieldUpdates.push_back({"B", "C", Type("String"), 10, 0, false});

    const struct {
        const char* name;
        const char* oldName;
        const char* newName;
    } cases[] = {{"a", "A", "B"}, {"B", "B", "C"}, {"a2", "", "A2"}, {"C", "", "C"}, {"Z", "", ""}};
    for (const auto& c : cases) {
        std::string oldName = "x", newName = "x";
        FindFieldUpdate(update, c.name, oldName, newName);
        EXPECT_EQ(oldName, c.oldName) << c.name;
        EXPECT_EQ(newName, c.newName) << c.name;
    }
    update.Init("T", "T", "L", "S", SemLinkOneToMany, SemLinkOneToMany);
    EXPECT_TRUE(update.FieldUpdates.empty());
}

TEST(SemDataRecords, ChangesAndWhenTheyApply) {
    TDbTableChange change;
    change.InitUpdate("S", "T", 2, {}, {"ID", "SIMID"});
    EXPECT_EQ(change.Rows, TVariantTable(2, TVariantDynArray(2)));
    EXPECT_FALSE(change.IsApplicable()); // every name is a key

    change.InitUpdate("S", "T", 0, {"V"}, {"ID"});
    EXPECT_EQ(change.FieldNames, (TStringDynArray{"ID", "V"}));
    EXPECT_EQ(change.GetKeyFieldNames(), TStringDynArray{"ID"});
    EXPECT_EQ(change.GetValueFieldNames(), TStringDynArray{"V"});
    EXPECT_FALSE(change.IsApplicable()); // no row
    change.AddRow({Variant(1)});
    EXPECT_EQ(change.Rows, (TVariantTable{{Variant(1), Variant()}}));
    EXPECT_TRUE(change.IsApplicable());

    change.InitDelete("S", "T", 0, {"ID"});
    EXPECT_EQ(change.Kind, DbTableChangeDelete);
    EXPECT_EQ(change.KeyCount, 1);
    EXPECT_TRUE(change.IsApplicable()); // a delete without rows

    change.InitInsert("S", "T", 1, {});
    EXPECT_FALSE(change.IsApplicable());
    change.InitInsert("S", "T", 1, {"V"});
    EXPECT_EQ(change.KeyCount, 0);
    EXPECT_TRUE(change.IsApplicable());

    // A key count from outside that is larger than the names is taken as all of them.
    change.KeyCount = 5;
    EXPECT_EQ(change.GetKeyFieldNames(), TStringDynArray{"V"});
    EXPECT_TRUE(change.GetValueFieldNames().empty());
}

TEST(SemDataRecords, SeenValuesOneRowPerRowOnceAnyHasThem) {
    TDbTableChange change;
    change.InitUpdate("S", "T", 0, {"A", "B"}, {"ID"});
    change.AddRow({Variant("1"), Variant(1), Variant(2)});
    change.AddRow({Variant("2"), Variant(3), Variant(4)});
    EXPECT_FALSE(change.HasSeenValues());
    EXPECT_FALSE(DbTableChangesChecked({change}));
    change.SetRowSeenValues(1, {Variant::Null()});
    // The row before gets Empty values (nothing checked); a short row is padded.
    EXPECT_EQ(change.SeenValues, (TVariantTable{{Variant(), Variant()}, {Variant::Null(), Variant()}}));
    EXPECT_TRUE(change.HasSeenValues()); // a Null seen is checked
    EXPECT_TRUE(DbTableChangesChecked({TDbTableChange{}, change}));
    EXPECT_EQ(DbTableChangesSeenValues({TDbTableChange{}, change}),
              (std::vector<TVariantTable>{{}, change.SeenValues}));
    change.SetRowSeenValues(1, {});
    EXPECT_FALSE(change.HasSeenValues()); // only Empty values
    change.SetRowSeenValues(1, {Variant(std::string(NotLoadedValueText))});
    EXPECT_FALSE(change.HasSeenValues()) << "a large value never loaded is not compared";
    EXPECT_FALSE(DbTableChangesChecked({change}));
    change.Init(DbTableChangeUpdate);
    EXPECT_TRUE(change.SeenValues.empty());
}

TEST(SemDataRecords, SelectionsCutFlatKeyValues) {
    TDbTableSelect select;
    TVariantDynArray values;
    for (int32_t i = 1; i <= 6; ++i)
        values.push_back(Variant(i));
    select.Init("T", {"A"}, DbTableSelectCached, {"ID", "SIMID"}, values);
    EXPECT_EQ(select.KeyValues,
              (TVariantTable{{Variant(1), Variant(2)}, {Variant(3), Variant(4)}, {Variant(5), Variant(6)}}));

    select.Init("T", {"A"}, DbTableSelectCached, {}, values);
    EXPECT_TRUE(select.KeyValues.empty());

    const TDbTableSelectArray selects =
        MakeSelectArray("T", {"A"}, DbTableSelectBlobs, {"ID"}, {Variant("X")});
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].Mode, DbTableSelectBlobs);
    EXPECT_EQ(selects[0].KeyValues, (TVariantTable{{Variant("X")}}));
}

TEST(SemDataRecords, ValuesOfObjectRows) {
    TObjectSemTableData table{"T", {"NAME"}, {{"7", {Variant::AnsiString("A")}}, {"8", {}}}};
    EXPECT_EQ(table.GetValue("simid", 1), Variant::AnsiString("8"));
    EXPECT_EQ(table.GetValue("Name", 0), Variant::AnsiString("A"));
    EXPECT_EQ(table.IndexOfField("name"), 0);
    EXPECT_EQ(table.IndexOfRecord("9"), -1);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { table.GetValue("NAME", 2); }),
              "Ошибка получения/изменения значения. Номер записи выходит за допустимые пределы [2].");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { table.GetValue("NAME", -1); }),
              "Ошибка получения/изменения значения. Номер записи выходит за допустимые пределы [-1].");
    EXPECT_EQ(MessageOf<EZeDbException>([&] { table.GetValue("LEN", 0); }),
              "Ошибка получения/изменения значения. Не найдено поле [LEN].");
    // The second record came without its value.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { table.GetValue("NAME", 1); }),
              "Ошибка получения/изменения значения. Не найдено поле [NAME].");

    const TObjectSemData data{"00000000002A", {table}};
    EXPECT_EQ(data.IndexOfTable("t"), 0);
    EXPECT_EQ(data.FindTable("U"), nullptr);
}

} // namespace
} // namespace korvo
