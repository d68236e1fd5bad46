// The server half of the transport: the listening component TServerSide, its
// accept thread, one I/O thread per client connection and a receiving thread.
//
// Threads: the accept thread only accepts, the connection threads and the
// receiving thread only move packets; the events and every request run on
// the owner thread while it pumps its message queue (the server's main
// loop). The threads reach it through the component's hidden window:
// WM_CLIENTS_ACCEPTED when accepted connections wait (lParam: the accept
// thread's number, so news of a thread that is gone is ignored),
// WM_CLIENT_DISCONNECT when a connection ended (lParam: its number),
// WM_CLIENT_REQUEST while requests wait.
//
// Connection numbers are the numbers of the connection threads: 1, 2, 3 ...
// per component, never reused (also not after a stop and a new start).
//
// Receiving on the owner thread: while the owner thread sleeps in its
// queue's idle wait (TMessageQueue::SetIdleWait, installed while active) and
// no more than OwnerReceivingConnections connections are open, it reads
// their sockets itself, so that a request reaches it without a hand-over
// between threads; the connection threads then only send what a socket did
// not take at once. With more connections open, the receiving thread reads
// them all in one wait (under load one wake-up brings many requests, and no
// connection thread is woken per request) and the owner thread only
// executes. A connection held back (below) goes back to its thread, which
// reads it again once it drained, until its reader takes it back.
//
// Turns: the connections with queued requests take turns on the owner
// thread, one request each: the first in turn is served once and goes back
// in line while requests of it remain, behind every connection whose
// request came while its own ran, so that a long queue of one connection
// never holds back another's. One WM_CLIENT_REQUEST is posted while any
// wait, and each serves one request; requests of one connection run in
// arrival order.
//
// Answers: each served request (kind 2) runs through DoClientRequest, whose
// default fires OnClientRequest. The request is
// answered by the chunks (kind 3) the handler writes and then exactly one
// closing packet: kind 4 after a normal return, kind 5 with the exception's
// text (windows-1251) after a failure. Writes through the writer after that
// send nothing. A cancel (kind 6) for a running request makes its writer's
// IsCancelled answer true; packets of other kinds are dropped.
//
// A handler may pump the loop, so requests may nest, also requests of the
// same connection; a connection that ends meanwhile stays in memory until its
// running requests are over, and their answers are dropped with it.
//
// Requests kept waiting: a handler that finds its request cannot be served
// yet (it would write a database while another connection's transaction is
// open) calls KeepRequestWaiting and raises; the request is then not
// answered but handed over as a TWaitingRequest, to be served again from its
// start (Resume) or refused (Refuse) later. Its packet still counts for its
// connection's back-pressure; the connection's later requests are served
// meanwhile. A request that sent a part of its answer already cannot wait:
// it fails with its handler's failure.
//
// Limits: a connection whose queued requests and unsent answers exceed
// MaxPendingAnswerBytes takes no further request off its socket until they
// drain (back-pressure: a client that floods and never reads stalls only
// itself).
//
// The ledger: every byte held for a connection (its requests read ahead,
// its answers and notifications not yet sent) is charged to the connection,
// to its holder (the account it logged on as; before a logon, its peer
// address) and to the server (TByteLedger). A holder holds at most
// MaxAccountHeldBytes (MaxPeerHeldBytes before a logon), and its connections
// take no further request off their sockets while it is full. A
// connection's next request runs only while its unsent packets are below
// MaxPendingAnswerBytes and, once it has any, while its holder and the
// server have room; otherwise it waits, out of turn, until they drain. An
// answer's chunk that its holder has no room for is not sent: the request
// fails with AnswerNoRoomText (the error log tells, a line a minute at
// most). Above MaxHeldBytes of the server as a whole, the connection that
// holds the most is closed, and the error log says so: what does not fit is
// charged to whoever holds the room, never to the next comer. Above MaxConnections an accepted socket is
// closed at once; one connection above the cap is kept for loopback peers (127.0.0.0/8), so that local
// administration still gets in. Refusals go to the error log, one line a minute at most. Memory freed when a
// connection ends goes back to the system.
//
// Connections that have not logged on (the owner tells when one has:
// SetConnectionLoggedOn) are held to more. At most MaxPeerConnections of
// them from one peer address are served at a time; the peer's further
// sockets wait unread, at most MaxPeerWaiting of them (and MaxConnections
// from all peers), and become connections in the order they came as places
// free, their peer's and under MaxConnections (so a crowd of workstations behind one address starting
// together gets in); a socket above these bounds closes at once. Each connection or waiting socket is closed
// once LogonTimeout passed since it was accepted without a logon, headers announcing more than
// MaxPacketLengthBeforeLogon close them, and the bodies they receive take their room from one budget of
// MaxBodyBytesBeforeLogon for all of them (a body it has no room for closes its connection).
//
// Logged on, a connection counts for its peer (at most
// MaxLoggedOnPeerConnections) and for each account it logged on as (at most
// MaxAccountConnections each): a logon above either is refused. The room its
// bodies take beyond their first LoggedOnFreeBodyBytes comes from one budget
// of MaxBodyBytes for all logged-on connections, and a body that gets no
// byte for BodyReceiveTimeout closes its connection (logged).
//
// A body that finds no room in its budget takes it from the unfinished
// bodies that each hold more than it will (TBodyBudget): their connections
// are closed and the error log says so; one that finds none closes its own.
// The component leaves these limits off; the server object sets them from
// its configuration.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "remote/SimpleNet.h"

