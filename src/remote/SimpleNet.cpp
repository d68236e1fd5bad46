// The shared half of the transport: addresses, packets, the socket with its
// non-blocking transfers, and the I/O thread of a connection. The client
// connection lives in SimpleNetClient.cpp.
#include "remote/SimpleNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/SysUtils.h"
#include "remote/WsaUtils.h"

namespace korvo {

namespace {

int32_t ReadInt32LE(const uint8_t* p) noexcept {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

void WriteInt32LE(uint8_t* p, int32_t value) noexcept {
    const auto v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Keep-alive times are milliseconds; the system takes whole seconds, at least 1.
int KeepAliveSeconds(uint32_t milliseconds) noexcept {
    return static_cast<int>(std::max<uint32_t>(1, milliseconds / 1000 + (milliseconds % 1000 != 0)));
}

// A new blocking IPv4 stream socket; a failure raises the table error.
TSocket NewStreamSocket() {
    return CheckSocketResult(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
}

// Waits until the connect under way on the non-blocking s ends, at most
// timeout; 0 or the socket error code (WSAETIMEDOUT when it does not end).
int32_t WaitForConnect(TSocket s, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WSAETIMEDOUT;
        pollfd wait{s, POLLOUT, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), std::numeric_limits<int>::max())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WSAGetLastError();
        if (ready == 0) return WSAETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return WSAGetLastError();
        return error == 0 ? 0 : WSAErrorFromErrno(error);
    }
}

// Connects s to address; 0 or the socket error code. Connecting to 0.0.0.0
// fails with WSAEADDRNOTAVAIL, as the Windows socket system has it (Linux
// would take it for this machine). A timeout above 0 bounds the wait for
// the peer; s is blocking again afterwards.
int32_t ConnectTo(TSocket s, const sockaddr_in& address, std::chrono::milliseconds timeout) {
    if (address.sin_addr.s_addr == htonl(INADDR_ANY)) return WSAEADDRNOTAVAIL;
    if (timeout.count() <= 0) {
        for (;;) {
            if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
            if (errno != EINTR) return WSAGetLastError();
        }
    }
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return WSAGetLastError();
    int32_t code = 0;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        code = errno == EINPROGRESS || errno == EINTR ? WaitForConnect(s, timeout) : WSAGetLastError();
    if (code == 0 && fcntl(s, F_SETFL, flags) != 0) code = WSAGetLastError();
    return code;
}

int32_t BindTo(TSocket s, int32_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    return bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : WSAGetLastError();
}

// Closes s when the guard goes, unless released.
class SocketGuard {
public:
    explicit SocketGuard(TSocket s) noexcept : s_(s) {}
    ~SocketGuard() {
        if (s_ != INVALID_SOCKET) close(s_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    TSocket Get() const noexcept { return s_; }
    TSocket Release() noexcept { return std::exchange(s_, INVALID_SOCKET); }

private:
    TSocket s_;
};

} // namespace

// ---------------------------------------------------------------------------
// Socket set-up and addresses

void StartupSockets() {
    CheckStartupError(WSAStartup(514));
}

void CleanupSockets() {
    if (const int32_t code = WSACleanup(); code != 0)
        throw ESimpleNet(Format("Windows socket error: %s (%d), on API '%s'",
                                {SysSocketErrorMessage(code), code, "WSACleanup"}));
}

TMessageQueue& OwnerQueue(TMessageQueue* queue) {
    if (!queue) queue = TMessageQueue::Current();
    if (!queue) throw EInvalidOperation("No message queue on this thread");
    return *queue;
}

in_addr ResolveHostName(const std::string& name) {
    in_addr result{};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return result;
}

sockaddr_in ParseHostAddress(std::string host, int32_t port, bool anyWhenEmpty) {
    size_t digits = host.size();
    while (digits > 0 && host[digits - 1] >= '0' && host[digits - 1] <= '9')
        --digits;
    if (digits < host.size() && digits >= 1 && host[digits - 1] == ':') {
        port = StrToInt(std::string_view(host).substr(digits));
        host.erase(digits - 1);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!host.empty()) {
        if (inet_aton(host.c_str(), &address.sin_addr) == 0) address.sin_addr = ResolveHostName(host);
    } else {
        address.sin_addr.s_addr = htonl(anyWhenEmpty ? INADDR_ANY : INADDR_LOOPBACK);
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

TPortRange MakePortRange(int32_t a, int32_t b) {
    return a <= b ? TPortRange{a, b} : TPortRange{b, a};
}

bool PortRangeIsEmpty(const TPortRange& range) {
    return range.Lowest == 0 && range.Highest == 0;
}

// ---------------------------------------------------------------------------
// Packets

void TPacket::TFree::operator()(uint8_t* block) const noexcept {
    std::free(block);
}

namespace {

// A packet block of size bytes; std::bad_alloc when there is no memory.
uint8_t* AllocatePacketBlock(uint8_t* block, size_t size) {
    auto* grown = static_cast<uint8_t*>(std::realloc(block, size));
    if (!grown) throw std::bad_alloc();
    return grown;
}

} // namespace

int32_t TPacket::HeaderWord(int index) const noexcept {
    return ReadInt32LE(block_.get() + 4 * index);
}

TPacket MakePacket(int32_t kind, int32_t sequence, int32_t receiver, int32_t command, const void* body,
                   size_t length) {
    if (length > size_t(std::numeric_limits<int32_t>::max()) - PacketHeaderSize)
        throw EInvalidArgument("Packet body too long");
    const auto bodyLength = static_cast<int32_t>(length);
    TPacket packet(TPacket::TBlock(AllocatePacketBlock(nullptr, PacketHeaderSize + length)));
    uint8_t* header = packet.block_.get();
    WriteInt32LE(header, kind);
    WriteInt32LE(header + 4, sequence);
    WriteInt32LE(header + 8, receiver);
    WriteInt32LE(header + 12, command);
    WriteInt32LE(header + 16, bodyLength);
    if (length != 0) std::memcpy(packet.Body(), body, length);
    return packet;
}

bool TBodyBudget::TryTake(const void* body, size_t bytes, size_t most, const TEvicted& evicted) {
    std::vector<TEvicted> told;
    bool taken = false;
    {
        std::lock_guard lock(lock_);
        TClaim& claim = claims_[body];
        if (!claim.Evicted) claim.Evicted = evicted;
        // The bytes beyond the limit once those that lost their room gave it back.
        const auto missing = [&] {
            const size_t after = used_ - leaving_ + bytes;
            return after > limit_ ? after - limit_ : 0;
        };
        while (!claim.Lost && missing() > 0) {
            auto largest = claims_.end();
            for (auto each = claims_.begin(); each != claims_.end(); ++each)
                if (!each->second.Lost && each->second.Charged > most &&
                    (largest == claims_.end() || each->second.Charged > largest->second.Charged))
                    largest = each;
            if (largest == claims_.end()) break;
            largest->second.Lost = true;
            leaving_ += largest->second.Charged;
            told.push_back(largest->second.Evicted);
        }
        taken = !claim.Lost && missing() == 0;
        if (taken) {
            used_ += bytes;
            claim.Charged += bytes;
        } else if (claim.Charged == 0) {
            claims_.erase(body);
        }
    }
    for (const TEvicted& call : told)
        if (call) call();
    return taken;
}

void TBodyBudget::Give(const void* body, size_t bytes) noexcept {
    std::lock_guard lock(lock_);
    const auto found = claims_.find(body);
    if (found == claims_.end()) return;
    TClaim& claim = found->second;
    bytes = std::min(bytes, claim.Charged);
    claim.Charged -= bytes;
    used_ -= bytes;
    if (claim.Lost) leaving_ -= bytes;
    if (claim.Charged == 0) claims_.erase(found);
}

size_t TBodyBudget::Used() const {
    std::lock_guard lock(lock_);
    return used_;
}

TIncomingPacket::TIncomingPacket(const uint8_t* header, std::shared_ptr<TBodyBudget> budget,
                                 TBodyBudget::TEvicted evicted, TBodyLedger ledger)
    : budget_(std::move(budget)), evicted_(std::move(evicted)), ledger_(std::move(ledger)) {
    const int32_t length = ReadInt32LE(header + 16);
    KORVO_ASSERT(length >= 0 && length <= std::numeric_limits<int32_t>::max() - PacketHeaderSize);
    length_ = static_cast<size_t>(length);
    capacity_ = std::min(length_, InitialBodyRoom);
    // Without room in the budget the block starts empty; Room refuses then.
    if (!Charge(capacity_)) capacity_ = 0;
    try {
        block_.reset(AllocatePacketBlock(nullptr, PacketHeaderSize + capacity_));
    } catch (...) {
        ReturnBudget();
        throw;
    }
    std::memcpy(block_.get(), header, PacketHeaderSize);
}

TIncomingPacket::~TIncomingPacket() {
    ReturnBudget();
}

bool TIncomingPacket::Charge(size_t capacity) {
    const size_t due = budget_ ? budget_->Chargeable(capacity) : 0;
    if (due > charged_) {
        if (!budget_->TryTake(this, due - charged_, budget_->Chargeable(length_), evicted_)) return false;
    }
    if (ledger_.Line && capacity > ledgerCharged_) {
        if (!ledger_.Line->TryCharge(capacity - ledgerCharged_)) {
            if (due > charged_) budget_->Give(this, due - charged_);
            if (ledger_.Refused) std::exchange(ledger_.Refused, nullptr)();
            return false;
        }
        ledgerCharged_ = capacity;
    }
    charged_ = std::max(charged_, due);
    return true;
}

void TIncomingPacket::ReturnBudget() noexcept {
    if (budget_ && charged_ != 0) budget_->Give(this, charged_);
    charged_ = 0;
    if (ledger_.Line && ledgerCharged_ != 0) ledger_.Line->Release(ledgerCharged_);
    ledgerCharged_ = 0;
}

std::span<uint8_t> TIncomingPacket::Room(size_t waiting) {
    KORVO_ASSERT(!Complete());
    size_t wanted = received_ < capacity_ ? capacity_ : std::max(capacity_ * 2, InitialBodyRoom);
    wanted = std::min(length_, std::max(wanted, received_ + std::min(waiting, length_ - received_)));
    if (wanted > capacity_) {
        const size_t chargedBefore = charged_;
        const size_t ledgerChargedBefore = ledgerCharged_;
        if (!Charge(wanted)) return {};
        // realloc frees the old block only when it succeeds; on failure block_ still owns it.
        uint8_t* block = nullptr;
        try {
            block = AllocatePacketBlock(block_.get(), PacketHeaderSize + wanted);
        } catch (...) {
            if (budget_) budget_->Give(this, charged_ - chargedBefore);
            charged_ = chargedBefore;
            if (ledger_.Line) ledger_.Line->Release(ledgerCharged_ - ledgerChargedBefore);
            ledgerCharged_ = ledgerChargedBefore;
            throw;
        }
        static_cast<void>(block_.release());
        block_.reset(block);
        capacity_ = wanted;
    }
    return {block_.get() + PacketHeaderSize + received_, capacity_ - received_};
}

TPacket TIncomingPacket::Take() {
    KORVO_ASSERT(Complete() && block_);
    // A whole packet is the owner's to hold (and to count) from here on.
    ReturnBudget();
    return TPacket(std::move(block_));
}

std::vector<uint8_t> PacketBody(const TPacket& packet) {
    return {packet.Body(), packet.Body() + packet.Length()};
}

std::shared_ptr<const uint8_t[]> TPacket::ShareBody() && {
    const std::shared_ptr<const uint8_t[]> block(block_.release(), TFree{});
    return {block, block.get() + PacketHeaderSize};
}

TSharedBytes TSharedBytes::Of(std::vector<uint8_t> bytes) {
    const auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return {{owner, owner->data()}, owner->size()};
}

// ---------------------------------------------------------------------------
// TPacketReceiver

namespace {

// The bytes that wait unread on the socket; 0 when it cannot tell.
size_t WaitingBytes(TSocket socket) noexcept {
    int waiting = 0;
    return ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<size_t>(waiting) : 0;
}

// One read of what the socket holds into room (with wait, of a blocking
// socket, once bytes came): the byte count, 0 at the end of the stream, -1
// when nothing waits, -2 on failure (error set).
ssize_t ReadSome(TSocket socket, std::span<uint8_t> room, int32_t& error, bool wait = false) {
    for (;;) {
        const ssize_t got = recv(socket, room.data(), room.size(), wait ? 0 : MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        error = WSAGetLastError();
        return -2;
    }
}

} // namespace

TPacketReceiver::TStep TPacketReceiver::DeliverBuffered(TSocket socket, int32_t maxLength, TPacketSink& sink,
                                                        bool& delivered,
                                                        const std::shared_ptr<TBodyBudget>& budget) {
    for (;;) {
        if (body_) {
            // The buffered start of a long body goes into its block.
            const size_t buffered = end_ - start_;
            if (buffered == 0) return TStep::Go;
            const std::span<uint8_t> room = body_->Room(buffered + WaitingBytes(socket));
            if (room.empty()) return TStep::OverBudget;
            const size_t taken = std::min(room.size(), buffered);
            std::memcpy(room.data(), buffer_.get() + start_, taken);
            body_->RoomFilled(taken);
            start_ += taken;
            if (!body_->Complete()) continue;
            TPacket packet = body_->Take();
            body_.reset();
            delivered = true;
            if (!sink.PacketArrived(std::move(packet))) return TStep::Stop;
            continue;
        }
        if (end_ - start_ < size_t(PacketHeaderSize)) return TStep::Go;
        // A header: what it announces is checked before anything is allocated.
        const uint8_t* header = buffer_.get() + start_;
        const int32_t length = ReadInt32LE(header + 16);
        if (length < 0 || length > maxLength) return TStep::Bad;
        const size_t size = PacketHeaderSize + static_cast<size_t>(length);
        if (end_ - start_ < size) {
            body_.emplace(header, budget, evicted_, ledger_);
            start_ += PacketHeaderSize;
            continue;
        }
        TPacket packet(TPacket::TBlock(AllocatePacketBlock(nullptr, size)));
        std::memcpy(packet.block_.get(), header, size);
        start_ += size;
        delivered = true;
        if (!sink.PacketArrived(std::move(packet))) return TStep::Stop;
    }
}

TPacketReceiver::TStatus TPacketReceiver::Receive(TSocket socket, int32_t maxLength, TPacketSink& sink,
                                                  int32_t& error, bool waitForBytes,
                                                  const std::shared_ptr<TBodyBudget>& budget) {
    const TStatus status = ReceiveSome(socket, maxLength, sink, error, waitForBytes, budget);
    stopped_ = status == TStatus::Stopped;
    return status;
}

TPacketReceiver::TStatus TPacketReceiver::ReceiveSome(TSocket socket, int32_t maxLength, TPacketSink& sink,
                                                      int32_t& error, bool waitForBytes,
                                                      const std::shared_ptr<TBodyBudget>& budget) {
    if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(BufferSize);
    // A read that did not fill its room took everything there was.
    bool drained = false;
    // Only a read before anything was handed out may wait.
    bool delivered = false;
    for (;;) {
        switch (DeliverBuffered(socket, maxLength, sink, delivered, budget)) {
        case TStep::Stop:
            return TStatus::Stopped;
        case TStep::Bad:
            return TStatus::BadLength;
        case TStep::OverBudget:
            return TStatus::OverBudget;
        case TStep::Go:
            break;
        }
        if (drained) return TStatus::Drained;
        std::span<uint8_t> room;
        if (body_) {
            // The rest of a long body, straight into its block.
            room = body_->Room(WaitingBytes(socket));
            if (room.empty()) return TStatus::OverBudget;
        } else {
            if (start_ == end_) {
                start_ = end_ = 0;
            } else if (start_ != 0) {
                std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
                end_ -= start_;
                start_ = 0;
            }
            room = {buffer_.get() + end_, BufferSize - end_};
        }
        const ssize_t got = ReadSome(socket, room, error, waitForBytes && !delivered);
        waitForBytes = false;
        if (got == 0) return TStatus::PeerClosed;
        if (got == -1) return TStatus::Drained;
        if (got < 0) return TStatus::Failed;
        const auto count = static_cast<size_t>(got);
        drained = count < room.size();
        if (!body_) {
            end_ += count;
            continue;
        }
        body_->RoomFilled(count);
        if (body_->Complete()) {
            TPacket packet = body_->Take();
            body_.reset();
            delivered = true;
            if (!sink.PacketArrived(std::move(packet))) return TStatus::Stopped;
        }
    }
}

// ---------------------------------------------------------------------------
// TWinSocket

TWinSocket::~TWinSocket() {
    Close();
}

void TWinSocket::Connect(const std::string& host, int32_t port, TPortRange localPortRange,
                         std::chrono::milliseconds timeout) {
    if (IsOpen()) throw ESimpleNet("Ошибка соединения: соединение уже установлено");
    TSocket connected = INVALID_SOCKET;
    if (PortRangeIsEmpty(localPortRange)) {
        SocketGuard s(NewStreamSocket());
        CheckSocketError(ConnectTo(s.Get(), ParseHostAddress(host, port, false), timeout));
        connected = s.Release();
    } else {
        int32_t p = localPortRange.Lowest;
        for (;;) {
            SocketGuard s(NewStreamSocket());
            const int32_t bound = BindTo(s.Get(), p);
            ++p;
            if (bound != 0) {
                if (p <= localPortRange.Highest) continue;
                CheckSocketError(bound);
            }
            const int32_t code = ConnectTo(s.Get(), ParseHostAddress(host, port, false), timeout);
            if (code == WSAEADDRINUSE && p <= localPortRange.Highest) continue;
            CheckSocketError(code);
            connected = s.Release();
            break;
        }
    }
    // The socket stays blocking, as connect was: every transfer asks not to wait, and a thread waiting for
    // an answer waits in the read itself.
    Opened(connected);
    blocking_ = true;
}

void TWinSocket::Opened(TSocket s) {
    peer_ = {};
    socklen_t size = sizeof peer_;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer_), &size) != 0) peer_ = {};
    std::lock_guard lock(peerLock_);
    handle_.store(s, std::memory_order_release);
    peerAddress_.clear();
    peerHostName_.clear();
}

void TWinSocket::Close() {
    const TSocket s = handle_.exchange(INVALID_SOCKET, std::memory_order_acq_rel);
    if (s != INVALID_SOCKET) close(s);
    send_ = {};
    receive_ = {};
    std::lock_guard lock(peerLock_);
    peerAddress_.clear();
    peerHostName_.clear();
}

void TWinSocket::Bind(int32_t port) {
    if (IsOpen()) throw ESimpleNet("Ошибка соединения: соединение уже установлено");
    SocketGuard s(CheckSocketResult(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP)));
    const int reuse = 1;
    CheckSocketResult(setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse));
    CheckSocketError(BindTo(s.Get(), port));
    Opened(s.Release());
}

void TWinSocket::Listen(int backlog) {
    CheckSocketResult(listen(Handle(), backlog));
}

std::unique_ptr<TWinSocket> TWinSocket::Accept() {
    TSocket accepted = INVALID_SOCKET;
    do {
        accepted = accept4(Handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (accepted == INVALID_SOCKET && errno == EINTR);
    if (accepted == INVALID_SOCKET) return nullptr;
    auto socket = std::make_unique<TWinSocket>();
    socket->Opened(accepted);
    if (keepAliveOn_) socket->SetKeepAliveValues(keepAliveOn_, keepAliveTime_, keepAliveInterval_);
    return socket;
}

int32_t TWinSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (!IsOpen() || getsockname(Handle(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

std::string TWinSocket::PeerAddress() {
    std::lock_guard lock(peerLock_);
    if (peerAddress_.empty() && IsOpen()) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &peer_.sin_addr, text, sizeof text)) peerAddress_ = text;
    }
    return peerAddress_;
}

std::string TWinSocket::PeerHostName() {
    {
        std::lock_guard lock(peerLock_);
        if (!peerHostName_.empty() || !IsOpen()) return peerHostName_;
    }
    // The lookup may take long: it runs without the lock, over the address
    // kept since the socket opened.
    char host[1025] = {};
    char service[32] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_, host, sizeof host, service,
                    sizeof service, NI_NOFQDN | NI_NUMERICSERV) != 0)
        return {};
    std::lock_guard lock(peerLock_);
    if (peerHostName_.empty() && IsOpen()) peerHostName_ = host;
    return peerHostName_;
}

void TWinSocket::ShutdownSend() {
    CheckSocketResult(shutdown(Handle(), SHUT_WR));
}

void TWinSocket::SetNoDelay(bool on) {
    const int value = on ? 1 : 0;
    CheckSocketResult(setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value));
}

bool TWinSocket::SetKeepAliveValues(bool on, uint32_t time, uint32_t interval) {
    bool applied = false;
    if (IsOpen() && on != keepAliveOn_) {
        const TSocket s = Handle();
        const int enable = on ? 1 : 0;
        const int idle = KeepAliveSeconds(time);
        const int every = KeepAliveSeconds(interval);
        applied = setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &enable, sizeof enable) == 0 &&
                  (!on || (setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
                           setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &every, sizeof every) == 0));
    }
    StoreKeepAliveValues(on, time, interval);
    return applied;
}

