// Failed logons slowed down (see the header).
#include "server/LogonGuards.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Exceptions.h"
#include "server/DbObjects.h"
#include "server/SimpleNetServer.h"

namespace korvo {

// ---- TLogonThrottle

std::string TLogonThrottle::Key(std::string_view peer, std::string_view account) {
    std::string key(peer);
    key += '\n';
    key += account;
    return key;
}

std::chrono::milliseconds TLogonThrottle::DelayAfter(uint32_t failures) const noexcept {
    if (failures <= FreeFailures) return std::chrono::milliseconds(0);
    const uint32_t doublings = std::min<uint32_t>(failures - FreeFailures - 1, 5);
    return std::min(firstDelay_ * (uint32_t(1) << doublings), firstDelay_ * MaxDelayFactor);
}

std::chrono::milliseconds TLogonThrottle::Wait(std::string_view peer, std::string_view account,
                                               TTime now) const {
    const auto found = entries_.find(Key(peer, account));
    if (found == entries_.end() || now - found->second.LastFailure >= ForgetAfter) return {};
    const TTime due = found->second.LastFailure + DelayAfter(found->second.Failures);
    return due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now) : std::chrono::milliseconds(0);
}

uint32_t TLogonThrottle::Failed(std::string_view peer, std::string_view account, TTime now) {
    std::string key = Key(peer, account);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        MakeRoom(now);
        found = entries_.emplace(std::move(key), TEntry{}).first;
    } else if (now - found->second.LastFailure >= ForgetAfter) {
        found->second.Failures = 0;
    }
    TEntry& entry = found->second;
    if (entry.Failures < UINT32_MAX) ++entry.Failures;
    entry.LastFailure = now;
    return entry.Failures;
}

void TLogonThrottle::Succeeded(std::string_view peer, std::string_view account) {
    entries_.erase(Key(peer, account));
}

void TLogonThrottle::MakeRoom(TTime now) {
    if (entries_.size() < MaxKeys) return;
    std::erase_if(entries_,
                  [now](const auto& entry) { return now - entry.second.LastFailure >= ForgetAfter; });
    if (entries_.size() < MaxKeys) return;
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.LastFailure < b.second.LastFailure;
    }));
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
