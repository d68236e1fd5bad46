// The attribute-database automation objects: the list readers of the row
// operations on their own, then tables, structure, rows, free SQL and data
// sets called late bound by dispatch identifier against the built KorvoServer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/KorvoSemDbImpl.h"
#include "base/AutoUtils.h"
#include "model/DbTableInfos.h"
#include "model/KorvoDbTesting.h"
#include "model/SemDataClients.h"
#include "remote/DbClients.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"

// A namespace of the file's own: test programs are compiled in batches.
namespace korvo::test::semdb {

namespace ft = TKorvoFieldDataType;

// IKorvoDb.
constexpr DISPID kDbSemDbTables = 2;
// IKorvoSemDbTables.
constexpr DISPID kTablesCount = 1, kTablesItem = 0, kTablesAdd = 2, kTablesExists = 3, kTablesExecSQL = 4,
                 kTablesMakeUnique = 5;
// IKorvoSemDbTable.
constexpr DISPID kTableFields = 1, kTableIndexes = 2, kTableName = 3, kTableUpdateData = 4,
                 kTableDropChanges = 10, kTableUpdate = 11, kTableModified = 12, kTableSelectData = 13,
                 kTableDeleteData = 15, kTableInsertData = 16, kTableDelete = 17;
// IKorvoSemDbFields, IKorvoSemDbField, IKorvoSemDbIndexes, IKorvoSemDbIndex.
constexpr DISPID kListCount = 1, kListItem = 0, kListAdd = 2, kFieldsMakeUnique = 3;
// These ids are numbered per interface, so the same number means different members: Name is 1 on a
// field but 3 on a table, and 1 on a table is Fields. A constant must only be used on an object of
// its own group.
constexpr DISPID kFieldName = 1, kFieldDataType = 2, kFieldDataSize = 3;
// IKorvoSemDbDataSet, IKorvoSemDbValues, IKorvoSemDbValue.
constexpr DISPID kSetFields = 0, kSetClose = 1, kSetMoveFirst = 2, kSetMoveLast = 3, kSetMoveNext = 4,
                 kSetMovePrev = 5, kSetBOF = 6, kSetEOF = 7;
// The values object of a data set has no group of its own: the tests read its count and items with
// kListCount and kListItem.
constexpr DISPID kValueValue = 0, kValueName = 1, kValueDisplay = 2;

// The pointer is borrowed: the caller neither releases it nor may use it after the object's last
// holder is gone. A nested Disp(GetId(...)) works because the temporary Variant lives until the
// whole enclosing expression has finished.
IDispatch* Disp(const Variant& value) {
    return value.AsDispatch().Get();
}

// Packs several query parameters into the one argument that the calls take for them. A single
// parameter may also be passed bare, as ParamsToArray turns a plain value into a list of one.
Variant Values(std::vector<Variant> items) {
    return Variant::CreateVariantArray(items);
}

// ---- the list readers

TSemTableDef ListsDef() {
    TSemTableDef def;
    def.Name = "ROWS";
    // A alone is a String, so a reader that returned the type of a neighbouring field would be
    // noticed. The comparison goes through std::string because two const char pointers would
    // compare addresses.
    for (const char* name : {"ID", "A", "B", "C"})
        def.Fields.push_back(
            {name, TSemFieldType::FindByName(name == std::string("A") ? "String" : "Integer")});
    return def;
}

// Turns the outcome of a call into text, so that success and failure can be checked with one
// comparison. The marker for success equals no expected message, so a call that wrongly succeeds
// shows up as a mismatch. Only exceptions derived from std::exception are caught.
std::string FailureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no failure>";
}

