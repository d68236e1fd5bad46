// The table figure's properties in the designer's inspector: the text format
// (shown as "(формат)", parts "ГорВыравнивание", "ВертВыравнивание" and
// "ПеренСлов", packed as h | v << 4 | word break << 8) and the four default
// format sets of a table ("Ячейки", "Строки", "Столбцы", "Таблица"), each
// shown as "(формат)" with one part per element of its mask. The text
// format's dialog (TTextFormatPropEditor::Edit) comes with the designer side.
// Main thread only.
#pragma once

#include <cstdint>

#include "figures/GridFigures.h"
#include "figures/StdObjProps.h"

namespace korvo {

inline int CompareValues(const TFormatDataList& a, const TFormatDataList& b) {
    return a.SameAs(b) ? 0 : 1;
}

class TTextFormatProp : public TTypedProp<int32_t, 4> {
    KORVO_PROP_CLASS(TTextFormatProp, TProp)
};

// A whole format set; the kinds differ by the elements they offer.
class TGridFormatProp : public TTypedProp<TFormatDataList, 0> {
    KORVO_PROP_CLASS(TGridFormatProp, TProp)
};
class TGridCellFormatProp : public TGridFormatProp {
    KORVO_PROP_CLASS(TGridCellFormatProp, TProp)
};
class TGridRowFormatProp : public TGridFormatProp {
    KORVO_PROP_CLASS(TGridRowFormatProp, TProp)
};
class TGridColFormatProp : public TGridFormatProp {
    KORVO_PROP_CLASS(TGridColFormatProp, TProp)
};
class TGridGridFormatProp : public TGridFormatProp {
    KORVO_PROP_CLASS(TGridGridFormatProp, TProp)
};

class TTextFormatPropEditor : public TPropEditor {
    KORVO_PROP_CLASS(TTextFormatPropEditor, TPropEditor)
public:
    TPropEditorAttributes GetAttributes() override;
    std::string GetText(TProp& prop) override;
    // The text format dialog.
    void Edit(TProp& prop) override;
    void GetSubPropInfos(TPropInfoList& infos) override;
    void GetSubProps(TProp& prop, TSubPropList& subProps) override;
    void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
};

class TGridFormatPropEditor : public TPropEditor {
    KORVO_PROP_CLASS(TGridFormatPropEditor, TPropEditor)
public:
    TPropEditorAttributes GetAttributes() override;
    std::string GetText(TProp& prop) override;
    // One part per element of Mask, by its element name; absent elements
    // show their defaults, and every part is present after a change.
    void GetSubPropInfos(TPropInfoList& infos) override;
    void GetSubProps(TProp& prop, TSubPropList& subProps) override;
    void SetFromSubProps(TProp& prop, TSubPropList& subProps) override;
    virtual TGridElementMask Mask() const { return kGridAllElements; }
};
class TGridCellFormatPropEditor : public TGridFormatPropEditor {
    KORVO_PROP_CLASS(TGridCellFormatPropEditor, TPropEditor)
public:
    TGridElementMask Mask() const override { return kGridCellFormatMask; }
};
class TGridRowFormatPropEditor : public TGridFormatPropEditor {
    KORVO_PROP_CLASS(TGridRowFormatPropEditor, TPropEditor)
public:
    TGridElementMask Mask() const override { return kGridRowFormatMask; }
};
class TGridColFormatPropEditor : public TGridFormatPropEditor {
    KORVO_PROP_CLASS(TGridColFormatPropEditor, TPropEditor)
public:
    TGridElementMask Mask() const override { return kGridColFormatMask; }
};
class TGridGridFormatPropEditor : public TGridFormatPropEditor {
    KORVO_PROP_CLASS(TGridGridFormatPropEditor, TPropEditor)
public:
    TGridElementMask Mask() const override { return kGridGridFormatMask; }
};

// The inspector class of an element's value.
TPropClass GridElementPropClass(int element);

// Start-up (run by InitGridFiguresUnit): the part names and the editors of
// the text format and the four format set kinds.
void RegisterGridFormatPropEditors();

} // namespace korvo
