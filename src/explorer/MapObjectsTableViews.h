// The attribute grid of a set of map objects: one run of records per object,
// one band per attribute table, one column per requested field. An object
// whose one-to-many tables hold several rows gets as many records as its
// largest such table; one-to-one values stand on its first record only (the
// cells below are blank: no text, blank style, not editable).
//
// Rows are loaded in batches from a posted event through grouped views of
// the attribute-data client; edits go out as one undoable data transaction;
// row changes announced by other clients, objects created and deleted on the
// map and changes of the tables' definitions are followed; the grid
// selection and the map selection can be kept in step.
//
// Invariants: ColumnBindings has one entry per grid column (index 0 is
// IDColumn); every binding's Columns and FieldNames are parallel; RowBands is
// empty or has one entry per record. Main thread only: batches and rebuilds
// are deferred through the thread's message queue, never threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorResolvers.h"
#include "base/RefObjects.h"
#include "explorer/SemDataTableViews.h"
#include "model/FieldInfos.h"
#include "model/RefBooks.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/StoredObjects.h"

namespace korvo {

class TMessageBasedDelayedEvent;
class TNameSpace;
class TProjectView;

inline constexpr const char* MapObjectsSemChangeCaption = "Изменение семантических данных";
inline constexpr const char* MapObjectsInternalErrorText = "Внутренняя ошибка";
inline constexpr const char* MapObjectsInsertWithoutIDText =
    "Внутренняя ошибка: список добавления записей не содержит поле 'ID'.";
inline constexpr const char* MapObjectsSeveralRecordsText =
    "Внутренняя ошибка: в таблице найдено несколько записей с одинаковым идентификатором";
inline constexpr const char* MapObjectsLoadTableText = "Загрузка таблицы \"%s\"...";
inline constexpr const char* MapObjectsFillListText = "Заполнение списка...";
inline constexpr const char* MapObjectsRecordIdCaption = "Record Id";
// Reference book, field name, relational table name.
inline constexpr const char* MapObjectsMissingRefBookText =
    "Не найден справочник [%s] для поля \"%s\" таблицы \"%s\". \r\n\r\nВозможно, указанный справочник был "
    "удален.\r\n\r\nОткройте указанную таблицу в проводнике базы данных и удалите или измените привязку к "
    "справочнику.";
// Reference book, field display name, table caption.
inline constexpr const char* MapObjectsMissingRefBookShortText = "Не найден справочник [%s] для поля \"%s\" таблицы \"%s\".";
inline constexpr const char* MapObjectsMissingRefBookHint =
    "Возможно, указанный справочник был удален.\r\n\r\nОткройте указанную таблицу в проводнике базы данных и "
    "удалите или измените привязку к справочнику.";
inline constexpr const char* MapObjectsOpenExplorerAction = "Открыть проводник";
// Objects per grouped-view request; progress texts appear above this many.
inline constexpr int32_t MapObjectsBatchSize = 2000000;
inline constexpr int32_t MapObjectsProgressThreshold = 1000;

// A requested column: the attribute table's ID (empty for the object
// identifier pseudo-field) and the field name.
struct TSemFieldName {
    std::string TableID;
    std::string FieldName;
};
using TSemFieldNameArray = std::vector<TSemFieldName>;

void AddSemFieldName(const std::string& tableID, const std::string& fieldName, TSemFieldNameArray& names);
// The pair equal to the given one without regard to case; -1 when none.
int IndexOfSemFieldName(const std::string& tableID, const std::string& fieldName, const TSemFieldNameArray& names);

// One shown attribute table.
struct TSemTableBinding {
    ComPtr<TSemTable> Table;
    // The row-number column; nil for a one-to-one table.
    TGridColumn* SIMIDColumn = nullptr;
    int Band = 0;
    TcxGridColumnArray Columns;
    TStringDynArray FieldNames; // parallel to Columns
};
using TSemTableBindingArray = std::vector<TSemTableBinding>;

// One grid column, by column index.
struct TColumnBinding {
    int BindingIndex = 0;
    TSemTable* Table = nullptr;
    TGridColumn* SIMIDColumn = nullptr;
    std::string FieldName;
    TFieldInfo* FieldInfo = nullptr;
};
using TColumnBindingArray = std::vector<TColumnBinding>;

inline constexpr uint8_t MapObjectCreated = 0;
inline constexpr uint8_t MapObjectDeleted = 2;

struct TMapObjectChange {
    std::string ObjectID;
    uint8_t Kind = MapObjectCreated;
};
using TMapObjectChangeArray = std::vector<TMapObjectChange>;

// Position, maximum, text.
using TLoadProgressEvent = std::function<void(int32_t position, int32_t maximum, const std::string& text)>;

// Load progress that tells its handler whenever a part changes.
class TLoadProgress {
public:
    TLoadProgressEvent OnProgress;

