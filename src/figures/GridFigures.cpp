// The table figure's model: element table, format sets and lists, contents,
// the figure's data and stream form, resolution, geometry and clipboard text.
#include "figures/GridFigures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>

#include "base/ZeSysUtilsStreams.h"
#include "figures/GridFormatProps.h"
#include "figures/ObjProps.h"
#include "geometry/Geomet.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ClipboardUtils.h"

namespace korvo {

using Geomet::TDRect;

// Holds a table as sparse lists of formats and texts, and derives effective formats, cell
// rectangles, stream data and clipboard text from them. A list entry with -1 for its row stands
// for a whole column, and one with -1 for its column for a whole row; lookups try such entries
// before the figure's shared sets. Geometry is not cached: each query builds a TGridAxis from the
// rectangle, the sizes and the first shown index, with the same code for columns and rows.
// InitGridFiguresUnit fills the default formats that new sets copy from, and DoneGridFiguresUnit
// drops them.
const std::array<TGridElementDef, kGridElementCount> GridElementDefs{{
    {zegfFont, "Шрифт"},
    {zegfTextFormat, "ФорматТекста"},
    {zegfLeftIndent, "ЛевОтступ"},
    {zegfTopIndent, "ВерхОтступ"},
    {zegfRightIndent, "ПравОтступ"},
    {zegfBottomIndent, "НижнОтступ"},
    {zegfBrush, "Закраска"},
    {zegfLeftPen, "ЛевГраница"},
    {zegfTopPen, "ВерхГраница"},
    {zegfRightPen, "ПравГраница"},
    {zegfBottomPen, "НижнГраница"},
    {zegfColWidth, "ШирСтолбца"},
    {zegfRowHeight, "ВысСтроки"},
}};

// Entry i is the name id of element i, so it runs parallel to GridElementDefs; all are 0 until
// InitGridFiguresUnit has run.
std::array<int, kGridElementCount> GridElementNameIDs{};

int pnGridCells, pnGridRows, pnGridCols, pnGridTable, pnGridColCount, pnGridRowCount, pnGridLeftCol,
    pnGridTopRow, pnGridFieldSubstitution;

namespace {

constexpr int32_t kGridDefaultTextFormat = zetfHorAlignCenter | zetfVerAlignCenter;
// In metres: 20 mm wide and 8 mm high.
constexpr double kGridDefaultColWidth = 0.02, kGridDefaultRowHeight = 0.008;
// The figure's data changed from this version on: FieldSubstitution is stored.
constexpr uint16_t kGridFieldSubstitutionVersion = 283;
// The most cells a stored table may have, a count of 0 counting as 1: a
// damaged count stops the read rather than a table whose every cell, column
// or row a copy or an editor would visit.
constexpr int64_t kGridMaxStoredCells = int64_t(1) << 22;
// Not among the platform's constants: the OEM text format.
constexpr uint32_t kGridOemTextFormat = 7;

const TNameInfo kGridPropNames[] = {
    {&pnGridCells, "Ячейки"},
    {&pnGridRows, "Строки"},
    {&pnGridCols, "Столбцы"},
    {&pnGridTable, "Таблица"},
    {&pnGridColCount, "КолСтолбцов"},
    {&pnGridRowCount, "КолСтрок"},
    {&pnGridLeftCol, "ЛевСтолбец"},
    {&pnGridTopRow, "ВерхСтрока"},
    {&pnGridFieldSubstitution, "ЗаменаПолей"},
};

// A function-local static exists from its first use, so the slot can be asked for at any time; it
// is null before InitGridFiguresUnit and after DoneGridFiguresUnit.
std::unique_ptr<TFormatDataList>& GridDefaultFormatsSlot() {
    static std::unique_ptr<TFormatDataList> set;
    return set;
}

bool IsGridFontElement(int element) {
    return element == geFont;
}
bool IsGridPenElement(int element) {
    // Relies on the four pen elements having consecutive indexes.
    return element >= geLeftPen && element <= geBottomPen;
}

// Writes no type tag. ReadGridElementValue picks the reader by element index alone, so a slot must
// hold the type that belongs to its element, or every later read is out of step.
void WriteGridElementValue(TStream& stream, const TGridElementValue& value) {
    std::visit(
        [&stream](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The last branch takes whatever the others leave, so a new alternative of the variant
            // needs a branch before it.
            if constexpr (std::is_same_v<T, TFontInfo>)
                WriteFontInfoRecord(stream, v);
            else if constexpr (std::is_same_v<T, int32_t>)
                StreamWriteInteger(stream, v);
            else if constexpr (std::is_same_v<T, double>)
                StreamWriteDouble(stream, v);
            else if constexpr (std::is_same_v<T, TBrushInfo>)
                WriteBrushInfo(stream, v);
            else
                WritePenInfo(stream, v);
        },
        value);
}

TGridElementValue ReadGridElementValue(TStream& stream, int element) {
    if (IsGridFontElement(element)) return ReadFontInfoRecord(stream);
    if (element == geTextFormat) return StreamReadInteger(stream);
    if (element == geBrush) return ReadBrushInfo(stream);
    if (IsGridPenElement(element)) return ReadPenInfo(stream);
    // What remains are the four indents, the column width and the row height, all doubles.
    return StreamReadDouble(stream);
}

bool SameGridElementValue(const TGridElementValue& a, const TGridElementValue& b) {
    // Must come first: std::get below throws when b holds another alternative than a.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            const T& w = std::get<T>(b);
            if constexpr (std::is_same_v<T, TFontInfo>)
                return SameFontInfo(v, w);
            else if constexpr (std::is_same_v<T, TBrushInfo>)
                return SameBrushInfo(v, w);
            else if constexpr (std::is_same_v<T, TPenInfo>)
                return SamePenInfo(v, w);
            else
                return v == w;
        },
        a);
}

