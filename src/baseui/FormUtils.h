// The two form bases of the program's windows and the what's-this help mode.
//
// TExForm (a QDialog) is the base of most dialogs: a wheel event goes to the
// control under the pointer (Qt's own delivery; the form keeps what reaches
// it), F1 does nothing, and the context-help request (the caption's "?"
// button, Qt's enter-what's-this event) switches the what's-this mode on for
// this form only, with the help cursor over it. TNonModalForm is the base of
// the tool windows: an owned top-level window of a chosen owner window (by
// default the main form) that stays above it and goes with it.
//
// TWhatsThis is the program's one what's-this mode: an application event
// filter that, while the mode is on, turns a click on a control into the help
// topic a help map file ("<program>.INI", section = the form's class name,
// key = the control's path) assigns to it. Menus stay usable; a menu command
// chosen shows its action's help instead of running. Every key is swallowed:
// Escape ends the mode, F1 opens the options. In design mode the help author
// assigns topics by clicking. Caption and border clicks never reach the
// program (the window manager owns them), so keys of section "Forms" are
// never asked for here. Main thread only.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"

namespace korvo {

// Modal results of ShowModal.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Hit-test codes of a click: the client area, the caption, the system menu,
// the menu bar, the horizontal and the vertical scroll bar.
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTMENU = 5;
constexpr int HTHSCROLL = 6;
constexpr int HTVSCROLL = 7;

// Where a form goes when it is shown: poDesigned keeps the place it was
// given (or Qt's own choice when it was given none); the others centre it on
// the screen, on the main form, or on its owner window (the screen when
// there is none). Kept on any top-level widget; TExForm follows it at every show.
enum TFormPosition : uint8_t { poDesigned = 0, poScreenCenter = 1, poMainFormCenter = 2, poOwnerFormCenter = 3 };
TFormPosition FormPosition(const QWidget* form);
// poDesigned also tells Qt that the form was placed, so that Qt does not
// centre a dialog on its parent.
void SetFormPosition(QWidget* form, TFormPosition position);
// Moves form where position says; nothing for poDesigned.
void PlaceFormByPosition(QWidget* form, TFormPosition position);

class TExForm : public QDialog {
    Q_OBJECT
public:
    explicit TExForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TExForm() override;

    // Shows the form non-modal and brings it to the front.
    void Show();
    // Runs the form modal; the modal result (mrOk, mrCancel or what
    // SetModalResult gave).
    int ShowModal();
    // Ends the modal run with result.
    void SetModalResult(int result) { done(result); }
    void reject() override { done(mrCancel); }

    // The caption's "?" button: the what's-this mode for this form only.
    void ContextHelpRequest();

