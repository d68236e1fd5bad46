// The attribute data of map objects for add-ons (see the header).
#include "desktop/Q7AddonObjectData.h"

#include <cstring>
#include <limits>
#include <vector>

#include "desktop/Q7AddonRecords.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectSemData.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// A zeroed array of count items in task memory.
template <class T> T* AllocTaskArray(size_t count) {
    // An empty array is a null pointer with a count of 0, a pair the freeing functions accept.
    if (count == 0) return nullptr;
    auto* items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    if (!items) throw std::bad_alloc();
    // The zero fill matters for cleanup: a table record that was never reached has null arrays and
    // zero counts, so FreeAddonObjectData can walk a half-built result.
    std::memset(static_cast<void*>(items), 0, count * sizeof(T));
    return items;
}

// The add-on records hold 32-bit signed counts, so a size above 2147483647 raises here instead of
// wrapping to a negative count.
int32_t CheckedAddonCount(size_t count) {
    if (count > size_t(std::numeric_limits<int32_t>::max())) throw ERangeError("Range check error");
    return int32_t(count);
}

// Clears what each value holds before releasing the array itself, so count must not exceed the
// number of items allocated.
void FreeAddonValues(TQ7Variant* values, int32_t count) noexcept {
    if (!values) return;
    for (int32_t i = 0; i < count; ++i)
        ClearQ7Variant(values[i]);
    CoTaskMemFree(values);
}

// A stored value converted by the category of its field type.
void SemValueToAddon(const Variant& value, TZeDbDataType type, TQ7Variant& out) {
    switch (DataTypeCategory(type)) {
    case zdtBoolean:
        out.VarType = q7vtBoolean;
        // True is -1, as in COM's VARIANT_TRUE, not 1.
        out.VBoolean = value.AsBoolean() ? -1 : 0;
        break;
    case zdtInteger:
        out.VarType = q7vtInteger;
        out.VInteger = value.AsInteger();
        break;
    case zdtFloat:
        out.VarType = q7vtDouble;
        out.VDouble = value.AsDouble();
        break;
    case zdtCurrency:
        out.VarType = q7vtCurrency;
        out.VCurrency = value.AsCurrency().Value;
        break;
    case zdtDateTime:
        out.VarType = q7vtDate;
        out.VDate = value.AsDate();
        break;
    case zdtString:
        SetQ7VariantText(out, value.AsString());
        break;
    default:
        // A category without an add-on type gets the "parameter not found" mark. IsAddonValueGiven
        // looks for the same pair, so such a value handed back unchanged is skipped on writing and
        // does not replace the stored one.
        out.VarType = q7vtError;
        out.VError = DISP_E_PARAMNOTFOUND;
        break;
    }
}

// These fields identify a row and are not data, so WriteAddonRow passes over them before it looks
// for a column.
bool IsAddonKeyField(std::string_view name) {
    return AnsiSameText(name, "ID") || AnsiSameText(name, "SIMID");
}

// Only this exact error code means "not given". A null or empty value counts as given and is
// written.
bool IsAddonValueGiven(const TQ7Variant& value) {
    return !(value.VarType == q7vtError && value.VError == DISP_E_PARAMNOTFOUND);
}

// The text of a row's SIMID value; empty for no value.
std::string AddonRowIDText(const TQ7Variant& value) {
    // The empty result makes AddonDataRow append a row instead of searching for one.
    switch (value.VarType) {
    case q7vtEmpty:
    case q7vtNull:
    case q7vtError:
        return {};
    default:
        return Q7VariantToVariant(value).AsString();
    }
}

// VText must not be null here; CheckAddonTableData has to run first.
std::string AddonFieldName(const TQ7Variant& field) {
    return Cp1251ToUtf8(field.VText);
}