// Insert or delete along one axis; false when the key is deleted.
bool ShiftGridKey(int32_t& key, int32_t from, int32_t count, bool insert) {
    // A key of -1 means a whole row or column and has no place along this axis, so it never moves.
    // Inserting 3 at 2 turns key 5 into 8 and leaves 1 alone.
    if (key < 0 || count <= 0 || key < from) return true;
    if (insert) {
        key += count;
        return true;
    }
    // Deleting 3 from 2 removes keys 2 to 4 and turns 5 into 2. The sum is taken in 64 bits so
    // that it can't overflow for a large from or count.
    if (int64_t(key) < int64_t(from) + count) return false;
    key -= count;
    return true;
}

// Applies a shift to a key pair; false when the position goes.
bool ShiftGridPosition(int32_t& col, int32_t& row, const TGridShift& shift, bool insert) {
    // When the column is deleted the row is not shifted any more, which does no harm because the
    // callers erase such an entry.
    return ShiftGridKey(col, shift.ColFrom, shift.ColCount, insert) &&
           ShiftGridKey(row, shift.RowFrom, shift.RowCount, insert);
}

// Half the width of a solid, non-zero pen in metres.
double GridPenHalfWidth(const TPenInfo* pen) {
    if (!pen || pen->Style != 0 || pen->Width == 0) return 0;
    // The division by 2000 takes half the width and turns thousandths into metres: width 1 at
    // scale 1 gives 0.0005.
    return pen->Width * pen->ForZoomScale / 2000;
}

} // namespace

TGridElementValue GridElementDefault(int element) {
    // Throws for an index outside the table. The values below don't depend on the default set, so
    // they also serve to fill that set in the first place.
    CheckGridElementIndex(element);
    switch (element) {
    case geFont:
        return InitFontInfo();
    case geTextFormat:
        return kGridDefaultTextFormat;
    case geBrush:
        return InitBrushInfo();
    case geColWidth:
        return kGridDefaultColWidth;
    case geRowHeight:
        return kGridDefaultRowHeight;
    default:
        break;
    }
    if (IsGridPenElement(element)) return InitPenInfo();
    return 0.0; // indents
}

void CheckGridElementIndex(int element) {
    if (element < 0 || element >= kGridElementCount)
        throw EReadError("Некорректный тип формата таблицы: " + std::to_string(element));
}

// ---- TFormatDataList

const TGridElementValue* TFormatDataList::GetElement(int element) const {
    // Gives null for a bad index as for an empty slot, where GetOrCreateElement throws. The
    // pointer leads into the slot itself and is good only until that slot is emptied.
    if (element < 0 || element >= kGridElementCount) return nullptr;
    const auto& slot = slots_[size_t(element)];
    return slot ? &*slot : nullptr;
}

TGridElementValue& TFormatDataList::GetOrCreateElement(int element) {
    CheckGridElementIndex(element);
    auto& slot = slots_[size_t(element)];
    if (!slot) {
        // The default set fills itself through this method too. It must not look in its own empty
        // slot then, so it takes the built-in value, as does any set when there is no default set.
        const TFormatDataList* defaults = GridDefaultFormats();
        const TGridElementValue* value =
            defaults && defaults != this ? defaults->GetElement(element) : nullptr;
        slot = value ? *value : GridElementDefault(element);
    }
    return *slot;
}

// True only if the slot held a value, so a caller can tell whether anything changed.
bool TFormatDataList::DropElement(int element) {
    if (element < 0 || element >= kGridElementCount) return false;
    auto& slot = slots_[size_t(element)];
    const bool had = slot.has_value();
    slot.reset();
    return had;
}

void TFormatDataList::Clear() {
    for (auto& slot : slots_)
        slot.reset();
}

bool TFormatDataList::IsEmpty() const {
    return Elements() == 0;
}

TGridElementMask TFormatDataList::Elements() const {
    TGridElementMask mask = 0;
    for (int i = 0; i < kGridElementCount; ++i)
        if (slots_[size_t(i)]) mask |= GridElementBit(i);
    return mask;
}

void TFormatDataList::EnsureFormats(TGridElementMask mask) {
    // Slots that already hold a value keep it; only the missing ones get a default.
    for (int i = 0; i < kGridElementCount; ++i)
        if (mask & GridElementBit(i)) GetOrCreateElement(i);
}

void TFormatDataList::CopyElement(int element, const TFormatDataList& source) {
    if (element < 0 || element >= kGridElementCount) return;
    // An empty source slot empties this one as well. SetElements relies on that to remove
    // elements.
    slots_[size_t(element)] = source.slots_[size_t(element)];
}

void TFormatDataList::CopyElements(TGridElementMask mask, const TFormatDataList& source) {
    for (int i = 0; i < kGridElementCount; ++i)
        if (mask & GridElementBit(i)) CopyElement(i, source);
}

