// Who holds a database's data transaction, and what the other connections'
// writes do meanwhile.
//
// One relational connection serves every client of a database, so an open
// transaction takes along whatever is written through it: a rollback would
// undo the writes of other connections that were told they were saved. So
// while one connection holds the transaction, a request of another
// connection that would write is kept waiting (the broker leaves it
// unanswered) and is served again from its start once the transaction ends;
// one that waits longer than the wait limit, counted from its first arrival,
// is refused before anything was written.
//
// Order: waiting writers are served first come, first served. When the
// transaction ends they are served again one at a time in the order they
// first arrived; until none is left, a write of any other connection, also
// of the one whose transaction just ended, queues behind them.
//
// Ends the server makes: a transaction whose holder did no transactional work
// (a begin, a commit of an inner level, a write) for the idle limit is rolled
// back by the database (other requests, keep-alives among them, do not count),
// and so is one older than the lifetime limit while others wait for it, and
// one whose connection ends. A connection whose transaction was ended that way
// is told so by its next write and by its commit (the aborted mark, which its
// rollback or commit clears), so that nothing of the transaction is written
// by halves.
//
// Levels: the holder's begins nest; its commits count down, and the last one
// (or a rollback) ends the transaction. Owner thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/MessageQueue.h"
#include "server/SimpleNetServer.h"

namespace korvo {

// The server's configuration keys of the three limits (milliseconds), and their defaults.
inline constexpr std::string_view TransactionIdleTimeoutKey = "transaction-idle-timeout";
inline constexpr std::string_view TransactionWaitTimeoutKey = "transaction-wait-timeout";
inline constexpr std::string_view TransactionMaxLifetimeKey = "transaction-max-lifetime";
constexpr std::chrono::milliseconds DefaultTransactionIdleTimeout{30000};
constexpr std::chrono::milliseconds DefaultTransactionWaitTimeout{30000};
constexpr std::chrono::milliseconds DefaultTransactionMaxLifetime{300000};

// Format: the holder's user name, the wait limit (LimitText).
inline constexpr const char* TransactionWaitRefusedText =
    "Операция не выполнена: база данных дольше %s занята незавершённой транзакцией пользователя «%s». "
    "Повторите операцию позже.";
// Format: the holder's user name. A write the server itself would make.
inline constexpr const char* TransactionServerWriteRefusedText =
    "Запись отклонена: база данных занята незавершённой транзакцией пользователя «%s».";
// Format: the idle limit (LimitText).
inline constexpr const char* TransactionIdleAbortedText =
    "Транзакция отменена сервером: клиент не продолжал её дольше %s. Изменения транзакции не сохранены.";
// Format: the lifetime limit (LimitText).
inline constexpr const char* TransactionLifetimeAbortedText =
    "Транзакция отменена сервером: она длилась дольше %s, а её завершения ждали другие пользователи. "
    "Изменения транзакции не сохранены.";
inline constexpr const char* TransactionFailedAbortedText =
    "Транзакция отменена: её прервала ошибка записи в базу данных. Изменения транзакции не сохранены.";
inline constexpr const char* TransactionNotBegunText =
    "Ошибка завершения транзакции: транзакция не была начата";
// Format: the database's caption, the connection, its user name, the idle limit (LimitText).
inline constexpr const char* TransactionIdleLogText =
    "База данных «%s»: транзакция соединения %d (пользователь «%s») отменена: клиент не продолжал её дольше %s";
// Format: the database's caption, the connection, its user name, the lifetime limit (LimitText).
inline constexpr const char* TransactionLifetimeLogText =
    "База данных «%s»: транзакция соединения %d (пользователь «%s») отменена: она длилась дольше %s, а её "
    "завершения ждали другие соединения";
// The handler's failure of a request kept waiting (never answered with it).
inline constexpr const char* TransactionWaitingText =
    "Запрос ожидает завершения транзакции другого соединения";

// "30 с", or "1500 мс" for a limit that is no whole number of seconds.
std::string LimitText(std::chrono::milliseconds limit);

class TDataTransactionGate {
public:
    using TClock = std::chrono::steady_clock;
    // Why the server ends the holder's transaction.
    enum class TEnd { Idle, Lifetime };

