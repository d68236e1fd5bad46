// Two frames placed on other forms: one edits a pen record, one a brush
// record, each reporting every user change through OnChange. A colour is
// shown by SyncPalette (the palette's cell, or the one-cell palette beside
// it for a colour outside the palette); "Другой..." runs the colour dialog
// announced to the program's colour dialog list. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "baseui/ControlGroups.h"
#include "baseui/GraphicComponents.h"
#include "render/GraphicUtils.h"

namespace korvo {

// A palette of 16 colours in 4 columns, its one-cell companion and the
// "Другой..." button, in a row panel that is the palette's parent.
struct TColorPaletteRow {
    TColorPalette* Palette;
    TColorPalette* Other;
    QPushButton* Button;
};
TColorPaletteRow NewColorPaletteRow(QWidget* parent, const char* name);

// A number box of the frames: named, trailing zeros cut, precision digits,
// an error mark while its text is not a number.
void SetupScaleFloatEdit(TFloatEdit& edit, const char* name, int precision);

// Selects color in palette and hides other; for a colour outside palette,
// clears its selection and shows color selected in other.
void SyncPalette(TColor color, TColorPalette& palette, TColorPalette& other);

class TPenPropertiesFrame final : public QWidget {
    Q_OBJECT
public:
    explicit TPenPropertiesFrame(QWidget* parent = nullptr);

    void SetPen(const TPenInfo& pen);
    // Style, width, scale factor and colour; the mode byte is kept.
    // EConvertError when the width holds no number.
    void GetPen(TPenInfo& pen) const;
    void UpdateControls();

    std::function<void(QObject* sender)> OnChange;

    TPenStyleGrid* PenStyle;
    QLabel* PenColorLabel;
    TColorPalette* PenPalette;
    TColorPalette* PenOtherColor;
    QPushButton* SelectPenOtherColor;
    QLabel* PenWidthLabel;
    TFloatEdit* PenWidth;
    QLabel* PenZoomScaleLabel;
    QLabel* PenZoomScaleLabel2;
    TFloatEdit* PenZoomScale;
    TControlGroup PenColorControls;
    TControlGroup PenWidthControls;

    void PenPaletteChanged();
    void SelectPenOtherColorClick();

private:
    void DoChange();
};

class TBrushPropertiesFrame final : public QWidget {
    Q_OBJECT
public:
    explicit TBrushPropertiesFrame(QWidget* parent = nullptr);

    void SetBrush(const TBrushInfo& brush);
    void GetBrush(TBrushInfo& brush) const;
    void UpdateControls();

    std::function<void(QObject* sender)> OnChange;

    TBrushStyleGrid* BrushStyle;
    QLabel* BackColorLabel;
    TColorPalette* BackPalette;
    TColorPalette* BackOtherColor;
    QPushButton* SelectBackOtherColor;
    QLabel* HatchColorLabel;
    TColorPalette* HatchPalette;
    TColorPalette* HatchOtherColor;
    QPushButton* SelectHatchOtherColor;
    QLabel* TransparencyLabel;
    QComboBox* Transparency;
    TControlGroup BackColorControls;
    TControlGroup HatchColorControls;

    void BackPaletteChanged();
    void HatchPaletteChanged();
    void SelectBackOtherColorClick();
    void SelectHatchOtherColorClick();

private:
    void DoChange();
};

}  // namespace korvo
