// The transport of remote calls: TCP connections that carry whole packets.
//
// A packet is a 20-byte header of five little-endian Int32 (kind, sequence,
// receiver, command, body length) followed by the body. Every connection has
// one I/O thread (TWinSocketThread) that sends the packets of its send queue in
// order and hands every received packet to its owner; clients and the server
// derive their connection threads from it. The I/O thread never runs owner
// code: it posts to the owner thread's message queue, and every post carries
// the thread number so that the owner can ignore news of a thread it already
// let go.
//
// Client side: TClientSide connects, numbers its requests, and hands each
// request's answer packets to a reader (IResponseReader) that the calling
// thread blocks on. Notifications (kind 1) and the end of the connection
// reach the owner thread through its message queue, in arrival order.
//
// Answering rule: every request (kind 2) is answered by zero or more kind-3
// packets and exactly one closing packet, kind 4 after success or kind 5 (the
// server's exception text, windows-1251) after a failure.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/ResponseStreams.h"
#include "platform/Com.h"
#include "platform/Events.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/Streams.h"
#include "platform/WinSock.h"
#include "remote/ByteLedger.h"

namespace korvo {

// Misuse of the transport and broken waits.
KORVO_DECLARE_EXCEPTION(ESimpleNet, Exception);
// A request failed on the server: "Ошибка сервера:\r\n" and the server's text.
KORVO_DECLARE_EXCEPTION(ERemote, Exception);

// Packet kinds.
constexpr int32_t pkNotification = 1; // server to client
constexpr int32_t pkRequest = 2;      // client to server
constexpr int32_t pkAnswer = 3;       // one chunk of answer data
constexpr int32_t pkAnswerEnd = 4;    // the request succeeded
constexpr int32_t pkError = 5;        // the request failed; the body is the error text
constexpr int32_t pkCancel = 6;       // stop the chunks of a running request

constexpr int32_t PacketHeaderSize = 20;
// Headers announcing a longer body (or a negative length) close the connection.
constexpr int32_t DefaultMaxPacketLength = 256 * 1024 * 1024;

// Messages of a client connection thread to its owner; lParam is the thread number.
constexpr uint32_t WM_SERVER_DISCONNECT = WM_USER + 1;
constexpr uint32_t WM_SERVER_MESSAGES = WM_USER + 2;

// The owner thread's queue of a connection component: queue, or the calling
// thread's (TMessageQueue::Current) for nullptr; EInvalidOperation when there is none.
TMessageQueue& OwnerQueue(TMessageQueue* queue);

// ---------------------------------------------------------------------------
// Socket set-up and addresses

// Start and clean-up of the socket system; called by every connection
// component's constructor and destructor.
void StartupSockets();
void CleanupSockets();

// The first IPv4 address the host lookup gives; 0.0.0.0 when the name cannot be resolved.
in_addr ResolveHostName(const std::string& name);
// The IPv4 address of a host text. A trailing ":<digits>" is the port and
// replaces port; an empty host is 0.0.0.0 with anyWhenEmpty, else 127.0.0.1.
sockaddr_in ParseHostAddress(std::string host, int32_t port, bool anyWhenEmpty);

// A range of local ports to connect from; (0, 0) means any port.
struct TPortRange {
    int32_t Lowest = 0;
    int32_t Highest = 0;
    friend bool operator==(const TPortRange&, const TPortRange&) = default;
};
// The range between a and b, given in either order.
TPortRange MakePortRange(int32_t a, int32_t b);
bool PortRangeIsEmpty(const TPortRange& range);

// ---------------------------------------------------------------------------
// Packets

// One packet in one block: the header, then the body.
class TPacket {
public:
    TPacket(TPacket&&) noexcept = default;
    TPacket& operator=(TPacket&&) noexcept = default;

    int32_t Kind() const noexcept { return HeaderWord(0); }
    int32_t Sequence() const noexcept { return HeaderWord(1); }
    int32_t Receiver() const noexcept { return HeaderWord(2); }
    int32_t Command() const noexcept { return HeaderWord(3); }
    int32_t Length() const noexcept { return HeaderWord(4); }

    const uint8_t* Data() const noexcept { return block_.get(); }
    size_t Size() const noexcept { return PacketHeaderSize + static_cast<size_t>(Length()); }
    uint8_t* Body() noexcept { return block_.get() + PacketHeaderSize; }
    const uint8_t* Body() const noexcept { return block_.get() + PacketHeaderSize; }
    // The body, its block handed to a shared owner; the packet is left empty.
    std::shared_ptr<const uint8_t[]> ShareBody() &&;

private:
    friend TPacket MakePacket(int32_t, int32_t, int32_t, int32_t, const void*, size_t);
    friend class TIncomingPacket;
    friend class TPacketReceiver;
    // malloc'ed, so that a packet being received can grow its block in place.
    struct TFree {
        void operator()(uint8_t* block) const noexcept;
    };
    using TBlock = std::unique_ptr<uint8_t, TFree>;
    explicit TPacket(TBlock block) noexcept : block_(std::move(block)) {}
    int32_t HeaderWord(int index) const noexcept;