void TFormatDataList::Assign(const TFormatDataList* source) {
    if (!source) {
        Clear();
        return;
    }
    slots_ = source->slots_;
}

// An empty slot differs from a filled one even when the filled one holds the default value.
bool TFormatDataList::SameAs(const TFormatDataList& other) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const auto& a = slots_[i];
        const auto& b = other.slots_[i];
        if (a.has_value() != b.has_value()) return false;
        if (a && !SameGridElementValue(*a, *b)) return false;
    }
    return true;
}

// The stream holds a count byte and then that many pairs of element index and value, without the
// empty slots.
void TFormatDataList::LoadFromStream(TStream& stream) {
    Clear();
    const uint8_t count = StreamReadByte(stream);
    if (count > kGridElementCount)
        throw EReadError("Некорректное число элементов формата таблицы: " + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        const int element = StreamReadByte(stream);
        // The index comes from the stream, so it is checked before it selects a slot or a reader.
        // An element that occurs twice keeps its later value.
        CheckGridElementIndex(element);
        slots_[size_t(element)] = ReadGridElementValue(stream, element);
    }
}

void TFormatDataList::SaveToStream(TStream& stream) const {
    // The count must equal the number of pairs written below, or loading would stop too early or
    // run on into the next data.
    StreamWriteByte(stream, uint8_t(std::count_if(slots_.begin(), slots_.end(),
                                                  [](const auto& s) { return s.has_value(); })));
    for (int i = 0; i < kGridElementCount; ++i) {
        if (!slots_[size_t(i)]) continue;
        StreamWriteByte(stream, uint8_t(i));
        WriteGridElementValue(stream, *slots_[size_t(i)]);
    }
}

TFormatDataList* GridDefaultFormats() {
    return GridDefaultFormatsSlot().get();
}

void InitGridFiguresUnit() {
    auto& set = GridDefaultFormatsSlot();
    // A repeated call changes nothing. The set goes into its slot before it is filled, which is
    // why GetOrCreateElement must recognise it as the default set.
    if (set) return;
    set = std::make_unique<TFormatDataList>();
    set->EnsureFormats(kGridAllElements);
    TLangStrings& strings = LangStrings();
    strings.ResolveIDs(kGridPropNames);
    for (int i = 0; i < kGridElementCount; ++i)
        GridElementNameIDs[size_t(i)] = strings.Add(GridElementDefs[size_t(i)].Name);
    RegisterGridFormatPropEditors();
}

void DoneGridFiguresUnit() {
    GridDefaultFormatsSlot().reset();
}

// ---- TGridFormat, TGridFormats

void TGridFormat::LoadFromStream(TStream& stream) {
    // The element set comes first and the two keys last, as SaveToStream writes them.
    TFormatDataList::LoadFromStream(stream);
    Col = StreamReadInteger(stream);
    Row = StreamReadInteger(stream);
}

void TGridFormat::SaveToStream(TStream& stream) const {
    TFormatDataList::SaveToStream(stream);
    StreamWriteInteger(stream, Col);
    StreamWriteInteger(stream, Row);
}

TGridFormat* TGridFormats::Find(int32_t col, int32_t row) const {
    // A linear search with exact keys: -1 matches only an entry stored under -1 and is no
    // wildcard. Formats are held by pointer, so the result survives additions, but not the removal
    // of its entry.
    for (const auto& format : items_)
        if (format->Col == col && format->Row == row) return format.get();
    return nullptr;
}

TGridFormat& TGridFormats::FindOrAdd(int32_t col, int32_t row) {
    if (TGridFormat* format = Find(col, row)) return *format;
    items_.push_back(std::make_unique<TGridFormat>(col, row));
    return *items_.back();
}

bool TGridFormats::Remove(int32_t col, int32_t row) {
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [&](const auto& f) { return f->Col == col && f->Row == row; });
    if (at == items_.end()) return false;
    items_.erase(at);
    return true;
}

void TGridFormats::Assign(const TGridFormats& other) {
    // The copy is completed before items_ is replaced, so assigning a list to itself works and a
    // failed allocation leaves the old list whole.
    std::vector<std::unique_ptr<TGridFormat>> copy;
    copy.reserve(other.items_.size());
    for (const auto& format : other.items_)
        copy.push_back(std::make_unique<TGridFormat>(*format));
    items_ = std::move(copy);
}

bool TGridFormats::Trim(int32_t colCount, int32_t rowCount) {
    // Entries for whole rows and columns stay, even at a count of 0, as -1 is below it. Entries
    // without elements go too, so the result can be true although every key was in range.
    const size_t before = items_.size();
    std::erase_if(items_,
                  [&](const auto& f) { return f->Col >= colCount || f->Row >= rowCount || f->IsEmpty(); });
    return items_.size() != before;
}

void TGridFormats::GetElements(const TGridRect& rect, TGridElementMask mask, TFormatDataList& target) const {
    // Cells are visited column by column from the top, and each overwrites what target got before,
    // so the last cell holding an element wins. Elements that no cell holds stay as they were in
    // target. The 64-bit counters let the loops end even when an edge is the largest int32_t.
    for (int64_t col = rect.Left; col <= rect.Right; ++col)
        for (int64_t row = rect.Top; row <= rect.Bottom; ++row) {
            const TGridFormat* format = Find(int32_t(col), int32_t(row));
            if (!format) continue;
            for (int i = 0; i < kGridElementCount; ++i)
                if ((mask & GridElementBit(i)) && format->HasElement(i)) target.CopyElement(i, *format);
        }
}

