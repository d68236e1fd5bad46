// The questions that code without windows puts to the user (the standard
// font dialog, for now) and the wait window of its long operations go
// through one replaceable UI-services object. The
// default one shows nothing and answers as if the user cancelled; the window
// layer installs the one with real dialogs, and tests install scripted ones,
// so nothing blocks. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korvo {

// A font as the font dialog shows and returns it.
struct TFontChoice {
    std::string Name;   // UTF-8
    int32_t Size = 10;  // points
    uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strikeout
    uint32_t Color = 0; // 0x00BBGGRR or a system colour
    uint8_t Pitch = 0;  // 0 default, 1 variable, 2 fixed
    uint8_t Charset = 1;
};

class TUIServices {
public:
    virtual ~TUIServices() = default;
    // The standard font dialog (scalable fonts only) started from font; true
    // with the choice in font when confirmed, false with font unchanged when
    // cancelled. The default answers false.
    virtual bool ChooseFont(TFontChoice& font);
    // A long operation of the main thread: begun, its text shown (any number
    // of times) and ended; operations nest. The default shows nothing.
    virtual void BeginLongOperation(bool canTerminate);
    virtual void SetLongOperationText(const std::string& text);
    virtual void EndLongOperation();
    // An error box with the text (the application's error box). The default shows nothing.
    virtual void ShowError(const std::string& text);
};

// Begins a long operation of the installed services with its terminate
// button hidden and ends it when it goes.
class TUILongOperation {
public:
    TUILongOperation();
    ~TUILongOperation();
    TUILongOperation(const TUILongOperation&) = delete;
    TUILongOperation& operator=(const TUILongOperation&) = delete;

    void SetText(const std::string& text);
};

// The installed services (the default ones when none was installed).
TUIServices& UIServices();
// Installs services (nullptr restores the default) and returns the previous
// ones (nullptr for the default).
std::shared_ptr<TUIServices> SetUIServices(std::shared_ptr<TUIServices> services);

} // namespace korvo
