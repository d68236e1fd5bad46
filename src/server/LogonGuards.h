// Failed logons slowed down: password guessing against the data server's
// logons (AttachDb, CheckAttachDb, GetAdmin) gets a few tries from a peer on
// an account at full speed, then every further try of that peer on that
// account waits for a delay that doubles with each failure, and a failure
// after many in a row also closes its connection. The waits never hold up
// the owner thread: a try that must wait is kept unanswered (a
// TWaitingRequest) and runs again when its time comes; a connection has at
// most one try kept so (a further try of it that must wait is refused at
// once, uncounted), so the tries kept are bounded by the connections.
// Failures are written to the work log at a bounded rate.
//
// TLogonThrottle is the bookkeeping, given the time; TLogonGuard runs the
// tries of the server's requests through it. Owner thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/MessageQueue.h"

namespace korvo {

class TServerSide;
class TWaitingRequest;

// The configuration key of the first delay (ms), and its default.
inline constexpr std::string_view LogonFailureDelayKey = "logon-failure-delay";
constexpr int32_t DefaultLogonFailureDelayMs = 1000;

// A try that must wait while another try of its connection waits already.
inline constexpr const char* LogonTryPendingText =
    "Вход отклонён: предыдущая попытка входа этого соединения ещё ожидает ответа";

// The failures of each peer on each account. A peer's failures on an account
// beyond FreeFailures make its next try wait FirstDelay after the last
// failure, doubling with each failure up to MaxDelayFactor times FirstDelay.
// A success forgets them, and so does ForgetAfter without a failure. At most
// MaxKeys pairs are kept (the longest quiet goes first).
class TLogonThrottle {
public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr uint32_t FreeFailures = 3;
    static constexpr uint32_t CloseFailures = 10;
    static constexpr uint32_t MaxDelayFactor = 32;
    static constexpr std::chrono::minutes ForgetAfter{15};
    static constexpr size_t MaxKeys = 10000;

    explicit TLogonThrottle(
        std::chrono::milliseconds firstDelay = std::chrono::milliseconds(DefaultLogonFailureDelayMs))
        : firstDelay_(firstDelay) {}

    std::chrono::milliseconds FirstDelay() const noexcept { return firstDelay_; }
    void SetFirstDelay(std::chrono::milliseconds delay) noexcept { firstDelay_ = delay; }

    // How long a try of peer on account must still wait at now; zero: none.
    std::chrono::milliseconds Wait(std::string_view peer, std::string_view account, TTime now) const;
    // A failed try; the failures in a row of peer on account, this one counted.
    uint32_t Failed(std::string_view peer, std::string_view account, TTime now);
    void Succeeded(std::string_view peer, std::string_view account);
    // The delay after failures in a row (zero up to FreeFailures).
    std::chrono::milliseconds DelayAfter(uint32_t failures) const noexcept;
    size_t Keys() const noexcept { return entries_.size(); }

private:
    struct TEntry {
        uint32_t Failures = 0;
        TTime LastFailure{};
    };
    static std::string Key(std::string_view peer, std::string_view account);
    // Room for one more key: the forgotten ones go, then the longest quiet.
    void MakeRoom(TTime now);

    std::chrono::milliseconds firstDelay_;
    std::unordered_map<std::string, TEntry> entries_;
};

// Lines about failed logons: at most LinesPerMinute a minute; the lines left
// out are counted and told with the next line written.
class TFailedLogonLines {
public:
    static constexpr uint32_t LinesPerMinute = 10;
    // Whether a line is due at now; skipped gets the lines left out since the
    // last one written (when one is due).
    bool Due(std::chrono::steady_clock::time_point now, uint64_t& skipped);

private:
    std::optional<std::chrono::steady_clock::time_point> minuteStart_;
    uint32_t written_ = 0;
    uint64_t skipped_ = 0;
};

// A user name or other outside text made fit for a log line: control
// characters replaced, at most 64 bytes (cut at a character's start).
std::string LogSafeText(std::string_view text);

// Runs the logon tries of the server's requests through a TLogonThrottle.
class TLogonGuard {
public:
    // What a try does: raises ELogonRefused (server/DbObjects.h) for a wrong
    // user name or password; any other exception is no failed logon.
    using TTry = std::function<void()>;
    // Writes the line of a failed try; skipped: the lines left out before it.
    using TFailureLine = std::function<void(uint64_t skipped)>;

    TLogonGuard(TServerSide& server, TMessageQueue& queue);
    ~TLogonGuard();
    TLogonGuard(const TLogonGuard&) = delete;
    TLogonGuard& operator=(const TLogonGuard&) = delete;

    TLogonThrottle& Throttle() noexcept { return throttle_; }

    // Runs tryLogon for connection (0: the server itself, never slowed) as
    // account. While the connection's peer must wait on the account, the
    // request is kept waiting until then (and raises meanwhile, as a kept
    // request does); while a try of the connection is kept so, such a try
    // raises LogonTryPendingText at once and counts nowhere. A failure is counted, its line written when due (line),
    // and the connection closed after its answer once the failures in a row
    // reach CloseFailures; the exception passes on. A success forgets the
    // failures.
    void Try(int32_t connection, std::string_view account, const TTry& tryLogon, const TFailureLine& line);
    // Requests kept waiting now.
    size_t Held() const noexcept;
    // The server goes: the requests kept are refused, and nothing more is
    // done with the server.
    void Release();

private:
    struct THeld;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    // Resumes the requests whose time has come and sets the timer for the next.
    void ResumeDue();
    void ArmTimer();

    TServerSide* server_; // none once released
    TLogonThrottle throttle_;
    TFailedLogonLines lines_;
    std::vector<THeld> held_;
    TMessageWindow window_;
};

} // namespace korvo
