// The operations of the attribute data records: lookups by name, building
// row changes and selections, and the small helpers over keys, system table
// names and the not-loaded marker. Names compare without regard to case.
#include "db/SemDataTypes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/GisTypes.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The index of the first item whose key equals name without case, else -1.
template <class Items, class Key> int32_t IndexByName(const Items& items, std::string_view name, Key key) {
    // The scan is linear and stops at the first match, so when two items differ only in case the
    // one with the lower index is found. The lookups of fields, tables, records and field updates
    // below share this rule.
    for (size_t i = 0; i < items.size(); ++i)
        if (AnsiSameText(key(items[i]), name)) return static_cast<int32_t>(i);
    return -1;
}

// rowCount rows of width Empty values.
TVariantTable EmptyRows(int32_t rowCount, size_t width) {
    // The clamp comes before the cast: a rowCount of -1 gives no rows, while casting it directly
    // to size_t would ask for an enormous table.
    return TVariantTable(size_t(std::max(rowCount, 0)), TVariantDynArray(width));
}

} // namespace

// ---- table definitions

const TSemFieldDef* TSemTableDef::FindField(std::string_view name) const {
    const int32_t index = IndexOfField(name);
    // The result points into Fields itself, so it holds only while that list is neither resized
    // nor destroyed.
    return index < 0 ? nullptr : &Fields[size_t(index)];
}

int32_t TSemTableDef::IndexOfField(std::string_view name) const {
    return IndexByName(Fields, name, [](const TSemFieldDef& f) -> const std::string& { return f.Name; });
}

TStringDynArray TSemTableDef::GetFieldNames() const {
    TStringDynArray names;
    names.reserve(Fields.size());
    for (const TSemFieldDef& field : Fields)
        names.push_back(field.Name);
    return names;
}

// The key is the field list of the first index marked primary, cut at the semicolons: "ID;SIMID"
// gives ID and SIMID. Those names are returned as the index spells them, without a look into
// Fields. Without a primary index, every field that is not a blob forms the key.
TStringDynArray TSemTableDef::GetKeyFieldNames() const {
    const auto primary =
        std::find_if(Indexes.begin(), Indexes.end(), [](const TSemIndexDef& index) { return index.Primary; });
    if (primary != Indexes.end()) return SplitStr(primary->Fields, ";");
    TStringDynArray names;
    // A field without a type counts as a non-blob field; the null test must stay in front of the
    // IsBlob call.
    for (const TSemFieldDef& field : Fields)
        if (!field.FieldType || !field.FieldType->IsBlob()) names.push_back(field.Name);
    return names;
}

TSemTableDef CopySemTableDef(const TSemTableDef& def) {
    return def; // the records hold values only; the types are shared list entries
}

void TSemTableDefUpdate::Init(std::string_view oldName, std::string_view newName, std::string_view layerID,
                              std::string_view semTableID, uint8_t oldLinkType, uint8_t newLinkType) {
    OldName = oldName;
    NewName = newName;
    LayerID = layerID;
    SemTableID = semTableID;
    OldLinkType = oldLinkType;
    NewLinkType = newLinkType;
    FieldUpdates.clear();
    IndexUpdates.clear();
}

void AddFieldUpdate(TSemTableDefUpdate& update, std::string_view name, const TSemFieldType* type,
                    bool required, int32_t subSize, int32_t size) {
    // The record is filled by position, with size before subSize, while the parameters arrive the
    // other way round. Both are int32_t, so an accidental swap would still compile.
    update.FieldUpdates.push_back({"", std::string(name), type, size, subSize, required});
}

void AddIndexUpdate(TSemTableDefUpdate& update, std::string_view fields, bool primary, bool unique) {
    update.IndexUpdates.push_back({std::string(fields), primary, unique});
}

// Old names are searched through the whole list before new names are tried. With the updates A to
// B and B to C, asking for B gives old name B and new name C, although the first entry also
// mentions B. Both outputs are written only after the searches, so name may be a view of either of
// them.
void FindFieldUpdate(const TSemTableDefUpdate& update, std::string_view name, std::string& oldName,
                     std::string& newName) {
    const auto& updates = update.FieldUpdates;
    int32_t index = IndexByName(updates, name,
                                [](const TSemFieldDefUpdate& f) -> const std::string& { return f.OldName; });
    if (index >= 0) {
        oldName = updates[size_t(index)].OldName;
        newName = updates[size_t(index)].NewName;
        return;
    }
    // A match by new name alone reports a cleared old name, even if the entry has one. With a
    // single update A to B, asking for B gives an empty old name and B. When nothing matches, both
    // outputs end up empty.
    index = IndexByName(updates, name,
                        [](const TSemFieldDefUpdate& f) -> const std::string& { return f.NewName; });
    oldName.clear();
    newName = index >= 0 ? updates[size_t(index)].NewName : std::string();
}