    TBlock block_;
};

// A packet with a copy of the body. A body longer than Int32 can count raises EInvalidArgument.
TPacket MakePacket(int32_t kind, int32_t sequence, int32_t receiver, int32_t command, const void* body,
                   size_t length);
// A copy of the body.
std::vector<uint8_t> PacketBody(const TPacket& packet);

// Bytes kept alive by a shared owner (an answer's body, a block read whole).
struct TSharedBytes {
    std::shared_ptr<const uint8_t[]> Data;
    size_t Size = 0;

    std::span<const uint8_t> Bytes() const noexcept { return {Data.get(), Size}; }
    // The bytes of a vector, which the owner takes over.
    static TSharedBytes Of(std::vector<uint8_t> bytes);
};

// What a connection counts for a packet it holds: its bytes and the
// allocator's rounding, the queue slot and the owner's message that go with it.
constexpr size_t PacketHoldingOverhead = 128;
inline size_t HeldSize(const TPacket& packet) noexcept {
    return packet.Size() + PacketHoldingOverhead;
}

// Bytes that the bodies being received may hold together, over many
// connections (the server's budgets for peers before and after their
// logon). The first freePerBody bytes of each body's room are not counted,
// so that short bodies always find room.
//
// What does not fit is charged to those who hold the room: a body that
// finds none takes it from the bodies that each hold more than its whole
// counted room will ever be, largest first. They lose it: they get no more,
// and their connections are told (each body's Evicted call, made once,
// outside the lock) so that they end and give their room back; until then
// the limit may be passed by what they still hold. A body that finds no such
// holder gets nothing. Invariant, under the lock: used_ is the sum of the
// bodies' charges, leaving_ that of the bodies that lost their room. Any thread.
class TBodyBudget {
public:
    using TEvicted = std::function<void()>;

    explicit TBodyBudget(size_t limit, size_t freePerBody = 0) noexcept : limit_(limit), free_(freePerBody) {}
    TBodyBudget(const TBodyBudget&) = delete;
    TBodyBudget& operator=(const TBodyBudget&) = delete;

    // Takes bytes more for body, whose counted room is at most most bytes,
    // as the class note says; false (nothing taken) when they have no room.
    bool TryTake(const void* body, size_t bytes, size_t most, const TEvicted& evicted);
    void Give(const void* body, size_t bytes) noexcept;
    size_t Used() const;
    size_t Limit() const noexcept { return limit_; }
    size_t FreePerBody() const noexcept { return free_; }
    // What a body's room of capacity bytes counts against the limit.
    size_t Chargeable(size_t capacity) const noexcept { return capacity > free_ ? capacity - free_ : 0; }

private:
    struct TClaim {
        size_t Charged = 0;
        bool Lost = false;
        TEvicted Evicted;
    };

    const size_t limit_;
    const size_t free_;
    mutable std::mutex lock_;
    size_t used_ = 0;                                // under the lock
    size_t leaving_ = 0;                             // under the lock
    std::unordered_map<const void*, TClaim> claims_; // by body; under the lock
};

// Where a connection's bodies being received are charged beside their
// budget: its ledger line (none: nowhere), and the call made once when the
// line's holder or the server has no room for a body's growth.
struct TBodyLedger {
    TByteLedger::TLine* Line = nullptr;
    std::function<void()> Refused;
};

// A packet being received. Its block grows as the body's bytes arrive (from
// InitialBodyRoom, doubling up to the announced length, or at once to the
// bytes known to wait on the socket), so memory follows the bytes that came,
// never the length a header announces: a peer that announces 200 MB and falls
// silent costs a few KB. With a budget, the body room is taken from it as the
// block grows and given back when the packet is taken or dropped.
class TIncomingPacket {
public:
    static constexpr size_t InitialBodyRoom = 4096;

    // For a received header whose length the caller checked to be 0 or more.
    // The packet holds its budget (none: no limit) while it takes room of it;
    // evicted is called when the budget takes its room for another body.
    // Its room is charged to ledger's line too, and refused when that has none.
    explicit TIncomingPacket(const uint8_t* header, std::shared_ptr<TBodyBudget> budget = nullptr,
                             TBodyBudget::TEvicted evicted = {}, TBodyLedger ledger = {});
    ~TIncomingPacket();
    TIncomingPacket(const TIncomingPacket&) = delete;
    TIncomingPacket& operator=(const TIncomingPacket&) = delete;

    bool Complete() const noexcept { return received_ == length_; }
    // Room for the next bytes of the body, up to the announced length; the
    // block grows when the room before was filled, and at least to hold the
    // bytes that wait (known to have arrived). Not for a complete packet.
    // Empty when the budget has no room for the growth.
    std::span<uint8_t> Room(size_t waiting = 0);
    // count bytes of the room that Room gave were filled (all of it without count).
    void RoomFilled() noexcept { received_ = capacity_; }
    void RoomFilled(size_t count) noexcept { received_ += count; }
    // The complete packet; this object is left empty.
    TPacket Take();
    size_t Received() const noexcept { return received_; }

private:
    // Gives the budget back what the block took of it.
    void ReturnBudget() noexcept;

