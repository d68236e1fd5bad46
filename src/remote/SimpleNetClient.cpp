// The client half of the transport: the connection component, its I/O
// thread, the answer readers and the two stream adapters over answers.
//
// Locks: the connection's one re-entrant critical section (shared by the
// thread and its readers, and outliving the thread while a reader holds it)
// guards the reader list, the notification queue and every reader's packet
// queue. TClientSide::threadLock_ guards the thread pointer; it is taken
// before the critical section, never the other way round.
#include "remote/SimpleNet.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/CodePages.h"

namespace korvo {

class TResponseReader;

// The I/O thread of a client connection: notifications go to a queue that
// the owner thread empties, answers to the reader registered for their
// sequence number. A reader waiting for its answer borrows the receiving
// (see TWinSocketThread), so that the answer needs no hand-over.
class TClientSideThread : public TWinSocketThread {
public:
    TClientSideThread(TClientSide& owner, int32_t number, std::unique_ptr<TWinSocket> socket)
        : TWinSocketThread(number, std::move(socket)), owner_(owner) {}
    ~TClientSideThread() override;

    // Under the connection's lock (the callers hold it).
    void AddReader(TResponseReader* reader) { readers_.push_back(reader); }
    void RemoveReader(TResponseReader* reader) { std::erase(readers_, reader); }
    // Whether a reader other than reader is registered: waits, or will, for its answer.
    bool OthersRegistered(const TResponseReader* reader) const;

    // Takes the oldest notification; false when there is none.
    bool PopNotification(int32_t& receiver, int32_t& command, std::vector<uint8_t>& data);
    bool HasNotifications();

    using TWinSocketThread::LendReceive;
    using TWinSocketThread::TLending;
    using TWinSocketThread::ReceiveLent;
    using TWinSocketThread::ReturnReceive;

protected:
    void PacketReceived(TPacket packet) override;
    void Disconnected() override { PostToWindow(owner_.window_, WM_SERVER_DISCONNECT); }

private:
    void QueueNotification(TPacket packet);
    void RouteAnswer(TPacket packet);
    TResponseReader* FindReader(int32_t sequence) const;

    TClientSide& owner_;
    std::deque<TPacket> notifications_;
    std::vector<TResponseReader*> readers_; // registered, not owned
};

// The answer packets of one request. Registered with its thread from
// creation until it goes or the thread goes first (detached).
class TResponseReader : public TInterfacedObject, public IResponseReader {
public:
    // Registers with the thread; the caller holds no lock.
    TResponseReader(TClientSideThread& thread, int32_t sequence);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool ReadResponse(std::vector<uint8_t>& data) override;
    void Cancel() override;
    // ReadResponse, the data shared with its packet.
    bool ReadResponseShared(TSharedBytes& data);

    // Under the connection's lock. The waiting thread is woken, unless it
    // received the packet itself: it looks at the queue then anyway.
    int32_t Sequence() const noexcept { return sequence_; }
    void AddPacket(TPacket packet) {
        packets_.push_back(std::move(packet));
        if (waiter_ && receivingThread_ != std::this_thread::get_id()) waiter_->Set();
    }
    void Detach() noexcept { thread_ = nullptr; }

protected:
    ~TResponseReader() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The next packet of the answer; raises the wait message once the
    // connection ended without one.
    TPacket NextPacket();
    // The next packet when it carries data (kind 3); none at the end of the
    // answer; raises ERemote for the server's error.
    std::optional<TPacket> NextChunk();

