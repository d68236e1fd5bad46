// The server half of the transport: accept thread, connection threads, the
// answer writer, and the component that runs requests on the owner thread.
//
// Locks: each thread's re-entrant critical section guards what it shares with
// the owner thread: the accept thread its accepted sockets and the listening
// socket's stored keep-alive values, a connection thread its request queue
// and its running writers. A writer's link to its connection is guarded by
// that connection's critical section.
#include "server/SimpleNetServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/LogFiles.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/WsaUtils.h"

namespace korvo {

class TResponseWriter;

bool TMinuteLineLimit::Due() {
    const auto now = std::chrono::steady_clock::now();
    if (lastLine_ && now - *lastLine_ < std::chrono::minutes(1)) return false;
    lastLine_ = now;
    return true;
}

bool IsLoopbackAddress(const in_addr& address) noexcept {
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool ConnectionAdmitted(size_t open, int32_t cap, const in_addr& peer) noexcept {
    if (cap <= 0) return true;
    return open < static_cast<size_t>(cap) + (IsLoopbackAddress(peer) ? 1 : 0);
}

int32_t ConnectionCapForDescriptors(int32_t cap, uint64_t openFileLimit) noexcept {
    // Each connection may have a waiting socket beside it (their bound is the cap).
    constexpr uint64_t perConnection = DescriptorsPerConnection + 1;
    const uint64_t room =
        openFileLimit > uint64_t(ReservedDescriptors) ? openFileLimit - ReservedDescriptors : 0;
    const uint64_t most = std::max<uint64_t>(1, std::min<uint64_t>(room / perConnection, INT32_MAX));
    return cap <= 0 || uint64_t(cap) > most ? int32_t(most) : cap;
}

uint64_t RaiseOpenFileLimit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(limit.rlim_cur);
}

// The sockets from each peer address that have not logged on, served or
// waiting for a place. Any thread.
class TPeerCounts {
public:
    // Counts one more from peer when fewer than bound (0: no bound) are counted.
    bool TryAdd(in_addr_t peer, size_t bound) {
        std::lock_guard lock(lock_);
        size_t& count = counts_[peer];
        if (bound > 0 && count >= bound) return false;
        ++count;
        return true;
    }
    void Remove(in_addr_t peer) {
        std::lock_guard lock(lock_);
        const auto found = counts_.find(peer);
        if (found != counts_.end() && --found->second == 0) counts_.erase(found);
    }
    size_t Count(in_addr_t peer) {
        std::lock_guard lock(lock_);
        const auto found = counts_.find(peer);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    std::mutex lock_;
    std::unordered_map<in_addr_t, size_t> counts_;
};

// A connection's place in its peer's count, given back once: at the logon or
// when the connection (or the accepted socket not yet taken) goes.
class TPeerSlot {
public:
    TPeerSlot() = default;
    TPeerSlot(std::shared_ptr<TPeerCounts> counts, in_addr_t peer) : counts_(std::move(counts)), peer_(peer) {}
    ~TPeerSlot() { Release(); }
    TPeerSlot(TPeerSlot&& other) noexcept : counts_(std::move(other.counts_)), peer_(other.peer_) {}
    TPeerSlot& operator=(TPeerSlot&& other) noexcept {
        if (this != &other) {
            Release();
            counts_ = std::move(other.counts_);
            peer_ = other.peer_;
        }
        return *this;
    }
    void Release() noexcept {
        if (counts_) counts_->Remove(peer_);
        counts_.reset();
    }

private:
    std::shared_ptr<TPeerCounts> counts_;
    in_addr_t peer_ = 0;
};

namespace {

// Connections refused above a cap, in the error log: one line a minute at
// most, never a line per refused socket. Each line counts the refusals since
// the line before.
class TRefusalLog {
public:
    // format: the peer, the open connections, the cap, the setting's key and the refusals since the last line.
    TRefusalLog(const char* format, std::string_view key) : format_(format), key_(key) {}

