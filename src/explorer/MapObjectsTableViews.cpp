// The map-objects table view (see the header): columns and bindings, batch
// loading, the rows' bands and counts, edits written as a data transaction,
// changes announced by others, and selection synchronisation.
#include "explorer/MapObjectsTableViews.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "base/AutoUtils.h"
#include "base/DelayEvents.h"
#include "base/SimpleHash.h"
#include "baseui/Application.h"
#include "explorer/ExploreDb.h"
#include "explorer/RefBookValueEditors.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/SemDataChangeRequests.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Both numbers go to each TIntDictionary built below: the set of distinct object ids in
// ReportCounts and the key-to-row map in ApplyUpdate.
constexpr int32_t kObjectsTableDictCapacity = 1024;
constexpr int32_t kObjectsTableDictLoadFactor = 75;

const TSemFieldType* ObjectsTableStringType() {
    return TSemFieldType::FindByName("String");
}

// Index of the name in names without regard to case; -1 when absent.
int ObjectsTableIndexOfName(const TStringDynArray& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (AnsiSameText(names[i], name)) return static_cast<int>(i);
    return -1;
}

// Runs a handler of the message loop; an error is shown as the application shows errors.
void ObjectsTableRunHandled(const std::function<void()>& handler) {
    RunHandlingErrors(handler);
}

// Runs work between begin and end; end runs also when work raises.
template <class Begin, class Work, class End>
void ObjectsTableBracket(Begin&& begin, Work&& work, End&& end) {
    // begin stands outside the try, so end runs only once begin has finished. An end may therefore
    // undo every step of its begin without checking which of them were taken.
    begin();
    try {
        work();
    } catch (...) {
        end();
        throw;
    }
    end();
}

} // namespace

// ---- unit helpers

void AddSemFieldName(const std::string& tableID, const std::string& fieldName, TSemFieldNameArray& names) {
    names.push_back({tableID, fieldName});
}

// Both parts are compared without regard to case and the first match wins. An empty tableID stands
// for the object itself: RebuildColumns asks for {"", "ID"} to learn whether the ID column is
// wanted.
int IndexOfSemFieldName(const std::string& tableID, const std::string& fieldName, const TSemFieldNameArray& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (AnsiSameText(names[i].TableID, tableID) && AnsiSameText(names[i].FieldName, fieldName))
            return static_cast<int>(i);
    return -1;
}

// ---- load progress

void TLoadProgress::SetText(const std::string& value) {
    // An unchanged value is not announced, so callers may set the same text or number repeatedly
    // without redrawing anything.
    if (value == text_) return;
    text_ = value;
    Changed();
}

void TLoadProgress::SetPosition(int32_t value) {
    if (value == position_) return;
    position_ = value;
    Changed();
}

void TLoadProgress::SetMaximum(int32_t value) {
    if (value == maximum_) return;
    maximum_ = value;
    Changed();
}

void TLoadProgress::Set(int32_t position, int32_t maximum, const std::string& text) {
    // Stores the three values before the one call of Changed, so the receiver sees them together.
    // Separate setters would announce up to three times, with a new position beside an old maximum
    // in between.
    if (position == position_ && maximum == maximum_ && text == text_) return;
    position_ = position;
    maximum_ = maximum;
    text_ = text;
    Changed();
}

void TLoadProgress::Changed() {
    // An empty OnProgress is a normal state: LoadNextBatch connects it just for large batches, and
    // at other times the setters merely keep the values.
    if (OnProgress) OnProgress(position_, maximum_, text_);
}

// ---- the selection's lifetime: the view forgets a selection that is freed

class TMapObjectsSelectionWatch final : public TComponent {
public:
    explicit TMapObjectsSelectionWatch(std::function<void()> gone) : gone_(std::move(gone)) {}

protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // The component is not compared with anything, because the view registers the watch with
        // one component, the selection. A second FreeNotification on the same watch would need
        // such a test here.
        if (operation == TOperation::opRemove && gone_) gone_();
    }

private:
    std::function<void()> gone_;
};

// ---- creation

TMapObjectsTableView::TMapObjectsTableView(TGisDatabase* database, TSelectedObjectList* selection, QWidget* parent)
    : TSemDataTableView(database, parent), selection_(selection) {
    // Blob cells are refused here and not in CanEditCell, so CanEditCell alone does not tell
    // whether a cell opens for typing.
    DataController().IsCellEditable = [this](int record, int column) {
        const TSemFieldType* fieldType = GetFieldType(Column(column));
        return CanEditCell(record, column) && !(fieldType && fieldType->IsBlob());
    };
    // The three notify clients and the event below capture this, so the destructor must silence
    // them before the members go. This one also shows its errors itself instead of letting them
    // travel back into the code that sent the notice.
    mapObjectsNotify_ = std::make_unique<TMapObjectsNotifyClient>(
        [this](int32_t kind, const std::string& id, bool local, uint8_t flag, int32_t tag, const std::string& layerID) {
            ObjectsTableRunHandled([&] { MapObjectsNotification(kind, id, local, flag, tag, layerID); });
        });
    selectionNotify_ = std::make_unique<TSelectedObjectsNotifyClient>(
        [this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) { SelectionListChanged(code); });
    storedObjectsNotify_ = std::make_unique<TStoredObjectNotifyClient>(
        [this](TStoredObject* object, int32_t code, bool local) { StoredObjectChanged(object, code, local); });
    // Without a database the view subscribes to nothing, but the clients still exist, so the
    // destructor can detach them without a test.
    if (database) {
        database->DbClient().MapObjectsNotifyList.AddClient(mapObjectsNotify_.get());
        database->GetProvider(sokSemTables).NotifyList().AddClient(storedObjectsNotify_.get());
    }
    if (selection_) {
        selection_->NotifyList().AddClient(selectionNotify_.get());
        // The freed list's notify list has already let the client go.
        selectionWatch_ = std::make_unique<TMapObjectsSelectionWatch>([this] { selection_ = nullptr; });
        selectionWatch_->FreeNotification(selection_);
    }
    // Batches after the first run from this event, which returns control to the message loop
    // between them. That keeps the window responsive during a long load, and it means edits and
    // notices can arrive while ids are still waiting.
    loadEvent_ = std::make_unique<TMessageBasedDelayedEvent>(
        [this](TDelayedEvent&) { ObjectsTableRunHandled([this] { LoadNextBatch(); }); });
}