    const std::shared_ptr<TSafeThreadShared> shared_;
    TClientSideThread* thread_; // nullptr once detached; under the lock
    const int32_t sequence_;
    std::deque<TPacket> packets_; // under the lock
    // The wait event of the thread waiting for a packet, none while none
    // waits; under the lock.
    TEvent* waiter_ = nullptr;
    // The thread that receives for this reader while it waits; under the lock.
    std::thread::id receivingThread_;
};

// ---------------------------------------------------------------------------
// TClientSideThread

TClientSideThread::~TClientSideThread() {
    StopAndWait();
    // A reader still receiving sees the stop and gives the receiving back
    // before the readers are let go.
    WaitReceiveReturned();
    std::lock_guard lock(CriticalSection());
    for (TResponseReader* reader : readers_)
        reader->Detach();
    readers_.clear();
    notifications_.clear();
}

void TClientSideThread::PacketReceived(TPacket packet) {
    if (packet.Kind() == pkNotification)
        QueueNotification(std::move(packet));
    else
        RouteAnswer(std::move(packet));
}

void TClientSideThread::QueueNotification(TPacket packet) {
    std::lock_guard lock(CriticalSection());
    notifications_.push_back(std::move(packet));
    if (notifications_.size() == 1) PostToWindow(owner_.window_, WM_SERVER_MESSAGES);
}

void TClientSideThread::RouteAnswer(TPacket packet) {
    std::lock_guard lock(CriticalSection());
    // An answer nobody waits for any more is dropped with the packet.
    if (TResponseReader* reader = FindReader(packet.Sequence())) reader->AddPacket(std::move(packet));
}

bool TClientSideThread::OthersRegistered(const TResponseReader* reader) const {
    return std::any_of(readers_.begin(), readers_.end(), [reader](const TResponseReader* r) { return r != reader; });
}

TResponseReader* TClientSideThread::FindReader(int32_t sequence) const {
    const auto found = std::find_if(readers_.begin(), readers_.end(), [sequence](const TResponseReader* r) {
        return r->Sequence() == sequence;
    });
    return found == readers_.end() ? nullptr : *found;
}

bool TClientSideThread::PopNotification(int32_t& receiver, int32_t& command, std::vector<uint8_t>& data) {
    std::lock_guard lock(CriticalSection());
    if (notifications_.empty()) return false;
    const TPacket& packet = notifications_.front();
    receiver = packet.Receiver();
    command = packet.Command();
    data = PacketBody(packet);
    notifications_.pop_front();
    return true;
}

bool TClientSideThread::HasNotifications() {
    std::lock_guard lock(CriticalSection());
    return !notifications_.empty();
}

// ---------------------------------------------------------------------------
// TResponseReader

TResponseReader::TResponseReader(TClientSideThread& thread, int32_t sequence)
    : shared_(thread.Shared()), thread_(&thread), sequence_(sequence) {
    std::lock_guard lock(shared_->Lock);
    thread.AddReader(this);
}

TResponseReader::~TResponseReader() {
    std::lock_guard lock(shared_->Lock);
    if (thread_) thread_->RemoveReader(this);
}

bool TResponseReader::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IResponseReader>::value) {
        *object = static_cast<IResponseReader*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

namespace {

// The event a thread waits on for the packets of its readers: one per
// thread, so that a call makes no event of its own. It may be set late by a
// reader the thread no longer waits for; a waiter looks at its queue again
// after every wake.
TEvent& ThreadWaitEvent() {
    thread_local TEvent event;
    return event;
}

} // namespace

TPacket TResponseReader::NextPacket() {
    TEvent& wake = ThreadWaitEvent();
    // Leaves the waiting (and gives back a borrowed receiving) on every way out.
    struct TWaiting {
        TResponseReader& reader;
        TClientSideThread* borrowed = nullptr; // the thread whose receiving this call borrowed
        TWinSocketThread::TLending lending = TWinSocketThread::TLending::Refused;
        void Return() {
            if (!borrowed) return;
            bool park = false;
            {
                std::lock_guard lock(reader.shared_->Lock);
                reader.receivingThread_ = {};
                // Parked for the next call, unless another answer is due:
                // the I/O thread then reads it as it comes, while this
                // thread goes on with what it received.
                park = !borrowed->OthersRegistered(&reader);
            }
            std::exchange(borrowed, nullptr)->ReturnReceive(park);
        }
        ~TWaiting() {
            Return();
            std::lock_guard lock(reader.shared_->Lock);
            reader.waiter_ = nullptr;
        }
    } waiting{*this};
    for (;;) {
        {
            std::lock_guard lock(shared_->Lock);
            if (!packets_.empty()) {
                TPacket packet = std::move(packets_.front());
                packets_.pop_front();
                return packet;
            }
            waiter_ = &wake;
            // The thread outlives a borrowing: its destructor waits for the return.
            if (!waiting.borrowed && thread_) {
                waiting.lending = thread_->LendReceive();
                if (waiting.lending != TWinSocketThread::TLending::Refused) {
                    waiting.borrowed = thread_;
                    receivingThread_ = std::this_thread::get_id();
                }
            }
        }
        if (waiting.borrowed) {
            // This thread reads the socket: its packets, and any other's, are
            // routed as they come.
            if (!waiting.borrowed->ReceiveLent(wake, waiting.lending, [this] { return !packets_.empty(); }))
                waiting.Return();
            continue;
        }
        // Another thread receives. A packet that came wins over the end of
        // the connection. A detached reader's thread has set its stop event,
        // so a reader whose answer never came fails here rather than pass
        // for answered.
        WaitForPacketEvent(wake, shared_->StopEvent);
        wake.Reset();
    }
}

std::optional<TPacket> TResponseReader::NextChunk() {
    TPacket packet = NextPacket();
    switch (packet.Kind()) {
    case pkAnswer:
        return packet;
    case pkError:
        throw ERemote("Ошибка сервера:\r\n" +
                      Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(packet.Body()),
                                                    static_cast<size_t>(packet.Length()))));
    default:
        return std::nullopt;
    }
}

bool TResponseReader::ReadResponse(std::vector<uint8_t>& data) {
    data.clear();
    const std::optional<TPacket> packet = NextChunk();
    if (!packet) return false;
    data = PacketBody(*packet);
    return true;
}

bool TResponseReader::ReadResponseShared(TSharedBytes& data) {
    data = {};
    std::optional<TPacket> packet = NextChunk();
    if (!packet) return false;
    data.Size = static_cast<size_t>(packet->Length());
    data.Data = std::move(*packet).ShareBody();
    return true;
}

bool ReadResponseShared(IResponseReader& reader, TSharedBytes& data) {
    if (auto* ours = dynamic_cast<TResponseReader*>(&reader)) return ours->ReadResponseShared(data);
    std::vector<uint8_t> bytes;
    const bool read = reader.ReadResponse(bytes);
    data = TSharedBytes::Of(std::move(bytes));
    return read;
}

void TResponseReader::Cancel() {
    std::lock_guard lock(shared_->Lock);
    if (thread_) thread_->SendEmpty(pkCancel, sequence_, 0, 0);
}

// ---------------------------------------------------------------------------
// TClientSide

TClientSide::TClientSide(TMessageQueue* queue)
    : window_(OwnerQueue(queue), [this](uint32_t message, WPARAM wParam, LPARAM lParam) {
          return WindowProc(message, wParam, lParam);
      }) {
    StartupSockets();
}

TClientSide::~TClientSide() {
    TClientSide::Disconnect();
    try {
        CleanupSockets();
    } catch (const Exception&) {
        // Nothing to report to from a destructor.
    }
}

std::unique_ptr<TClientSideThread> TClientSide::TakeThread() {
    std::lock_guard lock(threadLock_);
    return std::move(thread_);
}

void TClientSide::Connect() {
    if (thread_) Disconnect();
    auto socket = std::make_unique<TWinSocket>();
    socket->Connect(host_, port_, localPortRange_, connectTimeout_);
    socket->SetNoDelay(true);
    socket->SetKeepAliveValues(keepAliveOn_, keepAliveTime_, keepAliveInterval_);
    auto thread = std::make_unique<TClientSideThread>(*this, ++threadCounter_, std::move(socket));
    thread->SetMaxPacketLength(maxPacketLength_);
    thread->Resume();
    std::lock_guard lock(threadLock_);
    thread_ = std::move(thread);
}