    // Takes from the budget what room for capacity bytes adds to the charge; false when it does not fit.
    bool Charge(size_t capacity);

    TPacket::TBlock block_;
    size_t length_ = 0;   // announced body length
    size_t capacity_ = 0; // body bytes the block has room for
    size_t received_ = 0; // body bytes received; at most capacity_
    std::shared_ptr<TBodyBudget> budget_;
    TBodyBudget::TEvicted evicted_;
    size_t charged_ = 0; // body room taken from the budget
    TBodyLedger ledger_;
    size_t ledgerCharged_ = 0; // body room charged to the ledger line
};

// Where a receiver hands the packets it completed, in order. Arrived answers
// whether the receiver may go on taking packets off the socket.
class TPacketSink {
public:
    virtual bool PacketArrived(TPacket packet) = 0;

protected:
    ~TPacketSink() = default;
};

// Takes whole packets off a non-blocking socket. Headers and short packets
// come through a buffer of its own, so that one read takes a header with its
// body, or several packets; the rest of a long body is read straight into
// the packet's block, grown to what has arrived. A header announcing a
// negative length or more than maxLength ends the receiving (BadLength)
// before anything is allocated for it; a body begun while a budget is given
// that has no room for its growth ends it too (OverBudget).
class TPacketReceiver {
public:
    static constexpr size_t BufferSize = 8192;

    enum class TStatus {
        Drained,    // the socket has nothing more for now
        Stopped,    // the sink asked to stop; bytes may wait in the buffer
        PeerClosed, // the end of the stream, after every packet before it
        Failed,     // the read failed; error holds the socket error code
        BadLength,  // a header announced a length outside 0 .. maxLength
        OverBudget, // the body budget had no room for a body's bytes
    };

    TPacketReceiver() = default;
    TPacketReceiver(const TPacketReceiver&) = delete;
    TPacketReceiver& operator=(const TPacketReceiver&) = delete;

    // Reads what the socket holds and hands every completed packet to sink.
    // With waitForBytes, and nothing buffered to hand out, the first read of
    // a blocking socket waits for bytes.
    // Bodies begun while budget is given take their room from it.
    TStatus Receive(TSocket socket, int32_t maxLength, TPacketSink& sink, int32_t& error,
                    bool waitForBytes = false, const std::shared_ptr<TBodyBudget>& budget = nullptr);
    // The last Receive stopped with bytes in the buffer: receiving must go on
    // without waiting for the socket.
    bool HasBuffered() const noexcept { return stopped_ && start_ < end_; }
    // The call the bodies begun from now on make when their budget takes their room.
    void SetBodyEvicted(TBodyBudget::TEvicted evicted) { evicted_ = std::move(evicted); }
    // The ledger the bodies begun from now on are charged to.
    void SetBodyLedger(TBodyLedger ledger) { ledger_ = std::move(ledger); }
    // The bytes of the long body being received (at least 1), or 0 when none is.
    size_t BodyProgress() const noexcept { return body_ ? body_->Received() + 1 : 0; }

private:
    enum class TStep { Go, Stop, Bad, OverBudget };
    TStatus ReceiveSome(TSocket socket, int32_t maxLength, TPacketSink& sink, int32_t& error,
                        bool waitForBytes, const std::shared_ptr<TBodyBudget>& budget);
    // Hands out what the buffer completes and moves the buffered start of a
    // long body into its block.
    TStep DeliverBuffered(TSocket socket, int32_t maxLength, TPacketSink& sink, bool& delivered,
                          const std::shared_ptr<TBodyBudget>& budget);

    std::unique_ptr<uint8_t[]> buffer_;
    size_t start_ = 0; // the first byte not handed out
    size_t end_ = 0;   // the end of the bytes read
    // The long body being read straight into its block.
    std::optional<TIncomingPacket> body_;
    TBodyBudget::TEvicted evicted_;
    TBodyLedger ledger_;
    bool stopped_ = false;
};

// One packet to send: the header's words and the body (not copied when the
// socket takes it at once).
struct TOutgoingPacket {
    int32_t Kind = 0;
    int32_t Sequence = 0;
    int32_t Receiver = 0;
    int32_t Command = 0;
    std::span<const uint8_t> Body;
};

// ---------------------------------------------------------------------------
// Sockets

// An IPv4 TCP socket with one send and one receive transfer at a time. The
// transfers run without blocking: Begin starts one over a byte range of the
// caller's, Check moves it on and answers whether it is complete. A transfer
// that fails calls OnError with the code. The owner's thread polls the socket
// with PollEvents and serves what EnumEvents, ReceiveSignalled and
// SendSignalled report.
class TWinSocket {
public:
    using TErrorEvent = std::function<void(int32_t code)>;

    TWinSocket() = default;
    ~TWinSocket();
    TWinSocket(const TWinSocket&) = delete;
    TWinSocket& operator=(const TWinSocket&) = delete;

