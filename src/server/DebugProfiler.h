// The optional timing log of the server's operations: a diagnostic switch of
// the server build, off unless a program turns it on. Each logged operation
// appends one line "<text>\t<start time>\t<duration>" (windows-1251, CR LF)
// to the log file, which begins with the line "operation\tstarttime\tduration"
// when created. Times use the date and time separators of the user's format
// settings: the start as "dd/mm/yy h:nn:ss:zzz", the duration as "h:nn:ss:zzz".
//
// The settings are process-wide and may be read and changed from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace korvo {

struct TOperationTimeLogSettings {
    bool On = false;
    // Operations of at most this many whole milliseconds are not logged;
    // a negative threshold logs every operation.
    int32_t ThresholdMs = 0;
    // Empty: the program's file with the extension ".prof".
    std::string FileName;
};

TOperationTimeLogSettings OperationTimeLogSettings();
void SetOperationTimeLogSettings(const TOperationTimeLogSettings& settings);
bool OperationTimeLogOn();

// Appends the line of one operation when the log is on, text is not empty and
// the duration is above the threshold. A file that cannot be written loses
// the line silently: the log never fails an operation.
void LogOperationTime(std::string_view text, TDateTime endTime, TDateTime startTime);

// One operation timed from construction to destruction (also when it fails),
// while the log was on at its start; the text may be given late.
class TOperationTimeEntry {
public:
    TOperationTimeEntry();
    ~TOperationTimeEntry();
    TOperationTimeEntry(const TOperationTimeEntry&) = delete;
    TOperationTimeEntry& operator=(const TOperationTimeEntry&) = delete;
    void SetText(std::string text) { text_ = std::move(text); }

private:
    bool on_;
    TDateTime start_;
    std::string text_;
};

} // namespace korvo
