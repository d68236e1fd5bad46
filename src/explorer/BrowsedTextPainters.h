// The explorer's page of a text painter: the visibility range, the comment,
// the label template with the field picker, the font and the scale its size
// is meant for, an optional opaque background and the alignment of the
// label. The flag word is rewritten whole at save: bit 0 the background,
// bits 4 to 11 the alignment code.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "baseui/ControlGroups.h"
#include "explorer/BrowsedStyles.h"
#include "explorer/PainterPageParts.h"
#include "render/GraphicUtils.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace korvo {

class TColorPalette;
class TStyleGrid;

// The alignment codes of the nine cells, row by row.
inline constexpr std::array<int32_t, 9> AlignmentCodes = {0, 16, 32, 256, 272, 288, 512, 528, 544};

// When the caret (pos: 1-based index of the character after it; len: the
// selection's length) lies inside a reference in braces, pos and len become
// that whole reference with its braces and the result is true.
bool FindFieldRef(const QString& text, int& pos, int& len);

class TBrowsedTextPainterFrame final : public QWidget {
public:
    TBrowsedTextPainterFrame(TBrowsedPainterProperties& page, QWidget* parent);

    TBrowsedPainterProperties& Properties;
    TPainterRangeControls Range;
    QLineEdit* Text;
    QPushButton* SelectFieldButton;
    QPushButton* SelectFont;
    TFloatEdit* ZoomScale;
    QCheckBox* OpaqueCheckBox;
    TColorPalette* BackPalette;
    TColorPalette* BackOtherColor;
    QPushButton* SelectBackOtherColor;
    TStyleGrid* AlignmentGrid;
    TPainterSampleBox* Sample;
    TControlGroup BackControls;
    // The font being edited, and the background colour (kept while the background is off).
    TFontInfo Font;
    TColor BackColor = 0xFFFFFF;

    void UpdateControls();
    void SelectFontClick();
    void BackPaletteChanged();
    void BackOtherColorChanged();
    void SelectBackOtherColorClick();
    void SelectFieldButtonClick();
    void SamplePaint(TCanvas& canvas, const TRect& client) const;
    void AlignmentGridDrawStyle(TCanvas& canvas, int index, const TRect& rect) const;
};

class TBrowsedTextPainterProperties final : public TBrowsedPainterProperties {
public:
    TBrowsedTextPainterProperties() { InitFrame(); }
    TBrowsedTextPainterFrame* Frame() const noexcept { return frame_; }

protected:
    const char* Title() const override { return "Текстовый метод отображения"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    TBrowsedTextPainterFrame* frame_ = nullptr;
};

} // namespace korvo
