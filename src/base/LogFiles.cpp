// The error and work logs and the unit's text helpers.
#include "base/LogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/DynamicLibraries.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

using Guard = std::lock_guard<std::mutex>;

std::string WithExtension(std::string_view name, std::string_view extension) {
    return std::filesystem::path(name).replace_extension(extension).string();
}

// Appends bytes to the file, creating it when missing; never follows a link.
// One write call, so that lines from other processes do not mix into it.
void AppendToFile(const std::string& path, std::string_view bytes) {
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

TLogFile* NewProgramLog(std::string_view extension) {
    return new TLogFile(WithExtension(ProgramFileName(), extension));
}

} // namespace

// ---- TLogFile

TLogFile::TLogFile(std::string_view fileName) {
    SetFileName(fileName);
}

void TLogFile::SetFileName(std::string_view fileName) {
    std::string path = ExpandEnvVars(fileName);
    const Guard guard(lock_);
    fileName_ = fileName;
    path_ = std::move(path);
}

std::string TLogFile::FileName() const {
    const Guard guard(lock_);
    return fileName_;
}

std::string TLogFile::FilePath() const {
    const Guard guard(lock_);
    return path_;
}

bool TLogFile::Enabled() const {
    const Guard guard(lock_);
    return enabled_;
}

void TLogFile::SetEnabled(bool enabled) {
    const Guard guard(lock_);
    enabled_ = enabled;
}

bool TLogFile::IsActive() const {
    const Guard guard(lock_);
    return enabled_ && !fileName_.empty();
}

void TLogFile::Write(std::string_view text) noexcept {
    if (!IsActive()) return;
    try {
        const TDateTime now = Now();
        const TFormatSettings& fs = UserFormatSettings();
        std::string line = DateToStr(now, fs);
        line += '\t';
        line += TimeToStr(now, fs);
        line += '\t';
        line += text;
        line += "\r\n";
        const std::string bytes = Utf8ToCp1251(line);
        const Guard guard(lock_);
        if (enabled_ && !fileName_.empty()) AppendToFile(path_, bytes);
    } catch (...) {
        // A log never fails its caller.
    }
}

void TLogFile::WriteFmt(std::string_view fmt, std::initializer_list<FormatArg> args) noexcept {
    if (!IsActive()) return;
    std::string text;
    try {
        text = Format(fmt, args);
    } catch (...) {
        Write(fmt);
        return;
    }
    Write(text);
}

void TLogFile::WriteException(const std::exception& error, std::string_view context) noexcept {
    if (!IsActive()) return;
    try {
        Write(std::string(error.what()) + " (" + std::string(context) + ")");
    } catch (...) {
    }
}

// Made on first use and never destroyed, so that code running at the very end
// of the program can still log.
TLogFile& ErrorLog() {
    static TLogFile* const log = NewProgramLog(".Err");
    return *log;
}

TLogFile& WorkLog() {
    static TLogFile* const log = NewProgramLog(".Wrk");
    return *log;
}

void LogError(std::string_view text) noexcept {
    ErrorLog().Write(text);
}

void LogErrorFmt(std::string_view fmt, std::initializer_list<FormatArg> args) noexcept {
    ErrorLog().WriteFmt(fmt, args);
}

void LogException(const std::exception& error, std::string_view context) noexcept {
    ErrorLog().WriteException(error, context);
}

std::string MakeLogFilePath(std::string_view company, std::string_view product, std::string_view name,
                            bool common, int kind) {
    std::string folder;
    if (GetAppDataFolder(common, folder)) {
        folder = JoinPath({folder, company, product});
        ForceFolder(folder);
    } else {
        folder = ProgramFolder();
    }
    static constexpr std::string_view kExtensions[] = {".Err", ".Wrk"};
    const std::string fileName =
        kind == 0 || kind == 1 ? WithExtension(name, kExtensions[kind]) : std::string(name);
    return JoinPath({folder, fileName});
}

// ---- Text helpers

int LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    const size_t found = s.rfind(sub);
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

bool SplitStrAt(std::string_view s, std::string& left, std::string& right, bool fromEnd,
                std::string_view sep) {
    const size_t found = sep.empty() ? std::string_view::npos : fromEnd ? s.rfind(sep) : s.find(sep);
    if (found == std::string_view::npos) {
        std::string whole(s);
        left = std::move(whole);
        right.clear();
        return false;
    }
    // s may view left or right.
    std::string before(s.substr(0, found));
    std::string after(s.substr(found + sep.size()));
    left = std::move(before);
    right = std::move(after);
    return true;
}

std::string Utf8BytesToStr(std::span<const uint8_t> bytes) {
    const std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Cp1251ToUtf8(Utf8ToCp1251(utf8));
}

} // namespace korvo