void TGridFormats::SetElements(const TGridRect& rect, TGridElementMask mask, const TFormatDataList& source) {
    // When the source holds none of the masked elements, the call only removes them, so no entry
    // is created for a cell that has none.
    const bool sourceHolds = (source.Elements() & mask) != 0;
    for (int64_t col = rect.Left; col <= rect.Right; ++col)
        for (int64_t row = rect.Top; row <= rect.Bottom; ++row) {
            TGridFormat* format = Find(int32_t(col), int32_t(row));
            if (!format) {
                if (!sourceHolds) continue;
                format = &FindOrAdd(int32_t(col), int32_t(row));
            }
            format->CopyElements(mask, source);
            // An entry left without elements is dropped, because no entry means the same to the
            // lookups.
            if (format->IsEmpty()) Remove(int32_t(col), int32_t(row));
        }
}

void TGridFormats::InsertColsRows(const TGridShift& shift) {
    for (auto& format : items_)
        ShiftGridPosition(format->Col, format->Row, shift, true);
}

void TGridFormats::DeleteColsRows(const TGridShift& shift) {
    // The predicate also shifts the keys it keeps. That works because std::erase_if calls it
    // exactly once for each entry; a second call would shift a key twice.
    std::erase_if(items_, [&](auto& f) { return !ShiftGridPosition(f->Col, f->Row, shift, false); });
}

void TGridFormats::LoadFromStream(TStream& stream) {
    items_.clear();
    const int32_t count = StreamReadInteger(stream);
    // An entry takes at least 9 bytes: one for the element count and four for each of the two
    // keys.
    CheckStreamCount(stream, count, 9, "table format count");
    for (int32_t i = 0; i < count; ++i) {
        auto format = std::make_unique<TGridFormat>();
        format->LoadFromStream(stream);
        // If a key occurs twice in the stream, the later entry replaces the earlier one, so keys
        // stay unique.
        Remove(format->Col, format->Row);
        items_.push_back(std::move(format));
    }
}

void TGridFormats::SaveToStream(TStream& stream) const {
    StreamWriteInteger(stream, Count());
    for (const auto& format : items_)
        format->SaveToStream(stream);
}

// ---- TGridContents

const TGridCell* TGridContents::Find(int32_t col, int32_t row) const {
    for (const TGridCell& cell : items_)
        if (cell.Col == col && cell.Row == row) return &cell;
    return nullptr;
}

std::string TGridContents::GetText(int32_t col, int32_t row) const {
    const TGridCell* cell = Find(col, row);
    // A cell without an entry reads as empty text; SetText stores no empty texts, so the two can't
    // be told apart.
    return cell ? cell->Text : std::string();
}

// Returns whether the contents changed, and keeps one entry at most for a cell. Setting empty text
// erases the entry, and repeating the present text counts as no change.
bool TGridContents::SetText(int32_t col, int32_t row, const std::string& text) {
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [&](const TGridCell& c) { return c.Col == col && c.Row == row; });
    if (at == items_.end()) {
        if (text.empty()) return false;
        items_.push_back({col, row, text});
        return true;
    }
    if (text.empty()) {
        items_.erase(at);
        return true;
    }
    if (at->Text == text) return false;
    at->Text = text;
    return true;
}

bool TGridContents::Trim(int32_t colCount, int32_t rowCount) {
    return std::erase_if(items_, [&](const TGridCell& c) { return c.Col >= colCount || c.Row >= rowCount; }) >
           0;
}

void TGridContents::InsertColsRows(const TGridShift& shift) {
    for (TGridCell& cell : items_)
        ShiftGridPosition(cell.Col, cell.Row, shift, true);
}

void TGridContents::DeleteColsRows(const TGridShift& shift) {
    // As in TGridFormats, the predicate both tests and shifts, once for each cell.
    std::erase_if(items_, [&](TGridCell& c) { return !ShiftGridPosition(c.Col, c.Row, shift, false); });
}

void TGridContents::LoadFromStream(TStream& stream) {
    items_.clear();
    const int32_t count = StreamReadInteger(stream);
    CheckStreamCount(stream, count, 9, "table cell count");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t col = StreamReadInteger(stream);
        const int32_t row = StreamReadInteger(stream);
        const std::string text = StreamReadStr(stream);
        // Erasing first puts a repeated cell at its later place with its later text; otherwise it
        // would be updated where it first stood. Empty texts in the stream leave no entry.
        SetText(col, row, {});
        SetText(col, row, text);
    }
}

void TGridContents::SaveToStream(TStream& stream) const {
    StreamWriteInteger(stream, Count());
    for (const TGridCell& cell : items_) {
        StreamWriteInteger(stream, cell.Col);
        StreamWriteInteger(stream, cell.Row);
        StreamWriteStr(stream, cell.Text);
    }
}