void TWinSocket::StoreKeepAliveValues(bool on, uint32_t time, uint32_t interval) noexcept {
    keepAliveOn_ = on;
    keepAliveTime_ = time;
    keepAliveInterval_ = interval;
}

short TWinSocket::PollEvents() const noexcept {
    short events = 0;
    if (selectedEvents_ & (FD_READ | FD_ACCEPT) || receive_.running) events |= POLLIN;
    if (selectedEvents_ & FD_CLOSE) events |= POLLRDHUP;
    if (selectedEvents_ & FD_WRITE || (send_.running && send_.position < send_.end)) events |= POLLOUT;
    return events;
}

uint32_t TWinSocket::EnumEvents(short revents) const {
    uint32_t events = 0;
    if (revents & POLLIN) events |= FD_READ | FD_ACCEPT;
    if (revents & POLLOUT) events |= FD_WRITE;
    if (revents & POLLERR) {
        events |= FD_CLOSE;
    } else if (revents & (POLLHUP | POLLRDHUP)) {
        // The peer closed: it counts once every byte it sent has been read
        // and a receive that completed has been checked, so that no packet
        // sent before the close is lost.
        int unread = 0;
        const bool received = receive_.running && receive_.position >= receive_.end;
        if ((ioctl(Handle(), FIONREAD, &unread) != 0 || unread == 0) && !received) events |= FD_CLOSE;
    }
    return events & selectedEvents_;
}