    // The help cursor over the form and its controls (on), or their own
    // cursors again (off). Called by the what's-this mode.
    void ShowHelpCursor(bool on);
    bool HelpCursorShown() const noexcept { return helpCursor_; }

protected:
    bool event(QEvent* event) override;

private:
    bool helpCursor_ = false;
    // The cursors replaced by the help cursor; nothing for a widget that had none of its own.
    std::vector<std::pair<QPointer<QWidget>, std::optional<QCursor>>> savedCursors_;
};

// The default owner window of non-modal forms when set (a host program's
// frame window); nullptr otherwise.
QWidget* NonModalParentWnd();
void SetNonModalParentWnd(QWidget* window);

// owner, or the application (the QApplication object) when owner is nullptr.
QObject* OwnerOrApplication(QObject* owner);
// NonModalParentWnd when set, else the application's main form, else nullptr.
QWidget* DefaultOwnerWnd();
// window, or DefaultOwnerWnd when window is nullptr.
QWidget* OwnerWndOrDefault(QWidget* window);

// A push button with an object name and a UTF-8 caption.
QPushButton* NewNamedButton(QWidget* parent, const char* name, const char* caption);
// A right-aligned row of buttons; the first one is the default button.
QHBoxLayout* NewButtonRow(std::initializer_list<QPushButton*> buttons);
// The row under a dialog: ok (object name "OkButton", caption okText) and,
// when cancel is given, "Отмена" ("CancelButton"), which closes form with
// mrCancel. What ok does is the form's own.
QHBoxLayout* NewDialogButtons(TExForm* form, QPushButton*& ok, QPushButton** cancel, const char* okText = "ОК");

// Reports error as an exception reaching the event loop is reported (an
// error box through the prompter when there is no application object).
void ShowFormError(const std::exception& error);
// Runs handler, reporting an exception that leaves it by ShowFormError: the
// body of a form's event handler, which must not throw into the event loop.
template <class Handler> void RunReportingErrors(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

class TNonModalForm : public TExForm {
    Q_OBJECT
public:
    // The form owned by owner (freed with it; the application frees what it
    // owns when it goes), its window owned by parentWnd (nullptr: unowned).
    TNonModalForm(QObject* owner, QWidget* parentWnd);

    // Owner OwnerOrApplication(owner), owner window DefaultOwnerWnd.
    template <class Form = TNonModalForm>
    static Form* Create(QObject* owner) {
        return new Form(OwnerOrApplication(owner), DefaultOwnerWnd());
    }
    template <class Form = TNonModalForm>
    static Form* CreateWithParentWnd(QObject* owner, QWidget* parentWnd) {
        return new Form(owner, parentWnd);
    }
    // Owner the application, owner window OwnerWndOrDefault(parentWnd).
    template <class Form = TNonModalForm>
    static Form* CreateForWnd(QWidget* parentWnd) {
        return new Form(OwnerOrApplication(nullptr), OwnerWndOrDefault(parentWnd));
    }

    QObject* Owner() const { return owner_; }
    QWidget* ParentWnd() const { return parentWnd_; }

    // Shows the form in front, restored when it was minimised.
    void ShowRestored();

private:
    QPointer<QObject> owner_;
    QPointer<QWidget> parentWnd_;
};

// The topic editor of design mode.
class THelpCtxForm final : public QDialog {
    Q_OBJECT
public:
    explicit THelpCtxForm(QWidget* parent = nullptr);

    QLabel* FormLabel;
    QLabel* ItemLabel;
    QLabel* CodeLabel;
    QLineEdit* HelpCtx;
    QPushButton* Ok;
    QPushButton* Cancel;
    QLineEdit* FormName;
    QLineEdit* ItemName;
};

class TWhatsThis final : public QObject {
    Q_OBJECT
public:
    TWhatsThis();
    ~TWhatsThis() override;

    bool Active() const noexcept { return active_; }
    // Switches the mode; Form is nullptr after any change.
    void SetActive(bool value);
    // The form the mode is limited to (nullptr: all forms).
    TExForm* Form() const { return form_; }
    void SetForm(TExForm* form);
    const std::string& IniFile() const noexcept { return iniFile_; }
    void SetIniFile(std::string fileName) { iniFile_ = std::move(fileName); }
    bool DesignMode() const noexcept { return designMode_; }
    void SetDesignMode(bool value) { designMode_ = value; }

    // Opens a topic of the program's help file: "" the default page; a page
    // path inside the help file; "#N file" text N of that text file at the
    // mouse ("#N" alone opens the default page).
    void ShowTopic(const std::string& topic);

    bool HandleSetCursor(const TExForm* form) const { return active_ && IsModeForm(form); }
    bool IsModeForm(const TExForm* form) const { return !form_ || form_ == form; }

    void GetKeys(QObject* component, int hitCode, std::string& section, std::string& key) const;
    std::string ReadMapValue(const std::string& section, const std::string& key,
                             const std::string& defaultValue) const;
    std::string GetTopic(QObject* component, int hitCode) const;
    void ShowHelp(const QPoint& point, const std::string& section, const std::string& key,
                  const std::string& topic);
    void ShowHelpFor(const QPoint& point, int hitCode, QObject* component);
    void HelpAtPoint(const QPoint& point, int hitCode);
    void HelpForMenuCommand(QAction* action);
    void EditOptions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateHelpCursors();

    bool active_ = false;
    std::string iniFile_;
    bool designMode_ = false;
    QPointer<TExForm> form_;
    // The widget whose click was handled: its release is swallowed too.
    QPointer<QWidget> swallowRelease_;
};

// The program's what's-this mode, made on first use (after the QApplication).
TWhatsThis& WhatsThis();

// The help file: the program's path with the extension ".CHM".
std::string HelpFileName();

// The form of a component: for a widget its top-level form (popup menus are
// passed through), for another object the form of the nearest widget up its
// parent chain, else the application's main form.
QWidget* GetControlForm(QObject* component);
// The C++ class name of object, without namespaces.
std::string ComponentClassName(const QObject* object);
// The class name without a leading "T" (when longer than one character),
// then index unless it is -1.
std::string ComponentTypeName(const QObject* component, int index);
// The object name, or for an unnamed one its parent's path, "." and its type
// name with its position among the parent's controls (or its owner's objects).
std::string ComponentPath(const QObject* component);
// The control of a native window handle (QWidget::winId); nullptr for 0 and
// for a window that is none of the program's.
QWidget* WindowControl(WId wnd);
// The top-level form under a screen point (the form of the window there);
// nullptr when none of the program's.
QWidget* FormAtPoint(const QPoint& point);
// The topmost visible control of control under a screen point, searched into
// container widgets; control itself when none lies there.
QWidget* ChildControlAtPoint(QWidget* control, const QPoint& point);
QWidget* ControlAtPoint(const QPoint& point);

// An action list: its actions are its QAction children, in order.
class TActionList final : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* parent = nullptr) : QObject(parent) {}
    QList<QAction*> Actions() const { return findChildren<QAction*>(Qt::FindDirectChildrenOnly); }
};

// The category an action is listed under ("" when it has none), kept as the
// action's property "Category".
std::string ActionCategory(const QAction* action);
void SetActionCategory(QAction* action, const std::string& category);

// Runs the first enabled action named actionName (letter case ignored) of the
// action list named actionListName on control's top-level form; false when
// the list or such an action is missing.
bool ExecuteNamedAction(QWidget* control, const std::string& actionListName, const std::string& actionName);

// A line to the debug output: the debug sink when one is set, else stderr.
void DebugOutput(const std::string& text);
void DebugOutputFmt(std::string_view format, std::initializer_list<FormatArg> args);

} // namespace korvo
