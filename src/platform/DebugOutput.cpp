// The debug output sink, guarded for writers on several threads.
#include "platform/DebugOutput.h"

#include <mutex>
#include <utility>

namespace korvo {
namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

TDebugOutputSink& Sink() {
    static TDebugOutputSink sink;
    return sink;
}

} // namespace

TDebugOutputSink SetDebugOutputSink(TDebugOutputSink sink) {
    std::lock_guard lock(SinkLock());
    return std::exchange(Sink(), std::move(sink));
}

void OutputDebugString(std::string_view line) {
    std::lock_guard lock(SinkLock());
    if (Sink()) Sink()(line);
}

bool HasDebugOutputSink() {
    std::lock_guard lock(SinkLock());
    return static_cast<bool>(Sink());
}

} // namespace korvo
