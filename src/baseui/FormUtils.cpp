// Form bases, the what's-this mode and its lookups (see the header).
#include "baseui/FormUtils.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWhatsThis>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "baseui/Application.h"
#include "baseui/HtmlHelps.h"
#include "baseui/Prompter.h"
#include "baseui/WhatsThisOptions.h"
#include "baseui/ZeControlUtils.h"
#include "platform/CodePages.h"
#include "platform/DebugOutput.h"
#include "platform/ProfileStrings.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

// The static QPointer is handed out by reference, so the getter and the setter work on one slot.
// It does not own the window: when the window is destroyed the slot reads as nullptr and
// DefaultOwnerWnd falls back to the main form.
QPointer<QWidget>& NonModalParentWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}

// Widgets the what's-this lookups treat as one control: the search does not
// go into their own child widgets (viewports, scroll bars, inner edits).
constexpr const char* kWhatsThisLeafClasses[] = {
    "QAbstractButton", "QAbstractScrollArea", "QAbstractSpinBox", "QAbstractSlider", "QComboBox",
    "QLineEdit",       "QLabel",              "QProgressBar",     "QTabBar",         "QMenuBar",
};

// inherits compares class names up the whole Qt meta-object chain, so a subclass of a listed class
// is a leaf too.
bool IsWhatsThisLeaf(const QWidget* widget) {
    for (const char* name : kWhatsThisLeafClasses)
        if (widget->inherits(name)) return true;
    return false;
}

// A window of the program that is not a popup menu.
bool IsWhatsThisFormWindow(const QWidget* widget) {
    return widget->isWindow() && widget->windowType() != Qt::Popup;
}

// A popup menu is a window but no form window, so the climb goes on through it to the widget it
// belongs to. The result is nullptr when the chain ends without a form window.
QWidget* WhatsThisFormOf(QWidget* widget) {
    while (widget && !IsWhatsThisFormWindow(widget))
        widget = widget->parentWidget();
    return widget;
}

// The child widgets of a widget that are controls (not windows), in order.
QList<QWidget*> WhatsThisControlsOf(const QWidget* widget) {
    QList<QWidget*> controls;
    // The children also hold layouts, actions and other plain objects, which the cast drops. The
    // order kept here matters twice: ComponentPath builds keys from the index, and
    // ChildControlAtPoint takes the last control as the topmost.
    for (QObject* child : widget->children())
        if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow()) controls.append(control);
    return controls;
}

// The hit code of a click on widget: a scroll bar of a scroll area gives the
// code of its direction (the click counts for the area), anything else the client area.
int WhatsThisHitCode(const QWidget* widget) {
    const auto* bar = qobject_cast<const QScrollBar*>(widget);
    if (!bar) return HTCLIENT;
    // The bar of a scroll area need not be its direct child, since Qt puts it into a container
    // widget, hence the climb. The nearest area decides: a bar that merely lies inside its
    // contents counts as client area.
    for (const QWidget* up = bar->parentWidget(); up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            if (area->verticalScrollBar() == bar) return HTVSCROLL;
            if (area->horizontalScrollBar() == bar) return HTHSCROLL;
            return HTCLIENT;
        }
    }
    return HTCLIENT;
}

bool IsInWhatsThisMenu(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        // The menu test comes before the window test because an open QMenu is itself a window; the
        // other way round it would never be recognised.
        if (qobject_cast<const QMenu*>(widget) || qobject_cast<const QMenuBar*>(widget)) return true;
        if (widget->isWindow()) return false;
    }
    return false;
}

// Closes menu and the menus it was opened from.
void CloseWhatsThisMenuChain(QMenu* menu) {
    while (menu) {
        // The parent is read before the menu is hidden. The walk ends at the first parent that is
        // no QMenu, such as the menu bar.
        QWidget* up = menu->parentWidget();
        menu->hide();
        menu = qobject_cast<QMenu*>(up);
    }
}

