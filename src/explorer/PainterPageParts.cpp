// The painter pages' shared parts (see the header).
#include "explorer/PainterPageParts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "baseui/GraphicComponents.h"
#include "explorer/BrowsedStyles.h"
#include "explorer/PenBrushFrames.h"
#include "geometry/GeometTexts.h"
#include "model/Painters.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Gdi.h"
#include "render/GraphicUtils.h"

namespace korvo {

namespace {

// Builds the visibility range, comment and sample parts that painter pages embed. Load turns a
// painter's two scales into denominator text, edits in the boxes reach the page through
// ControlChanged, and Save parses the text back into the painter. The sample box works apart from
// them: a paint event lets OnPaint draw into an image through a device context, then copies that
// image to the widget.
TFloatEdit* NewPainterScaleEdit(QWidget* parent, const char* name) {
    auto* const edit = new TFloatEdit(parent);
    SetupScaleFloatEdit(*edit, name, 8);
    return edit;
}

} // namespace

// Group is declared first in the struct, so it already exists when the two scale boxes take it as
// their parent. Group and Comment are put in no outer layout here; that is left to the page.
TPainterRangeControls::TPainterRangeControls(QWidget* parent, TBrowsedPainterProperties& page,
                                             const char* groupCaption)
    : Group(new QGroupBox(QString::fromUtf8(groupCaption), parent)),
      VisibleMin(NewPainterScaleEdit(Group, "VisibleMin")),
      VisibleMax(NewPainterScaleEdit(Group, "VisibleMax")),
      Comment(new QLineEdit(parent)) {
    auto* const row = new QHBoxLayout(Group);
    row->addWidget(new QLabel(QString::fromUtf8("от 1:"), Group));
    row->addWidget(VisibleMin);
    row->addWidget(new QLabel(QString::fromUtf8("до 1:"), Group));
    row->addWidget(VisibleMax);
    Comment->setObjectName("Comment");
    // textChanged also fires on setText, so a Load that alters a box calls ControlChanged too. The
    // page is captured by reference and must outlive these boxes.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(VisibleMin), static_cast<QLineEdit*>(VisibleMax), Comment})
        QObject::connect(edit, &QLineEdit::textChanged, Group, [&page] { page.ControlChanged(); });
}

void TPainterRangeControls::Load(const TPainter& painter) {
    VisibleMin->setText(QString::fromStdString(Geomet::ScaleToStr(painter.VisibleMin())));
    VisibleMax->setText(QString::fromStdString(Geomet::ScaleToStr(painter.VisibleMax())));
    Comment->setText(QString::fromStdString(painter.Comment()));
}

void TPainterRangeControls::Save(TPainter& painter) const {
    // Both texts are parsed before the first setter runs, so keep the conversions above the
    // setters.
    const double minScale = DenominatorStrToScale(VisibleMin->text().trimmed().toStdString());
    const double maxScale = DenominatorStrToScale(VisibleMax->text().trimmed().toStdString());
    painter.SetVisibleMin(minScale);
    painter.SetVisibleMax(maxScale);
    painter.SetComment(Comment->text().toStdString());
}

TPainterSampleBox::TPainterSampleBox(QWidget* parent) : QWidget(parent) {
    setObjectName("Sample");
    setMinimumSize(120, 60);
}

void TPainterSampleBox::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QImage image(size(), QImage::Format_RGB32);
    const COLORREF face = ColorToRGB(clBtnFace);
    image.fill(QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
    const HDC dc = CreateImageDC(image);
    // An exception must not escape into Qt's event loop or skip DeleteDC. The canvas dies with the
    // try block, before its device context does.
    try {
        TCanvas canvas(dc);
        if (OnPaint) OnPaint(canvas, TRect{0, 0, width(), height()});
    } catch (...) {
        ReportControlException(std::current_exception());
    }
    DeleteDC(dc);
    QPainter(this).drawImage(0, 0, image);
}

} // namespace korvo
