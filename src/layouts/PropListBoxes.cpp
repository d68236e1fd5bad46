// The property inspector (see PropListBoxes.h): the edit infos and their
// change chain, the list box with its rows, divider and scrolling, the strip
// with its edit and button.
#include "layouts/PropListBoxes.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>

#include <algorithm>
#include <chrono>

#include "baseui/Application.h"
#include "editing/PickStringList.h"
#include "platform/AppExceptions.h"
#include "platform/Lists.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

namespace {

// The box's colour, the colour of greyed names and lines.
constexpr TColor kPropBoxColor = clWindow;
constexpr TColor kPropGreyColor = clBtnShadow;
// The strip's button grows the glyph by this much.
constexpr int kPropButtonPadding = 6;
// The divider is grabbed this near (pixels).
constexpr int kPropDividerGrab = 2;
// The drop-down arrow's width (the down arrow of the style).
constexpr int kPropArrowGlyphWidth = 9;
// The button's timer period (ms).
constexpr int kPropButtonTimerMs = 100;
// Names and values are drawn in this font.
constexpr const char* kPropFontName = "Arial";
// A negative height asks GDI for the character height instead of the cell height; the list box
// negates it to give its Qt font the same 11 pixels.
constexpr int kPropFontHeight = -11;
// Stands in for the name where a row or the strip has no info.
constexpr const char* kPropEmptyRowText = "(пусто)";

// The steady clock ignores changes of the system time, so differences between two readings hold
// for the double-click test; a single reading means nothing by itself.
qint64 PropClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A GDI canvas over a QImage for the lifetime of the object.
class TPropImageCanvas {
public:
    explicit TPropImageCanvas(QImage& image) : dc_(CreateImageDC(image)), canvas_(std::make_unique<TCanvas>(dc_)) {
        canvas_->Font().Name = kPropFontName;
        canvas_->Font().Height = kPropFontHeight;
    }
    ~TPropImageCanvas() {
        // The canvas draws through dc_, so it goes before the context is deleted.
        canvas_.reset();
        DeleteDC(dc_);
    }
    TPropImageCanvas(const TPropImageCanvas&) = delete;
    TPropImageCanvas& operator=(const TPropImageCanvas&) = delete;
    TCanvas& Canvas() { return *canvas_; }

private:
    // Declared before canvas_: members are initialised in declaration order, and the canvas is
    // built from this handle.
    HDC dc_;
    std::unique_ptr<TCanvas> canvas_;
};

void FillPropRect(TCanvas& canvas, const TRect& rect, TColor color) {
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = color;
    canvas.FillRect(rect);
}

void DrawPropLine(TCanvas& canvas, int x1, int y1, int x2, int y2, TColor color) {
    // Starting from a fresh pen keeps a style, width or mode set by earlier drawing out of this
    // line.
    canvas.Pen() = TCanvasPen{};
    canvas.Pen().Color = color;
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
}

// The expand glyph in an 8 x 8 box centred in the 12 pixels left of x.
void DrawPropExpandGlyph(TCanvas& canvas, int x, int top, int bottom, bool expanded) {
    // With the 12-pixel step, x = 24 puts the box at 14 to 22, two pixels clear of the step's edge
    // on either side.
    const int left = x - kPropIndentStep + 2;
    const int y = (top + bottom) / 2 - 4;
    canvas.Pen() = TCanvasPen{};
    canvas.Brush().Style = TBrushStyle::bsSolid;
    if (expanded) {
        canvas.Pen().Color = 0x808080;
        canvas.Brush().Color = 0x808080;
        // Expanded is a triangle with its right angle at the lower right; the collapsed one below
        // points to the right.
        canvas.Polygon({{left + 7, y}, {left + 7, y + 7}, {left, y + 7}});
    } else {
        canvas.Pen().Color = 0x808080;
        canvas.Brush().Color = 0xC0C0C0;
        canvas.Polygon({{left + 2, y}, {left + 6, y + 4}, {left + 2, y + 8}});
    }
}

// A name at x, vertically centred in [top, bottom), greyed unless all
// values agree, with the expand glyph of an info with children.
void DrawPropName(TCanvas& canvas, const TPropEditInfo* info, int x, int top, int right, int bottom) {
    const std::string text = info ? info->DisplayName() : kPropEmptyRowText;
    canvas.Font().Color = !info || info->AllEqual() ? clWindowText : kPropGreyColor;
    canvas.RequireTools();
    SetBkMode(canvas.Handle(), TRANSPARENT);
    TRect r{x, top, right, bottom};
    DrawText(canvas.Handle(), text, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (info && info->ChildCount() > 0) DrawPropExpandGlyph(canvas, x, top, bottom, info->Expanded());
}

// The value of an info whose values agree, drawn by its editor.
void DrawPropValue(TCanvas& canvas, TPropEditInfo& info, const TRect& rect) {
    // Values that differ leave the cell blank. The rectangle is empty when the divider stands
    // close to the right edge, since callers start it a few pixels after the divider.
    if (!info.AllEqual() || rect.Right <= rect.Left) return;
    canvas.Font().Color = clWindowText;
    canvas.Brush().Color = kPropBoxColor;
    canvas.RequireTools();
    // The editor may write with plain GDI calls, so the context gets its colours directly;
    // ColorToRGB turns system colours such as clWindow into real ones first.
    SetBkColor(canvas.Handle(), ColorToRGB(kPropBoxColor));
    SetTextColor(canvas.Handle(), ColorToRGB(clWindowText));
    SetBkMode(canvas.Handle(), OPAQUE);
    info.Editor().DrawValue(info.ValueText(), canvas, 0, rect);
}

// One pixel of image is enough, because the text is only measured here and not drawn.
int PropTextHeight(const std::string& text) {
    QImage image(1, 1, QImage::Format_RGB32);
    TPropImageCanvas canvas(image);
    return canvas.Canvas().TextHeight(text);
}

int PropTextWidth(const std::string& text) {
    QImage image(1, 1, QImage::Format_RGB32);
    TPropImageCanvas canvas(image);
    return canvas.Canvas().TextWidth(text);
}

// QRect::right() is the last pixel inside, while TRect::Right is one past it, so the edges are
// built from width and height: left 10 and width 5 give Right 15, not 14.
TRect PropTRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Raises the counter for its lifetime.
class TPropCounterScope {
public:
    explicit TPropCounterScope(int& counter) : counter_(counter) { ++counter_; }
    ~TPropCounterScope() { --counter_; }
    TPropCounterScope(const TPropCounterScope&) = delete;
    TPropCounterScope& operator=(const TPropCounterScope&) = delete;

private:
    int& counter_;
};

// Sets a flag for its lifetime, restoring the old value.
class TPropFlagScope {
public:
    // Scopes may nest: an inner one finds the flag already true and leaves it true, so the flag
    // falls back when the outermost ends.
    explicit TPropFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TPropFlagScope() { flag_ = old_; }
    TPropFlagScope(const TPropFlagScope&) = delete;
    TPropFlagScope& operator=(const TPropFlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// Runs work between the box's begin and end of change; the end also on failure.
template <class Work> void InPropChange(TPropListBox* box, Work work) {
    // This call stands outside the try, so a begin that fails is not followed by an end. Without a
    // box the work simply runs with neither.
    if (box) box->BeginChange();
    try {
        work();
    } catch (...) {
        if (box) box->EndChange();
        throw;
    }
    if (box) box->EndChange();
}

// Runs work from an event handler; its exception goes to the user.
template <class Work> void RunPropReported(Work work) {
    try {
        work();
    } catch (...) {
        ReportPropListError();
    }
}

} // namespace

// Call it only from inside a catch block: it rethrows the exception being handled to sort it by
// type, and with none in flight the bare throw ends the program.
void ReportPropListError() {
    try {
        throw;
    } catch (const std::exception& error) {
        if (ApplicationExists()) Application().HandleException(error);
        else CallAppExceptionHook(error);
    } catch (...) {
        if (ApplicationExists()) Application().HandleException(std::current_exception());
    }
}

// ---- Edit infos ----------------------------------------------------------------------------

TPropEditInfo::TPropEditInfo(TPropListBox* box, TPropEditInfo* parent, int nameID, TPropClass propClass, int count)
    : box_(box), parent_(parent), nameID_(nameID) {
    // Index i stands for the same edited object here and in the children, which get the same
    // count; FillSubProps and SetProps rely on that.
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TProp> prop = CreateProp(propClass);
        prop->NameID = nameID;
        // The handler holds this object's address, so an info must stay where it was made; the
        // owners keep infos through unique_ptr for that.
        prop->OnChange = [this](TProp& changed) { PropertyChanged(changed); };
        props_.Add(std::move(prop));
    }
    const TPropEditorClass editorClass = FindPropEditorClass(propClass);
    // A property class with no registered editor gets the plain TPropEditor, so editor_ is set for
    // the rest of the code.
    editor_ = editorClass ? CreatePropEditor(editorClass) : NewPropEditor<TPropEditor>();
    editor_->Owner = box;
    TPropInfoList subInfos;
    // The editor names the parts of a compound value. Each becomes a child info whose constructor
    // asks its own editor in turn, so the whole tree is built from here.
    editor_->GetSubPropInfos(subInfos);
    for (int i = 0; i < subInfos.GetCount(); ++i)
        children_.push_back(
            std::make_unique<TPropEditInfo>(box, this, subInfos.GetName(i), subInfos.GetObject(i), count));
}

TPropEditInfo::~TPropEditInfo() {
    // Children go first because their changes call back through parent_. The handlers are then
    // cleared while props_ still stands, so no late change reaches a half-destroyed info.
    children_.clear();
    for (int i = 0; i < props_.GetCount(); ++i) props_.GetProp(i).OnChange = nullptr;
}

std::string TPropEditInfo::DisplayName() const {
    return LangString(nameID_);
}

// A top-level info has depth 0. ToggleRow compares depths to find where the rows below an expanded
// info end.
int TPropEditInfo::Depth() const {
    int depth = 0;
    for (const TPropEditInfo* p = parent_; p; p = p->parent_) ++depth;
    return depth;
}

void TPropEditInfo::SetNameSpace(TNameSpace* nameSpace) {
    editor_->NameSpace = nameSpace;
    for (auto& child : children_) child->SetNameSpace(nameSpace);
}

// Updates nest, and only the outermost begin clears changed_. While the count is above 0, the
// exchange with the children is held back in both directions.
void TPropEditInfo::BeginUpdate() {
    if (updating_++ == 0) changed_ = false;
}

// However many changes came in between, the children are brought up to date once, at the outermost
// end, and not at all when nothing changed.
void TPropEditInfo::EndUpdate() {
    if (--updating_ == 0 && changed_) PushToChildren();
}

// When the values agree, the first speaks for all. An empty result can therefore also mean that
// they differ.
std::string TPropEditInfo::ValueText() {
    if (props_.GetCount() == 0 || !allEqual_) return {};
    return editor_->GetText(props_.GetProp(0));
}

// Writing to several objects lies within one begin and end of change, so a listener can take one
// edit as one change.
void TPropEditInfo::SetValueText(const std::string& text) {
    InPropChange(box_, [&] {
        for (int i = 0; i < props_.GetCount(); ++i) editor_->SetText(props_.GetProp(i), text);
    });
}

// The dialog works on the first property alone, and its result is then copied to the others.
// BeginUpdate has cleared changed_, so a cancelled dialog leaves the others as they were, even
// where they differ from the first.
void TPropEditInfo::EditDialog() {
    if (props_.GetCount() == 0) return;
    InPropChange(box_, [&] {
        BeginUpdate();
        try {
            editor_->Edit(props_.GetProp(0));
            if (changed_)
                for (int i = 1; i < props_.GetCount(); ++i) props_.GetProp(i).AssignFrom(props_.GetProp(0));
        } catch (...) {
            // Without this the count would stay above 0 after a failure, and this info would stop
            // exchanging values with its children.
            EndUpdate();
            throw;
        }
        EndUpdate();
    });
}

void TPropEditInfo::SetProps(const TPropList& list) {
    {
        // Each assignment may report a change; the raised count keeps those reports from updating
        // the children one by one.
        const TPropCounterScope updating(updating_);
        // With lists of different length only the common part is assigned; further properties keep
        // their old values.
        const int count = std::min(props_.GetCount(), list.GetCount());
        for (int i = 0; i < count; ++i) props_.GetProp(i).AssignFrom(list.GetProp(i));
    }
    // The scope above must have ended by now, as the push returns early while its count is raised.
    PushToChildren();
    UpdateAllEqual();
}

// The list gets pointers to the children's own properties, not copies, so what an editor writes
// through it lands in the children and sets off their change handlers.
void TPropEditInfo::FillSubProps(int index, TSubPropList& subProps) {
    for (auto& child : children_) subProps.Add(child->nameID_, &child->props_.GetProp(index));
}

// The one routine behind both directions; exchange says whether parts are read from the whole or
// the whole is made from its parts. updating_ breaks the circle: a changed whole writes a part,
// the part's PropertyChanged asks the parent to pull, and that pull returns here because the count
// is 1.
void TPropEditInfo::ExchangeWithChildren(void (TPropEditor::*exchange)(TProp&, TSubPropList&)) {
    // Done before the early return too, so AllEqual is right for infos without children and during
    // updates.
    UpdateAllEqual();
    if (updating_ > 0 || children_.empty()) return;
    {
        // While the parts are exchanged one way, the other way waits.
        const TPropCounterScope updating(updating_);
        for (int i = 0; i < props_.GetCount(); ++i) {
            TSubPropList subProps;
            FillSubProps(i, subProps);
            (editor_.get()->*exchange)(props_.GetProp(i), subProps);
        }
    }
    // A pull has just rewritten this info's own properties, so the agreement is worked out again.
    UpdateAllEqual();
}

void TPropEditInfo::PushToChildren() {
    ExchangeWithChildren(&TPropEditor::GetSubProps);
}

void TPropEditInfo::PullFromChildren() {
    ExchangeWithChildren(&TPropEditor::SetFromSubProps);
}

// The order matters: children first, then the parent, then the listener, who so finds the tree in
// step. When the parent's pull changes its value, its own PropertyChanged runs and carries the
// change on up to the top-level info.
void TPropEditInfo::PropertyChanged(TProp& prop) {
    changed_ = true;
    PushToChildren();
    if (parent_) parent_->PullFromChildren();
    if (ChangeCallback) ChangeCallback(*this, nameID_, prop, props_.IndexOf(&prop));
}

// ---- The edit ------------------------------------------------------------------------------

TPropEdit::TPropEdit(TPropSelection* strip) : QLineEdit(strip), strip_(strip) {
    setFrame(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::Highlight));
    setPalette(pal);
    // textChanged also fires for text set by the program, so code that loads a value has to clear
    // the mark afterwards.
    connect(this, &QLineEdit::textChanged, this, [this] { modified_ = true; });
}

// Keys with modifiers are tested before the plain ones: Alt+Down must open the list before Down
// moves to the next row, and Ctrl+Enter must be seen before Enter commits. Exceptions are reported
// here, as they must not pass through Qt's event dispatch.
void TPropEdit::keyPressEvent(QKeyEvent* event) {
    try {
        const int key = event->key();
        const bool alt = event->modifiers().testFlag(Qt::AltModifier);
        const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        if (key == Qt::Key_Down && alt) return strip_->DropDown();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ctrl) return strip_->NextValueOrDialog();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return strip_->Commit();
        // Moving to another row commits the typed text on the way, through SetItemIndex and
        // SetEditInfo.
        if (strip_->Box().NavigationKey(key)) return;
    } catch (...) {
        return ReportPropListError();
    }
    QLineEdit::keyPressEvent(event);
}

void TPropEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A drop-down list or a dialog takes the focus away while the strip is still at work;
    // committing the typed text at that moment would interfere with the value being chosen.
    if (SuppressCommit) return;
    RunPropReported([this] { strip_->Commit(); });
}

void TPropEdit::mousePressEvent(QMouseEvent* event) {
    // The first press of a double click may land on the box and bring the strip under the pointer,
    // so the second arrives here as an ordinary press. The box's own time check recognises the
    // pair where Qt, seeing two widgets, may not.
    if (strip_->Box().IsDoubleClick()) return RunPropReported([this] { strip_->NextValueOrDialog(); });
    QLineEdit::mousePressEvent(event);
}

void TPropEdit::mouseDoubleClickEvent(QMouseEvent*) {
    RunPropReported([this] { strip_->NextValueOrDialog(); });
}

// ---- The button ----------------------------------------------------------------------------

TPropButton::TPropButton(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves arrive only while a button is held, and the hot state would not
    // appear on hovering.
    setMouseTracking(true);
    timer_.setInterval(kPropButtonTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

void TPropButton::SetGlyph(TPropButtonGlyph glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    update();
}

int TPropButton::GlyphWidth() const {
    return glyph_ == TPropButtonGlyph::DropDown ? kPropArrowGlyphWidth
                                                : fontMetrics().horizontalAdvance(QStringLiteral("…"));
}

void TPropButton::SetState(TState state) {
    if (state_ == state) return;
    state_ = state;
    update();
}

void TPropButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    captured_ = true;
    SetState(Pressed);
}

void TPropButton::mouseMoveEvent(QMouseEvent* event) {
    if (captured_) {
        SetState(rect().contains(event->position().toPoint()) ? Pressed : Hot);
    } else if (state_ == Flat) {
        // Leaving is noticed by the timer, which polls the pointer from now on.
        SetState(Hot);
        timer_.start();
    }
}

// clicked_ stays set until a timer tick finds the button hot and released. Each release restarts
// the 100 ms timer, so a second release 60 ms after the first does not run OnClick again.
void TPropButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!captured_) return;
    captured_ = false;
    const bool inside = rect().contains(event->position().toPoint());
    SetState(Hot);
    timer_.start();
    if (inside && !clicked_) {
        clicked_ = true;
        if (OnClick) OnClick();
    }
}

