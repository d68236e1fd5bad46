// The log base with its update bracket, the file log, the null log and the
// log group.
#include "base/Logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/AClassesStreams.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

constexpr int32_t kFileLogBuffer = 10240;
// Indexed by the numeric value of the level, so the order must follow TLogLevel. The words are
// padded to one width so that the entry texts line up in a column.
constexpr std::string_view kLevelWords[] = {"inform  ", "warning ", "error   "};

using LogGuard = std::lock_guard<std::recursive_mutex>;

// Creates an empty file unless something of that name exists; never follows
// a link. Failures raise EFCreateError.
void CreateIfMissing(const std::string& fileName) {
    int fd;
    // A signal can interrupt open before it has done anything; errno is then EINTR and the call is
    // simply repeated.
    do
        fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // O_EXCL makes open fail with EEXIST for whatever bears the name, a link included. That is
    // success here, because the caller only needs the name to exist before it opens the file
    // itself.
    if (errno == EEXIST) return;
    char buffer[256];
    throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                        strerror_r(errno, buffer, sizeof buffer));
}

// A stream over a descriptor it closes.
class TOwnedHandleStream final : public THandleStream {
public:
    explicit TOwnedHandleStream(int fd) : THandleStream(fd) {}
    // The descriptor is handed over by OpenPrivateFile, which keeps no copy, so this is the place
    // where it is closed.
    ~TOwnedHandleStream() override { ::close(fd_); }
};

// Opens the owner's own file for writing, creating it with mode 0600; a link
// of that name is refused. Failures raise EFOpenError.
std::unique_ptr<TStream> OpenPrivateFile(const std::string& fileName) {
    int fd;
    // There is no O_EXCL here, unlike CreateIfMissing: an existing file must open too, so that
    // entries can be appended. O_NOFOLLOW makes the call fail when the last part of the name is a
    // link.
    do
        fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        char buffer[256];
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + strerror_r(errno, buffer, sizeof buffer));
    }
    return std::make_unique<TOwnedHandleStream>(fd);
}

} // namespace

// ---- TLog

void TLog::Write(TLogLevel level, std::string_view text) {
    const LogGuard guard(lock_);
    // The lock is held over the whole bracket, so no other thread can write between the opening
    // and the entry. It is re-entrant because BeginUpdate, DoWrite and EndUpdate take it again.
    WithinUpdate(*this, [&] { DoWrite(level, text); });
}

void TLog::BeginUpdate() {
    const LogGuard guard(lock_);
    // Open runs before the depth is raised: if it raises an exception, the depth is still 0 and
    // the next BeginUpdate tries to open again.
    if (updateDepth_ == 0) Open();
    ++updateDepth_;
}

void TLog::EndUpdate() {
    const LogGuard guard(lock_);
    // Checked before the decrement, so an unpaired call cannot push the depth below 0 and upset
    // later brackets.
    if (updateDepth_ == 0)
        throw Exception(
            "Ошибка использования журнала. Нарушена парность вызова функций BeginUpdate/EndUpdate");
    // Only the outermost bracket flushes. With two nested BeginUpdate calls the depth goes 2, 1, 0
    // and Flush runs once, at 0.
    if (--updateDepth_ == 0) Flush();
}

int32_t TLog::UpdateDepth() {
    const LogGuard guard(lock_);
    return updateDepth_;
}

// ---- TFileLog

TFileLog::TFileLog(std::string_view fileName, bool deleteOnDestroy, bool privateFile)
    : fileName_(ExpandEnvVars(fileName)), deleteOnDestroy_(deleteOnDestroy), private_(privateFile) {}

TFileLog::~TFileLog() {
    // The stream has to go first, since its buffer may still hold entries; only then is the file
    // removed by name.
    CloseStream();
    if (deleteOnDestroy_) ::unlink(fileName_.c_str());
}

std::string TFileLog::FormatLine(TLogLevel level, std::string_view text) {
    std::string clean(text);
    for (char& ch : clean) {
        // The cast matters where char is signed: the bytes of UTF-8 letters would be negative
        // there and would all turn into blanks.
        if (uint8_t(ch) < 32) ch = ' ';
    }
    clean = Trim(clean);
    if (clean.empty()) return {};
    // A level past the end of the table gets no word, only the text. For llError and the text "
    // a\nb\t" the line is "error   a b" and CR LF.
    std::string line = level < std::size(kLevelWords) ? std::string(kLevelWords[level]) : std::string();
    line += clean;
    line += "\r\n";
    return line;
}

