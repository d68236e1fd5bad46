// Wire forms of the attribute data records, and the variant-array form of row
// changes. Each record is written field by field in declaration order; every
// array is an Int32 count followed by its items. Readers size an array only
// after its count has been checked against the fewest bytes its items can
// take, so a hostile count fails before anything is allocated.
#include "db/SemDataTypes.h"

#include <limits>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The fewest wire bytes of one item: a string or an array is at least its
// Int32 count, a variant at least its Int16 tag.
constexpr size_t MinString = 4;
// These minimums are lower bounds for ReadArray, not exact sizes. One that is too small lets a bad
// count get further before it fails; one that is too large would refuse valid data. A field taken
// out of a record must therefore leave its sum here too.
constexpr size_t MinInteger = 4;
constexpr size_t MinVariant = 2;
// Even an empty table writes its row count and its column count, two Int32 values.
constexpr size_t MinVariantTable = 8;
// Name, type name, Size, SubSize and Required: 4 + 4 + 4 + 4 + 1 = 17 bytes. With 100 bytes left a
// count of 5 passes, as 5 * 17 = 85, and a count of 6 is refused.
constexpr size_t MinSemFieldDef = MinString + MinString + 4 + 4 + 1;
constexpr size_t MinSemIndexDef = MinString + MinString + 1 + 1;
constexpr size_t MinSemFieldDefUpdate = MinString + MinString + MinString + 4 + 4 + 1;
constexpr size_t MinSemIndexDefUpdate = MinString + 1 + 1;
// 4 + 4 + 4 + 4 + 4 + 8 = 28 bytes: three of the fours are the counts of empty texts and an empty
// name list, the 8 an empty table.
constexpr size_t MinDbTableChange =
    MinInteger + MinString + MinString + MinString + MinInteger + MinVariantTable;
constexpr size_t MinDbTableSelect = MinString + MinString + MinInteger + MinString + MinVariantTable;
// The closing 8 is the Double that carries Time; the sum is 26.
constexpr size_t MinSemWriteConflict = MinInteger + MinInteger + MinString + MinVariant + MinString + 8;
constexpr size_t MinObjectSemRecord = MinString + MinInteger;
constexpr size_t MinObjectSemTableData = MinString + MinString + MinInteger;

// Rows without columns take no bytes at all; this many are still believed.
constexpr int32_t MaxRowsWithoutColumns = 65536;

// Counts travel as signed Int32, so the assertion guards the cast against a size above 2147483647.
void WriteCount(TStrMarshal& m, size_t count) {
    KORVO_ASSERT_MSG(count <= size_t(std::numeric_limits<int32_t>::max()), "Marshalled count too large");
    m.WriteInteger(static_cast<int32_t>(count));
}

// The count goes first because ReadArray needs it before the items. Each call of write must put
// out at least the minimum that the matching reader hands to ReadArray.
template <class T, class WriteItem>
void WriteArray(TStrMarshal& m, const std::vector<T>& items, WriteItem write) {
    WriteCount(m, items.size());
    for (const T& item : items)
        write(m, item);
}

// The item type is whatever read returns, so the record readers of this file can be passed as they
// stand.
template <class ReadItem> auto ReadArray(TStrUnmarshal& u, size_t minItemBytes, ReadItem read) {
    // ReadCount raises on a negative count or one the remaining bytes cannot hold, so the reserve
    // below is bounded by the size of the input. An item can still run out of data; the exception
    // then drops the items read so far.
    const size_t count = u.ReadCount(minItemBytes);
    std::vector<decltype(read(u))> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i)
        items.push_back(read(u));
    return items;
}

// Any non-zero byte reads as true, not just 1.
bool ReadBoolean(TStrUnmarshal& u) {
    return u.ReadByte() != 0;
}

// Kind, Mode and the link types are bytes that travel as Int32.
uint8_t ReadByteInteger(TStrUnmarshal& u) {
    // All four bytes are consumed though one is kept, so the next field starts in the right place.
    return static_cast<uint8_t>(u.ReadInteger());
}

} // namespace