void TPropButton::TimerTick() {
    // While the button is held the state follows the mouse events alone; the release makes it hot
    // and starts the timer again.
    if (captured_ || state_ != Hot) return;
    clicked_ = false;
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        SetState(Flat);
        timer_.stop();
    }
}

void TPropButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), pal.color(QPalette::Button));
    QColor topLeft = pal.color(QPalette::Button), bottomRight = topLeft;
    // Light above and dark below look raised, the reverse looks pressed in; in the flat state both
    // equal the face colour and no frame shows.
    if (state_ == Hot) topLeft = pal.color(QPalette::Light), bottomRight = pal.color(QPalette::Dark);
    if (state_ == Pressed) topLeft = pal.color(QPalette::Dark), bottomRight = pal.color(QPalette::Light);
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    const int shift = state_ == Pressed ? 1 : 0;
    const QRect glyphRect = rect().translated(shift, shift);
    if (glyph_ == TPropButtonGlyph::DropDown) {
        QStyleOption option;
        option.initFrom(this);
        const int side = kPropArrowGlyphWidth;
        option.rect = QRect(glyphRect.center().x() - side / 2, glyphRect.center().y() - side / 2, side, side);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
    } else {
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(glyphRect, Qt::AlignCenter, QStringLiteral("…"));
    }
}