bool TWinSocket::SendSignalled(short revents) const noexcept {
    return send_.running && (send_.position >= send_.end || (revents & POLLOUT));
}

bool TWinSocket::ReceiveSignalled(short revents) const noexcept {
    return receive_.running && (receive_.position >= receive_.end || (revents & POLLIN));
}

bool TWinSocket::TransferCompleted() const noexcept {
    return (send_.running && send_.position >= send_.end) ||
           (receive_.running && receive_.position >= receive_.end);
}

void TWinSocket::BeginSend(const uint8_t* start, size_t length) {
    send_ = {start, start + length, true};
    IssueSend();
}

void TWinSocket::BeginReceive(uint8_t* start, size_t length) {
    receive_ = {start, start + length, true};
    IssueReceive();
}

bool TWinSocket::CheckSendDone() {
    if (send_.position < send_.end) IssueSend();
    // A failure closed the socket (and cleared the transfer): not done.
    if (!IsOpen() || send_.position < send_.end) return false;
    send_.running = false;
    return true;
}

bool TWinSocket::CheckReceiveDone() {
    if (receive_.position < receive_.end) IssueReceive();
    // A failure closed the socket (and cleared the transfer): not done.
    if (!IsOpen() || receive_.position < receive_.end) return false;
    receive_.running = false;
    return true;
}