    // -1 when closed. May be read from any thread.
    TSocket Handle() const noexcept { return handle_.load(std::memory_order_acquire); }
    bool IsOpen() const noexcept { return Handle() != INVALID_SOCKET; }
    // A connected client socket blocks (its transfers still never do): a
    // thread that waits for bytes may wait in the read itself.
    bool Blocking() const noexcept { return blocking_; }

    // Connects to host (a trailing ":<port>" wins over port), from a port of
    // the range when it is not (0, 0), waiting for the peer at most timeout
    // (0: the system's own time-out; then WSAETIMEDOUT). Failures raise
    // EWSA; no socket stays open.
    void Connect(const std::string& host, int32_t port, TPortRange localPortRange,
                 std::chrono::milliseconds timeout = {});
    void Close();
    // Asks the peer to close: no more data goes out.
    void ShutdownSend();
    void SetNoDelay(bool on);
    // Applies the values to an open socket when on differs from the stored
    // value and answers whether that succeeded; always stores the three values.
    // Times are milliseconds (the system takes whole seconds, rounded up).
    bool SetKeepAliveValues(bool on, uint32_t time, uint32_t interval);
    // Stores the three values without applying them.
    void StoreKeepAliveValues(bool on, uint32_t time, uint32_t interval) noexcept;
    bool KeepAliveOn() const noexcept { return keepAliveOn_; }
    uint32_t KeepAliveTime() const noexcept { return keepAliveTime_; }
    uint32_t KeepAliveInterval() const noexcept { return keepAliveInterval_; }

    // Server operations. Bind opens the socket bound to 0.0.0.0 and port
    // (SO_REUSEADDR; 0 lets the system choose); a failure leaves it closed and
    // raises EWSA. Accept answers one pending connection as a new open socket,
    // or nullptr when none is pending or the accept failed (the next FD_ACCEPT
    // tries again); the new socket gets this socket's stored keep-alive values
    // when they are on.
    void Bind(int32_t port);
    void Listen(int backlog);
    std::unique_ptr<TWinSocket> Accept();
    // The local port of the open socket; 0 when closed.
    int32_t LocalPort() const;
    // The peer's dotted IPv4 address and its host name (a reverse lookup made
    // on the first call), cached while the socket is open; empty when the
    // socket is closed or the lookup fails. Callable from any thread.
    std::string PeerAddress();
    std::string PeerHostName();
    // The peer's address as the socket opened (zero for a listening socket).
    const sockaddr_in& Peer() const noexcept { return peer_; }

    void SetOnError(TErrorEvent handler) { onError_ = std::move(handler); }

    // The network events (FD_ bits) the owner watches, and their poll form.
    void SelectEvents(uint32_t mask) noexcept { selectedEvents_ = mask; }
    // The poll flags for the selected events and the running transfers.
    short PollEvents() const noexcept;
    // The selected events that poll reported. FD_CLOSE stands for a peer that
    // closed once every byte it sent has been read and checked, or for a
    // broken connection.
    uint32_t EnumEvents(short revents) const;

    void BeginSend(const uint8_t* start, size_t length);
    bool CheckSendDone();
    void BeginReceive(uint8_t* start, size_t length);
    bool CheckReceiveDone();
    // Whether Check has news: the transfer is running and poll reported
    // progress, or it has completed already.
    bool SendSignalled(short revents) const noexcept;
    bool ReceiveSignalled(short revents) const noexcept;
    // A running transfer is complete and waits for its Check: poll must not block.
    bool TransferCompleted() const noexcept;

private:
    template <class Byte> struct TTransfer {
        Byte* position = nullptr;
        Byte* end = nullptr;
        bool running = false; // from Begin until Check answers done
    };
    // Stores the handle of a socket that just opened and notes its peer.
    void Opened(TSocket s);
    void IssueSend();
    void IssueReceive();
    void Failed(int32_t code);

    std::atomic<TSocket> handle_{INVALID_SOCKET};
    bool blocking_ = false;
    TTransfer<const uint8_t> send_;
    TTransfer<uint8_t> receive_;
    TErrorEvent onError_;
    uint32_t selectedEvents_ = 0;
    // The peer's address, set when the socket opens.
    sockaddr_in peer_{};
    // Filled by the server's peer queries; cleared on connect and close, under peerLock_.
    std::mutex peerLock_;
    std::string peerAddress_;
    std::string peerHostName_;
    bool keepAliveOn_ = false;
    uint32_t keepAliveTime_ = 30000;
    uint32_t keepAliveInterval_ = 10000;
};

// ---------------------------------------------------------------------------
// Threads

// What the waiters of a thread share with it and may hold beyond its end:
// the thread's re-entrant critical section and its stop event (set once,
// never reset).
struct TSafeThreadShared {
    std::recursive_mutex Lock;
    TEvent StopEvent;
};

// A thread that its owner creates suspended, resumes once and ends with
// StopAndFree. The terminated event is set while the body does not run, so a
// thread that never started counts as ended. An exception ends the body.
class TSafeThread {
public:
    explicit TSafeThread(int32_t threadNumber);
    // Stops and joins the body when the owner did not; derived classes stop
    // it in their own destructors before their members go.
    virtual ~TSafeThread();
    TSafeThread(const TSafeThread&) = delete;
    TSafeThread& operator=(const TSafeThread&) = delete;

