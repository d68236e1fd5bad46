// The table figure's inspector classes (see GridFormatProps.h).
#include "figures/GridFormatProps.h"

#include <variant>

#include "figures/StdFigures.h"

namespace korvo {

namespace {

template <class T> std::unique_ptr<TProp> NewGridFormatProp() {
    return std::make_unique<T>();
}

// These stay 0 until RegisterGridFormatPropEditors resolves the table below; the text format
// editor then uses them both to declare its parts and to look them up.
int pnGridHorAlignment, pnGridVerAlignment, pnGridWordBreak;
const TLangStrings::TNameInfo kGridFormatPartNames[] = {
    {&pnGridHorAlignment, "ГорВыравнивание"},
    {&pnGridVerAlignment, "ВертВыравнивание"},
    {&pnGridWordBreak, "ПеренСлов"},
};

constexpr const char* kGridFormatPropText = "(формат)";

// T must be the type the property really stores, because ReadValue gets only an address and cannot
// check what lies there.
template <class T> T GridPropValueOf(const TProp& prop) {
    T value{};
    prop.ReadValue(&value);
    return value;
}

} // namespace

#define KORVO_DEFINE_GRID_PROP(Class, Parent)                                                                \
    const TPropClassInfo Class::ClassInfo{#Class, &Parent::ClassInfo, &NewGridFormatProp<Class>};
KORVO_DEFINE_GRID_PROP(TTextFormatProp, TProp)
KORVO_DEFINE_GRID_PROP(TGridFormatProp, TProp)
KORVO_DEFINE_GRID_PROP(TGridCellFormatProp, TGridFormatProp)
KORVO_DEFINE_GRID_PROP(TGridRowFormatProp, TGridFormatProp)
KORVO_DEFINE_GRID_PROP(TGridColFormatProp, TGridFormatProp)
KORVO_DEFINE_GRID_PROP(TGridGridFormatProp, TGridFormatProp)
#undef KORVO_DEFINE_GRID_PROP

#define KORVO_DEFINE_GRID_EDITOR(Class, Parent)                                                              \
    const TPropEditorClassInfo Class::ClassInfo{#Class, &Parent::ClassInfo, &NewPropEditor<Class>};
KORVO_DEFINE_GRID_EDITOR(TTextFormatPropEditor, TPropEditor)
KORVO_DEFINE_GRID_EDITOR(TGridFormatPropEditor, TPropEditor)
KORVO_DEFINE_GRID_EDITOR(TGridCellFormatPropEditor, TGridFormatPropEditor)
KORVO_DEFINE_GRID_EDITOR(TGridRowFormatPropEditor, TGridFormatPropEditor)
KORVO_DEFINE_GRID_EDITOR(TGridColFormatPropEditor, TGridFormatPropEditor)
KORVO_DEFINE_GRID_EDITOR(TGridGridFormatPropEditor, TGridFormatPropEditor)
#undef KORVO_DEFINE_GRID_EDITOR

// ---- Text format ----------------------------------------------------------------------

TPropEditorAttributes TTextFormatPropEditor::GetAttributes() {
    return paDialog | paReadOnlyText;
}

std::string TTextFormatPropEditor::GetText(TProp&) {
    return kGridFormatPropText;
}

void TTextFormatPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    infos.Add(pnGridHorAlignment, &THorAlignProp::ClassInfo);
    infos.Add(pnGridVerAlignment, &TVerAlignProp::ClassInfo);
    infos.Add(pnGridWordBreak, &TBooleanProp::ClassInfo);
}

void TTextFormatPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    const int32_t format = GridPropValueOf<int32_t>(prop);
    // For 274 this gives 274 & 15 = 2, (274 >> 4) & 15 = 1 and (274 >> 8) & 1 = 1. SetValue gets
    // the address of a single byte below, so the three part classes must store one byte each.
    const uint8_t parts[3] = {uint8_t(format & 15), uint8_t((format >> 4) & 15), uint8_t((format >> 8) & 1)};
    subProps.GetPropByName(pnGridHorAlignment).SetValue(&parts[0]);
    subProps.GetPropByName(pnGridVerAlignment).SetValue(&parts[1]);
    subProps.GetPropByName(pnGridWordBreak).SetValue(&parts[2]);
}

void TTextFormatPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // Rebuilds the number from the parts alone, so bits above bit 8 of the old value do not
    // survive. Parts 2, 1 and any nonzero word break give 2 | 16 | 256 = 274. The alignments are
    // not masked here and have to lie in 0..15: a horizontal 17 would spill into the vertical
    // field.
    const int32_t format = int32_t(GridPropValueOf<uint8_t>(subProps.GetPropByName(pnGridHorAlignment))) |
                           (int32_t(GridPropValueOf<uint8_t>(subProps.GetPropByName(pnGridVerAlignment))) << 4) |
                           (GridPropValueOf<uint8_t>(subProps.GetPropByName(pnGridWordBreak)) != 0 ? 256 : 0);
    prop.SetValue(&format);
}

