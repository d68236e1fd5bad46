// Failed logons slowed down (see the header).
#include "server/LogonGuards.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/DbObjects.h"
#include "server/SimpleNetServer.h"

namespace korvo {

// ---- TLogonThrottle

std::chrono::milliseconds TLogonThrottle::DelayAfter(uint32_t failures) const noexcept {
    if (failures <= FreeFailures) return std::chrono::milliseconds(0);
    const uint32_t doublings = std::min<uint32_t>(failures - FreeFailures - 1, 5);
    return std::min(firstDelay_ * (uint32_t(1) << doublings), firstDelay_ * MaxDelayFactor);
}

const TLogonThrottle::TCount* TLogonThrottle::CountOf(const TPeer& peer, std::string_view account) {
    if (const auto found = peer.Accounts.find(std::string(account)); found != peer.Accounts.end())
        return &found->second;
    return peer.Others.Failures > 0 ? &peer.Others : nullptr;
}

std::chrono::milliseconds TLogonThrottle::CountWait(const TCount* count, TTime now) const {
    if (!count || now - count->LastFailure >= ForgetAfter) return {};
    const TTime due = count->LastFailure + DelayAfter(count->Failures);
    return due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now) : std::chrono::milliseconds(0);
}

double TLogonThrottle::Drained(const TPeer& peer, TTime now) {
    const double drained = std::chrono::duration<double>(now - peer.BucketAt) / PeerDrain;
    return std::max(peer.Bucket - std::max(drained, 0.0), 0.0);
}

bool TLogonThrottle::Slows(const TPeer& peer, TTime now) const {
    const auto counts = [&](const TCount& count) {
        return count.Failures >= FreeFailures && now - count.LastFailure < ForgetAfter;
    };
    return Drained(peer, now) >= PeerFreeFailures || counts(peer.Others) ||
           std::ranges::any_of(peer.Accounts, [&](const auto& account) { return counts(account.second); });
}

const TLogonThrottle::TPeer* TLogonThrottle::FindPeer(std::string_view peer) const {
    if (const auto found = peers_.find(std::string(peer)); found != peers_.end()) return &found->second;
    return peers_.size() >= MaxPeers ? &overflow_ : nullptr;
}

std::chrono::milliseconds TLogonThrottle::Wait(std::string_view peer, std::string_view account, TTime now) const {
    const TPeer* const found = FindPeer(peer);
    if (!found) return {};
    std::chrono::milliseconds wait = CountWait(CountOf(*found, account), now);
    // The peer's bucket above its free failures: as many failures in a row
    // beyond the free ones, the last one now.
    const double bucket = Drained(*found, now);
    if (bucket > PeerFreeFailures) {
        const auto over = uint32_t(std::ceil(bucket - PeerFreeFailures));
        const TCount count{FreeFailures + over, found->BucketAt};
        wait = std::max(wait, CountWait(&count, now));
    }
    return wait;
}

TLogonThrottle::TPeer& TLogonThrottle::PeerToCount(std::string_view peer, TTime now) {
    std::string key(peer);
    if (const auto found = peers_.find(key); found != peers_.end()) return found->second;
    if (peers_.size() >= MaxPeers) {
        // Those that slow nothing down give way, all at once (so that the
        // look at every peer is seldom).
        std::erase_if(peers_, [&](const auto& entry) {
            if (Slows(entry.second, now)) return false;
            accounts_ -= entry.second.Accounts.size();
            return true;
        });
        if (peers_.size() >= MaxPeers) return overflow_;
    }
    return peers_.emplace(std::move(key), TPeer{}).first->second;
}

TLogonThrottle::TCount& TLogonThrottle::CountToFail(TPeer& peer, std::string_view account, TTime now) {
    std::string key(account);
    if (const auto found = peer.Accounts.find(key); found != peer.Accounts.end()) return found->second;
    if (&peer == &overflow_) return peer.Others;
    if (peer.Accounts.size() >= AccountsPerPeer || accounts_ >= MaxAccounts)
        accounts_ -= std::erase_if(peer.Accounts,
                                   [&](const auto& entry) { return now - entry.second.LastFailure >= ForgetAfter; });
    if (peer.Accounts.size() >= AccountsPerPeer || accounts_ >= MaxAccounts) return peer.Others;
    ++accounts_;
    return peer.Accounts.emplace(std::move(key), TCount{}).first->second;
}

uint32_t TLogonThrottle::Failed(std::string_view peer, std::string_view account, TTime now) {
    TPeer& counted = PeerToCount(peer, now);
    // Kept a little above where the delay is longest, so that a peer's
    // honest users wait no longer than minutes after a flood from it ends.
    counted.Bucket = std::min<double>(Drained(counted, now) + 1, PeerFreeFailures + 8);
    counted.BucketAt = now;
    TCount& count = CountToFail(counted, account, now);
    if (now - count.LastFailure >= ForgetAfter) count.Failures = 0;
    if (count.Failures < UINT32_MAX) ++count.Failures;
    count.LastFailure = now;
    return count.Failures;
}

