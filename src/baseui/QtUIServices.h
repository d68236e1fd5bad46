// The UI services with Qt dialogs: the standard font dialog over the active
// window; printers are those the printing system knows; long operations
// show the wait window. The application object installs them for its
// lifetime.
#pragma once

#include "platform/UIServices.h"

namespace korvo {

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
    // A critical message box over the active window.
    void ShowError(const std::string& text) override;
};

} // namespace korvo
