// The cache coordinator and the process-wide memory limit.
#include "base/CacheManagers.h"

#include <algorithm>
#include <atomic>

#include "base/AClasses.h"
#include "platform/Exceptions.h"
#include "platform/MemoryStatus.h"

namespace korvo {
namespace {

constexpr const char* kNameInNameSpace = "CacheCoordinator";

std::atomic<uint32_t> memoryLimit{DefaultMemoryLimit};

} // namespace

uint64_t GetUsedMemory() {
    return AllocatedBytes();
}

bool IsMemoryLow() {
    return AllocatedBytesAbove(MemoryLimit());
}

uint32_t MemoryLimit() {
    return memoryLimit.load(std::memory_order_relaxed);
}

void SetMemoryLimit(uint32_t bytes) {
    memoryLimit.store(bytes, std::memory_order_relaxed);
}

// ---- TCacher

TCacher::~TCacher() {
    if (coordinator_) coordinator_->UnregisterCacher(this);
}

// ---- TCacheCoordinator

// Marks a round; the outermost one drops the nil slots when it ends, also
// when a cacher raises.
class TCacheCoordinator::TRound {
public:
    explicit TRound(TCacheCoordinator& owner) : owner_(owner) { ++owner_.rounds_; }
    ~TRound() {
        if (--owner_.rounds_ == 0) std::erase(owner_.cachers_, nullptr);
    }
    TRound(const TRound&) = delete;
    TRound& operator=(const TRound&) = delete;

private:
    TCacheCoordinator& owner_;
};

TCacheCoordinator::~TCacheCoordinator() {
    for (TCacher* cacher : cachers_)
        if (cacher) cacher->coordinator_ = nullptr;
}

void TCacheCoordinator::RegisterCacher(TCacher* cacher) {
    KORVO_ASSERT(cacher != nullptr);
    if (cacher->coordinator_ == this) return;
    KORVO_ASSERT_MSG(cacher->coordinator_ == nullptr, "Cacher is registered with another coordinator");
    cachers_.push_back(cacher);
    cacher->coordinator_ = this;
}

void TCacheCoordinator::UnregisterCacher(TCacher* cacher) {
    if (!cacher || cacher->coordinator_ != this) return;
    const auto slot = std::find(cachers_.begin(), cachers_.end(), cacher);
    KORVO_ASSERT(slot != cachers_.end());
    if (rounds_ > 0)
        *slot = nullptr;
    else
        cachers_.erase(slot);
    cacher->coordinator_ = nullptr;
}

std::vector<TCacher*> TCacheCoordinator::Cachers() const {
    std::vector<TCacher*> cachers;
    std::copy_if(cachers_.begin(), cachers_.end(), std::back_inserter(cachers),
                 [](const TCacher* cacher) { return cacher != nullptr; });
    return cachers;
}

void TCacheCoordinator::RegisterInNameSpace(TNameSpace& nameSpace) {
    nameSpace.AddObject(kNameInNameSpace, this);
}

TCacheCoordinator* TCacheCoordinator::FromNameSpace(const TNameSpace& nameSpace) {
    return nameSpace.GetObject<TCacheCoordinator>(kNameInNameSpace);
}

template <class Ask> void TCacheCoordinator::ForEachCacher(Ask&& ask) {
    const TRound round(*this);
    // By index: cachers registered during the round are appended and reached.
    for (size_t i = 0; i < cachers_.size(); ++i)
        if (cachers_[i]) ask(i);
}

void TCacheCoordinator::EnsureMemory() {
    const bool anyCacher = std::any_of(cachers_.begin(), cachers_.end(), [](const TCacher* c) { return c != nullptr; });
    if (!anyCacher || !IsMemoryLow()) return;
    // Each call rereads the slot: a cacher may leave while it frees.
    ForEachCacher([this](size_t i) {
        while (cachers_[i] && cachers_[i]->FreeOne()) {
        }
    });
}

bool TCacheCoordinator::FreeOne() {
    bool freed = false;
    ForEachCacher([this, &freed](size_t i) {
        if (cachers_[i]->FreeOne()) freed = true;
    });
    return freed;
}

} // namespace korvo
