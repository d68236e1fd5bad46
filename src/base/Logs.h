// Logs: where a task's log entries go. TLog is the counted base with an
// update bracket (the first BeginUpdate opens, the last EndUpdate flushes);
// TFileLog appends one line per entry to a windows-1251 text file, TNullLog
// drops everything, TLogGroup hands every entry to its members.
//
// File log line: the level word "inform  ", "warning " or "error   " (8
// characters; none for another level), the text with every character below
// 32 turned into a blank and then trimmed, CR LF. An entry that is empty
// after that writes nothing.
//
// Threads: every operation that touches a log's state or file takes the
// log's own re-entrant lock, so one log may be written from several threads
// and entries interleave as whole lines.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/RefObjects.h"

namespace korvo {

class TBufferedStream;

enum TLogLevel : uint8_t { llInform = 0, llWarning = 1, llError = 2 };

class TLog : public TRefObject {
public:
    TLog() = default;

    // BeginUpdate, DoWrite, EndUpdate (also when DoWrite fails), under the lock.
    void Write(TLogLevel level, std::string_view text);
    // Opens the log when the depth is 0, then depth + 1.
    void BeginUpdate();
    // Depth - 1 and Flush when it reaches 0. Unpaired, raises Exception
    // "Ошибка использования журнала. Нарушена парность вызова функций
    // BeginUpdate/EndUpdate" and the depth stays 0.
    void EndUpdate();
    void LogException(const std::exception& error) { Write(llError, error.what()); }
    int32_t UpdateDepth();

    // Writing starts / ends; the base does nothing.
    virtual void Open() {}
    virtual void Flush() {}
    virtual void DoWrite(TLogLevel level, std::string_view text) = 0;
    virtual void Clear() {}
    virtual void Close() {}

protected:
    ~TLog() override = default;
    std::recursive_mutex& Lock() noexcept { return lock_; }

private:
    std::recursive_mutex lock_;
    int32_t updateDepth_ = 0;
};

// Appends entries to a file, through a 10,240-byte buffer that reaches the
// file when it fills and when the log closes. The file stays open after the
// bracket ends, until Close, Clear or destruction.
class TFileLog : public TLog {
public:
    // %NAME% references in fileName are expanded from the environment.
    // privateFile: a log of the temporary folder (CreateTempLogFile), opened
    // and made again only as the owner's own file, never through a link.
    TFileLog(std::string_view fileName, bool deleteOnDestroy, bool privateFile = false);

    const std::string& FileName() const noexcept { return fileName_; }
    bool DeleteOnDestroy() const noexcept { return deleteOnDestroy_; }

    // Creates the file when missing, opens it for writing and goes to its end.
    // Failures raise the file errors (EFCreateError, EFOpenError); the log
    // stays closed, so a later write tries again.
    void Open() override;
    void DoWrite(TLogLevel level, std::string_view text) override;
    // Closes and deletes the file when it exists.
    void Clear() override;
    // Writes what is buffered and closes the file.
    void Close() override;

    // The line an entry becomes, as UTF-8 ("" for an entry that writes nothing).
    static std::string FormatLine(TLogLevel level, std::string_view text);

protected:
    // Closes the file, then deletes it when DeleteOnDestroy.
    ~TFileLog() override;

private:
    void CloseStream();

    std::string fileName_;
    std::unique_ptr<TBufferedStream> stream_;
    bool deleteOnDestroy_;
    bool private_;
};

class TNullLog : public TLog {
public:
    void DoWrite(TLogLevel, std::string_view) override {}

protected:
    ~TNullLog() override = default;
};

// Forwards Open, Flush, DoWrite, Clear and Close to each member in order
// (their own update brackets stay untouched). Holds a reference on each.
class TLogGroup : public TLog {
public:
    explicit TLogGroup(std::initializer_list<TLog*> logs = {});

    // nil is ignored.
    void Add(TLog* log);
    int Count() const { return members_.Count(); }
    TLog* Member(int index) const { return static_cast<TLog*>(members_.Get(index)); }

    void Open() override;
    void Flush() override;
    void DoWrite(TLogLevel level, std::string_view text) override;
    void Clear() override;
    void Close() override;
    void ReleaseLinks() override;

protected:
    ~TLogGroup() override = default;

private:
    TRefObjectList members_{false};
};

// The shared null log, made on the first call and kept until the program ends.
TLog* GetNullLog();

// Creates a new empty file "<temporary folder><prefix>XXXXXX.log" with a
// unique name, exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), for a task
// log; returns its name. Failure raises EOSError.
std::string CreateTempLogFile(std::string_view prefix);

} // namespace korvo
