// The event types the program's own controls share: a plain notification
// with its sender, and a key press whose character a handler may change
// (the zero character: the key is consumed).
#pragma once

#include <QObject>

#include <functional>

namespace korvo {

using TControlNotifyEvent = std::function<void(QObject* sender)>;
using TKeyPressEvent = std::function<void(QObject* sender, char16_t& key)>;

} // namespace korvo