    void Refused(const std::string& peer, size_t open, int32_t cap) {
        ++refused_;
        if (!lines_.Due()) return;
        LogErrorFmt(format_, {peer, open, cap, key_, refused_});
        refused_ = 0;
    }

private:
    const char* format_;
    std::string_view key_;
    TMinuteLineLimit lines_;
    uint64_t refused_ = 0; // since the last line
};

constexpr const char* CapRefusalFormat = "Соединение с %s отклонено: открыто соединений %d при пределе %d (\"%s\"); "
                                         "отклонено с прошлой записи: %d";
constexpr const char* PeerCapRefusalFormat =
    "Соединение с %s отклонено: с этого адреса соединений без входа, открытых и ожидающих, %d при пределе %d "
    "(\"max-connections-per-peer\" и \"%s\"); отклонено с прошлой записи: %d";
constexpr const char* WaitingCapRefusalFormat = "Соединение с %s отклонено: ожидают места соединений %d при "
                                                "пределе %d (\"%s\"); отклонено с прошлой записи: %d";
constexpr const char* LogonRefusalFormat =
    "Вход с %s отклонён: открыто соединений %s %d при пределе %d (\"%s\"); "
    "отклонено с прошлой записи: %d";

// The timer of the closing of silent connections, and how often it looks.
constexpr uintptr_t LogonTimerId = 1;
std::chrono::milliseconds LogonTimerInterval(std::chrono::milliseconds timeout) {
    return std::clamp(timeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

// The timer that looks at the connections waiting for room, while any wait.
constexpr uintptr_t RoomTimerId = 2;
constexpr std::chrono::milliseconds RoomTimerInterval{20};

constexpr const char* NoRoomLogFormat =
    "Ответ соединению %d (%s, %s) не отправлен: %s байт не помещаются, накоплено %s при пределе %s (\"%s\"); "
    "отказов с прошлой записи: %d";
constexpr const char* BodyStalledLogFormat =
    "Соединение %d (%s) закрыто: его незаконченный запрос не получал данных %d мс (\"%s\")";
constexpr const char* BodyEvictedLogFormat =
    "Соединение %d (%s) закрыто: его незаконченный запрос занимает больше всех памяти, общей для запросов "
    "(\"%s\"), а она нужна другому соединению";
constexpr const char* BodyRefusedLogFormat =
    "Соединение %d (%s, %s) закрыто: его незаконченному запросу нет места, накоплено %s при пределе %s (\"%s\")";
constexpr const char* ShedLogFormat =
    "Соединение %d (%s, %s) закрыто: для него накоплено %s неотправленных байт, больше всех, а для всех "
    "клиентов %s при пределе %s (\"%s\")";

// A descriptor held in reserve (on /dev/null) and given up when the process
// runs out, so that the line telling so can still be written.
class TAcceptSpareDescriptor {
public:
    TAcceptSpareDescriptor() : fd_(open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
    ~TAcceptSpareDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    TAcceptSpareDescriptor(TAcceptSpareDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TAcceptSpareDescriptor& operator=(TAcceptSpareDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

private:
    int fd_;
};

// How long the accept thread waits after a failed accept before it tries again.
constexpr std::chrono::milliseconds AcceptRetryPause{100};

// Gives what a connection's end freed back to the system: the allocator
// keeps freed blocks in its arenas otherwise (one arena per connection thread),
// and a connection that held many answers would leave the process that large.
void ReturnFreedMemory() noexcept {
    malloc_trim(0);
}

} // namespace

// ---------------------------------------------------------------------------
// Threads

// An accepted socket with its place in its peer's count.
struct TAcceptedSocket {
    std::unique_ptr<TWinSocket> Socket;
    TPeerSlot PeerSlot;
    std::chrono::steady_clock::time_point Accepted;
};

// Accepts connections and keeps them until the owner thread takes them.
class TAcceptThread : public TSafeThread {
public:
    TAcceptThread(TServerSide& server, int32_t number, std::unique_ptr<TWinSocket> listening)
        : TSafeThread(number), server_(server), listening_(std::move(listening)) {}
    ~TAcceptThread() override { StopAndWait(); }

    // The oldest accepted socket; none when none waits.
    std::optional<TAcceptedSocket> TakeAccepted() {
        std::lock_guard lock(CriticalSection());
        if (accepted_.empty()) return std::nullopt;
        TAcceptedSocket accepted = std::move(accepted_.front());
        accepted_.pop_front();
        return accepted;
    }

    // Stored in the listening socket (not applied to it) for the sockets it accepts.
    void SetKeepAlive(bool on, uint32_t time, uint32_t interval) {
        std::lock_guard lock(CriticalSection());
        listening_->StoreKeepAliveValues(on, time, interval);
    }

protected:
    void Execute() override;

private:
    // Takes every pending connection; 0 when none is left, else the errno of
    // a failed accept (the connection stays pending, as with too many open files).
    int AcceptPending();
    // Logs the failure (once a minute at most), then waits AcceptRetryPause,
    // so a connection that cannot be taken does not keep the thread spinning.
    void PauseAfterAcceptFailure(int error);
    // Whether the server keeps a socket just accepted, under the connection
    // cap and its peer's cap; its place in its peer's count when it does.
    std::optional<TPeerSlot> Admitted(TWinSocket& socket, size_t waiting);

    TServerSide& server_;
    const std::unique_ptr<TWinSocket> listening_;
    std::deque<TAcceptedSocket> accepted_; // under the lock
    TRefusalLog refusals_{CapRefusalFormat, MaxConnectionsKey};
    TRefusalLog peerRefusals_{PeerCapRefusalFormat, MaxPeerWaitingKey};
    TRefusalLog waitingRefusals_{WaitingCapRefusalFormat, MaxConnectionsKey};
    TMinuteLineLimit failureLines_;
    std::optional<TAcceptSpareDescriptor> spareDescriptor_{std::in_place};
};

void TAcceptThread::Execute() {
    if (!listening_->IsOpen()) CheckSocketError(WSAENOTSOCK);
    listening_->SelectEvents(FD_ACCEPT);
    while (!Terminated()) {
        pollfd fds[2] = {{StopEvent().Handle(), POLLIN, 0}, {listening_->Handle(), listening_->PollEvents(), 0}};
        if (PollRetrying(fds, 2, std::nullopt) < 0 || (fds[0].revents & POLLIN)) {
            Terminate();
        } else if (listening_->EnumEvents(fds[1].revents) & FD_ACCEPT) {
            if (const int error = AcceptPending(); error != 0) PauseAfterAcceptFailure(error);
        } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            Terminate(); // the listening socket failed
        }
    }
}

int TAcceptThread::AcceptPending() {
    for (;;) {
        std::unique_ptr<TWinSocket> socket;
        bool first = false;
        {
            std::lock_guard lock(CriticalSection());
            socket = listening_->Accept();
            if (!socket) {
                const int error = errno;
                return error == EAGAIN || error == EWOULDBLOCK ? 0 : error;
            }
            std::optional<TPeerSlot> slot = Admitted(*socket, accepted_.size());
            if (!slot) continue; // closed as it goes
            try {
                socket->SetNoDelay(true);
            } catch (const Exception&) {
                continue; // the connection broke already: dropped, the thread goes on
            }
            accepted_.push_back({std::move(socket), std::move(*slot), std::chrono::steady_clock::now()});
            first = accepted_.size() == 1;
        }
        if (first) PostToWindow(server_.window_, WM_CLIENTS_ACCEPTED);
    }
}

void TAcceptThread::PauseAfterAcceptFailure(int error) {
    if (failureLines_.Due()) {
        // Out of descriptors the log could not open its file: the spare one
        // is given up for the line.
        const bool outOfDescriptors = error == EMFILE || error == ENFILE;
        if (outOfDescriptors) spareDescriptor_.reset();
        LogErrorFmt("Ошибка приёма соединения: %s (код %d); приём повторяется через %d мс",
                    {std::generic_category().message(error), error, int32_t(AcceptRetryPause.count())});
        if (outOfDescriptors) spareDescriptor_ = TAcceptSpareDescriptor();
    }
    if (StopEvent().WaitFor(AcceptRetryPause)) Terminate();
}

std::optional<TPeerSlot> TAcceptThread::Admitted(TWinSocket& socket, size_t waiting) {
    const in_addr_t peer = socket.Peer().sin_addr.s_addr;
    const int32_t cap = server_.MaxConnections();
    const int32_t peerCap = server_.MaxPeerConnections();
    const size_t served = peerCap > 0 ? size_t(peerCap) : 0;
    const size_t bound = peerCap > 0 ? served + size_t(std::max(server_.MaxPeerWaiting(), 0)) : 0;
    const size_t counted = server_.peerCounts_->Count(peer);
    if (served > 0 && counted >= served && counted < bound) {
        // It will wait for a place of its peer's: bound by the cap of connections too.
        const size_t waitingNow = server_.waitingCount_.load(std::memory_order_acquire);
        if (cap > 0 && waitingNow >= size_t(cap)) {
            waitingRefusals_.Refused(socket.PeerAddress(), waitingNow, cap);
            return std::nullopt;
        }
    } else {
        // Sockets not yet taken by the owner thread will be connections too.
        const size_t open = server_.connectionCount_.load(std::memory_order_acquire) + waiting;
        if (!ConnectionAdmitted(open, cap, socket.Peer().sin_addr)) {
            refusals_.Refused(socket.PeerAddress(), open, cap);
            return std::nullopt;
        }
    }
    if (!server_.peerCounts_->TryAdd(peer, bound)) {
        peerRefusals_.Refused(socket.PeerAddress(), server_.peerCounts_->Count(peer), int32_t(bound));
        return std::nullopt;
    }
    return TPeerSlot(server_.peerCounts_, peer);
}

// Owner thread: each peer's connections that have not logged on and the
// sockets that wait for one of their places, oldest first.
class TPeerQueues {
public:
    struct TPeer {
        size_t Served = 0; // connections that have not logged on
        std::deque<TAcceptedSocket> Waiting;
    };

    TPeer& Of(in_addr_t peer) { return peers_[peer]; }
    TPeer* Find(in_addr_t peer) {
        const auto found = peers_.find(peer);
        return found == peers_.end() ? nullptr : &found->second;
    }
    // The peers with waiting sockets.
    std::vector<in_addr_t> WaitingPeers() const {
        std::vector<in_addr_t> peers;
        for (const auto& [peer, state] : peers_)
            if (!state.Waiting.empty()) peers.push_back(peer);
        return peers;
    }
    // Forgets the peer when it has neither connections nor waiting sockets.
    void Tidy(in_addr_t peer) {
        const auto found = peers_.find(peer);
        if (found != peers_.end() && found->second.Served == 0 && found->second.Waiting.empty())
            peers_.erase(found);
    }
    // Takes the waiting sockets accepted before deadline out, each peer's oldest first.
    std::vector<TAcceptedSocket> TakeExpired(std::chrono::steady_clock::time_point deadline) {
        std::vector<TAcceptedSocket> expired;
        for (auto& [peer, state] : peers_)
            while (!state.Waiting.empty() && state.Waiting.front().Accepted <= deadline) {
                expired.push_back(std::move(state.Waiting.front()));
                state.Waiting.pop_front();
            }
        return expired;
    }
    void Clear() { peers_.clear(); }

private:
    std::unordered_map<in_addr_t, TPeer> peers_;
};

// The connections with queued requests, in the order of their turns: a
// connection's thread adds it when its queue grows from empty, and the
// owner thread takes the first for each WM_CLIENT_REQUEST, serves one of
// its requests and adds it again while requests of it remain. Until that
// request has run (RunStarts .. RunEnded), a connection added meanwhile
// goes before it: the served one is back in line after its run, not when it
// was taken (it still is in line, so that a handler that pumps the loop may
// serve its next request). One WM_CLIENT_REQUEST is posted while any
// connection waits. Any thread.
class TServeTurns {
public:
    explicit TServeTurns(TMessageWindow& window) : window_(window) {}

    void Add(int32_t connection) {
        bool post = false;
        {
            std::lock_guard lock(lock_);
            if (!members_.insert(connection).second) return;
            // A connection whose request runs goes last; any other before those.
            auto at = turns_.end();
            if (!running_.contains(connection))
                while (at != turns_.begin() && running_.contains(*std::prev(at)))
                    --at;
            turns_.insert(at, connection);
            post = !std::exchange(posted_, true);
        }
        if (post) window_.Post(WM_CLIENT_REQUEST);
    }
    // A request of the connection is about to run, and has run.
    void RunStarts(int32_t connection) {
        std::lock_guard lock(lock_);
        ++running_[connection];
    }
    void RunEnded(int32_t connection) {
        std::lock_guard lock(lock_);
        const auto found = running_.find(connection);
        if (found != running_.end() && --found->second == 0) running_.erase(found);
    }
    // The number of the connection first in turn, taken out; 0 when none.
    // For each WM_CLIENT_REQUEST served.
    int32_t Next() {
        bool post = false;
        int32_t next = 0;
        {
            std::lock_guard lock(lock_);
            posted_ = false;
            if (turns_.empty()) return 0;
            next = turns_.front();
            turns_.pop_front();
            members_.erase(next);
            post = !turns_.empty() && !std::exchange(posted_, true);
        }
        if (post) window_.Post(WM_CLIENT_REQUEST);
        return next;
    }

private:
    TMessageWindow& window_;
    std::mutex lock_;
    std::deque<int32_t> turns_;           // under the lock
    std::unordered_set<int32_t> members_; // the numbers in turns_; under the lock
    // The connections whose requests run, with their count (nested runs); under the lock.
    std::unordered_map<int32_t, int> running_;
    bool posted_ = false; // a WM_CLIENT_REQUEST waits; under the lock
};

// The I/O thread of one client connection: requests wait in a queue until
// the owner thread executes them, one in each of the connection's turns.
class TServerSideThread : public TWinSocketThread {
public:
    TServerSideThread(TServerSide& server, int32_t number, std::unique_ptr<TWinSocket> socket)
        : TWinSocketThread(number, std::move(socket)), server_(server) {}
    ~TServerSideThread() override { StopAndWait(); }

    using TWinSocketThread::Hold;
    using TWinSocketThread::LendReceiveTo;
    using TWinSocketThread::ReceiveBuffered;
    using TWinSocketThread::ReceiveLentNow;
    using TWinSocketThread::Release;
    using TWinSocketThread::ReturnReceiveFrom;
    // The owner thread reads the socket (TServerSide::BorrowReceiving); owner thread only.
    bool OwnerReceives = false;
    // Given to the request receiver (TServerSide::BorrowReceiving); owner thread only.
    bool InRequestReceiver = false;
    // On the owner thread while it reads the socket itself: takes what
    // arrived (a cancel of the running request among it) without waiting.
    void ReceiveOnOwner() {
        if (!server_.queue_.IsOwnerThread() || !OwnerReceives) return;
        if (ReceiveLentNow() == TPacketReceiver::TStatus::Stopped) server_.ReturnReceiving(*this);
    }

    // Requests read ahead of the owner thread at most; receiving goes on
    // once half of them were taken. The answers of requests read ahead are
    // made whatever the back-pressure, so the read-ahead stays short.
    static constexpr size_t MaxQueuedRequests = 64;

    // The oldest queued packet; none when the queue is empty. The
    // connection takes its next turn while packets remain.
    std::optional<TPacket> TakeRequest() {
        std::optional<TPacket> packet;
        bool more = false;
        {
            std::lock_guard lock(CriticalSection());
            if (requests_.empty()) return std::nullopt;
            packet.emplace(std::move(requests_.front()));
            requests_.pop_front();
            Release(HeldSize(*packet));
            if (requests_.size() == MaxQueuedRequests / 2) ReceiveQueueDrained();
            more = !requests_.empty();
        }
        // Back in line behind those that come while this one runs (the caller ends it with RunEnded).
        server_.turns_->RunStarts(ThreadNumber());
        if (more) server_.turns_->Add(ThreadNumber());
        return packet;
    }
    // An answer's chunk of bytes is about to be sent: raises when it has no room.
    void CheckAnswerRoom(size_t bytes) { server_.CheckAnswerRoom(*this, bytes); }

    // The writers of the requests being executed (more than one when they nest).
    void AddRunning(TResponseWriter* writer) {
        std::lock_guard lock(CriticalSection());
        running_.push_back(writer);
    }
    void RemoveRunning(TResponseWriter* writer) {
        std::lock_guard lock(CriticalSection());
        std::erase(running_, writer);
    }

    std::string PeerAddress() const { return Socket().PeerAddress(); }
    std::string PeerHostName() const { return Socket().PeerHostName(); }

    // Owner thread only. The peer's address; when the socket was accepted;
    // the owner's word that the peer logged on, and the accounts it logged
    // on as; until the logon, the connection's place in its peer's count
    // and among the peer's connections served (PreLogon).
    in_addr_t Peer = 0;
    std::chrono::steady_clock::time_point Accepted;
    bool LoggedOn = false;
    std::vector<std::string> Accounts;
    TPeerSlot PeerSlot;
    bool PreLogon = false;
    // Requests of the connection being executed now (more than one when they nest).
    int Executing = 0;

protected:
    void PacketReceived(TPacket packet) override;
    void Disconnected() override { PostToWindow(server_.window_, WM_CLIENT_DISCONNECT); }
    bool ReceiveQueueFull() const override { return requests_.size() >= MaxQueuedRequests; }

private:
    TServerSide& server_;
    std::deque<TPacket> requests_;          // under the lock; held until taken
    std::vector<TResponseWriter*> running_; // under the lock; each held by its request
};

// ---------------------------------------------------------------------------
// TRequestReceiver

// Reads the sockets of the connections lent to it, all in one wait, for more
// connections than the owner thread reads itself: under load one wake-up
// serves many requests, and a request wakes no connection thread. A
// connection held back (or whose request queue filled) goes back to its
// thread and is lent again once its thread gives it. The connections are
// added and removed on the owner thread.
class TRequestReceiver {
public:
    TRequestReceiver() : waitSet_(epoll_create1(EPOLL_CLOEXEC)) {
        if (waitSet_ < 0) RaiseLastOSError();
        try {
            // Key 0 is no connection's number.
            epoll_event event{EPOLLIN, {}};
            event.data.u64 = 0;
            if (epoll_ctl(waitSet_, EPOLL_CTL_ADD, stop_.Handle(), &event) != 0) RaiseLastOSError();
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            close(waitSet_);
            throw;
        }
    }
    ~TRequestReceiver() {
        stop_.Set();
        thread_.join();
        for (auto& [number, entry] : entries_)
            if (entry.Lent) entry.Connection->ReturnReceiveFrom(waitSet_);
        close(waitSet_);
    }
    TRequestReceiver(const TRequestReceiver&) = delete;
    TRequestReceiver& operator=(const TRequestReceiver&) = delete;

    void Add(const std::shared_ptr<TServerSideThread>& connection) {
        std::lock_guard lock(lock_);
        TEntry& entry = entries_[connection->ThreadNumber()];
        entry.Connection = connection;
        Lend(connection->ThreadNumber(), entry);
    }
    // The receiving goes back to the connection's thread.
    void Remove(TServerSideThread& connection) {
        std::lock_guard lock(lock_);
        const auto found = entries_.find(connection.ThreadNumber());
        if (found == entries_.end()) return;
        if (found->second.Lent) connection.ReturnReceiveFrom(waitSet_);
        entries_.erase(found);
    }

private:
    struct TEntry {
        std::shared_ptr<TServerSideThread> Connection;
        bool Lent = false;
    };
    static constexpr int MaxEvents = 64;

    // Under the lock.
    void Lend(int32_t number, TEntry& entry) {
        entry.Lent = entry.Connection->LendReceiveTo(waitSet_, static_cast<uint64_t>(number));
    }

    void Run() {
        epoll_event events[MaxEvents];
        for (;;) {
            int count = -1;
            do {
                count = epoll_wait(waitSet_, events, MaxEvents, -1);
            } while (count < 0 && errno == EINTR);
            if (count < 0 || stop_.IsSet()) return;
            std::lock_guard lock(lock_);
            for (int i = 0; i < count; ++i) {
                const auto found = entries_.find(static_cast<int32_t>(events[i].data.u64));
                if (found == entries_.end() || !found->second.Lent) continue;
                TEntry& entry = found->second;
                // A failed or closed connection ends itself; the owner thread removes it.
                if (entry.Connection->ReceiveLentNow() == TPacketReceiver::TStatus::Stopped) {
                    entry.Connection->ReturnReceiveFrom(waitSet_);
                    entry.Lent = false;
                }
            }
            for (auto& [number, entry] : entries_)
                if (!entry.Lent) Lend(number, entry);
        }
    }

    std::mutex lock_;
    std::unordered_map<int32_t, TEntry> entries_; // by connection number; under the lock
    TEvent stop_;
    const int waitSet_; // the sockets lent, by connection number, and the stop
    std::thread thread_;
};

// ---------------------------------------------------------------------------
// TResponseWriter

// The answer chunks of one request. Linked to its connection while the
// request is executed; afterwards writes send nothing. The last chunk of a
// plain call (WriteLast) waits to go out in one write with the closing packet.
//
// The writer's own lock keeps its packets in order (none after the closing
// one) and is held across their send; the connection's lock is not taken, so
// receiving and the other requests' answers are not held up by a send. The
// writer holds a share of the connection while linked.
class TResponseWriter : public TInterfacedObject, public IResponseWriter {
public:
    TResponseWriter(std::shared_ptr<TServerSideThread> connection, int32_t sequence)
        : connection_(std::move(connection)), sequence_(sequence) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override {
        if (!cancelled_.load(std::memory_order_acquire)) {
            // A cancel waits on the socket while the owner thread, busy here, reads it.
            std::shared_ptr<TServerSideThread> connection;
            {
                std::lock_guard lock(lock_);
                connection = connection_;
            }
            if (connection) connection->ReceiveOnOwner();
        }
        return cancelled_.load(std::memory_order_acquire);
    }
    void Write(std::span<const uint8_t> data) override {
        std::lock_guard lock(lock_);
        if (!connection_) return;
        connection_->CheckAnswerRoom(data.size() + (last_ ? last_->size() : 0));
        sent_ = true;
        if (!last_) {
            connection_->SendBytes(pkAnswer, sequence_, data, 0, 0);
            return;
        }
        const std::vector<uint8_t> kept = TakeLast();
        const TOutgoingPacket chunks[] = {{pkAnswer, sequence_, 0, 0, kept}, {pkAnswer, sequence_, 0, 0, data}};
        connection_->SendPackets(chunks);
    }
    // A chunk kept for the end of the request; one kept before goes out first.
    void WriteLast(std::vector<uint8_t> data) {
        std::lock_guard lock(lock_);
        if (!connection_) return;
        connection_->CheckAnswerRoom(data.size() + (last_ ? last_->size() : 0));
        if (last_) {
            sent_ = true;
            connection_->SendBytes(pkAnswer, sequence_, TakeLast(), 0, 0);
        }
        last_ = std::move(data);
    }
    // Whether a part of the answer went out already.
    bool SentAny() {
        std::lock_guard lock(lock_);
        return sent_;
    }
    // The kept chunk is dropped (the request is to run again).
    void DropLast() {
        std::lock_guard lock(lock_);
        last_.reset();
    }

    int32_t Sequence() const noexcept { return sequence_; }
    void SetCancelled() noexcept { cancelled_.store(true, std::memory_order_release); }
    // Unlinked without a word (a request ended by what is not an exception).
    void Detach() {
        std::shared_ptr<TServerSideThread> connection; // let go of after the lock
        std::lock_guard lock(lock_);
        connection = std::move(connection_);
        last_.reset();
    }
    // The request has ended: answers closing with closing (kind, body), after
    // the kept chunk. Later writes send nothing.
    void End(int32_t closingKind, std::span<const uint8_t> closingBody) {
        std::shared_ptr<TServerSideThread> connection; // let go of after the lock
        std::lock_guard lock(lock_);
        connection = std::move(connection_);
        if (!connection) return;
        const TOutgoingPacket closing{closingKind, sequence_, 0, 0, closingBody};
        if (last_) {
            const std::vector<uint8_t> kept = TakeLast();
            const TOutgoingPacket packets[] = {{pkAnswer, sequence_, 0, 0, kept}, closing};
            connection->SendPackets(packets);
        } else {
            connection->SendPackets({&closing, 1});
        }
    }

protected:
    ~TResponseWriter() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IResponseWriter>::value) {
            *object = static_cast<IResponseWriter*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // The kept chunk, taken out. Under the lock, with one kept.
    std::vector<uint8_t> TakeLast() {
        std::vector<uint8_t> kept = std::move(*last_);
        last_.reset();
        return kept;
    }

    std::mutex lock_;
    std::shared_ptr<TServerSideThread> connection_; // none once the request has ended; under the lock
    const int32_t sequence_;
    std::optional<std::vector<uint8_t>> last_; // under the lock
    bool sent_ = false;                        // under the lock
    std::atomic<bool> cancelled_{false};
};

void TServerSideThread::PacketReceived(TPacket packet) {
    bool first = false;
    {
        std::lock_guard lock(CriticalSection());
        if (packet.Kind() == pkCancel) {
            for (TResponseWriter* writer : running_)
                if (writer->Sequence() == packet.Sequence()) writer->SetCancelled();
            return;
        }
        Hold(HeldSize(packet));
        requests_.push_back(std::move(packet));
        first = requests_.size() == 1;
    }
    // After the lock is left: the owner thread takes the packet at once.
    if (first) server_.turns_->Add(ThreadNumber());
}

// ---------------------------------------------------------------------------
// TWaitingRequest

// A request from its packet to its answer: served at once, or kept waiting
// and served again. It ends once (Finish); one let go unended ends without a word.
struct TWaitingRequest::TState {
    // Joins the connection's running requests.
    TState(std::weak_ptr<TServerSide*> server, std::shared_ptr<TServerSideThread> connection, TPacket packet)
        : Server(std::move(server)), Connection(std::move(connection)), Packet(std::move(packet)),
          Writer(new TResponseWriter(Connection, Packet.Sequence())) {
        Connection->AddRunning(Writer.Get());
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    const std::weak_ptr<TServerSide*> Server;
    const std::shared_ptr<TServerSideThread> Connection;
    const TPacket Packet;
    const ComPtr<TResponseWriter> Writer;
    // The packet counts for the connection's back-pressure while it waits.
    bool Held = false;
    bool Finished = false;
    std::optional<std::chrono::steady_clock::time_point> FirstKept;
    // The waiter's call once a resumed run is over.
    std::function<void()> Served;

    ~TState() {
        if (!Finished) Finish(0, {});
        CallServed(std::exchange(Served, {}));
    }
    static void CallServed(const std::function<void()>& served) noexcept {
        if (!served) return;
        try {
            served();
        } catch (const std::exception& e) {
            LogException(e, "TWaitingRequest.Served");
        }
    }
    void HoldPacket() noexcept {
        if (!Held) Connection->Hold(HeldSize(Packet));
        Held = true;
    }
    void ReleasePacket() noexcept {
        if (Held) Connection->Release(HeldSize(Packet));
        Held = false;
    }
    // Answers with the closing packet (kind, body), or ends without a word
    // for kind 0; later writes send nothing.
    void Finish(int32_t closingKind, std::span<const uint8_t> body) noexcept {
        Finished = true;
        ReleasePacket();
        try {
            if (closingKind != 0) Writer->End(closingKind, body);
        } catch (const std::exception&) {
            // The connection broke; it ends on its own.
        }
        Connection->RemoveRunning(Writer.Get());
        Writer->Detach();
    }
};

TWaitingRequest::TWaitingRequest() noexcept = default;
TWaitingRequest::TWaitingRequest(std::shared_ptr<TState> state) noexcept : state_(std::move(state)) {}
TWaitingRequest::TWaitingRequest(TWaitingRequest&& other) noexcept = default;

TWaitingRequest& TWaitingRequest::operator=(TWaitingRequest&& other) noexcept {
    if (this != &other) {
        const TWaitingRequest dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

TWaitingRequest::~TWaitingRequest() {
    if (state_) Refuse(WaitingRequestDroppedText);
}

int32_t TWaitingRequest::ConnectionID() const noexcept {
    return state_ ? state_->Connection->ThreadNumber() : 0;
}

std::chrono::steady_clock::time_point TWaitingRequest::FirstKept() const noexcept {
    return state_ && state_->FirstKept ? *state_->FirstKept : std::chrono::steady_clock::now();
}

void TWaitingRequest::Resume(std::function<void()> served) {
    const std::shared_ptr<TState> state = std::move(state_);
    if (!state) return;
    state->Served = std::move(served);
    const std::shared_ptr<TServerSide*> server = state->Server.lock();
    if (!server) return; // ends without a word as it goes
    (*server)->queue_.Post([state] {
        if (const std::shared_ptr<TServerSide*> alive = state->Server.lock()) (*alive)->ResumeRequest(state);
    });
}

void TWaitingRequest::Refuse(const std::string& text) {
    const std::shared_ptr<TState> state = std::move(state_);
    if (!state) return;
    const std::string failure = Utf8ToCp1251(text);
    state->Finish(pkError, {reinterpret_cast<const uint8_t*>(failure.data()), failure.size()});
}

// ---------------------------------------------------------------------------
// TServerSide

TServerSide::TServerSide(TMessageQueue* queue)
    : window_(OwnerQueue(queue), [this](uint32_t message, WPARAM wParam,
                                        LPARAM lParam) { return WindowProc(message, wParam, lParam); }),
      turns_(std::make_unique<TServeTurns>(window_)), queue_(OwnerQueue(queue)),
      self_(std::make_shared<TServerSide*>(this)) {
    peerCounts_ = std::make_shared<TPeerCounts>();
    peerQueues_ = std::make_unique<TPeerQueues>();
    StartupSockets();
}

TServerSide::~TServerSide() {
    // Waiting requests resumed from now on find no server.
    self_.reset();
    Stop();
    try {
        CleanupSockets();
    } catch (const Exception&) {
        // Nothing to report to from a destructor.
    }
}

void TServerSide::SetActive(bool active) {
    if (active && !Active())
        Start();
    else if (!active && Active())
        Stop();
}

void TServerSide::Start() {
    auto listening = std::make_unique<TWinSocket>();
    listening->StoreKeepAliveValues(keepAliveOn_, keepAliveTime_, keepAliveInterval_);
    listening->Bind(port_);
    listening->Listen(SOMAXCONN);
    const int32_t listeningPort = listening->LocalPort();
    auto receiver = std::make_unique<TRequestReceiver>();
    const int waitSet = epoll_create1(EPOLL_CLOEXEC);
    if (waitSet < 0) RaiseLastOSError();
    auto thread = std::make_unique<TAcceptThread>(*this, ++acceptCounter_, std::move(listening));
    try {
        thread->Resume();
        queue_.SetIdleWait([this](int wakeDescriptor, std::optional<std::chrono::milliseconds> wait) {
            IdleWait(wakeDescriptor, wait);
        });
    } catch (...) {
        close(waitSet);
        throw;
    }
    idleWaitSet_ = waitSet;
    idleWakeDescriptor_ = -1;
    requestReceiver_ = std::move(receiver);
    acceptThread_ = std::move(thread);
    listeningPort_ = listeningPort;
    ArmLogonTimer();
}

void TServerSide::Stop() {
    while (!connections_.empty())
        EndConnection(0);
    peerQueues_->Clear();
    waitingCount_.store(0, std::memory_order_release);
    requestReceiver_.reset();
    if (acceptThread_) acceptThread_->StopAndWait();
    acceptThread_.reset();
    listeningPort_ = 0;
    window_.KillTimer(LogonTimerId);
    if (idleWaitSet_ >= 0) {
        queue_.SetIdleWait(nullptr);
        close(std::exchange(idleWaitSet_, -1));
    }
}

bool TServerSide::BorrowReceiving() {
    const bool borrow = connections_.size() <= OwnerReceivingConnections;
    bool buffered = false;
    for (const TConnection& connection : connections_) {
        if (!borrow) {
            if (connection->OwnerReceives) ReturnReceiving(*connection);
            if (!connection->InRequestReceiver && requestReceiver_) {
                requestReceiver_->Add(connection);
                connection->InRequestReceiver = true;
            }
            continue;
        }
        LeaveRequestReceiver(*connection);
        if (!connection->OwnerReceives)
            connection->OwnerReceives =
                connection->LendReceiveTo(idleWaitSet_, static_cast<uint64_t>(connection->ThreadNumber()));
        if (connection->OwnerReceives && connection->ReceiveBuffered()) buffered = true;
    }
    return buffered;
}

void TServerSide::LeaveRequestReceiver(TServerSideThread& connection) {
    if (!connection.InRequestReceiver) return;
    connection.InRequestReceiver = false;
    requestReceiver_->Remove(connection);
}

void TServerSide::ReturnReceiving(TServerSideThread& connection) {
    if (!connection.OwnerReceives) return;
    connection.OwnerReceives = false;
    connection.ReturnReceiveFrom(idleWaitSet_);
}

void TServerSide::IdleWait(int wakeDescriptor, std::optional<std::chrono::milliseconds> wait) {
    if (idleWaitSet_ < 0) return;
    if (wakeDescriptor != idleWakeDescriptor_) {
        // Key 0 is no connection's number.
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = 0;
        if (epoll_ctl(idleWaitSet_, EPOLL_CTL_ADD, wakeDescriptor, &event) != 0) RaiseLastOSError();
        idleWakeDescriptor_ = wakeDescriptor;
    }
    const bool buffered = BorrowReceiving();
    epoll_event events[OwnerReceivingConnections + 1];
    int count = -1;
    do {
        count = epoll_wait(idleWaitSet_, events, int(std::size(events)),
                           buffered ? 0 : wait ? int(std::min<int64_t>(wait->count(), INT32_MAX)) : -1);
    } while (count < 0 && errno == EINTR);
    // What arrived, and what waits buffered, in the order of the
    // connections. Reading only queues and posts: the list stays as it is.
    const auto arrived = [&](int32_t number) {
        for (int i = 0; i < count; ++i)
            if (events[i].data.u64 == static_cast<uint64_t>(number)) return true;
        return false;
    };
    for (const TConnection& connection : connections_) {
        if (!connection->OwnerReceives) continue;
        if (!arrived(connection->ThreadNumber()) && !connection->ReceiveBuffered()) continue;
        // A held-back connection goes back to its thread, which waits for it to drain.
        if (connection->ReceiveLentNow() == TPacketReceiver::TStatus::Stopped) ReturnReceiving(*connection);
    }
}

void TServerSide::SetLogonTimeout(std::chrono::milliseconds timeout) {
    logonTimeout_ = std::max(timeout, std::chrono::milliseconds(0));
    if (Active()) ArmLogonTimer();
}

void TServerSide::SetMaxBodyBytesBeforeLogon(size_t bytes) {
    bodyBudget_ = bytes == 0 ? nullptr : std::make_shared<TBodyBudget>(bytes);
}

void TServerSide::SetMaxBodyBytes(size_t bytes) {
    loggedOnBodyBudget_ = bytes == 0 ? nullptr : std::make_shared<TBodyBudget>(bytes, LoggedOnFreeBodyBytes);
}

int32_t TServerSide::PacketLengthBeforeLogon() const noexcept {
    return maxPacketLengthBeforeLogon_ > 0 ? std::min(maxPacketLengthBeforeLogon_, maxPacketLength_)
                                           : maxPacketLength_;
}

TLogonAdmission TServerSide::SetConnectionLoggedOn(int32_t connectionId, const std::string& account) {
    const TConnection connection = connectionId == 0 ? nullptr : FindConnection(connectionId);
    if (!connection) return TLogonAdmission::Admitted;
    const bool counted =
        account.empty() || std::ranges::find(connection->Accounts, account) != connection->Accounts.end();
    // Refusals go to the error log, one line a minute at most.
    const auto refuse = [&](TLogonAdmission refusal, const char* whose, size_t open, int32_t cap,
                            std::string_view key) {
        ++logonRefusals_;
        if (logonRefusalLines_.Due()) {
            LogErrorFmt(LogonRefusalFormat,
                        {connection->PeerAddress(), whose, open, cap, key, logonRefusals_});
            logonRefusals_ = 0;
        }
        return refusal;
    };
    const auto count = [](const auto& counts, const auto& key) -> size_t {
        const auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second;
    };
    if (const int32_t cap = maxLoggedOnPeerConnections_; !connection->LoggedOn && cap > 0)
        if (const size_t open = count(loggedOnPeers_, connection->Peer); open >= size_t(cap))
            return refuse(TLogonAdmission::PeerFull, "с этого адреса", open, cap,
                          MaxLoggedOnPeerConnectionsKey);
    if (const int32_t cap = maxAccountConnections_; !counted && cap > 0)
        if (const size_t open = count(accountConnections_, account); open >= size_t(cap))
            return refuse(TLogonAdmission::AccountFull, "этого пользователя", open, cap,
                          MaxAccountConnectionsKey);
    if (!counted) {
        connection->Accounts.push_back(account);
        ++accountConnections_[account];
    }
    if (!connection->LoggedOn) {
        connection->LoggedOn = true;
        ++loggedOnPeers_[connection->Peer];
        connection->SetMaxPacketLength(maxPacketLength_);
        connection->SetBodyBudget(loggedOnBodyBudget_);
        LeavePreLogon(*connection);
    }
    // What it holds is its account's from now on.
    if (TByteLedger::TLine* line = connection->LedgerLine())
        line->MoveTo(HolderOf(*connection), maxAccountHeldBytes_);
    return TLogonAdmission::Admitted;
}

bool TServerSide::ConnectionLoggedOn(int32_t connectionId) const {
    const TConnection connection = connectionId == 0 ? nullptr : FindConnection(connectionId);
    return connection && connection->LoggedOn;
}

std::optional<std::chrono::steady_clock::time_point> TServerSide::LogonDeadline(int32_t connectionId) const {
    const TConnection connection = connectionId == 0 ? nullptr : FindConnection(connectionId);
    if (!connection || connection->LoggedOn || logonTimeout_.count() <= 0) return std::nullopt;
    return connection->Accepted + logonTimeout_;
}

void TServerSide::LeavePreLogon(TServerSideThread& connection) {
    if (!connection.PreLogon) return;
    connection.PreLogon = false;
    connection.PeerSlot.Release();
    if (TPeerQueues::TPeer* peer = peerQueues_->Find(connection.Peer)) {
        --peer->Served;
        if (!peer->Waiting.empty()) PostServeWaiting();
    }
}

void TServerSide::ConnectionGone(TServerSideThread& connection) {
    LeavePreLogon(connection);
    peerQueues_->Tidy(connection.Peer);
    for (const std::string& account : connection.Accounts)
        if (const auto found = accountConnections_.find(account);
            found != accountConnections_.end() && --found->second == 0)
            accountConnections_.erase(found);
    connection.Accounts.clear();
    if (connection.LoggedOn)
        if (const auto found = loggedOnPeers_.find(connection.Peer);
            found != loggedOnPeers_.end() && --found->second == 0)
            loggedOnPeers_.erase(found);
    // A place under the connection cap may have come free.
    PostServeWaiting();
}

void TServerSide::PostServeWaiting() {
    if (acceptThread_ && waitingCount_.load(std::memory_order_relaxed) != 0)
        acceptThread_->PostToWindow(window_, WM_CLIENTS_ACCEPTED);
}

void TServerSide::ArmLogonTimer() {
    const auto positive = [](std::chrono::milliseconds timeout) {
        return timeout.count() > 0 ? timeout : std::chrono::milliseconds::max();
    };
    const std::chrono::milliseconds shortest =
        std::min(positive(logonTimeout_), positive(bodyReceiveTimeout_));
    if (shortest != std::chrono::milliseconds::max())
        window_.SetTimer(LogonTimerId, LogonTimerInterval(shortest));
    else
        window_.KillTimer(LogonTimerId);
}

void TServerSide::SetBodyReceiveTimeout(std::chrono::milliseconds timeout) {
    bodyReceiveTimeout_ = std::max(timeout, std::chrono::milliseconds(0));
    if (Active()) ArmLogonTimer();
}

void TServerSide::CloseStalledBodies() {
    if (bodyReceiveTimeout_.count() <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() - bodyReceiveTimeout_;
    std::vector<int32_t> stalled;
    for (const TConnection& connection : connections_)
        if (const auto since = connection->BodyStalledSince();
            connection->LoggedOn && since && *since <= deadline && connection->Executing == 0)
            stalled.push_back(connection->ThreadNumber());
    for (const int32_t id : stalled) {
        const TConnection connection = FindConnection(id);
        LogErrorFmt(BodyStalledLogFormat, {id, connection->PeerAddress(),
                                           int32_t(bodyReceiveTimeout_.count()), BodyReceiveTimeoutKey});
        CloseConnection(id);
    }
}

void TServerSide::BodyEvicted(int32_t connectionId) {
    const TConnection connection = FindConnection(connectionId);
    if (!connection) return;
    LogErrorFmt(BodyEvictedLogFormat, {connectionId, connection->PeerAddress(),
                                       connection->LoggedOn ? MaxBodyBytesKey : MaxBodyBytesBeforeLogonKey});
    CloseConnection(connectionId);
}

void TServerSide::BodyRefused(int32_t connectionId) {
    const TConnection connection = FindConnection(connectionId);
    if (!connection) return;
    const TByteLedger::TLine* line = connection->LedgerLine();
    // The level that refused may have room again by now: the holder's unless the server is full.
    const bool server = line->Full(0, false) == TByteLedger::TLevel::Server;
    const TByteLedger::TAmount amount = line->At(server ? TByteLedger::TLevel::Server : TByteLedger::TLevel::Holder);
    const std::string_view key =
        server ? MaxHeldBytesKey : connection->LoggedOn ? MaxAccountHeldBytesKey : MaxPeerHeldBytesKey;
    LogErrorFmt(BodyRefusedLogFormat, {connectionId, connection->PeerAddress(), HolderOf(*connection),
                                       IntToStr(int64_t(amount.Held)), IntToStr(int64_t(amount.Bound)), key});
    CloseConnection(connectionId);
}

void TServerSide::CloseSilentConnections() {
    CloseStalledBodies();
    if (logonTimeout_.count() <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() - logonTimeout_;
    std::string lastPeer;
    // Waiting sockets first: those still in time take the places freed below.
    std::vector<TAcceptedSocket> expired = peerQueues_->TakeExpired(deadline);
    waitingCount_.fetch_sub(expired.size(), std::memory_order_acq_rel);
    for (const TAcceptedSocket& socket : expired) {
        lastPeer = socket.Socket->PeerAddress();
        peerQueues_->Tidy(socket.Socket->Peer().sin_addr.s_addr);
    }
    // A connection whose request is being executed is closed once it is over.
    std::vector<int32_t> late;
    for (const TConnection& connection : connections_)
        if (!connection->LoggedOn && connection->Accepted <= deadline && connection->Executing == 0) {
            late.push_back(connection->ThreadNumber());
            lastPeer = connection->PeerAddress();
        }
    if (late.empty() && expired.empty()) return;
    silentClosed_ += late.size() + expired.size();
    if (silentLines_.Due()) {
        LogErrorFmt("Закрыты соединения без входа за %d мс (\"%s\"): %d с прошлой записи, последнее - с %s",
                    {int32_t(logonTimeout_.count()), LogonTimeoutKey, silentClosed_, lastPeer});
        silentClosed_ = 0;
    }
    expired.clear();
    for (const int32_t id : late)
        CloseConnection(id);
}

void TServerSide::SetKeepAlive(bool on, uint32_t time, uint32_t interval) {
    keepAliveOn_ = on;
    keepAliveTime_ = time;
    keepAliveInterval_ = interval;
    if (acceptThread_) acceptThread_->SetKeepAlive(on, time, interval);
}

void TServerSide::SendNotification(int32_t connectionId, int32_t receiver, int32_t command,
                                   std::span<const uint8_t> data) {
    if (connectionId != 0) {
        if (const TConnection connection = FindConnection(connectionId))
            connection->SendBytes(pkNotification, 0, data, receiver, command);
        return;
    }
    for (const TConnection& connection : connections_)
        connection->SendBytes(pkNotification, 0, data, receiver, command);
}

size_t TServerSide::HeldBytes(int32_t connectionId) const {
    const TConnection connection = FindConnection(connectionId);
    return connection ? connection->HeldBytes() : 0;
}

TConnectionIDs TServerSide::GetConnectionIDs() const {
    TConnectionIDs ids;
    ids.reserve(connections_.size());
    for (const TConnection& connection : connections_)
        ids.push_back(connection->ThreadNumber());
    return ids;
}

void TServerSide::CloseConnection(int32_t connectionId) {
    if (const size_t index = ConnectionIndex(connectionId); index < connections_.size()) EndConnection(index);
}

std::string TServerSide::GetConnectionHostName(int32_t connectionId) const {
    const TConnection connection = connectionId == 0 ? nullptr : FindConnection(connectionId);
    return connection ? connection->PeerHostName() : std::string();
}

std::string TServerSide::GetConnectionAddress(int32_t connectionId) const {
    const TConnection connection = connectionId == 0 ? nullptr : FindConnection(connectionId);
    return connection ? connection->PeerAddress() : std::string();
}

size_t TServerSide::ConnectionIndex(int32_t connectionId) const {
    // The list is in the order of the numbers (each new one is the highest, appended).
    const auto found = std::ranges::lower_bound(connections_, connectionId, {},
                                                [](const TConnection& c) { return c->ThreadNumber(); });
    return found != connections_.end() && (*found)->ThreadNumber() == connectionId
               ? static_cast<size_t>(found - connections_.begin())
               : connections_.size();
}

TServerSide::TConnection TServerSide::FindConnection(int32_t connectionId) const {
    const size_t index = ConnectionIndex(connectionId);
    return index < connections_.size() ? connections_[index] : nullptr;
}

TServerSide::TConnection TServerSide::TakeConnection(size_t index) {
    TConnection connection = std::move(connections_[index]);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    connectionCount_.store(connections_.size(), std::memory_order_release);
    ConnectionGone(*connection);
    return connection;
}

void TServerSide::EndConnection(size_t index) {
    TConnection connection = TakeConnection(index);
    ReturnReceiving(*connection);
    LeaveRequestReceiver(*connection);
    try {
        connection->ShutdownSend();
    } catch (const Exception&) {
        // A broken connection cannot be asked to close; it is stopped below.
    }
    try {
        DoClientDisconnect(connection->ThreadNumber());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    StopAndFree(connection);
    ReturnFreedMemory();
}

void TServerSide::ShowError(const std::string& text) {
    if (onShowError_)
        onShowError_("SimpleNET", text);
    else
        std::cerr << "SimpleNET: " << text << std::endl;
}

void TServerSide::DoClientConnect(int32_t connectionId) {
    if (onClientConnect_) onClientConnect_(*this, connectionId);
}

void TServerSide::DoClientDisconnect(int32_t connectionId) {
    if (onClientDisconnect_) onClientDisconnect_(*this, connectionId);
}

void TServerSide::DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command,
                                  std::span<const uint8_t> request, const ComPtr<IResponseWriter>& response) {
    if (onClientRequest_) onClientRequest_(*this, connectionId, receiver, command, request, response);
}

LRESULT TServerSide::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto number = static_cast<int32_t>(lParam);
    switch (message) {
    case WM_QUERYENDSESSION:
        return 1;
    case WM_TIMER:
        if (wParam == LogonTimerId) CloseSilentConnections();
        if (wParam == RoomTimerId) RoomCame();
        return 0;
    case WM_CLIENT_ROOM:
        if (const TConnection connection = FindConnection(number)) connection->WakeReceive();
        RoomCame();
        return 0;
    case WM_SERVER_SHED:
        ShedLargest();
        return 0;
    case WM_CLIENT_BODY_EVICTED:
        BodyEvicted(number);
        return 0;
    case WM_CLIENT_BODY_REFUSED:
        BodyRefused(number);
        return 0;
    case WM_CLIENTS_ACCEPTED:
        TakeAccepted(number);
        return 0;
    case WM_CLIENT_DISCONNECT:
        ConnectionEnded(number);
        return 0;
    case WM_CLIENT_REQUEST:
        ServeNextTurn();
        return 0;
    default:
        return 0;
    }
}

void TServerSide::TakeAccepted(int32_t acceptNumber) {
    if (!acceptThread_ || acceptThread_->ThreadNumber() != acceptNumber) return;
    try {
        // Those waiting for a place go before the sockets accepted since.
        ServeWaitingSockets();
        const int32_t peerCap = std::max(MaxPeerConnections(), 0);
        while (acceptThread_) {
            std::optional<TAcceptedSocket> accepted = acceptThread_->TakeAccepted();
            if (!accepted) break;
            const in_addr address = accepted->Socket->Peer().sin_addr;
            TPeerQueues::TPeer& peer = peerQueues_->Of(address.s_addr);
            // One admitted to wait may find its peer's place free by now, but
            // not one under the connection cap.
            if (!peer.Waiting.empty() || (peerCap > 0 && peer.Served >= size_t(peerCap)) ||
                !ConnectionAdmitted(connections_.size(), MaxConnections(), address)) {
                peer.Waiting.push_back(std::move(*accepted));
                waitingCount_.fetch_add(1, std::memory_order_acq_rel);
                continue;
            }
            StartConnection(std::move(*accepted));
        }
    } catch (...) {
        // A connect handler failed: the sockets still waiting are taken by a later message.
        if (acceptThread_) acceptThread_->PostToWindow(window_, WM_CLIENTS_ACCEPTED);
        throw;
    }
}

void TServerSide::StartConnection(TAcceptedSocket accepted) {
    const in_addr_t peer = accepted.Socket->Peer().sin_addr.s_addr;
    std::shared_ptr<TServerSideThread> connection;
    try {
        connection =
            std::make_shared<TServerSideThread>(*this, ++connectionCounter_, std::move(accepted.Socket));
        connection->Peer = peer;
        connection->Accepted = accepted.Accepted;
        connection->PeerSlot = std::move(accepted.PeerSlot);
        connection->SetMaxPacketLength(PacketLengthBeforeLogon());
        connection->SetBodyBudget(bodyBudget_);
        connection->SetMaxHeldBytes(maxPendingAnswerBytes_);
        std::unique_ptr<TByteLedger::TLine> line =
            ledger_->Open(HolderOf(*connection), maxPeerHeldBytes_, maxPendingAnswerBytes_);
        // Room came for the line's holder or the server: its receiving and its turn are looked at again.
        line->OnRoom = [window = &window_, number = connection->ThreadNumber()] {
            window->Post(WM_CLIENT_ROOM, 0, number);
        };
        connection->SetLedgerLine(std::move(line));
        connection->SetBodyEvicted([window = &window_, number = connection->ThreadNumber()] {
            window->Post(WM_CLIENT_BODY_EVICTED, 0, number);
        });
        connection->SetBodyRefused([window = &window_, number = connection->ThreadNumber()] {
            window->Post(WM_CLIENT_BODY_REFUSED, 0, number);
        });
        connection->Resume();
    } catch (const std::exception& error) {
        // The socket closes (the client sees the end) and the next one is
        // tried: leaving them queued would stop every later connection.
        if (setupFailureLines_.Due()) LogException(error, "TServerSide.TakeAccepted");
        peerQueues_->Tidy(peer);
        return;
    }
    connection->PreLogon = true;
    ++peerQueues_->Of(peer).Served;
    connections_.push_back(connection);
    connectionCount_.store(connections_.size(), std::memory_order_release);
    DoClientConnect(connection->ThreadNumber());
}

void TServerSide::ServeWaitingSockets() {
    const int32_t peerCap = std::max(MaxPeerConnections(), 0);
    // Looked up again for each socket: a connection's events may change the queues.
    for (const in_addr_t address : peerQueues_->WaitingPeers()) {
        for (;;) {
            TPeerQueues::TPeer* peer = peerQueues_->Find(address);
            if (!peer || peer->Waiting.empty()) break;
            if (peerCap > 0 && peer->Served >= size_t(peerCap)) break;
            if (!ConnectionAdmitted(connections_.size(), MaxConnections(), in_addr{address})) break;
            TAcceptedSocket accepted = std::move(peer->Waiting.front());
            peer->Waiting.pop_front();
            waitingCount_.fetch_sub(1, std::memory_order_acq_rel);
            StartConnection(std::move(accepted));
        }
        peerQueues_->Tidy(address);
    }
}

void TServerSide::ConnectionEnded(int32_t connectionId) {
    const size_t index = ConnectionIndex(connectionId);
    if (index == connections_.size()) return; // closed by the server already
    TConnection connection = TakeConnection(index);
    ReturnReceiving(*connection);
    LeaveRequestReceiver(*connection);
    struct Stopper {
        TConnection& connection;
        ~Stopper() {
            StopAndFree(connection);
            ReturnFreedMemory();
        }
    } stopper{connection};
    DoClientDisconnect(connectionId);
}

void TServerSide::ServeNextTurn() {
    ShedLargest();
    // A connection gone since its turn was taken has none, and one that must
    // wait for room waits out of turn: the next one is served.
    while (const int32_t next = turns_->Next())
        if (const TConnection connection = FindConnection(next)) {
            if (WaitsForRoom(*connection)) continue;
            ServeRequest(connection);
            return;
        }
}

void TServerSide::ServeRequest(const TConnection& connection) {
    std::optional<TPacket> packet = connection->TakeRequest();
    if (!packet) return;
    struct TRunEnd {
        TServeTurns& turns;
        const int32_t number;
        ~TRunEnd() { turns.RunEnded(number); }
    } runEnd{*turns_, connection->ThreadNumber()};
    if (packet->Kind() != pkRequest) return;
    RunRequest(std::make_shared<TWaitingRequest::TState>(self_, connection, std::move(*packet)));
}

std::string TServerSide::HolderOf(const TServerSideThread& connection) const {
    // Also the words of the log lines.
    if (!connection.Accounts.empty()) return "пользователь «" + connection.Accounts.front() + "»";
    return "адрес " + connection.PeerAddress() + (connection.LoggedOn ? "" : " до входа");
}

bool TServerSide::WaitsForRoom(TServerSideThread& connection) {
    TByteLedger::TLine* line = connection.LedgerLine();
    if (!line) return false;
    // Its own unsent packets count against its bound; its holder's and the
    // server's room once it has any, so that a connection with nothing
    // unsent is never held up by others.
    const size_t unsent = connection.UnsentBytes();
    const bool own = maxPendingAnswerBytes_ != 0 && unsent >= maxPendingAnswerBytes_;
    const bool shared = unsent != 0 && line->Full(0, false) != TByteLedger::TLevel::None;
    if (!own && !shared) return false;
    // The ledger tells when room comes; the room timer looks besides.
    line->RoomWanted();
    awaitingRoom_.insert(connection.ThreadNumber());
    window_.SetTimer(RoomTimerId, RoomTimerInterval);
    return true;
}

void TServerSide::RoomCame() {
    std::vector<int32_t> ready;
    for (const int32_t number : awaitingRoom_) {
        const TConnection connection = FindConnection(number);
        if (!connection) {
            ready.push_back(number);
            continue;
        }
        connection->WakeReceive();
        const size_t unsent = connection->UnsentBytes();
        TByteLedger::TLine* line = connection->LedgerLine();
        const bool own = maxPendingAnswerBytes_ != 0 && unsent >= maxPendingAnswerBytes_;
        const bool shared = unsent != 0 && line && line->Full(0, false) != TByteLedger::TLevel::None;
        if (own || shared) continue;
        ready.push_back(number);
        turns_->Add(number);
    }
    for (const int32_t number : ready)
        awaitingRoom_.erase(number);
    if (awaitingRoom_.empty()) window_.KillTimer(RoomTimerId);
}

void TServerSide::ShedLargest() {
    shedPosted_.store(false, std::memory_order_relaxed);
    const size_t bound = ledger_->ServerBound();
    // One at a time: a closed connection's bytes go back when its thread ends.
    if (bound == 0 || ledger_->ServerHeld() < bound || connections_.empty()) return;
    const auto largest = std::ranges::max_element(
        connections_, {}, [](const TConnection& connection) { return connection->HeldBytes(); });
    TServerSideThread& connection = **largest;
    LogErrorFmt(ShedLogFormat,
                {connection.ThreadNumber(), connection.PeerAddress(), HolderOf(connection),
                 IntToStr(int64_t(connection.HeldBytes())), IntToStr(int64_t(ledger_->ServerHeld())),
                 IntToStr(int64_t(bound)), MaxHeldBytesKey});
    CloseConnection(connection.ThreadNumber());
}

void TServerSide::CheckAnswerRoom(TServerSideThread& connection, size_t bytes) {
    TByteLedger::TLine* line = connection.LedgerLine();
    if (!line) return;
    const size_t size = bytes + PacketHoldingOverhead;
    const TByteLedger::TLevel level = line->Full(size, false);
    if (level == TByteLedger::TLevel::None) return;
    if (level == TByteLedger::TLevel::Server) {
        // The server's room goes to the next comer: the largest holder is closed instead.
        if (!shedPosted_.exchange(true, std::memory_order_relaxed)) window_.Post(WM_SERVER_SHED);
        return;
    }
    const bool account = connection.LoggedOn;
    const std::string whose = account ? "этого пользователя" : "этого адреса";
    const std::string_view key = account ? MaxAccountHeldBytesKey : MaxPeerHeldBytesKey;
    const TByteLedger::TAmount amount = line->At(level);
    const std::string held = IntToStr(int64_t(amount.Held));
    const std::string bound = IntToStr(int64_t(amount.Bound));
    {
        std::lock_guard lock(noRoomLock_);
        ++noRoomRefusals_;
        if (noRoomLines_.Due()) {
            LogErrorFmt(NoRoomLogFormat,
                        {connection.ThreadNumber(), connection.PeerAddress(), HolderOf(connection),
                         IntToStr(int64_t(bytes)), held, bound, key, noRoomRefusals_});
            noRoomRefusals_ = 0;
        }
    }
    throw Exception(Format(AnswerNoRoomText, {IntToStr(int64_t(bytes)), whose, held, bound, key}));
}

size_t TServerSide::UnsentNotificationBytes(int32_t connectionId) const {
    const TConnection connection = FindConnection(connectionId);
    return connection ? connection->UnsentNotificationBytes() : 0;
}

TByteLedger::TLevel TServerSide::SendRoom(int32_t connectionId, size_t bytes) {
    const TConnection connection = FindConnection(connectionId);
    TByteLedger::TLine* line = connection ? connection->LedgerLine() : nullptr;
    if (!line) return TByteLedger::TLevel::None;
    const TByteLedger::TLevel level = line->Full(bytes + PacketHoldingOverhead, false);
    if (level == TByteLedger::TLevel::Server && !shedPosted_.exchange(true, std::memory_order_relaxed))
        window_.Post(WM_SERVER_SHED);
    return level;
}

TByteLedger::TAmount TServerSide::HolderAmount(int32_t connectionId) const {
    const TConnection connection = FindConnection(connectionId);
    TByteLedger::TLine* line = connection ? connection->LedgerLine() : nullptr;
    return line ? line->At(TByteLedger::TLevel::Holder) : TByteLedger::TAmount{};
}

void TServerSide::RunRequest(const std::shared_ptr<TWaitingRequest::TState>& request) {
    std::function<void(TWaitingRequest)> keep;
    std::optional<std::string> failure;
    {
        // The innermost request's keep is the one asked for; the outer one's
        // comes back when it ends.
        struct TKeepScope {
            std::function<void(TWaitingRequest)>*& current;
            std::function<void(TWaitingRequest)>* const outer;
            ~TKeepScope() { current = outer; }
        } scope{keepWaiting_, keepWaiting_};
        keepWaiting_ = &keep;
        const TPacket& packet = request->Packet;
        struct TExecuting {
            int& count;
            explicit TExecuting(int& executing) : count(executing) { ++count; }
            ~TExecuting() { --count; }
        } executing{request->Connection->Executing};
        try {
            DoClientRequest(request->Connection->ThreadNumber(), packet.Receiver(), packet.Command(),
                            {packet.Body(), static_cast<size_t>(packet.Length())},
                            ComPtr<IResponseWriter>(request->Writer.Get()));
        } catch (const std::exception& e) {
            failure = Utf8ToCp1251(e.what());
        }
    }
    if (keep && !request->Writer->SentAny()) {
        request->Writer->DropLast();
        request->HoldPacket();
        if (!request->FirstKept) request->FirstKept = std::chrono::steady_clock::now();
        try {
            keep(TWaitingRequest(request));
        } catch (const std::exception& e) {
            // The request went with the handle: refused.
            LogException(e, "TServerSide.RunRequest");
        }
        return;
    }
    if (keep && !failure) failure = Utf8ToCp1251(WaitingRequestDroppedText);
    if (failure)
        request->Finish(pkError, {reinterpret_cast<const uint8_t*>(failure->data()), failure->size()});
    else
        request->Finish(pkAnswerEnd, {});
}

void TServerSide::ResumeRequest(const std::shared_ptr<TWaitingRequest::TState>& request) {
    // A connection that ended meanwhile gets no answer.
    // This run's call; a wait it runs into brings a call of its own.
    struct TServed {
        const std::function<void()> Call;
        ~TServed() { TWaitingRequest::TState::CallServed(Call); }
    } served{std::exchange(request->Served, {})};
    if (FindConnection(request->Connection->ThreadNumber()) != request->Connection) {
        request->Finish(0, {});
        return;
    }
    request->ReleasePacket();
    RunRequest(request);
}

bool TServerSide::KeepRequestWaiting(std::function<void(TWaitingRequest)> keep) {
    if (!keepWaiting_) return false;
    *keepWaiting_ = std::move(keep);
    return true;
}

void TServerSide::WriteLastChunk(const ComPtr<IResponseWriter>& response, std::vector<uint8_t> data) {
    if (auto* writer = dynamic_cast<TResponseWriter*>(response.Get()))
        writer->WriteLast(std::move(data));
    else
        response->Write(data);
}

} // namespace korvo