    // Given by the owner (1, 2, 3 ... per owner); the lParam of every post.
    int32_t ThreadNumber() const noexcept { return threadNumber_; }
    // Starts the body; a second call does nothing.
    void Resume();
    TEvent& StopEvent() const noexcept { return shared_->StopEvent; }
    TEvent& TerminatedEvent() noexcept { return terminatedEvent_; }
    bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }
    // The owner asked the thread to stop (StopAndWait).
    bool Stopping() const noexcept { return stopping_.load(std::memory_order_acquire); }
    void Terminate() noexcept { terminated_.store(true, std::memory_order_release); }
    std::recursive_mutex& CriticalSection() const noexcept { return shared_->Lock; }
    const std::shared_ptr<TSafeThreadShared>& Shared() const noexcept { return shared_; }

    // Posts message to the owner's window with wParam 0 and lParam = ThreadNumber.
    void PostToWindow(TMessageWindow& window, uint32_t message);
    // Sets the stop event, waits without limit for the terminated event and joins the body.
    void StopAndWait();

protected:
    virtual void Execute() = 0;

private:
    void Run() noexcept;

    const int32_t threadNumber_;
    const std::shared_ptr<TSafeThreadShared> shared_;
    TEvent terminatedEvent_{true};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// How owners end their threads: stop, wait for the body, free (or, for a
// shared holder, drop this holder's reference).
template <class Holder> void StopAndFree(Holder& thread) {
    if (!thread) return;
    thread->StopAndWait();
    thread.reset();
}

// Waits without limit for event or stopEvent; event wins when both are set.
// Anything else than event ending the wait raises ESimpleNet "Ошибка чтения
// данных: сбой ожидания пакета данных (возможно, разорвано соединение)".
void WaitForPacketEvent(const TEvent& event, const TEvent& stopEvent);

// The I/O thread of one connection: sends the packets of its queue in order,
// each completely before the next, and passes every received packet to
// PacketReceived. Each turn serves one event, in this priority: stop, the
// send queue, the close of the connection, the receive, the end of a send.
// The connection ends (CloseConnection, once) on stop, on the peer's close,
// on a failed transfer or wait, on a header announcing a negative length or
// more than MaxPacketLength, on a body the body budget has no room for, and
// when the body raises; Disconnected then tells the owner.
//
// Back-pressure: the connection holds bytes for its peer (HeldBytes): the
// packets of its send queue and what the derived class adds (Hold, Release).
// Once they exceed MaxHeldBytes no further packet is taken off the socket,
// so TCP flow control stalls the peer and nothing is dropped; receiving goes
// on once they fall to half the bound (not at once, so that a connection at
// its bound does not wake for every packet). A derived class may hold the
// receiving back as well while its own queue is full (ReceiveQueueFull). A
// packet begun is received whole.
//
// Lent receiving: a thread that waits for a packet may take the receiving
// over from the I/O thread (LendReceive) and read the socket itself, so that
// the packet it waits for reaches it without a hand-over between threads.
// Packets still go to PacketReceived in arrival order, whoever reads them;
// the I/O thread takes the receiving back when it is returned.
//
// Locks: receiveLock_ guards the receive state and the socket's close (the
// socket is read and closed only under it); the critical section guards the
// lending; sendLock_ the send queue and the socket's writes (and its close).
// They are taken in that order, sendLock_ innermost.
class TWinSocketThread : public TSafeThread, private TPacketSink {
public:
    // How LendReceive came out: refused (lent already, held back, or the
    // connection is closing), lent from the I/O thread, or lent from where
    // the last borrower parked it (the I/O thread has not read since).
    enum class TLending { Refused, Fresh, Parked };

    // The thread owns the socket; a failed transfer closes the connection.
    TWinSocketThread(int32_t number, std::unique_ptr<TWinSocket> socket);
    ~TWinSocketThread() override;

    void Lock() { CriticalSection().lock(); }
    void Unlock() { CriticalSection().unlock(); }

    // From any thread: sends the packets, in order, after those queued
    // before them. When none is queued, the calling thread sends what the
    // socket takes at once (header and body in one gathered write, the
    // packets together) and queues a copy of the rest for the I/O thread. A
    // body longer than Int32 can count raises EInvalidArgument, sending nothing.
    void SendPackets(std::span<const TOutgoingPacket> packets);
    void Send(int32_t kind, int32_t sequence, int32_t receiver, int32_t command, const void* body,
              size_t length);
    void SendBytes(int32_t kind, int32_t sequence, std::span<const uint8_t> body, int32_t receiver,
                   int32_t command);
    void SendEmpty(int32_t kind, int32_t sequence, int32_t receiver, int32_t command);
    // WaitForPacketEvent with this thread's stop event.
    void WaitFor(const TEvent& event) const;
    // Ends the connection: drops urgent data, closes the socket, sets the
    // stop event, marks the thread terminated and calls Disconnected. Only
    // the first call closes and calls Disconnected. Not under the critical
    // section (unless under receiveLock_ too).
    void CloseConnection(int32_t errorCode);

