// Requested changes of attribute rows: a new row, changed values or a removed
// row of one attribute table, for the map object the list is handed with to
// a data transaction (CreateObject, UpdateObject). The transaction keeps
// copies and, at its commit, turns them into row changes of the relational
// tables (AddSemDataTableChanges), sent before the geometry is written.
//
// A request's row is told by RowID: the row's "SIMID" text in a table with
// several rows per object, empty in a table with one row per object.
// FieldNames, Values and FieldTypes have one entry per field; a deletion
// carries none. An update may carry what the user saw of each field before
// he changed it (SeenValues, Empty where he saw nothing): its row change is
// then a checked write, refused when the stored row no longer holds that.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/ArrayUtils.h"
#include "base/RefObjects.h"
#include "db/SemDataTypes.h"

namespace korvo {

class TSemTable;

// Kinds of a request.
constexpr uint8_t SemChangeInsert = 0;
constexpr uint8_t SemChangeUpdate = 1;
constexpr uint8_t SemChangeDelete = 2;

class TSemDataChangeRequest : public TRefObject {
public:
    // The arrays are copied; they must be of equal length (EInvalidArgument otherwise).
    TSemDataChangeRequest(uint8_t kind, TSemTable* table, std::string rowID,
                          const TStringDynArray& fieldNames, const TVariantDynArray& values,
                          const TSemFieldTypeDynArray& fieldTypes);

    uint8_t Kind;
    ComPtr<TSemTable> Table;
    std::string RowID;
    TStringDynArray FieldNames;
    TVariantDynArray Values;
    TSemFieldTypeDynArray FieldTypes;
    // Empty, or one value per field.
    TVariantDynArray SeenValues;

protected:
    ~TSemDataChangeRequest() override;
};

// An owning list of requests, in the order they were made.
class TSemDataChangeRequestList : public TRefObjectList {
public:
    TSemDataChangeRequestList() : TRefObjectList(true) {}
    // Copies of every request of source.
    explicit TSemDataChangeRequestList(const TSemDataChangeRequestList& source);
    TSemDataChangeRequestList& operator=(const TSemDataChangeRequestList&) = delete;

    TSemDataChangeRequest* GetItem(int index) const {
        return static_cast<TSemDataChangeRequest*>(Get(index));
    }

    void AddInsert(TSemTable* table, const std::string& rowID, const TStringDynArray& fieldNames,
                   const TVariantDynArray& values, const TSemFieldTypeDynArray& fieldTypes);
    // seenValues: empty, or what the user saw of each field (EInvalidArgument
    // when their number differs from the fields').
    void AddUpdate(TSemTable* table, const std::string& rowID, const TStringDynArray& fieldNames,
                   const TVariantDynArray& values, const TSemFieldTypeDynArray& fieldTypes,
                   const TVariantDynArray& seenValues = {});
    void AddDelete(TSemTable* table, const std::string& rowID);
    // Appends copies of every request of source.
    void AddCopies(const TSemDataChangeRequestList& source);
    // Puts a new request at index.
    void InsertRequest(int index, uint8_t kind, TSemTable* table, const std::string& rowID);

private:
    void Append(uint8_t kind, TSemTable* table, const std::string& rowID, const TStringDynArray& fieldNames,
                const TVariantDynArray& values, const TSemFieldTypeDynArray& fieldTypes);
};

// Produces a new row identifier ("SIMID") for a new row of a table with
// several rows per object.
using TSemRowIDSource = std::function<std::string()>;

// Adds the rows of an object's requests to changes: each request gives one
// row keyed by "ID" (objectID) and "SIMID" (its RowID, when it has one; an
// insertion into a table with several rows per object without one takes a
// new one from newRowID). An insertion (kind 2, KeyCount 0) holds the keys
// and every field other than "ID" and "SIMID"; an update (kind 0) the keys
// followed by all its fields, with the request's seen values; a deletion
// (kind 1) only the keys. A row joins
// the change of the same kind, KeyCount, table ID (exact), table name and
// field names (both without regard to case, same order); else a new change
// starts at the end.
void AddSemDataTableChanges(TDbTableChangeArray& changes, const std::string& objectID,
                            const TSemDataChangeRequestList& requests, const TSemRowIDSource& newRowID);

} // namespace korvo
