// The table figure's object, its format objects and their share of the
// "ZeScripting" library.
#include "layouts/GridFigureAutomation.h"

#include <bit>
#include <string>
#include <utility>

#include "base/LogFiles.h"
#include "platform/Exceptions.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// The info is a function-local static, so it is set up on first use and then shared by the objects
// of this class. Each call passes it through EnsureScriptingDispatchInfo with the interface id
// before it is used.
const TAutoIntfRefObjectInfo& GridFigureDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZePictureGridFigure);
}

const TAutoIntfRefObjectInfo& GridFormatDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeGridFormat);
}

// For the four default sets col and row are ignored and the set alone picks the mask. A position
// is sorted by its -1 marks: (3, -1) gives the column mask, (-1, 2) the row mask and (3, 2) the
// cell mask. The row is tested first, so (-1, -1) counts as a column.
TGridElementMask GridSetMask(TZeGridFormatSet set, int32_t col, int32_t row) {
    switch (set) {
    case zgfsCells:
        return kGridCellFormatMask;
    case zgfsRows:
        return kGridRowFormatMask;
    case zgfsCols:
        return kGridColFormatMask;
    case zgfsGrid:
        return kGridGridFormatMask;
    case zgfsPosition:
        break;
    }
    if (row == -1) return kGridColumnTargetMask;
    if (col == -1) return kGridRowTargetMask;
    return kGridCellTargetMask;
}

constexpr TGridElementMask kGridIndentsMask =
    zegfLeftIndent | zegfTopIndent | zegfRightIndent | zegfBottomIndent;
// The kinds whose values are held as double. Size and SetSize take the double out of the element
// with std::get, which throws on another alternative, so a kind of a different type must not be
// added here.
constexpr TGridElementMask kGridSizesMask = kGridIndentsMask | zegfColWidth | zegfRowHeight;

// The accessor of one element of a format's copy; writing marks it modified.
template <class Info> auto GridElementAccessor(ComPtr<TZeGridFormat> format, int element) {
    // The closure holds a counted reference to the format object, so a pen, brush or font stays
    // usable after the script has let go of the format it came from. The format keeps no pointer
    // back, so no reference cycle arises.
    return [format = std::move(format), element](TZeAccessOp op, Info& record) {
        // The element is looked up on each access instead of keeping a reference, because
        // DropKinds may remove it in between; it is then created again, even by a read. The
        // element's own bit is passed as the served mask, so that check cannot fail here.
        TGridElementValue& value = format->Element(GridElementBit(element), GridElementBit(element), "");
        if (op == TZeAccessOp::Read) {
            record = std::get<Info>(value);
            return;
        }
        // The whole record replaces the old one, and the format counts as modified even if the two
        // are equal. SetSize and SetTextFormat differ in this: they compare first.
        value = record;
        format->SetModified();
    };
}

} // namespace

int GridElementOfKind(uint32_t kind) {
    // The first test refuses 0 and combined flags, the second a single bit outside the known
    // elements. The element number is the position of the bit: 64 gives 6, while 65 has two bits
    // and raises.
    if (!std::has_single_bit(kind) || (kind & ~kGridAllElements) != 0)
        throw Exception("Ошибка преобразования формата: некорректный тип формата");
    return std::countr_zero(kind);
}

// ---- TZePictureGridFigure

TZePictureGridFigure::TZePictureGridFigure(ComPtr<IUnknown> owner, TGridFigure& figure)
    : TZePictureFigure(GridFigureDispatchInfo(), std::move(owner), figure) {}

ComPtr<IDispatch> TZePictureGridFigure::DefaultsFormat(TZeGridFormatSet set) {
    Grid();
    // The zeros only fill the col and row arguments: for kinds 0 to 3 neither the mask, the source
    // nor the write-back looks at them. The cast picks the IDispatch base that belongs to
    // IZeGridFormat.
    return static_cast<IZeGridFormat*>(new TZeGridFormat(ComPtr<TZePictureGridFigure>(this), set, 0, 0));
}

ComPtr<IDispatch> TZePictureGridFigure::GetFormat(int32_t col, int32_t row) {
    // The format must be in the table before the object is built, because the constructor copies
    // from what SourceSet finds there. An added format stays if the object is never modified,
    // since Update then returns before it could drop it.
    Grid().Formats().FindOrAdd(col, row);
    return static_cast<IZeGridFormat*>(
        new TZeGridFormat(ComPtr<TZePictureGridFigure>(this), zgfsPosition, col, row));
}

