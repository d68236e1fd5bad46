// The raster print progress window: the sheet sketch with its band, the
// progress label and the cancel button.
#include "layouts/RasterPrintProgressForms.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "layouts/PageSetupForms.h"

namespace korvo {

// Paints a small picture of the sheet with the current band filled in, and passes a press of the
// cancel button back to the printing code. SetPageSize and SetBand store their arguments in the
// members that PaintBoxPaint later reads, so the page size has to be set before a band can show.
// PaintBox is a plain widget whose paint events the form takes over in eventFilter. The button
// only sets Cancelled, which Progress hands on.
TRasterPrintProgressForm::TRasterPrintProgressForm(QWidget* parent) : QDialog(parent) {
    setObjectName("RasterPrintProgressForm");
    setWindowTitle(QString::fromUtf8("Растровая печать..."));
    PaintBox = new QWidget(this);
    PaintBox->setObjectName("PaintBox");
    PaintBox->setMinimumSize(120, 160);
    PaintBox->installEventFilter(this);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName("InfoLabel");
    CancelButton = new QPushButton(QString::fromUtf8("Отмена"), this);
    CancelButton->setObjectName("CancelPrinting");
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelPrintingClick(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PaintBox, 1);
    layout->addWidget(InfoLabel);
    layout->addWidget(CancelButton, 0, Qt::AlignHCenter);
}

TRasterPrintProgressForm::~TRasterPrintProgressForm() = default;

void TRasterPrintProgressForm::SetPageSize(const TPoint& size) {
    PageWidth = size.X;
    PageHeight = size.Y;
    Band = {};
    BandText.clear();
    PaintBox->update();
}

void TRasterPrintProgressForm::SetBand(const TRect& band, const std::string& text) {
    Band = band;
    BandText = text;
    // repaint() draws before it returns; update() would wait for the message loop, which may not
    // run before the band is worked on.
    PaintBox->repaint();
}

void TRasterPrintProgressForm::Progress(const std::string& text, bool& cancel) {
    InfoLabel->setText(QString::fromStdString(text));
    // The click on the button is delivered in here, so Cancelled is read afterwards. cancel is not
    // reset to false, which keeps a true set by the caller.
    QCoreApplication::processEvents();
    if (Cancelled) cancel = true;
}

// Scales in double, so large printer coordinates cannot overflow. With a sketch from 10 to 110 and
// a page 2000 wide, x = 500 gives 10 + 25 = 35. page must not be zero.
TRect SheetPartOnSketch(const TRect& sketch, const TPoint& page, const TRect& part) {
    auto across = [&](int32_t x) {
        return sketch.Left + int32_t(std::lround(double(x) * (sketch.Right - sketch.Left) / page.X));
    };
    auto down = [&](int32_t y) {
        return sketch.Top + int32_t(std::lround(double(y) * (sketch.Bottom - sketch.Top) / page.Y));
    };
    // A band of 5 pixels on a page of 3000 takes a quarter of a pixel on a sketch 150 high; the
    // maximum still gives it one row.
    return {across(part.Left), down(part.Top), across(part.Right), std::max(down(part.Bottom), down(part.Top) + 1)};
}

TRect TRasterPrintProgressForm::BandSketchRect(const TRect& client, const TPoint& page, const TRect& band) {
    const TRect sheet = PageSampleRect(client, page.X, page.Y);
    // The page test keeps zero out of the divisors in SheetPartOnSketch.
    if (sheet.Right <= sheet.Left || band.Bottom <= band.Top || page.X <= 0 || page.Y <= 0) return {};
    return SheetPartOnSketch(sheet, page, band);
}

void TRasterPrintProgressForm::PaintBoxPaint() {
    const QRect client = PaintBox->rect();
    // QRect's right and bottom are inclusive, TRect's edges here exclusive, hence + 1 here and - 1
    // when drawing.
    const TRect box{client.left(), client.top(), client.right() + 1, client.bottom() + 1};
    const TRect sheet = PageSampleRect(box, PageWidth, PageHeight);
    if (sheet.Right <= sheet.Left || sheet.Bottom <= sheet.Top) return;
    QPainter painter(PaintBox);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(sheet.Left, sheet.Top), QPoint(sheet.Right - 1, sheet.Bottom - 1)));
    const TRect band = BandSketchRect(box, {PageWidth, PageHeight}, Band);
    if (band.Right > band.Left) {
        painter.fillRect(QRect(QPoint(band.Left, band.Top), QPoint(band.Right - 1, band.Bottom - 1)),
                         QColor(0, 0, 160));
    }
    if (!BandText.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(sheet.Left, sheet.Top, sheet.Right - sheet.Left, sheet.Bottom - sheet.Top),
                         Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(BandText));
    }
}

bool TRasterPrintProgressForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PaintBox && event->type() == QEvent::Paint) {
        PaintBoxPaint();
        // True ends the handling, so PaintBox's own paint code does not run afterwards.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace korvo