// The integer at the start of text, as the run time's Val reads it: leading
// blanks, a sign, decimal digits or hex after "$" / "0x", up to the first
// character that does not belong to it (digits that would overflow stop it
// too). used is the count of characters taken; 0 (and 0 taken) without digits.
int32_t LeadingHelpNumber(std::string_view text, size_t& used) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const int digit = base == 16 ? HexCharValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        // The limit is tested before the digit is taken, so value stays within 32 unsigned bits
        // and the product within int64_t. For "4294967296" the last 6 would pass 4294967295, so
        // the loop stops with 429496729 and nine characters used.
        if (digit < 0 || value * base + digit > int64_t(UINT32_MAX)) break;
        value = value * base + digit;
    }
    // A sign or a hex prefix without a digit after it is not consumed: "-" and "0x" both give used
    // 0, and the caller sees the text from its start.
    used = digits ? i : 0;
    if (!digits) return 0;
    // Values above the signed range wrap: 4294967295 comes back as -1. ShowTopic casts the result
    // to uint32_t and so gets the full number again.
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsWhatsThisMouseDown(QEvent::Type type) {
    // Qt sends a double click in place of the second press, so both types must count; otherwise
    // the second of two quick clicks would reach the control.
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

} // namespace

// --- TExForm ---

TExForm::TExForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    WhatsThis(); // the mode's event filter exists while forms do
}

TExForm::~TExForm() = default;

void TExForm::Show() {
    show();
    raise();
    activateWindow();
}

int TExForm::ShowModal() {
    // mrNone clears the result of an earlier run. The values of mrOk and QDialog::Accepted are
    // both 1, so a plain accept() returns mrOk, while reject() is overridden to give mrCancel (2)
    // instead of Qt's 0.
    setResult(mrNone);
    return exec();
}

void TExForm::ContextHelpRequest() {
    // Qt's own mode ends once every window has heard of it (the others ignore
    // it while it lasts), so that only this form takes the request.
    if (QWhatsThis::inWhatsThisMode()) QTimer::singleShot(0, [] { QWhatsThis::leaveWhatsThisMode(); });
    TWhatsThis& mode = WhatsThis();
    // SetActive must come first, because a change of the mode clears the form it is limited to. If
    // the mode was already on for another form, SetActive does nothing and SetForm alone moves the
    // limit here.
    mode.SetActive(true);
    mode.SetForm(this);
}

void TExForm::ShowHelpCursor(bool on) {
    // Without this test a second call with on would save the help cursor itself as the widget's
    // own, and switching off could no longer bring the real cursors back.
    if (on == helpCursor_) return;
    helpCursor_ = on;
    if (on) {
        QList<QWidget*> widgets = findChildren<QWidget*>();
        widgets.prepend(this);
        for (QWidget* widget : widgets) {
            // findChildren also finds the contents of child windows. Those are left out, as a
            // child form gets its own call from UpdateHelpCursors.
            if (widget != this && widget->window() != this) continue;
            // A control without a cursor of its own shows the one of its parent, so setting the
            // form's cursor already covers it.
            if (widget != this && !widget->testAttribute(Qt::WA_SetCursor)) continue;
            savedCursors_.emplace_back(widget, widget->testAttribute(Qt::WA_SetCursor)
                                                   ? std::optional<QCursor>(widget->cursor())
                                                   : std::nullopt);
            widget->setCursor(Qt::WhatsThisCursor);
        }
        return;
    }
    for (auto& [widget, cursor] : savedCursors_) {
        // A control may be deleted while the help cursor is shown; its QPointer is then null and
        // there is nothing to restore.
        if (!widget) continue;
        if (cursor)
            widget->setCursor(*cursor);
        else
            widget->unsetCursor();
    }
    savedCursors_.clear();
}

// --- Positions ---

namespace {

constexpr char kFormPositionProperty[] = "korvoFormPosition";

} // namespace

TFormPosition FormPosition(const QWidget* form) {
    const QVariant value = form->property(kFormPositionProperty);
    // A form whose position was never set has no such property and counts as poDesigned.
    return value.isValid() ? TFormPosition(value.toUInt()) : poDesigned;
}

