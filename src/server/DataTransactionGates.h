// Who holds a database's data transaction, and what the other connections'
// writes do meanwhile.
//
// One relational connection serves every client of a database, so an open
// transaction takes along whatever is written through it: a rollback would
// undo the writes of other connections that were told they were saved. So
// while one connection holds the transaction, a request of another
// connection that would write is kept waiting (the broker leaves it
// unanswered) and is served again from its start once the transaction ends;
// one that waits longer than the wait limit is refused, before anything was
// written. A transaction whose connection sends nothing for the idle limit
// is rolled back by the database (the idle handler), and so is one whose
// connection ends. A connection whose transaction was ended that way is told
// so by its next write and by its commit (the aborted mark, which its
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
#include <optional>
#include <string>

#include "platform/MessageQueue.h"
#include "server/SimpleNetServer.h"

namespace korvo {

// The server's configuration keys of the two limits (milliseconds), and their defaults.
inline constexpr std::string_view TransactionIdleTimeoutKey = "transaction-idle-timeout";
inline constexpr std::string_view TransactionWaitTimeoutKey = "transaction-wait-timeout";
constexpr std::chrono::milliseconds DefaultTransactionIdleTimeout{30000};
constexpr std::chrono::milliseconds DefaultTransactionWaitTimeout{30000};

// Format: the holder's user name, the wait limit (LimitText).
inline constexpr const char* TransactionWaitRefusedText =
    "Операция не выполнена: база данных дольше %s занята незавершённой транзакцией пользователя «%s». "
    "Повторите операцию позже.";
// Format: the holder's user name. A write the server itself would make.
inline constexpr const char* TransactionServerWriteRefusedText =
    "Запись отклонена: база данных занята незавершённой транзакцией пользователя «%s».";
// Format: the idle limit (LimitText).
inline constexpr const char* TransactionIdleAbortedText =
    "Транзакция отменена сервером: клиент не обращался к серверу дольше %s. Изменения транзакции не "
    "сохранены.";
inline constexpr const char* TransactionFailedAbortedText =
    "Транзакция отменена: её прервала ошибка записи в базу данных. Изменения транзакции не сохранены.";
inline constexpr const char* TransactionNotBegunText =
    "Ошибка завершения транзакции: транзакция не была начата";
// Format: the database's caption, the connection, its user name, the idle limit (LimitText).
inline constexpr const char* TransactionIdleLogText =
    "База данных «%s»: транзакция соединения %d (пользователь «%s») отменена: клиент не обращался к серверу "
    "дольше %s";
// The handler's failure of a request kept waiting (never answered with it).
inline constexpr const char* TransactionWaitingText =
    "Запрос ожидает завершения транзакции другого соединения";

// "30 с", or "1500 мс" for a limit that is no whole number of seconds.
std::string LimitText(std::chrono::milliseconds limit);

class TDataTransactionGate {
public:
    using TClock = std::chrono::steady_clock;

    // onIdle: the holder sent nothing for the idle limit; the database rolls
    // its transaction back (and calls Abort and End).
    TDataTransactionGate(TMessageQueue& queue, std::function<void()> onIdle);
    // Requests still waiting are refused (WaitingRequestDroppedText).
    ~TDataTransactionGate();
    TDataTransactionGate(const TDataTransactionGate&) = delete;
    TDataTransactionGate& operator=(const TDataTransactionGate&) = delete;

    std::chrono::milliseconds IdleLimit() const noexcept { return idleLimit_; }
    std::chrono::milliseconds WaitLimit() const noexcept { return waitLimit_; }
    // Non-positive limits take the defaults.
    void SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds wait);

    // The connection holding the transaction, none when there is none.
    std::optional<int32_t> Holder() const noexcept { return holder_; }
    bool Holds(int32_t connection) const noexcept { return holder_ == connection; }
    const std::string& HolderName() const noexcept { return holderName_; }
    int32_t Levels() const noexcept { return levels_; }

    // The first level of connection's transaction, or one more of its own.
    void Begin(int32_t connection, const std::string& userName);
    // One level less; true when it was the last one (the transaction commits).
    bool LeaveLevel();
    // The transaction is over: the waiting requests are served again, in the
    // order they came.
    void End();

    // Whether a write of connection (0: the server itself) must not pass now:
    // its transaction was aborted (the reason is raised), or another
    // connection holds the transaction (true: it is to wait, or be refused).
    bool MustWait(int32_t connection) const;
    // Keeps a request waiting for the transaction's end.
    void Park(TWaitingRequest request);
    // A request of the connection began or ended: its transaction is not idle.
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
        TClock::time_point Since;
    };

    void TimerFired();
    // The timer set for the nearest deadline (idle holder, oldest waiting request), or killed.
    void Arm();

    std::function<void()> onIdle_;
    TMessageWindow timerWindow_;
    std::chrono::milliseconds idleLimit_ = DefaultTransactionIdleTimeout;
    std::chrono::milliseconds waitLimit_ = DefaultTransactionWaitTimeout;
    std::optional<int32_t> holder_;
    std::string holderName_;
    int32_t levels_ = 0;
    TClock::time_point holderActive_{};
    std::deque<TWaiting> waiting_;
    std::map<int32_t, std::string> aborted_;
};

} // namespace korvo
