// The editing grid's painting: cells by kind, the shared frame painter
// (check boxes and headers in the application's style), the editor buttons,
// and the hint window of the cells' validation messages.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QStylePainter>

#include <algorithm>

#include "admin/SimpleGrids.h"
#include "base/AutoUtils.h"
#include "baseui/GraphicComponents.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Paints the grid from its owner's answers and pops up the hint of a cell's validation messages. A
// repaint walks the fixed cells and those scrolled into view, sends each to a header or data
// painter by its kind, and asks the owner's handlers again for value, look, messages and row
// state. Check boxes and headers go through one shared painter object, which the pointer below
// keeps single. The hint uses one timer, first for the wait before showing and then for the wait
// before hiding, and collects the messages anew when it opens.
TSimpleGridFramePainter* gSimpleGridFramePainter = nullptr;

// Width of one picture in the row state strip. The pictures lie side by side, so picture 2 starts
// at x = 22.
constexpr int kSimpleGridStateImageWidth = 11;

Qt::Alignment SimpleGridQtAlignment(TSimpleGridAlignment alignment) {
    switch (alignment) {
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// Text in rect, word-wrapped where lines fit and cut with an ellipsis where not.
void DrawSimpleGridText(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment) {
    const QFontMetrics metrics(painter.font());
    // Wrapping needs room for two lines and a space to break at. With a line spacing of 16, a cell
    // 20 pixels high gets one cut line, since 20 < 32.
    if (rect.height() < 2 * metrics.lineSpacing() || !text.contains(' ')) {
        // A very narrow cell gives a negative width once the callers have taken off their margins
        // (3 - 4 = -1), hence the lower bound of 0.
        painter.drawText(rect, int(alignment | Qt::AlignVCenter),
                         metrics.elidedText(text, Qt::ElideRight, std::max(rect.width(), 0)));
        return;
    }
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextWordWrap), text);
}

// The images of the row states: new, modified, the current-row mark of the
// vertical and of the horizontal orientation.
const QImage& SimpleGridRowStateImages() {
    // Loaded at the first row state painted and kept for the rest of the run.
    static const QImage images = LoadSimpleGridImage("SIMPLE_GRID_ROW_STATE");
    return images;
}

} // namespace

// ---- The frame painter ------------------------------------------------------------------

TSimpleGridFramePainter::TSimpleGridFramePainter() {
    // A throwing constructor leaves the pointer alone, so the first instance stays registered.
    if (gSimpleGridFramePainter)
        throw EInvalidOperation("Нельзя создавать экземпляры класса TSimpleGridFramePainter");
    gSimpleGridFramePainter = this;
}

TSimpleGridFramePainter::~TSimpleGridFramePainter() {
    if (gSimpleGridFramePainter == this) gSimpleGridFramePainter = nullptr;
}

TSimpleGridFramePainter& TSimpleGridFramePainter::Instance() {
    // Built on first use through the same checked constructor, so an instance made elsewhere
    // before this call makes it raise too.
    static TSimpleGridFramePainter painter;
    return painter;
}

QSize TSimpleGridFramePainter::CheckBoxSize(const QWidget* widget) const {
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                 style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
}

// For a 13-pixel box in a cell 100 wide and 20 high at (0, 0), top is 3 and left is 1, 86 or 43
// for left, right and centre. QRect::right() is the last pixel inside (99), so the right-aligned
// box covers 86 to 98 and also keeps 1 pixel free.
QRect TSimpleGridFramePainter::CheckBoxRect(const QRect& cellRect, TSimpleGridAlignment alignment,
                                            const QWidget* widget) const {
    const QSize size = CheckBoxSize(widget);
    const int top = cellRect.top() + (cellRect.height() - size.height()) / 2;
    int left = cellRect.left() + 1;
    if (alignment == taRightJustify) left = cellRect.right() - size.width();
    else if (alignment == taCenter) left = cellRect.left() + (cellRect.width() - size.width()) / 2;
    return QRect(QPoint(left, top), size);
}