void SetFormPosition(QWidget* form, TFormPosition position) {
    form->setProperty(kFormPositionProperty, uint(position));
    if (position == poDesigned) form->setAttribute(Qt::WA_Moved);
}

void PlaceFormByPosition(QWidget* form, TFormPosition position) {
    if (position == poDesigned) return;
    const QWidget* around = position == poMainFormCenter ? (ApplicationExists() ? Application().MainForm() : nullptr)
                            : position == poOwnerFormCenter ? form->parentWidget()
                                                            : nullptr;
    if (around) around = around->window();
    QRect area;
    // An owner or main form that is hidden, or is the form being placed, gives no usable area, so
    // the screen is taken instead. That also covers a main form set to poMainFormCenter.
    if (around && around != form && around->isVisible()) {
        area = around->frameGeometry();
    } else {
        const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        area = screen->geometry();
    }
    QRect r = form->frameGeometry();
    // Both rectangles include the window frame, and move() places the frame's corner. A 400 x 300
    // frame on a 1920 x 1080 screen at 0,0 has its centre put at 959,539 and its corner at
    // 760,390.
    r.moveCenter(area.center());
    form->move(r.topLeft());
}

bool TExForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // A spontaneous show comes from the window system, for example when a minimised window is
        // restored. It is skipped so that a form the user has moved is not centred again.
        if (!event->spontaneous()) PlaceFormByPosition(this, FormPosition(this));
        break;
    // Sent while Qt's own mode is off, the event was meant for this form directly, and it is taken
    // without asking whether the form is active.
    case QEvent::EnterWhatsThisMode:
        // Qt's own mode (the caption's "?") tells every window: the active one takes it.
        if (!QWhatsThis::inWhatsThisMode() || isActiveWindow()) ContextHelpRequest();
        return true;
    case QEvent::WhatsThis:
        event->accept();
        return true;
    case QEvent::KeyPress: {
        // While the what's-this mode is on, key presses do not get here: the application's event
        // filter takes them first, and there F1 opens the options.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F1 || key == Qt::Key_Help) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Wheel:
        // Over the bare form, or left by the control under the pointer: kept here.
        event->accept();
        return true;
    default:
        break;
    }
    return QDialog::event(event);
}

// --- TNonModalForm ---

QWidget* NonModalParentWnd() {
    return NonModalParentWindowSlot();
}

void SetNonModalParentWnd(QWidget* window) {
    NonModalParentWindowSlot() = window;
}

QObject* OwnerOrApplication(QObject* owner) {
    return owner ? owner : QCoreApplication::instance();
}

// The result can still be nullptr, when no window was set and there is no application object or
// main form; a form created with it has no owner window.
QWidget* DefaultOwnerWnd() {
    if (QWidget* window = NonModalParentWnd()) return window;
    return ApplicationExists() ? Application().MainForm() : nullptr;
}

QWidget* OwnerWndOrDefault(QWidget* window) {
    return window ? window : DefaultOwnerWnd();
}

QPushButton* NewNamedButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    return button;
}

// The row has no parent yet; the caller adds it to a layout, which then owns it. An empty list
// gives only the stretch and no default button.
QHBoxLayout* NewButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    if (buttons.size() > 0) (*buttons.begin())->setDefault(true);
    return row;
}

QHBoxLayout* NewDialogButtons(TExForm* form, QPushButton*& ok, QPushButton** cancel, const char* okText) {
    ok = NewNamedButton(form, "OkButton", okText);
    if (!cancel) return NewButtonRow({ok});
    *cancel = NewNamedButton(form, "CancelButton", "Отмена");
    // The click goes through the virtual reject(), so a form's own override runs. With form as the
    // context object the connection ends when the form does.
    QObject::connect(*cancel, &QPushButton::clicked, form, [form] { form->reject(); });
    return NewButtonRow({ok, *cancel});
}

void ShowFormError(const std::exception& error) {
    if (ApplicationExists()) {
        Application().HandleException(error);
    } else {
        AppMessageBox(error.what(), MB_OK | MB_ICONERROR);
    }
}

