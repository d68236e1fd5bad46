// The outline dialog ("Свойства окантовки") for a pen record and the fill
// dialog ("Свойства закраски") for a brush record. Each is shown through one
// function that loads the record, runs the dialog modal and writes the
// record back only on OK. A colour outside the palette is shown in the
// one-cell palette beside it and kept. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "baseui/ControlGroups.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "render/GraphicUtils.h"

namespace korvo {

// The main palette and the one-cell palette that shows a colour outside it.
struct TPalettePair {
    TColorPalette* Palette;
    TColorPalette* Other;
    // Selects color in Palette and hides Other; or, when Palette lacks it,
    // clears Palette's selection and shows color selected in Other.
    void ShowColor(TColor color) const;
};

// Runs the colour dialog from start, announced to the program's colour
// dialog list; true with the chosen colour when the user accepts.
bool PickOtherColor(QWidget* owner, TColor start, TColor& chosen);

class TExPenPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TExPenPropertiesForm(QWidget* parent = nullptr);

    void LoadPen(const TPenInfo& pen, bool hideScale);
    // The grid's style and colour, copy mode, the width and the scale of the
    // edits. EConvertError when an edit holds no number.
    TPenInfo SavePen() const;
    void UpdateControls();

    TPenStyleGrid* PenStyle;
    QWidget* PenColorPanel;
    TColorPalette* PenPalette;
    QPushButton* SelectPenOtherColor;
    TColorPalette* PenOtherColor;
    QLabel* PenWidthLabel;
    TFloatEdit* PenWidth;
    QLabel* PenZoomScaleLabel1;
    QLabel* PenZoomScaleLabel2;
    TFloatEdit* PenZoomScale;
    QPushButton* Ok;
    QPushButton* Cancel;
    TControlGroup ColorGroup;
    TControlGroup WidthGroup;
    TControlGroup ScaleGroup;

private:
    void PenPaletteChanged(TColorPalette* palette);
    void SelectPenOtherColorClick();
};

class TExBrushPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TExBrushPropertiesForm(QWidget* parent = nullptr);

    void LoadBrush(const TBrushInfo& brush);
    TBrushInfo SaveBrush() const;
    void UpdateControls();

    TBrushStyleGrid* BrushStyle;
    QWidget* BackColorPanel;
    QLabel* BackColorLabel;
    TColorPalette* BackPalette;
    QPushButton* SelectBackOtherColor;
    TColorPalette* BackOtherColor;
    QWidget* HatchColorPanel;
    QLabel* HatchColorLabel;
    TColorPalette* HatchPalette;
    QPushButton* SelectHatchOtherColor;
    TColorPalette* HatchOtherColor;
    QLabel* Label5;
    QComboBox* Transparency;
    QPushButton* Ok;
    QPushButton* Cancel;
    TControlGroup BackGroup;
    TControlGroup HatchGroup;

private:
    void PaletteChanged(TColorPalette* palette, bool back);
    void SelectOtherColorClick(bool back);
};

// True when OK was pressed; only then is pen rewritten.
bool EditExPenProperties(TPenInfo& pen, bool hideScale);
bool EditExBrushProperties(TBrushInfo& brush);

} // namespace korvo
