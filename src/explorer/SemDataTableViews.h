// The common base of every grid that shows and edits attribute data: the
// map-objects table view and the reference-book table view derive from it.
// The view keeps the rows in its data controller (TSemDataController, unbound:
// the subclass puts values in by record index) and adds what every attribute
// grid needs: columns made from attribute field types, display texts for
// empty and large values, cell colours by band, the user's band and column
// layout in the project preferences, value editors for a cell, the user's
// posted edits, inserts and deletions sent as table changes to the
// attribute-data client, the table changes that other clients (and this one)
// announce applied back, export to Excel, print preview, a quick-search
// source and column statistics. What is particular to the kind of data
// (which table and field a column belongs to, how a change is found in the
// rows) is left to the abstract operations.
//
// The widget holds a band header (shown when more than one band is visible)
// above the grid control (GetGrid), a table view over the data controller
// with fixed row height, so painting asks for the visible cells only.
// Main thread only; table notifications arrive there too.
#pragma once

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QTableView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/SemDataTypes.h"
#include "explorer/QuickSearches.h"
#include "explorer/SemDataControllers.h"
#include "explorer/SemValueEditors.h"
#include "explorer/StatisticsForms.h"
#include "model/SemDataClients.h"
#include "platform/Variant.h"
#include "remote/DbClients.h"

class QComboBox;
class QKeyEvent;

namespace korvo {

class TGisDatabase;
class TMessageBasedDelayedEvent;
class TPrefs;
class TIntDictionary;
class TSemDataTableView;

using TColor = uint32_t;

// A column of the view; its Index is the data controller's column.
class TGridColumn {
public:
    int Index = 0;
    std::string Name;    // "F0", "F1", ...
    std::string Caption;
    TGridValueType ValueType = TGridValueType::Variant;
    bool SortByDisplayText = false;
    int Band = 0;
    bool Visible = true;
    // Set by UpdateBands: texts come from GetCellDisplayText.
    bool HasDisplayTextHandler = false;
};
using TcxGridColumnArray = std::vector<TGridColumn*>;

// One cell style: text and background colours (colour values, system colours allowed).
struct TGridCellStyle {
    TColor TextColor = 0;
    TColor Color = 0;
};
// The six styles of a band: (alternate 0 or 1) * 3 + (kind 0 blank, 1 null, 2 value).
using TGridBandStyles = std::array<TGridCellStyle, 6>;

struct TGridBand {
    std::string Caption;
    bool Visible = true;
    int Width = 0;
    // Band position among the bands.
    int Position = 0;
};

// The styles' colour scheme: six (text, background) pairs.
extern const std::array<TGridCellStyle, 6> SemDataStyleScheme;
// The grid lines' colour.
constexpr TColor SemDataGridLineColor = 0xEAECEE;

struct TPendingChange {
    std::string TableID;
    std::string TableName;
    TDbTableChangeArray Changes;
};
// Pairs (record index, integer value).
using TIntegerMapDynArray = std::vector<std::pair<int, int32_t>>;

// Summary figures of a column (ShowColumnStatistics).
struct TSemDataTableViewColumnStatistics {
    int32_t Total = 0;
    int32_t Count = 0;
    Variant Min = Variant::Null();
    Variant Max = Variant::Null();
    Variant Range = Variant::Null();
    Variant Sum = Variant::Null();
    Variant Mean = Variant::Null();
    Variant Variance = Variant::Null();
    Variant StdDev = Variant::Null();
    Variant SumOfSquares = Variant::Null();
};
// Counts one non-null value of a column of the field type.
void AccumulateColumnStatistics(TSemDataTableViewColumnStatistics& stats, const TSemFieldType* fieldType,
                                const Variant& value);
// Range, Mean, Variance (population; one below 0 by rounding is 0) and StdDev from the sums.
void FinishColumnStatistics(TSemDataTableViewColumnStatistics& stats);
// The nine texts of the statistics window (an empty text for null).
TStatisticsTexts ColumnStatisticsTexts(const TSemDataTableViewColumnStatistics& stats);

// The grid control: a table view that hands its keys and double clicks to the view first.
class TSemDataGrid : public QTableView {
    Q_OBJECT
public:
    explicit TSemDataGrid(TSemDataTableView& view);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // True (and the refusal reported) while the open editor holds a text
    // that is no number of its column: the grid keeps the editor and its cell.
    bool EditorKeepsCell();

