// The UI services with Qt dialogs: the font dialog is a QFontDialog over the
// active window, offering scalable fonts only; long operations show the
// wait window. The application object
// installs them for its lifetime.
#pragma once

#include "platform/UIServices.h"

namespace korvo {

class TQtUIServices : public TUIServices {
public:
    // Name, size and style come back from the dialog, the pitch from the
    // chosen face (2 fixed, 1 variable); the dialog has no colour or
    // character set, so those stay as they were.
    bool ChooseFont(TFontChoice& font) override;
    // The wait window of the long operations.
    void BeginLongOperation(bool canTerminate) override;
    void SetLongOperationText(const std::string& text) override;
    void EndLongOperation() override;
    // A critical message box over the active window.
    void ShowError(const std::string& text) override;
};

} // namespace korvo
