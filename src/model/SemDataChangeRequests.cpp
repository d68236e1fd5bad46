// Attribute change requests and their row changes; see SemDataChangeRequests.h.
#include "model/SemDataChangeRequests.h"

#include <algorithm>

#include "model/SemTables.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Shared by the constructor's length check and the check of seen values in AddUpdate.
constexpr char kSemRequestArraysText[] = "Число значений или типов не совпадает с числом полей";
constexpr char kSemKeyObjectField[] = "ID";
constexpr char kSemKeyRowField[] = "SIMID";

// Used to keep an insertion from naming a key column twice, since AddSemDataTableChanges puts the
// keys in front itself.
bool IsSemKeyField(const std::string& name) {
    return AnsiSameText(name, kSemKeyObjectField) || AnsiSameText(name, kSemKeyRowField);
}

// The change that a row of these columns joins: an existing one of the same
// shape, else a new one at the end.
TDbTableChange& SemChangeForRow(TDbTableChangeArray& changes, uint8_t kind, const TSemTable& table,
                                const TStringDynArray& fieldNames, int32_t keyCount) {
    // Rows hold values by position without names, so a row may join only a change whose columns
    // match in the same order. KeyCount has to match too, because it says how many leading columns
    // are keys.
    const auto same = std::find_if(changes.begin(), changes.end(), [&](const TDbTableChange& change) {
        return change.Kind == kind && change.KeyCount == keyCount && change.SemTableID == table.ID() &&
               AnsiSameText(change.TableName, table.TableName) &&
               SameTextArrays(change.FieldNames, fieldNames);
    });
    // The reference points into the vector and is good only until another change is appended, so
    // the row has to be added before the next call.
    if (same != changes.end()) return *same;
    TDbTableChange& change = changes.emplace_back();
    change.Init(kind);
    change.SemTableID = table.ID();
    change.TableName = table.TableName;
    change.FieldNames = fieldNames;
    change.KeyCount = keyCount;
    return change;
}

} // namespace

TSemDataChangeRequest::TSemDataChangeRequest(uint8_t kind, TSemTable* table, std::string rowID,
                                             const TStringDynArray& fieldNames,
                                             const TVariantDynArray& values,
                                             const TSemFieldTypeDynArray& fieldTypes)
    : Kind(kind), Table(table), RowID(std::move(rowID)), FieldNames(fieldNames), Values(values),
      FieldTypes(fieldTypes) {
    // Later loops index Values by the position in FieldNames, so unequal lengths must not get past
    // this point. A deletion passes with three empty arrays.
    if (Values.size() != FieldNames.size() || FieldTypes.size() != FieldNames.size())
        throw EInvalidArgument(kSemRequestArraysText);
}

// Defined here because the header only forward-declares TSemTable, while releasing the Table
// pointer needs the full type.
TSemDataChangeRequest::~TSemDataChangeRequest() = default;

TSemDataChangeRequestList::TSemDataChangeRequestList(const TSemDataChangeRequestList& source)
    : TRefObjectList(true) {
    // The requests are new objects, so later edits to source's requests do not show here; the
    // tables they point to are shared.
    AddCopies(source);
}

void TSemDataChangeRequestList::Append(uint8_t kind, TSemTable* table, const std::string& rowID,
                                       const TStringDynArray& fieldNames, const TVariantDynArray& values,
                                       const TSemFieldTypeDynArray& fieldTypes) {
    // The local pointer holds the request until the list has taken it, and releases it if Add
    // throws.
    const ComPtr<TSemDataChangeRequest> request(
        new TSemDataChangeRequest(kind, table, rowID, fieldNames, values, fieldTypes));
    Add(request.Get());
}

void TSemDataChangeRequestList::AddInsert(TSemTable* table, const std::string& rowID,
                                          const TStringDynArray& fieldNames, const TVariantDynArray& values,
                                          const TSemFieldTypeDynArray& fieldTypes) {
    Append(SemChangeInsert, table, rowID, fieldNames, values, fieldTypes);
}

