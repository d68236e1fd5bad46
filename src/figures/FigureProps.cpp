// The property protocol of figures as the inspector sees it: the common six
// properties of every figure (name, visibility and the rectangle in
// millimetres) and the fields of each standard kind, found through the
// kind's (property id, field) table.
#include "figures/PictureFigures.h"
#include "figures/StdFigures.h"
#include "figures/StdObjProps.h"
#include "figures/TextFigures.h"

namespace korvo {

using Geomet::TDRect;

// Moves property values between an inspector's property object and a figure's members. Reading and
// writing both ask the virtual FindPropField first, so a value held in a plain field needs only an
// (id, field) pair in its kind's table. Values that are computed, or that need more than a field
// write, have branches of their own in GetPropValue and SetPropValue. Each kind handles its own
// ids and passes the others to its base class, and GetPropInfos builds the list in the same way,
// base entries first.
void* FindNamedPointer(int32_t propId, std::initializer_list<TNamedPointer> pairs) {
    // The id is read through its pointer at call time, as the ids are variables. An id of 0
    // matches nothing, so a pair whose id is still 0 can't be found by mistake.
    for (const TNamedPointer& pair : pairs)
        if (pair.ID && *pair.ID == propId && propId != 0) return pair.Field;
    return nullptr;
}

// ---- Every figure -----------------------------------------------------------------------

void* TFigure::FindPropField(int32_t) {
    // With no field to offer, the base sends its six properties to the branches in GetPropValue
    // and SetPropValue.
    return nullptr;
}

void TFigure::GetPropInfos(TPropInfoList& list) {
    list.Add(pnCaption, &TStringProp::ClassInfo);
    list.Add(pnVisible, &TBooleanProp::ClassInfo);
    list.Add(pnBottom, &TDoubleProp::ClassInfo);
    list.Add(pnLeft, &TDoubleProp::ClassInfo);
    list.Add(pnHeight, &TDoubleProp::ClassInfo);
    list.Add(pnWidth, &TDoubleProp::ClassInfo);
}

// Returns false for an id the figure doesn't know, leaving prop untouched. A field found by the
// kind's table takes precedence over the common properties.
bool TFigure::GetPropValue(int32_t propId, TProp& prop) {
    if (const void* field = FindPropField(propId)) {
        prop.SetValue(field);
        return true;
    }
    // The rectangle is in metres, so the branches below multiply by 1000: a height of 0.008 is
    // given as 8. Y1 is the lower edge, hence Bottom.
    const TDRect r = GetRect();
    if (propId == pnCaption) {
        if (auto* text = dynamic_cast<TStringProp*>(&prop)) text->SetText(Name());
    } else if (propId == pnVisible) {
        // SetValue takes an address, so the result of Visible() is first put into a local byte as
        // 1 or 0.
        const uint8_t visible = Visible() ? 1 : 0;
        prop.SetValue(&visible);
    } else if (propId == pnBottom) {
        prop.SetFloatValue(r.Y1 * 1000);
    } else if (propId == pnLeft) {
        prop.SetFloatValue(r.X1 * 1000);
    } else if (propId == pnHeight) {
        prop.SetFloatValue(r.Height() * 1000);
    } else if (propId == pnWidth) {
        prop.SetFloatValue(r.Width() * 1000);
    } else {
        return false;
    }
    return true;
}

// True means that the id was known, not that the value differed from the old one.
bool TFigure::SetPropValue(int32_t propId, TProp& prop) {
    if (void* field = FindPropField(propId)) {
        UpdateFromProp(prop, field);
        return true;
    }
    if (propId == pnCaption) {
        if (auto* text = dynamic_cast<TStringProp*>(&prop)) SetName(text->Text());
        return true;
    }
    if (propId == pnVisible) {
        SetVisible(prop.GetOrdValue() != 0);
        return true;
    }
    // Left, Bottom, Width and Height are parts 0 to 3 of the rectangle, in millimetres here.
    const int* const boundsParts[] = {&pnLeft, &pnBottom, &pnWidth, &pnHeight};
    // The position in the array is the part number given to SetFigureBoundsPart, so the order of
    // the ids above matters. An entered 25 becomes 0.025 metres.
    for (int part = 0; part < 4; ++part) {
        if (propId != *boundsParts[part]) continue;
        SetFigureBoundsPart(*this, part, prop.GetFloatValue() / 1000);
        return true;
    }
    return false;
}

// ---- Kinds ------------------------------------------------------------------------------

void* TRectFigure::FindPropField(int32_t propId) {
    // Only the kind's own fields are listed; an id not found here goes on to the base class.
    if (void* field = FindNamedPointer(propId, {{&pnPen, &pen_}, {&pnBrush, &brush_}})) return field;
    return TNoAttrsRectFigure::FindPropField(propId);
}

void TRectFigure::GetPropInfos(TPropInfoList& list) {
    TNoAttrsRectFigure::GetPropInfos(list);
    list.Add(pnPen, &TPenProp::ClassInfo);
    list.Add(pnBrush, &TBrushProp::ClassInfo);
}

void* TLineFigure::FindPropField(int32_t propId) {
    if (void* field = FindNamedPointer(propId, {{&pnPen, &pen_}})) return field;
    return TFigure::FindPropField(propId);
}

void TLineFigure::GetPropInfos(TPropInfoList& list) {
    TFigure::GetPropInfos(list);
    list.Add(pnPen, &TPenProp::ClassInfo);
}

// Closed is missing from this table because it lives inside points_ and has no field of its own
// here; GetPropValue and SetPropValue deal with it instead.
void* TPolygonFigure::FindPropField(int32_t propId) {
    if (void* field = FindNamedPointer(propId, {{&pnPen, &pen_}, {&pnBrush, &brush_}})) return field;
    return TFigure::FindPropField(propId);
}

void TPolygonFigure::GetPropInfos(TPropInfoList& list) {
    TFigure::GetPropInfos(list);
    list.Add(pnPen, &TPenProp::ClassInfo);
    list.Add(pnBrush, &TBrushProp::ClassInfo);
    list.Add(pnClosed, &TBooleanProp::ClassInfo);
}

bool TPolygonFigure::GetPropValue(int32_t propId, TProp& prop) {
    // While pnClosed is still 0 it names no property, so an id of 0 goes to the base class instead
    // of being taken for Closed.
    if (propId != pnClosed || pnClosed == 0) return TFigure::GetPropValue(propId, prop);
    const uint8_t closed = points_.Closed() ? 1 : 0;
    prop.SetValue(&closed);
    return true;
}

bool TPolygonFigure::SetPropValue(int32_t propId, TProp& prop) {
    if (propId != pnClosed || pnClosed == 0) return TFigure::SetPropValue(propId, prop);
    const bool closed = prop.GetOrdValue() != 0;
    // Unlike the base class, this reports false for a known id when the polygon already has the
    // wanted state, and leaves the points alone.
    if (closed == points_.Closed()) return false;
    points_.SetClosed(closed);
    return true;
}

void* TTextFigure::FindPropField(int32_t propId) {
    // The indent's address is handed over as it is, without the factor of 1000 that the
    // rectangle's parts get in TFigure.
    if (void* field = FindNamedPointer(propId, {{&pnText, &lines_},
                                                {&pnFont, &font_},
                                                {&pnAlignment, &alignment_},
                                                {&pnOrientation, &orientation_},
                                                {&pnOffsetMM, &indent_},
                                                {&pnReplaceFields, &fieldSubstitution_}}))
        return field;
    return TRectFigure::FindPropField(propId);
}

void TTextFigure::GetPropInfos(TPropInfoList& list) {
    TRectFigure::GetPropInfos(list);
    list.Add(pnText, &TTextProp::ClassInfo);
    list.Add(pnFont, &TFontProp::ClassInfo);
    list.Add(pnAlignment, &TTextAlignmentProp::ClassInfo);
    list.Add(pnOrientation, &TTextOrientationProp::ClassInfo);
    list.Add(pnOffsetMM, &TDoubleProp::ClassInfo);
    list.Add(pnReplaceFields, &TBooleanProp::ClassInfo);
}

// The picture itself is not in the table: it is exchanged as a TPicture made for the purpose in
// GetPropValue and SetPropValue.
void* TPictureFigure::FindPropField(int32_t propId) {
    if (void* field = FindNamedPointer(propId, {{&pnHorAlign, &horAlign_},
                                                {&pnVerAlign, &verAlign_},
                                                {&pnStretch, &stretch_},
                                                {&pnTransparentBack, &transparentBack_}}))
        return field;
    return TRectFigure::FindPropField(propId);
}

void TPictureFigure::GetPropInfos(TPropInfoList& list) {
    TRectFigure::GetPropInfos(list);
    list.Add(pnPicture, &TPictureProp::ClassInfo);
    list.Add(pnHorAlign, &THorAlignProp::ClassInfo);
    list.Add(pnVerAlign, &TVerAlignProp::ClassInfo);
    list.Add(pnStretch, &TPictureStretchProp::ClassInfo);
    list.Add(pnTransparentBack, &TBooleanProp::ClassInfo);
}

bool TPictureFigure::GetPropValue(int32_t propId, TProp& prop) {
    if (propId != pnPicture || pnPicture == 0) return TRectFigure::GetPropValue(propId, prop);
    // A figure without a graphic gives an empty TPicture. Otherwise the graphic is copied, so the
    // property never shares an object with the figure.
    TPicture picture;
    if (graphic_) picture.Graphic = std::make_shared<const TFigureGraphic>(*graphic_);
    prop.SetValue(&picture);
    return true;
}

bool TPictureFigure::SetPropValue(int32_t propId, TProp& prop) {
    if (propId != pnPicture || pnPicture == 0) return TRectFigure::SetPropValue(propId, prop);
    // The cast is unchecked: for this id, prop must hold a TPicture.
    const auto& picture = *static_cast<const TPicture*>(prop.Value());
    // An empty picture is accepted and clears the figure's graphic. The check comes before
    // SetGraphic, so a graphic of unknown kind throws while the figure still has its old one.
    if (picture.Graphic && GraphicKind(picture.Graphic.get()) == kGraphicNone)
        throw Exception("Ошибка: Данный графический формат не поддерживается");
    // The figure takes a copy of its own, since the property's graphic is held through a shared
    // pointer.
    SetGraphic(picture.Graphic ? std::make_unique<TFigureGraphic>(*picture.Graphic) : nullptr);
    return true;
}

} // namespace korvo
