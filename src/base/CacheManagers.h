// The cache coordinator: the caches that can give memory back (sectors of
// map objects, whole attribute tables) register a TCacher with one
// TCacheCoordinator, which asks them to free memory while the process holds
// more than the process-wide memory limit, or for one round after an
// out-of-memory failure. The open database and the data server each create
// one coordinator; the open database publishes its own in its name space as
// "CacheCoordinator".
//
// Cachers are not owned. A cacher knows the coordinator it is registered
// with and leaves it when destroyed; a coordinator destroyed first detaches
// its cachers. A coordinator is used from one thread, its owner's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Objects.h"

namespace korvo {

class TNameSpace;
class TCacheCoordinator;

// The memory limit at program start, in bytes.
constexpr uint32_t DefaultMemoryLimit = 0x70000000;

// The bytes the memory manager has handed out and not yet taken back
// (platform AllocatedBytes), in 64 bits: a process may hold more than 4 GiB.
uint64_t GetUsedMemory();
// GetUsedMemory greater than MemoryLimit, compared in 64 bits (a recent
// reading well below the limit may stand for a new one: platform AllocatedBytesAbove).
bool IsMemoryLow();
// The process-wide limit; any thread.
uint32_t MemoryLimit();
void SetMemoryLimit(uint32_t bytes);

// One cache that can free memory.
class TCacher : public TObject {
public:
    TCacher() = default;
    TCacher(const TCacher&) = delete;
    TCacher& operator=(const TCacher&) = delete;
    // Unregisters from its coordinator.
    ~TCacher() override;

    // Frees one unit and answers true, or answers false when nothing can be
    // freed.
    virtual bool FreeOne() = 0;

    // The coordinator it is registered with; nil when detached.
    TCacheCoordinator* Coordinator() const noexcept { return coordinator_; }

private:
    friend class TCacheCoordinator;
    TCacheCoordinator* coordinator_ = nullptr;
};

class TCacheCoordinator : public TObject {
public:
    TCacheCoordinator() = default;
    TCacheCoordinator(const TCacheCoordinator&) = delete;
    TCacheCoordinator& operator=(const TCacheCoordinator&) = delete;
    // Detaches every registered cacher. Not during one of its own rounds.
    ~TCacheCoordinator() override;

    // Appends cacher; one already registered here stays where it is. A cacher
    // registered with another coordinator raises EAssertionFailed.
    void RegisterCacher(TCacher* cacher);
    // Removes cacher; nothing when it is not registered here. Safe during a
    // round: the round goes on with the cachers that remain.
    void UnregisterCacher(TCacher* cacher);
    // The registered cachers in registration order.
    std::vector<TCacher*> Cachers() const;

    // Adds itself to nameSpace as "CacheCoordinator".
    void RegisterInNameSpace(TNameSpace& nameSpace);
    // The coordinator registered as "CacheCoordinator"; raises the name
    // space's EInternal "Не найден объект" when there is none.
    static TCacheCoordinator* FromNameSpace(const TNameSpace& nameSpace);

    // When a cacher is registered and IsMemoryLow: asks every cacher, in
    // registration order, to FreeOne until it answers false. The limit is not
    // tested again between calls.
    void EnsureMemory();
    // Asks every cacher once, in registration order; true when any freed
    // something.
    bool FreeOne();

private:
    class TRound;

    // Calls ask with each cacher registered when it is reached.
    template <class Ask> void ForEachCacher(Ask&& ask);

    // Registration order. Nil slots, left by cachers that unregister while a
    // round runs (rounds_ > 0), are removed when the outermost round ends.
    std::vector<TCacher*> cachers_;
    int rounds_ = 0;
};

} // namespace korvo
