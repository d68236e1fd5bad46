// The program's error and work logs: plain-text files to which each line is
// appended by opening the file, writing and closing it again, so that a log
// survives a crash and can be read while the program runs. A line is the
// date (the user's short date form), a tab, the time (the user's long time
// form), a tab, the text and CR LF, in windows-1251. Writing never raises: a
// line that cannot be written is lost and the next one tries again.
//
// ErrorLog and WorkLog exist from the first use to the end of the program;
// they start next to the program file (".Err", ".Wrk") until the program's
// main block sets their paths, usually from MakeLogFilePath.
//
// The unit also holds the small text helpers LastPos, SplitStrAt and
// Utf8BytesToStr.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/Objects.h"
#include "platform/SysUtils.h"

namespace korvo {

// One log file. The file name is kept as given; the path written to is its
// %NAME% expansion. A lock keeps the names consistent and each line whole
// when several threads write.
class TLogFile : public TObject {
public:
    explicit TLogFile(std::string_view fileName);
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    void SetFileName(std::string_view fileName);
    std::string FileName() const;
    // The expanded path in use.
    std::string FilePath() const;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Enabled and the file name as given is not empty.
    bool IsActive() const;

    void Write(std::string_view text) noexcept;
    // A format that does not fit its arguments writes the format itself.
    void WriteFmt(std::string_view fmt, std::initializer_list<FormatArg> args) noexcept;
    // "<message> (<context>)".
    void WriteException(const std::exception& error, std::string_view context) noexcept;

private:
    mutable std::mutex lock_;
    std::string path_;
    std::string fileName_;
    bool enabled_ = true;
};

TLogFile& ErrorLog();
TLogFile& WorkLog();

// The same three on ErrorLog.
void LogError(std::string_view text) noexcept;
void LogErrorFmt(std::string_view fmt, std::initializer_list<FormatArg> args) noexcept;
void LogException(const std::exception& error, std::string_view context) noexcept;

// The default path of a program's log: <application data>/<company>/<product>
// (the common folder when common, else the user's; the folder is created when
// missing), then name with the extension ".Err" for kind 0, ".Wrk" for kind 1
// (other kinds keep name as it is). Without an application-data folder the
// program's own folder is used.
std::string MakeLogFilePath(std::string_view company, std::string_view product, std::string_view name,
                            bool common, int kind);

// The 1-based position of the last occurrence of sub in s; 0 when sub is
// empty, longer than s or absent. Positions count bytes.
int LastPos(std::string_view sub, std::string_view s);
// Splits s at the first (fromEnd: the last) occurrence of sep: true with the
// texts before and after it; false with left = s and right empty.
bool SplitStrAt(std::string_view s, std::string& left, std::string& right, bool fromEnd,
                std::string_view sep);
// UTF-8 bytes as text of the windows-1251 repertoire: characters the code page
// lacks (and malformed bytes) become "?".
std::string Utf8BytesToStr(std::span<const uint8_t> bytes);

} // namespace korvo
