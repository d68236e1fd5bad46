// Stand-in for the system debug output: lines go to a sink that a program or
// test switches on; without one they are dropped.
#pragma once

#include <functional>
#include <string_view>

namespace korvo {

using TDebugOutputSink = std::function<void(std::string_view line)>;

// Replaces the sink (an empty one switches the output off); returns the old one.
TDebugOutputSink SetDebugOutputSink(TDebugOutputSink sink);
void OutputDebugString(std::string_view line);
// True while a sink is set.
bool HasDebugOutputSink();

} // namespace korvo