TNonModalForm::TNonModalForm(QObject* owner, QWidget* parentWnd)
    : TExForm(parentWnd, Qt::Dialog), owner_(owner), parentWnd_(parentWnd) {
    setModal(false);
    if (!owner) return;
    // An owner that is also the parent window needs no link, since Qt deletes child widgets with
    // their parent. For a different owner its destroyed signal deletes the form. With no owner
    // nothing is set up here, and only the parent window, if there is one, frees the form.
    if (owner == QCoreApplication::instance()) {
        if (ApplicationExists()) Application().AddOwnedWindow(this);
    } else if (owner != parentWnd) {
        QPointer<TNonModalForm> self(this);
        connect(owner, &QObject::destroyed, this, [self] { delete self.data(); });
    }
}

void TNonModalForm::ShowRestored() {
    Show();
    // Only the minimised bit is removed, so a form that was maximised before it was minimised
    // comes back maximised.
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
}

// --- THelpCtxForm ---

THelpCtxForm::THelpCtxForm(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpCtxForm");
    setWindowTitle(QString::fromUtf8("Изменение ContextID"));
    FormLabel = new QLabel(QString::fromUtf8("Форма:"), this);
    ItemLabel = new QLabel(QString::fromUtf8("Элемент:"), this);
    CodeLabel = new QLabel(QString::fromUtf8("Код:"), this);
    HelpCtx = new QLineEdit("0", this);
    HelpCtx->setObjectName("HelpCtx");
    Ok = new QPushButton(QString::fromUtf8("ОК"), this);
    Ok->setObjectName("Ok");
    Ok->setDefault(true);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    Cancel->setObjectName("Cancel");
    FormName = new QLineEdit(this);
    FormName->setObjectName("FormName");
    // The form and item fields show the section and key being edited. ShowHelp fills them and
    // reads back only HelpCtx, so changes made in them would have no effect.
    FormName->setReadOnly(true);
    ItemName = new QLineEdit(this);
    ItemName->setObjectName("ItemName");
    ItemName->setReadOnly(true);
    CodeLabel->setBuddy(HelpCtx);

    auto* layout = new QGridLayout(this);
    layout->addWidget(FormLabel, 0, 0);
    layout->addWidget(FormName, 0, 1);
    layout->addWidget(ItemLabel, 1, 0);
    layout->addWidget(ItemName, 1, 1);
    layout->addWidget(CodeLabel, 2, 0);
    layout->addWidget(HelpCtx, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    // The tab order starts at the code, the one field to edit, and puts the read-only fields after
    // the buttons, although they stand above them.
    setTabOrder(HelpCtx, Ok);
    setTabOrder(Ok, Cancel);
    setTabOrder(Cancel, FormName);
    setTabOrder(FormName, ItemName);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    HelpCtx->setFocus();
}

// --- TWhatsThis ---

TWhatsThis::TWhatsThis()
    : iniFile_(std::filesystem::path(ProgramFileName()).replace_extension(".INI").string()) {
    // A filter on the application object sees the events of every object of the main thread. It is
    // installed only here, so the first call of WhatsThis() must come after the QApplication is
    // made.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TWhatsThis::~TWhatsThis() {
    // The mode is a static object and can outlive the QApplication at program end; then there is
    // no filter left to remove.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// A real change drops the limit to one form, so callers that need it set it again afterwards. A
// call with the current value leaves the form as it is.
void TWhatsThis::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    form_ = nullptr;
    UpdateHelpCursors();
}

void TWhatsThis::SetForm(TExForm* form) {
    form_ = form;
    UpdateHelpCursors();
}

// Every open TExForm is told its state anew, which also takes the help cursor off forms the mode
// no longer covers. Forms whose state is unchanged ignore the call.
void TWhatsThis::UpdateHelpCursors() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TExForm*>(widget)) form->ShowHelpCursor(HandleSetCursor(form));
}

