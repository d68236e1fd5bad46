// "Растровая печать...": the small window shown while a sheet is printed in
// raster bands. A sketch of the sheet shows the band being done, a label
// the painters' progress text, and "Отмена" asks the band loop and the
// painters to stop. It is not modal; the band loop lets the message loop
// run so that the button works. Main thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "geometry/Geomet.h"

namespace korvo {

// Where part (pixels of a sheet of page pixels) lies on sketch, the sheet's
// picture; at least one pixel high.
TRect SheetPartOnSketch(const TRect& sketch, const TPoint& page, const TRect& part);

class TRasterPrintProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TRasterPrintProgressForm(QWidget* parent = nullptr);
    ~TRasterPrintProgressForm() override;

    QWidget* PaintBox;
    QLabel* InfoLabel;
    QPushButton* CancelButton;

    // The physical sheet in printer pixels; clears the band and its text.
    void SetPageSize(const TPoint& size);
    // Stores both and repaints the sketch at once.
    void SetBand(const TRect& band, const std::string& text);
    // Shows text, lets the message loop run once and answers whether the
    // user cancelled (in cancel, set only when so).
    void Progress(const std::string& text, bool& cancel);
    void CancelPrintingClick() { Cancelled = true; }

    int32_t PageWidth = 0, PageHeight = 0;
    TRect Band;
    std::string BandText;
    bool Cancelled = false;

    // Where the band lies on the sketch of the sheet within client (empty when none).
    static TRect BandSketchRect(const TRect& client, const TPoint& page, const TRect& band);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintBoxPaint();
};

} // namespace korvo
