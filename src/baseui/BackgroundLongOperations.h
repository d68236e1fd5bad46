// The background worker: RunBackgroundOperation runs one operation on a
// worker thread while the main thread waits behind a modal window with a
// cancel button. A cancelled operation is not interrupted: it runs to its end
// on the worker, its result is dropped, and the thread then ends by itself.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Events.h"
#include "platform/MessageQueue.h"
#include "platform/Variant.h"

namespace korvo {

// Runs on the worker thread; must not touch the user interface.
using TBackgroundProc = std::function<void(const OleVariant& arg, OleVariant& result)>;

// The worker. Both threads hold it, so nothing is used after it is freed: the
// worker writes Result before DoneEvent and posts WM_USER to the window only
// while not Detached (both under the lock); after Detach nothing is posted.
class TBackgroundOperationThread {
public:
    // Starts a worker that runs proc(arg) and posts WM_USER (0, 0) to window
    // of queue when done. A proc that raises: the failure is dropped, neither
    // the event nor the message follows. The worker then waits for
    // ReleaseEvent and ends.
    static std::shared_ptr<TBackgroundOperationThread> Start(TBackgroundProc proc, const OleVariant& arg,
                                                             TMessageQueue& queue, HWND window);

    TEvent DoneEvent;
    TEvent ReleaseEvent;

    // The operation's result; read only after DoneEvent is set.
    const OleVariant& Result() const noexcept { return result_; }
    // Marks the waiting side gone (under the lock) and releases the worker.
    void Detach();

private:
    TBackgroundOperationThread(TBackgroundProc proc, const OleVariant& arg, TMessageQueue& queue, HWND window);
    void Execute();

    TBackgroundProc proc_;
    OleVariant arg_;
    OleVariant result_;
    TMessageQueue& queue_;
    HWND window_;
    std::mutex lock_;
    bool detached_ = false;
};

// The waiting window: Label1 holds the caption; CancelButton ("Отмена") is
// both the default and the cancel button, so Enter, Escape and the close box
// cancel too.
class TBackgroundLongOperationForm final : public QDialog {
    Q_OBJECT
public:
    explicit TBackgroundLongOperationForm(QWidget* parent = nullptr);
    ~TBackgroundLongOperationForm() override;

    QLabel* Label1;
    QPushButton* CancelButton;
    bool Done = false;

    // Runs proc(arg) on a worker; waits 500 ms, then shows the window
    // modally. True with result when the operation finished first, false
    // when the user cancelled.
    bool Run(const TBackgroundProc& proc, const OleVariant& arg, OleVariant& result);

private:
    void WMOperationDone();
};

bool RunBackgroundOperation(const std::string& caption, const TBackgroundProc& proc, const OleVariant& arg,
                            OleVariant& result);

} // namespace korvo