// ---- row changes

void TDbTableChange::Init(uint8_t kind) {
    Kind = kind;
    SemTableID.clear();
    TableName.clear();
    FieldNames.clear();
    KeyCount = 0;
    Rows.clear();
    SeenValues.clear();
}

namespace {

// The kind, the names (the first keyCount of them keys) and rowCount rows of
// Empty values.
void InitChange(TDbTableChange& change, uint8_t kind, std::string_view semTableID, std::string_view tableName,
                int32_t rowCount, TStringDynArray names, size_t keyCount) {
    // Init wipes the whole change first, so it has to run before the assignments. For the same
    // reason semTableID and tableName must not be views of this change's own strings.
    change.Init(kind);
    change.SemTableID = semTableID;
    change.TableName = tableName;
    change.FieldNames = std::move(names);
    change.KeyCount = static_cast<int32_t>(keyCount);
    // The width is read from FieldNames because names has already been moved from at this point.
    change.Rows = EmptyRows(rowCount, change.FieldNames.size());
}

} // namespace

void TDbTableChange::InitInsert(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                                const TStringDynArray& fieldNames) {
    // An insert has no key columns, so GetValueFieldNames returns every name and GetKeyFieldNames
    // none.
    InitChange(*this, DbTableChangeInsert, semTableID, tableName, rowCount, fieldNames, 0);
}

void TDbTableChange::InitDelete(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                                const TStringDynArray& keyNames) {
    // In a delete every column is a key, so its rows have no data part.
    InitChange(*this, DbTableChangeDelete, semTableID, tableName, rowCount, keyNames, keyNames.size());
}

void TDbTableChange::InitUpdate(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                                const TStringDynArray& valueNames, const TStringDynArray& keyNames) {
    // Keys must come first, since the split between key and data is made purely by position. Keys
    // ID and SIMID with the value NAME give the columns ID, SIMID, NAME and a KeyCount of 2.
    TStringDynArray names = keyNames;
    StrArrayAppendArray(names, valueNames);
    InitChange(*this, DbTableChangeUpdate, semTableID, tableName, rowCount, std::move(names),
               keyNames.size());
}

// The row always gets one value per field name. With three names, two values leave the last column
// Empty, and of five values the last two are dropped. The row goes after those already created by
// the Init methods, so a change filled only through here should start with a rowCount of 0.
void TDbTableChange::AddRow(const TVariantDynArray& values) {
    TVariantDynArray row(FieldNames.size());
    std::copy_n(values.begin(), std::min(values.size(), row.size()), row.begin());
    Rows.push_back(std::move(row));
}

namespace {

// KeyCount within 0 .. size.
size_t KeyPart(int32_t keyCount, size_t size) {
    // Negative counts are raised to 0 before the cast, as they would otherwise wrap to a huge
    // number and turn all columns into keys. For three columns, a count of -1 gives 0 and a count
    // of 5 gives 3.
    return std::min(size_t(std::max(keyCount, 0)), size);
}

template <class T> std::vector<T> Head(const std::vector<T>& items, int32_t keyCount) {
    return std::vector<T>(items.begin(), items.begin() + ptrdiff_t(KeyPart(keyCount, items.size())));
}

// Head and Tail cut at the same point, so together they return each item exactly once, in order.
template <class T> std::vector<T> Tail(const std::vector<T>& items, int32_t keyCount) {
    return std::vector<T>(items.begin() + ptrdiff_t(KeyPart(keyCount, items.size())), items.end());
}

} // namespace

TStringDynArray TDbTableChange::GetKeyFieldNames() const {
    return Head(FieldNames, KeyCount);
}

TStringDynArray TDbTableChange::GetValueFieldNames() const {
    return Tail(FieldNames, KeyCount);
}

TVariantDynArray TDbTableChange::GetRowKeyValues(int32_t row) const {
    CheckIndexInRange(row, static_cast<int32_t>(Rows.size()));
    // The cut is limited by the row's own length, not by FieldNames, so a row shorter than
    // KeyCount yields fewer values than there are key names.
    return Head(Rows[size_t(row)], KeyCount);
}