// ---- types

const TSemFieldType* ReadSemFieldType(TStrUnmarshal& u) {
    // An empty name stands for no type and gives null without a lookup. WriteSemFieldType writes
    // null this way, so a missing type survives the round trip.
    const std::string name = u.ReadString();
    return name.empty() ? nullptr : TSemFieldType::FindByName(name);
}

// Only the name travels, as the pointer means nothing to the other side; the reader looks up its
// own type object.
void WriteSemFieldType(TStrMarshal& m, const TSemFieldType* type) {
    m.WriteString(type ? std::string_view(type->Name) : std::string_view());
}

TSemFieldTypeDynArray ReadSemFieldTypes(TStrUnmarshal& u) {
    return ReadArray(u, MinString, ReadSemFieldType);
}

void WriteSemFieldTypes(TStrMarshal& m, const TSemFieldTypeDynArray& types) {
    WriteArray(m, types, WriteSemFieldType);
}

// ---- variant arrays and tables

TVariantDynArray ReadVariantDynArray(TStrUnmarshal& u) {
    // ReadVariant and WriteVariant are member functions, so lambdas bring them into the form that
    // ReadArray and WriteArray call.
    return ReadArray(u, MinVariant, [](TStrUnmarshal& r) { return r.ReadVariant(); });
}

void WriteVariantDynArray(TStrMarshal& m, const TVariantDynArray& values) {
    WriteArray(m, values, [](TStrMarshal& w, const Variant& value) { w.WriteVariant(value); });
}

// The cells follow the two counts row by row, with no count per row, so the rows that come out all
// have the same width.
TVariantTable ReadVariantTable(TStrUnmarshal& u) {
    const int32_t rowCount = u.ReadInteger();
    const int32_t columnCount = u.ReadInteger();
    if (rowCount < 0 || columnCount < 0) RaiseUnmarshalEndOfData();
    // Both factors are non-negative Int32 values, so the 64-bit product cannot overflow. 3 rows of
    // 4 columns make 12 cells, which need at least 24 of the remaining bytes.
    const uint64_t cells = uint64_t(rowCount) * uint64_t(columnCount);
    if (cells > u.Remaining() / MinVariant) RaiseUnmarshalEndOfData();
    // Without columns the product is 0 and passes for any row count, so this limit is what bounds
    // the vector of rows made next.
    if (columnCount == 0 && rowCount > MaxRowsWithoutColumns) RaiseUnmarshalEndOfData();
    TVariantTable table(static_cast<size_t>(rowCount));
    for (TVariantDynArray& row : table) {
        // With no rows a huge column count also gives 0 cells, but then this loop does not run and
        // nothing is reserved for it.
        row.reserve(size_t(columnCount));
        for (int32_t i = 0; i < columnCount; ++i)
            row.push_back(u.ReadVariant());
    }
    return table;
}

void WriteVariantTable(TStrMarshal& m, const TVariantTable& table) {
    // The first row sets the width, because the wire form has a single column count. If it has 3
    // cells, a row of 2 gets an Empty variant as its third, and cells past the width are not
    // written. An empty table goes out as 0 rows and 0 columns.
    const size_t columnCount = table.empty() ? 0 : table.front().size();
    WriteCount(m, table.size());
    WriteCount(m, columnCount);
    const Variant missing;
    for (const TVariantDynArray& row : table)
        for (size_t i = 0; i < columnCount; ++i)
            m.WriteVariant(i < row.size() ? row[i] : missing);
}

std::vector<TVariantTable> ReadVariantTables(TStrUnmarshal& u) {
    // Each table brings its own pair of counts, so tables of different widths can follow one
    // another.
    return ReadArray(u, MinVariantTable, ReadVariantTable);
}

void WriteVariantTables(TStrMarshal& m, const std::vector<TVariantTable>& tables) {
    WriteArray(m, tables, WriteVariantTable);
}