// The own interface is tried first and the base class only when that fails, so the interfaces of a
// plain figure are still answered for a table.
bool TZePictureGridFigure::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureGridFigure>(this, iid, object) ||
           TZePictureFigure::GetInterface(iid, object);
}

ComPtr<IDispatch> CreateGridFigureAutomationObject(const ComPtr<IUnknown>& owner, TGridFigure& figure) {
    return ComPtr<IDispatch>(static_cast<IZePictureGridFigure*>(new TZePictureGridFigure(owner, figure)));
}

// ---- TZeGridFormat

TZeGridFormat::TZeGridFormat(ComPtr<TZePictureGridFigure> figure, TZeGridFormatSet set, int32_t col,
                             int32_t row)
    : TAutoIntfRefObject(GridFormatDispatchInfo()), figure_(std::move(figure)), set_(set), col_(col),
      row_(row), allowed_(GridSetMask(set, col, row)) {
    // This is done in the body because SourceSet reads figure_, set_, col_ and row_, which must be
    // set by then. A position without a format leaves the copy empty. Later changes to the table
    // do not reach the copy; a script has to ask for a new format object to see them.
    if (const TFormatDataList* source = SourceSet()) copy_.CopyElements(allowed_, *source);
}

// The source is looked up anew on each call, so no pointer into the table is kept between script
// calls. For the four default sets the result is the address of a member of the table and thus not
// nil, which Update relies on; only a position can yield nil.
TFormatDataList* TZeGridFormat::SourceSet() {
    TGridFigure& grid = figure_->Grid();
    switch (set_) {
    case zgfsCells:
        return &grid.CellFormat();
    case zgfsRows:
        return &grid.RowFormat();
    case zgfsCols:
        return &grid.ColFormat();
    case zgfsGrid:
        return &grid.GridFormat();
    case zgfsPosition:
        break;
    }
    return grid.Formats().Find(col_, row_);
}

// The checks run from general to specific: the kind must be one known flag, then allowed for this
// set, then served by the calling member. The first two errors are the same for all members, the
// third carries word.
TGridElementValue& TZeGridFormat::Element(uint32_t kind, TGridElementMask served, const char* word) {
    const int element = GridElementOfKind(kind);
    if ((allowed_ & kind) == 0)
        throw Exception("Ошибка получения элемента формата: указанного элемент недоступен");
    if ((served & kind) == 0)
        throw Exception(std::string("Ошибка получения ") + word + ": некорректный элемент формата.");
    // A read can therefore add an element to the copy without marking the format modified. From
    // then on ContainsKinds reports it, and a later Update caused by another change works from a
    // copy that includes it.
    return copy_.GetOrCreateElement(element);
}

ComPtr<IDispatch> TZeGridFormat::Pen(uint32_t kind) {
    // The returned value is not needed; the call is made for its checks and to create the element.
    // A wrong kind thus raises at once in the script's Pen call and not later, when a property of
    // the pen is first used.
    Element(kind, kGridPensMask, "окантовки");
    // Each call makes a new object, but two pens of the same kind work on the same element of the
    // copy, so a write through one is seen by the other.
    return static_cast<IZePen*>(new TZeGridPen(ComPtr<TZeGridFormat>(this), GridElementOfKind(kind)));
}

ComPtr<IDispatch> TZeGridFormat::Brush(uint32_t kind) {
    Element(kind, zegfBrush, "закраски");
    return static_cast<IZeBrush*>(new TZeGridBrush(ComPtr<TZeGridFormat>(this), GridElementOfKind(kind)));
}

ComPtr<IDispatch> TZeGridFormat::Font(uint32_t kind) {
    Element(kind, zegfFont, "шрифта");
    return static_cast<IZeFont*>(new TZeGridFont(ComPtr<TZeGridFormat>(this), GridElementOfKind(kind)));
}

int32_t TZeGridFormat::TextFormat(uint32_t kind) {
    return std::get<int32_t>(Element(kind, zegfTextFormat, "формата текста"));
}

void TZeGridFormat::SetTextFormat(uint32_t kind, int32_t value) {
    auto& slot = std::get<int32_t>(Element(kind, zegfTextFormat, "формата текста"));
    // Assigning the value already held does not mark the format modified, so it causes neither a
    // write-back nor a change of the table by itself.
    if (slot == value) return;
    slot = value;
    modified_ = true;
}

