// The attribute-data client's caches and the operations built on the
// requests: the notifications that keep the caches valid, whole and keyed
// tables, grouped views, single values, the rows of one map object, and
// table names.
#include <algorithm>
#include <utility>

#include "base/LogFiles.h"
#include "model/SemDataClients.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The first count code points of text.
std::string SemNameHead(std::string_view text, size_t count) {
    // pos moves one whole code point at a time, so the cut cannot fall inside a multi-byte
    // character. A text shorter than count comes back whole, and count 0 gives an empty string.
    size_t pos = 0;
    for (size_t taken = 0; taken < count && pos < text.size(); ++taken)
        NextCodePoint(text, pos);
    return std::string(text.substr(0, pos));
}

} // namespace

// ---- notifications

void TSemDataClient::OnDbNotify(int32_t code) {
    // Codes other than 0 and 1 leave the caches, the local server and the access mode as they are.
    if (code != 0 && code != 1) return;
    // Leaving a database: its tables and definitions are no longer ours.
    if (code == 0) {
        tableDataCache_->Clear();
        tableDefCache_.clear();
    }
    // Done for both codes: the local server and the access choice belong to the previous
    // connection state, so the choice is open again afterwards.
    DropLocalServer();
    accessMode_ = SemAccessUndecided;
}

void TSemDataClient::OnTableNotify(bool remote, int32_t kind, const TDbTableChangeArray& changes,
                                   const std::string& tableName) {
    // The client's own definition cache is emptied for all tables, not just the one named; the
    // local server resets only tableName. Definitions go before the data caches hear of the
    // change.
    if (kind == SemTableChangeDefinition || kind == SemTableChangeDropped) {
        tableDefCache_.clear();
        if (localServer_) localServer_->ResetTableDef(tableName);
    }
    // A copy that cannot follow the change is dropped by its cache and loads afresh.
    try {
        // Each cache has its own try block, so a failure here is logged and the local server's
        // cache still gets the change.
        tableDataCache_->TableChanged(kind, tableName, changes);
    } catch (const std::exception& e) {
        LogException(e, "TSemDataClient.OnTableNotify");
    }
    // The local server's own copies follow its own changes; another
    // program's change would leave them stale.
    if (!remote || !localServer_) return;
    try {
        localServer_->Cache().TableChanged(kind, tableName, changes);
    } catch (const std::exception& e) {
        LogException(e, "TSemDataClient.OnTableNotify");
    }
}

// ---- whole and keyed tables

ComPtr<IMemTable> TSemDataClient::GetCachedTableData(const std::string& tableName) {
    // In lookup-only mode the result may be null, which callers must handle: ObjectRowsTable and
    // SelectRowsView then query the needed rows instead.
    if (CacheLookupOnly) return tableDataCache_->Find(tableName);
    return tableDataCache_->GetTable(tableName);
}

// Builds a new in-memory table from one key selection and does not put it in the cache. Each call
// makes its own request.
ComPtr<IMemTable> TSemDataClient::QueryTableData(const std::string& tableName,
                                                 const std::string& keyFieldName, bool loadBlobs,
                                                 const TVariantDynArray& keyValues) {
    const TSemTableDef def = GetTableDef(tableName);
    const TStringDynArray fieldNames = def.GetFieldNames();
    // The selection asks for the fields in definition order, and the columns below are added in
    // that same order, so value n of a row belongs to fields[n].
    const TVariantTable rows = SelectRowsByKeys(tableName, fieldNames, loadBlobs, keyValues, {keyFieldName});
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName(tableName);
    TIntegerDynArray fields;
    for (const TSemFieldDef& field : def.Fields)
        fields.push_back(table->AddField(field.Name, field.FieldType));
    for (const TVariantDynArray& row : rows)
        table->AppendRow(fields, row);
    return table;
}

// Groups the rows by key. TSemTableReader and TSemDataPreloader both use a group's number as the
// position of its key in keyValues, so that order must be kept.
ComPtr<IMemTableGroupedView> TSemDataClient::SelectRowsView(const std::string& tableName,
                                                            const std::string& keyFieldName, bool loadBlobs,
                                                            const TStringDynArray& fieldNames,
                                                            const TVariantDynArray& keyValues) {
    if (fieldNames.empty()) throw Exception(SemDataNoFieldsText);
    ComPtr<IMemTable> source;
    // The cache is consulted only when blob values are not asked for; with loadBlobs the source
    // stays null and the rows are queried below.
    if (!loadBlobs) {
        // For a short key list a lookup-only miss is acceptable, since a keyed query is cheap.
        // With no keys, or more than SemViewKeyLimit of them, the whole table is taken through the
        // cache even in lookup-only mode.
        if (!keyValues.empty() && keyValues.size() <= SemViewKeyLimit)
            source = GetCachedTableData(tableName);
        else
            source = tableDataCache_->GetTable(tableName);
    }
    if (!source) source = QueryTableData(tableName, keyFieldName, loadBlobs, keyValues);
    return source->GroupByField(fieldNames, keyFieldName, keyValues);
}

// Asks for one field with blobs loaded and takes the first value of the first row, whatever number
// of rows match.
Variant TSemDataClient::SelectValue(const std::string& tableName, const std::string& fieldName,
                                    const TVariantDynArray& keyValues, const TStringDynArray& keyFieldNames) {
    const std::vector<TVariantTable> tables =
        SelectTables(MakeSelectArray(tableName, {fieldName}, DbTableSelectBlobs, keyFieldNames, keyValues));
    // No table, no row and an empty row all give null, so a caller cannot tell a missing row from
    // a stored null.
    if (tables.empty() || tables.front().empty() || tables.front().front().empty()) return Variant::Null();
    return tables.front().front().front();
}