// ---- table definitions

TSemFieldDef ReadSemFieldDef(TStrUnmarshal& u) {
    // One statement per field keeps the reads in wire order; as arguments of a single function
    // call they could run in any order.
    TSemFieldDef def;
    def.Name = u.ReadString();
    def.FieldType = ReadSemFieldType(u);
    def.Size = u.ReadInteger();
    def.SubSize = u.ReadInteger();
    def.Required = ReadBoolean(u);
    return def;
}

// Must stay in step with ReadSemFieldDef. The wire holds no field tags or record lengths, so a
// field added on one side alone would shift everything read after it.
void WriteSemFieldDef(TStrMarshal& m, const TSemFieldDef& def) {
    m.WriteString(def.Name);
    WriteSemFieldType(m, def.FieldType);
    m.WriteInteger(def.Size);
    m.WriteInteger(def.SubSize);
    m.WriteByte(def.Required);
}

TSemIndexDef ReadSemIndexDef(TStrUnmarshal& u) {
    TSemIndexDef def;
    def.Name = u.ReadString();
    // Fields is a single string here, not an array of names, so it takes one count in the minimum.
    def.Fields = u.ReadString();
    def.Primary = ReadBoolean(u);
    def.Unique = ReadBoolean(u);
    return def;
}

void WriteSemIndexDef(TStrMarshal& m, const TSemIndexDef& def) {
    m.WriteString(def.Name);
    m.WriteString(def.Fields);
    m.WriteByte(def.Primary);
    m.WriteByte(def.Unique);
}

TSemTableDef ReadSemTableDef(TStrUnmarshal& u) {
    TSemTableDef def;
    def.Name = u.ReadString();
    // Each list has its own count, so a table without indexes still writes a zero for them.
    def.Fields = ReadArray(u, MinSemFieldDef, ReadSemFieldDef);
    def.Indexes = ReadArray(u, MinSemIndexDef, ReadSemIndexDef);
    return def;
}

void WriteSemTableDef(TStrMarshal& m, const TSemTableDef& def) {
    m.WriteString(def.Name);
    WriteArray(m, def.Fields, WriteSemFieldDef);
    WriteArray(m, def.Indexes, WriteSemIndexDef);
}

// An old and a new name stand in front of what is otherwise the tail of a field definition, which
// raises the minimum from 17 to 21 bytes.
TSemFieldDefUpdate ReadSemFieldDefUpdate(TStrUnmarshal& u) {
    TSemFieldDefUpdate update;
    update.OldName = u.ReadString();
    update.NewName = u.ReadString();
    update.FieldType = ReadSemFieldType(u);
    update.Size = u.ReadInteger();
    update.SubSize = u.ReadInteger();
    update.Required = ReadBoolean(u);
    return update;
}

void WriteSemFieldDefUpdate(TStrMarshal& m, const TSemFieldDefUpdate& update) {
    m.WriteString(update.OldName);
    m.WriteString(update.NewName);
    WriteSemFieldType(m, update.FieldType);
    m.WriteInteger(update.Size);
    m.WriteInteger(update.SubSize);
    m.WriteByte(update.Required);
}

TSemIndexDefUpdate ReadSemIndexDefUpdate(TStrUnmarshal& u) {
    TSemIndexDefUpdate update;
    // Unlike an index definition, an update carries no name, hence its minimum of 4 + 1 + 1 = 6
    // bytes.
    update.Fields = u.ReadString();
    update.Primary = ReadBoolean(u);
    update.Unique = ReadBoolean(u);
    return update;
}

void WriteSemIndexDefUpdate(TStrMarshal& m, const TSemIndexDefUpdate& update) {
    m.WriteString(update.Fields);
    m.WriteByte(update.Primary);
    m.WriteByte(update.Unique);
}