bool TGridContents::operator==(const TGridContents& other) const {
    if (items_.size() != other.items_.size()) return false;
    // Compares the lists in order, so two tables with equal texts entered in a different order are
    // unequal.
    for (size_t i = 0; i < items_.size(); ++i) {
        const TGridCell &a = items_[i], &b = other.items_[i];
        if (a.Col != b.Col || a.Row != b.Row || a.Text != b.Text) return false;
    }
    return true;
}

// ---- TGridFigure

TGridFigure::TGridFigure() {
    // Each set is filled only with the elements of its own mask, taken from the default set if it
    // exists by then and from the built-in values if not.
    cellFormat_.EnsureFormats(kGridCellFormatMask);
    rowFormat_.EnsureFormats(kGridRowFormatMask);
    colFormat_.EnsureFormats(kGridColFormatMask);
    gridFormat_.EnsureFormats(kGridGridFormatMask);
}

TGridFigure::~TGridFigure() = default;

void TGridFigure::SetText(int32_t col, int32_t row, const std::string& text) {
    if (contents_.SetText(col, row, text)) Changed();
}

void TGridFigure::SizeChanged() {
    // Texts and formats outside the new size are dropped for good: shrinking and growing again
    // doesn't bring them back. The editor is told last, when the figure is already consistent.
    contents_.Trim(colCount_, rowCount_);
    formats_.Trim(colCount_, rowCount_);
    Changed();
    if (editor_) editor_->SizeChanged(colCount_, rowCount_);
}

void TGridFigure::SetColCount(int32_t count) {
    // Leaving early for an equal count avoids a trim, a change notice and a call to the editor.
    if (count == colCount_) return;
    colCount_ = count;
    SizeChanged();
}

void TGridFigure::SetRowCount(int32_t count) {
    if (count == rowCount_) return;
    rowCount_ = count;
    SizeChanged();
}

void TGridFigure::SetLeftCol(int32_t col) {
    // The value isn't limited here; GridAxisOf takes a negative first column as 0, and one past
    // the last column shows none.
    StoreChanged(leftCol_, col);
}

void TGridFigure::SetTopRow(int32_t row) {
    StoreChanged(topRow_, row);
}

void TGridFigure::SetFieldSubstitution(bool on) {
    StoreChanged(fieldSubstitution_, on);
}

void TGridFigure::DropFormat(int32_t col, int32_t row) {
    if (formats_.Remove(col, row)) Changed();
}

void TGridFigure::InsertColsRows(const TGridShift& shift) {
    // Only keys move; the column and row counts stay for the caller to set.
    contents_.InsertColsRows(shift);
    formats_.InsertColsRows(shift);
    Changed();
}

void TGridFigure::DeleteColsRows(const TGridShift& shift) {
    // Must run before the counts are lowered. To delete column 1 of 5, the text of column 4 first
    // moves to 3 and SetColCount(4) then keeps it; in the other order SizeChanged would trim that
    // text before it could move.
    contents_.DeleteColsRows(shift);
    formats_.DeleteColsRows(shift);
    Changed();
}

const TGridElementValue* TGridFigure::ColElement(int32_t col, int element) const {
    // The search goes on for each element separately: a column's entry that sets only a brush
    // still takes its width from colFormat_.
    if (const TGridFormat* format = formats_.Find(col, -1))
        if (const TGridElementValue* value = format->GetElement(element)) return value;
    return colFormat_.GetElement(element);
}

const TGridElementValue* TGridFigure::RowElement(int32_t row, int element) const {
    if (const TGridFormat* format = formats_.Find(-1, row))
        if (const TGridElementValue* value = format->GetElement(element)) return value;
    return rowFormat_.GetElement(element);
}

const TGridElementValue* TGridFigure::CellTextElement(int32_t col, int32_t row, int element) const {
    // The order is the precedence: the cell, then its row, then its column, and cellFormat_ last.
    // If row 2 and column 3 both set a font, the cell where they cross gets the row's.
    const std::pair<int32_t, int32_t> keys[] = {{col, row}, {-1, row}, {col, -1}};
    for (const auto& [c, r] : keys)
        if (const TGridFormat* format = formats_.Find(c, r))
            if (const TGridElementValue* value = format->GetElement(element)) return value;
    return cellFormat_.GetElement(element);
}

const TGridElementValue* TGridFigure::CellOwnElement(int32_t col, int32_t row, int element) const {
    // Looks at the cell's own entry only and inherits nothing, so null means that the cell itself
    // doesn't set the element.
    const TGridFormat* format = formats_.Find(col, row);
    return format ? format->GetElement(element) : nullptr;
}

double TGridFigure::ColWidth(int32_t col) const {
    // Gives the width as stored, even if it is negative, while the layout counts such a width as
    // no room.
    const TGridElementValue* value = ColElement(col, geColWidth);
    const double* width = value ? std::get_if<double>(value) : nullptr;
    return width ? *width : 0;
}

double TGridFigure::RowHeight(int32_t row) const {
    const TGridElementValue* value = RowElement(row, geRowHeight);
    const double* height = value ? std::get_if<double>(value) : nullptr;
    return height ? *height : 0;
}

// ---- Cell geometry
//
// Each axis is laid out as offsets from the rectangle's start edge (the left
// edge for columns, the top edge for rows). Columns (rows) without a size of
// their own share ColFormat's width (RowFormat's height); runs of them that
// show nothing are passed over in one step, so the layout costs the spans it
// gives and the formats, never the counts.

