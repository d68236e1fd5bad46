// The data controller of the attribute grids: a Qt table model over values
// kept column by column and addressed by record index (the grid is unbound:
// its owner puts values in by record). Each column keeps its values in the
// form of its value type (8-byte numbers, texts, or variants for the rest)
// and one state byte per cell (empty, null, value, a large value present but
// not loaded), so a million records of a few columns stay compact and a cell
// is read without a variant per cell.
//
// Records are rows one to one (no sorting or grouping). The controller knows
// the edit states of one record (editing an existing one, inserting a new
// one) and posts with immediate post: a value set through the model's
// setData begins editing, fires OnEditValueChanged before the value is
// stored, and posts at once. Texts and colours come from a TSemDataCellSource
// (the view), asked only for the cells a view paints.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/GridTextCells.h"
#include "platform/Variant.h"

namespace korvo {

// The value type of a grid column.
enum class TGridValueType : uint8_t { Boolean, Integer, Float, Currency, DateTime, LargeInt, String, Variant };

// The display text and colours of painted cells.
class TSemDataCellSource {
public:
    virtual std::string CellDisplayText(int record, int column) = 0;
    // False leaves the cell in the grid's own colours.
    virtual bool CellColors(int record, int column, QColor& text, QColor& background) = 0;

protected:
    ~TSemDataCellSource() = default;
};

// Edit states of the focused record.
enum class TDataEditState : uint8_t { None, Edit, Insert };

class TSemDataController : public QAbstractTableModel {
    Q_OBJECT
public:
    // Cell states, one byte per cell.
    static constexpr uint8_t CellEmpty = 0;
    static constexpr uint8_t CellNull = 1;
    static constexpr uint8_t CellValue = 2;
    static constexpr uint8_t CellNotLoaded = 3;

    explicit TSemDataController(QObject* parent = nullptr);
    ~TSemDataController() override;

    // ---- columns
    // A new column of the type at the end; its index. Existing records get empty cells.
    int AddColumn(TGridValueType type);
    // No columns and no records any more (an edit is dropped).
    void ClearColumns();
    int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
    TGridValueType ColumnType(int column) const { return columns_.at(static_cast<size_t>(column)).Type; }
    void SetColumnCaption(int column, const std::string& caption);
    const std::string& ColumnCaption(int column) const { return columns_.at(static_cast<size_t>(column)).Caption; }

    // ---- records
    int RecordCount() const noexcept { return recordCount_; }
    // Adds or drops records at the end; new cells are empty.
    void SetRecordCount(int count);
    // A new empty record at index; its index.
    int InsertRecord(int index);
    int AppendRecord() { return InsertRecord(recordCount_); }
    // Deletes one record, with OnBeforeDelete and OnAfterDelete around it.
    void DeleteRecord(int record);
    // The value as a variant (the not-loaded marker for a large value not loaded).
    Variant GetValue(int record, int column) const;
    // Converts to the column's type; Null, Empty and the not-loaded marker are kept as such.
    void SetValue(int record, int column, const Variant& value);
    // The value converted as SetValue stores it; raises when the column cannot hold it.
    Variant ConvertForColumn(int column, const Variant& value) const;
    uint8_t CellState(int record, int column) const;
    bool IsNull(int record, int column) const { return CellState(record, column) == CellNull; }
    // The value's variant string without making a variant where the column keeps texts.
    std::string ValueText(int record, int column) const;
    // Memory held by the values (capacity of every column's vectors, texts on the heap included).
    size_t ValueBytes() const;

    // ---- editing
    TDataEditState EditState() const noexcept { return editState_; }
    int EditingRecord() const noexcept { return editRecord_; }
    // Begins editing an existing record (posting one being edited first).
    void Edit(int record);
    // Appends a record in the insert state.
    int Insert();
    // Fires OnBeforePost, ends the edit state, fires OnAfterPost. Nothing without an edit.
    void Post();
    // Drops an inserted record, or puts back the values of an edited one.
    void Cancel();

    // ---- full update: a bracket that owners put around many changes. Values
    // set inside it are announced to the views once, at the end.
    void BeginFullUpdate() { ++fullUpdate_; }
    void EndFullUpdate();
    bool InFullUpdate() const noexcept { return fullUpdate_ > 0; }

    // Handlers the view sets.
    std::function<void(int record, int column)> OnEditValueChanged;
    std::function<void()> OnBeforePost;
    std::function<void()> OnAfterPost;
    std::function<void(int record)> OnBeforeDelete;
    std::function<void()> OnAfterDelete;
    TSemDataCellSource* CellSource = nullptr;
    // The height of every row, answered without looking at the rows.
    int RowHeight = 20;

    // ---- the Qt model
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The in-place editor's value: begins editing, fires OnEditValueChanged,
    // stores the value and posts.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Read-only cells (blank ones) answer false.
    std::function<bool(int record, int column)> IsCellEditable;

private:
    union TNumCell {
        int64_t I;
        double D;
    };
    struct TColumnStore {
        TGridValueType Type = TGridValueType::Variant;
        std::string Caption;
        std::vector<uint8_t> States;
        std::vector<TNumCell> Numbers;    // Boolean .. LargeInt
        TGridTextCells Texts;             // String
        std::vector<Variant> Variants;    // Variant
    };
    static bool IsNumberType(TGridValueType type) noexcept;
    void ResizeColumn(TColumnStore& store, size_t count);
    const TColumnStore& Store(int column) const { return columns_.at(static_cast<size_t>(column)); }
    void CheckRecord(int record) const;
    // Drops the record's cells (no handlers).
    void EraseRecord(int record);

    std::vector<TColumnStore> columns_;
    int recordCount_ = 0;
    TDataEditState editState_ = TDataEditState::None;
    int editRecord_ = -1;
    std::vector<Variant> editSaved_;
    int fullUpdate_ = 0;
    bool valuesChanged_ = false;
};

// A Qt variant of a grid value for in-place editors: the value itself for
// numbers, dates and texts, an invalid variant for null and empty.
QVariant QVariantOfValue(const Variant& value);
// Back: an invalid or null Qt variant is Null.
Variant ValueOfQVariant(const QVariant& value);

} // namespace korvo