TSemTableDefUpdate ReadSemTableDefUpdate(TStrUnmarshal& u) {
    TSemTableDefUpdate update;
    update.OldName = u.ReadString();
    update.NewName = u.ReadString();
    update.LayerID = u.ReadString();
    update.SemTableID = u.ReadString();
    update.OldLinkType = ReadByteInteger(u);
    update.NewLinkType = ReadByteInteger(u);
    update.FieldUpdates = ReadArray(u, MinSemFieldDefUpdate, ReadSemFieldDefUpdate);
    update.IndexUpdates = ReadArray(u, MinSemIndexDefUpdate, ReadSemIndexDefUpdate);
    return update;
}

void WriteSemTableDefUpdate(TStrMarshal& m, const TSemTableDefUpdate& update) {
    m.WriteString(update.OldName);
    m.WriteString(update.NewName);
    m.WriteString(update.LayerID);
    m.WriteString(update.SemTableID);
    // WriteInteger rather than WriteByte, since the reader takes four bytes for each link type.
    m.WriteInteger(update.OldLinkType);
    m.WriteInteger(update.NewLinkType);
    WriteArray(m, update.FieldUpdates, WriteSemFieldDefUpdate);
    WriteArray(m, update.IndexUpdates, WriteSemIndexDefUpdate);
}

// ---- row changes and selections

TDbTableChange ReadDbTableChange(TStrUnmarshal& u) {
    TDbTableChange change;
    change.Kind = ReadByteInteger(u);
    change.SemTableID = u.ReadString();
    change.TableName = u.ReadString();
    // String arrays have their own reader with its own handling of the count, so this does not go
    // through ReadArray.
    change.FieldNames = u.ReadStringArray();
    change.KeyCount = u.ReadInteger();
    change.Rows = ReadVariantTable(u);
    return change;
}

void WriteDbTableChange(TStrMarshal& m, const TDbTableChange& change) {
    m.WriteInteger(change.Kind);
    m.WriteString(change.SemTableID);
    m.WriteString(change.TableName);
    m.WriteStringArray(change.FieldNames);
    m.WriteInteger(change.KeyCount);
    WriteVariantTable(m, change.Rows);
}

TDbTableChangeArray ReadDbTableChanges(TStrUnmarshal& u) {
    return ReadArray(u, MinDbTableChange, ReadDbTableChange);
}

void WriteDbTableChanges(TStrMarshal& m, const TDbTableChangeArray& changes) {
    WriteArray(m, changes, WriteDbTableChange);
}

namespace {

// Stored is a whole variant with its tag, so the size of a conflict varies; the minimum allows 2
// bytes for it, which is what an empty or null variant takes.
TSemWriteConflict ReadSemWriteConflict(TStrUnmarshal& u) {
    TSemWriteConflict conflict;
    conflict.Change = u.ReadInteger();
    conflict.Row = u.ReadInteger();
    conflict.FieldName = u.ReadString();
    conflict.Stored = u.ReadVariant();
    conflict.UserName = u.ReadString();
    conflict.Time = u.ReadDouble();
    return conflict;
}

void WriteSemWriteConflict(TStrMarshal& m, const TSemWriteConflict& conflict) {
    m.WriteInteger(conflict.Change);
    m.WriteInteger(conflict.Row);
    m.WriteString(conflict.FieldName);
    m.WriteVariant(conflict.Stored);
    m.WriteString(conflict.UserName);
    m.WriteDouble(conflict.Time);
}

} // namespace

TSemWriteConflictArray ReadSemWriteConflicts(TStrUnmarshal& u) {
    return ReadArray(u, MinSemWriteConflict, ReadSemWriteConflict);
}

void WriteSemWriteConflicts(TStrMarshal& m, const TSemWriteConflictArray& conflicts) {
    WriteArray(m, conflicts, WriteSemWriteConflict);
}

