// A drop-down choice list opened next to any screen rectangle, apart from a
// combo box: ShowPickList shows a frameless topmost window with the strings
// below (or, without room, above) the anchor, lets the user pick one with the
// mouse or the keys and returns the choice. The call returns only after the
// list closed; other windows keep receiving events meanwhile. The placement
// is a free function so that it can be checked on any work area. Main thread
// only.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <functional>

#include "platform/Types.h"

namespace korvo {

// Draws the content of one item: its text, the list's painter, the state
// (State_Selected for the current item) and the rectangle inside the frames.
using TPickDrawItemEvent = std::function<void(const QString& text, QPainter& canvas, QStyle::State state, const QRect& rect)>;

// The owner-drawn list of the popup: Escape cancels; Enter, Space and
// Alt+Up/Alt+Down accept; losing the focus cancels unless a result is set;
// a mouse release accepts; the item under the moving mouse is selected.
class TPickListBox final : public QListWidget {
    Q_OBJECT
public:
    explicit TPickListBox(QWidget* parent);

    TPickDrawItemEvent OnDrawItem;
    int ItemHeight() const noexcept { return itemHeight_; }
    void SetItemHeight(int value);

    // Sets the form's result (when none is set yet) and posts its closing.
    void CloseWith(QDialog::DialogCode result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int itemHeight_ = 20;
};

// The frameless popup holding the list 2 pixels in from its edges; it paints
// a raised edge. ModalResult is 0 (none), QDialog::Accepted or Rejected + 1.
class TPickListForm final : public QWidget {
    Q_OBJECT
public:
    TPickListForm();

    TPickListBox& ListBox() const noexcept { return *listBox_; }
    bool HasResult() const noexcept { return hasResult_; }
    bool Accepted() const noexcept { return hasResult_ && result_ == QDialog::Accepted; }
    void SetResult(QDialog::DialogCode value);
    void ResetResult() { hasResult_ = false; }

signals:
    void Closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TPickListBox* listBox_;
    bool hasResult_ = false;
    QDialog::DialogCode result_ = QDialog::Rejected;
};

// The popup's rectangle (without the 2 extra pixels of the form's height) for
// an anchor on a work area, both in screen coordinates: right-aligned with
// the anchor, below it when more than 3 rows fit there or there are fewer
// than 4 items, else above; moved into the work area; widened by
// scrollBarWidth when not every item fits.
TRect PickListRect(const TRect& anchor, const TRect& workArea, int itemCount, int width, int itemHeight,
                   int scrollBarWidth);

// True when the user chose an item; Index then holds it (on entry it is the
// item selected when the list opens, -1 for none).
bool ShowPickList(const TRect& anchor, const QStringList& items, int& index, TPickDrawItemEvent onDrawItem = {});
// Opens at Text's position in Items; a valid choice is written to Text.
bool ShowPickListForString(const TRect& anchor, QString& text, const QStringList& items,
                           TPickDrawItemEvent onDrawItem = {});

} // namespace korvo