    // From any thread.
    bool SocketOpen() const noexcept { return socket_->IsOpen(); }
    // Asks the peer to close once every queued packet has gone out.
    void ShutdownSend();

    // The bound for announced body lengths; from any thread, for the headers
    // read from then on.
    int32_t MaxPacketLength() const noexcept { return maxPacketLength_.load(std::memory_order_acquire); }
    void SetMaxPacketLength(int32_t length) noexcept { maxPacketLength_.store(length, std::memory_order_release); }
    // The budget the bodies begun from now on take their room from (none: no
    // limit); from any thread. A body begun before keeps its budget.
    void SetBodyBudget(std::shared_ptr<TBodyBudget> budget);
    // Called (from any thread) when a budget takes a body's room of this
    // connection for another's. Set before Resume.
    void SetBodyEvicted(TBodyBudget::TEvicted evicted) { receiver_.SetBodyEvicted(std::move(evicted)); }
    // Since when the long body being received got no byte; none while no body is unfinished.
    std::optional<std::chrono::steady_clock::time_point> BodyStalledSince() const noexcept;
    // The back-pressure bound; 0 (the default) is none. Set before Resume.
    size_t MaxHeldBytes() const noexcept { return maxHeldBytes_; }
    void SetMaxHeldBytes(size_t bound) noexcept { maxHeldBytes_ = bound; }
    // The connection's line in its server's ledger, which every held byte is
    // charged to as well; while its holder or the server has no room, no
    // further packet is taken off the socket (the line's OnRoom must then
    // call WakeReceive). Set before Resume.
    void SetLedgerLine(std::unique_ptr<TByteLedger::TLine> line) noexcept { ledgerLine_ = std::move(line); }
    TByteLedger::TLine* LedgerLine() const noexcept { return ledgerLine_.get(); }
    // The bodies' room is charged to the ledger line as well; refused is
    // called (from any thread) when a body finds no room there, and the
    // connection closes. Set after SetLedgerLine, before Resume.
    void SetBodyRefused(std::function<void()> refused) {
        receiver_.SetBodyLedger({ledgerLine_.get(), std::move(refused)});
    }
    // From any thread: the I/O thread looks at its receiving again.
    void WakeReceive() noexcept { wakeEvent_.Set(); }
    // From any thread.
    size_t HeldBytes() const noexcept { return heldBytes_.load(std::memory_order_acquire); }
    // The bytes of the send queue's packets: all of them, and the notifications among them.
    size_t UnsentBytes() const noexcept { return unsentBytes_.load(std::memory_order_acquire); }
    size_t UnsentNotificationBytes() const noexcept {
        return unsentNotificationBytes_.load(std::memory_order_acquire);
    }

protected:
    void Execute() override;
    // The connection's socket; other threads use only its thread-safe members.
    TWinSocket& Socket() const noexcept { return *socket_; }
    // On the thread that received the packet (the I/O thread, or the one
    // the receiving is lent to), in arrival order; the packet belongs to the callee.
    virtual void PacketReceived(TPacket packet) = 0;
    // Once, after the socket is closed, on the thread that closed it.
    virtual void Disconnected() {}
    // From any thread: bytes the derived class holds for the peer, and their release.
    void Hold(size_t bytes) noexcept;
    void Release(size_t bytes) noexcept;
    // Whether the derived class takes no further packet now (its queue of
    // received packets is full); under the critical section. None here.
    virtual bool ReceiveQueueFull() const { return false; }
    // From any thread: the derived class's queue has room again.
    void ReceiveQueueDrained() noexcept { wakeEvent_.Set(); }