    TSemDataTableView& view_;
};

inline constexpr const char* SemDataInvalidColumnTypeText = "Invalid column type";
inline constexpr const char* SemDataExportCaption = "Экспорт в Excel";
inline constexpr const char* SemDataExportFilter = "Файлы Excel (*.xlsx)|*.xlsx";
inline constexpr const char* SemDataOpenExportedText = "Открыть созданный файл в Excel?";
// An edit whose column belongs to no table is not stored.
inline constexpr const char* SemDataNotSentText =
    "Изменение не сохранено: столбец не относится к таблице базы данных.";
// A write that failed for another reason than a refusal: the field, why, what was typed.
inline constexpr const char* SemWriteFailedFormat = "Значение поля «%s» не сохранено: %s Вы ввели: %s.";
// The table's fields changed under a cell editor holding typed text: its field went, or the
// editor closed with the rebuilt columns.
inline constexpr const char* SemFieldGoneFormat =
    "Значение поля «%s» не сохранено: поле удалено из таблицы «%s» (записи таблицы остались). Вы ввели: %s.";
inline constexpr const char* SemTableRestructuredFormat =
    "Значение поля «%s» не сохранено: изменена структура таблицы «%s». Вы ввели: %s.";
// The session closed (connection lost, server stopped) under a cell editor holding typed text.
inline constexpr const char* SemTypedAtCloseFormat =
    "Соединение с сервером данных закрыто: значение поля «%s» не сохранено. Вы ввели: %s. "
    "Текст остаётся в поле и скопирован в буфер обмена.";

class TSemDataTableView : public QWidget, private TSemDataCellSource {
    Q_OBJECT
public:
    // database may be nil (a view of no database: nothing is sent or stored).
    explicit TSemDataTableView(TGisDatabase* database, QWidget* parent = nullptr);
    ~TSemDataTableView() override;

    std::function<void(TSemDataTableView&)> OnChange;
    // The database closes (connection lost, session ended): the rows stay as they were.
    std::function<void()> OnDatabaseClosing;

    TSemDataController& DataController() noexcept { return *controller_; }
    const TSemDataController& DataController() const noexcept { return *controller_; }
    TSemDataGrid* GetGrid() const noexcept { return grid_; }
    QHeaderView* BandHeader() const noexcept { return bandHeader_; }
    // Nil once the database is freed (a window may outlive it).
    TGisDatabase* Database() const noexcept;
    // Nil once the project view that gave them is freed.
    TPrefs* Prefs() const noexcept;
    // The project view's preferences are taken at creation; tests give their own.
    void SetPrefs(TPrefs* prefs);
    TSemSender Sender() const noexcept { return sender_; }
    TSemValueEditorList& ValueEditors() noexcept { return valueEditors_; }

    // ---- state the handlers keep (read by tests and subclasses)
    int NotifyCount() const noexcept { return notifyCount_; }
    int EditRecord() const noexcept { return editRecord_; }
    TGridColumn* EditItem() const noexcept { return editItem_; }
    int EditNotifyMark() const noexcept { return editNotifyMark_; }
    const Variant& EditOldValue() const noexcept { return editOldValue_; }
    const std::vector<TPendingChange>& PendingChanges() const noexcept { return pendingChanges_; }
    int UpdateLock() const noexcept { return updateLock_; }
    int RefreshCount() const noexcept { return refreshCount_; }
    bool Inserting() const noexcept { return inserting_; }
    // Group summary default: count, format "0".
    const std::string& DefaultSummaryFormat() const noexcept { return summaryFormat_; }

    void BeginUpdate() { ++updateLock_; }
    void EndUpdate() { --updateLock_; }
    void BeginRefresh();
    void EndRefresh();

    // ---- columns and bands
    int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
    TGridColumn* Column(int index) const { return columns_.at(static_cast<size_t>(index)).get(); }
    // A new band at the end; its index. Columns go into the last band.
    int AddBand(const std::string& caption);
    int BandCount() const noexcept { return static_cast<int>(bands_.size()); }
    TGridBand& Band(int index) { return bands_.at(static_cast<size_t>(index)); }
    // The band's columns in their order inside the band.
    TcxGridColumnArray BandColumns(int band) const;
    // Position of a column inside its band.
    int ColumnPosition(const TGridColumn& column) const;
    void SetColumnPosition(TGridColumn& column, int position);
    void SetColumnVisible(TGridColumn& column, bool visible);
    int ColumnWidth(const TGridColumn& column) const;
    void SetColumnWidth(TGridColumn& column, int width);
    // The bands' own styles (rebuilt by UpdateBands).
    const TGridBandStyles& BandStyles(int band) const { return bandStyles_.at(static_cast<size_t>(band)); }
    // "F<count>", captioned name, with the field type's value type;
    // EInvalidOperation "Invalid column type" for another type.
    TGridColumn* AddColumn(const std::string& name, const TSemFieldType* fieldType);
    // Removes every column and band (and with them the records).
    void ClearColumns();
    void UpdateBands();
    void SaveLayout();
    void LoadLayout();

