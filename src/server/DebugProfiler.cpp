// The operation timing log.
#include "server/DebugProfiler.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"

namespace korvo {

namespace {

// Appends one line per timed operation to a log file when the log is on and the duration exceeds
// the threshold. TOperationTimeEntry takes the start time in its constructor and calls
// LogOperationTime from its destructor, which applies the settings. Settings and file writes share
// the single mutex of this state.
struct TLogState {
    std::mutex lock; // guards the settings and serialises the writes
    TOperationTimeLogSettings settings;
};

TLogState& State() {
    // Created on first use, which C++ makes thread-safe for a local static.
    static TLogState state;
    return state;
}

std::string DefaultFileName() {
    return std::filesystem::path(ProgramFileName()).replace_extension(".prof").string();
}

} // namespace

TOperationTimeLogSettings OperationTimeLogSettings() {
    TLogState& state = State();
    std::lock_guard lock(state.lock);
    // Returns a copy, made while the lock is held.
    return state.settings;
}

void SetOperationTimeLogSettings(const TOperationTimeLogSettings& settings) {
    TLogState& state = State();
    std::lock_guard lock(state.lock);
    state.settings = settings;
}

bool OperationTimeLogOn() {
    TLogState& state = State();
    std::lock_guard lock(state.lock);
    return state.settings.On;
}

void LogOperationTime(std::string_view text, TDateTime endTime, TDateTime startTime) {
    TLogState& state = State();
    // Held until the file is closed, so lines of different threads cannot mix.
    std::lock_guard lock(state.lock);
    const TOperationTimeLogSettings& settings = state.settings;
    if (!settings.On || text.empty()) return;
    const TDateTime duration = endTime - startTime;
    // Whole milliseconds, truncated. The microsecond added absorbs the rounding
    // of a difference of two times near today (each holds about a microsecond).
    const double milliseconds = std::trunc(duration * MSecsPerDay + 1e-3);
    // With a threshold of 10, 10 ms is dropped and 11 ms is logged.
    if (settings.ThresholdMs >= 0 && milliseconds <= settings.ThresholdMs) return;

    try {
        const std::string fileName = settings.FileName.empty() ? DefaultFileName() : settings.FileName;
        std::string lines;
        std::error_code error;
        if (!std::filesystem::exists(fileName, error)) lines = "operation\tstarttime\tduration\r\n";
        lines += std::string(text) + "\t" + FormatDateTime("dd/mm/yy h:nn:ss:zzz", startTime) + "\t" +
                 FormatDateTime("h:nn:ss:zzz", duration) + "\r\n";
        const std::string bytes = Utf8ToCp1251(lines);
        // Binary append mode keeps the CR LF as written.
        if (std::FILE* file = std::fopen(fileName.c_str(), "ab")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    } catch (const std::exception&) {
        // A time that cannot be shown loses its line.
    }
}

// on_ is declared before start_ and so is initialised first.
TOperationTimeEntry::TOperationTimeEntry() : on_(OperationTimeLogOn()), start_(on_ ? Now() : 0) {}

TOperationTimeEntry::~TOperationTimeEntry() {
    if (on_) LogOperationTime(text_, Now(), start_);
}

} // namespace korvo
