// The table figure's model (kind 7, "Таблица"): a grid of text cells inside
// the figure's rectangle whose look comes from sparse format sets of up to
// 13 elements (font, text format, four indents, fill, four border pens,
// column width, row height). The most specific set holding an element wins:
// a cell's own format, then its row's, then its column's, then the table's
// defaults for all cells, rows and columns. Here are the element table, the
// format sets and lists, the contents, the figure's data, stream form,
// structure operations, element resolution, cell geometry, bounds, and the
// copy and paste of its texts as tab-separated text, and the figure kind.
// The editing window and the context menu come with the table's designer side.
//
// Stream form (little-endian). Format set: a byte n (0 .. 13), then n times
// an element index byte and its value (font 82 bytes, text format int32,
// indents and sizes doubles, brush 10 bytes, pens 22 bytes). Format: the
// set, Col int32, Row int32. Cell: Col, Row, Text as a stream string. Lists:
// an int32 count and the items. Figure after the rectangle base: contents,
// formats, the cell, row, column and grid sets, ColCount, RowCount, LeftCol,
// TopRow as int32, and FieldSubstitution as a byte from version 283 (older
// tables substitute fields).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "figures/StdFigures.h"

namespace korvo {

// ---- Format elements --------------------------------------------------------------------

constexpr int kGridElementCount = 13;
enum TGridElement : int {
    geFont = 0,
    geTextFormat = 1,
    geLeftIndent = 2,
    geTopIndent = 3,
    geRightIndent = 4,
    geBottomIndent = 5,
    geBrush = 6,
    geLeftPen = 7,
    geTopPen = 8,
    geRightPen = 9,
    geBottomPen = 10,
    geColWidth = 11,
    geRowHeight = 12
};

// Scripting flags, equal to the bits of element masks (bit i for element i).
enum TZeGridFormatKind : uint32_t {
    zegfFont = 1,
    zegfTextFormat = 2,
    zegfLeftIndent = 4,
    zegfTopIndent = 8,
    zegfRightIndent = 16,
    zegfBottomIndent = 32,
    zegfBrush = 64,
    zegfLeftPen = 128,
    zegfTopPen = 256,
    zegfRightPen = 512,
    zegfBottomPen = 1024,
    zegfColWidth = 2048,
    zegfRowHeight = 4096
};
using TGridElementMask = uint32_t;
constexpr TGridElementMask kGridAllElements = 0x1FFF;
constexpr TGridElementMask kGridPensMask = zegfLeftPen | zegfTopPen | zegfRightPen | zegfBottomPen;
constexpr TGridElementMask kGridCellFormatMask = 0x7F; // elements 0 .. 6
constexpr TGridElementMask kGridRowFormatMask = kGridPensMask | zegfRowHeight;
constexpr TGridElementMask kGridColFormatMask = kGridPensMask | zegfColWidth;
constexpr TGridElementMask kGridGridFormatMask = kGridPensMask;
// Elements a format of one position may hold: a column all but the row
// height, a row all but the column width, a cell all but both sizes.
constexpr TGridElementMask kGridColumnTargetMask = kGridAllElements & ~TGridElementMask(zegfRowHeight);
constexpr TGridElementMask kGridRowTargetMask = kGridAllElements & ~TGridElementMask(zegfColWidth);
constexpr TGridElementMask kGridCellTargetMask =
    kGridAllElements & ~TGridElementMask(zegfColWidth | zegfRowHeight);
constexpr TGridElementMask GridElementBit(int element) {
    return TGridElementMask(1) << element;
}

// Text format: bits 0-3 horizontal, bits 4-7 vertical alignment, 256 word break.
enum TZeGridTextFormat : int32_t {
    zetfHorAlignLeft = 0,
    zetfHorAlignCenter = 1,
    zetfHorAlignRight = 2,
    zetfVerAlignTop = 0,
    zetfVerAlignCenter = 16,
    zetfVerAlignBottom = 32,
    zetfWordBreak = 256
};

// The value of one element; the alternative follows the element's kind.
using TGridElementValue = std::variant<TFontInfo, int32_t, double, TBrushInfo, TPenInfo>;

struct TGridElementDef {
    TZeGridFormatKind Flag;
    std::string_view Name;
};
// The 13 elements in index order: flag and display name.
extern const std::array<TGridElementDef, kGridElementCount> GridElementDefs;
// The element's own default: the default font, 17 (centred both ways),
// indents 0, the default brush and pen, column width 0.02, row height 0.008.
TGridElementValue GridElementDefault(int element);
// Language-string ids of the 13 element names, set by the unit's start-up.
extern std::array<int, kGridElementCount> GridElementNameIDs;

// Raises EReadError for an index that names no element.
void CheckGridElementIndex(int element);

// ---- Format sets --------------------------------------------------------------------------

// A sparse set: at most one value per element.
class TFormatDataList {
public:
    TFormatDataList() = default;
    virtual ~TFormatDataList() = default;
    TFormatDataList(const TFormatDataList&) = default;
    TFormatDataList& operator=(const TFormatDataList&) = default;