    // ---- cells and records
    Variant GetCellValue(int record, const TGridColumn* column) const;
    void SetCellValue(int record, const TGridColumn* column, const Variant& value);
    std::string GetCellDisplayText(int record, const TGridColumn* column);
    // Style indexes of a cell: kind 0 blank, 1 null, 2 value; alternate 0 or 1.
    void GetContentStyle(int record, const TGridColumn* column, int& kind, int& alternate);
    const TGridCellStyle& GetContentStyleOf(int record, const TGridColumn* column);
    void FindColumnsByFieldNames(const TStringDynArray& names, TcxGridColumnArray& columns);
    void FindRecords(const TcxGridColumnArray& columns, const TVariantDynArray& values, std::vector<int>& records);
    void MapRecordsByKeyText(const TcxGridColumnArray& columns, const TIntDictionary& dictionary,
                             TIntegerMapDynArray& map);
    void DeleteRecords(const std::vector<int>& records);
    void DeleteRecordRange(int first, int last);
    int FocusedRecord() const;
    TGridColumn* FocusedColumn() const;
    void SetFocusedCell(int record, const TGridColumn* column);

    // ---- commands
    bool EditCellInEditor(int record, TGridColumn* column);
    void ExportToExcel();
    // Writes the whole grid to fileName (through a temporary file in the same folder).
    void ExportToXlsxFile(const std::string& fileName);
    void Print();
    ComPtr<IQuickSearchSource> GetQuickSearchSource();
    TSemDataTableViewColumnStatistics ComputeColumnStatistics(const TGridColumn* column);
    void ShowColumnStatistics();
    void PostChangeEvent();

    // The table-change notification handler (also called by tests).
    void HandleTableNotification(bool remote, int32_t kind, const TDbTableChangeArray& changes, int32_t sender,
                                 const std::string& tableName, const std::string& tableID);
    // Grid events (the grid control calls them): true when handled.
    bool GridKeyDown(QKeyEvent& event);
    bool CellDblClick(int record, int column);
    // The handlers of the data controller.
    void EditValueChanged(int record, int column);
    // A cell editor (or a value editor window) shows the cell's value now.
    void CellShown(int record, int column);

    // ---- the operations subclasses give
    virtual void RefreshStarted() {}
    virtual void RefreshFinished() {}
    virtual void DoChange();
    virtual TGridColumn* FindColumn(const std::string& tableID, const std::string& fieldName) = 0;
    virtual std::string GetTableID(const TGridColumn* column) = 0;
    virtual std::string GetTableName(const TGridColumn* column) = 0;
    virtual TcxGridColumnArray GetKeyColumns(const TGridColumn* column) = 0;
    virtual std::string GetFieldName(const TGridColumn* column) = 0;
    virtual const TSemFieldType* GetFieldType(const TGridColumn* column) = 0;
    virtual void GetCellStyleIndexes(int record, const TGridColumn* column, int& kind, int& alternate);
    virtual void AdjustDisplayText(int record, const TGridColumn* column, std::string& text, const Variant& value);
    virtual bool IsCellBlank(int record, int columnIndex);
    virtual std::unique_ptr<TSemValueEditor> CreateValueEditor(int record, const TGridColumn* column);
    virtual void FocusedRecordChanged(int previous, int focused, bool newItemRow);
    virtual void SelectionChanged() {}
    virtual bool ShowsTable(const std::string& tableID, const std::string& tableName) = 0;
    virtual void ApplyUpdate(const TDbTableChange& change) = 0;
    virtual void ApplyInsert(const TDbTableChange& change) = 0;
    virtual void ApplyDelete(const TDbTableChange& change) = 0;
    virtual void Reload() = 0;
    // Runs rebuild, which loads the columns and rows again after the table's
    // structure changed; the user of an open cell editor holding typed text
    // is told whether its field went (tableCaption names the table) or the
    // editor closed, with the text.
    void RebuildKeepingWord(const std::string& tableCaption, const std::function<void()>& rebuild);
    virtual void SendChanges(const TDbTableChangeArray& changes);
    virtual void ApplyPendingChanges();
    virtual void GetSearchColumns(TcxGridColumnArray& columns);

protected:
    // Layout is stored only while this is true: the database exists and is active.
    virtual bool LayoutStorable() const;
    // The stored value of a large value not loaded (TSemDataClient::SelectValue).
    virtual Variant FetchNotLoadedValue(int record, const TGridColumn* column);

private:
    class TBandHeaderModel;