void TWhatsThis::ShowTopic(const std::string& topic) {
    std::string file = HelpFileName();
    // For "#12 notes.txt" the number is 12 with two characters used, and the name left after
    // trimming is "notes.txt". The popup then shows text 12 of "<help file>::/notes.txt".
    if (!topic.empty() && topic[0] == '#') {
        const std::string_view rest = std::string_view(topic).substr(1);
        size_t used = 0;
        const int32_t number = LeadingHelpNumber(rest, used);
        const std::string name = TrimLeft(rest.substr(used));
        if (!name.empty()) {
            THHPopup popup;
            popup.idString = static_cast<uint32_t>(number);
            popup.pt = QCursor::pos();
            HtmlHelpCall(nullptr, file + "::/" + name, HH_DISPLAY_TEXT_POPUP, &popup);
            return;
        }
        // No text file named: the default page.
        HtmlHelpCall(nullptr, file, HH_DISPLAY_TOPIC);
        return;
    }
    // A page topic "intro.htm" becomes "<help file>::/intro.htm"; an empty topic leaves the bare
    // file name, which opens the default page.
    if (!topic.empty()) file += "::/" + topic;
    HtmlHelpCall(nullptr, file, HH_DISPLAY_TOPIC);
}

// The component must not be null, as ComponentPath reads it. A click on a control named List gives
// the key "List", one on its vertical scroll bar "List(7)", both in the section of the form's
// class. A caption code would give "Form(2)" in section "Forms".
void TWhatsThis::GetKeys(QObject* component, int hitCode, std::string& section, std::string& key) const {
    QWidget* form = GetControlForm(component);
    section = form ? ComponentClassName(form) : std::string();
    key = component == form ? "Form" : ComponentPath(component);
    if (hitCode != HTCLIENT && hitCode != HTHSCROLL && hitCode != HTVSCROLL) section = "Forms";
    if (hitCode != HTCLIENT) key.append("(").append(IntToStr(hitCode)).append(")");
}