// ---- The strip -----------------------------------------------------------------------------

TPropSelection::TPropSelection(TPropListBox* box)
    : QWidget(box->viewport()), box_(box), edit_(new TPropEdit(this)), button_(new TPropButton(this)) {
    // The strip lies over the current row, so it must pass on plain moves for the divider's cursor
    // to change there too.
    setMouseTracking(true);
    setFocusProxy(edit_);
    button_->OnClick = [this] { ButtonClicked(); };
    hide();
}

void TPropSelection::SetEditInfo(TPropEditInfo* info) {
    if (info != info_) {
        // Runs while info_ is still the old one, because the typed text belongs to it. If the
        // commit throws, the old info stays in place.
        Commit();
        info_ = info;
        if (info_) {
            const TPropEditorAttributes attributes = info_->Attributes();
            button_->SetGlyph(attributes & paValueList ? TPropButtonGlyph::DropDown : TPropButtonGlyph::Ellipsis);
            Reload();
            edit_->setReadOnly((attributes & paReadOnlyText) != 0);
        } else {
            Reload();
        }
        update();
    }
    // Needed for an unchanged info as well: its row may have moved through scrolling, expanding or
    // collapsing.
    Layout();
}

void TPropSelection::Commit() {
    if (!info_ || !edit_->Modified()) return;
    // Cleared first: a commit that refreshes the box must not commit again.
    edit_->SetModified(false);
    TPropEditInfo* const info = info_;
    try {
        info->SetValueText(edit_->text().toStdString());
    } catch (...) {
        // Goes back to the row whose text was refused. Moving from row 2 to row 5 with a bad text
        // sets the index to 5, fails here and returns to 2; that inner call finds the same info,
        // so it does not commit again. Row is -1 for an info not on show.
        if (info->Row() >= 0) box_->SetItemIndex(info->Row());
        Reload();
        throw;
    }
}

void TPropSelection::Reload() {
    edit_->setText(info_ ? QString::fromStdString(info_->ValueText()) : QString());
    edit_->selectAll();
    // Comes last, because setText above has marked the edit as modified.
    edit_->SetModified(false);
    if (info_ && (info_->Attributes() & (paReadOnlyText | paOwnerDrawValues)) == (paReadOnlyText | paOwnerDrawValues))
        update();
}

// Places the strip over the current row and works out its inner rectangles, so it has to run after
// any change of the row, scroll position, divider, width or read-only state.
void TPropSelection::Layout() {
    const int row = box_->ItemIndex();
    if (row < 0 || row >= box_->RowCount()) {
        hide();
        return;
    }
    const QRect r = box_->RowRect(row);
    // The strip is a little larger than its row: a row at y 34, 200 wide and 17 high gives a strip
    // at -1, 32 of 202 x 19, which ends at the row's lower edge.
    setGeometry(r.left() - 1, r.top() - 2, r.width() + 2, r.height() + 2);
    const QRect client = rect().adjusted(2, 2, -2, -2);
    // Box x becomes strip x + 1.
    const int divider = box_->DividerPixels() + 1;
    const int indent = (info_ ? info_->Indentation() : kPropIndentStep) + 1;
    // A QRect made from two points includes both. With the divider at 100, divider is 101 here,
    // the name ends at 102, paintEvent draws its line from 103 and the edit starts at 106.
    nameRect_ = QRect(QPoint(indent, client.top()), QPoint(divider + 1, client.bottom()));
    const TPropEditorAttributes attributes = info_ ? info_->Attributes() : 0;
    // An editor with neither a list nor a dialog gets width 0, and the edit takes up that space.
    // In a strip 202 wide, a 15-pixel button starts at 184, leaving an edit that starts at 106 a
    // width of 78.
    const int buttonWidth = attributes & (paValueList | paDialog) ? button_->GlyphWidth() + kPropButtonPadding : 0;
    buttonRect_ = QRect(client.right() - buttonWidth, client.top() + 1, buttonWidth, std::max(0, client.height() - 2));
    const int editLeft = divider + 5;
    editRect_ = QRect(editLeft, client.top() + 1, std::max(0, buttonRect_.left() - editLeft),
                      std::max(0, client.height() - 1));
    edit_->setGeometry(editRect_);
    button_->setGeometry(buttonRect_);
    // In a read-only box the edit is hidden and paintEvent draws the value in its place.
    edit_->setVisible(!box_->ReadOnly());
    button_->setVisible(!box_->ReadOnly() && buttonWidth > 0);
    show();
    update();
}