TDbTableSelect ReadDbTableSelect(TStrUnmarshal& u) {
    TDbTableSelect select;
    select.TableName = u.ReadString();
    select.FieldNames = u.ReadStringArray();
    select.Mode = ReadByteInteger(u);
    select.KeyFieldNames = u.ReadStringArray();
    // A selection without key values still has the two zero counts of an empty table here.
    select.KeyValues = ReadVariantTable(u);
    return select;
}

void WriteDbTableSelect(TStrMarshal& m, const TDbTableSelect& select) {
    m.WriteString(select.TableName);
    m.WriteStringArray(select.FieldNames);
    m.WriteInteger(select.Mode);
    m.WriteStringArray(select.KeyFieldNames);
    WriteVariantTable(m, select.KeyValues);
}

TDbTableSelectArray ReadDbTableSelects(TStrUnmarshal& u) {
    return ReadArray(u, MinDbTableSelect, ReadDbTableSelect);
}

void WriteDbTableSelects(TStrMarshal& m, const TDbTableSelectArray& selects) {
    WriteArray(m, selects, WriteDbTableSelect);
}

// ---- free SQL

TExecSql ReadExecSql(TStrUnmarshal& u) {
    TExecSql sql;
    sql.SQL = u.ReadString();
    // Types and values are separate arrays with separate counts; nothing here pairs them or
    // compares their lengths.
    sql.ParamTypes = ReadSemFieldTypes(u);
    sql.ParamValues = ReadVariantDynArray(u);
    return sql;
}

void WriteExecSql(TStrMarshal& m, const TExecSql& sql) {
    m.WriteString(sql.SQL);
    WriteSemFieldTypes(m, sql.ParamTypes);
    WriteVariantDynArray(m, sql.ParamValues);
}

TExecSqlResult ReadExecSqlResult(TStrUnmarshal& u) {
    TExecSqlResult result;
    result.FieldNames = u.ReadStringArray();
    result.FieldTypes = ReadSemFieldTypes(u);
    result.Rows = ReadVariantTable(u);
    return result;
}

// A result without rows writes its table as 0 by 0, so the names and types are what still describe
// the columns.
void WriteExecSqlResult(TStrMarshal& m, const TExecSqlResult& result) {
    m.WriteStringArray(result.FieldNames);
    WriteSemFieldTypes(m, result.FieldTypes);
    WriteVariantTable(m, result.Rows);
}

// ---- attribute rows of one object

TObjectSemRecord ReadObjectSemRecord(TStrUnmarshal& u) {
    TObjectSemRecord record;
    record.SimID = u.ReadString();
    // Each record counts its own values, so records of one table may differ in length, unlike the
    // rows of a variant table.
    record.Values = ReadVariantDynArray(u);
    return record;
}

void WriteObjectSemRecord(TStrMarshal& m, const TObjectSemRecord& record) {
    m.WriteString(record.SimID);
    WriteVariantDynArray(m, record.Values);
}

TObjectSemTableData ReadObjectSemTableData(TStrUnmarshal& u) {
    TObjectSemTableData data;
    data.TableName = u.ReadString();
    data.FieldNames = u.ReadStringArray();
    data.Records = ReadArray(u, MinObjectSemRecord, ReadObjectSemRecord);
    return data;
}

void WriteObjectSemTableData(TStrMarshal& m, const TObjectSemTableData& data) {
    m.WriteString(data.TableName);
    m.WriteStringArray(data.FieldNames);
    WriteArray(m, data.Records, WriteObjectSemRecord);
}

TObjectSemData ReadObjectSemData(TStrUnmarshal& u) {
    TObjectSemData data;
    data.ObjectID = u.ReadString();
    // Each nested level checks its count against the bytes left when it is reached, so an inner
    // count is held to what the outer ones have not used.
    data.Tables = ReadArray(u, MinObjectSemTableData, ReadObjectSemTableData);
    return data;
}

void WriteObjectSemData(TStrMarshal& m, const TObjectSemData& data) {
    m.WriteString(data.ObjectID);
    WriteArray(m, data.Tables, WriteObjectSemTableData);
}