std::string TWhatsThis::ReadMapValue(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const {
    return GetPrivateProfileString(section, key, defaultValue, iniFile_);
}

std::string TWhatsThis::GetTopic(QObject* component, int hitCode) const {
    std::string section, key;
    GetKeys(component, hitCode, section, key);
    return ReadMapValue(section, key, "");
}

void TWhatsThis::ShowHelp(const QPoint&, const std::string& section, const std::string& key,
                          const std::string& topic) {
    // The topic passed in is only the default: an entry in the map file wins over it.
    const std::string text = ReadMapValue(section, key, topic);
    if (!designMode_) {
        ShowTopic(text);
        return;
    }
    THelpCtxForm editor;
    editor.FormName->setText(QString::fromStdString(section));
    editor.ItemName->setText(QString::fromStdString(key));
    editor.HelpCtx->setText(QString::fromStdString(text));
    // Cancelling the editor leaves the map file untouched. The new text is stored under the same
    // section and key the lookup used, so the next click on the control finds it.
    if (editor.exec() == QDialog::Accepted)
        WritePrivateProfileString(section, key, editor.HelpCtx->text().toStdString(), iniFile_);
}

void TWhatsThis::ShowHelpFor(const QPoint& point, int hitCode, QObject* component) {
    std::string section, key;
    GetKeys(component, hitCode, section, key);
    ShowHelp(point, section, key, ReadMapValue(section, key, ""));
}

void TWhatsThis::HelpAtPoint(const QPoint& point, int hitCode) {
    // The form is remembered first because SetActive(false) clears it. The mode must be off before
    // the help is shown, or the event filter would swallow the clicks and keys meant for the topic
    // editor.
    const QPointer<TExForm> remembered = form_;
    SetActive(false);
    if (QWidget* control = ControlAtPoint(point)) {
        // With the mode limited to one form, a click on a control of another form shows no help
        // but still ends the mode.
        if (!remembered || GetControlForm(control) == remembered.data()) ShowHelpFor(point, hitCode, control);
    }
    // In design mode the mode goes on with the same form, so that the author can assign one topic
    // after another.
    if (designMode_) {
        SetActive(true);
        SetForm(remembered);
    }
}

void TWhatsThis::HelpForMenuCommand(QAction* action) {
    const QPointer<TExForm> remembered = form_;
    SetActive(false);
    if (action && GetControlForm(action)) ShowHelpFor(QCursor::pos(), HTCLIENT, action);
    if (designMode_) {
        SetActive(true);
        SetForm(remembered);
    }
}

void TWhatsThis::EditOptions() {
    // The mode is off while the options are open, so that the dialog receives its own clicks and
    // keys.
    SetActive(false);
    TWhatsThisOptionsForm options;
    options.Profile->setText(QString::fromStdString(iniFile_));
    options.DesignMode->setChecked(designMode_);
    if (options.exec() == QDialog::Accepted) {
        iniFile_ = options.Profile->text().toStdString();
        designMode_ = options.DesignMode->isChecked();
    }
    // The mode comes back on even after a cancel. Its form was cleared above and is not restored,
    // so from here it covers all forms.
    SetActive(true);
}

bool TWhatsThis::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    auto* widget = qobject_cast<QWidget*>(watched);
    // This test stands before the one for active_, because outside design mode the press has
    // already ended the mode when its release arrives. Let through, the release would reach a
    // control that never saw the press.
    if (type == QEvent::MouseButtonRelease && widget && widget == swallowRelease_) {
        swallowRelease_ = nullptr;
        return true;
    }
    if (!active_) return false;
    if (IsWhatsThisMouseDown(type) && widget) {
        // Presses in menus pass, so that menus open and can be walked as usual; the choice is
        // caught at the release below.
        if (IsInWhatsThisMenu(widget)) return false;
        const QPoint point = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        HelpAtPoint(point, WhatsThisHitCode(widget));
        swallowRelease_ = widget;
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu) return false;
        QAction* action = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Submenu entries, separators, disabled entries and empty space are left to the menu
        // itself.
        if (!action || action->menu() || action->isSeparator() || !action->isEnabled()) return false;
        // The release is swallowed, so the menu neither runs the action nor closes by itself; it
        // has to be closed here, before a help window or the topic editor appears.
        CloseWhatsThisMenuChain(menu);
        HelpForMenuCommand(action);
        return true;
    }
    if (type == QEvent::KeyPress && widget) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape)
            SetActive(false);
        else if (key == Qt::Key_F1)
            EditOptions();
        return true;
    }
    // Qt asks with this event whether a key should bypass the shortcuts. Accepting it turns the
    // key into an ordinary key press, which the branch above then handles.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return type == QEvent::Shortcut;
}

TWhatsThis& WhatsThis() {
    static std::unique_ptr<TWhatsThis> mode = std::make_unique<TWhatsThis>();
    return *mode;
}

std::string HelpFileName() {
    // An existing extension is replaced, not added to: "/opt/app/prog.bin" gives
    // "/opt/app/prog.CHM", and "/opt/app/prog" the same. The capitals matter on a case-sensitive
    // file system.
    return std::filesystem::path(ProgramFileName()).replace_extension(".CHM").string();
}

// --- Lookups ---

QWidget* GetControlForm(QObject* component) {
    // An action or another plain object is followed up its parents to the first widget. The main
    // form is used only if no widget is found; a widget without a form window gives nullptr.
    for (QObject* object = component; object; object = object->parent())
        if (auto* widget = qobject_cast<QWidget*>(object)) return WhatsThisFormOf(widget);
    return ApplicationExists() ? Application().MainForm() : nullptr;
}

