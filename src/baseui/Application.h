// The desktop program's application object: its title, its main form, the
// processing of pending messages and the report of an unhandled exception.
// It loads Qt's Russian translations, owns the main thread's TMessageQueue
// (or uses the one that exists) and pumps it from the Qt event loop, closes
// toolbars' overflow popups once a command is chosen from them, and it
// frees the windows made with the application as owner when it goes. While it exists the configuration's
// message boxes go through the prompter and the UI services show Qt
// dialogs, and every time the main thread waits for events or processes
// them from inside some work counts as a wait for the user (NoteUserWait).
// One per program, made on the main thread after the QApplication and freed
// before it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvo {

class TMessageQueue;
class TMessageQueuePump;
class TQtTranslations;
class TToolBarOverflowCloser;

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The program's name for its message boxes and error reports. The
    // windows' titles are their own: this one is not added to them.
    const std::string& Title() const noexcept { return title_; }
    void SetTitle(const std::string& title);

    QWidget* MainForm() const noexcept { return mainForm_; }
    void SetMainForm(QWidget* form) { mainForm_ = form; }

    // The main thread's message queue.
    TMessageQueue& MessageQueue() noexcept { return *queue_; }

    // Processes the pending messages of the main thread's queue, then the
    // pending Qt events. An exception of a queue handler reaches the caller.
    void ProcessMessages();

    // Reports an exception that reached the event loop: its message in an
    // error box titled with the application's title. EAbort is silent.
    void HandleException(std::exception_ptr error);
    void HandleException(const std::exception& error);
    // When set, HandleException hands every exception but EAbort to it
    // instead of showing the box (the main window's own handling).
    std::function<void(const std::exception& error)> OnException;

    // Takes window as owned by the application: freed with it unless freed before.
    void AddOwnedWindow(QWidget* window);

private:
    std::unique_ptr<TQtTranslations> translations_;
    std::unique_ptr<TToolBarOverflowCloser> overflowCloser_;
    std::string title_;
    QPointer<QWidget> mainForm_;
    std::unique_ptr<TMessageQueue> ownQueue_;
    TMessageQueue* queue_ = nullptr;
    std::unique_ptr<TMessageQueuePump> pump_;
    std::vector<QPointer<QWidget>> owned_;
    QMetaObject::Connection waitNote_;
};

// The program's application object; raises EInvalidOperation when none exists.
TApplication& Application();
bool ApplicationExists() noexcept;

// Runs a handler called from the message loop: a failure goes to the
// application's error handling instead of into the loop (raised on when
// there is no application).
template <class Handler> void RunHandlingErrors(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        if (!ApplicationExists()) throw;
        Application().HandleException(std::current_exception());
    }
}

} // namespace korvo