    const std::string& Text() const noexcept { return text_; }
    int32_t Position() const noexcept { return position_; }
    int32_t Maximum() const noexcept { return maximum_; }
    void SetText(const std::string& value);
    void SetPosition(int32_t value);
    void SetMaximum(int32_t value);
    // All three, one report when anything changed.
    void Set(int32_t position, int32_t maximum, const std::string& text);

private:
    void Changed();

    std::string text_;
    int32_t position_ = 0;
    int32_t maximum_ = 0;
};

class TMapObjectsTableView : public TSemDataTableView {
    Q_OBJECT
public:
    // selection may be nil (no synchronisation); the view forgets it when it is freed.
    TMapObjectsTableView(TGisDatabase* database, TSelectedObjectList* selection, QWidget* parent = nullptr);
    ~TMapObjectsTableView() override;

    TGridColumn* IDColumn() const noexcept { return idColumn_; }
    const TSemTableBindingArray& Bindings() const noexcept { return bindings_; }
    const TColumnBindingArray& ColumnBindings() const noexcept { return columnBindings_; }
    const TMapObjectChangeArray& MapObjectChanges() const noexcept { return mapObjectChanges_; }
    TSelectedObjectList* Selection() const noexcept { return selection_; }
    int SelectionSyncLock() const noexcept { return selectionSyncLock_; }
    bool SelectCurrent() const noexcept { return selectCurrent_; }
    // The cache of a column's reference book; nil when it has none.
    TRefBookCache* RefBookCache(int column) const;
    const std::vector<bool>& RowBands() const noexcept { return rowBands_; }
    int32_t LoadedCount() const noexcept { return loadedCount_; }
    int32_t BatchSize() const noexcept { return batchSize_; }
    void SetBatchSize(int32_t value) { batchSize_ = value; }
    // Objects still to load (all of the list while a load runs).
    const TVariantDynArray& ObjectIDs() const noexcept { return objectIDs_; }
    bool LoadPending() const;
    const TLoadProgress& Progress() const noexcept { return progress_; }

    TErrorManager* ErrorManager = nullptr;
    std::function<void(int32_t objects, int32_t records)> OnCounts;
    TLoadProgressEvent OnLoadProgress;
    bool FixedObjects = false;

    // Rebuilds the columns and starts loading objectIDs (the rows arrive
    // when the message loop delivers the load event).
    void LoadObjects(const TSemFieldNameArray& fieldNames, const TVariantDynArray& objectIDs);
    // Keeps the columns; the first batch of objectIDs is loaded at once.
    void SetObjectIDs(const TVariantDynArray& objectIDs);
    // The next batch (the load event's handler).
    void LoadNextBatch();
    void UpdateRowBands();
    void SetSelectCurrent(bool value);
    std::string GetFocusedObjectID() const;
    std::string GetRowObjectID(int record) const;
    TStringDynArray GetSelectedObjectIDs() const;
    bool FindObjectRows(const std::string& objectID, int& first, int& last) const;
    // Only cells that are not blank, and never the identifier and row-number columns.
    bool CanEditCell(int record, int column);

    // The notification handlers (also called by tests).
    void MapObjectsNotification(int32_t kind, const std::string& objectID, bool local, uint8_t flag, int32_t tag,
                                const std::string& layerID);
    void StoredObjectChanged(TStoredObject* object, int32_t code, bool local);
    void SelectionListChanged(uint8_t code);