// One non-blocking step of each transfer: what the system takes now. Would
// block: nothing (poll reports when to go on). A failure goes to OnError.
void TWinSocket::IssueSend() {
    while (IsOpen() && send_.position < send_.end) {
        const ssize_t sent =
            send(Handle(), send_.position, size_t(send_.end - send_.position), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            send_.position += sent;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Failed(WSAGetLastError());
        return;
    }
}

void TWinSocket::IssueReceive() {
    while (IsOpen() && receive_.position < receive_.end) {
        const ssize_t got =
            recv(Handle(), receive_.position, size_t(receive_.end - receive_.position), MSG_DONTWAIT);
        if (got > 0) {
            receive_.position += got;
            return;
        }
        if (got < 0 && errno == EINTR) continue;
        // The end of the stream: the peer closed. Normally its close is
        // served first, once everything before it was read.
        if (got == 0)
            Failed(0);
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            Failed(WSAGetLastError());
        return;
    }
}

void TWinSocket::Failed(int32_t code) {
    if (onError_) onError_(code);
}

// ---------------------------------------------------------------------------
// TSafeThread

TSafeThread::TSafeThread(int32_t threadNumber)
    : threadNumber_(threadNumber), shared_(std::make_shared<TSafeThreadShared>()) {}

TSafeThread::~TSafeThread() {
    StopAndWait();
}

void TSafeThread::Resume() {
    if (thread_.joinable()) return;
    terminatedEvent_.Reset();
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        terminatedEvent_.Set();
        throw;
    }
}

