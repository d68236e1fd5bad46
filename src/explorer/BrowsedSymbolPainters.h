// The explorer's page of a symbol painter: the visibility range, the comment,
// the placement method, the scale at which the picture has its drawn size,
// whether font sizes and line widths follow it, a sample fitted to the
// picture, and the picture itself, edited modally in the picture designer.
// The page works on its own copy of the picture until it is applied.
#pragma once

#include <QWidget>

#include <memory>

#include "explorer/BrowsedStyles.h"
#include "explorer/PainterPageParts.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace korvo {

class TVectImage;

// The placement methods by index.
inline constexpr const char* SymbolPaintMethodNames[] = {
    "В вершинах контура",           "Тиражировать вдоль линии",     "Тиражировать внутри замкнутой области",
    "На входе в вершины",           "На выходе из вершин",          "На выходе из первой вершины",
    "На входе в последнюю вершину", "Вписать в прямоугольник",      "Вдоль линии с сохранением пропорций"};

class TBrowsedSymbolPainterFrame final : public QWidget {
public:
    TBrowsedSymbolPainterFrame(TBrowsedPainterProperties& page, QWidget* parent);
    ~TBrowsedSymbolPainterFrame() override;

    TBrowsedPainterProperties& Properties;
    TPainterRangeControls Range;
    QComboBox* PaintMethod;
    TFloatEdit* ZoomScale;
    QCheckBox* IgnorePictureZoomScaleForFontSizesAndLineWidthsControl;
    QPushButton* EditImage;
    TPainterSampleBox* Sample;
    // The working copy of the painter's picture.
    std::unique_ptr<TVectImage> Picture;

    void EditImageClick();
    void SamplePaint(TCanvas& canvas, const TRect& client) const;
};

class TBrowsedSymbolPainterProperties final : public TBrowsedPainterProperties {
public:
    TBrowsedSymbolPainterProperties() { InitFrame(); }
    TBrowsedSymbolPainterFrame* Frame() const noexcept { return frame_; }

protected:
    const char* Title() const override { return "Символьный метод отображения"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    TBrowsedSymbolPainterFrame* frame_ = nullptr;
};

} // namespace korvo