void TSimpleGridFramePainter::DrawCheckBox(QPainter& painter, const QRect& cellRect, TSimpleGridAlignment alignment,
                                           TCheckState state, bool hot, bool pressed, bool enabled,
                                           const QWidget* widget) const {
    QStyleOptionButton option;
    option.rect = CheckBoxRect(cellRect, alignment, widget);
    option.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    // Exactly one of On, NoChange and Off is set; the style draws NoChange as the grey state.
    option.state |= state == csChecked ? QStyle::State_On : state == csGrayed ? QStyle::State_NoChange : QStyle::State_Off;
    // A disabled box ignores the mouse, so it shows neither hover nor press even when the caller
    // passes them.
    if (enabled && hot) option.state |= QStyle::State_MouseOver;
    if (enabled && pressed) option.state |= QStyle::State_Sunken;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
}

void TSimpleGridFramePainter::DrawHeader(QPainter& painter, const QRect& rect, bool hot, bool pressed,
                                         const QWidget* widget) const {
    QStyleOptionHeader option;
    option.rect = rect;
    option.state = QStyle::State_Enabled | (pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    if (hot) option.state |= QStyle::State_MouseOver;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_HeaderSection, &option, &painter, widget);
}

// ---- The editor buttons -------------------------------------------------------------------

TSimpleButton::TSimpleButton(QWidget* parent, TKind kind) : QAbstractButton(parent), kind_(kind) {
    // A click must not take the focus from the in-place editor, because losing it would commit the
    // text and end the row's editing.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // A child widget would otherwise appear together with its parent; the button stays hidden
    // until it is explicitly shown.
    hide();
}

// Only repaints. The preferred width depends on the image, so whoever places the button has to
// read sizeHint after this call. A null image brings the default glyph back.
void TSimpleButton::SetImage(const QImage& image) {
    image_ = image;
    update();
}

QSize TSimpleButton::sizeHint() const {
    int glyph = 0;
    // An image takes precedence for both kinds of button; a 10-pixel image gives a width of 16.
    if (!image_.isNull()) glyph = image_.width();
    else if (kind_ == sbDialog) glyph = fontMetrics().horizontalAdvance(QString::fromUtf8("…"));
    else glyph = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return QSize(glyph + 6, 20);
}

void TSimpleButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    if (kind_ == sbDropDown && image_.isNull()) {
        // The combo box's own drop-down button.
        QStyleOptionComboBox option;
        option.initFrom(this);
        // Limits the combo box drawing to its arrow part, so no edit field is painted inside the
        // button.
        option.subControls = QStyle::SC_ComboBoxArrow;
        option.activeSubControls = isDown() ? QStyle::SC_ComboBoxArrow : QStyle::SC_None;
        if (isDown()) option.state |= QStyle::State_Sunken;
        option.frame = true;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        return;
    }
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    if (!image_.isNull()) painter.drawImage(QPoint((width() - image_.width()) / 2, (height() - image_.height()) / 2), image_);
    else painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("…"));
}

// ---- Cells ------------------------------------------------------------------------------------

TSimpleGridDataView TSimpleGrid::DataView(int col, int row) {
    const TSimpleGridColumn& column = columns_.Items(col);
    TSimpleGridDataView view;
    view.Value = DataValue(col, row);
    view.Text = SimpleGridValueText(column.DataType(), view.Value, nullParams_.Caption, emptyParams_.Caption);
    view.Alignment = column.Alignment();
    view.FontName = font().family().toStdString();
    view.FontSize = font().pointSize();
    // The in-place editor takes the focus away from the grid itself, so both are checked;
    // otherwise the current cell would look unfocused while it is being edited.
    const bool focused = hasFocus() || edit_->hasFocus();
    const bool current = col == CurrentDataCol() && row == CurrentDataRow();
    // The selection colours win over the null and empty ones. With sgoHideSelection and no focus
    // the current cell falls through and is coloured like any other cell.
    if (current && (focused || !(optionsEx_ & sgoHideSelection))) {
        view.BackgroundColor = focused ? clSimpleGridHighlight : clBtnHighlight;
        view.FontColor = focused ? clSimpleGridHighlightText : clWindowText;
    } else if (view.Value.IsNull() || view.Value.IsEmpty()) {
        const TSpecialValueDisplayParams& params = view.Value.IsNull() ? nullParams_ : emptyParams_;
        view.BackgroundColor = params.BackgroundColor;
        view.FontColor = params.FontColor;
    }
    if (!isEnabled()) view.FontColor = clSimpleGrid3DDkShadow;
    // Runs last, so the owner can override everything set above, the disabled colour included.
    if (OnInitDataView) OnInitDataView(col, row, view);
    return view;
}

void TSimpleGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColorOf(clWindow));
    const auto paintRows = [&](int col) {
        for (int row = 0; row < rowCount_; ++row) {
            // After the fixed rows the loop jumps to the first scrolled row: with one fixed row
            // and TopRow() at 10 it visits 0, 10, 11 and so on. The jump may pass the end, so the
            // count is checked again below.
            if (row == fixedRows_) row = std::max(row, TopRow());
            if (row >= rowCount_) break;
            const QRect rect = GridCellRect(col, row);
            if (rect.isEmpty()) continue;
            if (rect.top() >= viewport()->height()) break;
            PaintCell(painter, col, row, rect);
        }
    };
    for (int col = 0; col < colCount_; ++col) {
        if (col == fixedCols_) col = std::max(col, LeftCol());
        if (col >= colCount_) break;
        // Row 0 stands in for the whole column when testing the right edge. An empty rectangle
        // does not end the loop, since columns further right may still be visible.
        const QRect rect = GridCellRect(col, 0);
        if (!rect.isEmpty() && rect.left() >= viewport()->width()) break;
        paintRows(col);
    }
}

void TSimpleGrid::PaintCell(QPainter& painter, int col, int row, const QRect& rect) {
    const TCellKind kind = CellKind(col, row);
    const QColor line = QColorOf(clBtnShadow);
    // Pairs with the restore after the catch block, so pens, fonts and clipping set for one cell
    // do not leak into the next, even when a handler throws.
    painter.save();
    try {
        if (kind == gckData) {
            int dataCol = 0, dataRow = 0;
            GridToData(col, row, dataCol, dataRow);
            PaintDataCell(painter, dataCol, dataRow, rect, col == col_ && row == row_);
        } else if (kind == gckOutside) {
            painter.fillRect(rect, QColorOf(clWindow));
        } else {
            PaintHeaderCell(painter, col, row, rect, kind);
        }
    } catch (const std::exception&) {
        // A failing handler leaves the cell blank; painting goes on.
    }
    painter.restore();
    // The grid lines: around fixed cells, under data rows.
    painter.setPen(line);
    // Drawn one pixel outside rect, so the lines do not cover the cell's content: a cell from y =
    // 0 to 19 has its line at y = 20.
    painter.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
    if (kind != gckData && kind != gckOutside) painter.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + 1);
}

void TSimpleGrid::PaintHeaderCell(QPainter& painter, int col, int row, const QRect& rect, TCellKind kind) {
    painter.fillRect(rect, QColorOf(clBtnFace));
    const bool hot = col == hotCol_ && row == hotRow_;
    const bool pressed = col == pressedCol_ && row == pressedRow_;
    TSimpleGridFramePainter::Instance().DrawHeader(painter, rect, hot, pressed, this);
    painter.setPen(QColorOf(clWindowText));
    painter.setFont(font());
    if (kind == gckColumnHeader) {
        // Column captions run across in vertical and down in horizontal orientation. With one
        // fixed column, grid column 3 shows the caption of column 2.
        const int index = orientation_ == gorVertical ? col - fixedCols_ : row - fixedRows_;
        if (index < 0 || index >= columns_.Count()) return;
        const Qt::Alignment alignment = orientation_ == gorHorizontal ? Qt::AlignHCenter : Qt::AlignLeft;
        DrawSimpleGridText(painter, rect.adjusted(2, 0, -2, 0),
                           QString::fromStdString(columns_.Items(index).Caption()), alignment);
        return;
    }
    if (kind != gckRowHeader) return;
    const int dataRow = orientation_ == gorVertical ? row - fixedRows_ : col - fixedCols_;
    // Also covers the empty row shown when there are no data rows: the owner is not asked for the
    // caption or state of a row that does not exist.
    if (dataRow < 0 || dataRow >= dataRowCount_) return;
    if (rowHeader_ == grhNumber) {
        DrawSimpleGridText(painter, rect, QString::fromStdString(RowCaption(dataRow) + " "), Qt::AlignRight);
        return;
    }
    TSimpleGridRowState state = grsNormal;
    if (OnGetRowState) OnGetRowState(dataRow, state);
    const bool current = dataRow == CurrentDataRow();
    const int mark = orientation_ == gorVertical ? 2 : 3;
    int image = -1;
    // Modified hides the current-row mark, while the mark hides new. In vertical orientation a
    // current new row gets picture 2, another new row picture 0, and a normal row that is not
    // current gets none.
    if (state == grsModified) image = 1;
    else if (state == grsNew) image = current ? mark : 0;
    else if (current) image = mark;
    if (image < 0) return;
    const QImage& images = SimpleGridRowStateImages();
    const QRect source(image * kSimpleGridStateImageWidth, 0, kSimpleGridStateImageWidth, images.height());
    painter.drawImage(QPoint(rect.left() + (rect.width() - source.width()) / 2,
                             rect.top() + (rect.height() - source.height()) / 2),
                      images, source);
}