namespace korvo {

// Messages of the server's threads to its window; lParam is the thread number.
constexpr uint32_t WM_CLIENTS_ACCEPTED = WM_USER + 3;
constexpr uint32_t WM_CLIENT_DISCONNECT = WM_USER + 4;
constexpr uint32_t WM_CLIENT_REQUEST = WM_USER + 5;
// Room came in the ledger (lParam: the connection whose line was told); the server's total passed its bound.
constexpr uint32_t WM_CLIENT_ROOM = WM_USER + 6;
constexpr uint32_t WM_SERVER_SHED = WM_USER + 7;
// A body budget took the room of the connection's unfinished body for another's.
constexpr uint32_t WM_CLIENT_BODY_EVICTED = WM_USER + 8;
// The ledger had no room for the connection's unfinished body: it is closed.
constexpr uint32_t WM_CLIENT_BODY_REFUSED = WM_USER + 9;

using TConnectionIDs = std::vector<int32_t>;

// The configuration keys of the transport's limits, which the server object
// reads and gives to TServerSide, and their defaults. 0 is no limit.
inline constexpr std::string_view MaxPendingAnswerBytesKey = "max-pending-answer-bytes";
inline constexpr std::string_view MaxConnectionsKey = "max-connections";
constexpr size_t DefaultMaxPendingAnswerBytes = size_t(64) << 20;
constexpr int32_t DefaultMaxConnections = 1000;
// And those of the connections that have not logged on (the timeout in ms).
inline constexpr std::string_view MaxPeerConnectionsKey = "max-connections-per-peer";
inline constexpr std::string_view MaxPeerWaitingKey = "max-waiting-connections-per-peer";
inline constexpr std::string_view LogonTimeoutKey = "logon-timeout";
inline constexpr std::string_view MaxPacketLengthBeforeLogonKey = "max-packet-length-before-logon";
inline constexpr std::string_view MaxBodyBytesBeforeLogonKey = "max-body-bytes-before-logon";
constexpr int32_t DefaultMaxPeerConnections = 32;
constexpr int32_t DefaultMaxPeerWaiting = 256;
constexpr int32_t DefaultLogonTimeoutMs = 30000;
constexpr int32_t DefaultMaxPacketLengthBeforeLogon = 64 * 1024;
constexpr int32_t DefaultMaxBodyBytesBeforeLogon = 16 * 1024 * 1024;
// And those of the connections that have logged on.
inline constexpr std::string_view MaxAccountConnectionsKey = "max-connections-per-account";
inline constexpr std::string_view MaxLoggedOnPeerConnectionsKey = "max-logged-on-connections-per-peer";
inline constexpr std::string_view MaxBodyBytesKey = "max-body-bytes";
inline constexpr std::string_view BodyReceiveTimeoutKey = "body-receive-timeout";
constexpr int32_t DefaultBodyReceiveTimeoutMs = 60000;
// The ledger's bounds (bytes; see the header note).
inline constexpr std::string_view MaxHeldBytesKey = "max-held-bytes";
inline constexpr std::string_view MaxAccountHeldBytesKey = "max-held-bytes-per-account";
inline constexpr std::string_view MaxPeerHeldBytesKey = "max-held-bytes-per-peer";
constexpr int64_t DefaultMaxHeldBytes = int64_t(2) << 30;
constexpr int64_t DefaultMaxAccountHeldBytes = int64_t(512) << 20;
constexpr int64_t DefaultMaxPeerHeldBytes = int64_t(32) << 20;
constexpr int32_t DefaultMaxAccountConnections = 256;
constexpr int32_t DefaultMaxLoggedOnPeerConnections = 256;
constexpr int32_t DefaultMaxBodyBytes = 512 * 1024 * 1024;
// The room of each body of a logged-on connection that its budget does not count.
constexpr size_t LoggedOnFreeBodyBytes = 64 * 1024;
// The most open connections whose sockets the owner thread reads itself.
constexpr size_t OwnerReceivingConnections = 8;

// An IPv4 address of 127.0.0.0/8.
bool IsLoopbackAddress(const in_addr& address) noexcept;
// Whether a connection from peer is kept while open connections are open:
// below the cap (0: no cap), and one above it for a loopback peer.
bool ConnectionAdmitted(size_t open, int32_t cap, const in_addr& peer) noexcept;

// How SetConnectionLoggedOn came out: the logon counts, or the connection
// stays as it was because its account or its peer has as many logged-on
// connections as allowed.
enum class TLogonAdmission { Admitted, AccountFull, PeerFull };

// The descriptors one open connection takes: its socket, its thread's wait
// set, stop, wake and end events.
constexpr int32_t DescriptorsPerConnection = 5;
// The descriptors the process keeps for everything but the connections
// (databases, logs, the listening socket, the owner's waits).
constexpr int32_t ReservedDescriptors = 256;
// The connection cap an open-file limit leaves room for: cap (0: none), or
// less when the limit cannot hold cap connections, each with a waiting
// socket besides, and the reserve; at least 1.
int32_t ConnectionCapForDescriptors(int32_t cap, uint64_t openFileLimit) noexcept;
// Raises the process's soft limit of open files to its hard one; the soft
// limit in force afterwards (unchanged when raising fails).
uint64_t RaiseOpenFileLimit() noexcept;

struct TAcceptedSocket;
class TAcceptThread;
class TPeerCounts;
class TPeerQueues;
class TRequestReceiver;
class TServeTurns;
class TServerSide;
class TServerSideThread;

inline constexpr const char* WaitingRequestDroppedText = "Запрос не выполнен: сервер прекратил его ожидание";
// Format: the answer's part (bytes), whose bytes are held, the bytes held, the bound, its setting.
inline constexpr const char* AnswerNoRoomText =
    "Запрос не выполнен: ответ (%s байт) не помещается в память сервера - для %s уже накоплено %s "
    "неотправленных байт при пределе %s (\"%s\"); примите прежние ответы или повторите запрос позже";

// A request kept unanswered (see the header note). Owner thread only. One
// that is let go without Resume or Refuse is refused with
// WaitingRequestDroppedText.
class TWaitingRequest {
public:
    TWaitingRequest() noexcept;
    TWaitingRequest(TWaitingRequest&& other) noexcept;
    TWaitingRequest& operator=(TWaitingRequest&& other) noexcept;
    ~TWaitingRequest();