namespace {

// The room a size takes: a size that is not positive, or not a number, takes none.
double GridRoom(const TGridElementValue* value) {
    const double* size = value ? std::get_if<double>(value) : nullptr;
    return size && *size > 0 ? *size : 0;
}

// One axis of a table.
struct TGridAxis {
    int64_t First = 0;  // the first column shown at the start edge
    int64_t Count = 0;  // the column count
    double Start = 0;   // the coordinate of the start edge
    double End = 0;     // and of the far edge
    double Direction = 1; // of the offsets in coordinates: 1 rightwards, -1 downwards
    double Length = 0;  // of the rectangle
    double Shared = 0;  // the room of a column without a size of its own
    std::map<int64_t, double> Own; // the room of the others, from First to Count - 1

    // The room of n columns without a size of their own.
    double SharedRoom(int64_t n) const { return n > 0 ? double(n) * Shared : 0; }
    // For rows the direction is -1: with the top edge at 0.5, the coordinate 0.25 has the offset
    // 0.25.
    double ToOffset(double coordinate) const { return Direction * (coordinate - Start); }
    // An offset as a coordinate; one at the far edge is that edge exactly.
    double ToCoordinate(double offset) const { return offset >= Length ? End : Start + Direction * offset; }
};

TGridAxis GridAxisOf(const TGridFigure& table, bool columns) {
    const TDRect r = table.GetRect();
    TGridAxis axis;
    axis.First = std::max(columns ? table.LeftCol() : table.TopRow(), 0);
    axis.Count = columns ? table.ColCount() : table.RowCount();
    // Rows are counted from the top, so their axis starts at Y2 and runs down to Y1.
    axis.Start = columns ? r.X1 : r.Y2;
    axis.End = columns ? r.X2 : r.Y1;
    axis.Direction = columns ? 1 : -1;
    axis.Length = columns ? r.X2 - r.X1 : r.Y2 - r.Y1;
    const int element = columns ? geColWidth : geRowHeight;
    axis.Shared = GridRoom((columns ? table.ColFormat() : table.RowFormat()).GetElement(element));
    const TGridFormats& formats = table.Formats();
    for (int32_t i = 0; i < formats.Count(); ++i) {
        const TGridFormat& format = formats.Item(i);
        const int32_t index = columns ? format.Col : format.Row;
        const int32_t other = columns ? format.Row : format.Col;
        // Only an entry for a whole column (row) can set its size, so entries for single cells are
        // passed over, as are columns scrolled off or past the count.
        if (other != -1 || index < axis.First || index >= axis.Count) continue;
        // An entry without a size leaves the column on the shared one, but a stored size of 0 is
        // recorded and hides the column.
        if (const TGridElementValue* size = format.GetElement(element)) axis.Own[index] = GridRoom(size);
    }
    return axis;
}

// The spans of the axis that reach into from .. to and begin at least step
// after the last one shown; offsets from the start edge.
std::vector<TGridSpan> LayOutGridAxis(const TGridAxis& axis, double from, double to, double step) {
    std::vector<TGridSpan> spans;
    double at = 0; // where the next column begins
    double next = -std::numeric_limits<double>::infinity(); // the least offset a span may begin at
    const auto show = [&](int64_t index, double size) {
        // A span that only touches from still counts. Requiring at >= next drops columns that
        // begin less than step after the last one shown, so very narrow columns don't each yield a
        // span.
        if (size > 0 && at + size >= from && at >= next) {
            spans.push_back({int32_t(index), at, std::min(at + size, axis.Length)});
            next = at + step;
        }
        // Columns that are not shown still take their room, or the later ones would be misplaced.
        at += size;
    };
    auto own = axis.Own.begin();
    // Stops at the far edge of the rectangle or past the view, whichever comes first. The map is
    // ordered by index, so own keeps pace with the loop.
    for (int64_t index = axis.First; index < axis.Count && at < axis.Length && at <= to;) {
        if (own != axis.Own.end() && own->first == index) {
            show(index, own->second);
            ++own;
            ++index;
            continue;
        }
        // Columns index .. end - 1 share one size.
        const int64_t end = own != axis.Own.end() ? own->first : axis.Count;
        const double size = axis.Shared;
        if (size <= 0) {
            // Columns without room can't show or move anything, so the whole run up to the next
            // column with its own size is passed over.
            index = end;
            continue;
        }
        // Those that end before the view or begin before next go at once.
        const double passed = std::floor((std::max(from - size, next) - at) / size);
        // With size 0.25, from 1, at 0 and nothing shown yet, passed is (1 - 0.25) / 0.25 = 3:
        // columns 0 to 2 are skipped and column 3, which ends at 1, is the first shown.
        if (passed >= 1) {
            // Compared as a double before the cast, because passed can be larger than an int64_t
            // holds. The skip never goes past the run, as the next column has its own size.
            const int64_t n = passed < double(end - index) ? int64_t(passed) : end - index;
            at += axis.SharedRoom(n);
            index += n;
            continue;
        }
        show(index, size);
        ++index;
    }
    return spans;
}

// The span of one column, shown or not; false when it takes no room or
// begins outside the rectangle.
bool FindGridSpan(const TGridAxis& axis, int64_t index, TGridSpan& span) {
    if (index < axis.First || index >= axis.Count) return false;
    double at = 0;
    // Counts the columns before index that have their own size; the rest take the shared one. For
    // index 5 from First 0 with own sizes for 1 and 3, that leaves three shared ones.
    int64_t owned = 0;
    for (auto own = axis.Own.begin(); own != axis.Own.end() && own->first < index; ++own, ++owned)
        at += own->second;
    at += axis.SharedRoom(index - axis.First - owned);
    const auto own = axis.Own.find(index);
    const double size = own != axis.Own.end() ? own->second : axis.Shared;
    // Written as negations so that a value that is not a number is turned away too.
    if (!(size > 0) || !(at < axis.Length)) return false;
    span = {int32_t(index), at, std::min(at + size, axis.Length)};
    return true;
}

// Where the last column with room ends.
double GridAxisExtent(const TGridAxis& axis) {
    if (!(axis.Length > 0)) return 0;
    // Ten columns from First 2 with three own sizes leave 10 - 2 - 3 = 5 shared ones. When First
    // is past the count the number is negative, and SharedRoom gives 0.
    double total = axis.SharedRoom(axis.Count - axis.First - int64_t(axis.Own.size()));
    for (const auto& own : axis.Own)
        total += own.second;
    return std::min(total, axis.Length);
}

// A span in offsets as one in coordinates.
TGridSpan GridSpanAt(const TGridAxis& axis, const TGridSpan& span) {
    // For rows From becomes the upper edge and To the lower one, so From is the larger coordinate.
    return {span.Index, axis.ToCoordinate(span.From), axis.ToCoordinate(span.To)};
}

std::vector<TGridSpan> ShownGridSpans(const TGridAxis& axis, const TGridAxisView& view) {
    const double from = axis.ToOffset(view.From), to = axis.ToOffset(view.To);
    // On the row axis the view's lower coordinate has the larger offset, so the two are put in
    // order before the layout.
    std::vector<TGridSpan> spans = LayOutGridAxis(axis, std::min(from, to), std::max(from, to), view.Step);
    for (TGridSpan& span : spans)
        span = GridSpanAt(axis, span);
    return spans;
}

} // namespace