void TPropSelection::DropDown() {
    if (!info_) return;
    // Set before the list opens, since opening it can take the focus from the edit.
    const TPropFlagScope suppress(edit_->SuppressCommit);
    TStringList values;
    info_->Editor().GetValuesFor(info_->Props(), values);
    if (values.Count() == 0) return;
    QStringList items;
    for (int i = 0; i < values.Count(); ++i) items << QString::fromStdString(values.Strings(i));
    const QPoint topLeft = mapToGlobal(editRect_.topLeft());
    const TRect anchor{topLeft.x(), topLeft.y(), topLeft.x() + editRect_.width(), topLeft.y() + editRect_.height()};
    TPickDrawItemEvent drawItem;
    if (info_->Attributes() & paOwnerDrawValues) {
        TPropEditor* editor = &info_->Editor();
        drawItem = [editor](const QString& text, QPainter& painter, QStyle::State, const QRect& rect) {
            // The editor draws with GDI but the list paints with Qt, so each item goes through an
            // image. The size is at least 1 x 1, as a QImage without pixels is null and cannot be
            // drawn on.
            QImage image(std::max(1, rect.width()), std::max(1, rect.height()), QImage::Format_RGB32);
            {
                // The block ends the canvas and its context before the image is handed to the
                // painter.
                TPropImageCanvas canvas(image);
                FillPropRect(canvas.Canvas(), {0, 0, image.width(), image.height()}, kPropBoxColor);
                SetBkColor(canvas.Canvas().Handle(), ColorToRGB(kPropBoxColor));
                editor->DrawValue(text.toStdString(), canvas.Canvas(), 0, {0, 0, image.width(), image.height()});
            }
            painter.drawImage(rect.topLeft(), image);
        };
    }
    QString text = QString::fromStdString(info_->ValueText());
    // A list closed without a choice leaves both the value and the typed text alone.
    if (!ShowPickListForString(anchor, text, items, drawItem)) return;
    info_->SetValueText(text.toStdString());
    edit_->setText(text);
    edit_->selectAll();
    // The value has just been set, so the text put into the edit is not a pending change.
    edit_->SetModified(false);
}

// A dialog takes precedence over a value list here, whereas the button prefers the list; an editor
// offering both is thus reached both ways.
void TPropSelection::NextValueOrDialog() {
    if (!info_) return;
    const TPropFlagScope suppress(edit_->SuppressCommit);
    const TPropEditorAttributes attributes = info_->Attributes();
    if (attributes & paDialog) {
        info_->EditDialog();
    } else if (attributes & paValueList) {
        TStringList values;
        info_->Editor().GetValuesFor(info_->Props(), values);
        if (values.Count() == 0) return;
        // A value not in the list gives -1, so the step below picks the first one; of three
        // values, index 2 wraps round to 0.
        const int present = values.IndexOf(info_->ValueText());
        info_->SetValueText(values.Strings((present + 1) % values.Count()));
    } else {
        return;
    }
    // Shows the resulting value and drops whatever had been typed but not committed.
    Reload();
}

void TPropSelection::ButtonClicked() {
    RunPropReported([this] {
        if (info_ && (info_->Attributes() & paValueList)) DropDown();
        else NextValueOrDialog();
    });
}

void TPropSelection::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    {
        TPropImageCanvas holder(image);
        TCanvas& canvas = holder.Canvas();
        FillPropRect(canvas, {0, 0, width(), height()}, kPropBoxColor);
        TRect frame{0, 0, width(), height()};
        DrawEdge(canvas.Handle(), &frame, BDR_SUNKENOUTER, BF_RECT);
        // The shadow line and the highlight line beside it make the divider look engraved.
        const int x = nameRect_.left() + nameRect_.width();
        DrawPropLine(canvas, x, 1, x, height() - 1, clBtnShadow);
        DrawPropLine(canvas, x + 1, 1, x + 1, height() - 1, clBtnHighlight);
        DrawPropName(canvas, info_, nameRect_.left(), nameRect_.top() + 1, nameRect_.left() + nameRect_.width(),
                     nameRect_.top() + nameRect_.height() + 1);
        // Otherwise the edit covers this place and shows the text itself.
        if (info_ && box_->ReadOnly()) DrawPropValue(canvas, *info_, PropTRect(editRect_));
    }
    QPainter(this).drawImage(0, 0, image);
}

// Presses on the strip are handed to the box in viewport coordinates, so selecting and dragging
// the divider work the same on the covered row. A double click toggles the row.
void TPropSelection::mousePressEvent(QMouseEvent* event) {
    RunPropReported([this, event] {
        if (box_->IsDoubleClick()) box_->BoxDoubleClick();
        else box_->BoxMouseDown(mapTo(box_->viewport(), event->position().toPoint()), event->button());
    });
}

