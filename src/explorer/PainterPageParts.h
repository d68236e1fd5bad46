// Parts the three painter pages share: the visibility range and comment
// boxes, read from and written to a painter, and the sample box that paints
// through the GDI stand-in on every repaint.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/Types.h"

class QGroupBox;
class QLineEdit;

namespace korvo {

class TCanvas;

class TBrowsedPainterProperties;
class TFloatEdit;
class TPainter;

// "от 1:" and "до 1:" (scale denominators, 8 digits) and the comment; every
// edit begins an edit of page.
struct TPainterRangeControls {
    TPainterRangeControls(QWidget* parent, TBrowsedPainterProperties& page, const char* groupCaption);

    QGroupBox* Group;
    TFloatEdit* VisibleMin;
    TFloatEdit* VisibleMax;
    QLineEdit* Comment;

    void Load(const TPainter& painter);
    // A box that holds no number raises EConvertError before the painter changes.
    void Save(TPainter& painter) const;
};

// A paint box: OnPaint draws on a canvas over the client rectangle.
class TPainterSampleBox final : public QWidget {
public:
    explicit TPainterSampleBox(QWidget* parent = nullptr);
    std::function<void(TCanvas& canvas, const TRect& client)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvo
