// The ledger of the bytes a server holds for its clients (see the header).
#include "remote/ByteLedger.h"

#include <algorithm>

namespace korvo {

namespace {

// Whether more bytes do not fit beside held under bound (0: no bound).
bool NoRoom(size_t held, size_t more, size_t bound) noexcept {
    // Testing more > bound first keeps bound - more from wrapping. With bound 100 and held 60, 40
    // more fit and 41 do not. Asking with more 0 finds a level full once held reaches its bound,
    // although nothing is to be added.
    return bound != 0 && (more > bound || held > bound - more || (more == 0 && held >= bound));
}

// A release that brought a total from above half its bound to half of it or less.
bool RoomCame(size_t before, size_t after, size_t bound) noexcept {
    // Both sides of the crossing are tested, so one fall reports once: with bound 100, going from
    // 51 to 50 counts, going on from 50 to 40 does not.
    return bound != 0 && before > bound / 2 && after <= bound / 2;
}

// Run after the ledger's lock is released: a call may charge, release or ask for room again, and
// std::mutex must not be locked twice by one thread.
void Call(const std::vector<std::function<void()>>& calls) {
    for (const std::function<void()>& call : calls)
        if (call) call();
}

} // namespace

std::shared_ptr<TByteLedger> TByteLedger::Create(size_t serverBound) {
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because Open calls shared_from_this.
    return std::shared_ptr<TByteLedger>(new TByteLedger(serverBound));
}

std::unique_ptr<TByteLedger::TLine> TByteLedger::Open(const std::string& holder, size_t holderBound,
                                                      size_t lineBound) {
    // The line keeps a shared pointer to the ledger, so the ledger outlives its lines even when
    // its creator lets go of it first.
    std::unique_ptr<TLine> line(new TLine(shared_from_this(), lineBound));
    std::lock_guard lock(lock_);
    Attach(*line, holder, holderBound);
    return line;
}

size_t TByteLedger::ServerHeld() const {
    std::lock_guard lock(lock_);
    return serverHeld_;
}

size_t TByteLedger::HolderHeld(const std::string& holder) const {
    std::lock_guard lock(lock_);
    const auto found = holders_.find(holder);
    // Uses find rather than operator[], so asking about an unknown holder adds no entry without
    // lines.
    return found == holders_.end() ? 0 : found->second.Held;
}

void TByteLedger::Attach(TLine& line, const std::string& holder, size_t holderBound) {
    THolder& entry = holders_[holder];
    // The bound given last applies to the holder as a whole, including the lines opened earlier.
    entry.Bound = holderBound;
    entry.Lines.push_back(&line);
    // Zero for a new line, the whole charge for one that MoveTo brings. The server's total stays
    // as it is, since a move changes only who holds the bytes.
    entry.Held += line.held_;
    // The pointer survives a rehash, because unordered_map leaves its elements in place. Detach
    // erases an entry only when no line points to it any more.
    line.holder_ = &entry;
    line.holderName_ = holder;
}

void TByteLedger::Detach(TLine& line) {
    THolder& entry = *line.holder_;
    entry.Held -= line.held_;
    std::erase(entry.Lines, &line);
    line.holder_ = nullptr;
    // The entry is found by the line's old name, so this must run before Attach overwrites
    // holderName_.
    if (entry.Lines.empty()) holders_.erase(line.holderName_);
}

void TByteLedger::CollectRoom(TLine& line, size_t lineBefore, size_t holderBefore, size_t serverBefore,
                              std::vector<std::function<void()>>& calls) {
    const auto collect = [&](const std::vector<TLine*>& lines) {
        for (TLine* each : lines)
            if (std::exchange(each->wantsRoom_, false)) calls.push_back(each->OnRoom);
    };
    THolder& holder = *line.holder_;
    // Taking the flag here keeps the wider passes below from queuing the same line twice. One
    // RoomWanted thus leads to at most one call.
    if (RoomCame(lineBefore, line.held_, line.bound_) && std::exchange(line.wantsRoom_, false))
        calls.push_back(line.OnRoom);
    // The server's pass already covers this holder's lines, hence the else before the holder's own
    // test.
    if (RoomCame(serverBefore, serverHeld_, serverBound_)) {
        for (auto& [name, entry] : holders_)
            collect(entry.Lines);
    } else if (RoomCame(holderBefore, holder.Held, holder.Bound)) {
        collect(holder.Lines);
    }
}

TByteLedger::TLine::~TLine() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(ledger_->lock_);
        // This line's own call is not made: it ends.
        wantsRoom_ = false;
        const size_t holderBefore = holder_->Held;
        const size_t serverBefore = ledger_->serverHeld_;
        holder_->Held -= held_;
        ledger_->serverHeld_ -= held_;
        // Zeroed so that Detach does not take the same bytes from the holder again. CollectRoom
        // has to come before Detach, which clears the holder_ it reads.
        held_ = 0;
        ledger_->CollectRoom(*this, 0, holderBefore, serverBefore, calls);
        ledger_->Detach(*this);
    }
    Call(calls);
}