void TSimpleGrid::PaintDataCell(QPainter& painter, int dataCol, int dataRow, const QRect& rect, bool /*current*/) {
    const TSimpleGridDataView view = DataView(dataCol, dataRow);
    painter.fillRect(rect, QColorOf(view.BackgroundColor));
    QRect textRect = rect.adjusted(2, 0, -2, 0);
    TValidationMessageList messages;
    if (OnValidateCell) OnValidateCell(dataCol, dataRow, messages);
    if (const int worst = messages.WorstSeverity(); worst != vmsNone) {
        const QImage& image = ValidationSeverityImage(worst);
        painter.save();
        painter.setClipRect(rect);
        painter.drawImage(rect.topLeft() + QPoint(2, 2), image);
        painter.restore();
        // Moves the content past the icon: with a 16-pixel image the text or check box area starts
        // 20 pixels from the cell's left edge.
        textRect.setLeft(rect.left() + 2 + image.width() + 2);
    }
    const TSimpleGridColumn& column = columns_.Items(dataCol);
    int gridCol = 0, gridRow = 0;
    DataToGrid(dataCol, dataRow, gridCol, gridRow);
    if (column.EditorOptions() & ceoCheckBoxEditor) {
        // Null is grey only in a nullable column; elsewhere null and empty count as unchecked.
        // They are ruled out before the comparison, so just real values are compared with true.
        const auto state = view.Value.IsNull() && column.Nullable() ? TSimpleGridFramePainter::csGrayed
                           : !view.Value.IsEmptyOrNull() && VariantsEqual(view.Value, Variant(true))
                               ? TSimpleGridFramePainter::csChecked
                               : TSimpleGridFramePainter::csUnchecked;
        TSimpleGridFramePainter::Instance().DrawCheckBox(painter, textRect, view.Alignment, state,
                                                         gridCol == hotCol_ && gridRow == hotRow_,
                                                         gridCol == pressedCol_ && gridRow == pressedRow_, isEnabled(),
                                                         this);
        // A check box cell uses only the background and alignment of the view; its text, font and
        // password character have no effect.
        return;
    }
    QString text = QString::fromStdString(view.Text);
    if (view.PasswordChar && !view.Value.IsEmptyOrNull()) {
        const char32_t mask = view.PasswordChar;
        // The fixed count of eight keeps the real length from showing. Null and empty values skip
        // this and keep their captions.
        text = QString::fromUcs4(&mask, 1).repeated(8);
    }
    QFont font = this->font();
    if (!view.FontName.empty()) font.setFamily(QString::fromStdString(view.FontName));
    // A font sized in pixels reports a point size of -1, which DataView copies; such a view keeps
    // the grid font's size.
    if (view.FontSize > 0) font.setPointSize(view.FontSize);
    font.setBold(view.FontStyle & fsBold);
    font.setItalic(view.FontStyle & fsItalic);
    font.setUnderline(view.FontStyle & fsUnderline);
    font.setStrikeOut(view.FontStyle & fsStrikeOut);
    painter.setFont(font);
    painter.setPen(QColorOf(view.FontColor));
    DrawSimpleGridText(painter, textRect, text, SimpleGridQtAlignment(view.Alignment));
}

// ---- The cell hint --------------------------------------------------------------------------

TSimpleGridHintPauses& SimpleGridHintPauses() {
    // Shared by all hints and handed out by reference. A change takes effect the next time a timer
    // is started.
    static TSimpleGridHintPauses pauses;
    return pauses;
}

