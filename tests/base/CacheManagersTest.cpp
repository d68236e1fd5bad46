// The cache coordinator: freeing rounds against an injected memory reading,
// registration changes during a round, lifetimes, the name space entry and
// the memory reading itself.
#include "base/CacheManagers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/ZeSysUtils.h"
#include "platform/MemoryStatus.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

// Installs a used-memory reading for one test and counts how often it is read.
class TInjectedMemory {
public:
    explicit TInjectedMemory(uint64_t bytes) : bytes_(bytes) {
        previous_ = SetAllocatedBytesReading([this] {
            ++reads_;
            return bytes_;
        });
    }
    ~TInjectedMemory() { SetAllocatedBytesReading(previous_); }
    TInjectedMemory(const TInjectedMemory&) = delete;
    TInjectedMemory& operator=(const TInjectedMemory&) = delete;

    void Set(uint64_t bytes) { bytes_ = bytes; }
    int Reads() const { return reads_; }

private:
    uint64_t bytes_;
    int reads_ = 0;
    TAllocatedBytesReading previous_;
};

// Sets the memory limit for one test.
class TLimit {
public:
    explicit TLimit(uint32_t bytes) : previous_(MemoryLimit()) { SetMemoryLimit(bytes); }
    ~TLimit() { SetMemoryLimit(previous_); }
    TLimit(const TLimit&) = delete;
    TLimit& operator=(const TLimit&) = delete;

private:
    uint32_t previous_;
};

// Writes its name to the journal on every FreeOne, runs OnFree, then answers
// true while it has units left.
class TJournalCacher : public TCacher {
public:
    TJournalCacher(std::string name, std::vector<std::string>& journal, int units)
        : name_(std::move(name)), journal_(journal), units_(units) {}

    std::function<void()> OnFree;