    // Lends the receiving to the calling thread. Not under the critical section.
    TLending LendReceive();
    // On the thread the receiving is lent to: waits until the socket has
    // bytes and hands out what it completes, or until arrived is set (a
    // packet was handed out before the lending; arrived is reset then);
    // false once the connection ended or is stopping (the receiving must
    // then be returned). A lending taken parked waits in the socket's read
    // itself, once answered (called under the critical section) tells that
    // no packet for the caller came meanwhile.
    bool ReceiveLent(TEvent& arrived, TLending lending, const std::function<bool()>& answered);
    // Gives the receiving back to the I/O thread, or with park leaves it
    // parked for the next borrower: the I/O thread takes it back only after
    // ParkedReceiveReclaim without one, sparing a call that follows at once
    // two changes of the wait set.
    void ReturnReceive(bool park = false);
    static constexpr std::chrono::milliseconds ParkedReceiveReclaim{5};
    // Lending to a thread that waits for many connections at once: as
    // LendReceive, the socket then added to that thread's epoll set waitSet
    // (for input, under key); ReturnReceiveFrom takes it out of the set
    // (while it is open: a closed socket left every set) and gives the
    // receiving back. Not under the critical section.
    bool LendReceiveTo(int waitSet, uint64_t key);
    void ReturnReceiveFrom(int waitSet);
    // On the thread the receiving is lent to: hands out what the socket
    // holds now, without waiting. Stopped when the receiving is held back or
    // the receiver's queue filled (the receiving must then be returned).
    TPacketReceiver::TStatus ReceiveLentNow();
    // Bytes of a stopped receive wait in the receiver's buffer.
    bool ReceiveBuffered();
    // Waits until no thread holds the receiving lent (for destructors, after the stop).
    void WaitReceiveReturned();

private:
    void Serve();
    void OpenWaitSet();
    // The socket's interest as the state asks for it, and its update. Under the critical section.
    short WantedInterest();
    void RefreshInterest();
    bool PacketArrived(TPacket packet) override;
    // Sends what the socket takes now of the queued packets, from the
    // front. Under the send lock; 0 or the socket error code.
    int32_t FlushQueue();
    // A packet joins (queued) or leaves the send queue: the unsent counts and the held bytes follow.
    void CountUnsent(const TPacket& packet, bool queued) noexcept;
    // Held back from above the bound until the held bytes fall to ResumeHeldBytes.
    bool ReceiveHeldBack() noexcept;
    size_t ResumeHeldBytes() const noexcept { return maxHeldBytes_ / 2; }
    // Reads and hands out what the socket holds; ends the connection when
    // the stream ended, failed or broke the framing. Under receiveLock_.
    TPacketReceiver::TStatus ReceiveNow(bool waitForBytes = false);
    // One ReceiveNow for a borrower: true once a packet was handed out,
    // false once the connection ended or stops, nullopt to wait on. Under receiveLock_.
    std::optional<bool> ReceiveForBorrower(bool waitForBytes);
    // On the I/O thread: takes a parked receiving back once it has waited
    // ParkedReceiveReclaim, else sets the timer again. Under the critical section.
    void ReclaimParked();
    // Makes the reclaim timer and adds it to the wait set, once; false when
    // that fails (the receiving is then not parked). Under the critical section.
    bool OpenReclaimTimer();
    void ArmReclaim(std::chrono::steady_clock::duration after);

    std::unique_ptr<TWinSocket> socket_;
    // Under receiveLock_.
    std::shared_ptr<TBodyBudget> bodyBudget_;
    // Only senders wait for each other: receiving and the owner's state are
    // not held up by a send.
    std::mutex sendLock_;
    // Packets not yet sent completely, in order. Under the send lock.
    std::deque<TPacket> sendQueue_;
    // Bytes of the first queued packet already sent. Under the send lock.
    size_t firstSent_ = 0;
    // ShutdownSend was asked for while packets were queued: done when the queue empties.
    bool shutdownPending_ = false;
    // Wakes the I/O thread: set when the send queue grows from empty, and
    // when the held bytes fall to ResumeHeldBytes or the derived class's
    // queue drained (a held-back receive goes on).
    TEvent wakeEvent_;
    // Before the receiver, whose unfinished body is charged to it.
    std::unique_ptr<TByteLedger::TLine> ledgerLine_;
    // The receive state, under receiveLock_.
    std::recursive_mutex receiveLock_;
    TPacketReceiver receiver_;
    // Packets handed out by the current ReceiveNow.
    size_t arrived_ = 0;
    // The unfinished body's progress at the last receive, and when it last
    // grew (steady clock ticks; 0: no body unfinished).
    size_t bodyProgress_ = 0;
    std::atomic<int64_t> bodySince_{0};
    bool heldBack_ = false;
    // Lending, under the critical section: the receiving is lent to another
    // thread, or parked (since parkedAt_), the reclaim timer set.
    bool receiveLent_ = false;
    bool lentToWaitSet_ = false; // LendReceiveTo
    bool parked_ = false;
    std::chrono::steady_clock::time_point parkedAt_;
    bool reclaimArmed_ = false;
    int reclaimTimer_ = -1; // timerfd in the wait set
    std::condition_variable_any receiveReturned_;
    // The I/O thread's wait set (epoll): the events and the socket, whose
    // interest (POLL bits) follows the lending, the hold-back and the send
    // queue; other threads change it without waking the I/O thread.
    int waitSet_ = -1;
    short socketInterest_ = 0; // under the critical section
    std::atomic<int32_t> maxPacketLength_{DefaultMaxPacketLength};
    size_t maxHeldBytes_ = 0;
    std::atomic<size_t> heldBytes_{0};
    // HeldSize of the send queue's packets, and of the notifications among them.
    std::atomic<size_t> unsentBytes_{0};
    std::atomic<size_t> unsentNotificationBytes_{0};
};

// The answer interfaces and their streams: db/ResponseStreams.h.

// IResponseReader::ReadResponse with the data shared: an answer of this
// transport's readers hands over the packet it came in, without a copy; any
// other reader's data is taken over as it reads it.
bool ReadResponseShared(IResponseReader& reader, TSharedBytes& data);

// ---------------------------------------------------------------------------
// The client connection

class TClientSideThread;

// A connection to the data server. The owner thread is the thread of the
// message queue given at creation: it connects and disconnects, and the
// notification and disconnect events run on it while it pumps its queue.
// Request may be called and its readers waited on from any thread.
class TClientSide {
public:
    using TOnServerMessage = std::function<void(TClientSide& sender, int32_t receiver, int32_t command,
                                                const std::vector<uint8_t>& data)>;
    using TOnServerDisconnect = std::function<void(TClientSide& sender)>;