// ---- Format sets --------------------------------------------------------------------------

TPropClass GridElementPropClass(int element) {
    switch (element) {
    case geFont: return &TFontProp::ClassInfo;
    case geTextFormat: return &TTextFormatProp::ClassInfo;
    case geBrush: return &TBrushProp::ClassInfo;
    case geLeftPen:
    case geTopPen:
    case geRightPen:
    case geBottomPen: return &TPenProp::ClassInfo;
    // Every element number not listed above ends up here, so a new element needs its own case
    // unless TMeterAsMMProp fits its value.
    default: return &TMeterAsMMProp::ClassInfo;
    }
}

TPropEditorAttributes TGridFormatPropEditor::GetAttributes() {
    return paReadOnlyText;
}

std::string TGridFormatPropEditor::GetText(TProp&) {
    return kGridFormatPropText;
}

void TGridFormatPropEditor::GetSubPropInfos(TPropInfoList& infos) {
    // Mask is virtual, which lets the four kinds share this loop and the two below. All three have
    // to test the same mask, since GetPropByName throws for a name that is missing.
    for (int e = 0; e < kGridElementCount; ++e)
        if (Mask() & GridElementBit(e)) infos.Add(GridElementNameIDs[size_t(e)], GridElementPropClass(e));
}

void TGridFormatPropEditor::GetSubProps(TProp& prop, TSubPropList& subProps) {
    TFormatDataList set = GridPropValueOf<TFormatDataList>(prop);
    for (int e = 0; e < kGridElementCount; ++e) {
        if (!(Mask() & GridElementBit(e))) continue;
        TProp& part = subProps.GetPropByName(GridElementNameIDs[size_t(e)]);
        // The element is a variant, and visit hands the part the address of whichever alternative
        // it holds. That alternative has to be the type stored by the class GridElementPropClass
        // names for e, as SetValue takes a bare pointer.
        std::visit([&part](const auto& value) { part.SetValue(&value); }, set.GetOrCreateElement(e));
    }
}

void TGridFormatPropEditor::SetFromSubProps(TProp& prop, TSubPropList& subProps) {
    // Starts from the current set and not from an empty one, so elements outside the mask are kept
    // when the set is written back.
    TFormatDataList set = GridPropValueOf<TFormatDataList>(prop);
    for (int e = 0; e < kGridElementCount; ++e) {
        if (!(Mask() & GridElementBit(e))) continue;
        const TProp& part = subProps.GetPropByName(GridElementNameIDs[size_t(e)]);
        std::visit([&part](auto& value) { part.ReadValue(&value); }, set.GetOrCreateElement(e));
    }
    // Written back once after the loop, so all the parts arrive as one change.
    prop.SetValue(&set);
}