double TZeGridFormat::Size(uint32_t kind) {
    return std::get<double>(Element(kind, kGridSizesMask, "размера"));
}

void TZeGridFormat::SetSize(uint32_t kind, double value) {
    auto& slot = std::get<double>(Element(kind, kGridSizesMask, "размера"));
    // The comparison is exact, without a tolerance, so even the smallest difference counts as a
    // change.
    if (slot == value) return;
    slot = value;
    modified_ = true;
}

// The four default sets are refused before any element is touched, so a failed call leaves the
// copy as it was.
void TZeGridFormat::DropKinds(uint32_t kinds) {
    if (set_ != zgfsPosition)
        throw Exception(
            "Ошибка удаления элементов формата: указанный формат не допускает удаления элементов.");
    // Unlike the single-kind members this one takes a combination of flags: 36 is 4 + 32 and drops
    // elements 2 and 5. Bits beyond the known elements are ignored, and modified_ is set only when
    // DropElement returns true, so 0 changes nothing.
    for (int element = 0; element < kGridElementCount; ++element)
        if ((kinds & GridElementBit(element)) != 0 && copy_.DropElement(element)) modified_ = true;
}

// True only when all the asked kinds are in the copy, so 0 gives true. With a copy holding bits 1
// and 4, asking for 4 succeeds and asking for 6 (2 + 4) fails. The copy is tested, not the table,
// so changes not yet written back count.
bool TZeGridFormat::ContainsKinds(uint32_t kinds) const {
    return (copy_.Elements() & kinds) == kinds;
}

void TZeGridFormat::Update() {
    if (!modified_) return;
    // The flag is cleared before the write, so a nested Update during the change returns at once.
    // If the write throws, the flag stays clear and ReleaseLinks does not try a second time.
    modified_ = false;
    TGridFigure& grid = figure_->Grid();
    // A default set exists as long as the table does, so its pointer is used unchecked. A position
    // may have lost its format since the copy was taken, for example through DropFormat, hence
    // FindOrAdd instead of SourceSet in the last branch.
    if (set_ != zgfsPosition)
        SourceSet()->CopyElements(allowed_, copy_);
    else if (copy_.IsEmpty())
        grid.DropFormat(col_, row_);
    else
        grid.Formats().FindOrAdd(col_, row_).CopyElements(allowed_, copy_);
    // Fired once after the whole set is written, however many elements changed. A script that sets
    // several properties before one Update therefore causes a single change.
    grid.Changed();
}

void TZeGridFormat::ReleaseLinks() {
    if (modified_) {
        // The exception stops here so that the links below are still released; a release has no
        // caller that could handle the error.
        try {
            Update();
        } catch (const std::exception& error) {
            LogException(error, "TZeGridFormat");
        }
    }
    // This must come after the write-back, because Update reaches the table through figure_.
    figure_.Reset();
    TAutoIntfRefObject::ReleaseLinks();
}

bool TZeGridFormat::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeGridFormat>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

// ---- Element objects

TZeGridPen::TZeGridPen(ComPtr<TZeGridFormat> format, int element)
    : TZePen(GridElementAccessor<TPenInfo>(std::move(format), element)) {}

// The record type must be the one the element holds, since the accessor uses std::get on it.
// TZeGridFormat::Brush sees to that by letting only zegfBrush through before it builds this
// object.
TZeGridBrush::TZeGridBrush(ComPtr<TZeGridFormat> format, int element)
    : TZeBrush(GridElementAccessor<TBrushInfo>(std::move(format), element)) {}

TZeGridFont::TZeGridFont(ComPtr<TZeGridFormat> format, int element)
    : TZeFont(GridElementAccessor<TFontInfo>(std::move(format), element)) {}

// ---- Tables