    // ---- the operations of the attribute grid
    void RefreshFinished() override;
    TGridColumn* FindColumn(const std::string& tableID, const std::string& fieldName) override;
    std::string GetTableID(const TGridColumn* column) override;
    std::string GetTableName(const TGridColumn* column) override;
    TcxGridColumnArray GetKeyColumns(const TGridColumn* column) override;
    std::string GetFieldName(const TGridColumn* column) override;
    const TSemFieldType* GetFieldType(const TGridColumn* column) override;
    void GetCellStyleIndexes(int record, const TGridColumn* column, int& kind, int& alternate) override;
    void AdjustDisplayText(int record, const TGridColumn* column, std::string& text, const Variant& value) override;
    bool IsCellBlank(int record, int columnIndex) override;
    std::unique_ptr<TSemValueEditor> CreateValueEditor(int record, const TGridColumn* column) override;
    void SelectionChanged() override;
    bool ShowsTable(const std::string& tableID, const std::string& tableName) override;
    void ApplyUpdate(const TDbTableChange& change) override;
    void ApplyInsert(const TDbTableChange& change) override;
    void ApplyDelete(const TDbTableChange& change) override;
    void Reload() override {}
    void SendChanges(const TDbTableChangeArray& changes) override;
    void ApplyPendingChanges() override;
    void GetSearchColumns(TcxGridColumnArray& columns) override;

private:
    void RebuildColumns(const TSemFieldNameArray& fieldNames);
    void LoadRefBookCaches();
    void FillBatch(const TVariantDynArray& ids, bool showProgress);
    void ReportCounts();
    // The object is in a batch not loaded yet: changes of its rows come with
    // the batch and must not add a record of their own.
    bool IsWaitingToLoad(const std::string& objectID) const;
    // A deleted object leaves the batches not loaded yet.
    void DropWaitingObject(const std::string& objectID);
    const TColumnBinding* BindingOf(const TGridColumn* column) const;
    // The binding of the change's table; "Внутренняя ошибка" when none.
    TSemTableBinding& RequireBinding(const TDbTableChange& change);
    // The binding's column of the field ("ID": IDColumn); nil when not shown.
    TGridColumn* BindingColumn(const TSemTableBinding& binding, const std::string& fieldName) const;
    void WriteRowValues(int record, const TSemTableBinding& binding, const TDbTableChange& change, int row);
    void SelectMapFromGrid();
    void SelectGridFromMap();

    TGridColumn* idColumn_ = nullptr;
    TSemTableBindingArray bindings_;
    TColumnBindingArray columnBindings_;
    TMapObjectChangeArray mapObjectChanges_;
    // Not owned: forgotten when the selection is freed (selectionWatch_).
    TSelectedObjectList* selection_;
    std::unique_ptr<TComponent> selectionWatch_;
    int selectionSyncLock_ = 0;
    bool selectCurrent_ = false;
    std::unique_ptr<TMapObjectsNotifyClient> mapObjectsNotify_;
    std::unique_ptr<TSelectedObjectsNotifyClient> selectionNotify_;
    std::unique_ptr<TStoredObjectNotifyClient> storedObjectsNotify_;
    std::vector<ComPtr<TRefBookCache>> refBookCaches_;
    std::vector<bool> rowBands_;
    TVariantDynArray objectIDs_;
    int32_t loadedCount_ = 0;
    int32_t batchSize_ = MapObjectsBatchSize;
    std::unique_ptr<TMessageBasedDelayedEvent> loadEvent_;
    TLoadProgress progress_;
};

// A reference book that a column refers to is missing; its action opens the
// database explorer at the table.
class TMissingRefBookErrorResolver : public TErrorResolver {
public:
    TMissingRefBookErrorResolver(TNameSpace* nameSpace, const std::string& refBookID, const std::string& fieldName,
                                 const std::string& tableCaption, const std::string& tableID);

    const std::string& TableID() const noexcept { return tableID_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    // Opens the explorer; the error stays (false).
    bool Resolve(int32_t actionIndex) override;

protected:
    ~TMissingRefBookErrorResolver() override = default;

private:
    std::string tableID_;
    TProjectView* projectView_;
};

} // namespace korvo