TVariantDynArray TDbTableChange::GetRowDataValues(int32_t row) const {
    CheckIndexInRange(row, static_cast<int32_t>(Rows.size()));
    return Tail(Rows[size_t(row)], KeyCount);
}

// An update needs at least one column beyond its keys and an insert at least one column, and both
// need a row. A delete passes even without rows, and an unknown kind never does.
bool TDbTableChange::IsApplicable() const {
    switch (Kind) {
    case DbTableChangeUpdate:
        return !GetValueFieldNames().empty() && !Rows.empty();
    case DbTableChangeInsert:
        return !FieldNames.empty() && !Rows.empty();
    case DbTableChangeDelete:
        return true;
    default:
        return false;
    }
}

void TDbTableChange::SetRowSeenValues(size_t row, const TVariantDynArray& values) {
    // Seen values cover the data columns only, so their positions are offset from FieldNames by
    // the key count. With three names and one key there are two columns, and values[0] belongs to
    // FieldNames[1].
    const size_t columns = FieldNames.size() - KeyPart(KeyCount, FieldNames.size());
    // Setting row 2 first also creates rows 0 and 1 filled with Empty, which IsComparedSeenValue
    // leaves out of the comparison.
    if (SeenValues.size() <= row) SeenValues.resize(row + 1, TVariantDynArray(columns));
    TVariantDynArray& seen = SeenValues[row];
    // Resetting the row first makes a second call replace the earlier values entirely; columns
    // that values does not reach become Empty.
    seen.assign(columns, Variant());
    std::copy_n(values.begin(), std::min(values.size(), columns), seen.begin());
}

bool TDbTableChange::HasSeenValues() const {
    return std::any_of(SeenValues.begin(), SeenValues.end(), [](const TVariantDynArray& row) {
        return std::any_of(row.begin(), row.end(), IsComparedSeenValue);
    });
}

bool DbTableChangesChecked(const TDbTableChangeArray& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const TDbTableChange& change) { return change.HasSeenValues(); });
}

// Each change contributes one entry, even when it has no seen values, so an index in the result
// matches the index in changes.
std::vector<TVariantTable> DbTableChangesSeenValues(const TDbTableChangeArray& changes) {
    std::vector<TVariantTable> seen;
    seen.reserve(changes.size());
    for (const TDbTableChange& change : changes)
        seen.push_back(change.SeenValues);
    return seen;
}

// ---- selections

void TDbTableSelect::Init(std::string_view tableName, const TStringDynArray& fieldNames, uint8_t mode,
                          const TStringDynArray& keyNames, const TVariantDynArray& keyValues) {
    TableName = tableName;
    FieldNames = fieldNames;
    Mode = mode;
    KeyFieldNames = keyNames;
    KeyValues.clear();
    const size_t width = keyNames.size();
    // With no key names the step of the loop below would be 0 and it would never end.
    if (width == 0) return;
    // The flat list is cut into key rows of width values each, and an incomplete rest is dropped.
    // With two key names, five values give two key rows and the fifth value is ignored.
    for (size_t start = 0; start + width <= keyValues.size(); start += width)
        KeyValues.emplace_back(keyValues.begin() + ptrdiff_t(start),
                               keyValues.begin() + ptrdiff_t(start + width));
}

void TDbTableSelect::InitOne(std::string_view tableName, const TStringDynArray& fieldNames, uint8_t mode,
                             const TStringDynArray& keyNames, const TVariantDynArray& keyValues) {
    // An empty value list makes Init produce no key rows, so the push below leaves exactly one.
    // That row is stored whole, whatever its length, without being cut to the number of key names.
    Init(tableName, fieldNames, mode, keyNames, {});
    KeyValues.push_back(keyValues);
}

TDbTableSelectArray MakeSelectArray(std::string_view tableName, const TStringDynArray& fieldNames,
                                    uint8_t mode, const TStringDynArray& keyNames,
                                    const TVariantDynArray& keyValues) {
    TDbTableSelectArray selects(1);
    selects.front().InitOne(tableName, fieldNames, mode, keyNames, keyValues);
    return selects;
}

// ---- attribute rows of one object

int32_t TObjectSemTableData::IndexOfField(std::string_view name) const {
    return IndexOfText(name, FieldNames);
}

int32_t TObjectSemTableData::IndexOfRecord(std::string_view simID) const {
    return IndexByName(Records, simID,
                       [](const TObjectSemRecord& r) -> const std::string& { return r.SimID; });
}