void TClientSide::Disconnect() {
    std::unique_ptr<TClientSideThread> thread = TakeThread();
    if (!thread) return;
    if (thread->SocketOpen()) {
        try {
            // The server answers the shutdown by closing, which ends the thread.
            thread->ShutdownSend();
            thread->TerminatedEvent().WaitFor();
        } catch (const Exception&) {
            // The connection is broken already; the thread is stopped below.
        }
    }
    StopAndFree(thread);
}

bool TClientSide::Connected() const {
    std::lock_guard lock(threadLock_);
    return thread_ && thread_->SocketOpen();
}

TClientSideThread& TClientSide::RequestThread() const {
    if (!thread_) throw Exception("Ошибка передачи запроса: нет соединения");
    return *thread_;
}

int32_t TClientSide::NextSequence() noexcept {
    // Numbers wrap after Int32's maximum instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(requestCounter_.fetch_add(1)) + 1u);
}

ComPtr<IResponseReader> TClientSide::Request(int32_t receiver, int32_t command,
                                             std::span<const uint8_t> arguments) {
    std::lock_guard lock(threadLock_);
    TClientSideThread& thread = RequestThread();
    const int32_t sequence = NextSequence();
    // Registered before the request goes out, so the answer always finds it.
    ComPtr<IResponseReader> reader(new TResponseReader(thread, sequence));
    thread.SendBytes(pkRequest, sequence, arguments, receiver, command);
    return reader;
}

std::vector<ComPtr<IResponseReader>> TClientSide::RequestEach(int32_t receiver, int32_t command,
                                                              std::span<const std::span<const uint8_t>> arguments) {
    std::lock_guard lock(threadLock_);
    TClientSideThread& thread = RequestThread();
    std::vector<ComPtr<IResponseReader>> readers;
    std::vector<TOutgoingPacket> packets;
    readers.reserve(arguments.size());
    packets.reserve(arguments.size());
    for (const std::span<const uint8_t> body : arguments) {
        const int32_t sequence = NextSequence();
        readers.emplace_back(new TResponseReader(thread, sequence));
        packets.push_back({pkRequest, sequence, receiver, command, body});
    }
    thread.SendPackets(packets);
    return readers;
}

ComPtr<IResponseReader> TClientSide::RequestNoArgs(int32_t receiver, int32_t command) {
    return Request(receiver, command, {});
}

void TClientSide::ProcessMessages() {
    int32_t receiver = 0;
    int32_t command = 0;
    std::vector<uint8_t> data;
    // A handler may disconnect: the thread is looked at again before every packet.
    while (thread_ && thread_->PopNotification(receiver, command, data)) {
        try {
            DoServerMessage(receiver, command, data);
        } catch (...) {
            // The rest is served by a later message.
            if (thread_ && thread_->HasNotifications()) thread_->PostToWindow(window_, WM_SERVER_MESSAGES);
            throw;
        }
    }
}

void TClientSide::DoServerMessage(int32_t receiver, int32_t command, const std::vector<uint8_t>& data) {
    if (onServerMessage_) onServerMessage_(*this, receiver, command, data);
}

void TClientSide::DoServerDisconnect() {
    if (onServerDisconnect_) onServerDisconnect_(*this);
}

LRESULT TClientSide::WindowProc(uint32_t message, WPARAM, LPARAM lParam) {
    // Only news of the current thread counts; a late message of an earlier one is ignored.
    const bool current = thread_ && thread_->ThreadNumber() == lParam;
    switch (message) {
    case WM_QUERYENDSESSION:
        return 1;
    case WM_SERVER_DISCONNECT:
        if (current) {
            std::unique_ptr<TClientSideThread> thread = TakeThread();
            StopAndFree(thread);
            DoServerDisconnect();
        }
        return 0;
    case WM_SERVER_MESSAGES:
        if (current) ProcessMessages();
        return 0;
    default:
        return 0;
    }
}

} // namespace korvo