void TSafeThread::Run() noexcept {
    try {
        Execute();
    } catch (...) {
        // An exception ends the thread; the terminated event is set below.
    }
    terminatedEvent_.Set();
}

void TSafeThread::PostToWindow(TMessageWindow& window, uint32_t message) {
    window.Post(message, 0, static_cast<LPARAM>(threadNumber_));
}

void TSafeThread::StopAndWait() {
    stopping_.store(true, std::memory_order_release);
    StopEvent().Set();
    terminatedEvent_.WaitFor();
    if (thread_.joinable()) thread_.join();
}

void WaitForPacketEvent(const TEvent& event, const TEvent& stopEvent) {
    int served = -1;
    try {
        served = WaitForEvents({&event, &stopEvent});
    } catch (const EOSError&) {
        // A failed wait counts as a broken one.
    }
    if (served != 0)
        throw ESimpleNet(
            "Ошибка чтения данных: сбой ожидания пакета данных (возможно, разорвано соединение)");
}

// ---------------------------------------------------------------------------
// TWinSocketThread

TWinSocketThread::TWinSocketThread(int32_t number, std::unique_ptr<TWinSocket> socket)
    : TSafeThread(number), socket_(std::move(socket)) {
    KORVO_ASSERT_MSG(socket_ != nullptr, "Object not initialized");
    socket_->SetOnError([this](int32_t code) { CloseConnection(code); });
    OpenWaitSet();
}

TWinSocketThread::~TWinSocketThread() {
    StopAndWait();
    WaitReceiveReturned();
    if (waitSet_ >= 0) close(waitSet_);
    if (reclaimTimer_ >= 0) close(reclaimTimer_);
}

namespace {

// The most packets one gathered write takes from a queue.
constexpr size_t MaxGatheredPackets = 32;

// The header words of a packet into header.
void WriteHeader(uint8_t* header, const TOutgoingPacket& packet) {
    WriteInt32LE(header, packet.Kind);
    WriteInt32LE(header + 4, packet.Sequence);
    WriteInt32LE(header + 8, packet.Receiver);
    WriteInt32LE(header + 12, packet.Command);
    WriteInt32LE(header + 16, static_cast<int32_t>(packet.Body.size()));
}

// One gathered write of the parts without blocking: the bytes sent, 0 when
// the socket takes nothing now, -1 on failure (errno set).
ssize_t WriteGathered(TSocket socket, iovec* parts, size_t count) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

} // namespace

void TWinSocketThread::SendPackets(std::span<const TOutgoingPacket> packets) {
    for (const TOutgoingPacket& packet : packets)
        if (packet.Body.size() > size_t(std::numeric_limits<int32_t>::max()) - PacketHeaderSize)
            throw EInvalidArgument("Packet body too long");
    std::lock_guard lock(sendLock_);
    size_t next = 0;     // the first packet not sent completely
    size_t nextSent = 0; // bytes of it sent
    if (sendQueue_.empty() && socket_->IsOpen()) {
        // Nothing goes before them: what the socket takes now is sent from
        // this thread, sparing the I/O thread a wake-up; it sends the rest.
        // A failure is met by the I/O thread's own send.
        while (next < packets.size()) {
            const size_t count = std::min(packets.size() - next, MaxGatheredPackets);
            uint8_t headers[MaxGatheredPackets][PacketHeaderSize];
            iovec parts[2 * MaxGatheredPackets];
            size_t partCount = 0, total = 0;
            for (size_t i = 0; i < count; ++i) {
                const TOutgoingPacket& packet = packets[next + i];
                WriteHeader(headers[i], packet);
                parts[partCount++] = {headers[i], PacketHeaderSize};
                if (!packet.Body.empty())
                    parts[partCount++] = {const_cast<uint8_t*>(packet.Body.data()), packet.Body.size()};
                total += PacketHeaderSize + packet.Body.size();
            }
            const ssize_t sent = WriteGathered(socket_->Handle(), parts, partCount);
            size_t left = sent > 0 ? static_cast<size_t>(sent) : 0;
            while (next < packets.size() && left >= PacketHeaderSize + packets[next].Body.size())
                left -= PacketHeaderSize + packets[next++].Body.size();
            nextSent = left;
            if (sent <= 0 || static_cast<size_t>(sent) < total) break;
        }
        if (next == packets.size()) return;
    }
    const bool wasEmpty = sendQueue_.empty();
    for (size_t i = next; i < packets.size(); ++i) {
        const TOutgoingPacket& packet = packets[i];
        TPacket copy = MakePacket(packet.Kind, packet.Sequence, packet.Receiver, packet.Command, packet.Body.data(),
                                  packet.Body.size());
        CountUnsent(copy, true);
        sendQueue_.push_back(std::move(copy));
    }
    if (wasEmpty) {
        firstSent_ = nextSent;
        wakeEvent_.Set();
    }
}

void TWinSocketThread::Send(int32_t kind, int32_t sequence, int32_t receiver, int32_t command,
                            const void* body, size_t length) {
    const TOutgoingPacket packet{kind, sequence, receiver, command,
                                 {static_cast<const uint8_t*>(body), body ? length : 0}};
    SendPackets({&packet, 1});
}