TMapObjectsTableView::~TMapObjectsTableView() {
    // The order matters: first the event, so that no batch starts on a view being destroyed, then
    // the notify clients, whose handlers use the members, and last the watch, whose handler writes
    // selection_.
    loadEvent_.reset();
    mapObjectsNotify_->DetachAll();
    selectionNotify_->DetachAll();
    storedObjectsNotify_->DetachAll();
    selectionWatch_.reset();
    selection_ = nullptr;
}

TRefBookCache* TMapObjectsTableView::RefBookCache(int column) const {
    // A column out of range and a column without a reference book both give null.
    // AdjustDisplayText relies on this to leave the plain text alone.
    if (column < 0 || static_cast<size_t>(column) >= refBookCaches_.size()) return nullptr;
    return refBookCaches_[static_cast<size_t>(column)].Get();
}

bool TMapObjectsTableView::LoadPending() const {
    return loadEvent_->Pending();
}

// ---- columns

void TMapObjectsTableView::LoadObjects(const TSemFieldNameArray& fieldNames, const TVariantDynArray& objectIDs) {
    // Replaces columns and rows. Messages of the previous load go first, since LoadRefBookCaches
    // adds its own during the rebuild. No row is read here: the ids are stored and the first batch
    // is posted.
    if (ErrorManager) ErrorManager->Clear();
    ObjectsTableBracket(
        [this] {
            BeginUpdate();
            DataController().BeginFullUpdate();
        },
        [&] {
            objectIDs_ = objectIDs;
            // loadedCount_ is the position in objectIDs_ of the first id not yet taken by a batch,
            // so the two must be reset together.
            loadedCount_ = 0;
            batchSize_ = MapObjectsBatchSize;
            // A changed table structure may have freed the field infos the
            // bindings point to, and removing the rows still asks the columns
            // (an open cell editor closes): forget them first.
            columnBindings_.clear();
            DataController().SetRecordCount(0);
            // The bands describe the removed records. GetCellStyleIndexes accepts an empty list,
            // so painting before the first batch is fine.
            rowBands_.clear();
            RebuildColumns(fieldNames);
            loadEvent_->Post();
        },
        [this] {
            // Released in the reverse order of taking, also when the rebuild raised, so the grid
            // is not left locked.
            DataController().EndFullUpdate();
            EndUpdate();
        });
}

void TMapObjectsTableView::SetObjectIDs(const TVariantDynArray& objectIDs) {
    // Keeps the columns, their bindings and the batch size and changes just the objects shown. It
    // therefore needs columns built earlier by LoadObjects, as FillBatch writes through idColumn_
    // and bindings_.
    ObjectsTableBracket(
        [this] {
            BeginUpdate();
            DataController().BeginFullUpdate();
        },
        [&] {
            DataController().SetRecordCount(0);
            rowBands_.clear();
            objectIDs_ = objectIDs;
            loadedCount_ = 0;
        },
        [this] {
            DataController().EndFullUpdate();
            EndUpdate();
        });
    // The first batch is loaded at once, so the grid has rows when this returns. The call stays
    // outside the bracket because LoadNextBatch locks and unlocks the grid itself; the remaining
    // batches follow through the event.
    LoadNextBatch();
}

void TMapObjectsTableView::RebuildColumns(const TSemFieldNameArray& fieldNames) {
    // Works in three steps: create the columns table by table, then index the bindings by final
    // column position, then attach the reference books. Each step reads what the previous one
    // left, so they cannot be swapped.
    ClearColumns();
    bindings_.clear();
    columnBindings_.clear();
    refBookCaches_.clear();
    AddBand({});
    // The ID column exists even when it was not asked for and is then hidden. Every record carries
    // its object's id there, and finding rows, banding, counting and saving edits all read it.
    idColumn_ = AddColumn("ID", ObjectsTableStringType());
    // refBookCaches_ gets one empty slot per column, here and in addColumn, so that it ends up as
    // long as columnBindings_ and both can be read by column index.
    refBookCaches_.emplace_back();
    SetColumnVisible(*idColumn_, IndexOfSemFieldName({}, "ID", fieldNames) >= 0);

    // A new column of the binding, in the binding's band.
    const auto addColumn = [this](size_t bindingIndex, const std::string& caption, const TSemFieldType* type,
                                  const std::string& fieldName) {
        TGridColumn* column = AddColumn(caption, type);
        const int band = bindings_[bindingIndex].Band;
        if (column->Band != band) {
            // Moving a column to its table's band may shift the positions of others. For this
            // reason nothing is stored by Index until all columns have been created.
            column->Band = band;
            SetColumnPosition(*column, ColumnCount());
        }
        bindings_[bindingIndex].Columns.push_back(column);
        bindings_[bindingIndex].FieldNames.push_back(fieldName);
        refBookCaches_.emplace_back();
        return column;
    };

    auto& tables = Database()->GetProvider(sokSemTables);
    for (const TSemFieldName& name : fieldNames) {
        // A name without a table means the object's own ID, which already has its column.
        if (name.TableID.empty()) continue;
        auto* table = static_cast<TSemTable*>(tables.GetObject(name.TableID));
        // Each table gets one binding, in the order first met, however its fields are scattered.
        // The names A.x, B.y, A.z give a binding for A with x and z and one for B with y.
        size_t index = 0;
        while (index < bindings_.size() && bindings_[index].Table.Get() != table) ++index;
        if (index == bindings_.size()) {
            TSemTableBinding binding;
            binding.Table = ComPtr<TSemTable>(table);
            binding.Band = AddBand(table->GetCaption());
            bindings_.push_back(std::move(binding));
        }
        // A table with several rows per object needs SIMID to tell its rows apart. The column is
        // added before the table's first field, hidden unless asked for, and being in FieldNames
        // it is loaded with the rest. Blank cells, keys, inserts and deletes all depend on it.
        if (table->IsOneToMany() && !bindings_[index].SIMIDColumn) {
            TGridColumn* simid = addColumn(index, MapObjectsRecordIdCaption, ObjectsTableStringType(), "SIMID");
            bindings_[index].SIMIDColumn = simid;
            SetColumnVisible(*simid, IndexOfSemFieldName(name.TableID, "SIMID", fieldNames) >= 0);
        }
        TFieldInfo& info = table->GetFieldInfo(name.FieldName);
        // The shared ID column already shows this field, so a second one per table would repeat
        // it.
        if (info.Name == "ID") continue;
        // Drops fields named twice, and also a requested SIMID, which was added above.
        if (ObjectsTableIndexOfName(bindings_[index].FieldNames, info.Name) >= 0) continue;
        TGridColumn* column = addColumn(index, info.GetDisplayName(), info.FieldType, info.Name);
        // Such a column stores a key but shows the text from the reference book, so it is sorted
        // by what the user reads.
        column->SortByDisplayText = info.HasRefBook();
    }

    // Columns now have their final Index, so the lookup from column to table and field can be
    // filled. The ID column keeps BindingIndex, Table and SIMIDColumn at their defaults, which is
    // how other methods recognise a cell that belongs to no table.
    columnBindings_.assign(static_cast<size_t>(ColumnCount()), TColumnBinding{});
    columnBindings_[static_cast<size_t>(idColumn_->Index)].FieldName = "ID";
    for (size_t b = 0; b < bindings_.size(); ++b) {
        TSemTableBinding& binding = bindings_[b];
        for (size_t i = 0; i < binding.Columns.size(); ++i) {
            TColumnBinding& item = columnBindings_[static_cast<size_t>(binding.Columns[i]->Index)];
            item.BindingIndex = static_cast<int>(b);
            item.Table = binding.Table.Get();
            item.SIMIDColumn = binding.SIMIDColumn;
            item.FieldName = binding.FieldNames[i];
            // The pointer leads into the table's own field list and may be null when the name is
            // not found, so readers test it before use.
            item.FieldInfo = binding.Table->GetFieldInfos().FindByName(item.FieldName);
        }
    }
    // Reads FieldInfo from columnBindings_, so it has to come after the loop above.
    LoadRefBookCaches();
    UpdateBands();
}

