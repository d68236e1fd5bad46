// The attribute rows of one map object in memory, over attribute tables built
// in memory: the stream form against bytes written by hand (and corrupt
// streams), column binding, the text forms, loading stored rows, copies, and
// the change requests WriteChanges puts into a recording transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/GisDatabases.h"
#include "model/MapObjectSemData.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemTables.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/NullDataTransaction.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Drives the attribute rows of a map object through binding, loading, editing, streaming and
// writing, and checks the state left after each step. Small builders supply the input: tables and
// fields without a database, byte strings for streams, and stored records. A table data normally
// goes through a fixed order: binding creates its columns, loading or adding rows gives it values,
// setting values marks them modified, and writing compares the rows with the stored records. What
// is written ends in a recording transaction, whose requests are flattened for comparison. The
// registered value editor is shared by the whole program, so the test that replaces it puts the
// old one back.
constexpr const char* kTableID = "000800000001";
constexpr const char* kObjectID = "000A00000007";

// Records the object updates it is handed.
class TRecordingTransaction final : public test::TNullDataTransaction {
public:
    struct TUpdate {
        std::string ObjectID;
        std::unique_ptr<TSemDataChangeRequestList> Requests;
    };
    std::vector<TUpdate> Updates;

    void UpdateObject(const std::string& id, const TShapeList*, const TSemDataChangeRequestList* semChanges,
                      const TStringList*, uint8_t) override {
        // The request list is copied because the tests read it after WriteChanges has returned,
        // when the caller's list may be gone. The pointer must not be null here; the shape and
        // string lists are ignored.
        Updates.push_back({id, std::make_unique<TSemDataChangeRequestList>(*semChanges)});
    }
};

// CopyBindAndPost compares the result by address with a column's field type, so the lookup has to
// return the same object for the same name.
const TSemFieldType* Type(std::string_view name) {
    return TSemFieldType::FindByName(name);
}

// A table without provider (so without rights) and with these fields.
ComPtr<TSemTable> MemoryTable(uint8_t linkType, const std::vector<ComPtr<TFieldInfo>>& fields,
                              std::string_view id = kTableID) {
    // The null first argument is the missing provider. It is why the bound columns in these tests
    // carry the read-only flag and why the editor test sees readOnly as true.
    ComPtr<TSemTable> table(new TSemTable(nullptr, id));
    table->Name = "Обследования";
    table->LinkType = linkType;
    // The order of the fields here becomes the order of the columns after binding, and the tests
    // address columns by that index.
    for (const auto& field : fields)
        table->GetFieldInfos().Add(field.Get());
    return table;
}

// A field without a caption shows its name as the column caption once bound. The required argument
// matters for the column flags: bit 8 appears on columns whose field is not required.
ComPtr<TFieldInfo> Field(std::string_view name, std::string_view type, int32_t size = 0,
                         bool required = false, std::string_view caption = {}) {
    ComPtr<TFieldInfo> field = TFieldInfo::CreateField(name, caption, Type(type), size);
    field->Required = required;
    return field;
}

std::string Bytes(const TMemoryStream& stream) {
    return std::string(stream.View());
}

// The 13-byte identifier as the stream holds it.
std::string StreamID(std::string_view id) {
    // One length byte is followed by the characters and zero padding, so "B" becomes 01 42 and
    // eleven zeros. The identifier may have at most 12 characters; a longer one would make the
    // string grow past 13 bytes and shift all that follows.
    std::string bytes(13, '\0');
    bytes[0] = static_cast<char>(id.size());
    bytes.replace(1, id.size(), id);
    return bytes;
}

// Writes the lowest byte first, so -5 becomes FB FF FF FF. The conversion to unsigned makes the
// right shift bring in zeros for negative values as well.
std::string Int32(int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position behind the last byte; without the step back a reader would find
    // nothing left to read.
    stream->SetPosition(0);
    return stream;
}

TEST(MapObjectSemDataTest, EmptyListIsFourZeroBytes) {
    TMapObjectSemData data;
    TMemoryStream stream;
    data.SaveToStream(stream);
    EXPECT_EQ(Bytes(stream), std::string(4, '\0'));
    stream.SetPosition(0);
    TMapObjectSemData read;
    read.LoadFromStream(stream);
    EXPECT_EQ(read.Count(), 0);
    // Loading consumes exactly the four-byte table count of an empty list and nothing behind it.
    EXPECT_EQ(stream.Position(), 4);
}