std::string ComponentClassName(const QObject* object) {
    // typeid gives the real class even when it lacks Q_OBJECT. The Qt meta-object would name the
    // nearest base that has it, such as QDialog, and different forms would then share one section
    // of the map file.
    const char* mangled = typeid(*object).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const size_t templateStart = name.find('<');
    // The search for "::" starts at the template bracket and runs backwards, so namespaces inside
    // the arguments do not count: "korvo::TBox<korvo::TItem>" becomes "TBox<korvo::TItem>".
    const size_t colons = name.rfind("::", templateStart);
    if (colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

std::string ComponentTypeName(const QObject* component, int index) {
    std::string name = ComponentClassName(component);
    // With index 2 "TPanel" becomes "Panel2", while "QLabel" keeps its first letter and becomes
    // "QLabel2".
    if (name.size() > 1 && name[0] == 'T') name.erase(0, 1);
    if (index != -1) name += IntToStr(index);
    return name;
}

std::string ComponentPath(const QObject* component) {
    if (!component->objectName().isEmpty()) return component->objectName().toStdString();
    std::string path;
    int index = -1;
    if (const auto* widget = qobject_cast<const QWidget*>(component); widget && !widget->isWindow()) {
        QWidget* parent = widget->parentWidget();
        // Direct children of the form get no prefix. An unnamed QLabel that is the second control
        // of a panel named Box has the path "Box.QLabel1". The index counts controls of every
        // class, so adding or reordering controls changes the keys of unnamed ones.
        if (parent && parent != WhatsThisFormOf(const_cast<QWidget*>(widget))) path = ComponentPath(parent) + ".";
        if (parent) index = static_cast<int>(WhatsThisControlsOf(parent).indexOf(const_cast<QWidget*>(widget)));
    }
    // Windows and objects that are not widgets are counted among all children of their parent.
    // Without a parent the index stays -1 and the type name stands alone.
    if (index == -1 && component->parent())
        index = static_cast<int>(component->parent()->children().indexOf(const_cast<QObject*>(component)));
    return path + ComponentTypeName(component, index);
}

QWidget* WindowControl(WId wnd) {
    return wnd ? QWidget::find(wnd) : nullptr;
}

QWidget* FormAtPoint(const QPoint& point) {
    const QWidget* under = QApplication::widgetAt(point);
    // effectiveWinId gives the handle of the nearest native ancestor when the widget has none of
    // its own; winId would force a native window into being.
    return under ? WhatsThisFormOf(WindowControl(under->effectiveWinId())) : nullptr;
}

QWidget* ChildControlAtPoint(QWidget* control, const QPoint& point) {
    const QList<QWidget*> controls = WhatsThisControlsOf(control);
    // Later children lie above earlier ones, so the search runs from the back. The first visible
    // child under the point decides: a container with nothing at that spot returns itself, and the
    // siblings beneath it are not tried.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        QWidget* child = *it;
        if (!child->isVisible() || !child->rect().contains(child->mapFromGlobal(point))) continue;
        return IsWhatsThisLeaf(child) ? child : ChildControlAtPoint(child, point);
    }
    return control;
}

QWidget* ControlAtPoint(const QPoint& point) {
    QWidget* form = FormAtPoint(point);
    return form ? ChildControlAtPoint(form, point) : nullptr;
}

// --- Helpers ---

std::string ActionCategory(const QAction* action) {
    return action->property("Category").toString().toStdString();
}

void SetActionCategory(QAction* action, const std::string& category) {
    action->setProperty("Category", QString::fromStdString(category));
}

bool ExecuteNamedAction(QWidget* control, const std::string& actionListName, const std::string& actionName) {
    QWidget* form = control ? WhatsThisFormOf(control) : nullptr;
    if (!form) return false;
    for (TActionList* list : form->findChildren<TActionList*>()) {
        if (!SameText(list->objectName().toStdString(), actionListName)) continue;
        for (QAction* action : list->Actions()) {
            if (action->isEnabled() && SameText(action->objectName().toStdString(), actionName)) {
                action->trigger();
                return true;
            }
        }
        // The first list of that name decides; a second list with the same name is not searched.
        // Within the list disabled actions are passed over, so a later enabled one of the same
        // name can still run.
        return false;
    }
    return false;
}

void DebugOutput(const std::string& text) {
    if (HasDebugOutputSink()) {
        OutputDebugString(text);
        return;
    }
    // The text goes in as an argument, so percent signs in it are printed as they are. The line
    // end is added only here, not for the sink.
    std::fprintf(stderr, "%s\n", text.c_str());
}

void DebugOutputFmt(std::string_view format, std::initializer_list<FormatArg> args) {
    DebugOutput(Format(format, args));
}

} // namespace korvo
