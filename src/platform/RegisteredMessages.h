// Registered window messages: a per-process table that gives every message
// name one number, the same for every caller, from 0xC000 upwards. Names are
// compared without regard to ASCII letter case. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvo {

// The number of the message named name; 0 for an empty name.
uint32_t RegisterWindowMessage(std::string_view name);

} // namespace korvo
