// Long operations: work that runs for a while on the main thread brackets
// itself with BeginLongOperation / EndLongOperation. One wait window
// ("Подождите...") shows an animation and the current operation's text; nested
// operations share it and stack their texts. The work calls
// LongOperationProcessMessages (cheap in tight loops: it processes at most
// once per 0.5 s) or SetLongOperationText now and then, and asks
// LongOperationTerminated whether the user stopped it. Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "baseui/Animates.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"

namespace korvo {

// The wait window. Its child widgets are owned by it.
class TLongOperationForm final : public QWidget {
    Q_OBJECT
public:
    explicit TLongOperationForm(QWidget* parent = nullptr);
    ~TLongOperationForm() override;

    QWidget* TextPanel;
    QLabel* OperationName;
    TAnimate* Animate; // the "LONGOPERATIONAVI" clip, played while running
    QWidget* ControlPanel;
    QPushButton* TerminateButton;
    bool Terminated = false;

    void StartAnimation();
    void StopAnimation();
    bool AnimationActive() const;

    // Asks whether to stop the operation (once); Yes sets Terminated.
    void TerminateButtonClick();
};

void BeginLongOperation(bool canTerminate);
void BeginLongOperationText(const std::string& text, bool canTerminate);
// Without a matching begin it does nothing.
void EndLongOperation();
void SetLongOperationText(const std::string& text);
void SetLongOperationTextFmt(std::string_view fmt, std::initializer_list<FormatArg> args);
// Processes the application's pending messages when 0.5 s passed since the
// last time; an exception of a handler reaches the caller.
void LongOperationProcessMessages();
// True when a wait window exists and the user confirmed stopping.
bool LongOperationTerminated();

// 0: the window is freed when the outermost operation ends; 1: it is hidden
// and kept; 2: long operations are switched off.
uint8_t LongOperationFormMode();
void SetLongOperationFormMode(uint8_t mode);

// The wait window; nullptr when none exists.
TLongOperationForm* LongOperationForm();
// The nesting depth of open operations.
int LongOperationDepth();

// A long operation with a text for the life of the object.
class TLongOperationScope {
public:
    TLongOperationScope(const std::string& text, bool canTerminate) { BeginLongOperationText(text, canTerminate); }
    ~TLongOperationScope() { EndLongOperation(); }
    TLongOperationScope(const TLongOperationScope&) = delete;
    TLongOperationScope& operator=(const TLongOperationScope&) = delete;
};

// The clock LongOperationProcessMessages reads (empty: steady_clock); for tests.
void SetLongOperationClock(TMessageClock clock);

} // namespace korvo
