// Message and question boxes through one replaceable prompter. Windows and the
// configuration's error reports ask the installed prompter instead of opening
// a dialog themselves, so that tests install a scripted one and never block.
// The default prompter shows a modal QMessageBox whose text can be selected
// and copied (Ctrl+C), and notices in their window's notice panel
// (NoticePanels.h), which leaves the keyboard where it was. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace korvo {

// Buttons, icon and default button of a box, combined with "|".
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x02;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_RETRYCANCEL = 0x05;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_TYPEMASK = 0x0F;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFMASK = 0xF00;

// The answer: the button pressed.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TPrompter {
public:
    virtual ~TPrompter() = default;
    // Shows text with caption and the buttons of flags; returns the button chosen.
    virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
    // As MessageBox, over owner (a top-level window; nullptr: the active
    // window). The default ignores owner.
    virtual int MessageBoxOver(QWidget* owner, const std::string& text, const std::string& caption,
                               uint32_t flags);
    // Shows text over owner without taking the keyboard from where the user
    // types: a box of its own, closed when he likes. For what another user
    // or the server did. The default shows it as MessageBoxOver with OK.
    virtual void NoticeOver(QWidget* owner, const std::string& text, const std::string& caption, uint32_t icon);
};

// The installed prompter (the default one when none was installed).
TPrompter& Prompter();
// Installs prompter (nullptr restores the default) and returns the previous one
// (nullptr for the default).
std::shared_ptr<TPrompter> SetPrompter(std::shared_ptr<TPrompter> prompter);

// Prompter().MessageBox(text, caption, flags).
int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// A box over the window of widget, titled with that window's message title,
// so that a message of one workstation's session shows over its own window;
// nullptr: ShowMessageBox without a caption.
int ShowMessageBoxOver(QWidget* widget, const std::string& text, uint32_t flags);
// The title of the boxes shown over window: what SetMessageTitle gave it,
// else its window title. Window managers cut long titles in the middle, so
// a window whose title ends in what tells it apart (a main window's user)
// gives its boxes a title that starts with it.
std::string MessageTitleOf(const QWidget& window);
void SetMessageTitle(QWidget& window, const std::string& title);
// A notice (TPrompter::NoticeOver) over the window of widget, titled as it.
void ShowNoticeOver(QWidget* widget, const std::string& text, uint32_t icon);

// Routes the configuration's error reports to the prompter (error icon, OK).
void InstallConfigMessageBoxPrompter();

} // namespace korvo