    // queue: the owner thread's queue; nullptr takes the calling thread's
    // (TMessageQueue::Current), and raises EInvalidOperation when there is none.
    explicit TClientSide(TMessageQueue* queue = nullptr);
    virtual ~TClientSide();
    TClientSide(const TClientSide&) = delete;
    TClientSide& operator=(const TClientSide&) = delete;

    const std::string& Host() const noexcept { return host_; }
    void SetHost(const std::string& host) { host_ = host; }
    int32_t Port() const noexcept { return port_; }
    void SetPort(int32_t port) noexcept { port_ = port; }
    bool KeepAliveOn() const noexcept { return keepAliveOn_; }
    void SetKeepAliveOn(bool on) noexcept { keepAliveOn_ = on; }
    uint32_t KeepAliveTime() const noexcept { return keepAliveTime_; }
    void SetKeepAliveTime(uint32_t time) noexcept { keepAliveTime_ = time; }
    uint32_t KeepAliveInterval() const noexcept { return keepAliveInterval_; }
    void SetKeepAliveInterval(uint32_t interval) noexcept { keepAliveInterval_ = interval; }
    const TPortRange& LocalPortRange() const noexcept { return localPortRange_; }
    void SetLocalPortRange(const TPortRange& range) noexcept { localPortRange_ = range; }
    // The longest wait for the server to take the connection (0: the system's).
    std::chrono::milliseconds ConnectTimeout() const noexcept { return connectTimeout_; }
    void SetConnectTimeout(std::chrono::milliseconds timeout) noexcept { connectTimeout_ = timeout; }
    // The bound for announced body lengths of the next connection.
    int32_t MaxPacketLength() const noexcept { return maxPacketLength_; }
    void SetMaxPacketLength(int32_t length) noexcept { maxPacketLength_ = length; }

    const TOnServerMessage& OnServerMessage() const noexcept { return onServerMessage_; }
    void SetOnServerMessage(TOnServerMessage handler) { onServerMessage_ = std::move(handler); }
    const TOnServerDisconnect& OnServerDisconnect() const noexcept { return onServerDisconnect_; }
    void SetOnServerDisconnect(TOnServerDisconnect handler) { onServerDisconnect_ = std::move(handler); }

    // Disconnects first when connected; failures raise and leave the component unconnected.
    virtual void Connect();
    // Asks the server to close, waits for the connection to end and frees
    // the thread. OnServerDisconnect is not fired.
    virtual void Disconnect();
    bool Connected() const;

    // Sends a request with the next sequence number and returns its reader
    // without waiting. Raises "Ошибка передачи запроса: нет соединения"
    // without a connection.
    ComPtr<IResponseReader> Request(int32_t receiver, int32_t command, std::span<const uint8_t> arguments);
    ComPtr<IResponseReader> RequestNoArgs(int32_t receiver, int32_t command);
    // One request for each body, with consecutive sequence numbers, sent
    // together (the same packets as Request each, in one write); their
    // readers in order.
    std::vector<ComPtr<IResponseReader>> RequestEach(int32_t receiver, int32_t command,
                                                     std::span<const std::span<const uint8_t>> arguments);

    // On the owner thread: delivers the queued notifications now, oldest
    // first, one OnServerMessage each.
    void ProcessMessages();

    // The hidden window that the connection thread posts to.
    HWND WindowHandle() const noexcept { return window_.Handle(); }

protected:
    virtual void DoServerMessage(int32_t receiver, int32_t command, const std::vector<uint8_t>& data);
    virtual void DoServerDisconnect();

private:
    friend class TClientSideThread;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    std::unique_ptr<TClientSideThread> TakeThread();
    // The thread of a request about to go; under threadLock_.
    TClientSideThread& RequestThread() const;
    int32_t NextSequence() noexcept;

    std::string host_;
    int32_t port_ = 0;
    bool keepAliveOn_ = false;
    uint32_t keepAliveTime_ = 30000;
    uint32_t keepAliveInterval_ = 10000;
    TPortRange localPortRange_;
    std::chrono::milliseconds connectTimeout_{};
    int32_t maxPacketLength_ = DefaultMaxPacketLength;
    TOnServerMessage onServerMessage_;
    TOnServerDisconnect onServerDisconnect_;

    TMessageWindow window_;
    // The current thread. Changed on the owner thread under threadLock_;
    // other threads read it under threadLock_ only.
    mutable std::mutex threadLock_;
    std::unique_ptr<TClientSideThread> thread_;
    int32_t threadCounter_ = 0;
    std::atomic<int32_t> requestCounter_{0};
};

} // namespace korvo