namespace {

// {C3C2D481-C34F-47C4-B2C3-37047B78CA76}
constexpr TGUID GUID_TZeGridTextFormat{
    0xC3C2D481, 0xC34F, 0x47C4, {0xB2, 0xC3, 0x37, 0x04, 0x7B, 0x78, 0xCA, 0x76}};
// {8149D915-1CC2-4644-8532-8287772766E4}
constexpr TGUID GUID_TZeGridFormatKind{
    0x8149D915, 0x1CC2, 0x4644, {0x85, 0x32, 0x82, 0x87, 0x77, 0x27, 0x66, 0xE4}};

// The pointer arrives untyped and must stand for an IZePictureGridFigure. The casts go down to the
// object and up again so that the compiler adjusts the address for multiple inheritance; a direct
// cast from void* would keep the address of the wrong base.
void* GridFigureToParent(void* instance) {
    return static_cast<IZePictureFigure*>(
        static_cast<TZePictureGridFigure*>(static_cast<IZePictureGridFigure*>(instance)));
}

// Column first, then row: handlers read them as Arg(0) and Arg(1). For a property put the new
// value follows, as Arg(2).
std::vector<TParamDesc> GridPositionParams() {
    return {InParam("aCol", varInteger), InParam("aRow", varInteger)};
}

// ColCount, RowCount, LeftCol or TopRow.
void AddGridCount(TInterfaceTable<TZePictureGridFigure, IZePictureGridFigure>& table, const char* name,
                  DISPID id, int32_t (TGridFigure::*get)() const, void (TGridFigure::*set)(int32_t)) {
    using Self = TZePictureGridFigure;
    // The get and the put share one id, as usual for a dispatch property, and are told apart by
    // the kind of call. The member pointers are captured by value, so the handlers do not depend
    // on this function's arguments staying alive.
    table
        .Get(name, id, varInteger,
             [get](Self& self, TDispatchCall& call) { call.Result = (self.Grid().*get)(); })
        .Put(name, id, varInteger,
             [set](Self& self, TDispatchCall& call) { (self.Grid().*set)(call.Arg(0).AsInteger()); });
}

std::shared_ptr<const TInterfaceDesc> GridFigureTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TZePictureGridFigure;
    TInterfaceTable<Self, IZePictureGridFigure> table("IZePictureGridFigure", IID_IZePictureGridFigure);
    // The parent table serves the members every figure has; GridFigureToParent turns the instance
    // pointer into the one those handlers expect.
    table.Extends(std::move(parent), GridFigureToParent)
        .Get(
            "Text", 100, varOleStr,
            [](Self& self, TDispatchCall& call) {
                call.Result = self.Grid().GetText(call.Arg(0).AsInteger(), call.Arg(1).AsInteger());
            },
            GridPositionParams())
        .Put(
            "Text", 100, varOleStr,
            [](Self& self, TDispatchCall& call) {
                self.Grid().SetText(call.Arg(0).AsInteger(), call.Arg(1).AsInteger(), call.Arg(2).AsString());
            },
            GridPositionParams());
    const std::pair<const char*, TZeGridFormatSet> sets[] = {{"CellFormat", zgfsCells},
                                                             {"RowFormat", zgfsRows},
                                                             {"ColFormat", zgfsCols},
                                                             {"GridFormat", zgfsGrid}};
    // The ids follow from the order of the array: CellFormat 101, RowFormat 102, ColFormat 103,
    // GridFormat 104. Reordering the entries would renumber the properties for existing callers.
    for (DISPID id = 101; const auto& entry : sets) {
        // Copied into a local so that the handler captures the value; the array is gone when the
        // handler is called.
        const TZeGridFormatSet set = entry.second;
        table.Get(entry.first, id++, varDispatch,
                  [set](Self& self, TDispatchCall& call) { call.Result = self.DefaultsFormat(set); });
    }
    AddGridCount(table, "ColCount", 105, &TGridFigure::ColCount, &TGridFigure::SetColCount);
    AddGridCount(table, "RowCount", 106, &TGridFigure::RowCount, &TGridFigure::SetRowCount);
    AddGridCount(table, "LeftCol", 107, &TGridFigure::LeftCol, &TGridFigure::SetLeftCol);
    AddGridCount(table, "TopRow", 108, &TGridFigure::TopRow, &TGridFigure::SetTopRow);
    table
        .Method("GetFormat", 110, GridPositionParams(), varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.GetFormat(call.Arg(0).AsInteger(), call.Arg(1).AsInteger());
                })
        .Method("DropFormat", 111, GridPositionParams(), varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // This acts on the table directly. A format object already handed out for the
                    // position keeps its copy, and if that is modified and not empty its Update
                    // adds the format again.
                    self.Grid().DropFormat(call.Arg(0).AsInteger(), call.Arg(1).AsInteger());
                })
        .Method("ContainsFormat", 112, GridPositionParams(), varBoolean, [](Self& self, TDispatchCall& call) {
            call.Result = self.Grid().HasFormat(call.Arg(0).AsInteger(), call.Arg(1).AsInteger());
        });
    return table.Desc();
}