// Fills one table record of entry; on a failure the record keeps what it
// got so far for the caller to free.
void ReadAddonTable(TGisDatabase& database, const TObjectSemTableData& entry, const std::string& objectID,
                    bool tableData, TQ7TableData& out) {
    TextToShortString(entry.TableName, out.TableID);
    auto& table =
        static_cast<TSemTable&>(FindStoredObject(database.GetProvider(sokSemTables), entry.TableName));
    std::vector<std::string> fields(entry.FieldNames.begin(), entry.FieldNames.end());
    // SIMID goes last in the field list and is filled from the record itself, not from its Values.
    if (table.IsOneToMany()) fields.push_back("SIMID");
    size_t rows = entry.Records.size();
    // A table that is not one-to-many needs at least one record and hands out exactly one row;
    // further records are ignored.
    if (!table.IsOneToMany()) {
        if (rows == 0) throw Exception(AddonNoSemRowText + objectID);
        rows = 1;
    }
    // The array and its count are stored in the record before any text is set, so a later
    // exception still leaves them where the caller's cleanup finds them.
    out.Fields = AllocTaskArray<TQ7Variant>(fields.size());
    out.FieldCount = CheckedAddonCount(fields.size());
    for (size_t f = 0; f < fields.size(); ++f)
        SetQ7VariantText(out.Fields[f], fields[f]);
    out.Values = AllocTaskArray<TQ7Variant>(rows * fields.size());
    out.ValueCount = CheckedAddonCount(rows * fields.size());
    for (size_t r = 0; r < rows; ++r) {
        const TObjectSemRecord& record = entry.Records[r];
        for (size_t f = 0; f < fields.size(); ++f) {
            // Values lie row by row: with 3 fields, field 1 of row 2 is item 2 * 3 + 1 = 7.
            TQ7Variant& value = out.Values[r * fields.size() + f];
            if (AnsiSameText(fields[f], "SIMID")) {
                SetQ7VariantText(value, record.SimID);
                continue;
            }
            const int32_t column = entry.IndexOfField(fields[f]);
            if (column < 0) throw Exception(Format(AddonNoFieldFormat, {fields[f]}));
            const Variant& stored = record.Values.at(size_t(column));
            // Null is settled before the field's type is looked up, so it stays null in both modes
            // and never becomes a display text.
            if (stored.IsNull()) {
                value.VarType = q7vtNull;
                continue;
            }
            TFieldInfo& field = table.GetFieldInfo(fields[f]);
            if (!field.FieldType) throw Exception(Format(AddonNoFieldFormat, {fields[f]}));
            if (tableData)
                SemValueToAddon(stored, field.FieldType->ZeDbType, value);
            else
                SetQ7VariantText(value, table.ValueToDisplayText(&field, stored));
        }
    }
}

// What the add-on hands in, checked before anything is read from it.
void CheckAddonTableData(const TQ7TableData& table) {
    // FieldCount > 0 is tested first, which keeps the remainder from dividing by zero. With 3
    // fields, 6 values pass as two rows and 7 are refused; 0 values pass as no rows.
    const bool sized =
        table.FieldCount > 0 && table.ValueCount >= 0 && table.ValueCount % table.FieldCount == 0;
    if (!sized || !table.Fields || (table.ValueCount > 0 && !table.Values))
        throw Exception(AddonBadObjectDataText);
    for (int32_t f = 0; f < table.FieldCount; ++f)
        if (table.Fields[f].VarType != q7vtText || !table.Fields[f].VText)
            throw Exception(AddonBadObjectDataText);
    for (int32_t v = 0; v < table.ValueCount; ++v)
        if (table.Values[v].VarType == q7vtText && !table.Values[v].VText)
            throw Exception(AddonBadObjectDataText);
}

// The index of the data column of the field (any case); -1 when none.
int AddonColumnIndex(const TMapObjectSemTableData& data, std::string_view name) {
    for (int c = 0; c < data.GetColumnCount(); ++c)
        if (AnsiSameText(data.GetSemColumn(c)->FieldName(), name)) return c;
    return -1;
}

// The data row of the row identifier; a new one when there is none or it is empty.
int AddonDataRow(TMapObjectSemTableData& data, const std::string& rowID) {
    // Identifiers are compared exactly, unlike field names, where case is ignored. An empty one is
    // never searched for, so each such row is added as new.
    if (!rowID.empty())
        for (int r = 0; r < data.GetRowCount(); ++r)
            if (data.GetSemRow(r)->RowID() == rowID) return r;
    return data.AddRow(rowID);
}

void WriteAddonRow(TMapObjectSemTableData& data, int row, const TQ7TableData& table, int32_t first) {
    for (int32_t f = 0; f < table.FieldCount; ++f) {
        const std::string name = AddonFieldName(table.Fields[f]);
        const TQ7Variant& value = table.Values[first + f];
        // A value that is not given leaves the column as LoadValues filled it, so an add-on can
        // change some fields and keep the rest.
        if (IsAddonKeyField(name) || !IsAddonValueGiven(value)) continue;
        const int column = AddonColumnIndex(data, name);
        if (column < 0) throw Exception(Format(AddonFillFieldFormat, {name}));
        data.SetValue(column, row, Q7VariantToVariant(value));
    }
}