    std::string CellDisplayText(int record, int column) override;
    bool CellColors(int record, int column, QColor& text, QColor& background) override;
    void BeforePost();
    void AfterPost();
    void BeforeDelete(int record);
    void AfterDelete();
    // Puts the remembered old value back after an edit that was not stored.
    void RestoreEditedValue(int record, TGridColumn* column);
    // Rows first .. last go: an open editor of one of them that the user typed
    // into goes with its row, and he is told what he typed.
    void TypedRowRemoved(int first, int last);
    // The database closes: the user of an open cell editor holding typed text
    // is told the field and the text, which stays in the editor and goes to
    // the clipboard.
    void KeepTypedTextAtClose();
    bool restructuring_ = false;
    // After a refused checked write: the value the table holds now (the old
    // one when the refusal names no value of the cell).
    void ShowStoredValue(int record, TGridColumn* column, const ESemWriteConflict& conflict);
    void ClearEdit();
    void ApplyVisualOrder();
    void ColumnsMovedByUser();
    void UpdateBandHeader();
    std::string BandTableID(int band) const;
    int VisibleBandCount() const;
    TcxGridColumnArray KeyColumnsOf(const TGridColumn* column);

    TGisDatabase* database_;
    TPrefs* prefs_ = nullptr;
    // Stand in the notify lists of the database and of the project view that
    // gave prefs_; a list unlinks them when its owner is freed, so an empty
    // Lists() tells that the owner is gone (a window freed later touches neither).
    std::unique_ptr<TNotifyClient> databaseLink_;
    std::unique_ptr<TNotifyClient> prefsLink_;
    TSemSender sender_;
    TSemDataController* controller_;
    TSemDataGrid* grid_;
    QWidget* bandRow_;
    QWidget* bandIndent_;
    QHeaderView* bandHeader_;
    TBandHeaderModel* bandModel_;

    std::vector<std::unique_ptr<TGridColumn>> columns_;
    std::vector<TGridBand> bands_;
    // Column positions inside their bands, by column index.
    std::vector<int> columnPositions_;
    std::vector<TGridBandStyles> bandStyles_;

    Variant editOldValue_;
    // What the user saw of the edited cell; sent for the server to check.
    Variant editSeenValue_;
    // The cell an open editor shows and the value it was given. The index
    // follows the cell when rows above it come or go under the editor.
    struct TShownCell {
        QPersistentModelIndex Cell;
        Variant Value;
    } shown_;
    int editRecord_ = -1;
    TGridColumn* editItem_ = nullptr;
    int editNotifyMark_ = 0;
    int notifyCount_ = 0;
    bool inserting_ = false;
    TVariantDynArray deletedValues_;
    bool hasDeletedValues_ = false;
    std::vector<TPendingChange> pendingChanges_;
    std::unique_ptr<TDbTableNotifyClient> tableNotifyClient_;
    int refreshCount_ = 0;
    std::unique_ptr<TMessageBasedDelayedEvent> changeEvent_;
    int updateLock_ = 0;
    TSemValueEditorList valueEditors_;
    std::string summaryFormat_ = "0";
    // Set while the view itself moves or resizes sections.
    int layoutBusy_ = 0;
};

// Appends a column to the array.
void AppendColumn(TGridColumn* column, TcxGridColumnArray& columns);
// Selects the item whose attached object (Qt::UserRole, a pointer) is object; -1 when none.
void SelectComboObject(QComboBox& comboBox, const void* object);
// The object attached to the selected item; nil when none is selected.
void* GetComboObject(const QComboBox& comboBox);
// Widens the combo box so that its widest item fits whole, whenever it was
// filled; it never narrows it.
void FitComboToItems(QComboBox& comboBox);
// The grid pack's localizer has no counterpart: Qt's grids speak the program's language.
inline void ActivateLocalizer() {}

} // namespace korvo