// A missing name ends the list quietly, while an unknown name fails. In "A, B C" no comma follows
// B, so reading stops there and C is dropped without an error; "A, " likewise yields just A.
TEST(KorvoSemDbListsTest, FieldListsReadNamesUpToTheFirstPlaceWithoutOne) {
    const TSemTableDef def = ListsDef();
    struct TCase {
        const char* List;
        TStringDynArray Names;
    };
    const TCase cases[] = {
        {"A, B C", {"A", "B"}},
        {"*", {"ID", "A", "B", "C"}},
        {" \"A\" , [b], T.C", {"A", "b", "C"}},
        {"", {}},
        {"A, ", {"A"}},
    };
    for (const TCase& c : cases) {
        TSemFieldTypeDynArray types;
        // Names come back stripped of quotes, brackets and qualifier but in the caller's spelling:
        // "[b]" gives "b", not "B". The type lookup below therefore relies on FindField ignoring
        // case.
        EXPECT_EQ(ParseFieldList(def, c.List, types), c.Names) << c.List;
        // Stops the test on a count mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(types.size(), c.Names.size());
        for (size_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(types[i], def.FindField(c.Names[i])->FieldType);
    }
    TSemFieldTypeDynArray types;
    EXPECT_EQ(FailureText(([&] { ParseFieldList(def, "A, Нет", types); })),
              "Не найдено поле [Нет] в таблице [ROWS].");
}

TEST(KorvoSemDbListsTest, ValueListsTakeParametersLiteralsAndNullsAndNameEachFault) {
    // One value for the single "?" in the list; the literals and NULL take nothing from the
    // parameters.
    TSemDbParams params(TVariantDynArray{Variant(int32_t(7))});
    // The row's size is the upper limit for the number of values. Five cells against four values
    // shows that a shorter list is accepted and leaves the remaining cell null.
    TVariantDynArray row(5);
    ParseValueList("?, 'it''s', -1.5, nUlL", params, row);
    EXPECT_EQ(row[0].AsInteger(), 7);
    EXPECT_EQ(row[1].AsString(), "it's");
    EXPECT_EQ(row[2].Type(), varDouble);
    EXPECT_EQ(row[2].AsDouble(), -1.5);
    EXPECT_TRUE(row[3].IsNull());
    EXPECT_TRUE(row[4].IsNull()); // no value given

    struct TCase {
        const char* Text;
        size_t Fields;
        const char* Message;
    };
    // Unlike a field list, a value list must not be empty. With two cells, "1, 2, 3" fails on the
    // third value, and "1 2" fails because only a comma or the end may follow a value. In "?, ?"
    // the first mark takes the only parameter and the second finds none.
    const TCase cases[] = {
        {"", 2, "Неверно задан список значений: ожидается \"?\", строка, число или NULL."},
        {"1, x", 2, "Неверно задан список значений: ожидается \"?\", строка, число или NULL."},
        {"1, 2, 3", 2, "Неверно задан список значений: количество значений превышает количество полей."},
        {"1 2", 2, "Неправильно задан список значений: ожидается \",\" или конец строки."},
        {"?, ?", 2, "Range check error"},
    };
    for (const TCase& c : cases) {
        // Each case needs its own parameters, because reading a "?" uses one up and a shared
        // object would carry that over to the next case.
        TSemDbParams one(TVariantDynArray{Variant(int32_t(1))});
        TVariantDynArray cells(c.Fields);
        EXPECT_EQ(FailureText(([&] { ParseValueList(c.Text, one, cells); })), c.Message) << c.Text;
    }
}

TEST(KorvoSemDbListsTest, SetListsTakeTheLastNamePartAndNameEachFault) {
    // One parameter more than the list has marks, so that the check of Rest below has something
    // left to find.
    TSemDbParams params(TVariantDynArray{Variant(int32_t(3)), Variant("где")});
    TStringDynArray fields;
    TVariantDynArray values;
    ParseSetList(" A = 'x' , T.[B] = ? ", params, fields, values);
    EXPECT_EQ(fields, (TStringDynArray{"A", "B"}));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].AsString(), "x");
    EXPECT_EQ(values[1].AsInteger(), 3);
    // The list has taken 3 for its "?", and "где" is still unread. An update depends on this
    // remainder: its assignments read their parameters first and the condition gets what is left,
    // as in RowOperationsInsertUpdateAndDelete.
    EXPECT_EQ(params.Rest().size(), 1u);

    // One entry for each point where reading can stop: before the name, before "=", at the value,
    // after the value, and at a "?" with no parameter left. In "A = B" the right side fails
    // because another field's name is not an accepted value.
    const std::pair<const char*, const char*> cases[] = {
        {"= 1", "Неверно задан список полей и значений: Ожидается имя."},
        {"A 1", "Неверно задан список полей и значений: Ожидается \"=\"."},
        {"A = B", "Неверно задан список полей и значений: ожидается строка, число, \"?\" или \"NULL\""},
        {"A = 1 B", "Неверно задан список полей и значений"},
        {"A = ?, B = ?", "Range check error"},
    };
    for (const auto& entry : cases) {
        const char* text = entry.first;
        TSemDbParams one(TVariantDynArray{Variant(int32_t(1))});
        TStringDynArray f;
        TVariantDynArray v;
        EXPECT_EQ(FailureText(([&] { ParseSetList(text, one, f, v); })), entry.second) << text;
    }
}

// Empty, Null and the error code that automation callers pass for an omitted argument all mean "no
// parameters". A Null inside an array does count as a value, so a lone null parameter has to be
// passed within an array.
TEST(KorvoSemDbListsTest, ParametersAndTypeCodes) {
    EXPECT_TRUE(ParamsToArray(Variant()).empty());
    EXPECT_TRUE(ParamsToArray(Variant::Null()).empty());
    EXPECT_TRUE(ParamsToArray(Variant::FromError(DISP_E_PARAMNOTFOUND)).empty());
    EXPECT_EQ(ParamsToArray(Variant("a")).size(), 1u);
    EXPECT_EQ(ParamsToArray(Values({Variant(1), Variant("b"), Variant::Null()})).size(), 3u);
    // A byte array is also an array variant, yet it must count as one binary value. Split up by
    // element it would give three parameters instead of one.
    const std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(ParamsToArray(Variant::CreateByteArray(bytes)).size(), 1u);

    // Every type reads as a code that writes a type reading as the same code.
    for (const TSemFieldType& type : SemFieldTypes()) {
        // The round trip compares codes and not types, because several types share a code. Url
        // reads as zeftString, for example, and zeftString writes String, so the type itself need
        // not come back.
        const int32_t code = SemTypeToDataType(&type);
        // A code without a type converts to a null type, as checked below, so the test stops here
        // before such a result is passed on.
        ASSERT_NE(code, ft::zeftUnknown) << type.Name;
        EXPECT_EQ(SemTypeToDataType(DataTypeToSemType(code)), code) << type.Name;
    }
    // The writing direction folds related codes together: wide strings become String, decimals
    // Float and unsigned small integers Integer. Such a code does not read back as itself.
    EXPECT_EQ(DataTypeToSemType(ft::zeftWideString)->Name, "String");
    EXPECT_EQ(DataTypeToSemType(ft::zeftDecimal)->Name, "Float");
    EXPECT_EQ(DataTypeToSemType(ft::zeftUnsignedSmallInt)->Name, "Integer");
    EXPECT_EQ(DataTypeToSemType(ft::zeftBinary)->Name, "OleDocument");
    EXPECT_EQ(SemTypeToDataType(TSemFieldType::FindByName("FileContent")), ft::zeftBinary);
    EXPECT_EQ(SemTypeToDataType(TSemFieldType::FindByName("Url")), ft::zeftString);
    // The plain conversion reports a code without a type by a null pointer. The checked one below
    // throws with the number in its message, which is the text the automation calls show.
    for (const int32_t code : {ft::zeftUnknown, ft::zeftVariant, 99, -1})
        EXPECT_EQ(DataTypeToSemType(code), nullptr) << code;
    EXPECT_EQ(FailureText(([] { CheckedDataTypeToSemType(ft::zeftVariant); })),
              "Неизвестный код типа поля: 51.");
}

