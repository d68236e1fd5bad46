// A hidden object whose posted events go to a handler first; what the
// handler does not take goes on as usual. Windows post their internal
// commands to one.
#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace korvo {

class TEventReceiver final : public QObject {
public:
    explicit TEventReceiver(std::function<bool(QEvent*)> handler) : handler_(std::move(handler)) {}

    bool event(QEvent* event) override { return handler_(event) || QObject::event(event); }

private:
    std::function<bool(QEvent*)> handler_;
};

} // namespace korvo