void TLogonThrottle::Succeeded(std::string_view peer, std::string_view account) {
    const auto found = peers_.find(std::string(peer));
    if (found == peers_.end()) return;
    accounts_ -= found->second.Accounts.erase(std::string(account));
    const TPeer& left = found->second;
    if (left.Accounts.empty() && left.Others.Failures == 0 && left.Bucket <= 0) peers_.erase(found);
}

// ---- TFailedLogonLines

bool TFailedLogonLines::Due(std::chrono::steady_clock::time_point now, uint64_t& skipped) {
    if (!minuteStart_ || now - *minuteStart_ >= std::chrono::minutes(1)) {
        minuteStart_ = now;
        written_ = 0;
    }
    if (written_ >= LinesPerMinute) {
        ++skipped_;
        return false;
    }
    ++written_;
    skipped = std::exchange(skipped_, 0);
    return true;
}

std::string LogSafeText(std::string_view text) {
    constexpr size_t MaxBytes = 64;
    if (text.size() > MaxBytes) {
        size_t end = MaxBytes;
        // Not inside a UTF-8 sequence.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
    }
    std::string safe(text);
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return safe;
}

// ---- TLogonGuard

namespace {

constexpr uintptr_t LogonGuardTimerId = 1;
// lParam: the connection to close.
constexpr uint32_t WM_CLOSE_CONNECTION = WM_USER + 1;

} // namespace

struct TLogonGuard::THeld {
    TWaitingRequest Request;
    TLogonThrottle::TTime Due;
};

TLogonGuard::TLogonGuard(TServerSide& server, TMessageQueue& queue)
    : server_(&server), window_(queue, [this](uint32_t message, WPARAM wParam, LPARAM lParam) {
          return WindowProc(message, wParam, lParam);
      }) {}

TLogonGuard::~TLogonGuard() = default;

void TLogonGuard::Try(int32_t connection, std::string_view account, const TTry& tryLogon,
                      const TFailureLine& line) {
    if (connection == 0 || !server_) {
        tryLogon();
        return;
    }
    const std::string peer = server_->GetConnectionAddress(connection);
    const auto now = std::chrono::steady_clock::now();
    if (const std::chrono::milliseconds wait = throttle_.Wait(peer, account, now); wait.count() > 0) {
        const auto due = now + wait;
        // Answered while the connection is still there to hear it.
        if (const auto deadline = server_->LogonDeadline(connection); deadline && due > *deadline - LogonDeadlineMargin)
            throw Exception(Format(LogonWaitFormat, {int32_t(std::chrono::ceil<std::chrono::seconds>(wait).count())}));
        if (std::ranges::any_of(held_, [connection](const THeld& held) {
                return held.Request.ConnectionID() == connection;
            }))
            throw Exception(LogonTryPendingText);
        if (server_->KeepRequestWaiting([this, due](TWaitingRequest request) {
                held_.push_back({std::move(request), due});
                ArmTimer();
            }))
            throw Exception("Logon delayed");
    }
    try {
        tryLogon();
    } catch (const ELogonRefused&) {
        const uint32_t failures = throttle_.Failed(peer, account, std::chrono::steady_clock::now());
        if (uint64_t skipped = 0; line && lines_.Due(std::chrono::steady_clock::now(), skipped))
            line(skipped);
        // Closed after the answer, which the request's end sends first.
        if (failures >= TLogonThrottle::CloseFailures) window_.Post(WM_CLOSE_CONNECTION, 0, connection);
        throw;
    }
    throttle_.Succeeded(peer, account);
}

size_t TLogonGuard::Held() const noexcept {
    return held_.size();
}

void TLogonGuard::Release() {
    server_ = nullptr;
    window_.KillTimer(LogonGuardTimerId);
    held_.clear();
}

LRESULT TLogonGuard::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == LogonGuardTimerId) ResumeDue();
    if (message == WM_CLOSE_CONNECTION && server_) server_->CloseConnection(static_cast<int32_t>(lParam));
    return 0;
}

void TLogonGuard::ResumeDue() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<TWaitingRequest> due;
    std::erase_if(held_, [&](THeld& held) {
        if (held.Due > now) return false;
        due.push_back(std::move(held.Request));
        return true;
    });
    ArmTimer();
    for (TWaitingRequest& request : due)
        request.Resume();
}

void TLogonGuard::ArmTimer() {
    if (held_.empty()) {
        window_.KillTimer(LogonGuardTimerId);
        return;
    }
    const auto next = std::min_element(held_.begin(), held_.end(), [](const THeld& a, const THeld& b) {
                          return a.Due < b.Due;
                      })->Due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    window_.SetTimer(LogonGuardTimerId, std::max(wait, std::chrono::milliseconds(1)));
}

} // namespace korvo