// The flags are declared to scripts as integers but read unsigned, as the bit tests on them need.
uint32_t KindArg(TDispatchCall& call) {
    return call.Arg(0).AsLongWord();
}

std::shared_ptr<const TInterfaceDesc> GridFormatTable() {
    using Self = TZeGridFormat;
    TInterfaceTable<Self, IZeGridFormat> table("IZeGridFormat", IID_IZeGridFormat);
    const std::vector<TParamDesc> kind{InParam("aKind", varInteger)};
    const std::vector<TParamDesc> kinds{InParam("aKinds", varInteger)};
    table
        .Get(
            "Pen", 1, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = self.Pen(KindArg(call)); }, kind)
        .Get(
            "Brush", 2, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = self.Brush(KindArg(call)); }, kind)
        .Get(
            "TextFormat", 3, varInteger,
            [](Self& self, TDispatchCall& call) { call.Result = self.TextFormat(KindArg(call)); }, kind)
        .Put(
            "TextFormat", 3, varInteger,
            [](Self& self, TDispatchCall& call) {
                // The kind is the property's index and comes first, so the assigned value is
                // Arg(1).
                self.SetTextFormat(KindArg(call), call.Arg(1).AsInteger());
            },
            kind)
        .Get(
            "Size", 4, varDouble,
            [](Self& self, TDispatchCall& call) { call.Result = self.Size(KindArg(call)); }, kind)
        .Put(
            "Size", 4, varDouble,
            [](Self& self, TDispatchCall& call) { self.SetSize(KindArg(call), call.Arg(1).AsDouble()); },
            kind)
        .Method("DropKinds", 5, kinds, varEmpty,
                [](Self& self, TDispatchCall& call) { self.DropKinds(KindArg(call)); })
        .Method("ContainsKinds", 6, kinds, varBoolean,
                [](Self& self, TDispatchCall& call) { call.Result = self.ContainsKinds(KindArg(call)); })
        .Method("Update", 7, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Update(); })
        .Get(
            "Font", 8, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = self.Font(KindArg(call)); }, kind);
    return table.Desc();
}

} // namespace

// The descriptor in figure becomes the parent of the table's interface, so it has to be built
// before this call.
void AppendGridFigureTypes(TApplicationTypes& types, const std::shared_ptr<const TInterfaceDesc>& figure) {
    types.Interfaces.push_back(GridFigureTable(figure));
    types.Interfaces.push_back(GridFormatTable());
}

void AppendGridFigureEnums(TApplicationTypes& types) {
    types.Enums.push_back(MakeEnumDesc("TZeGridTextFormat", GUID_TZeGridTextFormat,
                                       {{"zetfHorAlignLeft", zetfHorAlignLeft},
                                        {"zetfHorAlignCenter", zetfHorAlignCenter},
                                        {"zetfHorAlignRight", zetfHorAlignRight},
                                        {"zetfVerAlignTop", zetfVerAlignTop},
                                        {"zetfVerAlignCenter", zetfVerAlignCenter},
                                        {"zetfVerAlignBottom", zetfVerAlignBottom},
                                        {"zetfWordBreak", zetfWordBreak}}));
    std::vector<TConstDesc> kinds;
    // The order must match the element numbers, because each name gets the bit of its place:
    // zegfBrush stands at index 6 and becomes GridElementBit(6). One name too many does not
    // compile, but one too few would leave a null pointer at the end.
    const char* const names[kGridElementCount] = {
        "zegfFont",         "zegfTextFormat", "zegfLeftIndent", "zegfTopIndent", "zegfRightIndent",
        "zegfBottomIndent", "zegfBrush",      "zegfLeftPen",    "zegfTopPen",    "zegfRightPen",
        "zegfBottomPen",    "zegfColWidth",   "zegfRowHeight"};
    for (int element = 0; element < kGridElementCount; ++element)
        kinds.push_back({names[element], int32_t(GridElementBit(element))});
    types.Enums.push_back(MakeEnumDesc("TZeGridFormatKind", GUID_TZeGridFormatKind, std::move(kinds)));
}

} // namespace korvo