    bool FreeOne() override {
        journal_.push_back(name_);
        if (OnFree) OnFree();
        if (units_ == 0) return false;
        --units_;
        return true;
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
    int units_;
};

using Journal = std::vector<std::string>;

TEST(CacheCoordinator, EnsureMemoryBelowLimitCallsNoCacher) {
    const TLimit limit(1000);
    Journal journal;
    TJournalCacher a("a", journal, 3);
    TCacheCoordinator coordinator;
    coordinator.RegisterCacher(&a);

    TInjectedMemory memory(1000); // equal to the limit is not low
    coordinator.EnsureMemory();
    memory.Set(0);
    coordinator.EnsureMemory();
    EXPECT_TRUE(journal.empty());
}

TEST(CacheCoordinator, EnsureMemoryWithoutCachersDoesNothing) {
    TInjectedMemory memory(5 * GiB);
    TCacheCoordinator coordinator;
    coordinator.EnsureMemory();
    EXPECT_EQ(memory.Reads(), 0);
}

TEST(CacheCoordinator, EnsureMemoryAboveLimitEmptiesEveryCacherInOrder) {
    const TLimit limit(1000);
    TInjectedMemory memory(1001);
    Journal journal;
    TJournalCacher a("a", journal, 2), b("b", journal, 0), c("c", journal, 1);
    // Memory drops below the limit after the first call: nothing stops.
    a.OnFree = [&] { memory.Set(0); };
    TCacheCoordinator coordinator;
    for (TCacher* cacher : {static_cast<TCacher*>(&a), static_cast<TCacher*>(&b), static_cast<TCacher*>(&c)})
        coordinator.RegisterCacher(cacher);

    coordinator.EnsureMemory();
    EXPECT_EQ(journal, (Journal{"a", "a", "a", "b", "c", "c"}));
    EXPECT_EQ(memory.Reads(), 1);
}

TEST(CacheCoordinator, FreeOneAsksEveryCacherOnce) {
    Journal journal;
    TJournalCacher a("a", journal, 0), b("b", journal, 1);
    TCacheCoordinator coordinator;
    EXPECT_FALSE(coordinator.FreeOne());
    coordinator.RegisterCacher(&a);
    coordinator.RegisterCacher(&b);

    EXPECT_TRUE(coordinator.FreeOne());
    EXPECT_EQ(journal, (Journal{"a", "b"}));
    EXPECT_FALSE(coordinator.FreeOne());
    EXPECT_EQ(journal, (Journal{"a", "b", "a", "b"}));
}

TEST(CacheCoordinator, RegistrationKeepsOrderAndIgnoresRepeats) {
    Journal journal;
    TJournalCacher a("a", journal, 0), b("b", journal, 0);
    TCacheCoordinator coordinator, other;
    coordinator.RegisterCacher(&a);
    coordinator.RegisterCacher(&b);
    coordinator.RegisterCacher(&a);
    EXPECT_EQ(coordinator.Cachers(), (std::vector<TCacher*>{&a, &b}));
    EXPECT_EQ(a.Coordinator(), &coordinator);

    EXPECT_THROW(other.RegisterCacher(&a), EAssertionFailed);
    other.UnregisterCacher(&a); // not registered there: nothing
    EXPECT_EQ(a.Coordinator(), &coordinator);

    coordinator.UnregisterCacher(&a);
    EXPECT_EQ(a.Coordinator(), nullptr);
    EXPECT_EQ(coordinator.Cachers(), (std::vector<TCacher*>{&b}));
    other.RegisterCacher(&a);
    EXPECT_EQ(a.Coordinator(), &other);
}

TEST(CacheCoordinator, CachersLeavingDuringRoundDoNotBreakIt) {
    const TLimit limit(1000);
    TInjectedMemory memory(2000);
    Journal journal;
    TCacheCoordinator coordinator;
    TJournalCacher a("a", journal, 5), b("b", journal, 1), d("d", journal, 0);
    auto c = std::make_unique<TJournalCacher>("c", journal, 4);
    auto e = std::make_unique<TJournalCacher>("e", journal, 4);
    a.OnFree = [&] { coordinator.UnregisterCacher(&a); }; // itself, while it still has units
    b.OnFree = [&] {
        coordinator.UnregisterCacher(c.get()); // another one, still registered
        e.reset();                             // another one, destroyed
    };
    for (TCacher* cacher : {static_cast<TCacher*>(&a), static_cast<TCacher*>(&b), static_cast<TCacher*>(c.get()),
                            static_cast<TCacher*>(&d), static_cast<TCacher*>(e.get())})
        coordinator.RegisterCacher(cacher);

    coordinator.EnsureMemory();
    EXPECT_EQ(journal, (Journal{"a", "b", "b", "d"}));
    EXPECT_EQ(coordinator.Cachers(), (std::vector<TCacher*>{&b, &d}));
    EXPECT_EQ(c->Coordinator(), nullptr);

    // A cacher registered during a round is reached by it.
    journal.clear();
    b.OnFree = [&] { coordinator.RegisterCacher(c.get()); };
    EXPECT_TRUE(coordinator.FreeOne());
    EXPECT_EQ(journal, (Journal{"b", "d", "c"}));
    EXPECT_EQ(coordinator.Cachers(), (std::vector<TCacher*>{&b, &d, c.get()}));
}

TEST(CacheCoordinator, ErrorOfCacherPassesAndKeepsRegistrations) {
    Journal journal;
    TCacheCoordinator coordinator;
    TJournalCacher a("a", journal, 1), b("b", journal, 1), c("c", journal, 1);
    a.OnFree = [&] { coordinator.UnregisterCacher(&c); };
    b.OnFree = [] { throw std::runtime_error("no"); };
    coordinator.RegisterCacher(&a);
    coordinator.RegisterCacher(&b);
    coordinator.RegisterCacher(&c);

    EXPECT_THROW(coordinator.FreeOne(), std::runtime_error);
    EXPECT_EQ(journal, (Journal{"a", "b"}));
    EXPECT_EQ(coordinator.Cachers(), (std::vector<TCacher*>{&a, &b}));

    b.OnFree = nullptr;
    EXPECT_TRUE(coordinator.FreeOne());
    EXPECT_EQ(journal, (Journal{"a", "b", "a", "b"}));
}

TEST(CacheCoordinator, LifetimesLeaveNothingDangling) {
    Journal journal;
    TJournalCacher a("a", journal, 1);
    auto b = std::make_unique<TJournalCacher>("b", journal, 1);
    {
        auto coordinator = std::make_unique<TCacheCoordinator>();
        coordinator->RegisterCacher(&a);
        coordinator->RegisterCacher(b.get());
        b.reset(); // a cacher destroyed while registered leaves the list
        EXPECT_EQ(coordinator->Cachers(), (std::vector<TCacher*>{&a}));
        EXPECT_TRUE(coordinator->FreeOne());
        EXPECT_EQ(journal, (Journal{"a"}));
    }
    // The coordinator went first: a is detached and its destruction touches
    // nothing (the sanitizer build checks).
    EXPECT_EQ(a.Coordinator(), nullptr);
}

TEST(CacheCoordinator, NameSpaceEntry) {
    TNameSpace names;
    names.SetSorted(true);
    EXPECT_EQ(MessageOf<EInternal>([&] { TCacheCoordinator::FromNameSpace(names); }),
              "Внутренняя ошибка: Не найден объект \"CacheCoordinator\" (TNameSpace.GetObject)");

    TCacheCoordinator coordinator;
    coordinator.RegisterInNameSpace(names);
    EXPECT_EQ(names.CommaText(), "CacheCoordinator");
    EXPECT_EQ(TCacheCoordinator::FromNameSpace(names), &coordinator);
}

TEST(MemoryLimit, StartsAt0x70000000AndCanBeSet) {
    EXPECT_EQ(MemoryLimit(), 1879048192u);
    const TLimit limit(12345);
    EXPECT_EQ(MemoryLimit(), 12345u);
}

// Readings past 32 bits count in full: a truncated sum would look small.
TEST(MemoryLimit, ReadingAbove4GiBIsComparedWithoutOverflow) {
    struct Case {
        uint64_t used;
        uint32_t limit;
        bool low;
    };
    const Case cases[] = {
        {4 * GiB + 1, DefaultMemoryLimit, true}, // truncated to 1
        {4 * GiB, 0xFFFFFFFF, true},             // truncated to 0
        {0xFFFFFFFF, 0xFFFFFFFF, false},
        {uint64_t(DefaultMemoryLimit), DefaultMemoryLimit, false},
        {uint64_t(DefaultMemoryLimit) + 1, DefaultMemoryLimit, true},
    };
    for (const Case& c : cases) {
        const TInjectedMemory memory(c.used);
        const TLimit limit(c.limit);
        EXPECT_EQ(GetUsedMemory(), c.used);
        EXPECT_EQ(IsMemoryLow(), c.low) << c.used << " against " << c.limit;
    }
}

// A reading of the allocator answers while it is young for what it cost and
// lay well below the limit: a slow reading (a heap of many free blocks) is
// not taken again and again.
TEST(MemoryLimit, RecentReadingAnswersWhileYoungForItsCost) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    constexpr uint64_t limit = DefaultMemoryLimit;
    constexpr uint64_t room = limit - RecentReadingSlack - 1;
    struct Case {
        milliseconds age;
        microseconds cost;
        uint64_t bytes;
        bool answers;
    };
    const Case cases[] = {
        {milliseconds(0), microseconds(50), 0, true},
        {milliseconds(19), microseconds(50), 0, true},
        {milliseconds(20), microseconds(50), 0, false},
        {milliseconds(30), microseconds(10'000), 0, true}, // a 10 ms reading lasts 200 ms
        {milliseconds(199), microseconds(10'000), 0, true},
        {milliseconds(200), microseconds(10'000), 0, false},
        {milliseconds(0), microseconds(50), room, true},
        {milliseconds(0), microseconds(50), room + 1, false}, // too near the limit
        {milliseconds(0), microseconds(10'000), limit + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentReadingAnswers(c.age, c.cost, c.bytes, limit), c.answers)
            << c.age.count() << " ms old, " << c.cost.count() << " us, " << c.bytes << " bytes";
}

// The block escapes through it, so the optimiser keeps the allocation.
char* volatile blockSink = nullptr;

// The real reading: glibc's statistics, or the sanitizer allocator's in that
// build; both must see a large block come and go.
TEST(MemoryLimit, UsedMemoryFollowsAllocation) {
    constexpr size_t size = 64 * MiB;
    const uint64_t before = GetUsedMemory();
    auto block = std::make_unique<char[]>(size);
    std::memset(block.get(), 0x5A, size);
    blockSink = block.get();
    const uint64_t holding = GetUsedMemory();
    EXPECT_GE(holding, before + 60 * MiB);

    block.reset();
    blockSink = nullptr;
    const uint64_t after = GetUsedMemory();
    EXPECT_LE(after + 60 * MiB, holding);
}

// What stands for a reading below the limit: the process's writable private
// memory holds every allocated byte, a large block not yet touched too.
TEST(MemoryLimit, WritablePrivateMemoryHoldsEveryAllocatedByte) {
    constexpr size_t size = 64 * MiB;
    auto block = std::make_unique_for_overwrite<char[]>(size);
    blockSink = block.get();
    const std::optional<uint64_t> writable = WritablePrivateBytes();
    ASSERT_TRUE(writable);
    EXPECT_GE(*writable, HeapAllocatedBytes());
    EXPECT_GE(*writable, uint64_t(size));
    blockSink = nullptr;
}

TEST(MemoryLimit, InjectedReadingIsRestored) {
    {
        const TInjectedMemory memory(7);
        EXPECT_EQ(GetUsedMemory(), 7u);
    }
    const TAllocatedBytesReading previous = SetAllocatedBytesReading({});
    EXPECT_FALSE(previous); // the default reading was installed
    EXPECT_GT(GetUsedMemory(), 0u);
}

} // namespace
} // namespace korvo