std::vector<TGridSpan> TGridFigure::ShownColumns(const TGridAxisView& view) const {
    return ShownGridSpans(GridAxisOf(*this, true), view);
}

std::vector<TGridSpan> TGridFigure::ShownRows(const TGridAxisView& view) const {
    return ShownGridSpans(GridAxisOf(*this, false), view);
}

double TGridFigure::ShownRight() const {
    const TGridAxis axis = GridAxisOf(*this, true);
    // This is the rectangle's own right edge when the columns fill it, and lies short of it when
    // they don't.
    return axis.ToCoordinate(GridAxisExtent(axis));
}

double TGridFigure::ShownBottom() const {
    const TGridAxis axis = GridAxisOf(*this, false);
    return axis.ToCoordinate(GridAxisExtent(axis));
}

bool TGridFigure::GetCellRect(int32_t col, int32_t row, TDRect& rect) const {
    const TGridAxis columns = GridAxisOf(*this, true);
    const TGridAxis rows = GridAxisOf(*this, false);
    TGridSpan c, r;
    // False for a cell scrolled off, past the counts, without room or beginning beyond the
    // rectangle; rect is then left unchanged.
    if (!FindGridSpan(columns, col, c) || !FindGridSpan(rows, row, r)) return false;
    c = GridSpanAt(columns, c);
    r = GridSpanAt(rows, r);
    // A row's To is its lower edge and so goes into Y1.
    rect = TDRect{c.From, r.To, c.To, r.From};
    return true;
}

std::string QuoteGridClipboardText(const std::string& text) {
    // Tabs and line breaks are below 32 and would otherwise split the field. The cast to uint8_t
    // keeps bytes from 128 up from counting as negative where char is signed. A text a"b comes out
    // as "a""b".
    const bool quote =
        std::any_of(text.begin(), text.end(), [](char ch) { return ch == '"' || uint8_t(ch) < 32; });
    if (!quote) return text;
    std::string quoted = "\"";
    for (const char ch : text) {
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    quoted += '"';
    return quoted;
}

std::vector<std::vector<std::string>> SplitGridClipboardText(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false; // the field began with a quote
    bool insideQuotes = false;
    bool lineOpen = false; // something of the current line was read
    const auto endField = [&] {
        // A quoted field had its doubled quotes resolved while it was read; doing it again here
        // would lose quotes that belong to the text.
        if (!quoted) {
            // As the text comes, with doubled quotes undoubled.
            std::string plain;
            for (size_t i = 0; i < field.size(); ++i) {
                plain += field[i];
                if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
            }
            field = std::move(plain);
        }
        fields.push_back(std::move(field));
        field.clear();
        quoted = false;
    };
    const auto endLine = [&] {
        endField();
        lines.push_back(std::move(fields));
        fields.clear();
        lineOpen = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // Between quotes, tabs and line breaks belong to the text. A doubled quote stands for one,
        // and a single one ends the quoted part.
        if (insideQuotes) {
            if (ch != '"') {
                field += ch;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                insideQuotes = false;
            }
            continue;
        }
        lineOpen = true;
        // A quote opens a quoted field only at its very start; later in a field it is an ordinary
        // character.
        if (ch == '"' && field.empty() && !quoted) {
            quoted = insideQuotes = true;
        } else if (ch == '\t') {
            endField();
        } else if (ch == '\n') {
            // A lone line feed ends a line as a CR LF pair does, while a lone carriage return
            // stays in the field.
            endLine();
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endLine();
            ++i;
        } else {
            field += ch;
        }
    }
    // Closes a last line that has no line break. After a final break nothing is open, so "a\r\n"
    // gives one line, and empty text gives none.
    if (lineOpen || insideQuotes) endLine();
    return lines;
}

std::string TGridFigure::CopyText() const {
    std::string text;
    for (int32_t row = 0; row < rowCount_; ++row) {
        // Breaks go between rows and not after the last, so pasting the text back doesn't depend
        // on a final line break.
        if (row > 0) text += "\r\n";
        for (int32_t col = 0; col < colCount_; ++col) {
            if (col > 0) text += '\t';
            text += QuoteGridClipboardText(GetText(col, row));
        }
    }
    return text;
}

void TGridFigure::PasteText(const std::string& text) {
    const auto lines = SplitGridClipboardText(text);
    if (lines.empty()) return;
    // The row count becomes the number of lines, whereas columns are only added: two lines of
    // three fields turn a table of five columns into two rows of five.
    SetRowCount(int32_t(lines.size()));
    size_t widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, line.size());
    SetColCount(std::max(colCount_, int32_t(widest)));
    // The size must be set before the texts, because SizeChanged trims by the current counts and
    // would drop texts put into columns not yet added. Cells beyond the end of a line keep their
    // text, while an empty field clears its cell.
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t col = 0; col < lines[row].size(); ++col)
            SetText(int32_t(col), int32_t(row), lines[row][col]);
}