// One table, three columns, two rows: Null, an Int32 and a 254-character
// string in the long form.
std::string HandMadeTable() {
    // 254 is FE, the same value as the byte that marks the long form. Such a length cannot stand
    // in the single length byte, so it follows the marker as four bytes.
    const std::string longText(254, 'z');
    // The table count comes first, then the table identifier and the column count, 21 bytes
    // together. The column names take 14 bytes, so the row count stands at offset 35 and the first
    // row at 39. A row is its 13-byte identifier and then one value per column, in column order.
    std::string bytes = Int32(1) + StreamID(kTableID) + Int32(3);
    // Column names have a length byte but no padding, unlike the identifiers: 5, 4 and 5 bytes
    // here.
    bytes +=
        std::string("\x04", 1) + "NOTE" + std::string("\x03", 1) + "VES" + std::string("\x04", 1) + "TEXT";
    bytes += Int32(2);
    bytes += StreamID("AAAAAAAAAAA1");
    bytes += std::string("\x01", 1);                             // null
    bytes += std::string("\x03", 1) + Int32(-5);                 // Int32
    bytes += std::string("\x08\xFE", 2) + Int32(254) + longText; // long string
    bytes += StreamID("B");
    // The short string form: type byte 08, a single length byte, then the characters.
    bytes += std::string("\x08\x01", 2) + "x";
    bytes += std::string("\x01", 1);
    // An empty string, which is not the same as the null above. The explicit length 2 is needed
    // because a plain C string would end at the zero byte and leave just 08.
    bytes += std::string("\x08\x00", 2);
    return bytes;
}

TEST(MapObjectSemDataTest, TableBlockReadsAndWritesTheHandMadeBytes) {
    const std::string bytes = HandMadeTable();
    const auto in = StreamOf(bytes);
    TMapObjectSemData data;
    data.LoadFromStream(*in);
    ASSERT_EQ(data.Count(), 1);
    const TMapObjectSemTableData& table = *data.GetTable(0);
    EXPECT_EQ(table.TableID(), kTableID);
    ASSERT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(table.GetSemColumn(1)->FieldName(), "VES");
    EXPECT_EQ(table.GetSemColumn(1)->Caption, "VES"); // unbound: the name
    ASSERT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetSemRow(0)->RowID(), "AAAAAAAAAAA1");
    EXPECT_TRUE(table.GetValue(0, 0).IsNull());
    EXPECT_EQ(table.GetValue(1, 0).Type(), varInteger);
    EXPECT_EQ(table.GetValue(1, 0).AsInteger(), -5);
    EXPECT_EQ(table.GetValue(2, 0).AsString(), std::string(254, 'z'));
    EXPECT_EQ(table.GetValue(2, 1).AsString(), "");
    // Values that come from a stream must not look like edits, because a write limited to modified
    // values picks its fields by this mark.
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(table.GetSemRow(r)->Count(), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_FALSE(table.GetSemRow(r)->GetValue(c)->Modified);
    }
    // Strings come back as 8-bit strings; written again they give the same bytes.
    TMemoryStream out;
    data.SaveToStream(out);
    EXPECT_EQ(Bytes(out), bytes);
}

TEST(MapObjectSemDataTest, RowIdentifiersKeepTwelveCharacters) {
    const ComPtr<TSemTable> table = MemoryTable(SemLinkOneToMany, {Field("VES", "Float")});
    TMapObjectSemData data;
    TSemTableList tables(nullptr, nullptr);
    tables.Add(table.Get());
    // Binding the empty list creates a table data for the table in tables, which is why
    // GetTable(0) can be used right after it.
    data.BindTables(tables);
    data.GetTable(0)->AddRow("123456789012");
    // The thirteenth character is dropped when the row is added, not first when it is saved. Both
    // rows then have the identifier "123456789012", and the duplicate is accepted.
    data.GetTable(0)->AddRow("1234567890123");
    EXPECT_EQ(data.GetTable(0)->GetSemRow(1)->RowID(), "123456789012");
    TMemoryStream stream;
    data.SaveToStream(stream);
    stream.SetPosition(0);
    TMapObjectSemData read;
    read.LoadFromStream(stream);
    EXPECT_EQ(read.GetTable(0)->GetSemRow(0)->RowID(), "123456789012");
    EXPECT_EQ(read.GetTable(0)->GetSemRow(1)->RowID(), "123456789012");
}