void TSemDataChangeRequestList::AddUpdate(TSemTable* table, const std::string& rowID,
                                          const TStringDynArray& fieldNames, const TVariantDynArray& values,
                                          const TSemFieldTypeDynArray& fieldTypes,
                                          const TVariantDynArray& seenValues) {
    // Checked before Append, so a refused call leaves the list as it was.
    if (!seenValues.empty() && seenValues.size() != fieldNames.size())
        throw EInvalidArgument(kSemRequestArraysText);
    Append(SemChangeUpdate, table, rowID, fieldNames, values, fieldTypes);
    // Append puts the request at the end, so the last item is the one just made.
    GetItem(Count() - 1)->SeenValues = seenValues;
}

void TSemDataChangeRequestList::AddDelete(TSemTable* table, const std::string& rowID) {
    Append(SemChangeDelete, table, rowID, {}, {}, {});
}

void TSemDataChangeRequestList::AddCopies(const TSemDataChangeRequestList& source) {
    // source must be a different list: Count is read again on each pass and would grow along with
    // this one.
    for (int i = 0; i < source.Count(); ++i) {
        const TSemDataChangeRequest& r = *source.GetItem(i);
        Append(r.Kind, r.Table.Get(), r.RowID, r.FieldNames, r.Values, r.FieldTypes);
        // Append does not take seen values; without this line a copied update would lose its check
        // against the stored row.
        GetItem(Count() - 1)->SeenValues = r.SeenValues;
    }
}

void TSemDataChangeRequestList::InsertRequest(int index, uint8_t kind, TSemTable* table,
                                              const std::string& rowID) {
    // The request starts without fields. Whoever fills them in afterwards must keep FieldNames and
    // Values equally long, because AddSemDataTableChanges does not compare them.
    const ComPtr<TSemDataChangeRequest> request(new TSemDataChangeRequest(kind, table, rowID, {}, {}, {}));
    Insert(index, request.Get());
}

void AddSemDataTableChanges(TDbTableChangeArray& changes, const std::string& objectID,
                            const TSemDataChangeRequestList& requests, const TSemRowIDSource& newRowID) {
    // A request may join a change begun earlier, so the order of requests is not kept across
    // changes: insert, delete, insert of the same shapes gives two changes, with both insertions
    // in the first.
    for (int i = 0; i < requests.Count(); ++i) {
        const TSemDataChangeRequest& request = *requests.GetItem(i);
        const TSemTable& table = *request.Table;
        std::string rowID = request.RowID;
        // An update or deletion without a RowID gets no new one; its row is then keyed by "ID"
        // alone.
        if (request.Kind == SemChangeInsert && rowID.empty() && table.IsOneToMany()) rowID = newRowID();

        // Keys go first because KeyCount counts leading columns. An update of "Width" for object
        // "A1", row "7", gives the names ID, SIMID, Width, the values A1, 7 and the new width, and
        // a key count of 2.
        TStringDynArray names{kSemKeyObjectField};
        TVariantDynArray values{Variant(objectID)};
        if (!rowID.empty()) {
            names.emplace_back(kSemKeyRowField);
            values.emplace_back(rowID);
        }
        // Has to be taken before the data fields are appended to names.
        const auto keyCount = static_cast<int32_t>(names.size());
        uint8_t kind = DbTableChangeDelete;
        if (request.Kind != SemChangeDelete) {
            kind = request.Kind == SemChangeInsert ? DbTableChangeInsert : DbTableChangeUpdate;
            for (size_t f = 0; f < request.FieldNames.size(); ++f) {
                // Skipping name and value together keeps the two arrays parallel. An update does
                // not skip: a key field listed there is written as a value after the keys.
                if (kind == DbTableChangeInsert && IsSemKeyField(request.FieldNames[f])) continue;
                names.push_back(request.FieldNames[f]);
                values.push_back(request.Values[f]);
            }
        }
        TDbTableChange& change =
            SemChangeForRow(changes, kind, table, names, kind == DbTableChangeInsert ? 0 : keyCount);
        change.AddRow(values);
        // Seen values stay one row per row once a row of the change has them.
        if (kind == DbTableChangeUpdate && (!request.SeenValues.empty() || !change.SeenValues.empty()))
            change.SetRowSeenValues(change.Rows.size() - 1, request.SeenValues);
    }
}

} // namespace korvo