void TGridFigure::CopyToClipboard() const {
    WinClipboard().PutText(CopyText(), true);
}

void TGridFigure::PasteFromClipboard() {
    if (!CanPaste()) return;
    PasteText(WinClipboard().GetText());
}

bool TGridFigure::CanPaste() {
    TWinClipboard& clipboard = WinClipboard();
    return clipboard.HasFormat(CF_TEXT) || clipboard.HasFormat(kGridOemTextFormat) ||
           clipboard.HasFormat(CF_UNICODETEXT);
}

void TGridFigure::LoadFromStream(TStream& stream) {
    TNoAttrsRectFigure::LoadFromStream(stream);
    contents_.LoadFromStream(stream);
    formats_.LoadFromStream(stream);
    // The order of the four sets, and of the four numbers after them, must stay the same as in
    // SaveToStream, as nothing in the stream names them.
    for (TFormatDataList* set : {&cellFormat_, &rowFormat_, &colFormat_, &gridFormat_})
        set->LoadFromStream(stream);
    int32_t* const counts[] = {&colCount_, &rowCount_, &leftCol_, &topRow_};
    for (int32_t* value : counts) {
        *value = StreamReadInteger(stream);
        if (*value < 0) throw EReadError("Некорректный размер таблицы: " + std::to_string(*value));
    }
    // Both counts are known not to be negative by now, and the product is taken in 64 bits. 2048
    // by 2048 cells is just allowed.
    if (int64_t(std::max(colCount_, 1)) * std::max(rowCount_, 1) > kGridMaxStoredCells)
        throw EReadError("Некорректный размер таблицы: " + std::to_string(std::max(colCount_, rowCount_)));
    // Streams from before that version hold no such value, so reading one would take bytes of
    // whatever follows; the setting is on for them.
    fieldSubstitution_ =
        Geomet::StreamVersion >= kGridFieldSubstitutionVersion ? StreamReadBool(stream) : true;
}

void TGridFigure::SaveToStream(TStream& stream) {
    TNoAttrsRectFigure::SaveToStream(stream);
    contents_.SaveToStream(stream);
    formats_.SaveToStream(stream);
    for (const TFormatDataList* set : {&cellFormat_, &rowFormat_, &colFormat_, &gridFormat_})
        set->SaveToStream(stream);
    for (const int32_t value : {colCount_, rowCount_, leftCol_, topRow_})
        StreamWriteInteger(stream, value);
    StreamWriteBool(stream, fieldSubstitution_);
}

void TGridFigure::UpdateBounds() {
    TDRect r = GetRect();
    // Each edge moves out by half its pen's width, as a line is drawn centred on the edge. Only
    // the pens of gridFormat_ count here, not those of columns, rows or cells.
    r.X1 -= GridPenHalfWidth(gridFormat_.Get<TPenInfo>(geLeftPen));
    r.Y1 -= GridPenHalfWidth(gridFormat_.Get<TPenInfo>(geBottomPen));
    r.X2 += GridPenHalfWidth(gridFormat_.Get<TPenInfo>(geRightPen));
    r.Y2 += GridPenHalfWidth(gridFormat_.Get<TPenInfo>(geTopPen));
    bounds_ = r;
}

// ---- The figure kind ---------------------------------------------------------------------

TGridFigureSource::TGridFigureSource()
    : TStdFigureSource(7, typeid(TGridFigure), [] { return std::make_unique<TGridFigure>(); }, "FIGURE_GRID",
                       "Таблица") {}

void RegisterGridFigureSource(TPictureSource& source) {
    source.AddSource(new TGridFigureSource);
    source.AddEditor(new TGridFigureEditor);
}

} // namespace korvo
