// Drives a thread's TMessageQueue from the Qt event loop of that thread: the
// queue's wake hook (called from any thread) asks the pump, through a queued
// Qt call, to look again; the pump then delivers what is pending and sets a
// single-shot timer for the next queue timer (TimeToNextEvent). So messages
// posted from worker threads and queue timers arrive while the Qt loop runs,
// also inside modal dialogs, with no polling.
#pragma once

#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

namespace korvo {

class TMessageQueue;

class TMessageQueuePump final : public QObject {
    Q_OBJECT
public:
    using TErrorHandler = std::function<void(std::exception_ptr)>;

    // Lives on queue's owner thread and must not outlive the queue. onError
    // receives what a handler raised (a Qt event loop cannot carry it); the
    // rest of the queue is delivered by the next pass.
    TMessageQueuePump(TMessageQueue& queue, TErrorHandler onError);
    ~TMessageQueuePump() override;

    // Delivers what is pending now and schedules the next pass.
    void Pump();

private:
    struct WakeTarget;

    void Schedule();

    TMessageQueue& queue_;
    TErrorHandler onError_;
    QTimer timer_;
    // Shared with the wake hook; cleared when the pump goes.
    std::shared_ptr<WakeTarget> wake_;
};

} // namespace korvo
