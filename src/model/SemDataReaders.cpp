// The attribute-data reader: the objects' cursor, one table reader per table,
// the grouped views and the batches of memo and binary values.
#include "model/SemDataReaders.h"

#include <map>
#include <utility>

#include "base/ArrayUtils.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtils.h"
#include "model/RefBooks.h"

namespace korvo {

// ---- one table

TSemTableReader::TSemTableReader(const TSemDataReader& reader, TSemTableReaderArgs args)
    : reader_(reader), table_(std::move(args.Source)), fieldNames_(std::move(args.FieldNames)) {
    // The table is dereferenced later without further checks, so a null source has to stop here.
    KORVO_ASSERT(table_);
}

// Builds the grouped view on first use and keeps it. oneToMany_, columnIndexes_ and simidColumn_
// are set here too, so code that reads them has to call View() first.
IMemTableGroupedView& TSemTableReader::View() {
    if (view_) return *view_;
    oneToMany_ = table_->IsOneToMany();
    TStringDynArray columns = fieldNames_;
    // The SIMID column is needed to tell rows apart and to key blob requests, so it is added
    // unless the caller already asked for it.
    if (oneToMany_ && !TextInArray("SIMID", columns)) columns.push_back("SIMID");
    TVariantDynArray keys;
    keys.reserve(reader_.ObjectIDs().size());
    // Keys follow the order of ObjectIDs, which lets an object's number serve as its group number.
    for (const std::string& id : reader_.ObjectIDs())
        keys.emplace_back(id);
    ComPtr<IMemTableGroupedView> view = SemDataClientOf(*table_).SelectRowsView(table_->TableName, "ID", false,
                                                                                columns, keys);
    // Only the caller's fields are indexed, so an added SIMID column cannot be reached by a field
    // number.
    columnIndexes_ = view->GetFieldIndexes(fieldNames_);
    simidColumn_ = oneToMany_ ? view->IndexOfField("SIMID") : -1;
    // Stored last: if building the view throws, view_ stays empty and the next call tries again.
    view_ = std::move(view);
    return *view_;
}

Variant TSemTableReader::ViewValue(int32_t column, int32_t object, int32_t row) {
    IMemTableGroupedView& view = View();
    return view.IsNull(column, object, row) ? Variant::Null() : view.GetValue(column, object, row);
}

std::string TSemTableReader::SimidText(int32_t object, int32_t row) {
    return VarToStrSafe(ViewValue(simidColumn_, object, row));
}

int32_t TSemTableReader::GetRowCount(int32_t object) {
    return View().GetGroupRowCount(object);
}

std::string TSemTableReader::GetRowText(int32_t object, int32_t row) {
    // Called for its effect: simidColumn_ is not set until the view exists. A table with one row
    // per object has an empty row text.
    View();
    return simidColumn_ < 0 ? std::string() : SimidText(object, row);
}

// field numbers the requested field names, not the view's columns; columnIndexes_ translates
// between them.
Variant TSemTableReader::GetValue(int32_t object, int32_t row, int32_t field) {
    IMemTableGroupedView& view = View();
    CheckIndexInRange(field, static_cast<int32_t>(columnIndexes_.size()));
    const int32_t column = columnIndexes_[size_t(field)];
    Variant value = ViewValue(column, object, row);
    const TSemFieldType* type = view.GetFieldType(column);
    // Ordinary values, and blobs the view already holds, are returned directly. Only a marker for
    // an unloaded blob leads to the batch load.
    if (!type || !type->IsBlob() || !IsNotLoadedValue(value)) return value;
    return LoadedValue(object, row, field);
}

// blobData_ is a window of consecutive objects starting at blobFirst_. With blobFirst_ 5 and three
// objects held it covers 5 to 7; asking for 8 or 4 replaces it with one starting there. Forward
// reading therefore needs few requests, while jumping back loads again.
Variant TSemTableReader::LoadedValue(int32_t object, int32_t row, int32_t field) {
    const auto held = static_cast<int64_t>(blobData_.size());
    if (blobData_.empty() || object < blobFirst_ || object >= blobFirst_ + held) LoadBlobBatch(object);
    const std::vector<TVariantDynArray>& rows = blobData_[size_t(object - blobFirst_)];
    CheckIndexInRange(row, static_cast<int32_t>(rows.size()));
    // The slot is not -1 here, because GetValue comes this way only for blob fields.
    return rows[size_t(row)][size_t(blobSlot_[size_t(field)])];
}

// Gives each blob field a slot in the batch rows. For NAME, PHOTO, NOTE with the last two as
// blobs, blobSlot_ becomes -1, 0, 1 and blobFields_ holds the view columns of PHOTO and NOTE.
void TSemTableReader::FindBlobFields() {
    if (blobFieldsFound_) return;
    IMemTableGroupedView& view = View();
    for (const int32_t column : columnIndexes_) {
        const TSemFieldType* type = view.GetFieldType(column);
        if (type && type->IsBlob()) {
            blobSlot_.push_back(static_cast<int32_t>(blobFields_.size()));
            blobFields_.push_back(column);
        } else {
            blobSlot_.push_back(-1);
        }
    }
    // The flag is needed because an empty blobFields_ is also a valid result.
    blobFieldsFound_ = true;
}

void TSemTableReader::LoadBlobBatch(int32_t first) {
    FindBlobFields();
    IMemTableGroupedView& view = View();
    // Plan: whole objects while fewer than a batch of values are planned;
    // every value starts null, so a failed load leaves nulls.
    blobData_.clear();
    // Set before loading, because LoadBlobColumn subtracts it to find an object's place in
    // blobData_.
    blobFirst_ = first;
    // One list of (object, row) pairs per blob slot, since each column is requested separately.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> planned(blobFields_.size());
    int32_t plannedCount = 0;
    // The limit is tested between objects, so an object's rows are never split over two batches
    // and the count may overshoot. If the limit were 100 with 40 values per object, three objects
    // and 120 values would be planned.
    for (int32_t object = first; object < reader_.Count() && plannedCount < SemDataReaderBlobBatch; ++object) {
        const int32_t rowCount = view.GetGroupRowCount(object);
        // Every row gets its place, even when nothing needs loading, so row numbers match those of
        // the view.
        blobData_.emplace_back(size_t(rowCount), TVariantDynArray(blobFields_.size(), Variant::Null()));
        for (int32_t row = 0; row < rowCount; ++row)
            for (size_t slot = 0; slot < blobFields_.size(); ++slot)
                if (IsNotLoadedValue(ViewValue(blobFields_[slot], object, row))) {
                    planned[slot].emplace_back(object, row);
                    ++plannedCount;
                }
    }
    // Columns with nothing planned cost no request.
    for (size_t slot = 0; slot < blobFields_.size(); ++slot)
        if (!planned[slot].empty()) LoadBlobColumn(slot, planned[slot]);
}

// Loads one blob column for the planned rows with a single request and matches the answers to the
// rows by key.
void TSemTableReader::LoadBlobColumn(size_t slot, const std::vector<std::pair<int32_t, int32_t>>& rows) {
    TDbTableSelect select;
    select.TableName = table_->TableName;
    // This order fixes the answer's layout: value at 0, ID at 1 and, for one-to-many tables, SIMID
    // at 2.
    select.FieldNames = {View().GetFieldName(blobFields_[slot]), "ID"};
    if (oneToMany_) select.FieldNames.push_back("SIMID");
    select.Mode = DbTableSelectBlobs;
    select.KeyFieldNames = GetSemKeyFieldNames(oneToMany_);
    for (const auto& [object, row] : rows) {
        // Each key has as many parts as KeyFieldNames: the ID, followed by the SIMID in
        // one-to-many tables.
        TVariantDynArray key{Variant(reader_.ObjectIDs()[size_t(object)])};
        if (oneToMany_) key.push_back(ViewValue(simidColumn_, object, row));
        select.KeyValues.push_back(std::move(key));
    }
    const std::vector<TVariantTable> answers = SemDataClientOf(*table_).SelectTables({select});
    // The value of each (ID, SIMID) answered; when several rows match, the last one.
    std::map<std::pair<std::string, std::string>, const Variant*> found;
    // Answers with fewer columns than this are skipped, which keeps the indexing below in range.
    const size_t keyColumns = oneToMany_ ? 3 : 2;
    // The map stores pointers into answers, so answers must stay alive and unchanged until the
    // loop below ends.
    if (!answers.empty())
        for (const TVariantDynArray& answer : answers.front())
            if (answer.size() >= keyColumns)
                found[{VarToStrSafe(answer[1]), oneToMany_ ? VarToStrSafe(answer[2]) : std::string()}] = &answer[0];
    // Matching goes by key and not by position, so the answers' order does not matter. A row
    // without an answer keeps its null.
    for (const auto& [object, row] : rows) {
        // The SIMID goes through the same text conversion as on the answer side, so equal values
        // give equal map keys.
        const std::string simid = oneToMany_ ? SimidText(object, row) : std::string();
        const auto it = found.find({reader_.ObjectIDs()[size_t(object)], simid});
        if (it != found.end()) blobData_[size_t(object - blobFirst_)][size_t(row)][slot] = *it->second;
    }
}

// ---- the reader

TSemDataReader::TSemDataReader(TStringDynArray objectIDs, std::vector<TSemTableReaderArgs> tables)
    : objectIDs_(std::move(objectIDs)) {
    // Each table reader refers back to this object for the identifiers and is owned by it, so it
    // cannot outlive them.
    readers_.reserve(tables.size());
    for (TSemTableReaderArgs& args : tables)
        readers_.push_back(std::make_unique<TSemTableReader>(*this, std::move(args)));
}

bool TSemDataReader::GetInterface(const IID& iid, void** object) {
    // The cast yields the address of the interface part, which may differ from that of the object
    // itself.
    if (iid == InterfaceId<ISemDataReader>::value) {
        *object = static_cast<ISemDataReader*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

// Guards the row accessors: the cursor must stand on an object, so they fail once Next has
// returned false.
void TSemDataReader::CheckEndOfData() const {
    if (current_ < 0 || current_ >= Count())
        RaiseInternalErrorFmt("TSemDataReader.CheckEndOfData",
                              "номер текущего объекта %d выходит за допустимые пределы 0 .. %d.",
                              {current_, Count() - 1});
}

TSemTableReader& TSemDataReader::Reader(int32_t table) {
    CheckIndexInRange(table, static_cast<int32_t>(readers_.size()));
    return *readers_[size_t(table)];
}

bool TSemDataReader::Next() {
    // The cursor stops at Count(), so further calls after the end keep returning false.
    if (current_ < Count()) ++current_;
    return current_ < Count();
}

std::string TSemDataReader::GetObjectID() {
    CheckEndOfData();
    return objectIDs_[size_t(current_)];
}

std::string TSemDataReader::GetRowText(int32_t table, int32_t row) {
    CheckEndOfData();
    // The cursor supplies the object number; callers name only the table, row and field.
    return Reader(table).GetRowText(current_, row);
}

int32_t TSemDataReader::GetRowCount(int32_t table) {
    CheckEndOfData();
    return Reader(table).GetRowCount(current_);
}

Variant TSemDataReader::GetValue(int32_t table, int32_t row, int32_t field) {
    CheckEndOfData();
    return Reader(table).GetValue(current_, row, field);
}

TSemTableReaderArgs MakeSemTableReaderArgs(TSemTable* source, const TStringDynArray& fieldNames) {
    return {ComPtr<TSemTable>(source), fieldNames};
}

// Makes a reader over a single table, so its callers pass table number 0.
ComPtr<ISemDataReader> CreateSemDataReader(const TStringDynArray& objectIDs, TSemTable* source,
                                           const TStringDynArray& fieldNames) {
    std::vector<TSemTableReaderArgs> tables;
    tables.push_back(MakeSemTableReaderArgs(source, fieldNames));
    return ComPtr<ISemDataReader>(new TSemDataReader(objectIDs, std::move(tables)));
}

} // namespace korvo