// ---- variant-array form of row changes

namespace {

// The elements of an array in storage order (raises for a value that is not
// an array).
TVariantDynArray ArrayElements(const Variant& array) {
    // The count covers all dimensions together and positions start at 0, so an array of several
    // dimensions comes out as one flat list.
    const int64_t count = array.ElementCount();
    TVariantDynArray elements;
    elements.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i)
        elements.push_back(array.GetElementAt(i));
    return elements;
}

// Element position of the six parts of a change.
enum ChangePart { cpKind, cpSemTableID, cpTableName, cpFieldNames, cpKeyCount, cpRows, cpCount };

} // namespace

// The parts are placed by ChangePart and read back by the same positions in
// VariantToDbTableChange, so the order of that enum is part of the format.
Variant DbTableChangeToVariant(const TDbTableChange& change) {
    // Without field names the bounds are 0 to -1, which is an array of length 0.
    const VarArrayBound nameBounds{0, static_cast<int32_t>(change.FieldNames.size()) - 1};
    Variant names = Variant::CreateArray(varOleStr, {&nameBounds, 1});
    for (size_t i = 0; i < change.FieldNames.size(); ++i)
        names.SetElementAt(int64_t(i), Variant(change.FieldNames[i], varOleStr));
    // Each row becomes an array of its own and so keeps its own length, which WriteVariantTable
    // would not preserve.
    TVariantDynArray rows;
    rows.reserve(change.Rows.size());
    for (const TVariantDynArray& row : change.Rows)
        rows.push_back(Variant::CreateVariantArray(row));

    TVariantDynArray parts(cpCount);
    // Kind passes through a signed byte: 200 is stored as -56, and the cast to uint8_t on the way
    // back gives 200 again.
    parts[cpKind] = Variant(static_cast<int8_t>(change.Kind));
    // The id and the table name are AnsiString variants while the field names are varOleStr. The
    // marshaller lays these types out differently, so a change of type here changes the bytes
    // sent.
    parts[cpSemTableID] = Variant::AnsiString(change.SemTableID);
    parts[cpTableName] = Variant::AnsiString(change.TableName);
    parts[cpFieldNames] = std::move(names);
    parts[cpKeyCount] = Variant(change.KeyCount);
    parts[cpRows] = Variant::CreateVariantArray(rows);
    return Variant::CreateVariantArray(parts);
}

// Elements after the sixth are not looked at.
TDbTableChange VariantToDbTableChange(const Variant& value) {
    TDbTableChange change;
    change.Kind = static_cast<uint8_t>(value.GetElementAt(cpKind).AsInteger());
    change.SemTableID = value.GetElementAt(cpSemTableID).AsString();
    change.TableName = value.GetElementAt(cpTableName).AsString();
    for (const Variant& name : ArrayElements(value.GetElementAt(cpFieldNames)))
        change.FieldNames.push_back(name.AsString());
    change.KeyCount = value.GetElementAt(cpKeyCount).AsInteger();
    // The outer call yields the rows, the inner one the cells of each; either raises if it meets
    // something that is not an array.
    for (const Variant& row : ArrayElements(value.GetElementAt(cpRows)))
        change.Rows.push_back(ArrayElements(row));
    return change;
}

// The result nests four arrays: the list, a change, its rows and a single row. Once marshalled,
// each level counts towards MaxMarshalArrayNesting when it is read.
Variant DbTableChangesToVariant(const TDbTableChangeArray& changes) {
    TVariantDynArray items;
    items.reserve(changes.size());
    for (const TDbTableChange& change : changes)
        items.push_back(DbTableChangeToVariant(change));
    return Variant::CreateVariantArray(items);
}

TDbTableChangeArray VariantToDbTableChanges(const Variant& value) {
    TDbTableChangeArray changes;
    for (const Variant& item : ArrayElements(value))
        changes.push_back(VariantToDbTableChange(item));
    return changes;
}

} // namespace korvo