void TPropSelection::mouseMoveEvent(QMouseEvent* event) {
    box_->BoxMouseMove(mapTo(box_->viewport(), event->position().toPoint()));
}

void TPropSelection::mouseReleaseEvent(QMouseEvent* event) {
    box_->BoxMouseUp(mapTo(box_->viewport(), event->position().toPoint()));
}

// ---- The list box --------------------------------------------------------------------------

TPropListBox::TPropListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    QFont boxFont(QString::fromLatin1(kPropFontName));
    boxFont.setPixelSize(-kPropFontHeight);
    setFont(boxFont);
    viewport()->setMouseTracking(true);
    // The scroll bar counts rows, not pixels.
    verticalScrollBar()->setSingleStep(1);
    strip_ = new TPropSelection(this);
}

TPropListBox::~TPropListBox() {
    // The strip is a child widget, deleted by the base class only after this body, so it must let
    // go of its info before the infos are freed. rows_ holds bare pointers into infos_ and is
    // emptied first.
    strip_->Detach();
    rows_.clear();
    infos_.clear();
}

void TPropListBox::SetReadOnly(bool value) {
    if (readOnly_ == value) return;
    readOnly_ = value;
    strip_->Layout();
    viewport()->update();
}

int TPropListBox::DividerPos() const {
    const int width = viewport()->width();
    // Before the box has a width there is nothing to divide by, so the middle is given. The
    // percentage is cut to a whole number: 133 of 400 pixels is 33, and setting 33 again gives
    // 132.
    return width == 0 ? 50 : divider_ * 100 / width;
}

void TPropListBox::SetDividerPos(int percent) {
    divider_ = viewport()->width() * percent / 100;
    viewport()->update();
    strip_->Layout();
}

void TPropListBox::SetPropLists(const TMultiPropList* list) {
    // The infos are rebuilt below, so the selection is carried over by name and not by pointer or
    // number.
    const std::string remembered = itemIndex_ >= 0 && itemIndex_ < RowCount() ? RowText(itemIndex_) : std::string();
    Clear();
    if (list) {
        int tallest = 0;
        for (int i = 0; i < list->GetCount(); ++i) {
            const TPropList& props = list->GetPropList(i);
            // The class is taken from the first property, so a list without properties gets no
            // row.
            if (props.GetCount() == 0) continue;
            auto info = std::make_unique<TPropEditInfo>(this, nullptr, list->GetName(i), props.GetProp(0).ClassType(),
                                                        props.GetCount());
            // Set before the values, so that the editors have it when SetProps starts the exchange
            // with the children.
            info->SetNameSpace(NameSpace);
            info->SetProps(props);
            // Connected after SetProps, so filling in the first values is not reported as a change
            // by the user.
            info->ChangeCallback = [this](TPropEditInfo& changed, int nameID, TProp& prop, int propIndex) {
                PropChanged(changed, nameID, prop, propIndex);
            };
            // rows_ borrows the pointer; infos_ becomes the owner below. Only top-level infos are
            // added, so everything starts collapsed.
            rows_.push_back(info.get());
            tallest = std::max(tallest, PropTextHeight(info->DisplayName()));
            infos_.push_back(std::move(info));
        }
        // Four pixels are added to the tallest name: 13 gives rows of 17. Without any name the
        // height is still 4, so it can be divided by.
        rowHeight_ = std::max(4, tallest + 4);
    }
    Renumber();
    FitDividerToNames();
    UpdateScrollRange();
    int row = 0;
    // The first row with the remembered name wins, and row 0 serves when none has it, as may
    // happen when a child row was selected.
    for (int i = 0; i < RowCount(); ++i)
        if (RowText(i) == remembered) {
            row = i;
            break;
        }
    SetItemIndex(RowCount() > 0 ? row : -1);
    viewport()->update();
}

// Only ever widens the divider, and to no more than two thirds of the width. At 300 pixels the
// limit is 200: names needing 230 move a divider at 100 to 200, while names needing 90 leave it
// alone.
void TPropListBox::FitDividerToNames() {
    constexpr int kNameGap = 4;
    int widest = 0;
    for (int i = 0; i < RowCount(); ++i)
        widest = std::max(widest, RowInfo(i)->Indentation() + PropTextWidth(RowInfo(i)->DisplayName()) + kNameGap);
    const int limit = viewport()->width() * 2 / 3;
    if (widest <= divider_ || limit <= divider_) return;
    divider_ = std::min(widest, limit);
    strip_->Layout();
}

void TPropListBox::UpdateValues(const TMultiPropList& list) {
    // Typed text goes into its property before the new values are loaded; the Reload below would
    // otherwise discard it.
    CommitEdit();
    {
        // While the count is raised, PropChanged does not call OnPropChange: these values come
        // from the program and are not edits.
        const TPropCounterScope updating(updating_);
        const int count = std::min(InfoCount(), list.GetCount());
        for (int i = 0; i < count; ++i) Info(i).SetProps(list.GetPropList(i));
    }
    strip_->Layout();
    strip_->Reload();
    viewport()->update();
}

void TPropListBox::CommitEdit() {
    strip_->Commit();
}

void TPropListBox::ReloadEdit() {
    strip_->Reload();
}

void TPropListBox::Clear() {
    // Puts the stored value back into the edit, which drops the pending text; nothing is left to
    // commit when the infos go.
    strip_->Reload();
    itemIndex_ = -1;
    strip_->Detach();
    strip_->hide();
    rows_.clear();
    infos_.clear();
    UpdateScrollRange();
    viewport()->update();
}

