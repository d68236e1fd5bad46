// The explorer's page of a standard painter: the visibility range, the
// comment, the fill and the outline, and a sample drawn as the painter would
// draw a rectangle at the scale the pen is meant for. The brush and pen
// frames hold the values being edited until the page is applied.
#pragma once

#include <QWidget>

#include <memory>

#include "explorer/BrowsedStyles.h"
#include "explorer/PainterPageParts.h"

class QTabWidget;

namespace korvo {

class TBrushPropertiesFrame;
class TPenPropertiesFrame;

class TBrowsedStdPainterFrame final : public QWidget {
public:
    TBrowsedStdPainterFrame(TBrowsedPainterProperties& page, QWidget* parent);

    TBrowsedPainterProperties& Properties;
    QTabWidget* Pages;
    TPainterRangeControls Range;
    TBrushPropertiesFrame* Brush;
    TPenPropertiesFrame* Pen;
    TPainterSampleBox* Sample;

    void SamplePaint(TCanvas& canvas, const TRect& client) const;
};

class TBrowsedStdPainterProperties final : public TBrowsedPainterProperties {
public:
    TBrowsedStdPainterProperties() { InitFrame(); }
    TBrowsedStdPainterFrame* Frame() const noexcept { return frame_; }

protected:
    const char* Title() const override { return "Стандартный метод отображения"; }
    const char* Note() const override { return "Здесь Вы можете изменить параметры закраски и окантовки"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    TBrowsedStdPainterFrame* frame_ = nullptr;
};

} // namespace korvo
