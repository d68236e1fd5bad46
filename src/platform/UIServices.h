// The questions that code without windows puts to the user and the system
// (the standard font dialog, whether there are printers) and the wait window
// of its long operations go through one replaceable UI-services object. The
// default one shows nothing and answers as if the user cancelled; the window
// layer installs the one with real dialogs, and tests install scripted ones,
// so nothing blocks. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ComBase.h"
#include "platform/MessageQueue.h"

namespace korvo {

// What the font dialog offers: outline fonts only, the effects (strikeout,
// underline, colour), a face name that must be one of the list, no stroke
// (vector) fonts, scalable fonts only.
constexpr uint32_t fdTrueTypeOnly = 0x1, fdEffects = 0x2, fdForceFontExist = 0x4, fdNoVectorFonts = 0x8,
                   fdScalableOnly = 0x10;
// Whose fonts the dialog lists: the screen's, or the screen's and the printers'.
enum class TFontDialogDevice { fdScreen, fdBoth };

// A font as the font dialog shows and returns it, with what the dialog offers.
struct TFontChoice {
    std::string Name;   // UTF-8
    int32_t Size = 10;  // points
    uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strikeout
    uint32_t Color = 0; // 0x00BBGGRR or a system colour
    uint8_t Pitch = 0;  // 0 default, 1 variable, 2 fixed
    uint8_t Charset = 1;
    uint32_t Options = fdScalableOnly;
    TFontDialogDevice Device = TFontDialogDevice::fdScreen;
};

// A file-open dialog on this machine. Filter: "Name|mask|Name|mask...".
struct TOpenFileRequest {
    std::string Caption;
    std::string Filter;
    std::string InitialDir;
    std::string FileName; // the current name; the choice on OK
    bool FileMustExist = true;
    std::string DefaultExt; // added to a typed name without an extension ("" none)
    int32_t FilterIndex = 0; // the Filter pair chosen first, from 1 (0: the first)
};

// The open dialog over the files of a server machine: Computer answers the
// server's remote-computer interface; the dialog's tree is rooted at
// RootFolder, shown as RootCaption. The chosen file must exist.
struct TRemoteOpenRequest {
    ComPtr<IUnknown> Computer;
    std::string RootCaption;
    std::string RootFolder;
    std::string Caption;
    std::string Filter;
    std::string FileName; // the current name; the server path of the choice on OK
};

// The bar that shows how far a window's painting has come (the map window's
// paint progress form): Done of Total; Done at or past Total hides it.
class TPaintProgress {
public:
    virtual ~TPaintProgress() = default;
    virtual void SetProgress(int32_t done, int32_t total) = 0;
};

class TUIServices {
public:
    virtual ~TUIServices() = default;
    // The standard font dialog with the options of font, started from font;
    // true with the choice in font when confirmed, false with font unchanged
    // when cancelled. The default answers false.
    virtual bool ChooseFont(TFontChoice& font);
    // Whether the system has any printer. The default answers false.
    virtual bool HasPrinters();
    // A long operation of the main thread: begun, its text shown (any number
    // of times) and ended; operations nest. The default shows nothing.
    virtual void BeginLongOperation(bool canTerminate);
    virtual void SetLongOperationText(const std::string& text);
    virtual void EndLongOperation();
    // Whether the user confirmed stopping the running long operation. The
    // default answers false.
    virtual bool LongOperationTerminated();
    // The hourglass cursor over the program while the main thread works;
    // calls nest. The default shows nothing.
    virtual void BeginWaitCursor();
    virtual void EndWaitCursor();
    // An error box with the text (the application's error box). The default shows nothing.
    virtual void ShowError(const std::string& text);
    // True with the choice in request.FileName when confirmed. The defaults
    // answer false.
    virtual bool OpenFileDialog(TOpenFileRequest& request);
    // A file-save dialog (FileMustExist is ignored; an existing file may be chosen).
    virtual bool SaveFileDialog(TOpenFileRequest& request);
    virtual bool RemoteOpenDialog(TRemoteOpenRequest& request);
    // A message box of a script over owner (0: the active window) with the
    // buttons, icon and default button of flags (the MB_* codes); the button
    // chosen (IDOK = 1 ... IDNO = 7). The default answers 2 (cancel).
    virtual int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags);
    // A script's input box over owner: true with the text in value when
    // confirmed. The default answers false.
    virtual bool InputBox(HWND owner, const std::string& prompt, const std::string& caption, std::string& value);
    // The paint progress bar of a window; owner is the window's widget (a
    // QWidget*, opaque below the window layer) or nullptr. The default
    // answers nullptr: no bar.
    virtual std::unique_ptr<TPaintProgress> CreatePaintProgress(void* owner);
};

// Begins a long operation of the installed services (its terminate button
// shown when canTerminate) and ends it when it goes.
class TUILongOperation {
public:
    explicit TUILongOperation(bool canTerminate = false);
    ~TUILongOperation();
    TUILongOperation(const TUILongOperation&) = delete;
    TUILongOperation& operator=(const TUILongOperation&) = delete;

    void SetText(const std::string& text);
    // Whether the user confirmed stopping it.
    bool Terminated() const;
};

// Shows the hourglass cursor of the installed services while it lives.
class TUIWaitCursor {
public:
    TUIWaitCursor();
    ~TUIWaitCursor();
    TUIWaitCursor(const TUIWaitCursor&) = delete;
    TUIWaitCursor& operator=(const TUIWaitCursor&) = delete;
};

// The program waited for the user or serviced its windows (its event loop
// blocked, or it processed pending events from inside some work): the
// window layer tells of it, and whoever bounds how long the program may be
// busy (a script's time-out) measures afresh from there. Any thread.
void NoteUserWait() noexcept;
// How many such waits there were so far.
uint64_t UserWaitCount() noexcept;

// The installed services (the default ones when none was installed).
TUIServices& UIServices();
// Installs services (nullptr restores the default) and returns the previous
// ones (nullptr for the default).
std::shared_ptr<TUIServices> SetUIServices(std::shared_ptr<TUIServices> services);

} // namespace korvo