    explicit operator bool() const noexcept { return state_ != nullptr; }
    int32_t ConnectionID() const noexcept;
    // When the request was first kept waiting (it may be kept again after a Resume).
    std::chrono::steady_clock::time_point FirstKept() const noexcept;
    // Serves the request again from its start, from the owner thread's queue
    // (never inside the caller); nothing happens when its connection or its
    // server is gone by then. served is called once that run is over (the
    // request answered or kept again), or the request dropped unrun. The
    // handle is empty afterwards.
    void Resume(std::function<void()> served = {});
    // Answers the request with the failure text; the handle is empty afterwards.
    void Refuse(const std::string& text);

private:
    friend class TServerSide;
    struct TState;
    explicit TWaitingRequest(std::shared_ptr<TState> state) noexcept;

    std::shared_ptr<TState> state_;
};

// A repeating failure's error-log line is due at most once a minute.
class TMinuteLineLimit {
public:
    // True (and the minute starts again) when no line was written in the last minute.
    bool Due();

private:
    std::optional<std::chrono::steady_clock::time_point> lastLine_;
};

// The listening component. The owner thread is the thread of the message
// queue given at creation; every member is called on it.
class TServerSide {
public:
    using TOnClientConnect = std::function<void(TServerSide& sender, int32_t connectionId)>;
    using TOnClientDisconnect = std::function<void(TServerSide& sender, int32_t connectionId)>;
    using TOnClientRequest =
        std::function<void(TServerSide& sender, int32_t connectionId, int32_t receiver, int32_t command,
                           std::span<const uint8_t> request, const ComPtr<IResponseWriter>& response)>;
    // Where a failure that has no caller to go to is shown (caption "SimpleNET").
    using TOnShowError = std::function<void(const std::string& caption, const std::string& text)>;

    // queue: the owner thread's queue; nullptr takes the calling thread's
    // (TMessageQueue::Current), and raises EInvalidOperation when there is none.
    explicit TServerSide(TMessageQueue* queue = nullptr);
    // Stops (Active := false) first.
    virtual ~TServerSide();
    TServerSide(const TServerSide&) = delete;
    TServerSide& operator=(const TServerSide&) = delete;

    // The listening port; a change takes effect at the next start.
    int32_t Port() const noexcept { return port_; }
    void SetPort(int32_t port) noexcept { port_ = port; }
    // The port listened on while active (the system's choice when Port is 0); 0 when inactive.
    int32_t ListeningPort() const noexcept { return listeningPort_; }

    // Starting binds and listens (failures raise and leave the component
    // inactive) and starts the accept thread. Stopping closes every
    // connection, oldest first, each with OnClientDisconnect, then ends the
    // accept thread.
    bool Active() const noexcept { return acceptThread_ != nullptr; }
    void SetActive(bool active);

    // Keep-alive of the connections accepted from now on; open connections keep theirs.
    void SetKeepAlive(bool on, uint32_t time, uint32_t interval);
    bool KeepAliveOn() const noexcept { return keepAliveOn_; }
    uint32_t KeepAliveTime() const noexcept { return keepAliveTime_; }
    uint32_t KeepAliveInterval() const noexcept { return keepAliveInterval_; }
    // The bound for announced body lengths of the connections accepted from now on.
    int32_t MaxPacketLength() const noexcept { return maxPacketLength_; }
    void SetMaxPacketLength(int32_t length) noexcept { maxPacketLength_ = length; }
    // The back-pressure bound of the connections accepted from now on; 0 is none.
    size_t MaxPendingAnswerBytes() const noexcept { return maxPendingAnswerBytes_; }
    void SetMaxPendingAnswerBytes(size_t bytes) noexcept { maxPendingAnswerBytes_ = bytes; }
    // The connection cap, in force at once; 0 is none (negative counts as 0).
    int32_t MaxConnections() const noexcept { return maxConnections_.load(std::memory_order_relaxed); }
    void SetMaxConnections(int32_t count) noexcept { maxConnections_.store(count, std::memory_order_relaxed); }

    // The limits of the connections that have not logged on; 0 is none
    // (negative counts as 0). The caps per peer and the timeout are in force
    // at once, the packet bound and the body budget for the connections
    // accepted from now on.
    int32_t MaxPeerConnections() const noexcept { return maxPeerConnections_.load(std::memory_order_relaxed); }
    void SetMaxPeerConnections(int32_t count) noexcept {
        maxPeerConnections_.store(count, std::memory_order_relaxed);
    }
    // The sockets of a peer that may wait for a place; 0: none wait (a socket
    // above MaxPeerConnections closes at once).
    int32_t MaxPeerWaiting() const noexcept { return maxPeerWaiting_.load(std::memory_order_relaxed); }
    void SetMaxPeerWaiting(int32_t count) noexcept {
        maxPeerWaiting_.store(count, std::memory_order_relaxed);
    }
    std::chrono::milliseconds LogonTimeout() const noexcept { return logonTimeout_; }
    void SetLogonTimeout(std::chrono::milliseconds timeout);
    int32_t MaxPacketLengthBeforeLogon() const noexcept { return maxPacketLengthBeforeLogon_; }
    void SetMaxPacketLengthBeforeLogon(int32_t length) noexcept { maxPacketLengthBeforeLogon_ = length; }
    size_t MaxBodyBytesBeforeLogon() const noexcept { return bodyBudget_ ? bodyBudget_->Limit() : 0; }
    void SetMaxBodyBytesBeforeLogon(size_t bytes);
    // The limits of the connections that have logged on; 0 is none (negative
    // counts as 0). The caps are in force for the logons from now on, the
    // body budget for the connections that log on from now on.
    int32_t MaxAccountConnections() const noexcept { return maxAccountConnections_; }
    void SetMaxAccountConnections(int32_t count) noexcept { maxAccountConnections_ = count; }
    int32_t MaxLoggedOnPeerConnections() const noexcept { return maxLoggedOnPeerConnections_; }
    void SetMaxLoggedOnPeerConnections(int32_t count) noexcept { maxLoggedOnPeerConnections_ = count; }
    size_t MaxBodyBytes() const noexcept { return loggedOnBodyBudget_ ? loggedOnBodyBudget_->Limit() : 0; }
    void SetMaxBodyBytes(size_t bytes);
    // How long a logged-on connection's unfinished body may get no byte; 0 is no limit. In force at once.
    std::chrono::milliseconds BodyReceiveTimeout() const noexcept { return bodyReceiveTimeout_; }
    void SetBodyReceiveTimeout(std::chrono::milliseconds timeout);
    // The ledger's bounds (see the header note); 0 is none. The server's
    // and a peer's for the connections accepted from now on, an account's
    // for the logons from now on.
    size_t MaxHeldBytes() const noexcept { return ledger_->ServerBound(); }
    void SetMaxHeldBytes(size_t bytes) { ledger_ = TByteLedger::Create(bytes); }
    size_t MaxAccountHeldBytes() const noexcept { return maxAccountHeldBytes_; }
    void SetMaxAccountHeldBytes(size_t bytes) noexcept { maxAccountHeldBytes_ = bytes; }
    size_t MaxPeerHeldBytes() const noexcept { return maxPeerHeldBytes_; }
    void SetMaxPeerHeldBytes(size_t bytes) noexcept { maxPeerHeldBytes_ = bytes; }
    // The connection logs on as account (empty: as nobody in particular, which
    // counts for its peer only): the limits before a logon no longer apply to
    // it, and it counts for its peer (once) and for the account (once each)
    // until it ends. Refused above their caps, the connection stays as it
    // was. An unknown number (0: a request of the server itself) is admitted
    // and counts nowhere.
    TLogonAdmission SetConnectionLoggedOn(int32_t connectionId, const std::string& account = {});
    bool ConnectionLoggedOn(int32_t connectionId) const;
    // When the connection is closed for want of a logon; none once it logged
    // on, without LogonTimeout, or for an unknown number.
    std::optional<std::chrono::steady_clock::time_point> LogonDeadline(int32_t connectionId) const;
    // The sockets of peers that wait for a place before their logon.
    size_t WaitingSockets() const noexcept { return waitingCount_.load(std::memory_order_relaxed); }

    const TOnClientConnect& OnClientConnect() const noexcept { return onClientConnect_; }
    void SetOnClientConnect(TOnClientConnect handler) { onClientConnect_ = std::move(handler); }
    const TOnClientDisconnect& OnClientDisconnect() const noexcept { return onClientDisconnect_; }
    void SetOnClientDisconnect(TOnClientDisconnect handler) { onClientDisconnect_ = std::move(handler); }
    const TOnClientRequest& OnClientRequest() const noexcept { return onClientRequest_; }
    void SetOnClientRequest(TOnClientRequest handler) { onClientRequest_ = std::move(handler); }
    // The default writes "<caption>: <text>" to the standard error stream.
    void SetOnShowError(TOnShowError handler) { onShowError_ = std::move(handler); }

    // A notification (kind 1, sequence 0) to one connection, or to every open
    // connection in list order for connectionId 0. An unknown number sends nothing.
    void SendNotification(int32_t connectionId, int32_t receiver, int32_t command, std::span<const uint8_t> data);
    // The bytes held for the connection: its requests not yet served and its
    // packets not yet sent; 0 for an unknown number.
    size_t HeldBytes(int32_t connectionId) const;
    // Of them, the notifications not yet sent.
    size_t UnsentNotificationBytes(int32_t connectionId) const;
    // The level of the ledger that has no room for bytes more to be sent to
    // the connection: its holder's or the server's (the connection's own
    // bound does not count); None for room or an unknown number. A full
    // server sheds the connection that holds the most (see the header note).
    TByteLedger::TLevel SendRoom(int32_t connectionId, size_t bytes);
    // The bytes held for the holder of the connection, and its bound.
    TByteLedger::TAmount HolderAmount(int32_t connectionId) const;
    // The numbers of the open connections, oldest first.
    TConnectionIDs GetConnectionIDs() const;
    // Closes the connection with OnClientDisconnect; an unknown number does nothing.
    void CloseConnection(int32_t connectionId);
    // The peer's host name (a reverse lookup) and dotted address; empty for 0
    // or a number without connection.
    std::string GetConnectionHostName(int32_t connectionId) const;
    std::string GetConnectionAddress(int32_t connectionId) const;

    // The hidden window the server's threads post to.
    HWND WindowHandle() const noexcept { return window_.Handle(); }

