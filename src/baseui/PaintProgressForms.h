// The thin bar window shown beside a control (the map window) while its
// painting takes longer than a quarter of a second: a borderless 82 x 8 tool
// window of the control's form with a flat green bar, placed right-aligned
// one pixel above the control and shown without taking the focus. The first
// update of a painting pass arms it; an update past the arming time shows
// it; an update with Position >= Max hides and disarms it. The clock can be
// replaced for tests. Main thread only.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/MessageQueue.h"

namespace korvo {

class TPaintProgressForm : public QWidget {
    Q_OBJECT
public:
    using TTimePoint = std::chrono::steady_clock::time_point;

    // owner: the control the bar goes with (freed with it); may be nullptr.
    explicit TPaintProgressForm(QWidget* owner);

    QProgressBar* ProgressBar;

    QWidget* Owner() const { return owner_; }
    // When the window is to be shown; none while not armed.
    const std::optional<TTimePoint>& ShowAt() const noexcept { return showAt_; }
    void SetShowAt(std::optional<TTimePoint> value) { showAt_ = value; }
    // The clock the arming reads (empty: steady_clock).
    void SetClock(TMessageClock clock) { clock_ = std::move(clock); }
    TTimePoint Now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

private:
    QPointer<QWidget> owner_;
    std::optional<TTimePoint> showAt_;
    TMessageClock clock_;
};

// The delay from arming to showing.
constexpr std::chrono::milliseconds kPaintProgressDelay{250};

// Shows position of max on form's bar, places the form beside its owner and
// shows it once the pass has lasted kPaintProgressDelay; position >= max
// hides it.
void UpdatePaintProgress(TPaintProgressForm* form, int32_t position, int32_t max);

} // namespace korvo