    // Nil when the element is absent.
    const TGridElementValue* GetElement(int element) const;
    bool HasElement(int element) const { return GetElement(element) != nullptr; }
    // A missing slot is made with the program-wide default set's value when
    // that set holds the element, else with the element's default.
    TGridElementValue& GetOrCreateElement(int element);
    // Whether it existed.
    bool DropElement(int element);
    void Clear();
    bool IsEmpty() const;
    // The elements present, as a mask.
    TGridElementMask Elements() const;
    // Adds the missing slots of mask.
    void EnsureFormats(TGridElementMask mask);
    // The slot of source, or none when source lacks it.
    void CopyElement(int element, const TFormatDataList& source);
    void CopyElements(TGridElementMask mask, const TFormatDataList& source);
    // All 13 from source; nil clears.
    void Assign(const TFormatDataList* source);
    // The same slots with equal values (records field by field, doubles exactly).
    bool SameAs(const TFormatDataList& other) const;

    // Typed access; nil when absent.
    template <class T> const T* Get(int element) const {
        const TGridElementValue* value = GetElement(element);
        return value ? std::get_if<T>(value) : nullptr;
    }

    // An index above 12 or a count above 13 raises EReadError; a repeated
    // index keeps the later value.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    std::array<std::optional<TGridElementValue>, kGridElementCount> slots_;
};

// The program-wide default set; nil before InitGridFiguresUnit.
TFormatDataList* GridDefaultFormats();
// Start-up: the default set with all 13 elements at their defaults, the
// nine property names and the 13 element names in the language strings
// (needs InitObjPropsUnit). Runs once.
void InitGridFiguresUnit();
// Shut-down: frees the default set.
void DoneGridFiguresUnit();

// Language-string ids of the table's properties: "Ячейки", "Строки",
// "Столбцы", "Таблица", "КолСтолбцов", "КолСтрок", "ЛевСтолбец",
// "ВерхСтрока", "ЗаменаПолей".
extern int pnGridCells, pnGridRows, pnGridCols, pnGridTable, pnGridColCount, pnGridRowCount, pnGridLeftCol,
    pnGridTopRow, pnGridFieldSubstitution;

// ---- Formats and contents ------------------------------------------------------------------

// Keyed by (col, row): a cell; (col, -1) a column; (-1, row) a row.
class TGridFormat : public TFormatDataList {
public:
    TGridFormat() = default;
    TGridFormat(int32_t col, int32_t row) : Col(col), Row(row) {}
    int32_t Col = 0;
    int32_t Row = 0;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
};

// Inclusive bounds of grid positions.
struct TGridRect {
    int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
};

// Structural shifts. Insert: keys at or after from move by count (count > 0).
// Delete: keys inside [from, from + count) go, those behind move back.
// Keys of -1 never move nor go.
struct TGridShift {
    int32_t ColFrom = 0, ColCount = 0, RowCount = 0, RowFrom = 0;
};

// Owns its formats, at most one per key, in insertion order.
class TGridFormats {
public:
    TGridFormats() = default;
    TGridFormats(const TGridFormats& other) { Assign(other); }
    TGridFormats& operator=(const TGridFormats& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    int32_t Count() const { return int32_t(items_.size()); }
    TGridFormat& Item(int32_t index) const { return *items_.at(size_t(index)); }
    TGridFormat* Find(int32_t col, int32_t row) const;
    // A new empty format at the end when there is none.
    TGridFormat& FindOrAdd(int32_t col, int32_t row);
    // Whether one was removed.
    bool Remove(int32_t col, int32_t row);
    void Clear() { items_.clear(); }
    void Assign(const TGridFormats& other);
    // Drops formats with Col >= colCount or Row >= rowCount, and empty ones;
    // whether any went.
    bool Trim(int32_t colCount, int32_t rowCount);

    // For every position (columns outer, rows inner) the present elements
    // of mask go into target, so later positions win.
    void GetElements(const TGridRect& rect, TGridElementMask mask, TFormatDataList& target) const;
    // For every position: an existing format takes mask's elements from
    // source (elements missing there are removed) and goes when empty; a
    // missing one is added only when source holds an element of mask.
    void SetElements(const TGridRect& rect, TGridElementMask mask, const TFormatDataList& source);

    void InsertColsRows(const TGridShift& shift);
    void DeleteColsRows(const TGridShift& shift);

    // Counts are checked against the bytes left; a repeated key keeps the later format.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    std::vector<std::unique_ptr<TGridFormat>> items_;
};

struct TGridCell {
    int32_t Col = 0;
    int32_t Row = 0;
    std::string Text;
};

// At most one cell per position; no cell has an empty text.
class TGridContents {
public:
    int32_t Count() const { return int32_t(items_.size()); }
    const TGridCell& Item(int32_t index) const { return items_.at(size_t(index)); }
    const TGridCell* Find(int32_t col, int32_t row) const;
    // Empty when there is no cell.
    std::string GetText(int32_t col, int32_t row) const;
    // An empty text removes the cell; whether anything changed.
    bool SetText(int32_t col, int32_t row, const std::string& text);
    void Clear() { items_.clear(); }
    // Drops cells outside colCount x rowCount; whether any went.
    bool Trim(int32_t colCount, int32_t rowCount);

