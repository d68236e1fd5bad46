// The UI services with Qt dialogs: the standard font dialog over the active
// window; printers are those the printing system knows; long operations
// show the wait window; the hourglass is Qt's override cursor. The
// application object installs them for its lifetime. The server's open dialog lives above this layer: its unit
// registers it as the remote open handler.
#pragma once

#include <functional>
#include <string>

#include "platform/UIServices.h"

namespace korvo {

// The filter of a Qt file dialog for one of the system's ("Name|mask|...",
// masks separated by ";"): "Name (*.a *.b);;...". A name that already ends
// with its masks in parentheses keeps only the text before them.
std::string QtFileDialogFilter(const std::string& filter);

using TRemoteOpenHandler = std::function<bool(TRemoteOpenRequest& request)>;
// Installs the handler of RemoteOpenDialog (empty: the request is refused);
// returns the previous one.
TRemoteOpenHandler SetRemoteOpenHandler(TRemoteOpenHandler handler);

class TQtUIServices : public TUIServices {
public:
    // The font dialog (baseui/FontDialogs) with the choice's options.
    bool ChooseFont(TFontChoice& font) override;
    // Any printer, local or connected, that the printing system lists.
    bool HasPrinters() override;
    // The wait window of the long operations.
    void BeginLongOperation(bool canTerminate) override;
    void SetLongOperationText(const std::string& text) override;
    void EndLongOperation() override;
    bool LongOperationTerminated() override;
    // Qt's override cursor (the wait cursor), when there is a GUI application.
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    // A critical message box over the active window.
    void ShowError(const std::string& text) override;
    // A Qt file-open dialog over the active window.
    bool OpenFileDialog(TOpenFileRequest& request) override;
    bool SaveFileDialog(TOpenFileRequest& request) override;
    // The installed remote open handler; false without one.
    bool RemoteOpenDialog(TRemoteOpenRequest& request) override;
    // A script's boxes over the active window: the message box through the
    // prompter (Prompter.h), the input box a Qt text input dialog.
    int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags) override;
    bool InputBox(HWND owner, const std::string& prompt, const std::string& caption, std::string& value) override;
    // A TPaintProgressForm owned by the widget owner.
    std::unique_ptr<TPaintProgress> CreatePaintProgress(void* owner) override;
};

} // namespace korvo