void TWinSocketThread::CountUnsent(const TPacket& packet, bool queued) noexcept {
    const size_t size = HeldSize(packet);
    const bool notification = packet.Kind() == pkNotification;
    if (queued) {
        unsentBytes_.fetch_add(size, std::memory_order_acq_rel);
        if (notification) unsentNotificationBytes_.fetch_add(size, std::memory_order_acq_rel);
        Hold(size);
    } else {
        unsentBytes_.fetch_sub(size, std::memory_order_acq_rel);
        if (notification) unsentNotificationBytes_.fetch_sub(size, std::memory_order_acq_rel);
        Release(size);
    }
}

void TWinSocketThread::Hold(size_t bytes) noexcept {
    heldBytes_.fetch_add(bytes, std::memory_order_acq_rel);
    if (ledgerLine_) ledgerLine_->Charge(bytes);
}

void TWinSocketThread::Release(size_t bytes) noexcept {
    if (ledgerLine_) ledgerLine_->Release(bytes);
    const size_t before = heldBytes_.fetch_sub(bytes, std::memory_order_acq_rel);
    const size_t resume = ResumeHeldBytes();
    if (maxHeldBytes_ != 0 && before > resume && before - bytes <= resume) wakeEvent_.Set();
}

int32_t TWinSocketThread::FlushQueue() {
    while (!sendQueue_.empty() && socket_->IsOpen()) {
        const size_t count = std::min(sendQueue_.size(), MaxGatheredPackets);
        iovec parts[MaxGatheredPackets];
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            const TPacket& packet = sendQueue_[i];
            const size_t skip = i == 0 ? firstSent_ : 0;
            parts[i] = {const_cast<uint8_t*>(packet.Data()) + skip, packet.Size() - skip};
            total += parts[i].iov_len;
        }
        const ssize_t sent = WriteGathered(socket_->Handle(), parts, count);
        if (sent < 0) return WSAGetLastError();
        size_t left = static_cast<size_t>(sent);
        while (!sendQueue_.empty() && left >= sendQueue_.front().Size() - firstSent_) {
            left -= sendQueue_.front().Size() - firstSent_;
            CountUnsent(sendQueue_.front(), false);
            sendQueue_.pop_front();
            firstSent_ = 0;
        }
        firstSent_ += left;
        if (static_cast<size_t>(sent) < total) return 0; // the socket is full: POLLOUT tells when to go on
    }
    if (sendQueue_.empty() && std::exchange(shutdownPending_, false) && socket_->IsOpen())
        socket_->ShutdownSend();
    return 0;
}

void TWinSocketThread::SendBytes(int32_t kind, int32_t sequence, std::span<const uint8_t> body,
                                 int32_t receiver, int32_t command) {
    const TOutgoingPacket packet{kind, sequence, receiver, command, body};
    SendPackets({&packet, 1});
}

void TWinSocketThread::SendEmpty(int32_t kind, int32_t sequence, int32_t receiver, int32_t command) {
    const TOutgoingPacket packet{kind, sequence, receiver, command, {}};
    SendPackets({&packet, 1});
}

void TWinSocketThread::WaitFor(const TEvent& event) const {
    WaitForPacketEvent(event, StopEvent());
}

void TWinSocketThread::CloseConnection(int32_t) {
    if (socket_->Blocking()) {
        // A borrower may wait in the socket's read, holding the receive
        // lock: shutting the socket down both ways ends that read first.
        std::lock_guard sending(sendLock_);
        if (socket_->IsOpen()) shutdown(socket_->Handle(), SHUT_RDWR);
    }
    bool closed = false;
    {
        std::lock_guard receiving(receiveLock_);
        std::lock_guard lock(CriticalSection());
        std::lock_guard sending(sendLock_);
        if (socket_->IsOpen()) {
            uint8_t urgent = 0;
            while (recv(socket_->Handle(), &urgent, 1, MSG_OOB | MSG_DONTWAIT) > 0) {
            }
            socket_->Close();
            closed = true;
        }
    }
    // Waiters are released once the socket is closed, so a failed wait
    // never sees the connection still open.
    StopEvent().Set();
    Terminate();
    if (closed) Disconnected();
}

void TWinSocketThread::ShutdownSend() {
    // Under the send lock: the socket is closed under it too. Packets still
    // queued go out first: the I/O thread shuts down once the queue is empty.
    std::lock_guard lock(sendLock_);
    if (!socket_->IsOpen()) return;
    if (!sendQueue_.empty()) {
        shutdownPending_ = true;
        return;
    }
    socket_->ShutdownSend();
}

void TWinSocketThread::Execute() {
    try {
        Serve();
    } catch (...) {
        // Waiters are released and the owner told as for any other end.
        CloseConnection(0);
        throw;
    }
}

namespace {

// What the I/O thread waits for, in the order of service.
enum TWaitSource : uint32_t { wsStop, wsReclaim, wsWake, wsSocket, wsCount };

uint32_t EpollEvents(short events) noexcept {
    return (events & POLLIN ? EPOLLIN : 0u) | (events & POLLRDHUP ? EPOLLRDHUP : 0u) |
           (events & POLLOUT ? EPOLLOUT : 0u);
}

} // namespace

void TWinSocketThread::OpenWaitSet() {
    waitSet_ = epoll_create1(EPOLL_CLOEXEC);
    if (waitSet_ < 0) RaiseLastOSError();
    // The reclaim timer joins the set when the receiving is first parked.
    const int events[] = {StopEvent().Handle(), -1, wakeEvent_.Handle(), socket_->Handle()};
    for (uint32_t source = wsStop; source < wsCount; ++source) {
        // A socket that is closed already.
        if (events[source] < 0) continue;
        epoll_event event{source == wsSocket ? 0u : uint32_t(EPOLLIN), {}};
        event.data.u32 = source;
        if (epoll_ctl(waitSet_, EPOLL_CTL_ADD, events[source], &event) != 0) {
            const int error = errno;
            close(waitSet_);
            waitSet_ = -1;
            errno = error;
            RaiseLastOSError();
        }
    }
}