void TMapObjectsTableView::LoadRefBookCaches() {
    auto& books = Database()->GetProvider(sokRefBooks);
    for (size_t c = 0; c < columnBindings_.size(); ++c) {
        const TColumnBinding& item = columnBindings_[c];
        if (!item.FieldInfo || !item.FieldInfo->HasRefBook()) continue;
        auto* book = static_cast<TRefBook*>(books.FindObject(item.FieldInfo->RefBookID));
        if (!book) {
            // With no error manager a missing book breaks off the rebuild. With one the problem is
            // collected and the column stays without a cache, showing the stored values instead of
            // the book's texts.
            if (!ErrorManager)
                throw Exception(Format(MapObjectsMissingRefBookText,
                                       {item.FieldInfo->RefBookID, item.FieldName, item.Table->TableName}));
            ErrorManager->AddResolver(new TMissingRefBookErrorResolver(
                &Database()->NameSpace(), item.FieldInfo->RefBookID, item.FieldInfo->GetDisplayName(),
                item.Table->GetCaption(), item.Table->ID()));
            continue;
        }
        refBookCaches_[c] = book->GetCache(item.FieldInfo->GetRefBookFields());
    }
}

// ---- loading

void TMapObjectsTableView::LoadNextBatch() {
    // Loads one batch and decides whether another follows. For example, with 2500 ids and a batch
    // size of 1000 the calls take 1000, 1000 and 500 ids, starting at 0, 1000 and 2000.
    const auto total = static_cast<int32_t>(objectIDs_.size());
    if (loadedCount_ < total) {
        const int32_t count = std::min(batchSize_, total - loadedCount_);
        const TVariantDynArray ids(objectIDs_.begin() + loadedCount_, objectIDs_.begin() + loadedCount_ + count);
        // Moved on before the fill, so from here IsWaitingToLoad and DropWaitingObject look at the
        // ids of later batches alone.
        loadedCount_ += count;
        const bool showProgress = count > MapObjectsProgressThreshold;
        // Progress within a batch is reported just for batches above the threshold. For smaller
        // ones progress_ has no receiver, and the call after the batch reports the overall
        // position.
        if (showProgress) progress_.OnProgress = OnLoadProgress;
        ObjectsTableBracket(
            [this] {
                DataController().BeginFullUpdate();
                BeginUpdate();
            },
            [&] {
                FillBatch(ids, showProgress);
                UpdateRowBands();
            },
            [&] {
                if (showProgress) {
                    // Cleared while the receiver is still connected, so that it gets the empty
                    // state and removes its text. Disconnecting first would leave the last message
                    // on screen. This runs after an error too.
                    progress_.Set(0, 0, {});
                    progress_.OnProgress = nullptr;
                }
                EndUpdate();
                DataController().EndFullUpdate();
            });
    }
    // total still fits here because the fill does not touch objectIDs_. The next call reads the
    // size again, since DropWaitingObject may have shortened the list in the meantime.
    if (loadedCount_ < total) {
        if (OnLoadProgress) OnLoadProgress(loadedCount_, total, {});
        ReportCounts();
        loadEvent_->Post();
        return;
    }
    // Everything is loaded. With the list empty and the position at zero nothing counts as
    // waiting, so a created object announced later is appended at once. The zero progress tells
    // the receiver that loading is over.
    objectIDs_.clear();
    loadedCount_ = 0;
    if (OnLoadProgress) OnLoadProgress(0, 0, {});
    ReportCounts();
}

void TMapObjectsTableView::FillBatch(const TVariantDynArray& ids, bool showProgress) {
    // Reads the rows of all tables for these ids and lays them side by side, one block of records
    // per object. views and fields run parallel to bindings_.
    TSemDataClient& client = Database()->SemDataClient();
    std::vector<ComPtr<IMemTableGroupedView>> views;
    std::vector<TIntegerDynArray> fields;
    for (const TSemTableBinding& binding : bindings_) {
        if (showProgress) progress_.SetText(Format(MapObjectsLoadTableText, {binding.Table->GetCaption()}));
        // The rows come grouped by id, and group j belongs to ids[j]. All ids go into one query
        // per table, not one query per object.
        views.push_back(client.SelectRowsView(binding.Table->TableName, "ID", false, binding.FieldNames, ids));
        fields.push_back(views.back()->GetFieldIndexes(binding.FieldNames));
    }
    if (showProgress) progress_.SetText(MapObjectsFillListText);

    const size_t objects = ids.size();
    // An object takes as many records as its largest table has rows for it, and at least one, so
    // an object without any data is still shown. With 3 rows in one table and 1 in another it
    // takes 3 records.
    std::vector<int32_t> rowCounts(objects, 1);
    int64_t added = 0;
    for (size_t j = 0; j < objects; ++j) {
        for (const auto& view : views) rowCounts[j] = std::max(rowCounts[j], view->GetGroupRowCount(static_cast<int32_t>(j)));
        added += rowCounts[j];
    }
    TSemDataController& data = DataController();
    int record = data.RecordCount();
    // All records are added in one step and then filled from the old count on, so earlier batches
    // keep their places.
    data.SetRecordCount(static_cast<int>(record + added));
    const int idIndex = idColumn_->Index;
    for (size_t j = 0; j < objects; ++j) {
        const auto group = static_cast<int32_t>(j);
        const Variant id(VarToStrSafe(ids[j]));
        // The id goes into each record of the block, because FindObjectRows recognises an object
        // by equal neighbouring ids.
        for (int32_t row = 0; row < rowCounts[j]; ++row) data.SetValue(record + row, idIndex, id);
        for (size_t b = 0; b < bindings_.size(); ++b) {
            IMemTableGroupedView& view = *views[b];
            const int32_t groupRows = view.GetGroupRowCount(group);
            const TcxGridColumnArray& columns = bindings_[b].Columns;
            for (size_t f = 0; f < columns.size(); ++f) {
                const int32_t field = fields[b][f];
                // A null cell reads as null: one read per cell.
                for (int32_t row = 0; row < rowCounts[j]; ++row) {
                    // Records beyond the table's own rows get null, as does a field the view does
                    // not have. A null SIMID produced this way is what later marks the cell as
                    // blank.
                    const bool has = field >= 0 && row < groupRows;
                    data.SetValue(record + row, columns[f]->Index, has ? view.GetValue(field, group, row) : Variant::Null());
                }
            }
        }
        record += rowCounts[j];
    }
}