    // For the handler of the running request: once the handler is over,
    // however it ends, the request is handed to keep instead of being
    // answered (see the header note). False outside a request of a
    // connection: nothing is kept then.
    bool KeepRequestWaiting(std::function<void(TWaitingRequest)> keep);
    // Whether the running request is to be kept waiting.
    bool RequestKeptWaiting() const noexcept { return keepWaiting_ && *keepWaiting_; }

protected:
    virtual void DoClientConnect(int32_t connectionId);
    virtual void DoClientDisconnect(int32_t connectionId);
    // Executes one request; what it raises becomes the kind-5 answer.
    virtual void DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command,
                                 std::span<const uint8_t> request, const ComPtr<IResponseWriter>& response);
    // Writes the last chunk of a request's answer: a writer of this component
    // sends it together with the closing packet, any other writer at once.
    static void WriteLastChunk(const ComPtr<IResponseWriter>& response, std::vector<uint8_t> data);

private:
    friend class TAcceptThread;
    friend class TServerSideThread;
    friend class TWaitingRequest;
    using TConnection = std::shared_ptr<TServerSideThread>;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    void Start();
    void Stop();
    // The owner queue's idle wait while active: reads the sockets of the
    // connections it borrows (see the header note) and the wake descriptor.
    void IdleWait(int wakeDescriptor, std::optional<std::chrono::milliseconds> wait);
    // Borrows the receiving of every connection, or gives back all of it
    // when more than OwnerReceivingConnections are open; true when a
    // borrowed connection has bytes buffered already.
    bool BorrowReceiving();
    void ReturnReceiving(TServerSideThread& connection);
    // Takes the connection from the request receiver back to its thread.
    void LeaveRequestReceiver(TServerSideThread& connection);
    void TakeAccepted(int32_t acceptNumber);
    // Makes a connection of an accepted socket (one that cannot be set up closes).
    void StartConnection(TAcceptedSocket accepted);
    // The waiting sockets that have a place now become connections, oldest
    // first for each peer.
    void ServeWaitingSockets();
    // Asks for ServeWaitingSockets from the queue, when sockets wait.
    void PostServeWaiting();
    // The connection no longer counts as one that has not logged on.
    void LeavePreLogon(TServerSideThread& connection);
    // A connection leaves the list: what it counted for goes.
    void ConnectionGone(TServerSideThread& connection);
    void ConnectionEnded(int32_t connectionId);
    // Serves one request of the connection first in turn.
    void ServeNextTurn();
    // Whether the connection's next request must wait for room (see the
    // header note); it then waits out of turn until RoomCame.
    bool WaitsForRoom(TServerSideThread& connection);
    // Connections waiting for room that have it go back in turn.
    void RoomCame();
    // Above the server's bound, closes the connection that holds the most.
    void ShedLargest();
    // An answer's chunk of bytes for the connection: raises AnswerNoRoomText
    // when its holder has no room for it (see the header note).
    void CheckAnswerRoom(TServerSideThread& connection, size_t bytes);
    // The connection's holder in the ledger, as its logon stands.
    std::string HolderOf(const TServerSideThread& connection) const;
    void ServeRequest(const TConnection& connection);
    // Runs a request (again, for one that waited) through DoClientRequest and
    // answers it, or keeps it waiting.
    void RunRequest(const std::shared_ptr<TWaitingRequest::TState>& request);
    // A waiting request's Resume, from the queue.
    void ResumeRequest(const std::shared_ptr<TWaitingRequest::TState>& request);
    // Removes the connection at index, asks its peer to close, fires
    // OnClientDisconnect (showing what it raises) and stops the thread.
    void EndConnection(size_t index);
    // Removes the connection at index from the list and returns it.
    TConnection TakeConnection(size_t index);
    // The bound of announced body lengths before logon.
    int32_t PacketLengthBeforeLogon() const noexcept;
    // Sets, moves or kills the timer of CloseSilentConnections as the timeout asks.
    void ArmLogonTimer();
    // Closes the connections and waiting sockets that have not logged on
    // within LogonTimeout of their acceptance, and the logged-on connections
    // whose unfinished body got no byte for BodyReceiveTimeout.
    void CloseSilentConnections();
    void CloseStalledBodies();
    // A budget took the room of the connection's body for another's: it is closed.
    void BodyEvicted(int32_t connectionId);
    // The ledger had no room for the connection's body: logged, and it is closed.
    void BodyRefused(int32_t connectionId);
    // The index of the connection in the list; the list's size when there is none.
    size_t ConnectionIndex(int32_t connectionId) const;
    TConnection FindConnection(int32_t connectionId) const;
    void ShowError(const std::string& text);

