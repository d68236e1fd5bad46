// The ledger of the bytes a server holds for its clients: requests read
// ahead, answers and notifications not yet sent. Each byte is charged to
// three accounts at once: its connection (a line), the line's holder (the
// account the connection logged on as, or its peer address before a logon)
// and the server as a whole. Each has a bound (0: none), so that one holder
// with any number of connections holds no more than its bound.
//
// Invariants, kept under the ledger's lock: the server's total is the sum of
// its holders' totals, and a holder's total the sum of its lines' charges; a
// line's charge goes back once (Release, or at the line's end), so a holder
// whose last line ended holds nothing and is forgotten.
//
// Room: a level has room while its total is below its bound. When a line's,
// its holder's or the server's total falls from its bound to half of it,
// the lines of that level that met a full level (RoomWanted) are told
// through their OnRoom call, from the releasing thread and outside the
// lock. Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvo {

class TByteLedger : public std::enable_shared_from_this<TByteLedger> {
public:
    // Which level has no room: none, the line itself, its holder or the server.
    enum class TLevel { None, Line, Holder, Server };
    // The bytes held at a level, and its bound (0: none).
    struct TAmount {
        size_t Held = 0;
        size_t Bound = 0;
    };

    class TLine;

    // server: the bound of the server's total.
    static std::shared_ptr<TByteLedger> Create(size_t serverBound);
    TByteLedger(const TByteLedger&) = delete;
    TByteLedger& operator=(const TByteLedger&) = delete;

    // A new line of holder (bounded by holderBound), itself bound by lineBound.
    std::unique_ptr<TLine> Open(const std::string& holder, size_t holderBound, size_t lineBound);

    size_t ServerBound() const noexcept { return serverBound_; }
    size_t ServerHeld() const;
    size_t HolderHeld(const std::string& holder) const;

private:
    struct THolder {
        size_t Held = 0;
        size_t Bound = 0;
        std::vector<TLine*> Lines;
    };
    explicit TByteLedger(size_t serverBound) : serverBound_(serverBound) {}

    // Under the lock.
    void Attach(TLine& line, const std::string& holder, size_t holderBound);
    void Detach(TLine& line);
    // The calls of the lines to tell once a release of line left room; under the lock.
    void CollectRoom(TLine& line, size_t lineBefore, size_t holderBefore, size_t serverBefore,
                     std::vector<std::function<void()>>& calls);

    const size_t serverBound_;
    mutable std::mutex lock_;
    size_t serverHeld_ = 0;                            // under the lock
    std::unordered_map<std::string, THolder> holders_; // under the lock
};

// One connection's place in the ledger; what it still holds goes back at its end.
class TByteLedger::TLine {
public:
    ~TLine();
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    void Charge(size_t bytes);
    // Charges bytes only when the holder and the server have room for them
    // (the line's own bound is for answers); false: nothing charged.
    bool TryCharge(size_t bytes);
    void Release(size_t bytes);
    // The line and its charge go over to another holder (a logon).
    void MoveTo(const std::string& holder, size_t holderBound);

    size_t Held() const;
    // For the thread that moves the line only.
    const std::string& Holder() const noexcept { return holderName_; }
    // The first level without room for more bytes (more: 0 asks whether a
    // level is full already); the line's own bound counts only with lineToo.
    TLevel Full(size_t more = 0, bool lineToo = true) const;
    // The bytes held at a level and its bound, for messages.
    TAmount At(TLevel level) const;
    // Asks for the OnRoom call once the level Full(more, lineToo) names has
    // room again; false (and no call) when none is full now.
    bool RoomWanted(size_t more = 0, bool lineToo = true);
    // Called when room came (see the ledger's note); set before the line is shared.
    std::function<void()> OnRoom;

private:
    friend class TByteLedger;
    TLine(std::shared_ptr<TByteLedger> ledger, size_t bound) : ledger_(std::move(ledger)), bound_(bound) {}
    // Under the ledger's lock.
    TLevel FullLocked(size_t more, bool lineToo) const;

    const std::shared_ptr<TByteLedger> ledger_;
    const size_t bound_;
    // Under the ledger's lock.
    THolder* holder_ = nullptr;
    std::string holderName_;
    size_t held_ = 0;
    bool wantsRoom_ = false;
};

} // namespace korvo