void TByteLedger::TLine::Charge(size_t bytes) {
    std::lock_guard lock(ledger_->lock_);
    held_ += bytes;
    holder_->Held += bytes;
    ledger_->serverHeld_ += bytes;
}

bool TByteLedger::TLine::TryCharge(size_t bytes) {
    std::lock_guard lock(ledger_->lock_);
    // The test and the charge share one lock, so two threads cannot both take the last free bytes.
    if (FullLocked(bytes, false) != TLevel::None) return false;
    held_ += bytes;
    holder_->Held += bytes;
    ledger_->serverHeld_ += bytes;
    return true;
}

void TByteLedger::TLine::Release(size_t bytes) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(ledger_->lock_);
        // Cut to what the line holds, or the unsigned totals would wrap: releasing 80 when 50 are
        // held takes 50 from all three accounts.
        bytes = std::min(bytes, held_);
        const size_t lineBefore = held_;
        const size_t holderBefore = holder_->Held;
        const size_t serverBefore = ledger_->serverHeld_;
        held_ -= bytes;
        holder_->Held -= bytes;
        ledger_->serverHeld_ -= bytes;
        ledger_->CollectRoom(*this, lineBefore, holderBefore, serverBefore, calls);
    }
    Call(calls);
}

void TByteLedger::TLine::MoveTo(const std::string& holder, size_t holderBound) {
    std::lock_guard lock(ledger_->lock_);
    // With the same holder only the bound is renewed.
    if (holder == holderName_) {
        holder_->Bound = holderBound;
        return;
    }
    ledger_->Detach(*this);
    ledger_->Attach(*this, holder, holderBound);
}

size_t TByteLedger::TLine::Held() const {
    std::lock_guard lock(ledger_->lock_);
    return held_;
}

TByteLedger::TLevel TByteLedger::TLine::Full(size_t more, bool lineToo) const {
    std::lock_guard lock(ledger_->lock_);
    return FullLocked(more, lineToo);
}

TByteLedger::TLevel TByteLedger::TLine::FullLocked(size_t more, bool lineToo) const {
    if (lineToo && NoRoom(held_, more, bound_)) return TLevel::Line;
    if (NoRoom(holder_->Held, more, holder_->Bound)) return TLevel::Holder;
    if (NoRoom(ledger_->serverHeld_, more, ledger_->serverBound_)) return TLevel::Server;
    return TLevel::None;
}

TByteLedger::TAmount TByteLedger::TLine::At(TLevel level) const {
    std::lock_guard lock(ledger_->lock_);
    switch (level) {
    case TLevel::Line:
        return {held_, bound_};
    case TLevel::Holder:
        return {holder_->Held, holder_->Bound};
    case TLevel::Server:
        return {ledger_->serverHeld_, ledger_->serverBound_};
    case TLevel::None:
        break;
    }
    return {};
}

bool TByteLedger::TLine::RoomWanted(size_t more, bool lineToo) {
    std::lock_guard lock(ledger_->lock_);
    // The test and the flag share the lock, so a release cannot slip in between and leave the line
    // waiting for a call that has already gone by.
    if (FullLocked(more, lineToo) == TLevel::None) return false;
    wantsRoom_ = true;
    return true;
}

} // namespace korvo