Variant TSemDataClient::GetObjectFieldValue(const std::string& tableName, const std::string& fieldName,
                                            const std::string& rowText, const std::string& objectID) {
    // An empty rowText selects by the object alone; otherwise the row text joins the key. The same
    // test decides the key field names, so names and values must stay in step.
    return SelectValue(tableName, fieldName, MakeSemKeyValues(objectID, rowText),
                       GetSemKeyFieldNames(!rowText.empty()));
}

// ---- the rows of one map object

ComPtr<IMemTable> TSemDataClient::ObjectRowsTable(const std::string& tableName, const std::string& objectID,
                                                  bool stored) {
    // Stored rows bypass the cache. Otherwise a null from the lookup-only mode falls through to
    // the query for this object, which leaves blobs unloaded.
    if (!stored)
        if (ComPtr<IMemTable> data = GetCachedTableData(tableName)) return data;
    return QueryTableData(tableName, "ID", false, {Variant(objectID)});
}

// Row numbers come from the index on ID. For a one-to-many table they are then put in the order of
// their SIMID text; without a SIMID column the index order stands.
TIntegerDynArray TSemDataClient::FindObjectRows(IMemTable& data, const std::string& objectID,
                                                bool oneToMany) {
    TIntegerDynArray rows = data.GetIndex({"ID"})->GetRows({Variant(objectID)});
    if (!oneToMany) return rows;
    const int32_t simID = data.IndexOfField("SIMID");
    if (simID < 0) return rows;
    std::vector<std::pair<std::string, int32_t>> keyed;
    // A null SIMID sorts as an empty string.
    for (const int32_t row : rows)
        keyed.emplace_back(data.IsNull(simID, row) ? std::string() : data.GetValue(simID, row).AsString(),
                           row);
    // Texts that differ only in case compare equal, and the stable sort keeps their index order:
    // "b", "A", "a" become "A", "a", "b".
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        rows[i] = keyed[i].second;
    return rows;
}

// Returns one value per row, nulls included, in the order FindObjectRows gives, so positions match
// the records of the same object.
TVariantDynArray TSemDataClient::GetObjectFieldValues(const std::string& objectID,
                                                      const std::string& tableName, bool oneToMany,
                                                      const std::string& fieldName) {
    if (objectID.empty()) return {};
    const ComPtr<IMemTable> data = ObjectRowsTable(tableName, objectID);
    const int32_t field = data->GetFieldIndexes({fieldName}).front();
    const TSemFieldType* type = data->GetFieldType(field);
    const int32_t simID = data->IndexOfField("SIMID");
    TVariantDynArray values;
    for (const int32_t row : FindObjectRows(*data, objectID, oneToMany)) {
        Variant value = data->IsNull(field, row) ? Variant::Null() : data->GetValue(field, row);
        // The table may hold only a marker in place of a blob; the real value is then fetched with
        // a request of its own, one for each such row.
        if (type && type->IsBlob() && IsNotLoadedValue(value)) {
            const std::string rowText = oneToMany && simID >= 0 && !data->IsNull(simID, row)
                                            ? data->GetValue(simID, row).AsString()
                                            : "";
            value = GetObjectFieldValue(tableName, fieldName, rowText, objectID);
        }
        values.push_back(std::move(value));
    }
    return values;
}

// ---- table names

std::string MakeSemTableName(std::string_view caption) {
    // Trims the ends and replaces quotes, square brackets and control bytes with underscores: "
    // Roads [2] " becomes "Roads _2_". Bytes from 0x80 up are untouched, so UTF-8 letters survive.
    std::string name = Trim(caption);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '[' || c == ']' || c == '\'' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    return name;
}

// Tries the plain name, then the name with 1, 2 and so on appended, until neither the database nor
// isTaken knows the candidate. An empty isTaken is allowed.
std::string TSemDataClient::MakeUniqueTableName(std::string_view caption, int32_t maxLength,
                                                const TIsNameTaken& isTaken) {
    const std::string base = MakeSemTableName(caption);
    const size_t baseLength = Utf8Length(base);
    for (int32_t number = 0;; ++number) {
        const std::string suffix = number == 0 ? std::string() : IntToStr(number);
        std::string head = base;
        // Lengths count code points, and the suffix is ASCII digits, so its byte size is its
        // length. Clamping maxLength at 0 keeps a negative limit from turning into a huge unsigned
        // one.
        if (baseLength + suffix.size() > static_cast<size_t>(std::max(maxLength, 0))) {
            // The name is shortened to make room for the number. With maxLength 10, "Settlements"
            // gives "Settlement", then "Settlemen1".
            const int32_t room = std::max<int32_t>(maxLength - static_cast<int32_t>(suffix.size()), 0);
            // The cut can leave a space at the end, hence the second trim: "Road signs" with
            // maxLength 6 and number 1 is cut to "Road " and becomes "Road1".
            head = Trim(SemNameHead(base, static_cast<size_t>(room)));
        }
        const std::string candidate = head + suffix;
        if (TableExists(candidate)) continue;
        if (isTaken && isTaken(candidate)) continue;
        return candidate;
    }
}

} // namespace korvo