    void InsertColsRows(const TGridShift& shift);
    void DeleteColsRows(const TGridShift& shift);

    // A repeated position keeps the later text; an empty text is not kept.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    bool operator==(const TGridContents& other) const;

private:
    std::vector<TGridCell> items_;
};

// ---- The figure ------------------------------------------------------------------------------

// The open editing window of a table, as the figure sees it.
class TGridFigureEditorLink {
public:
    virtual ~TGridFigureEditorLink() = default;
    // The table's size changed from outside.
    virtual void SizeChanged(int32_t colCount, int32_t rowCount) = 0;
};

// One shown column or row: its index and its extent inside the rectangle
// (columns left to right, rows top to bottom: From > To for rows).
struct TGridSpan {
    int32_t Index = 0;
    double From = 0, To = 0;
};

// What one pass shows of a table along one axis, in picture coordinates:
// the columns (rows) that reach into From .. To, and of those that begin less
// than Step after the last one shown (a device pixel), none. So a pass shows
// at most what the part holds in pixels. The default shows every one.
struct TGridAxisView {
    double From = -std::numeric_limits<double>::infinity();
    double To = std::numeric_limits<double>::infinity();
    double Step = 0;
};

class TGridFigure : public TNoAttrsRectFigure {
public:
    // 2 x 2, the four default sets complete (from the program-wide defaults),
    // fields substituted.
    TGridFigure();
    ~TGridFigure() override;

    const TGridContents& Contents() const { return contents_; }
    TGridContents& Contents() { return contents_; }
    const TGridFormats& Formats() const { return formats_; }
    TGridFormats& Formats() { return formats_; }
    TFormatDataList& CellFormat() { return cellFormat_; }
    TFormatDataList& RowFormat() { return rowFormat_; }
    TFormatDataList& ColFormat() { return colFormat_; }
    TFormatDataList& GridFormat() { return gridFormat_; }
    const TFormatDataList& CellFormat() const { return cellFormat_; }
    const TFormatDataList& RowFormat() const { return rowFormat_; }
    const TFormatDataList& ColFormat() const { return colFormat_; }
    const TFormatDataList& GridFormat() const { return gridFormat_; }
    int32_t ColCount() const { return colCount_; }
    int32_t RowCount() const { return rowCount_; }
    int32_t LeftCol() const { return leftCol_; }
    int32_t TopRow() const { return topRow_; }
    bool FieldSubstitution() const { return fieldSubstitution_; }

    std::string GetText(int32_t col, int32_t row) const { return contents_.GetText(col, row); }
    // Fires the change when the contents changed.
    void SetText(int32_t col, int32_t row, const std::string& text);
    // Nothing when equal; else stores, drops cells and formats outside the
    // size and empty formats, fires the change and tells the editing window.
    void SetColCount(int32_t count);
    void SetRowCount(int32_t count);
    // Fire the change when the value differs.
    void SetLeftCol(int32_t col);
    void SetTopRow(int32_t row);
    void SetFieldSubstitution(bool on);
    bool HasFormat(int32_t col, int32_t row) const { return formats_.Find(col, row) != nullptr; }
    // Fires the change when a format went.
    void DropFormat(int32_t col, int32_t row);
    // Contents and formats together; each fires the change.
    void InsertColsRows(const TGridShift& shift);
    void DeleteColsRows(const TGridShift& shift);

    // Element resolution. Column: (col, -1), else ColFormat. Row: (-1, row),
    // else RowFormat. Cell text elements (font, text format, indents):
    // (col, row), (-1, row), (col, -1), CellFormat. A cell's own fill and
    // pens: only (col, row). Nil when nothing holds the element.
    const TGridElementValue* ColElement(int32_t col, int element) const;
    const TGridElementValue* RowElement(int32_t row, int element) const;
    const TGridElementValue* CellTextElement(int32_t col, int32_t row, int element) const;
    const TGridElementValue* CellOwnElement(int32_t col, int32_t row, int element) const;
    // 0 when absent.
    double ColWidth(int32_t col) const;
    double RowHeight(int32_t row) const;