void WriteAddonTable(TGisDatabase& database, TSemTable& table, const std::string& objectID,
                     const TQ7TableData& record, const TObjectSemData& stored) {
    TMapObjectSemTableData data;
    data.BindTable(&table);
    // The edits go on top of the stored values, so this must come before the first WriteAddonRow.
    data.LoadValues(stored);
    const int32_t rows = record.ValueCount / record.FieldCount;
    if (table.IsOneToMany()) {
        // The negative start value both marks "not found" and keeps the loop running; the first
        // SIMID field wins.
        int32_t simID = -1;
        for (int32_t f = 0; f < record.FieldCount && simID < 0; ++f)
            if (AnsiSameText(AddonFieldName(record.Fields[f]), "SIMID")) simID = f;
        if (simID < 0) throw Exception(AddonNoSimIDFieldText);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t first = r * record.FieldCount;
            WriteAddonRow(data, AddonDataRow(data, AddonRowIDText(record.Values[first + simID])), record,
                          first);
        }
    } else if (rows > 0) {
        // Only the first row of values is used here, and it goes to row 0 without a SIMID.
        WriteAddonRow(data, 0, record, 0);
    }
    // The transaction starts only after all values of the table have been taken over, so a bad
    // field name raises before it is opened.
    const ComPtr<IDataTransaction> transaction =
        database.StartTransaction(nullptr, AddonSemDataCaption, false);
    // Read again because the caller's copy dates from before the first table, and earlier tables
    // of the same call have been committed since.
    TObjectSemData current;
    database.SemDataClient().LoadObjectSemData(objectID, current);
    data.WriteChanges(*transaction, true, current);
    // Each table commits on its own: if the third of three fails, the first two stay saved.
    transaction->Commit();
}

} // namespace

// The caller owns the result and releases it with FreeAddonObjectData. On an exception the partly
// built data is freed here and nothing is handed out.
TQ7ObjectData ReadAddonObjectData(TGisDatabase& database, const std::string& objectID, bool tableData) {
    TObjectSemData stored;
    database.SemDataClient().LoadObjectSemData(objectID, stored);
    TQ7ObjectData data{};
    try {
        data.Tables = AllocTaskArray<TQ7TableData>(stored.Tables.size());
        data.Count = CheckedAddonCount(stored.Tables.size());
        for (size_t t = 0; t < stored.Tables.size(); ++t)
            ReadAddonTable(database, stored.Tables[t], objectID, tableData, data.Tables[t]);
    } catch (...) {
        FreeAddonObjectData(data);
        throw;
    }
    return data;
}

void FreeAddonObjectData(TQ7ObjectData& data) noexcept {
    for (int32_t t = 0; data.Tables && t < data.Count; ++t) {
        TQ7TableData& table = data.Tables[t];
        FreeAddonValues(table.Fields, table.FieldCount);
        FreeAddonValues(table.Values, table.ValueCount);
    }
    CoTaskMemFree(data.Tables);
    // Resetting the record makes a second call harmless, as it then finds no tables.
    data = TQ7ObjectData{};
}

void WriteAddonObjectData(TGisDatabase& database, const std::string& objectID, bool tableData,
                          const TQ7ObjectData& data) {
    if (!tableData) throw Exception(AddonSetDataTableOnlyText);
    if (!data.Tables || data.Count <= 0) return;
    // Every table is checked before the first one is written, so a malformed later table stops the
    // whole call with nothing stored.
    for (int32_t t = 0; t < data.Count; ++t)
        CheckAddonTableData(data.Tables[t]);
    // The cast gives null both when the object has no layer and when its layer is of another
    // class; both raise the same error.
    auto* layer = dynamic_cast<TLayer*>(database.GetObjectLayer(objectID));
    if (!layer) throw Exception(AddonNoObjectLayerText + objectID);
    // All table identifiers are resolved against the object's layer first, so an unknown one also
    // raises before any write.
    std::vector<TSemTable*> tables;
    for (int32_t t = 0; t < data.Count; ++t) {
        const std::string tableID = ShortStringToText(data.Tables[t].TableID);
        TSemTable* table = nullptr;
        for (int i = 0; i < layer->SemTables().Count() && !table; ++i)
            if (layer->SemTables().GetItem(i)->ID() == tableID) table = layer->SemTables().GetItem(i);
        if (!table) throw Exception(AddonNoSemTableText);
        tables.push_back(table);
    }
    TObjectSemData stored;
    database.SemDataClient().LoadObjectSemData(objectID, stored);
    for (int32_t t = 0; t < data.Count; ++t)
        WriteAddonTable(database, *tables[size_t(t)], objectID, data.Tables[t], stored);
}

} // namespace korvo
