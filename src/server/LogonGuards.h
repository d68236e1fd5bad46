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

// A try that would wait past its connection's logon deadline, refused at
// once; %d: the seconds until the next try is taken.
inline constexpr const char* LogonWaitFormat =
    "Вход отклонён: после неудачных попыток входа следующую попытку можно сделать через %d с";
// How long before its logon deadline a kept try must be answered.
constexpr std::chrono::seconds LogonDeadlineMargin{1};

// The failures of each peer address, on each account tried from it and on
// all of them. A peer's failures on an account beyond FreeFailures make its
// next try on that account wait FirstDelay after the last failure, doubling
// with each failure up to MaxDelayFactor times FirstDelay; a quiet
// ForgetAfter or a success forgets them. A peer's failures on all accounts
// fill a bucket that drains one failure every PeerDrain; above
// PeerFreeFailures every try of the peer waits likewise, whatever its account
// (a success forgets none of them: a guesser's own account clears nothing),
// and the bucket holds at most a few failures more than that.
//
// Memory is bounded without forgetting a count that still slows a peer down:
// a peer counts at most AccountsPerPeer accounts of its own (and all peers at
// most MaxAccounts), the accounts beyond share one count of the peer; at most
// MaxPeers peers are kept, a peer whose counts slow nothing down giving way
// to a new one, and the peers beyond share one record.
class TLogonThrottle {
public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr uint32_t FreeFailures = 3;
    static constexpr uint32_t CloseFailures = 10;
    static constexpr uint32_t MaxDelayFactor = 32;
    static constexpr std::chrono::minutes ForgetAfter{15};
    static constexpr uint32_t PeerFreeFailures = 30;
    static constexpr std::chrono::seconds PeerDrain{30};
    static constexpr size_t AccountsPerPeer = 64;
    static constexpr size_t MaxAccounts = 10000;
    static constexpr size_t MaxPeers = 10000;

    explicit TLogonThrottle(
        std::chrono::milliseconds firstDelay = std::chrono::milliseconds(DefaultLogonFailureDelayMs))
        : firstDelay_(firstDelay) {}

    std::chrono::milliseconds FirstDelay() const noexcept { return firstDelay_; }
    void SetFirstDelay(std::chrono::milliseconds delay) noexcept { firstDelay_ = delay; }

    // How long a try of peer on account must still wait at now; zero: none.
    std::chrono::milliseconds Wait(std::string_view peer, std::string_view account, TTime now) const;
    // A failed try; the failures in a row of peer on account (or on the
    // accounts that share a count), this one counted.
    uint32_t Failed(std::string_view peer, std::string_view account, TTime now);
    void Succeeded(std::string_view peer, std::string_view account);
    // The delay after failures in a row (zero up to FreeFailures).
    std::chrono::milliseconds DelayAfter(uint32_t failures) const noexcept;
    // The peers and the accounts counted on their own.
    size_t Peers() const noexcept { return peers_.size(); }
    size_t Accounts() const noexcept { return accounts_; }

private:
    struct TCount {
        uint32_t Failures = 0;
        TTime LastFailure{};
    };
    struct TPeer {
        std::unordered_map<std::string, TCount> Accounts;
        TCount Others;           // the accounts without a count of their own
        double Bucket = 0;       // failures on all accounts, drained
        TTime BucketAt{};
    };
    // The count a try of account from peer goes by; none when it has none yet.
    static const TCount* CountOf(const TPeer& peer, std::string_view account);
    std::chrono::milliseconds CountWait(const TCount* count, TTime now) const;
    static double Drained(const TPeer& peer, TTime now);
    // Whether any count of peer makes a try wait (or would after one more failure).
    bool Slows(const TPeer& peer, TTime now) const;
    const TPeer* FindPeer(std::string_view peer) const;
    TPeer& PeerToCount(std::string_view peer, TTime now);
    TCount& CountToFail(TPeer& peer, std::string_view account, TTime now);

    std::chrono::milliseconds firstDelay_;
    std::unordered_map<std::string, TPeer> peers_;
    TPeer overflow_; // the peers beyond MaxPeers
    size_t accounts_ = 0;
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
    // request does), or refused at once with LogonWaitFormat when then is
    // later than LogonDeadlineMargin before the connection's logon deadline;
    // while a try of the connection is kept so, such a try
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