bool TMapObjectsTableView::IsWaitingToLoad(const std::string& objectID) const {
    // Starts at loadedCount_, because ids before it already have their records in the grid.
    for (size_t i = static_cast<size_t>(loadedCount_); i < objectIDs_.size(); ++i)
        if (VarToStrSafe(objectIDs_[i]) == objectID) return true;
    return false;
}

void TMapObjectsTableView::DropWaitingObject(const std::string& objectID) {
    for (size_t i = static_cast<size_t>(loadedCount_); i < objectIDs_.size(); ++i)
        if (VarToStrSafe(objectIDs_[i]) == objectID) {
            // Positions before loadedCount_ are not touched, so the next batch still starts at the
            // right id. Leaving at once matters, as erasing shifts the ids behind.
            objectIDs_.erase(objectIDs_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// ---- row bands and counts

void TMapObjectsTableView::UpdateRowBands() {
    // Gives neighbouring objects alternating shades: a record takes its predecessor's band and
    // flips it when the id changes. Ids A, A, B, C give false, false, true, false. Must run again
    // whenever records are added or removed.
    const int count = DataController().RecordCount();
    rowBands_.assign(static_cast<size_t>(count), false);
    std::string previous;
    for (int record = 0; record < count; ++record) {
        std::string id = GetRowObjectID(record);
        if (record > 0) rowBands_[static_cast<size_t>(record)] = rowBands_[static_cast<size_t>(record - 1)] != (id != previous);
        previous = std::move(id);
    }
    ReportCounts();
}

void TMapObjectsTableView::ReportCounts() {
    // Objects are counted by distinct id over all records, so 5 records of 2 objects report 2 and
    // 5. The whole grid is walked, which is skipped when nobody listens.
    if (!OnCounts) return;
    const ComPtr<TIntDictionary> seen(new TIntDictionary(kObjectsTableDictCapacity, kObjectsTableDictLoadFactor));
    int32_t objects = 0;
    const int count = DataController().RecordCount();
    for (int record = 0; record < count; ++record) {
        const std::string id = GetRowObjectID(record);
        if (seen->ContainsKey(id)) continue;
        seen->Add(id, 0);
        ++objects;
    }
    OnCounts(objects, count);
}

void TMapObjectsTableView::RefreshFinished() {
    TSemDataTableView::RefreshFinished();
    // A refresh may have moved, added or removed records, so the bands and counts are worked out
    // again.
    UpdateRowBands();
}

// ---- records and objects

std::string TMapObjectsTableView::GetRowObjectID(int record) const {
    // An empty id stands for no such record, which also covers calls made before the columns
    // exist.
    if (!idColumn_ || record < 0 || record >= DataController().RecordCount()) return {};
    return DataController().ValueText(record, idColumn_->Index);
}

std::string TMapObjectsTableView::GetFocusedObjectID() const {
    const int record = FocusedRecord();
    return record >= 0 && record < DataController().RecordCount() ? GetRowObjectID(record) : std::string();
}

TStringDynArray TMapObjectsTableView::GetSelectedObjectIDs() const {
    if (FocusedRecord() < 0) return {};
    // The set keeps an object once even when several of its records or cells are selected. The
    // result is therefore in string order, not in the order of the grid.
    std::set<std::string> ids;
    for (const QItemSelectionRange& range : GetGrid()->selectionModel()->selection())
        for (int record = range.top(); record <= range.bottom(); ++record) ids.insert(GetRowObjectID(record));
    return TStringDynArray(ids.begin(), ids.end());
}

bool TMapObjectsTableView::FindObjectRows(const std::string& objectID, int& first, int& last) const {
    // Relies on the records of an object lying together, which is why loading and inserting keep
    // them so. The search stops at the first block, and first and last stay unchanged when nothing
    // is found.
    const int count = DataController().RecordCount();
    for (int record = 0; record < count; ++record) {
        if (GetRowObjectID(record) != objectID) continue;
        first = record;
        last = record;
        while (last + 1 < count && GetRowObjectID(last + 1) == objectID) ++last;
        return true;
    }
    return false;
}

bool TMapObjectsTableView::CanEditCell(int record, int column) {
    // Refuses cells that belong to no table, such as the ID column, then the record key SIMID, and
    // then blank cells, which have no row behind them to write to.
    const TColumnBinding* binding = BindingOf(Column(column));
    if (!binding || !binding->Table) return false;
    if (binding->SIMIDColumn && binding->SIMIDColumn->Index == column) return false;
    return !IsCellBlank(record, column);
}

// ---- the grid's operations

const TColumnBinding* TMapObjectsTableView::BindingOf(const TGridColumn* column) const {
    if (!column || column->Index < 0 || static_cast<size_t>(column->Index) >= columnBindings_.size()) return nullptr;
    return &columnBindings_[static_cast<size_t>(column->Index)];
}

TGridColumn* TMapObjectsTableView::FindColumn(const std::string& tableID, const std::string& fieldName) {
    // All tables share the one ID column, so tableID does not matter for it.
    if (fieldName == "ID") return idColumn_;
    for (const TSemTableBinding& binding : bindings_)
        if (binding.Table->ID() == tableID) {
            const int index = ObjectsTableIndexOfName(binding.FieldNames, fieldName);
            return index < 0 ? nullptr : binding.Columns[static_cast<size_t>(index)];
        }
    return nullptr;
}

std::string TMapObjectsTableView::GetTableID(const TGridColumn* column) {
    const TColumnBinding* binding = BindingOf(column);
    return binding && binding->Table ? binding->Table->ID() : std::string();
}

std::string TMapObjectsTableView::GetTableName(const TGridColumn* column) {
    const TColumnBinding* binding = BindingOf(column);
    return binding && binding->Table ? binding->Table->TableName : std::string();
}

TcxGridColumnArray TMapObjectsTableView::GetKeyColumns(const TGridColumn* column) {
    // Rows of a table with one row per object are identified by the object's id alone; the others
    // need SIMID as well.
    TcxGridColumnArray keys{idColumn_};
    const TColumnBinding* binding = BindingOf(column);
    if (binding && binding->SIMIDColumn) keys.push_back(binding->SIMIDColumn);
    return keys;
}

std::string TMapObjectsTableView::GetFieldName(const TGridColumn* column) {
    const TColumnBinding* binding = BindingOf(column);
    return binding ? binding->FieldName : std::string();
}

const TSemFieldType* TMapObjectsTableView::GetFieldType(const TGridColumn* column) {
    const TColumnBinding* binding = BindingOf(column);
    if (binding && binding->FieldInfo && binding->FieldInfo->FieldType) return binding->FieldInfo->FieldType;
    // Columns without field info, such as ID, are treated as text.
    return ObjectsTableStringType();
}

void TMapObjectsTableView::GetCellStyleIndexes(int record, const TGridColumn* column, int& kind, int& alternate) {
    // While records are being inserted the list can be shorter than the grid. Such a record keeps
    // the shade passed in until UpdateRowBands runs.
    if (!rowBands_.empty() && record >= 0 && static_cast<size_t>(record) < rowBands_.size())
        alternate = rowBands_[static_cast<size_t>(record)] ? 1 : 0;
    if (IsCellBlank(record, column->Index)) kind = 0;
}

void TMapObjectsTableView::AdjustDisplayText(int record, const TGridColumn* column, std::string& text,
                                             const Variant& value) {
    // Blank is tested before the value, because a blank ID cell does hold an id: it is hidden on
    // repeated records but still needed by the code.
    if (IsCellBlank(record, column->Index)) {
        text.clear();
        return;
    }
    if (value.IsEmptyOrNull()) return;
    if (const TRefBookCache* cache = RefBookCache(column->Index)) text = cache->GetRowText(value);
}

bool TMapObjectsTableView::IsCellBlank(int record, int columnIndex) {
    if (columnIndex < 0 || static_cast<size_t>(columnIndex) >= columnBindings_.size()) return false;
    if (record < 0 || record >= DataController().RecordCount()) return false;
    const TColumnBinding& binding = columnBindings_[static_cast<size_t>(columnIndex)];
    // For a table with several rows per object the record's own SIMID decides: without one the
    // table has no row here. This also makes its cells blank on records that exist because another
    // table has more rows.
    if (binding.SIMIDColumn) {
        const uint8_t state = DataController().CellState(record, binding.SIMIDColumn->Index);
        return state == TSemDataController::CellNull || state == TSemDataController::CellEmpty;
    }
    // The ID column and tables with one row per object show their values on the object's first
    // record. In a block of records 4 to 6 their cells are blank on 5 and 6.
    return record > 0 && GetRowObjectID(record - 1) == GetRowObjectID(record);
}

std::unique_ptr<TSemValueEditor> TMapObjectsTableView::CreateValueEditor(int record, const TGridColumn* column) {
    const TColumnBinding* binding = BindingOf(column);
    if (!binding || !binding->Table || column == idColumn_ || column == binding->SIMIDColumn) return nullptr;
    if (IsCellBlank(record, column->Index)) return nullptr;
    // A field with a reference book is edited by choosing from the book; other types get the
    // editor of the base class.
    if (binding->FieldInfo && binding->FieldInfo->HasRefBook())
        return std::make_unique<TRefBookValueEditor>(*binding->FieldInfo, &Database()->NameSpace());
    return TSemDataTableView::CreateValueEditor(record, column);
}

bool TMapObjectsTableView::ShowsTable(const std::string& tableID, const std::string& tableName) {
    // Either the id or the name is enough, since a notice may carry just one that matches.
    // RequireBinding matches a change in a similar way.
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const TSemTableBinding& binding) {
        return binding.Table->ID() == tableID || AnsiSameText(binding.Table->TableName, tableName);
    });
}

void TMapObjectsTableView::GetSearchColumns(TcxGridColumnArray& columns) {
    // Offers the shown table fields for searching, leaving out the keys, which are not content,
    // and blobs, which have no text to compare.
    columns.clear();
    for (const TSemTableBinding& binding : bindings_)
        for (size_t i = 0; i < binding.Columns.size(); ++i) {
            const std::string& name = binding.FieldNames[i];
            if (AnsiSameText(name, "ID") || AnsiSameText(name, "SIMID")) continue;
            const TSemFieldType* type = GetFieldType(binding.Columns[i]);
            if (type && type->IsBlob()) continue;
            columns.push_back(binding.Columns[i]);
        }
}

// ---- writing edits

void TMapObjectsTableView::SendChanges(const TDbTableChangeArray& changes) {
    if (!Database()) throw EInvalidOperation(SemDataClosedText);
    auto& tables = static_cast<TSemTableProvider&>(Database()->GetProvider(sokSemTables));
    // All changes go into one transaction: if any of them fails, none is kept.
    const ComPtr<IDataTransaction> transaction = Database()->StartTransaction(nullptr, MapObjectsSemChangeCaption, true);
    try {
        std::string objectID;
        auto requests = std::make_unique<TSemDataChangeRequestList>();
        // Passes the collected requests of one object on and starts a new list. The old list is
        // freed right after the call, so UpdateObject must have finished with it on return.
        const auto handOver = [&] {
            if (requests->Count() > 0) transaction->UpdateObject(objectID, nullptr, requests.get(), nullptr, 0);
            requests = std::make_unique<TSemDataChangeRequestList>();
        };
        for (const TDbTableChange& change : changes) {
            TSemTable* table = tables.FindSemTable(change.SemTableID);
            if (!table) throw Exception(MapObjectsInternalErrorText);
            const int idPos = ObjectsTableIndexOfName(change.FieldNames, "ID");
            const int simidPos = ObjectsTableIndexOfName(change.FieldNames, "SIMID");
            // Keys are left out, as they travel separately as objectID and rowID. names, types,
            // values and seen run parallel to positions, so all of them must skip the same fields.
            std::vector<size_t> positions;
            TStringDynArray names;
            TSemFieldTypeDynArray types;
            for (size_t i = 0; i < change.FieldNames.size(); ++i) {
                if (static_cast<int>(i) == idPos || static_cast<int>(i) == simidPos) continue;
                positions.push_back(i);
                names.push_back(change.FieldNames[i]);
                types.push_back(table->GetFieldInfo(change.FieldNames[i]).FieldType);
            }
            for (size_t r = 0; r < change.Rows.size(); ++r) {
                const TVariantDynArray& row = change.Rows[r];
                // A row shorter than the field list reads as null in the places it lacks.
                const auto at = [&row](int pos) { return pos >= 0 && static_cast<size_t>(pos) < row.size() ? row[static_cast<size_t>(pos)] : Variant::Null(); };
                const std::string id = VarToStrSafe(at(idPos));
                const std::string rowID = simidPos >= 0 ? VarToStrSafe(at(simidPos)) : std::string();
                // Neighbouring rows of the same object are sent together. Ids A, A, B, A lead to
                // three calls of UpdateObject, the first with two requests. At the first row the
                // list is still empty, so handOver sends nothing.
                if (id != objectID) {
                    handOver();
                    objectID = id;
                }
                TVariantDynArray values;
                for (const size_t pos : positions) values.push_back(at(static_cast<int>(pos)));
                // What the user saw of the values, by the same positions past the keys.
                TVariantDynArray seen;
                if (r < change.SeenValues.size()) {
                    const TVariantDynArray& row = change.SeenValues[r];
                    const size_t keys = static_cast<size_t>(std::max(change.KeyCount, 0));
                    // SeenValues rows hold no keys, so positions shift by KeyCount. With ID and
                    // SIMID in front, KeyCount is 2 and the field at position 3 is found at index
                    // 1. A value not recorded is passed as an empty Variant, distinct from null.
                    for (const size_t pos : positions)
                        seen.push_back(pos >= keys && pos - keys < row.size() ? row[pos - keys] : Variant());
                }
                switch (change.Kind) {
                case DbTableChangeUpdate:
                    requests->AddUpdate(table, rowID, names, values, types, seen);
                    break;
                case DbTableChangeDelete:
                    requests->AddDelete(table, rowID);
                    break;
                case DbTableChangeInsert:
                    requests->AddInsert(table, rowID, names, values, types);
                    break;
                default:
                    break;
                }
            }
        }
        // The loop hands over when the id changes, so the last object's requests are still waiting
        // here.
        handOver();
        transaction->Commit();
    } catch (...) {
        // The error is passed on after the rollback, so the caller learns that the edits were not
        // written.
        transaction->Rollback();
        throw;
    }
}

// ---- changes announced by others

TSemTableBinding& TMapObjectsTableView::RequireBinding(const TDbTableChange& change) {
    // The id decides when the change has one, otherwise the name. A change for a table that is not
    // shown raises, so callers must have filtered with something like ShowsTable.
    for (TSemTableBinding& binding : bindings_)
        if ((!change.SemTableID.empty() && binding.Table->ID() == change.SemTableID) ||
            AnsiSameText(binding.Table->TableName, change.TableName))
            return binding;
    throw Exception(MapObjectsInternalErrorText);
}

TGridColumn* TMapObjectsTableView::BindingColumn(const TSemTableBinding& binding, const std::string& fieldName) const {
    // Null means the field is not shown. Callers skip such values but give up on the whole change
    // when a key is missing.
    if (AnsiSameText(fieldName, "ID")) return idColumn_;
    const int index = ObjectsTableIndexOfName(binding.FieldNames, fieldName);
    return index < 0 ? nullptr : binding.Columns[static_cast<size_t>(index)];
}

void TMapObjectsTableView::WriteRowValues(int record, const TSemTableBinding& binding, const TDbTableChange& change,
                                          int row) {
    const TVariantDynArray& values = change.Rows[static_cast<size_t>(row)];
    // The ID is skipped because ApplyInsert has already put it into the record, and fields without
    // a column are passed over. The loop ends at the shorter of names and values.
    for (size_t i = 0; i < change.FieldNames.size() && i < values.size(); ++i) {
        if (AnsiSameText(change.FieldNames[i], "ID")) continue;
        if (TGridColumn* column = BindingColumn(binding, change.FieldNames[i])) SetCellValue(record, column, values[i]);
    }
}

void TMapObjectsTableView::ApplyUpdate(const TDbTableChange& change) {
    ObjectsTableBracket([this] { BeginUpdate(); },
        [&] {
            const TSemTableBinding& binding = RequireBinding(change);
            TcxGridColumnArray keys;
            for (const std::string& name : change.GetKeyFieldNames()) keys.push_back(BindingColumn(binding, name));
            // Without all key columns the rows cannot be matched to records, so the change is
            // dropped.
            if (keys.empty() || std::find(keys.begin(), keys.end(), nullptr) != keys.end()) return;
            TcxGridColumnArray values;
            for (const std::string& name : change.GetValueFieldNames()) values.push_back(BindingColumn(binding, name));
            const ComPtr<TIntDictionary> rows(new TIntDictionary(kObjectsTableDictCapacity, kObjectsTableDictLoadFactor));
            for (int32_t row = 0; row < static_cast<int32_t>(change.Rows.size()); ++row) {
                std::string key;
                for (const Variant& value : change.GetRowKeyValues(row)) {
                    // The separator keeps composite keys apart: 1 and 23 give a different text
                    // from 12 and 3. MapRecordsByKeyText compares with this text, so the key parts
                    // must keep the order of keys.
                    if (!key.empty()) key += '\r';
                    key += VarToStrSafe(value);
                }
                rows->Add(key, row);
            }
            TIntegerMapDynArray matches;
            MapRecordsByKeyText(keys, *rows, matches);
            for (const auto& [record, row] : matches) {
                const TVariantDynArray data = change.GetRowDataValues(row);
                // values follows GetValueFieldNames and data holds the row's values in that order;
                // null entries are fields that are not shown.
                for (size_t i = 0; i < values.size() && i < data.size(); ++i)
                    if (values[i]) SetCellValue(record, values[i], data[i]);
            }
        },
        [this] { EndUpdate(); });
}

void TMapObjectsTableView::ApplyInsert(const TDbTableChange& change) {
    ObjectsTableBracket([this] { BeginUpdate(); },
        [&] {
            const TSemTableBinding& binding = RequireBinding(change);
            const int idPos = ObjectsTableIndexOfName(change.FieldNames, "ID");
            // Without the ID there is no telling which object the row belongs to, so the insert
            // cannot be placed.
            if (idPos < 0) throw Exception(MapObjectsInsertWithoutIDText);
            bool inserted = false;
            for (int row = 0; row < static_cast<int>(change.Rows.size()); ++row) {
                const TVariantDynArray& values = change.Rows[static_cast<size_t>(row)];
                const std::string id =
                    static_cast<size_t>(idPos) < values.size() ? VarToStrSafe(values[static_cast<size_t>(idPos)]) : std::string();
                int first = 0;
                int last = 0;
                int target = -1;
                if (FindObjectRows(id, first, last)) {
                    // The rows of a table fill an object's block from the top. filled counts them,
                    // and the new row takes the next record. In records 4 to 6 with two rows
                    // present it goes to 6; with three present a record is added at 7.
                    if (binding.SIMIDColumn) {
                        int filled = 0;
                        while (first + filled <= last && !DataController().IsNull(first + filled, binding.SIMIDColumn->Index) &&
                               DataController().CellState(first + filled, binding.SIMIDColumn->Index) != TSemDataController::CellEmpty)
                            ++filled;
                        if (first + filled <= last) {
                            target = first + filled;
                        } else {
                            // Inserted directly behind the block and given the id at once, so that
                            // the object's records stay together.
                            target = DataController().InsertRecord(last + 1);
                            SetCellValue(target, idColumn_, Variant(id));
                            inserted = true;
                        }
                    } else {
                        // A table with one row per object shows its values on the first record of
                        // the block, so they are written there.
                        target = first;
                    }
                } else {
                    if (FixedObjects) break;
                    // Its batch brings the row.
                    if (IsWaitingToLoad(id)) continue;
                    target = DataController().AppendRecord();
                    SetCellValue(target, idColumn_, Variant(id));
                    inserted = true;
                }
                WriteRowValues(target, binding, change, row);
            }
            // Writing into existing records changes neither the bands nor the counts, so this is
            // needed only after a record was added.
            if (inserted) UpdateRowBands();
        },
        [this] { EndUpdate(); });
}

void TMapObjectsTableView::ApplyDelete(const TDbTableChange& change) {
    ObjectsTableBracket([this] { BeginUpdate(); },
        [&] {
            const TSemTableBinding& binding = RequireBinding(change);
            TStringDynArray keyNames = change.GetKeyFieldNames();
            // A change that names no key fields is matched by all its fields.
            if (keyNames.empty()) keyNames = change.FieldNames;
            TcxGridColumnArray keys;
            for (const std::string& name : keyNames) keys.push_back(BindingColumn(binding, name));
            if (keys.empty() || std::find(keys.begin(), keys.end(), nullptr) != keys.end()) return;
            const bool oneToMany = ObjectsTableIndexOfName(change.FieldNames, "SIMID") >= 0;
            // Needed below: if no table has a single row per object, an object's first record may
            // go once it holds no rows.
            const bool allOneToMany = std::all_of(bindings_.begin(), bindings_.end(),
                                                  [](const TSemTableBinding& b) { return b.SIMIDColumn != nullptr; });
            for (int32_t row = 0; row < static_cast<int32_t>(change.Rows.size()); ++row) {
                std::vector<int> records;
                FindRecords(keys, change.GetRowKeyValues(row), records);
                if (records.empty()) return;
                if (!oneToMany) {
                    DeleteRecords(records);
                    return;
                }
                // The id and SIMID together must identify one record. Several matches would leave
                // it open which row to remove, so the change is refused.
                if (records.size() > 1) throw Exception(MapObjectsSeveralRecordsText);
                const int matched = records.front();
                int first = 0;
                int last = 0;
                FindObjectRows(GetRowObjectID(matched), first, last);
                const auto hasRow = [this](int record, const TGridColumn* simid) {
                    return simid && !DataController().IsNull(record, simid->Index) &&
                           DataController().CellState(record, simid->Index) != TSemDataController::CellEmpty;
                };
                // Counts this table's rows in the block, which lie without gaps from its first
                // record. end is the last of them.
                int rows = 0;
                while (first + rows <= last && hasRow(first + rows, binding.SIMIDColumn)) ++rows;
                const int end = first + rows - 1;
                // Closes the gap by moving this table's later rows up one record, leaving the
                // columns of other tables alone. If records 4 to 6 are filled and 4 is deleted, 5
                // moves to 4 and 6 to 5, and then 6 is emptied.
                for (int record = matched; record < end; ++record)
                    for (const TGridColumn* column : binding.Columns)
                        SetCellValue(record, column, GetCellValue(record + 1, column));
                for (const TGridColumn* column : binding.Columns) SetCellValue(end, column, Variant::Null());
                // The emptied record may still carry a row of another table, in which case it has
                // to stay.
                const bool dataLeft = std::any_of(bindings_.begin(), bindings_.end(), [&](const TSemTableBinding& b) {
                    return hasRow(end, b.SIMIDColumn);
                });
                // The first record also carries the id and the values of tables with one row per
                // object, so it goes only when there are no such tables. With a fixed set of
                // objects the last remaining record is kept as well, so the object stays visible.
                bool drop = !dataLeft && (end != first || allOneToMany);
                if (FixedObjects) drop = drop && first < last;
                if (drop) DeleteRecordRange(end, end);
            }
        },
        [this] { EndUpdate(); });
}

void TMapObjectsTableView::ApplyPendingChanges() {
    // Takes the list and leaves an empty one behind, so a notice arriving while these are applied
    // is queued for the next run and does not disturb the loop.
    const TMapObjectChangeArray changes = std::exchange(mapObjectChanges_, {});
    if (changes.empty()) {
        TSemDataTableView::ApplyPendingChanges();
        return;
    }
    ObjectsTableBracket(
        [this] {
            BeginRefresh();
            BeginUpdate();
            DataController().BeginFullUpdate();
        },
        [&] {
            // Table changes come first. An insert among them may already have appended a new
            // object, and the FindObjectRows below then sees it and does not add it twice.
            TSemDataTableView::ApplyPendingChanges();
            for (const TMapObjectChange& change : changes) {
                int first = 0;
                int last = 0;
                const bool shown = FindObjectRows(change.ObjectID, first, last);
                // Otherwise a later batch would bring the deleted object back into the grid.
                if (change.Kind == MapObjectDeleted) DropWaitingObject(change.ObjectID);
                // A created object gets a record with just its id. If its id is still waiting, the
                // batch adds the record with its data, and a second one here would duplicate the
                // object.
                if (change.Kind == MapObjectCreated && !shown && !IsWaitingToLoad(change.ObjectID)) {
                    const int record = DataController().AppendRecord();
                    SetCellValue(record, idColumn_, Variant(change.ObjectID));
                } else if (change.Kind == MapObjectDeleted && shown) {
                    DeleteRecordRange(first, last);
                }
            }
        },
        [this] {
            DataController().EndFullUpdate();
            EndUpdate();
            EndRefresh();
        });
}

// ---- notifications

void TMapObjectsTableView::MapObjectsNotification(int32_t kind, const std::string& objectID, bool, uint8_t flag,
                                                  int32_t, const std::string& layerID) {
    if (flag != 0) return;
    if (kind != MapObjectCreated && kind != MapObjectDeleted) return;
    if (kind == MapObjectCreated && FixedObjects) return;
    // The layer is taken from the first table's binding. With no table shown the layer is unknown,
    // so notices are ignored.
    if (bindings_.empty() || !AnsiSameText(layerID, bindings_.front().Table->LayerID)) return;
    mapObjectChanges_.push_back({objectID, static_cast<uint8_t>(kind)});
    // During an edit the change stays queued, because adding or removing records could pull the
    // row from under the open editor.
    if (DataController().EditState() == TDataEditState::None) ApplyPendingChanges();
}

void TMapObjectsTableView::StoredObjectChanged(TStoredObject* object, int32_t, bool) {
    // The notice carries a general stored object, so other kinds are filtered out by type before
    // the table is looked up.
    const auto* table = dynamic_cast<const TSemTable*>(object);
    if (table && ShowsTable(table->ID(), table->TableName)) PostChangeEvent();
}

void TMapObjectsTableView::SelectionListChanged(uint8_t code) {
    if (code == 0) SelectGridFromMap();
}

// ---- selection synchronisation

void TMapObjectsTableView::SetSelectCurrent(bool value) {
    if (value == selectCurrent_) return;
    selectCurrent_ = value;
    // Switching on carries the focused object over to the map's selection. Switching off leaves
    // both selections as they are.
    if (!value || !selection_) return;
    const std::string id = GetFocusedObjectID();
    if (id.empty()) return;
    // The lock makes SelectGridFromMap ignore the notice caused by this very call; without it the
    // grid's selection would be rewritten in response.
    ObjectsTableBracket([this] { ++selectionSyncLock_; }, [&] { selection_->SelectOnly(id, 0, 0); },
                        [this] { --selectionSyncLock_; });
}

void TMapObjectsTableView::SelectionChanged() {
    // While the grid is being updated its selection changes because rows come and go, not because
    // the user chose something, so the map is left alone.
    if (UpdateLock() == 0) SelectMapFromGrid();
}

void TMapObjectsTableView::SelectMapFromGrid() {
    if (!selectCurrent_ || selectionSyncLock_ != 0 || !selection_) return;
    ObjectsTableBracket(
        [this] {
            // The lock is taken before anything is changed and released after EndUpdate, so a
            // notice sent at either point does not come back to the grid.
            ++selectionSyncLock_;
            selection_->BeginUpdate();
        },
        [this] {
            selection_->Clear(0);
            for (const QItemSelectionRange& range : GetGrid()->selectionModel()->selection())
                for (int record = range.top(); record <= range.bottom(); ++record)
                    selection_->Add(GetRowObjectID(record), -1, 0);
        },
        [this] {
            // The selection may have been freed during the work, in which case the watch has set
            // selection_ to null.
            if (selection_) selection_->EndUpdate();
            --selectionSyncLock_;
        });
}

void TMapObjectsTableView::SelectGridFromMap() {
    if (!selectCurrent_ || selectionSyncLock_ != 0 || !selection_) return;
    // The lock keeps SelectMapFromGrid from answering the selection changes made below, which
    // would clear the map's selection while it is being read.
    ObjectsTableBracket([this] { ++selectionSyncLock_; },
        [this] {
            QItemSelectionModel* model = GetGrid()->selectionModel();
            model->clearSelection();
            if (selection_->GetCount() == 0) return;
            QItemSelection rows;
            int firstRecord = -1;
            const int count = DataController().RecordCount();
            const int lastColumn = std::max(ColumnCount() - 1, 0);
            // Joins neighbouring selected records into one range, so the model gets few ranges
            // instead of one per record. With records 1, 2 and 4 selected it builds 1 to 2 and 4
            // to 4.
            for (int record = 0; record < count;) {
                if (!selection_->IsSelected(GetRowObjectID(record))) {
                    ++record;
                    continue;
                }
                int end = record;
                while (end + 1 < count && selection_->IsSelected(GetRowObjectID(end + 1))) ++end;
                rows.select(DataController().index(record, 0), DataController().index(end, lastColumn));
                if (firstRecord < 0) firstRecord = record;
                record = end + 1;
            }
            model->select(rows, QItemSelectionModel::Select);
            if (firstRecord >= 0) {
                const TGridColumn* column = FocusedColumn();
                // Moves the focus to the first selected record and keeps the focused column.
                // NoUpdate is needed because a plain move of the current index could replace the
                // selection just made.
                model->setCurrentIndex(DataController().index(firstRecord, column ? column->Index : 0),
                                       QItemSelectionModel::NoUpdate);
            }
        },
        [this] { --selectionSyncLock_; });
}

// ---- the missing reference book

TMissingRefBookErrorResolver::TMissingRefBookErrorResolver(TNameSpace* nameSpace, const std::string& refBookID,
                                                           const std::string& fieldName,
                                                           const std::string& tableCaption, const std::string& tableID)
    : TErrorResolver({}, Format(MapObjectsMissingRefBookShortText, {refBookID, fieldName, tableCaption}),
                     MapObjectsMissingRefBookHint, {MakeResolveAction(MapObjectsOpenExplorerAction, {})}),
      tableID_(tableID), projectView_(nameSpace ? FindProjectView(*nameSpace) : nullptr) {}

bool TMissingRefBookErrorResolver::Resolve(int32_t actionIndex) {
    // The view is null when no name space was given or none was found, and the action then does
    // nothing. The result is false in every case, since opening the explorer does not by itself
    // bring the book back.
    if (actionIndex == 0 && projectView_) ShowExploreDbForm(projectView_, tableID_);
    return false;
}

} // namespace korvo
