// The colour picker and the program-wide colour dialog announcements (see
// GraphicComponents.h).
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "baseui/ColorDialogs.h"
#include "baseui/GraphicComponents.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

// ColorToRGB runs first because the byte macros need a plain COLORREF, which keeps red in its
// lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor QColorOf(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// ---- TColorPicker ---------------------------------------------------------------------

TColorPicker::TColorPicker(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt then skips clearing the background, so paintEvent must cover the full widget; it does so
    // by drawing an image of the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Does not call onChanged_; PickColor does that, and only for a new colour accepted in the dialog.
void TColorPicker::SetColor(TColor color) {
    color_ = color;
    update();
}

void TColorPicker::SetCustomColor(int index, TColor color) {
    // Must come before the cast, which would turn -1 into a huge index.
    CheckRange(index, int(customColors_.size()));
    customColors_[size_t(index)] = color;
}

void TColorPicker::PickColor() {
    pressed_ = true;
    // repaint draws at once, so the sunken frame shows before the dialog opens; update would only
    // queue it.
    repaint();
    // The destructor raises the frame again on every way out: cancel, unchanged colour or
    // exception. It runs after onChanged_, so a handler must not delete the picker.
    const struct TPickerRelease {
        TColorPicker& picker;
        ~TPickerRelease() {
            picker.pressed_ = false;
            picker.repaint();
        }
    } release{*this};
    TColorDialog dialog;
    dialog.SetColor(color_);
    for (size_t i = 0; i < customColors_.size(); ++i)
        dialog.CustomColors().Add(CustomColorName(int(i)) + "=" + CustomColorValue(customColors_[i]));
    TColorDialogNotifyList& list = GetColorDialogNotifyList();
    // Sent once the dialog holds its colours, so clients see it filled. The accepted notice goes
    // out even if the colour stays the same, unlike onChanged_.
    list.Notify(kColorDialogShowing, &dialog);
    if (!dialog.Execute(this)) return;
    list.Notify(kColorDialogAccepted, &dialog);
    if (dialog.Color() == color_) return;
    SetColor(dialog.Color());
    if (onChanged_) onChanged_(this);
}

void TColorPicker::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QImage image(size(), QImage::Format_RGB32);
    const HDC dc = CreateImageDC(image);
    {
        // The inner block ends the canvas before DeleteDC frees the context it draws on.
        TCanvas canvas(dc);
        canvas.Pen().Style = TPenStyle::psSolid;
        TRect rect{0, 0, width(), height()};
        if (pressed_)
            Frame3D(canvas, rect, clBtnShadow, clBtnHighlight, 1);
        else
            Frame3D(canvas, rect, clBtnHighlight, clBtnShadow, 1);
        Frame3D(canvas, rect, clBtnFace, clBtnFace, 1);
        canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, color_};
        canvas.FillRect(rect);
    }
    DeleteDC(dc);
    QPainter(this).drawImage(0, 0, image);
}

void TColorPicker::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // Qt does not support exceptions passing through its event loop, so they stop here.
    try {
        PickColor();
    } catch (...) {
        ReportControlException(std::current_exception());
    }
}

void TColorPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier)
        return QWidget::keyPressEvent(event);
    event->accept();
    try {
        PickColor();
    } catch (...) {
        ReportControlException(std::current_exception());
    }
}

// ---- Colour dialog announcements ------------------------------------------------------

void TColorDialogNotifyClient::DoNotify(uint8_t action, TColorDialog* dialog) {
    if (handler_) handler_(action, dialog);
}

void TColorDialogNotifyList::Notify(uint8_t action, TColorDialog* dialog) {
    NotifyEach<TColorDialogNotifyClient>(
        [&](TColorDialogNotifyClient& client) { client.DoNotify(action, dialog); });
}

TColorDialogNotifyList& GetColorDialogNotifyList() {
    static TColorDialogNotifyList list;
    return list;
}

} // namespace korvo