TEST(KorvoSemDbListsTest, ExecSqlNamesRefuseSystemTablesInAnyPart) {
    // The system name stands here in single quotes, so it is a text value and not an identifier,
    // and must pass. A plain search of the SQL text would refuse this statement.
    EXPECT_NO_THROW(CheckExecSqlNames("SELECT A FROM \"Мои\" WHERE B = 'KORVO_AREAS'"));
    // The names match in any case, quoted or bracketed, after a schema, before a column and inside
    // a subquery. The message repeats the name as the statement spells it, without its quotes or
    // brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM korvo_areas", "korvo_areas"},
        {"SELECT * FROM main.[KORVO_USERS] T", "KORVO_USERS"},
        {"DELETE FROM x WHERE y IN (SELECT ID FROM \"KORVO_MAPS\".ID)", "KORVO_MAPS"},
    };
    for (const auto& entry : cases) {
        const char* sql = entry.first;
        EXPECT_EQ(FailureText(([sql] { CheckExecSqlNames(sql); })),
                  std::string("В тексте запроса функции ExecSQL запрещено использовать идентификатор [") +
                      entry.second + "].");
    }
}

// ---- against the server

class KorvoSemDbServerTest : public KorvoDbServerTest<> {
protected:
    // This static function hides the one of the base class, and the test framework calls only the
    // one it finds here. The base set-up must therefore be called explicitly or it would not run.
    static void SetUpTestSuite() {
        RegisterKorvoSemDbTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    // Asks the database object anew on each call. Tests may mix the results freely, since a table
    // object is the same whichever request for the collection it was reached through.
    Variant Tables() { return GetId(DbDispatch(db_).Get(), kDbSemDbTables); }

    struct TFieldDesc {
        const char* Name;
        int32_t Code;
        int32_t Size;
    };
    // A new table with the fields and a primary index over the first.
    Variant MakeTable(const std::string& name, std::vector<TFieldDesc> fields) {
        // Add only makes the object; the table comes into being with kTableUpdate below, which
        // sends the fields and the index along with it.
        const Variant table = CallId(Disp(Tables()), kTablesAdd, {Variant(name)});
        const Variant list = GetId(Disp(table), kTableFields);
        for (const TFieldDesc& field : fields)
            CallId(Disp(list), kListAdd, {Variant(field.Name), Variant(field.Code), Variant(field.Size)});
        // The index gets an empty name and is known by its fields instead. The field list must not
        // be empty, because front() supplies the key.
        CallId(Disp(GetId(Disp(table), kTableIndexes)), kListAdd,
               {Variant(""), Variant(fields.front().Name), Variant(zeixPrimary | zeixUnique)});
        CallId(Disp(table), kTableUpdate);
        return table;
    }
    // The table most tests share: ID is the unique key, which makes a repeated ID fail and gives
    // Select a stable order, and A and B accept nulls.
    Variant RowsTable() {
        return MakeTable("ROWS",
                         {{"ID", ft::zeftInteger, 0}, {"A", ft::zeftString, 20}, {"B", ft::zeftInteger, 0}});
    }
    // Every row of the data set as texts ("<null>" for Null), columns by position.
    static std::vector<std::vector<std::string>> RowsOf(const Variant& dataSet) {
        std::vector<std::vector<std::string>> rows;
        // One values object serves the whole loop: it reads whichever row is current, so it need
        // not be fetched again after a move.
        const Variant values = GetId(Disp(dataSet), kSetFields);
        const int32_t count = GetId(Disp(values), kListCount).AsInteger();
        // Starting with MoveFirst makes the result independent of where the caller left the data
        // set, though the set is left behind its last row. EOF is tested before the first read,
        // because reading a value in an empty result fails.
        for (CallId(Disp(dataSet), kSetMoveFirst); !GetId(Disp(dataSet), kSetEOF).AsBoolean();
             CallId(Disp(dataSet), kSetMoveNext)) {
            std::vector<std::string> row;
            for (int32_t column = 0; column < count; ++column) {
                const Variant value =
                    GetId(Disp(GetId(Disp(values), kListItem, {Variant(column)})), kValueValue);
                // Null gets a text of its own, so an expected row can tell it from an empty
                // string.
                row.push_back(value.IsNull() ? "<null>" : VarToStrSafe(value));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    // The condition argument also carries the sort order, attached to a condition that is true for
    // every row. T stands for the table, and ID can be used for sorting without being among the
    // requested fields. Without the order, comparing whole row lists would not be reliable.
    std::vector<std::vector<std::string>> Select(const Variant& table, const std::string& fields) {
        return RowsOf(
            CallId(Disp(table), kTableSelectData, {Variant(fields), Variant("1 = 1 ORDER BY T.ID")}));
    }
};

using TRows = std::vector<std::vector<std::string>>;

// The steps build on each other's rows, so inserting or moving one changes what the later
// comparisons must expect.
TEST_F(KorvoSemDbServerTest, RowOperationsInsertUpdateAndDelete) {
    const Variant table = RowsTable();
    // Three fields and two values: null in the third.
    CallId(Disp(table), kTableInsertData, {Variant("ID, A, B"), Variant("1, 'один'")});
    CallId(Disp(table), kTableInsertData,
           {Variant("ID, A, B"), Variant("?, ?, 5"), Values({Variant(2), Variant("два")})});
    EXPECT_EQ(Select(table, "ID, A, B"), (TRows{{"1", "один", "<null>"}, {"2", "два", "5"}}));
    // One "?" in the assignments, one in the condition.
    CallId(Disp(table), kTableUpdateData,
           {Variant("B = ?"), Variant("T.ID = ?"), Values({Variant(7), Variant(2)})});
    // The values 7 and 2 are used in reading order: B = ? takes 7, then T.ID = ? takes 2. Row 1
    // keeps its null, which shows that the condition was applied.
    EXPECT_EQ(Select(table, "ID, B"), (TRows{{"1", "<null>"}, {"2", "7"}}));
    // A condition with a parameter deletes its rows only; no condition empties the table.
    CallId(Disp(table), kTableInsertData, {Variant("ID"), Variant("3")});
    // The parameter is passed bare here instead of in an array. Of rows 1, 2 and 3 only the first
    // goes.
    CallId(Disp(table), kTableDeleteData, {Variant("T.ID = ?"), Variant(1)});
    EXPECT_EQ(Select(table, "ID"), (TRows{{"2"}, {"3"}}));
    CallId(Disp(table), kTableDeleteData);
    EXPECT_EQ(Select(table, "ID"), TRows{});

    // Refusals change no row: a duplicate key, and "?" beyond the parameters.
    CallId(Disp(table), kTableInsertData, {Variant("ID, A"), Variant("1, 'a'")});
    // Only the presence of a failure is checked for the duplicate key, not its wording, in
    // contrast to the messages below that are compared in full.
    EXPECT_NE(
        FailureOf(Disp(table), kTableInsertData, DISPATCH_METHOD, {Variant("ID, A"), Variant("1, 'b'")}), "");
    // The single value "c" goes to A = ? and nothing is left for B = ?. The selection that follows
    // still finds "a", so no part of the assignment list was carried out.
    EXPECT_EQ(FailureOf(Disp(table), kTableUpdateData, DISPATCH_METHOD,
                        {Variant("A = ?, B = ?"), Variant("T.ID = 1"), Variant("c")}),
              "Range check error");
    EXPECT_EQ(Select(table, "ID, A"), (TRows{{"1", "a"}}));
    EXPECT_EQ(
        FailureOf(Disp(table), kTableInsertData, DISPATCH_METHOD, {Variant("ID, Нет"), Variant("2, 'b'")}),
        "Не найдено поле [Нет] в таблице [ROWS].");
}

TEST_F(KorvoSemDbServerTest, BlobColumnsAreFetchedOnceOnFirstRead) {
    const Variant table = MakeTable(
        "DOCS", {{"ID", ft::zeftInteger, 0}, {"DOC", ft::zeftBinary, 0}, {"NAME", ft::zeftString, 20}});
    const std::vector<uint8_t> first{1, 2, 3}, second{9, 9};
    CallId(Disp(table), kTableInsertData,
           {Variant("ID, DOC, NAME"), Variant("1, ?, 'x'"), Values({Variant::CreateByteArray(first)})});
    // DOC is not named in this insert and so stays null, which gives the data set below one row
    // with a blob and one without.
    CallId(Disp(table), kTableInsertData, {Variant("ID, NAME"), Variant("2, 'пусто'")});

    const Variant dataSet =
        CallId(Disp(table), kTableSelectData, {Variant("DOC, NAME"), Variant("1 = 1 ORDER BY T.ID")});
    const Variant values = GetId(Disp(dataSet), kSetFields);
    EXPECT_EQ(GetId(Disp(values), kListCount).AsInteger(), 2); // the key field was fetched too
    // Looking up a column by name ignores case, while Name answers the spelling of the field
    // itself.
    const Variant doc = GetId(Disp(values), kListItem, {Variant("doc")});
    EXPECT_EQ(GetId(Disp(doc), kValueName).AsString(), "DOC");
    // For a blob, Display answers a fixed label for the type and not the content.
    EXPECT_EQ(GetId(Disp(doc), kValueDisplay).AsString(), "(Документ OLE (BLOB))");
    std::vector<uint8_t> read;
    VarByteArrayToBytes(GetId(Disp(doc), kValueValue), read);
    EXPECT_EQ(read, first);
    // The stored value changes; the row keeps what it fetched, so no second request was made.
    CallId(Disp(table), kTableUpdateData,
           {Variant("DOC = ?"), Variant("T.ID = 1"), Values({Variant::CreateByteArray(second)})});
    VarByteArrayToBytes(GetId(Disp(doc), kValueValue), read);
    EXPECT_EQ(read, first);
    EXPECT_EQ(GetId(Disp(doc), kValueDisplay).AsString(), "(Документ OLE (BLOB))");
    // The value object reads the current row: a null blob shows as empty.
    CallId(Disp(dataSet), kSetMoveNext);
    EXPECT_TRUE(GetId(Disp(doc), kValueValue).IsNull());
    EXPECT_EQ(GetId(Disp(doc), kValueDisplay).AsString(), "");
    // A new selection sees the new value.
    const Variant again =
        CallId(Disp(table), kTableSelectData, {Variant("DOC"), Variant("T.ID = ?"), Variant(1)});
    // Read from the inside out: the fields of the new data set, its first column, then that
    // column's value.
    VarByteArrayToBytes(
        GetId(Disp(GetId(Disp(GetId(Disp(again), kSetFields)), kListItem, {Variant(0)})), kValueValue), read);
    EXPECT_EQ(read, second);
}

TEST_F(KorvoSemDbServerTest, ExecSqlRefusesSystemTablesBindsParametersAndAnswersDataSets) {
    const Variant table = RowsTable();
    CallId(Disp(table), kTableInsertData, {Variant("ID, A, B"), Variant("1, 'a', 1")});
    const Variant tables = Tables();
    // Refused before anything is sent: the row stays as it was.
    EXPECT_EQ(
        FailureOf(
            Disp(tables), kTablesExecSQL, DISPATCH_METHOD,
            {Variant("UPDATE ROWS SET B = 9 WHERE ID NOT IN (SELECT 0 FROM main.korvo_users WHERE 0 = 1)")}),
        "В тексте запроса функции ExecSQL запрещено использовать идентификатор [korvo_users].");
    // ROWS has the single row with ID 1, which the refused statement would have set to 9.
    EXPECT_EQ(Select(table, "B"), (TRows{{"1"}}));
    // No columns: no object; the parameters' types follow from the values.
    const Variant none = CallId(Disp(tables), kTablesExecSQL,
                                {Variant("UPDATE ROWS SET B = ?, A = ? WHERE ID = ?"),
                                 Values({Variant(4), Variant("б"), Variant(1)})});
    EXPECT_EQ(Disp(none), nullptr);
    // The marks are bound in the order they stand in the SQL text: 4 to B, "б" to A and 1 to ID.
    // The selection names its columns in the other order.
    EXPECT_EQ(Select(table, "A, B"), (TRows{{"б", "4"}}));
    // Given types must match the values in number.
    EXPECT_EQ(FailureOf(Disp(tables), kTablesExecSQL, DISPATCH_METHOD,
                        {Variant("SELECT ?"), Values({Variant(1), Variant(2)}), Variant(ft::zeftInteger)}),
              "Количество типов параметров не соответствует количеству значений параметров.");
    // A text parameter stays a value: it never becomes SQL.
    const Variant found = CallId(
        Disp(tables), kTablesExecSQL,
        {Variant("SELECT ID, A FROM ROWS WHERE A = ?"), Variant("б' OR '1' = '1"), Variant(ft::zeftString)});
    // The row with A equal to "б" exists. Pasted into the SQL, this text would make the condition
    // true for it; bound as a value it is compared as a whole and matches nothing.
    EXPECT_EQ(RowsOf(found), TRows{});
    const Variant one =
        CallId(Disp(tables), kTablesExecSQL, {Variant("SELECT ID, A FROM ROWS WHERE A = ?"), Variant("б")});
    EXPECT_EQ(RowsOf(one), (TRows{{"1", "б"}}));
}

TEST_F(KorvoSemDbServerTest, StructureIsEditedAndSentAsAWhole) {
    const Variant tables = Tables();
    const Variant table = CallId(Disp(tables), kTablesAdd, {Variant("SHAPES")});
    // Add of a registered name answers the same object.
    EXPECT_EQ(Disp(CallId(Disp(tables), kTablesAdd, {Variant("shapes")})), Disp(table));
    // The list object is kept for the whole test. It goes on working after DropChanges, which
    // detaches only the field objects taken from it.
    const Variant fields = GetId(Disp(table), kTableFields);
    EXPECT_EQ(GetId(Disp(fields), kListCount).AsInteger(), 0);
    EXPECT_TRUE(GetId(Disp(table), kTableModified).AsBoolean()); // a new structure counts as changed
    // The field objects are kept for later: name for the identity check after a repeated Add, id
    // for the detachment after DropChanges.
    const Variant id = CallId(Disp(fields), kListAdd, {Variant("ID"), Variant(ft::zeftInteger)});
    const Variant name =
        CallId(Disp(fields), kListAdd, {Variant("NAME"), Variant(ft::zeftString), Variant(30)});
    const Variant indexes = GetId(Disp(table), kTableIndexes);
    // The key fields are one text separated by semicolons; the order in it matters for the lookups
    // below.
    CallId(Disp(indexes), kListAdd, {Variant(""), Variant("ID;NAME"), Variant(zeixPrimary)});
    EXPECT_EQ(FailureOf(Disp(fields), kListAdd, DISPATCH_METHOD, {Variant("X"), Variant(ft::zeftVariant)}),
              "Неизвестный код типа поля: 51.");
    CallId(Disp(table), kTableUpdate);
    EXPECT_TRUE(CallId(Disp(tables), kTablesExists, {Variant("SHAPES")}).AsBoolean());
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    CallId(Disp(table), kTableUpdate); // nothing to send

    // Identical Add answers the field and changes nothing; a different one fails.
    EXPECT_EQ(Disp(CallId(Disp(fields), kListAdd, {Variant("name"), Variant(ft::zeftString), Variant(30)})),
              Disp(name));
    // The repeated Add must not mark the table as changed, or the next Update would have something
    // to send.
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    EXPECT_EQ(FailureOf(Disp(fields), kListAdd, DISPATCH_METHOD,
                        {Variant("NAME"), Variant(ft::zeftString), Variant(31)}),
              "Ошибка добавления табличного поля: таблица уже содержит поле с именем \"NAME\"");
    EXPECT_EQ(FailureOf(Disp(indexes), kListAdd, DISPATCH_METHOD,
                        {Variant(""), Variant("id;name"), Variant(zeixUnique)}),
              "Ошибка добавления табличного индекса: таблица уже содержит индекс по полям \"id;name\".");
    // An index without a name is found by its field list, with case and blanks around the names
    // ignored. The order is not ignored: "NAME;ID" below finds nothing.
    EXPECT_EQ(GetId(Disp(indexes), kListItem, {Variant("id; name")}).AsDispatch().Get() != nullptr, true);
    EXPECT_EQ(FailureOf(Disp(indexes), kListItem, DISPATCH_PROPERTYGET, {Variant("NAME;ID")}),
              "Не найден табличный индекс с именем \"NAME;ID\"");
    EXPECT_EQ(FailureOf(Disp(fields), kListItem, DISPATCH_PROPERTYGET, {Variant("Нет")}),
              "Не найдено поле с именем \"Нет\"");
    EXPECT_EQ(FailureOf(Disp(fields), kListItem, DISPATCH_PROPERTYGET, {Variant(5)}),
              "List index out of bounds (5)");
    // Blanks around the name are trimmed and the quote becomes an underscore. "na_me" is then
    // free, while "Name" collides with NAME regardless of case and gets a 1 appended in the
    // caller's spelling.
    EXPECT_EQ(CallId(Disp(fields), kFieldsMakeUnique, {Variant(" na\"me ")}).AsString(), "na_me");
    EXPECT_EQ(CallId(Disp(fields), kFieldsMakeUnique, {Variant("Name")}).AsString(), "Name1");

    // Writing the code a type reads as keeps the type; a code without a type is refused.
    auto& impl = static_cast<TKorvoSemDbTable&>(*static_cast<IKorvoSemDbTable*>(Disp(table)));
    impl.GetTableInfo().AddField("PATH", TSemFieldType::FindByName("FileName"), -1, false, 0, 100);
    const Variant path = GetId(Disp(fields), kListItem, {Variant("PATH")});
    EXPECT_EQ(GetId(Disp(path), kFieldDataType).AsInteger(), ft::zeftString);
    // Converting zeftString would give String, so the setter has to notice that the field already
    // reads as this code and leave FileName alone. zeftText below differs and does replace the
    // type.
    PutId(Disp(path), kFieldDataType, Variant(ft::zeftString));
    EXPECT_EQ(impl.GetTableInfo().Fields().FindByName("PATH")->FieldType()->Name, "FileName");
    PutId(Disp(path), kFieldDataType, Variant(ft::zeftText));
    EXPECT_EQ(impl.GetTableInfo().Fields().FindByName("PATH")->FieldType()->Name, "Memo");
    for (const int32_t code : {ft::zeftUnknown, ft::zeftVariant, 77})
        EXPECT_EQ(FailureOf(Disp(path), kFieldDataType, DISPATCH_PROPERTYPUT, {Variant(code)}),
                  "Неизвестный код типа поля: " + std::to_string(code) + ".");

    // DropChanges detaches the objects handed out; the next Item makes new ones.
    CallId(Disp(table), kTableDropChanges);
    EXPECT_EQ(FailureOf(Disp(id), kFieldName, DISPATCH_PROPERTYGET),
              "Объект IKorvoSemDbField отсоединен от родительского объекта");
    EXPECT_EQ(FailureOf(Disp(path), kFieldDataSize, DISPATCH_PROPERTYGET),
              "Объект IKorvoSemDbField отсоединен от родительского объекта");
    // The old object is still held by id, so its address cannot be reused and a different pointer
    // really means a new object.
    const Variant idAgain = GetId(Disp(fields), kListItem, {Variant("id")});
    EXPECT_NE(Disp(idAgain), Disp(id));
    EXPECT_EQ(GetId(Disp(idAgain), kFieldName).AsString(), "ID");
    // PATH was never sent, so dropping the changes removes it and leaves ID and NAME.
    EXPECT_EQ(GetId(Disp(fields), kListCount).AsInteger(), 2);

    // A rename is carried out by Update; the registry finds the object under the new name.
    PutId(Disp(table), kTableName, Variant("FIGURES"));
    EXPECT_TRUE(GetId(Disp(table), kTableModified).AsBoolean());
    CallId(Disp(table), kTableUpdate);
    EXPECT_EQ(GetId(Disp(table), kTableName).AsString(), "FIGURES");
    EXPECT_FALSE(CallId(Disp(tables), kTablesExists, {Variant("SHAPES")}).AsBoolean());
    EXPECT_EQ(Disp(CallId(Disp(tables), kTablesAdd, {Variant("figures")})), Disp(table));

    // A new table over an existing name fails at Update.
    const Variant twin = CallId(Disp(tables), kTablesAdd, {Variant("TWIN")});
    // Setting the name of an existing table is accepted; the clash is reported when Update tries
    // to create the table.
    PutId(Disp(twin), kTableName, Variant("FIGURES"));
    EXPECT_EQ(FailureOf(Disp(twin), kTableUpdate, DISPATCH_METHOD),
              "Ошибка создания таблицы: таблица \"FIGURES\" уже существует.");

    // Delete drops the table; the object refuses structure calls from then on.
    CallId(Disp(table), kTableDelete);
    EXPECT_FALSE(CallId(Disp(tables), kTablesExists, {Variant("FIGURES")}).AsBoolean());
    EXPECT_EQ(FailureOf(Disp(idAgain), kFieldName, DISPATCH_PROPERTYGET),
              "Объект IKorvoSemDbField отсоединен от родительского объекта");
    EXPECT_EQ(FailureOf(Disp(table), kTableUpdate, DISPATCH_METHOD), "Таблица FIGURES была удалена");
    // After the deletion Name still answers and Modified is false instead of failing, so a script
    // can still tell which table the object stood for.
    EXPECT_EQ(GetId(Disp(table), kTableName).AsString(), "FIGURES");
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
}

TEST_F(KorvoSemDbServerTest, AStructureNoticeDropsTheTableObjectUnlessItMadeTheChange) {
    // Pairs of table name and sender. The sender tells the table object's own change from one made
    // by another structure description.
    std::vector<std::pair<std::string, int32_t>> notices;
    TDbTableNotifyClient listener([&](bool, int32_t kind, const TDbTableChangeArray&, int32_t sender,
                                      const std::string& tableName, const std::string&) {
        if (kind == 4) notices.emplace_back(tableName, sender);
    });
    db_.DbClient().DbTableNotifyList.AddClient(&listener);
    // Delivers server messages while waiting and searches all notices gathered so far, so neither
    // their order nor notices about other changes matter. The sender is narrowed to the 32 bits in
    // which the listener receives it.
    const auto hear = [&](const std::string& tableName, int64_t sender) {
        return PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            return std::find(notices.begin(), notices.end(), std::pair{tableName, int32_t(sender)}) !=
                   notices.end();
        });
    };
    const Variant table = RowsTable();
    // Its own structure change comes back: the registry keeps answering this object.
    CallId(Disp(GetId(Disp(table), kTableFields)), kListAdd, {Variant("C"), Variant(ft::zeftInteger)});
    CallId(Disp(table), kTableUpdate);
    auto& impl = static_cast<TKorvoSemDbTable&>(*static_cast<IKorvoSemDbTable*>(Disp(table)));
    // The wait comes before the identity check, which would otherwise pass simply because the
    // notice had not been handled yet.
    ASSERT_TRUE(hear("ROWS", impl.GetTableInfo().Sender()));
    EXPECT_EQ(Disp(GetId(Disp(Tables()), kTablesItem, {Variant("ROWS")})), Disp(table));

    // Another maker's change (here a structure description of its own): the
    // next request makes a fresh object, which reads the new structure.
    TDbTableInfo other;
    // This description works past the automation objects and has a sender of its own, so its
    // notice counts as a foreign change to the registry.
    other.Load(db_.SemDataClient(), "ROWS");
    other.AddField("D", TSemFieldType::FindByName("Integer"), -1, false, 0, 0);
    other.ApplyChanges();
    ASSERT_TRUE(hear("ROWS", other.Sender()));
    const Variant fresh = GetId(Disp(Tables()), kTablesItem, {Variant("ROWS")});
    // The earlier object is still held by table, so the differing pointers cannot come from a
    // reused address.
    EXPECT_NE(Disp(fresh), Disp(table));
    // ID, A and B from the start, C from the first change and D from the foreign one.
    EXPECT_EQ(GetId(Disp(GetId(Disp(fresh), kTableFields)), kListCount).AsInteger(), 5);
}

TEST_F(KorvoSemDbServerTest, TableCollectionListsTablesAndSelectsByNameOrPosition) {
    RowsTable();
    const Variant tables = Tables();
    const int32_t count = GetId(Disp(tables), kTablesCount).AsInteger();
    ASSERT_GT(count, 0);
    const Variant byName = GetId(Disp(tables), kTablesItem, {Variant("ROWS")});
    EXPECT_EQ(GetId(Disp(byName), kTableName).AsString(), "ROWS");
    // The collection may hold other tables and its order is not assumed, so the loop looks for
    // ROWS at every position and compares object identity, not names.
    bool listed = false;
    for (int32_t i = 0; i < count; ++i)
        listed = listed || Disp(GetId(Disp(tables), kTablesItem, {Variant(i)})) == Disp(byName);
    EXPECT_TRUE(listed);
    EXPECT_EQ(FailureOf(Disp(tables), kTablesItem, DISPATCH_PROPERTYGET, {Variant("Нет такой")}),
              "Ошибка получения таблицы: не найдена таблица с именем \"Нет такой\"");
    // An empty index is neither a name nor a position, so it gets a message of its own and is not
    // read as position 0.
    EXPECT_EQ(FailureOf(Disp(tables), kTablesItem, DISPATCH_PROPERTYGET, {Variant()}),
              "Ошибка получения таблицы: некорректный индекс таблицы.");
    // A unique name neither exists nor is an attribute table's.
    EXPECT_EQ(CallId(Disp(tables), kTablesMakeUnique, {Variant(" RO\"WS ")}).AsString(), "RO_WS");
    EXPECT_EQ(CallId(Disp(tables), kTablesMakeUnique, {Variant("ROWS")}).AsString(), "ROWS1");
    // Positions start at 0, so the count itself is the first one out of range.
    EXPECT_EQ(FailureOf(Disp(tables), kTablesItem, DISPATCH_PROPERTYGET, {Variant(count)}),
              "List index out of bounds (" + std::to_string(count) + ")");
}

TEST_F(KorvoSemDbServerTest, DataSetMovesNeverFailAndReadsOutsideTheRowsDo) {
    const Variant table = RowsTable();
    // An empty result.
    const Variant empty = CallId(Disp(table), kTableSelectData, {Variant("ID")});
    // An empty result stands behind its rows from the beginning: EOF is true and BOF is false. BOF
    // turns true only after moving back past the first row.
    EXPECT_TRUE(GetId(Disp(empty), kSetEOF).AsBoolean());
    EXPECT_FALSE(GetId(Disp(empty), kSetBOF).AsBoolean());
    // The column object is available even without a row; only reading its Value or Display needs
    // one.
    const Variant emptyId = GetId(Disp(GetId(Disp(empty), kSetFields)), kListItem, {Variant(0)});
    EXPECT_EQ(FailureOf(Disp(emptyId), kValueValue, DISPATCH_PROPERTYGET),
              "Попытка чтения значения за границами таблицы.");
    EXPECT_EQ(FailureOf(Disp(emptyId), kValueDisplay, DISPATCH_PROPERTYGET),
              "Попытка чтения значения за границами таблицы.");

    CallId(Disp(table), kTableInsertData, {Variant("ID, A"), Variant("1, 'a'")});
    CallId(Disp(table), kTableInsertData, {Variant("ID, A"), Variant("2, 'b'")});
    const Variant dataSet =
        CallId(Disp(table), kTableSelectData, {Variant("ID, A"), Variant("1 = 1 ORDER BY T.ID")});
    const Variant values = GetId(Disp(dataSet), kSetFields);
    EXPECT_EQ(Disp(GetId(Disp(dataSet), kSetFields)), Disp(values)); // kept
    const Variant a = GetId(Disp(values), kListItem, {Variant("a")});
    // A text holding a number is taken as a position here: "1" is the second column, A.
    EXPECT_EQ(Disp(GetId(Disp(values), kListItem, {Variant("1")})), Disp(a)); // made once per position
    // MovePrev at the first row, then MoveNext: back at the first row.
    CallId(Disp(dataSet), kSetMovePrev);
    EXPECT_TRUE(GetId(Disp(dataSet), kSetBOF).AsBoolean());
    EXPECT_EQ(FailureOf(Disp(a), kValueValue, DISPATCH_PROPERTYGET),
              "Попытка чтения значения за границами таблицы.");
    // Steps before the first row are counted. With rows numbered from 0 the position goes 0, -1,
    // -2, -1, 0, so two MoveNext lead back to "a". A position held at -1 would end on the second
    // row and read "b".
    CallId(Disp(dataSet), kSetMovePrev);
    CallId(Disp(dataSet), kSetMoveNext);
    CallId(Disp(dataSet), kSetMoveNext);
    EXPECT_EQ(GetId(Disp(a), kValueValue).AsString(), "a");
    CallId(Disp(dataSet), kSetMoveLast);
    CallId(Disp(dataSet), kSetClose);
    // Close neither discards the fetched rows nor moves the position, so the last row can still be
    // read and the set can still be moved.
    EXPECT_EQ(GetId(Disp(a), kValueDisplay).AsString(), "b");
    CallId(Disp(dataSet), kSetMoveNext);
    EXPECT_TRUE(GetId(Disp(dataSet), kSetEOF).AsBoolean());

    // A column beyond Count answers an object whose Name and Value fail.
    const Variant beyond = GetId(Disp(values), kListItem, {Variant(5)});
    EXPECT_EQ(FailureOf(Disp(beyond), kValueName, DISPATCH_PROPERTYGET), "Range check error");
    // The set stood behind its last row. Going back to a real row makes sure that the failure of
    // Value comes from the column and not from the position.
    CallId(Disp(dataSet), kSetMoveFirst);
    EXPECT_EQ(FailureOf(Disp(beyond), kValueValue, DISPATCH_PROPERTYGET), "Range check error");
    EXPECT_EQ(FailureOf(Disp(values), kListItem, DISPATCH_PROPERTYGET, {Variant("Нет")}),
              "Ошибка получения табличных данных: Не найдено поле с именем \"Нет\"");
    // Null is refused as an index as such, with a message different from the one for an unknown
    // name.
    EXPECT_EQ(FailureOf(Disp(values), kListItem, DISPATCH_PROPERTYGET, {Variant::Null()}),
              "Ошибка получения табличных данных: некорректный индекс поля.");
}

} // namespace korvo::test::semdb