// InitObjPropsUnit has to run first, since LangStrings and RegisterPropEditor throw EInternal
// until their tables exist. TGridFormatProp itself gets no editor here, only its four descendants
// do.
void RegisterGridFormatPropEditors() {
    LangStrings().ResolveIDs(kGridFormatPartNames);
    RegisterPropEditor(&TTextFormatProp::ClassInfo, &TTextFormatPropEditor::ClassInfo);
    RegisterPropEditor(&TGridCellFormatProp::ClassInfo, &TGridCellFormatPropEditor::ClassInfo);
    RegisterPropEditor(&TGridRowFormatProp::ClassInfo, &TGridRowFormatPropEditor::ClassInfo);
    RegisterPropEditor(&TGridColFormatProp::ClassInfo, &TGridColFormatPropEditor::ClassInfo);
    RegisterPropEditor(&TGridGridFormatProp::ClassInfo, &TGridGridFormatPropEditor::ClassInfo);
}

// ---- The table's properties ---------------------------------------------------------------

void* TGridFigure::FindPropField(int32_t propId) {
    // The address comes back without a type, and UpdateFromProp copies the property's value
    // straight into it, so each field must match the class that GetPropInfos lists under the same
    // ID.
    if (void* field = FindNamedPointer(propId, {{&pnGridCells, &cellFormat_},
                                                {&pnGridRows, &rowFormat_},
                                                {&pnGridCols, &colFormat_},
                                                {&pnGridTable, &gridFormat_},
                                                {&pnGridColCount, &colCount_},
                                                {&pnGridRowCount, &rowCount_},
                                                {&pnGridLeftCol, &leftCol_},
                                                {&pnGridTopRow, &topRow_},
                                                {&pnGridFieldSubstitution, &fieldSubstitution_}}))
        return field;
    return TNoAttrsRectFigure::FindPropField(propId);
}

void TGridFigure::GetPropInfos(TPropInfoList& list) {
    TNoAttrsRectFigure::GetPropInfos(list);
    list.Add(pnGridCells, &TGridCellFormatProp::ClassInfo);
    list.Add(pnGridRows, &TGridRowFormatProp::ClassInfo);
    list.Add(pnGridCols, &TGridColFormatProp::ClassInfo);
    list.Add(pnGridTable, &TGridGridFormatProp::ClassInfo);
    list.Add(pnGridColCount, &TLongintProp::ClassInfo);
    list.Add(pnGridRowCount, &TLongintProp::ClassInfo);
    list.Add(pnGridLeftCol, &TLongintProp::ClassInfo);
    list.Add(pnGridTopRow, &TLongintProp::ClassInfo);
    list.Add(pnGridFieldSubstitution, &TBooleanProp::ClassInfo);
}

bool TGridFigure::SetPropValue(int32_t propId, TProp& prop) {
    using TSetter = void (TGridFigure::*)(int32_t);
    // These four are changed through their setters and not in place, so this table has to be tried
    // before FindPropField, which knows the same fields.
    const struct {
        const int* ID;
        const int32_t* Field;
        TSetter Setter;
    } setters[] = {{&pnGridColCount, &colCount_, &TGridFigure::SetColCount},
                   {&pnGridRowCount, &rowCount_, &TGridFigure::SetRowCount},
                   {&pnGridLeftCol, &leftCol_, &TGridFigure::SetLeftCol},
                   {&pnGridTopRow, &topRow_, &TGridFigure::SetTopRow}};
    for (const auto& s : setters) {
        // An ID of 0 has not been resolved yet; skipping it keeps a propId of 0 from matching.
        if (*s.ID == 0 || *s.ID != propId) continue;
        const int32_t value = prop.GetOrdValue();
        // An equal value skips the setter and reports no change, as UpdateFromProp does for the
        // other fields. With colCount_ at 5, a property of 5 returns false, while 6 calls
        // SetColCount(6) and returns true.
        if (value == *s.Field) return false;
        (this->*s.Setter)(value);
        return true;
    }
    if (void* field = FindPropField(propId)) return UpdateFromProp(prop, field);
    return TNoAttrsRectFigure::SetPropValue(propId, prop);
}

} // namespace korvo