void TPropListBox::PropChanged(TPropEditInfo& info, int nameID, TProp& prop, int propIndex) {
    // Only top-level infos are reported. A change in a part reaches the listener through its
    // parents, which have taken it over by then.
    if (updating_ == 0 && !info.Parent() && OnPropChange) OnPropChange(*this, nameID, prop, propIndex);
    if (info.Row() >= 0 && info.Row() == itemIndex_) {
        strip_->Reload();
        strip_->update();
    }
    // Children of the info show parts of the value too.
    viewport()->update();
}

std::string TPropListBox::RowText(int row) const {
    const TPropEditInfo* info = RowInfo(row);
    return info ? info->DisplayName() : std::string();
}

int TPropListBox::TopRow() const {
    return verticalScrollBar()->value();
}

int TPropListBox::VisibleRows() const {
    // Counts whole rows only: 100 pixels hold 5 rows of 17. It is at least 1, so that paging moves
    // in a very low box.
    return std::max(1, viewport()->height() / std::max(1, rowHeight_));
}

QRect TPropListBox::RowRect(int row) const {
    // Rows above the top one get a negative y. With top row 3 and height 17, row 5 lies at 34.
    return {0, (row - TopRow()) * rowHeight_, viewport()->width(), rowHeight_};
}

// The reverse of RowRect, with -1 above the box and below the last row: with top row 3 and height
// 17, y 40 is row 5.
int TPropListBox::RowAt(int y) const {
    if (y < 0) return -1;
    const int row = TopRow() + y / std::max(1, rowHeight_);
    return row < RowCount() ? row : -1;
}

// Out-of-range rows are pulled in: of 5 rows, 7 becomes 4 and -1 becomes 0, so -1 remains only for
// an empty box. The index and scroll position are set before the strip gets its info, because its
// Layout reads both. The call can throw when the strip's pending text is refused.
void TPropListBox::SetItemIndex(int row) {
    if (row >= RowCount()) row = RowCount() - 1;
    if (row < 0 && RowCount() > 0) row = 0;
    itemIndex_ = row;
    MakeRowVisible(row);
    strip_->SetEditInfo(row >= 0 ? RowInfo(row) : nullptr);
    viewport()->update();
}

// Clears the whole tree first, collapsed children included, so afterwards a Row of 0 or more means
// that the info is on show.
void TPropListBox::Renumber() {
    // A lambda cannot call itself by name, so it goes through a std::function captured by
    // reference.
    const std::function<void(TPropEditInfo&)> reset = [&reset](TPropEditInfo& info) {
        info.SetRow(-1);
        for (int i = 0; i < info.ChildCount(); ++i) reset(info.Child(i));
    };
    for (auto& info : infos_) reset(*info);
    for (int i = 0; i < RowCount(); ++i)
        if (rows_[size_t(i)]) rows_[size_t(i)]->SetRow(i);
}

void TPropListBox::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(VisibleRows());
    // The last page stays full: 20 rows with 5 visible scroll from 0 to 15.
    bar->setRange(0, std::max(0, RowCount() - VisibleRows()));
}

// Scrolls no further than needed: with 5 visible rows from 0, row 7 moves the top to 3, so that it
// becomes the last one shown.
void TPropListBox::MakeRowVisible(int row) {
    if (row < 0) return;
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) bar->setValue(row);
    else if (row >= bar->value() + VisibleRows()) bar->setValue(row - VisibleRows() + 1);
}

void TPropListBox::RepaintRow(int row) {
    if (row >= 0) viewport()->update(RowRect(row));
}

void TPropListBox::ToggleRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    TPropEditInfo* info = RowInfo(row);
    if (!info || info->ChildCount() == 0) return;
    // A pending text goes first: its row may be about to go.
    strip_->Commit();
    // Kept as a pointer, since inserting and erasing rows shifts the numbers.
    TPropEditInfo* selected = itemIndex_ >= 0 ? RowInfo(itemIndex_) : nullptr;
    if (!info->Expanded()) {
        for (int i = 0; i < info->ChildCount(); ++i)
            rows_.insert(rows_.begin() + row + 1 + i, &info->Child(i));
        info->SetExpanded(true);
    } else {
        const int depth = info->Depth();
        // The deeper rows that follow are the info's descendants at all levels; the first row not
        // deeper ends them. Each is marked collapsed as it goes, so expanding again shows direct
        // children only.
        while (row + 1 < RowCount() && RowInfo(row + 1) && RowInfo(row + 1)->Depth() > depth) {
            RowInfo(row + 1)->SetExpanded(false);
            rows_.erase(rows_.begin() + row + 1);
        }
        info->SetExpanded(false);
    }
    Renumber();
    UpdateScrollRange();
    // Renumber has given a selected info that was folded away the row -1; the selection then moves
    // to the toggled row.
    const int selectedRow = selected && selected->Row() >= 0 ? selected->Row() : row;
    SetItemIndex(selectedRow);
    strip_->update();
    RepaintRow(row);
}

// The distances are not needed, as rows and strip are placed from the scroll bar's value.
void TPropListBox::scrollContentsBy(int, int) {
    strip_->Layout();
    viewport()->update();
}

void TPropListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page size depends on the height, so the range is set before the strip is laid out.
    // divider_ is kept in pixels and does not move with the width.
    UpdateScrollRange();
    strip_->Layout();
}

QImage TPropListBox::RowImage(int row) {
    const int width = std::max(1, viewport()->width());
    QImage image(width, std::max(1, rowHeight_), QImage::Format_RGB32);
    TPropImageCanvas holder(image);
    TCanvas& canvas = holder.Canvas();
    FillPropRect(canvas, {0, 0, width, rowHeight_}, kPropBoxColor);
    TPropEditInfo* info = row >= 0 && row < RowCount() ? RowInfo(row) : nullptr;
    const int indent = info ? info->Indentation() : kPropIndentStep;
    // The line takes the row's lowest pixel, which is why the name and value below end at
    // rowHeight_ - 1.
    DrawPropLine(canvas, indent, rowHeight_ - 1, width, rowHeight_ - 1, kPropGreyColor);
    DrawPropLine(canvas, divider_, 0, divider_, rowHeight_, kPropGreyColor);
    DrawPropName(canvas, info, indent, 0, divider_, rowHeight_ - 1);
    if (info) DrawPropValue(canvas, *info, {divider_ + 4, 0, width, rowHeight_ - 1});
    return image;
}