short TWinSocketThread::WantedInterest() {
    const bool heldBack = ReceiveHeldBack();
    const bool watch = !receiveLent_ && !parked_ && !heldBack;
    // Lent to a wait set, the peer's close is watched still: see Serve.
    const bool watchClose = receiveLent_ && lentToWaitSet_ && !heldBack;
    std::lock_guard sending(sendLock_);
    return static_cast<short>((watch ? POLLIN | POLLRDHUP : watchClose ? POLLRDHUP : 0) |
                              (sendQueue_.empty() ? 0 : POLLOUT));
}

void TWinSocketThread::RefreshInterest() {
    const short wanted = WantedInterest();
    if (wanted == socketInterest_ || waitSet_ < 0 || !socket_->IsOpen()) return;
    epoll_event event{EpollEvents(wanted), {}};
    event.data.u32 = wsSocket;
    // Only a closed socket makes it fail; the thread then ends anyway.
    if (epoll_ctl(waitSet_, EPOLL_CTL_MOD, socket_->Handle(), &event) == 0) socketInterest_ = wanted;
}

void TWinSocketThread::Serve() {
    if (!socket_->IsOpen()) CheckSocketError(WSAENOTSOCK);
    while (!Terminated() && socket_->IsOpen()) {
        // What to watch. Held back or lent, the socket is not watched for
        // data nor for the peer's close (which counts only once everything
        // before it was read).
        bool watch = false;
        bool watchClose = false;
        {
            std::lock_guard lock(CriticalSection());
            RefreshInterest();
            watch = (socketInterest_ & POLLIN) != 0;
            watchClose = !watch && (socketInterest_ & POLLRDHUP) != 0;
        }
        bool buffered = false;
        if (watch) {
            std::lock_guard receiving(receiveLock_);
            buffered = receiver_.HasBuffered();
        }
        // Packets left in the buffer by a held-back receive go on at once.
        epoll_event events[wsCount];
        int count = -1;
        do {
            count = epoll_wait(waitSet_, events, wsCount, buffered ? 0 : -1);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            CloseConnection(WSAGetLastError());
            continue;
        }
        bool ready[wsCount] = {};
        uint32_t revents = 0;
        for (int i = 0; i < count; ++i) {
            ready[events[i].data.u32] = true;
            if (events[i].data.u32 == wsSocket) revents = events[i].events;
        }
        if (ready[wsStop]) {
            CloseConnection(0);
        } else if (ready[wsReclaim]) {
            uint64_t expirations = 0;
            static_cast<void>(read(reclaimTimer_, &expirations, sizeof expirations));
            std::lock_guard lock(CriticalSection());
            reclaimArmed_ = false;
            ReclaimParked();
        } else if (ready[wsWake]) {
            // The send queue grew from empty, or the held bytes fell (the
            // next turn watches the socket again).
            int32_t error = 0;
            {
                std::lock_guard sending(sendLock_);
                wakeEvent_.Reset();
                error = FlushQueue();
            }
            if (error != 0) CloseConnection(error);
        } else if (revents & EPOLLERR) {
            CloseConnection(0);
        } else if (watch && (buffered || (revents & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)))) {
            // A thread the receiving is lent to may be reading now: the bytes
            // are its, and the next turn stops watching them.
            std::unique_lock receiving(receiveLock_, std::try_to_lock);
            if (!receiving.owns_lock()) continue;
            bool lent = false;
            {
                std::lock_guard lock(CriticalSection());
                lent = receiveLent_;
            }
            if (!lent) ReceiveNow();
        } else if (watchClose && (revents & (EPOLLRDHUP | EPOLLHUP))) {
            // The peer closed while a thread waiting for many connections
            // borrows the receiving: what is left is read here, in turn with
            // that thread, so that the end is seen without its help.
            std::unique_lock receiving(receiveLock_, std::try_to_lock);
            if (receiving.owns_lock()) ReceiveNow();
        } else if (revents & EPOLLOUT) {
            int32_t error = 0;
            {
                std::lock_guard sending(sendLock_);
                error = FlushQueue();
            }
            if (error != 0) CloseConnection(error);
        } else if (!watch && (revents & EPOLLHUP)) {
            CloseConnection(0); // closed both ways unwatched: what is held can never go out
        }
    }
}

bool TWinSocketThread::ReceiveHeldBack() noexcept {
    if (maxHeldBytes_ != 0) {
        const size_t held = HeldBytes();
        if (held > maxHeldBytes_)
            heldBack_ = true;
        else if (held <= ResumeHeldBytes())
            heldBack_ = false;
    }
    if (heldBack_ || ReceiveQueueFull()) return true;
    // The line's own bound is the one above; its holder's and the server's
    // room wake the thread when it comes back.
    return ledgerLine_ && ledgerLine_->RoomWanted(0, false);
}

bool TWinSocketThread::PacketArrived(TPacket packet) {
    ++arrived_;
    PacketReceived(std::move(packet));
    if (Terminated() || !socket_->IsOpen()) return false;
    std::lock_guard lock(CriticalSection());
    return !ReceiveHeldBack();
}

TPacketReceiver::TStatus TWinSocketThread::ReceiveNow(bool waitForBytes) {
    if (!socket_->IsOpen()) return TPacketReceiver::TStatus::Failed;
    int32_t error = 0;
    const TPacketReceiver::TStatus status = receiver_.Receive(
        socket_->Handle(), MaxPacketLength(), *this, error, waitForBytes && socket_->Blocking(), bodyBudget_);
    // An unfinished body's last growth, for BodyStalledSince.
    if (const size_t progress = receiver_.BodyProgress(); progress != bodyProgress_) {
        bodyProgress_ = progress;
        bodySince_.store(progress == 0 ? 0 : std::chrono::steady_clock::now().time_since_epoch().count(),
                         std::memory_order_release);
    }
    switch (status) {
    case TPacketReceiver::TStatus::Drained:
    case TPacketReceiver::TStatus::Stopped:
        break;
    case TPacketReceiver::TStatus::Failed:
        CloseConnection(error);
        break;
    case TPacketReceiver::TStatus::PeerClosed:
    case TPacketReceiver::TStatus::BadLength:
    case TPacketReceiver::TStatus::OverBudget:
        CloseConnection(0);
        break;
    }
    return status;
}

