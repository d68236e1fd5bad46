// The standard painter page (see the header).
#include "explorer/BrowsedStdPainters.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "explorer/PenBrushFrames.h"
#include "model/StdPainters.h"
#include "platform/gdi/Canvas.h"
#include "render/GraphicUtils.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

namespace {

// Builds the page for a painter's fill and outline, and carries values between the painter and the
// editing controls. LoadFromObject fills the controls and SaveToObject writes them back. In
// between, the sample paints from the controls, so a change can be seen while the painter still
// holds its old values. The pen mode is not taken from the controls: the sample's pen and the
// saved pen are both made with this copy mode.
constexpr uint8_t kStdPainterPenModeCopy = static_cast<uint8_t>(TPenMode::pmCopy);

} // namespace

TBrowsedStdPainterFrame::TBrowsedStdPainterFrame(TBrowsedPainterProperties& page, QWidget* parent)
    : QWidget(parent), Properties(page), Pages(new QTabWidget(this)),
      Range(this, page, "Диапазон масштабов &видимости:"), Brush(new TBrushPropertiesFrame(this)),
      Pen(new TPenPropertiesFrame(this)), Sample(new TPainterSampleBox(this)) {
    setObjectName("TBrowsedStdPainterFrame");
    auto* const layout = new QVBoxLayout(this);
    auto* const sampleGroup = new QGroupBox(QString::fromUtf8(" Пример: "), this);
    (new QVBoxLayout(sampleGroup))->addWidget(Sample);
    layout->addWidget(sampleGroup);

    auto* const method = new QWidget(Pages);
    auto* const methodLayout = new QFormLayout(method);
    methodLayout->addRow(Range.Group);
    methodLayout->addRow(QString::fromUtf8("&Комментарий:"), Range.Comment);
    Pages->addTab(method, QString::fromUtf8("Метод"));
    Pages->addTab(Brush, QString::fromUtf8("Закраска"));
    Pages->addTab(Pen, QString::fromUtf8("Окантовка"));
    layout->addWidget(Pages, 1);

    // Every change of the frames begins an edit and shows in the sample at once.
    Brush->OnChange = [this](QObject*) {
        Properties.ControlChanged();
        Sample->update();
    };
    // The shared handler captures the frame and ignores its sender, so it serves the pen
    // unchanged.
    Pen->OnChange = Brush->OnChange;
    Sample->OnPaint = [this](TCanvas& canvas, const TRect& client) { SamplePaint(canvas, client); };
}

void TBrowsedStdPainterFrame::SamplePaint(TCanvas& canvas, const TRect& client) const {
    TBrushInfo brush;
    Brush->GetBrush(brush);
    // A width being typed draws the thinnest line meanwhile.
    double width = 0;
    try {
        // Reading the width can throw; the empty catch then leaves it at 0 and painting goes on.
        width = Pen->PenWidth->Value();
    } catch (const std::exception&) {
    }
    // The last argument is ForZoomScale, as in SaveToObject; the sample passes 1 whatever scale
    // the pen frame holds.
    const TPenInfo pen = MakePenInfo(static_cast<uint8_t>(Pen->PenStyle->GetPenStyle()), Pen->PenStyle->LineColor(),
                                     kStdPainterPenModeCopy, width, 1);
    double pixelsPerMetreX = 0;
    double pixelsPerMetreY = 0;
    GetCanvasPixelsPerMetre(canvas, pixelsPerMetreX, pixelsPerMetreY);
    const TAcquiredDevPoints points = AcquireDevPoints();
    points->Clear();
    // The inset leaves room for the outline: a client area of 0,0,200,60 gives a rectangle of
    // 8,8,192,52.
    points->AddRect(TRect{client.Left + 8, client.Top + 8, client.Right - 8, client.Bottom - 8}, true);
    points->Finish();
    points->Paint(canvas, client, pen, brush, 1, pixelsPerMetreX);
}

void TBrowsedStdPainterProperties::Build(TBrowsedDbFrame& frame) {
    // Loading and saving use frame_ unchecked, so Build has to run before either.
    frame_ = new TBrowsedStdPainterFrame(*this, &frame);
    frame.AddWidget(frame_, 1);
}

void TBrowsedStdPainterProperties::LoadFromObject() {
    const auto* const painter = dynamic_cast<const TStdPainter*>(Painter());
    if (!painter) return;
    frame_->Range.Load(*painter);
    frame_->Brush->SetBrush(painter->Brush);
    frame_->Pen->SetPen(painter->Pen);
    // Repaints here rather than relying on the two setters to raise OnChange.
    frame_->Sample->update();
}

bool TBrowsedStdPainterProperties::SaveToObject() {
    auto* const painter = dynamic_cast<TStdPainter*>(Painter());
    if (!painter) return true;
    TBrushInfo brush;
    frame_->Brush->GetBrush(brush);
    // Starts from the stored pen, so anything GetPen leaves unset keeps its value. Both frames are
    // read before the first write, so an exception while reading them leaves the painter
    // unchanged.
    TPenInfo pen = painter->Pen;
    frame_->Pen->GetPen(pen);
    frame_->Range.Save(*painter);
    painter->Brush = MakeBrushInfo(brush.Style, brush.Color, brush.HatchColor, brush.Transparency);
    painter->Pen = MakePenInfo(pen.Style, pen.Color, kStdPainterPenModeCopy, pen.Width, pen.ForZoomScale);
    return true;
}

} // namespace korvo