// The grid is not passed on as QObject parent, because it already owns the hint through a
// unique_ptr.
TSimpleGridCellHintWindow::TSimpleGridCellHintWindow(TSimpleGrid* grid) : grid_(grid) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TSimpleGridCellHintWindow::TimerFired);
}

// Defined here, where QLabel is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete the window.
TSimpleGridCellHintWindow::~TSimpleGridCellHintWindow() = default;

bool TSimpleGridCellHintWindow::TimerActive() const {
    return timer_.isActive();
}

void TSimpleGridCellHintWindow::CellEntered(int col, int row, const QPoint& globalPos) {
    cursor_ = globalPos;
    const TSimpleGridHintPauses& pauses = SimpleGridHintPauses();
    if (!showing_ || pauses.HintShortPause != 0) {
        // Read before Hide, which clears showing_. With the default pauses the first hint waits
        // 500 ms, and moving to another cell while one is showing waits 50 ms.
        const int delay = showing_ ? pauses.HintShortPause : pauses.HintPause;
        Hide();
        // Set after Hide, which resets the cell to (-1, -1) and stops the timer.
        col_ = col;
        row_ = row;
        timerMode_ = 0;
        timer_.start(delay);
        return;
    }
    // Reached only when a hint is showing and the short pause is 0: the hint goes straight to the
    // new cell.
    col_ = col;
    row_ = row;
    ShowAtCursor();
}

void TSimpleGridCellHintWindow::ShowAtCursor() {
    TValidationMessageList messages;
    if (grid_->OnValidateCell && col_ >= 0) grid_->OnValidateCell(col_, row_, messages);
    const QRect cell = grid_->DataCellRect(col_, row_);
    const QImage& image = ValidationSeverityImage(messages.WorstSeverity());
    // Same offset as in PaintDataCell, cut to the cell, so the part of the icon clipped away in a
    // small cell does not react to the mouse.
    const QRect icon = QRect(cell.topLeft() + QPoint(2, 2), image.size()) & cell;
    const QRect screenIcon(grid_->viewport()->mapToGlobal(icon.topLeft()), icon.size());
    // The cursor is compared where it is now, not where it entered the cell, since MouseMoved
    // keeps it up to date during the wait.
    if (messages.Count() == 0 || image.isNull() || !screenIcon.contains(cursor_)) {
        Hide();
        return;
    }
    if (!window_) {
        // Created at the first hint and reused afterwards. It has no parent widget, so the
        // unique_ptr alone owns it.
        window_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip);
        window_->setObjectName("SimpleGridCellHint");
        window_->setForegroundRole(QPalette::ToolTipText);
        window_->setBackgroundRole(QPalette::ToolTipBase);
        window_->setAutoFillBackground(true);
        window_->setMargin(2);
    }
    window_->setText(QString::fromStdString(messages.Text()).replace("\r\n", "\n"));
    QScreen* screen = QGuiApplication::screenAt(cursor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    window_->setMaximumWidth(area.width());
    // The size must be settled before placing, because the test for the screen's lower end uses
    // the window's height.
    window_->adjustSize();
    // Under the cursor by the cursor's height below its hot spot, or above
    // the icon where the screen ends.
    constexpr int kCursorBelowHotSpot = 20;
    QPoint place(cursor_.x(), cursor_.y() + kCursorBelowHotSpot);
    // QRect::bottom() is the last row inside, hence the + 1. On a screen 1080 high with the cursor
    // at y = 1040, a hint 30 high would end at 1090, so it goes above the icon.
    if (place.y() + window_->height() > area.bottom() + 1) place.setY(screenIcon.top() - window_->height());
    window_->move(place);
    window_->show();
    showing_ = true;
    // The same single-shot timer now counts down to hiding.
    timerMode_ = 1;
    timer_.start(SimpleGridHintPauses().HintHidePause);
}

// Keeps the window for the next hint and cancels a pending show as well as a pending hide.
void TSimpleGridCellHintWindow::Hide() {
    if (window_) window_->hide();
    showing_ = false;
    col_ = row_ = -1;
    timer_.stop();
}

void TSimpleGridCellHintWindow::TimerFired() {
    if (timerMode_ == 0) ShowAtCursor();
    else Hide();
}

} // namespace korvo