    // onEnd: the transaction is to end for that reason; the database rolls
    // it back (and calls Abort and End).
    TDataTransactionGate(TMessageQueue& queue, std::function<void(TEnd)> onEnd);
    // Requests still waiting are refused (WaitingRequestDroppedText).
    ~TDataTransactionGate();
    TDataTransactionGate(const TDataTransactionGate&) = delete;
    TDataTransactionGate& operator=(const TDataTransactionGate&) = delete;

    std::chrono::milliseconds IdleLimit() const noexcept { return idleLimit_; }
    std::chrono::milliseconds WaitLimit() const noexcept { return waitLimit_; }
    std::chrono::milliseconds Lifetime() const noexcept { return lifetime_; }
    // Non-positive limits take the defaults.
    void SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds wait,
                   std::chrono::milliseconds lifetime = DefaultTransactionMaxLifetime);

    // The connection holding the transaction, none when there is none.
    std::optional<int32_t> Holder() const noexcept { return holder_; }
    bool Holds(int32_t connection) const noexcept { return holder_ == connection; }
    const std::string& HolderName() const noexcept { return holderName_; }
    int32_t Levels() const noexcept { return levels_; }

    // The first level of connection's transaction, or one more of its own.
    void Begin(int32_t connection, const std::string& userName);
    // One level less; true when it was the last one (the transaction commits).
    bool LeaveLevel();
    // The transaction is over: the waiting requests are served again, one at
    // a time, in the order they first came.
    void End();

    // Whether a write of connection (0: the server itself) must not pass now:
    // its transaction was aborted (the reason is raised), another connection
    // holds the transaction, or writers that came first are still to be
    // served (true: it is to wait, or be refused).
    bool MustWait(int32_t connection) const;
    // Keeps a request waiting for its turn.
    void Park(TWaitingRequest request);
    // The holder's write passed: its transaction is at work.
    void Worked(int32_t connection);
    // A request of the connection began or ended: the work the holder's
    // request did counts from its end.
    void ConnectionActive(int32_t connection);
    // The connection is gone: its waiting requests and its aborted mark go.
    void ConnectionGone(int32_t connection);

    // The connection's transaction was ended by the server for reason.
    void Abort(int32_t connection, std::string reason);
    // The reason of the connection's aborted transaction, and the mark taken away.
    std::optional<std::string> TakeAborted(int32_t connection);
    bool Aborted(int32_t connection) const { return aborted_.contains(connection); }
    size_t WaitingCount() const noexcept { return waiting_.size(); }

private:
    struct TWaiting {
        TWaitingRequest Request;
        // The request's first arrival: its place in the queue and its wait limit count from it.
        TClock::time_point Since;
    };

    void TimerFired();
    // The timer set for the nearest deadline (idle or old holder, oldest
    // waiting request), or killed.
    void Arm();
    // Without a holder and with no resumed request on its way: the oldest
    // waiting request is served again.
    void Dispatch();
    // A resumed request of connection has run (or was dropped).
    void TurnServed(int32_t connection);

    std::function<void(TEnd)> onEnd_;
    TMessageWindow timerWindow_;
    std::chrono::milliseconds idleLimit_ = DefaultTransactionIdleTimeout;
    std::chrono::milliseconds waitLimit_ = DefaultTransactionWaitTimeout;
    std::chrono::milliseconds lifetime_ = DefaultTransactionMaxLifetime;
    std::optional<int32_t> holder_;
    std::string holderName_;
    int32_t levels_ = 0;
    TClock::time_point holderSince_{};
    TClock::time_point holderActive_{};
    // The holder's running request did transactional work.
    bool holderWorked_ = false;
    // Sorted by Since.
    std::deque<TWaiting> waiting_;
    // Resumed requests not yet run, by connection: they pass, the others queue behind.
    std::map<int32_t, int> turns_;
    bool dispatching_ = false;
    bool dispatchAgain_ = false;
    std::map<int32_t, std::string> aborted_;
    // The resumed requests' calls reach the gate through this while it lives
    // (the first member to go).
    std::shared_ptr<TDataTransactionGate*> self_;
};

} // namespace korvo