    int32_t port_ = 0;
    int32_t listeningPort_ = 0;
    bool keepAliveOn_ = false;
    uint32_t keepAliveTime_ = 30000;
    uint32_t keepAliveInterval_ = 10000;
    int32_t maxPacketLength_ = DefaultMaxPacketLength;
    size_t maxPendingAnswerBytes_ = DefaultMaxPendingAnswerBytes;
    // Read by the accept thread.
    std::atomic<int32_t> maxConnections_{DefaultMaxConnections};
    std::atomic<int32_t> maxPeerConnections_{0};
    std::atomic<int32_t> maxPeerWaiting_{0};
    std::chrono::milliseconds logonTimeout_{0};
    std::chrono::milliseconds bodyReceiveTimeout_{0};
    int32_t maxPacketLengthBeforeLogon_ = 0;
    int32_t maxAccountConnections_ = 0;
    int32_t maxLoggedOnPeerConnections_ = 0;
    // Every connection accepted from now on opens its line here.
    std::shared_ptr<TByteLedger> ledger_ = TByteLedger::Create(0);
    size_t maxAccountHeldBytes_ = 0;
    size_t maxPeerHeldBytes_ = 0;
    // Answers refused for want of room, from any thread that writes answers.
    std::mutex noRoomLock_;
    TMinuteLineLimit noRoomLines_; // under noRoomLock_
    uint64_t noRoomRefusals_ = 0;  // since the last such line; under noRoomLock_
    // Connections waiting for room: the timer looks at them too, so that
    // none waits for a call of the ledger that does not come.
    std::unordered_set<int32_t> awaitingRoom_;
    // A WM_SERVER_SHED waits (set from any thread that writes answers).
    std::atomic<bool> shedPosted_{false};
    // Shared with the connections that take their bodies' room from them.
    std::shared_ptr<TBodyBudget> bodyBudget_;
    std::shared_ptr<TBodyBudget> loggedOnBodyBudget_;
    // The sockets from each peer address that have not logged on, served or
    // waiting (shared with the accept thread and their places in it).
    std::shared_ptr<TPeerCounts> peerCounts_;
    // Owner thread: each peer's connections that have not logged on and its
    // sockets waiting for a place.
    std::unique_ptr<TPeerQueues> peerQueues_;
    // The waiting sockets, for the accept thread's bound.
    std::atomic<size_t> waitingCount_{0};
    // Owner thread: the logged-on connections of each account and of each peer.
    std::unordered_map<std::string, size_t> accountConnections_;
    std::unordered_map<in_addr_t, size_t> loggedOnPeers_;
    TMinuteLineLimit logonRefusalLines_;
    uint64_t logonRefusals_ = 0; // since the last such line
    TOnClientConnect onClientConnect_;
    TOnClientDisconnect onClientDisconnect_;
    TOnClientRequest onClientRequest_;
    TOnShowError onShowError_;

    TMessageWindow window_;
    // The open connections, oldest first (so by ascending number). A running
    // request holds its connection too, so a connection outlives its removal
    // until then.
    std::vector<TConnection> connections_;
    // connections_.size(), for the accept thread's cap.
    std::atomic<size_t> connectionCount_{0};
    std::unique_ptr<TAcceptThread> acceptThread_;
    // Reads the sockets of the connections the owner thread does not (while active).
    std::unique_ptr<TRequestReceiver> requestReceiver_;
    // The connections with queued requests, in turn.
    std::unique_ptr<TServeTurns> turns_;
    TMessageQueue& queue_;
    // The idle wait's epoll set: the queue's wake descriptor (once known)
    // and the sockets of the borrowed connections, by connection number.
    int idleWaitSet_ = -1;
    int idleWakeDescriptor_ = -1;
    int32_t acceptCounter_ = 0;
    int32_t connectionCounter_ = 0;
    TMinuteLineLimit setupFailureLines_; // connections that could not be set up
    // The keep of the running request (the innermost one); none outside requests.
    std::function<void(TWaitingRequest)>* keepWaiting_ = nullptr;
    // Waiting requests reach the server through this while it lives.
    std::shared_ptr<TServerSide*> self_;
    TMinuteLineLimit silentLines_; // connections closed for want of a logon
    uint64_t silentClosed_ = 0;    // since the last such line
};

} // namespace korvo