TEST(MapObjectSemDataTest, CorruptStreamsRaiseTheReadErrorAndLeaveTheListAlone) {
    const std::string good = HandMadeTable();
    // Without its leading table count, the good block can be put behind another count.
    const std::string afterCount = good.substr(4);
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    std::string longID = good;
    // Offset 4 is the first byte after the table count. The identifier field has room for 12
    // characters, so 13 is the smallest length that must be refused.
    longID[4] = 13; // the table identifier's length byte
    std::string badType = good;
    // The search finds the identifier's text at offset 40, one past its length byte; 12 bytes
    // further, at 52, the first value of the row begins.
    badType[good.find("AAAAAAAAAAA1") + 12] = 42; // the first value's type byte
    // The huge counts promise far more than the stream holds: one good table block in the first
    // case, no row data at all in the second. The short stream loses the length byte of the final
    // empty string, so it ends in the middle of a value.
    const std::vector<TCase> cases{
        {"table count -1", Int32(-1)},
        {"table count 2^31-1", Int32(0x7FFFFFFF) + afterCount},
        {"identifier length 13", longID},
        {"column count -1", Int32(1) + StreamID(kTableID) + Int32(-1)},
        {"row count 2^31-1", Int32(1) + StreamID(kTableID) + Int32(0) + Int32(0x7FFFFFFF)},
        {"unknown variant type", badType},
        {"short stream", good.substr(0, good.size() - 1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMapObjectSemData data;
        // The list holds one table before loading, so the count of 1 afterwards shows that the
        // failed load did not clear it.
        data.Add(std::make_unique<TMapObjectSemTableData>());
        const auto stream = StreamOf(c.Bytes);
        EXPECT_THROW(data.LoadFromStream(*stream), EReadError);
        EXPECT_EQ(data.Count(), 1);
    }
}

TEST(MapObjectSemDataTest, TableBlockThatFailsKeepsTheTableData) {
    const ComPtr<TSemTable> table = MemoryTable(SemLinkOneToOne, {Field("NAME", "String", 40)});
    TMapObjectSemTableData data;
    data.BindTable(table.Get());
    data.AddRow("");
    // A single table data is streamed without the table count, so the first four bytes are cut off
    // and byte 0 is the length of the table identifier.
    std::string bytes = HandMadeTable().substr(4);
    bytes[0] = 13;
    const auto stream = StreamOf(bytes);
    EXPECT_THROW(data.LoadFromStream(*stream), EReadError);
    // One column and one row are what the table data had before. The block describes three columns
    // and two rows, so a partial takeover would show in these counts.
    EXPECT_EQ(data.GetColumnCount(), 1);
    EXPECT_EQ(data.GetRowCount(), 1);
}

TEST(MapObjectSemDataTest, BindingTable) {
    ComPtr<TFieldInfo> book = Field("KOD", "Integer");
    // The reference book changes how the Integer field is bound: KOD gets flag 4, like the memos
    // and pictures, where DATE and NAME get flag 1.
    book->RefBookID = "000B00000001";
    const ComPtr<TSemTable> table =
        MemoryTable(SemLinkOneToMany,
                    {Field("id", "String", 12), Field("SimId", "String", 12), Field("NOTE", "Memo", 0, true),
                     Field("PHOTO", "Picture"), book, Field("NAME", "String", 40, false, "Название"),
                     Field("DATE", "Date", 0, true), Field("RTF", "RtfMemo"), Field("DOC", "OleDocument")});
    TMapObjectSemTableData data;
    // Nine fields give seven columns, since the two identifier fields are left out. MaxLength is
    // the field size for the String column (40), 0 for memos, the picture and the document, and -1
    // for the Integer and Date columns. NAME is not required and gets 1 + 2 + 8 = 11, while the
    // required DATE gets 1 + 2 = 3.
    data.BindTable(table.Get());
    struct TCase {
        const char* Name;
        uint8_t Flags;
        int32_t MaxLength;
        const char* Caption;
    };
    // A table without provider grants no rights: every column is read-only (2).
    const std::vector<TCase> expected{
        {"NOTE", 4 | 2, 0, "NOTE"},          {"PHOTO", 4 | 2 | 8, 0, "PHOTO"}, {"KOD", 4 | 2 | 8, -1, "KOD"},
        {"NAME", 1 | 2 | 8, 40, "Название"}, {"DATE", 1 | 2, -1, "DATE"},      {"RTF", 4 | 2 | 8, 0, "RTF"},
        {"DOC", 4 | 2 | 8, 0, "DOC"},
    };
    ASSERT_EQ(data.GetColumnCount(), static_cast<int>(expected.size())); // no "ID" or "SIMID"
    for (size_t i = 0; i < expected.size(); ++i) {
        const TSemDataColumn& column = *data.GetSemColumn(static_cast<int>(i));
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(column.FieldName(), expected[i].Name);
        EXPECT_EQ(column.Flags, expected[i].Flags);
        EXPECT_EQ(column.MaxLength, expected[i].MaxLength);
        EXPECT_EQ(column.Caption, expected[i].Caption);
        EXPECT_EQ(column.AttributeTable(), table.Get());
    }
    EXPECT_EQ(data.TableID(), kTableID);

    // A column whose field the table lacks stays read-only and keeps its caption.
    TSemDataColumn lost;
    lost.SetFieldName("GONE");
    lost.Bind(*table);
    EXPECT_EQ(lost.Flags, SemColumnReadOnly);
    EXPECT_EQ(lost.Caption, "GONE");
    EXPECT_EQ(lost.FieldType(), nullptr);
    EXPECT_EQ(lost.MaxLength, -1);
    // A column that was not bound at all has MaxLength 0, while lost has -1. So a bind that does
    // not find the field still changes the length and the flags.
    const TSemDataColumn fresh;
    EXPECT_EQ(fresh.Flags, SemColumnInPlace);
    EXPECT_EQ(fresh.MaxLength, 0);
}

TEST(MapObjectSemDataTest, TextForms) {
    const ComPtr<TSemTable> table = MemoryTable(
        SemLinkOneToOne, {Field("PHOTO", "Picture"), Field("NOTE", "Memo"), Field("DOC", "OleDocument"),
                          Field("N", "Integer"), Field("S", "String", 20)});
    TMapObjectSemTableData data;
    data.BindTable(table.Get());
    const TSemDataColumn& photo = *data.GetSemColumn(0);
    // The content is not shown, just whether there is any: capitals for a filled value, mixed case
    // for an empty one. Null and the empty string both count as empty.
    EXPECT_EQ(photo.ValueToText(Variant::Null()), "(Рисунок)");
    EXPECT_EQ(photo.ValueToText(Variant("")), "(Рисунок)");
    EXPECT_EQ(photo.ValueToText(Variant::CreateByteArray(std::vector<uint8_t>{1, 2})), "(РИСУНОК)");
    EXPECT_EQ(data.GetSemColumn(1)->ValueToText(Variant("текст")), "(ТЕКСТ)");
    EXPECT_EQ(data.GetSemColumn(2)->ValueToText(Variant()), "(Документ)");
    const TSemDataColumn& number = *data.GetSemColumn(3);
    // Null has a text of its own, whereas an empty string in a String column stays empty text, so
    // the two can be told apart on screen.
    EXPECT_EQ(number.ValueToText(Variant::Null()), std::string(NullText));
    EXPECT_EQ(number.ValueToText(Variant(int32_t{42})), "42");
    EXPECT_EQ(data.GetSemColumn(4)->ValueToText(Variant("")), "");

    Variant value(int32_t{7});
    number.TextToValue(value, "12");
    EXPECT_EQ(value.Type(), varInteger);
    EXPECT_EQ(value.AsInteger(), 12);
    // The conversion has to succeed before the value is replaced; the 12 set just above survives
    // the refused text.
    EXPECT_ANY_THROW(number.TextToValue(value, "двенадцать"));
    EXPECT_EQ(value.AsInteger(), 12); // kept
    number.TextToValue(value, NullText);
    EXPECT_TRUE(value.IsNull());
    const ComPtr<TSemTable> flags = MemoryTable(SemLinkOneToOne, {Field("OK", "Boolean")});
    TMapObjectSemTableData flagData;
    flagData.BindTable(flags.Get());
    // Starting from Null shows that the Boolean type of the result comes from the field and not
    // from the value that was there before.
    Variant flag = Variant::Null();
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, bool>>{{"Да", true}, {"нет", false}, {"true", true}}) {
        flagData.GetSemColumn(0)->TextToValue(flag, text);
        EXPECT_EQ(flag.Type(), varBoolean) << text;
        EXPECT_EQ(flag.AsBoolean(), expected) << text;
    }
    EXPECT_EQ(flagData.GetSemColumn(0)->ValueToText(Variant(true)), "Да");
    Variant memo("старый");
    data.GetSemColumn(1)->TextToValue(memo, "новый"); // not edited as text
    EXPECT_EQ(memo.AsString(), "старый");

    // Fractions are shown with the decimal comma and read with a comma or a point.
    const ComPtr<TSemTable> measures = MemoryTable(SemLinkOneToOne, {Field("AREA", "Float")});
    TMapObjectSemTableData measureData;
    measureData.BindTable(measures.Get());
    const TSemDataColumn& area = *measureData.GetSemColumn(0);
    EXPECT_EQ(area.ValueToText(Variant(1234.5)), "1234,5");
    // Blanks around the number are ignored. 1234.5 is exact in binary, so the results can be
    // compared for equality without a tolerance.
    for (const char* typed : {"1234,5", "1234.5", " 1234,5 "}) {
        Variant read = Variant::Null();
        area.TextToValue(read, typed);
        EXPECT_EQ(read.Type(), varDouble) << typed;
        EXPECT_EQ(read.AsDouble(), 1234.5) << typed;
    }
    // A number followed by a unit must be refused as a whole, not cut to 12,5. The exception is
    // caught by hand because its message has to be checked too: it quotes the text as typed.
    Variant kept(2.5);
    try {
        area.TextToValue(kept, "12,5 га");
        ADD_FAILURE() << "no refusal";
    } catch (const EConvertError& error) {
        EXPECT_NE(std::string(error.what()).find("«12,5 га» — не число"), std::string::npos) << error.what();
    }
    EXPECT_EQ(kept.AsDouble(), 2.5);
}

TEST(MapObjectSemDataTest, EditWithoutRegisteredEditorsAnswersFalse) {
    const ComPtr<TSemTable> table =
        MemoryTable(SemLinkOneToOne, {Field("NOTE", "Memo"), Field("N", "Integer")});
    TMapObjectSemTableData data;
    data.BindTable(table.Get());
    data.AddRow("");
    // The registered editor outlives this test. The lambda set below refers to the local counter,
    // so leaving it registered would let a later call use a variable that no longer exists.
    const TSemColumnValueEditor saved = SemColumnValueEditor();
    // An empty function stands for no registered editor; the memo column then answers false.
    SetSemColumnValueEditor({});
    Variant value("x");
    EXPECT_FALSE(data.GetSemColumn(0)->EditValue(value, "x", data, 0));
    int calls = 0;
    SetSemColumnValueEditor([&](const TFieldInfo& field, const TNameSpace*, bool readOnly, Variant& v) {
        ++calls;
        EXPECT_EQ(field.Name, "NOTE");
        EXPECT_TRUE(readOnly); // no rights without a provider
        v = Variant("y");
        return true;
    });
    EXPECT_FALSE(data.GetSemColumn(1)->EditValue(value, "x", data, 0)); // an integer has no editor
    EXPECT_TRUE(data.GetSemColumn(0)->EditValue(value, "x", data, 0));
    EXPECT_EQ(value.AsString(), "y");
    // One call after two edits shows that the integer column answered false without asking the
    // editor.
    EXPECT_EQ(calls, 1);
    SetSemColumnValueEditor(saved);
}

// Builds what the database is taken to hold for the object, with a single table entry. Record
// values belong to the fields by position, and a record may have fewer values than fields: R1 in
// WriteChangesTable has one value for A, B and C.
TObjectSemData Stored(const std::vector<TObjectSemRecord>& records, const TStringDynArray& fields,
                      std::string_view tableID = kTableID) {
    TObjectSemData data;
    data.ObjectID = kObjectID;
    data.Tables.push_back({std::string(tableID), fields, records});
    return data;
}

TEST(MapObjectSemDataTest, LoadValuesFillsRowsAndKeepsOneRowInOneToOneTables) {
    const ComPtr<TSemTable> single =
        MemoryTable(SemLinkOneToOne, {Field("A", "Integer"), Field("B", "String", 9)});
    TMapObjectSemTableData data;
    data.BindTable(single.Get());
    // A one-to-one table gets a row even when no record is stored: its identifier is empty and its
    // values are Null, so there is a row to edit.
    data.LoadValues(Stored({}, {"A", "B"}));
    EXPECT_EQ(data.ObjectID(), kObjectID);
    ASSERT_EQ(data.GetRowCount(), 1);
    EXPECT_EQ(data.GetSemRow(0)->RowID(), "");
    EXPECT_TRUE(data.GetValue(0, 0).IsNull());

    const ComPtr<TSemTable> many =
        MemoryTable(SemLinkOneToMany, {Field("A", "Integer"), Field("B", "String", 9)}, "000800000002");
    TMapObjectSemTableData rows;
    rows.BindTable(many.Get());
    // Fields found without regard to case; a field the record lacks is Null.
    rows.LoadValues(Stored({{"R1", {Variant("x")}}, {"R2", {Variant("y")}}}, {"b"}, "000800000002"));
    ASSERT_EQ(rows.GetRowCount(), 2);
    EXPECT_TRUE(rows.GetValue(0, 1).IsNull());
    EXPECT_EQ(rows.GetValue(1, 1).AsString(), "y");
    EXPECT_EQ(rows.FindRow("R2"), rows.GetSemRow(1));
    // Unlike field names, row identifiers are compared with regard to case.
    EXPECT_EQ(rows.FindRow("r2"), nullptr);

    // No entry for the table: the range error, the rows already gone.
    EXPECT_THROW(rows.LoadValues(Stored({}, {}, "000800000009")), ERangeError);
    EXPECT_EQ(rows.GetRowCount(), 0);
}

struct TRequestView {
    uint8_t Kind;
    std::string RowID;
    TStringDynArray Names;
};

// Joins the requests of all recorded updates in the order they arrived. The two size checks hold
// for each request passed through here: names, values and types must run in parallel.
std::vector<TRequestView> Requests(const TRecordingTransaction& t) {
    std::vector<TRequestView> out;
    for (const auto& update : t.Updates)
        for (int i = 0; i < update.Requests->Count(); ++i) {
            const TSemDataChangeRequest& r = *update.Requests->GetItem(i);
            EXPECT_EQ(r.FieldNames.size(), r.Values.size());
            EXPECT_EQ(r.FieldNames.size(), r.FieldTypes.size());
            out.push_back({r.Kind, r.RowID, r.FieldNames});
        }
    return out;
}

TEST(MapObjectSemDataTest, WriteChangesTable) {
    const std::vector<ComPtr<TFieldInfo>> fields{Field("A", "Integer"), Field("B", "String", 9),
                                                 Field("C", "Float")};
    struct TCase {
        const char* What;
        uint8_t LinkType;
        std::vector<TObjectSemRecord> Stored;
        bool OnlyModified;
        std::function<void(TMapObjectSemTableData&)> Edit;
        std::vector<TRequestView> Expected;
    };
    // Column A goes from Null or from 1 to 5, so it is modified in every case that uses this edit.
    const auto setA = [](TMapObjectSemTableData& d) { d.SetValue(0, 0, Variant(int32_t{5})); };
    // The first case sends just A, because B and C are Null and an insert leaves them out. A
    // stored row with nothing modified still gives an update request, one without field names.
    const std::vector<TCase> cases{
        {"one-to-one without record: insert of the non-null values",
         SemLinkOneToOne,
         {},
         true,
         setA,
         {{SemChangeInsert, "", {"A"}}}},
        {"one-to-one with record, only modified",
         SemLinkOneToOne,
         {{"", {Variant(int32_t{1}), Variant("b"), Variant(2.5)}}},
         true,
         setA,
         {{SemChangeUpdate, "", {"A"}}}},
        {"one-to-one with record, all values",
         SemLinkOneToOne,
         {{"", {Variant(int32_t{1}), Variant("b"), Variant(2.5)}}},
         false,
         setA,
         {{SemChangeUpdate, "", {"A", "B", "C"}}}},
        {"a value set to what it holds stays unmodified",
         SemLinkOneToOne,
         {{"", {Variant(int32_t{1}), Variant("b"), Variant(2.5)}}},
         true,
         [](TMapObjectSemTableData& d) { d.SetValue(1, 0, Variant("b")); },
         {{SemChangeUpdate, "", {}}}},
        {"one-to-many: stored record without row is deleted",
         SemLinkOneToMany,
         {{"R1", {Variant(int32_t{1})}}, {"R2", {Variant(int32_t{2})}}},
         true,
         [](TMapObjectSemTableData& d) {
             // After the deletion R2 moves up to row 0, so the next line sets column C of R2. The
             // expected requests name the deletion of R1 before the update of R2.
             d.DeleteRow(0);
             d.SetValue(2, 0, Variant(1.5));
         },
         {{SemChangeDelete, "R1", {}}, {SemChangeUpdate, "R2", {"C"}}}},
        {"one-to-many: a new row with its own ID is inserted",
         SemLinkOneToMany,
         {{"R1", {Variant(int32_t{1})}}},
         true,
         [](TMapObjectSemTableData& d) {
             // The new row is addressed by the index AddRow returns. R1 stays untouched and gives
             // an update without fields ahead of the insert.
             const int r = d.AddRow("NEW1");
             d.SetValue(1, r, Variant("n"));
         },
         {{SemChangeUpdate, "R1", {}}, {SemChangeInsert, "NEW1", {"B"}}}},
        {"one-to-many: row IDs match stored records in another case",
         SemLinkOneToMany,
         {{"r1", {Variant(int32_t{1})}}},
         true,
         [](TMapObjectSemTableData& d) { d.GetSemRow(0)->SetRowID("R1"); },
         {{SemChangeDelete, "r1", {}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const ComPtr<TSemTable> table = MemoryTable(c.LinkType, fields);
        TMapObjectSemTableData data;
        data.BindTable(table.Get());
        data.LoadValues(Stored(c.Stored, {"A", "B", "C"}));
        c.Edit(data);
        const ComPtr<TRecordingTransaction> t(new TRecordingTransaction);
        // The stored records are handed over again because the kind of request depends on them:
        // for a one-to-one table, no record leads to an insert and an existing record to an
        // update.
        data.WriteChanges(*t, c.OnlyModified, Stored(c.Stored, {"A", "B", "C"}));
        ASSERT_EQ(t->Updates.size(), 1u);
        EXPECT_EQ(t->Updates[0].ObjectID, kObjectID);
        const std::vector<TRequestView> got = Requests(*t);
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.Expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Kind, c.Expected[i].Kind) << i;
            EXPECT_EQ(got[i].RowID, c.Expected[i].RowID) << i;
            EXPECT_EQ(got[i].Names, c.Expected[i].Names) << i;
        }
        // A successful write clears the modified marks and the list of deleted rows, so the same
        // changes do not count as pending afterwards.
        for (int r = 0; r < data.GetRowCount(); ++r)
            for (int col = 0; col < data.GetColumnCount(); ++col)
                EXPECT_FALSE(data.GetSemRow(r)->GetValue(col)->Modified);
        EXPECT_EQ(data.DeletedRows().Count(), 0);
    }
}

TEST(MapObjectSemDataTest, WriteChangesRefusesMissingEntriesAndRowlessOneToOneTables) {
    const ComPtr<TSemTable> table = MemoryTable(SemLinkOneToOne, {Field("A", "Integer")});
    TMapObjectSemTableData data;
    data.BindTable(table.Get());
    const ComPtr<TRecordingTransaction> t(new TRecordingTransaction);
    // The two refusals differ: here the stored data has no entry for the table, while on the next
    // line the entry exists but the one-to-one table has no row to write.
    EXPECT_THROW(data.WriteChanges(*t, false, Stored({}, {"A"}, "000800000009")), ERangeError);
    EXPECT_THROW(data.WriteChanges(*t, false, Stored({}, {"A"})), EListError);
    EXPECT_TRUE(t->Updates.empty());
    // An unbound table data writes nothing.
    TMapObjectSemTableData unbound;
    // The empty stored data has no entry for any table, which would be a range error for bound
    // data. Unbound data returns without raising it.
    unbound.WriteChanges(*t, false, TObjectSemData{});
    EXPECT_TRUE(t->Updates.empty());
}

// Rows that were not read (the user may not view them) are not written back:
// nothing while untouched, the refusal once a value was set in them.
TEST(MapObjectSemDataTest, RowsNotReadAreNotWrittenBack) {
    const ComPtr<TSemTable> table = MemoryTable(SemLinkOneToOne, {Field("A", "Integer")});
    TObjectSemData unread = Stored({}, {"A"});
    // The mark separates rows that were withheld from an object that has no record; both arrive
    // with an empty record list.
    unread.Tables[0].RowsUnread = true;
    TMapObjectSemTableData data;
    data.BindTable(table.Get());
    data.LoadValues(unread);
    ASSERT_EQ(data.GetRowCount(), 1);
    const ComPtr<TRecordingTransaction> t(new TRecordingTransaction);
    data.WriteChanges(*t, false, unread);
    // The stored data passed here lacks the mark, so the table data must have kept it from
    // LoadValues. Otherwise the blank row would look like an object without a record and be
    // written as an insert.
    data.WriteChanges(*t, false, Stored({}, {"A"}));
    // The copy has to carry the mark as well, or writing through a copy would get round the rule.
    const auto copy = TMapObjectSemTableData::CreateCopy(data);
    copy->WriteChanges(*t, false, Stored({}, {"A"}));
    EXPECT_TRUE(t->Updates.empty());
    data.SetValue(0, 0, Variant(int32_t{5}));
    EXPECT_THROW(data.WriteChanges(*t, true, unread), Exception);
    EXPECT_TRUE(t->Updates.empty());
}

TEST(MapObjectSemDataTest, CopyBindAndPost) {
    const ComPtr<TSemTable> single =
        MemoryTable(SemLinkOneToOne, {Field("A", "Integer"), Field("B", "String", 5)});
    const ComPtr<TSemTable> many = MemoryTable(SemLinkOneToMany, {Field("C", "Float")}, "000800000002");
    TSemTableList tables(nullptr, nullptr);
    tables.Add(single.Get());
    tables.Add(many.Get());
    TMapObjectSemData data;
    data.BindTables(tables);
    ASSERT_EQ(data.Count(), 2);
    // The identifier is cut to its first 12 characters: "000A000000071234" becomes "000A00000007".
    // The list passes it on to its tables, as the check on the second table shows.
    data.SetObjectID("000A000000071234");
    EXPECT_EQ(data.ObjectID(), kObjectID);
    EXPECT_EQ(data.GetTable(1)->ObjectID(), kObjectID);
    data.GetTable(0)->AddRow("");
    data.GetTable(0)->SetValue(0, 0, Variant(int32_t{3}));
    data.GetTable(1)->AddRow("R9");
    data.GetTable(1)->SetValue(0, 0, Variant(1.25));

    const auto copy = TMapObjectSemData::CreateCopy(data);
    EXPECT_EQ(copy->ObjectID(), kObjectID);
    ASSERT_EQ(copy->Count(), 2);
    const TMapObjectSemTableData& second = *copy->GetTable(1);
    EXPECT_EQ(second.AttributeTable(), many.Get());
    EXPECT_EQ(second.TableID(), "000800000002");
    EXPECT_EQ(second.GetSemRow(0)->RowID(), "R9");
    EXPECT_DOUBLE_EQ(second.GetValue(0, 0).AsDouble(), 1.25);
    // The value was set in the source and so was modified there; the copy takes the value but not
    // the mark.
    EXPECT_FALSE(second.GetSemRow(0)->GetValue(0)->Modified);
    // The copied column keeps field and type, not the bound flags.
    EXPECT_EQ(second.GetSemColumn(0)->FieldType(), Type("Float"));
    EXPECT_EQ(second.GetSemColumn(0)->Flags, SemColumnInPlace);

    // Through the stream and bound again: flags and captions come back.
    TMemoryStream stream;
    data.SaveToStream(stream);
    stream.SetPosition(0);
    TMapObjectSemData read;
    read.LoadFromStream(stream);
    // The stream holds table and column names but no link to a table, so whatever has been read
    // must be bound again.
    EXPECT_EQ(read.GetTable(1)->AttributeTable(), nullptr);
    TSemTableList reversed(nullptr, nullptr);
    reversed.Add(many.Get());
    read.BindTables(reversed); // only the second finds its table
    EXPECT_EQ(read.GetTable(0)->AttributeTable(), nullptr);
    EXPECT_EQ(read.GetTable(1)->AttributeTable(), many.Get());
    // The Float field is not required and the table grants no rights, which gives 1 + 2 + 8 = 11.
    EXPECT_EQ(read.GetTable(1)->GetSemColumn(0)->Flags, 1 | 2 | 8);
    EXPECT_THROW(read.Post(*ComPtr<TRecordingTransaction>(new TRecordingTransaction), false),
                 EInvalidOperation);

    read.BindTables(tables);
    // The stream form does not contain the object identifier, so it is set again before posting.
    // The binding above also reaches the first table, which the shorter list had left unbound.
    read.SetObjectID(kObjectID);
    const ComPtr<TRecordingTransaction> t(new TRecordingTransaction);
    read.Post(*t, false);
    const std::vector<TRequestView> got = Requests(*t);
    // There is one request for each table, in the order of the list.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Kind, SemChangeInsert);
    // Column B was not given a value and is Null, so the insert names only A.
    EXPECT_EQ(got[0].Names, TStringDynArray{"A"});
    EXPECT_EQ(got[1].Kind, SemChangeInsert);
    EXPECT_EQ(got[1].RowID, "R9");
}

} // namespace
} // namespace korvo