TWinSocketThread::TLending TWinSocketThread::LendReceive() {
    std::lock_guard lock(CriticalSection());
    if (receiveLent_ || Stopping() || Terminated() || !socket_->IsOpen() || ReceiveHeldBack())
        return TLending::Refused;
    receiveLent_ = true;
    // Parked, the socket is not watched already.
    if (std::exchange(parked_, false)) return TLending::Parked;
    // The I/O thread stops watching the socket's bytes; it is not woken for that.
    RefreshInterest();
    return TLending::Fresh;
}

bool TWinSocketThread::OpenReclaimTimer() {
    if (reclaimTimer_ >= 0) return true;
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) return false;
    epoll_event event{EPOLLIN, {}};
    event.data.u32 = wsReclaim;
    if (epoll_ctl(waitSet_, EPOLL_CTL_ADD, timer, &event) != 0) {
        close(timer);
        return false;
    }
    reclaimTimer_ = timer;
    return true;
}

void TWinSocketThread::ArmReclaim(std::chrono::steady_clock::duration after) {
    const auto ns = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(after).count());
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    reclaimArmed_ = timerfd_settime(reclaimTimer_, 0, &due, nullptr) == 0;
}

void TWinSocketThread::ReclaimParked() {
    if (!parked_) return; // lent again: the next park sets the timer
    const auto now = std::chrono::steady_clock::now();
    if (now - parkedAt_ >= ParkedReceiveReclaim) {
        parked_ = false;
        RefreshInterest();
        return;
    }
    // Parked again a moment ago: looked at when that park can end.
    ArmReclaim(parkedAt_ + ParkedReceiveReclaim - now);
}

bool TWinSocketThread::ReceiveLent(TEvent& arrived, TLending lending, const std::function<bool()>& answered) {
    if (lending == TLending::Parked && socket_->Blocking()) {
        // Only borrowers read since the park: the read itself may wait,
        // once a packet handed out before this borrower took the receive
        // lock (by a borrower that left the lock to it) is looked for.
        std::lock_guard receiving(receiveLock_);
        {
            std::lock_guard lock(CriticalSection());
            if (answered()) return true;
        }
        for (;;)
            if (const std::optional<bool> done = ReceiveForBorrower(true)) return *done;
    }
    for (;;) {
        // Wait for the socket, the stop, or a packet that the I/O thread
        // took before the lending, without holding the lock.
        pollfd fds[3] = {{socket_->Handle(), POLLIN | POLLRDHUP, 0},
                         {StopEvent().Handle(), POLLIN, 0},
                         {arrived.Handle(), POLLIN, 0}};
        if (PollRetrying(fds, 3, std::nullopt) < 0 || (fds[1].revents & POLLIN) || (fds[0].revents & POLLNVAL))
            return false;
        if (fds[2].revents & POLLIN) {
            arrived.Reset();
            return true;
        }
        std::lock_guard receiving(receiveLock_);
        if (const std::optional<bool> done = ReceiveForBorrower(false)) return *done;
    }
}

std::optional<bool> TWinSocketThread::ReceiveForBorrower(bool waitForBytes) {
    arrived_ = 0;
    switch (ReceiveNow(waitForBytes)) {
    case TPacketReceiver::TStatus::Drained:
        if (arrived_ > 0) return true;
        return std::nullopt;
    case TPacketReceiver::TStatus::Stopped:
        return arrived_ > 0 && !Terminated() && socket_->IsOpen();
    default:
        return false; // the connection ended
    }
}

void TWinSocketThread::ReturnReceive(bool park) {
    {
        std::lock_guard lock(CriticalSection());
        receiveLent_ = false;
        if (park && !(socketInterest_ & POLLIN) && !Stopping() && !Terminated() && OpenReclaimTimer()) {
            parked_ = true;
            parkedAt_ = std::chrono::steady_clock::now();
            if (!reclaimArmed_) ArmReclaim(ParkedReceiveReclaim);
        } else {
            // The I/O thread watches the socket again; bytes waiting wake it.
            RefreshInterest();
        }
    }
    receiveReturned_.notify_all();
}

bool TWinSocketThread::LendReceiveTo(int waitSet, uint64_t key) {
    {
        std::lock_guard lock(CriticalSection());
        lentToWaitSet_ = true;
        if (LendReceive() == TLending::Refused) {
            lentToWaitSet_ = false;
            return false;
        }
    }
    std::lock_guard receiving(receiveLock_); // the socket is closed only under it
    epoll_event event{EPOLLIN | EPOLLRDHUP, {}};
    event.data.u64 = key;
    if (socket_->IsOpen() && epoll_ctl(waitSet, EPOLL_CTL_ADD, socket_->Handle(), &event) == 0) return true;
    ReturnReceiveFrom(waitSet);
    return false;
}

void TWinSocketThread::ReturnReceiveFrom(int waitSet) {
    {
        std::lock_guard receiving(receiveLock_);
        if (socket_->IsOpen()) epoll_ctl(waitSet, EPOLL_CTL_DEL, socket_->Handle(), nullptr);
    }
    {
        std::lock_guard lock(CriticalSection());
        lentToWaitSet_ = false;
    }
    ReturnReceive();
}

std::optional<std::chrono::steady_clock::time_point> TWinSocketThread::BodyStalledSince() const noexcept {
    const int64_t since = bodySince_.load(std::memory_order_acquire);
    if (since == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
}

void TWinSocketThread::SetBodyBudget(std::shared_ptr<TBodyBudget> budget) {
    std::lock_guard receiving(receiveLock_);
    bodyBudget_ = std::move(budget);
}

TPacketReceiver::TStatus TWinSocketThread::ReceiveLentNow() {
    std::lock_guard receiving(receiveLock_);
    return ReceiveNow();
}

bool TWinSocketThread::ReceiveBuffered() {
    std::lock_guard receiving(receiveLock_);
    return receiver_.HasBuffered();
}

void TWinSocketThread::WaitReceiveReturned() {
    std::unique_lock lock(CriticalSection());
    receiveReturned_.wait(lock, [this] { return !receiveLent_; });
}

} // namespace korvo