Variant TObjectSemTableData::GetValue(std::string_view fieldName, int32_t recordIndex) const {
    if (recordIndex < 0 || size_t(recordIndex) >= Records.size())
        throw EZeDbException(
            Format("Ошибка получения/изменения значения. Номер записи выходит за допустимые пределы [%d].",
                   {recordIndex}));
    const TObjectSemRecord& record = Records[size_t(recordIndex)];
    // The row identifier is taken from the record itself before the field lookup, so it is
    // available even when FieldNames does not list it, and it wins over a column of that name.
    if (IsSIMIDFieldName(fieldName)) return Variant::AnsiString(record.SimID);
    const int32_t field = IndexOfField(fieldName);
    // A record read from outside may hold fewer values than there are names.
    if (field < 0 || size_t(field) >= record.Values.size())
        throw EZeDbException(
            Format("Ошибка получения/изменения значения. Не найдено поле [%s].", {fieldName}));
    return record.Values[size_t(field)];
}

const TObjectSemTableData* TObjectSemData::FindTable(std::string_view name) const {
    const int32_t index = IndexOfTable(name);
    return index < 0 ? nullptr : &Tables[size_t(index)];
}

int32_t TObjectSemData::IndexOfTable(std::string_view name) const {
    return IndexByName(Tables, name,
                       [](const TObjectSemTableData& t) -> const std::string& { return t.TableName; });
}

// ---- helpers

TStringDynArray GetSemKeyFieldNames(bool withRowNumbers) {
    return withRowNumbers ? TStringDynArray{"ID", "SIMID"} : TStringDynArray{"ID"};
}

// The order matches GetSemKeyFieldNames: object first, then row. Pass a row number exactly when
// the names were built with row numbers. Otherwise the counts differ, and TDbTableSelect::Init,
// given two names and one value, would make no key row at all.
TVariantDynArray MakeSemKeyValues(std::string_view objectID, std::string_view rowNumber) {
    TVariantDynArray values{Variant::AnsiString(std::string(objectID))};
    if (!rowNumber.empty()) values.push_back(Variant::AnsiString(std::string(rowNumber)));
    return values;
}

bool IsSystemTableName(std::string_view name) {
    // Entries must be in upper case, because the search compares them exactly with the upper-cased
    // name. Keep the array size equal to the number of entries: a larger one would add empty
    // views, and an empty name would then match.
    static constexpr std::array<std::string_view, 24> systemTables{
        "KORVO_ACL",      "KORVO_ADDONDAT", "KORVO_AREAS",    "KORVO_DBINFO",   "KORVO_IDMAPER",
        "KORVO_LAYERS",   "KORVO_LINKS",    "KORVO_MAPS",     "KORVO_MODULES",  "KORVO_OBJINFO",
        "KORVO_PREFS",    "KORVO_PROJECTS", "KORVO_PROJMAPS", "KORVO_RASTERS",  "KORVO_RASTMAPS",
        "KORVO_REFBOOKS", "KORVO_RELATION", "KORVO_SECTORS",  "KORVO_SEMTABLS", "KORVO_STYLES",
        "KORVO_THEMES",   "KORVO_USERGRPS", "KORVO_USERS",    "KORVO_USR_GRP",
    };
    std::string upper = AnsiUpperCase(Trim(name));
    // The suffix is cut after upper-casing, so ".db" is recognised too: " korvo_users.db " becomes
    // KORVO_USERS and is found.
    if (upper.ends_with(".DB")) upper.resize(upper.size() - 3);
    return std::find(systemTables.begin(), systemTables.end(), upper) != systemTables.end();
}

// The marker may arrive as a string or as a one-dimensional byte array, and both forms are
// recognised. Byte arrays must match in full length and content, and the size test comes first so
// that memcmp stays within both buffers.
bool IsNotLoadedValue(const Variant& value) {
    if (value.Type() == (varArray | varByte) && value.DimCount() == 1) {
        const auto bytes = value.Bytes();
        return bytes.size() == NotLoadedValueText.size() &&
               std::memcmp(bytes.data(), NotLoadedValueText.data(), bytes.size()) == 0;
    }
    return value.IsString() && value.StringRef() == NotLoadedValueText;
}

bool IsComparedSeenValue(const Variant& seen) {
    return !seen.IsEmpty() && !IsNotLoadedValue(seen);
}

} // namespace korvo