    // The shown columns from LeftCol and rows from TopRow, cut at the
    // rectangle, within the view: those that begin inside the rectangle and
    // take room (a width or height that is not positive takes none). Columns
    // that share ColFormat's width are passed over in one step where none of
    // them is shown, so the cost follows the spans shown and the formats,
    // never the counts.
    std::vector<TGridSpan> ShownColumns(const TGridAxisView& view = {}) const;
    std::vector<TGridSpan> ShownRows(const TGridAxisView& view = {}) const;
    // Where the last column (row) with room ends: the right (bottom) edge of
    // the shown part of the table.
    double ShownRight() const;
    double ShownBottom() const;
    // The rectangle of a shown cell; false when the cell is not shown.
    bool GetCellRect(int32_t col, int32_t row, Geomet::TDRect& rect) const;

    // Rows joined with CR LF, cells with a tab; a text holding a double
    // quote or a control character is quoted with its quotes doubled.
    std::string CopyText() const;
    // Lines end at CR LF or LF outside double quotes (a final line break adds
    // no line); fields end at tabs outside quotes; a quoted field loses its
    // quotes and its doubled quotes are undoubled. RowCount becomes the line
    // count, ColCount grows to the widest line; other cells keep their texts.
    void PasteText(const std::string& text);
    void CopyToClipboard() const;
    // Nothing when the clipboard holds no text.
    void PasteFromClipboard();
    static bool CanPaste();

    // The open editing window (nil: none); the figure owns it.
    TGridFigureEditorLink* Editor() const { return editor_.get(); }
    void SetEditor(std::unique_ptr<TGridFigureEditorLink> editor) { editor_ = std::move(editor); }
    void CloseEditors() override { editor_.reset(); }

    // "Ячейки", "Строки", "Столбцы", "Таблица" (the four default sets),
    // "КолСтолбцов", "КолСтрок", "ЛевСтолбец", "ВерхСтрока", "ЗаменаПолей".
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;
    // The counts and the first column and row go through their setters;
    // whether the value changed.
    bool SetPropValue(int32_t propId, TProp& prop) override;

    // Negative counts or first column or row, and a size beyond the cell
    // bound (a count of 0 counting as 1), raise EReadError.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The rectangle grown on each side by half the width of that side's
    // solid, non-zero GridFormat pen.
    void UpdateBounds() override;
    // The fills of the table, columns, rows and cells, the texts, then the
    // pens of the table border, columns, rows and cells; in the XOR outline
    // mode only the rectangle. An edge is drawn only when both its ends lie
    // in the rectangle. Only what reaches the device's clip rectangle is
    // painted, at most one column or row per device pixel.
    void Paint(const TPaintParams& params) override;
    // The pens, fills and fonts of the column, row and cell formats (the
    // four default sets are not visited).
    void CollectColors(TPalColors& palette) const override;

private:
    void SizeChanged();
    // One cell's text inside its rectangle cell (picture coordinates).
    void PaintCellText(const TPaintParams& params, int32_t col, int32_t row, std::string text,
                       const Geomet::TDRect& cell) const;

    TGridContents contents_;
    TGridFormats formats_;
    TFormatDataList cellFormat_, rowFormat_, colFormat_, gridFormat_;
    int32_t colCount_ = 2, rowCount_ = 2, leftCol_ = 0, topRow_ = 0;
    bool fieldSubstitution_ = true;
    std::unique_ptr<TGridFigureEditorLink> editor_;
};

// The table's figure kind (7, "Таблица") with the rectangle creation tool;
// its automation object and its editor's menu come with the designer side.
class TGridFigureSource : public TStdFigureSource {
public:
    TGridFigureSource();
    // TZePictureGridFigure.
    ComPtr<IDispatch> CreateAutomationObject(IUnknown* owner, TFigure& figure) const override;

protected:
    ~TGridFigureSource() override = default;
};

// For a single selected table: paste and copy of its texts and its editor.
class TGridFigureEditor : public TFigureEditor {
public:
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TGridFigureEditor() override = default;
};

// Adds a TGridFigureSource and a TGridFigureEditor to source.
void RegisterGridFigureSource(TPictureSource& source);

// The parts of pasted text: lines of fields, as PasteText reads them.
std::vector<std::vector<std::string>> SplitGridClipboardText(std::string_view text);
// One cell's text as CopyText writes it.
std::string QuoteGridClipboardText(const std::string& text);

} // namespace korvo