void TFileLog::Open() {
    const LogGuard guard(Lock());
    // Every outermost bracket calls Open again while the file stays open between brackets, so a
    // second call must keep the stream and what it has buffered.
    if (stream_) return;
    std::unique_ptr<TStream> file;
    if (private_) {
        file = OpenPrivateFile(fileName_);
    } else {
        CreateIfMissing(fileName_);
        file = std::make_unique<TFileStream>(fileName_, fmOpenWrite | fmShareDenyWrite);
    }
    file->Seek(0, TSeekOrigin::soEnd);
    // Assigned last: if creating, opening or seeking raises, stream_ is still empty and the log
    // counts as closed.
    stream_ = std::make_unique<TBufferedStream>(std::move(file), kFileLogBuffer);
}

void TFileLog::DoWrite(TLogLevel level, std::string_view text) {
    const std::string line = FormatLine(level, text);
    if (line.empty()) return;
    const LogGuard guard(Lock());
    // DoWrite can be reached without a bracket, or after Clear has dropped the stream inside one,
    // so it opens the file on demand.
    if (!stream_) Open();
    stream_->WriteBuffer(Utf8ToCp1251(line));
}

void TFileLog::Clear() {
    const LogGuard guard(Lock());
    std::error_code ec;
    // symlink_status looks at the name itself and not at a link's target, so a link whose target
    // is gone still counts as existing and is removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(fileName_, ec))) return;
    // Closed before the unlink, so that the next write opens a new file instead of adding to the
    // one just removed.
    CloseStream();
    if (::unlink(fileName_.c_str()) != 0) RaiseLastOSError();
}

void TFileLog::Close() {
    TLog::Close();
    const LogGuard guard(Lock());
    CloseStream();
}

void TFileLog::CloseStream() {
    const LogGuard guard(Lock());
    stream_.reset();
}

// ---- TLogGroup

TLogGroup::TLogGroup(std::initializer_list<TLog*> logs) {
    for (TLog* const log : logs)
        Add(log);
}

void TLogGroup::Add(TLog* log) {
    const LogGuard guard(Lock());
    if (log) members_.Add(log);
}

void TLogGroup::Open() {
    const LogGuard guard(Lock());
    for (int i = 0; i < Count(); ++i)
        Member(i)->Open();
}

void TLogGroup::Flush() {
    const LogGuard guard(Lock());
    for (int i = 0; i < Count(); ++i)
        Member(i)->Flush();
}

void TLogGroup::DoWrite(TLogLevel level, std::string_view text) {
    const LogGuard guard(Lock());
    // Calls DoWrite and not Write: the group's own bracket has already opened the members through
    // Open, and their update depths stay as they are.
    for (int i = 0; i < Count(); ++i)
        Member(i)->DoWrite(level, text);
}

void TLogGroup::Clear() {
    const LogGuard guard(Lock());
    for (int i = 0; i < Count(); ++i)
        Member(i)->Clear();
}

void TLogGroup::Close() {
    const LogGuard guard(Lock());
    for (int i = 0; i < Count(); ++i)
        Member(i)->Close();
}

void TLogGroup::ReleaseLinks() {
    const LogGuard guard(Lock());
    // Drops the references on the members first; a later write to the group then reaches nobody.
    members_.Clear();
    TLog::ReleaseLinks();
}

// ---- shared objects and task log files

// The reference taken here is kept until the program ends.
TLog* GetNullLog() {
    // A function-level static is initialised once even when several threads make the first call
    // together.
    static TLog* const log = TakeLastingRef(new TNullLog);
    return log;
}

std::string CreateTempLogFile(std::string_view prefix) {
    static constexpr std::string_view kSuffix = ".log";
    std::string name = TempFolderPath();
    name += prefix;
    name += "XXXXXX";
    name += kSuffix;
    // mkostemps replaces the six X characters inside name itself, which is why the string is not
    // const. It needs the suffix length to find them in front of ".log".
    const int fd = ::mkostemps(name.data(), int(kSuffix.size()), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) RaiseLastOSError();
    ::close(fd);
    return name;
}

} // namespace korvo