void TPropListBox::paintEvent(QPaintEvent*) {
    const QSize size = viewport()->size();
    // The backing image is kept between paints and made anew only for another size.
    if (backing_.size() != size) backing_ = QImage(size, QImage::Format_RGB32);
    {
        // This painter ends with its block, before a GDI canvas may be opened on the same image.
        QPainter painter(&backing_);
        const COLORREF box = ColorToRGB(kPropBoxColor);
        painter.fillRect(backing_.rect(), QColor(GetRValue(box), GetGValue(box), GetBValue(box)));
        for (int row = TopRow(); row < RowCount() && RowRect(row).top() < size.height(); ++row)
            painter.drawImage(RowRect(row).topLeft(), RowImage(row));
    }
    if (dragging_) {
        TPropImageCanvas holder(backing_);
        TCanvas& canvas = holder.Canvas();
        // White in XOR mode inverts what lies beneath, so the drag line shows on any colour. The
        // image is redrawn on every paint, so the old line needs no erasing.
        canvas.Pen() = TCanvasPen{TPenStyle::psSolid, clWhite, 1, TPenMode::pmXor};
        canvas.MoveTo(dragX_, 0);
        canvas.LineTo(dragX_, size.height());
    }
    QPainter(viewport()).drawImage(0, 0, backing_);
}

bool TPropListBox::OnDivider(int x) const {
    // With the divider at 100, x from 99 to 103 grabs it.
    return std::abs(x - (divider_ + 1)) <= kPropDividerGrab;
}

bool TPropListBox::IsDoubleClick() const {
    // A negative time means no press has been recorded yet. Only the time is compared, so the two
    // presses may fall on different widgets.
    return lastMouseDown_ >= 0 && PropClockMs() - lastMouseDown_ < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void TPropListBox::BoxMouseDown(const QPoint& at, Qt::MouseButton button) {
    if (button == Qt::LeftButton && OnDivider(at.x())) {
        // A press on the divider returns before the time is recorded, so it does not count as half
        // of a double click.
        dragging_ = true;
        dragX_ = at.x();
        viewport()->update();
        return;
    }
    lastMouseDown_ = PropClockMs();
    const int row = RowAt(at.y());
    if (row >= 0 && row != itemIndex_) SetItemIndex(row);
    strip_->Layout();
}

void TPropListBox::BoxMouseMove(const QPoint& at) {
    const Qt::CursorShape shape = dragging_ || OnDivider(at.x()) ? Qt::SplitHCursor : Qt::ArrowCursor;
    viewport()->setCursor(shape);
    // The strip covers part of the viewport and needs the cursor set as well.
    strip_->setCursor(shape);
    if (!dragging_) return;
    dragX_ = std::clamp(at.x(), 0, viewport()->width());
    viewport()->update();
}

void TPropListBox::BoxMouseUp(const QPoint&) {
    if (dragging_) {
        dragging_ = false;
        // During the drag only dragX_ moves; rows and strip take the new position at the release.
        divider_ = dragX_;
        strip_->Layout();
        viewport()->update();
    }
    // Clicking a row leaves the user ready to type. A read-only box hides the edit, so the focus
    // stays where it is.
    if (strip_->isVisible() && !readOnly_) strip_->Edit().setFocus();
}

void TPropListBox::BoxDoubleClick() {
    ToggleRow(itemIndex_);
}

// A navigation key counts as handled even when the row cannot move, so the edit does not act on
// it. Page Down from row 18 of 20 with 5 visible aims at 23 and is held at 19.
bool TPropListBox::NavigationKey(int key) {
    if (RowCount() == 0) return false;
    int row = itemIndex_;
    switch (key) {
    case Qt::Key_Up: row -= 1; break;
    case Qt::Key_Down: row += 1; break;
    case Qt::Key_PageUp: row -= VisibleRows(); break;
    case Qt::Key_PageDown: row += VisibleRows(); break;
    default: return false;
    }
    SetItemIndex(std::clamp(row, 0, RowCount() - 1));
    return true;
}

void TPropListBox::BeginChange() {
    if (OnBeginChange) OnBeginChange(*this);
}

void TPropListBox::EndChange() {
    if (OnEndChange) OnEndChange(*this);
}

void TPropListBox::mousePressEvent(QMouseEvent* event) {
    RunPropReported([this, event] { BoxMouseDown(event->position().toPoint(), event->button()); });
}

void TPropListBox::mouseMoveEvent(QMouseEvent* event) {
    BoxMouseMove(event->position().toPoint());
}

void TPropListBox::mouseReleaseEvent(QMouseEvent* event) {
    BoxMouseUp(event->position().toPoint());
}

void TPropListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    RunPropReported([this, event] {
        const int row = RowAt(event->position().toPoint().y());
        if (row < 0) return;
        // Selecting the row first commits the text pending in the old one.
        if (row != itemIndex_) SetItemIndex(row);
        ToggleRow(row);
    });
}

void TPropListBox::keyPressEvent(QKeyEvent* event) {
    try {
        // Reached when the box itself has the focus, as in read-only use where the edit is hidden;
        // other keys go on to the base class.
        if (NavigationKey(event->key())) return;
    } catch (...) {
        return ReportPropListError();
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace korvo
