// The map-object exchange: which exchange an exchanger belongs to, and the
// combination of identifier lists as a long operation that the user may
// terminate (scripted UI services). The dialog and drag and drop are tested
// with the windows (tests/forms).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/MapObjectExchanges.h"
#include "platform/ComBase.h"
#include "platform/UIServices.h"

namespace korvo {
namespace {

// Knows when it dies.
class TTestExchanger : public TMapObjectExchanger {
public:
    // The flag belongs to the test and has to outlive the exchanger; with null nothing is
    // recorded.
    explicit TTestExchanger(bool* destroyed = nullptr) : destroyed_(destroyed) {}

protected:
    // Protected, so a test can neither delete an exchanger nor place one on the stack; it goes
    // with its last reference.
    ~TTestExchanger() override {
        if (destroyed_) *destroyed_ = true;
    }

private:
    bool* destroyed_;
};

// Long operations recorded: the texts shown; terminated once the text
// numbered terminateAt (1-based, the caption being the first) was shown.
class TScriptedLongOperations : public TUIServices {
public:
    void BeginLongOperation(bool canTerminate) override {
        ++depth;
        terminable = canTerminate;
    }
    void SetLongOperationText(const std::string& text) override { texts.push_back(text); }
    void EndLongOperation() override { --depth; }
    // The answer depends on the texts alone: with terminateAt 2 the caption and the first report
    // make two, so the first question after that report is answered with yes. Zero never
    // terminates.
    bool LongOperationTerminated() override {
        ++asked;
        return terminateAt > 0 && static_cast<int>(texts.size()) >= terminateAt;
    }

    std::vector<std::string> texts;
    int depth = 0;
    int asked = 0;
    bool terminable = false;
    int terminateAt = 0;
};

class MapObjectExchangeTest : public ::testing::Test {
protected:
    // The services are global, so the ones in place before are kept and put back in TearDown.
    void SetUp() override { previous_ = SetUIServices(services_); }
    void TearDown() override { SetUIServices(previous_); }

    std::shared_ptr<TScriptedLongOperations> services_ = std::make_shared<TScriptedLongOperations>();

private:
    std::shared_ptr<TUIServices> previous_;
};

// Borrowed pointers in list order, for comparing identity; no references are taken, so the counts
// the tests check stay as they are.
std::vector<TMapObjectExchanger*> Members(const TMapObjectExchange& exchange) {
    std::vector<TMapObjectExchanger*> members;
    for (int i = 0; i < exchange.Exchangers().Count(); ++i)
        members.push_back(exchange.Exchangers().GetItem(i));
    return members;
}

TEST_F(MapObjectExchangeTest, TheBaseExchangerOffersAndAcceptsNothing) {
    const ComPtr<TMapObjectExchanger> exchanger(new TMapObjectExchanger);
    EXPECT_EQ(exchanger->GetCaption(), "Без имени");
    TStringList strings;
    exchanger->GetLayerIDs(strings);
    exchanger->GetObjectIDs("L", strings);
    EXPECT_EQ(strings.Count(), 0);
    EXPECT_FALSE(exchanger->CanAccept(exchanger.Get()));
    EXPECT_EQ(exchanger->Exchange(), nullptr);
}

TEST_F(MapObjectExchangeTest, AnExchangerAddedToASecondExchangeLeavesTheFirst) {
    TMapObjectExchange* first = nullptr;
    TMapObjectExchange* second = nullptr;
    // TakeRef counts one reference for the raw pointer, which FreeRef has to give back below.
    TakeRef(first, new TMapObjectExchange);
    TakeRef(second, new TMapObjectExchange);
    const ComPtr<TMapObjectExchanger> a(new TTestExchanger), b(new TTestExchanger);
    first->AddExchanger(a.Get());
    first->AddExchanger(b.Get());
    EXPECT_EQ(a->Exchange(), first);
    // One reference is the test's, one the exchange's.
    EXPECT_EQ(a->RefCount(), 2);

    second->AddExchanger(a.Get());
    // Joining second takes a out of first, so an exchanger stands in one exchange at a time and
    // its count stays at 2.
    EXPECT_EQ(Members(*first), std::vector<TMapObjectExchanger*>{b.Get()});
    EXPECT_EQ(Members(*second), std::vector<TMapObjectExchanger*>{a.Get()});
    EXPECT_EQ(a->Exchange(), second);
    EXPECT_EQ(a->RefCount(), 2);

    // Added again to its own exchange, it moves to the end and stands there once.
    second->AddExchanger(b.Get());
    // The list goes from [a] to [a, b] and then, the old place of a being given up, to [b, a].
    second->AddExchanger(a.Get());
    EXPECT_EQ(Members(*second), (std::vector<TMapObjectExchanger*>{b.Get(), a.Get()}));
    EXPECT_EQ(a->Exchange(), second);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(first->Exchangers().Count(), 0);

    FreeRef(first);
    FreeRef(second);
    EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(MapObjectExchangeTest, AnExchangerHeldOnlyByItsExchangeSurvivesTheMove) {
    TMapObjectExchange* first = nullptr;
    TMapObjectExchange* second = nullptr;
    TakeRef(first, new TMapObjectExchange);
    TakeRef(second, new TMapObjectExchange);
    bool destroyed = false;
    // No reference is taken here, so the exchange holds the sole one. Moving has to secure the
    // object before first lets go of it, or it would die in between.
    auto* exchanger = new TTestExchanger(&destroyed);
    first->AddExchanger(exchanger);
    second->AddExchanger(exchanger);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(exchanger->Exchange(), second);
    EXPECT_EQ(exchanger->RefCount(), 1);
    // The reference held by first went in the move, so freeing it cannot end the exchanger.
    FreeRef(first);
    EXPECT_FALSE(destroyed);
    FreeRef(second);
    EXPECT_TRUE(destroyed);
}

TEST_F(MapObjectExchangeTest, ReleaseLinksOfAnExchangerLeavesItsExchange) {
    TMapObjectExchange* exchange = nullptr;
    TakeRef(exchange, new TMapObjectExchange);
    bool destroyed = false;
    TMapObjectExchanger* window = nullptr;
    TakeRef(window, new TTestExchanger(&destroyed));
    const ComPtr<TMapObjectExchanger> other(new TTestExchanger);
    exchange->AddExchanger(window);
    exchange->AddExchanger(other.Get());
    // The exchange still holds a reference, so a plain release would leave the count at 1; FreeRef
    // makes the exchanger leave its exchange as well.
    FreeRef(window); // the window closes
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Members(*exchange), std::vector<TMapObjectExchanger*>{other.Get()});
    FreeRef(exchange);
}

TEST_F(MapObjectExchangeTest, ReleasingTheExchangeEmptiesIt) {
    TMapObjectExchange* exchange = nullptr;
    TakeRef(exchange, new TMapObjectExchange);
    // A second reference that keeps the exchange alive past FreeRef, so that its emptied state can
    // be looked at.
    const ComPtr<TMapObjectExchange> watcher(exchange);
    const ComPtr<TMapObjectExchanger> a(new TTestExchanger), b(new TTestExchanger);
    exchange->AddExchanger(a.Get());
    exchange->AddExchanger(b.Get());
    FreeRef(exchange); // the main form goes; someone still holds the exchange
    EXPECT_EQ(watcher->Exchangers().Count(), 0);
    EXPECT_EQ(a->Exchange(), nullptr);
    EXPECT_EQ(b->Exchange(), nullptr);
    EXPECT_EQ(a->RefCount(), 1);

    // Its last release empties it as well.
    TMapObjectExchange* last = nullptr;
    TakeRef(last, new TMapObjectExchange);
    last->AddExchanger(a.Get());
    // The sole reference goes, so a would be left pointing at a dead exchange if its Exchange()
    // were not cleared.
    ReleaseRef(last);
    EXPECT_EQ(a->Exchange(), nullptr);
    EXPECT_EQ(a->RefCount(), 1);
}

void Fill(TStringList& list, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        list.Add(line);
}

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

// One run of CombineIDLists: mode picks the operation, result is false when it was terminated,
// after is the target it leaves.
struct TCombineCase {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> target;
    uint8_t mode;
    int terminateAt; // 0: never; 2: at the first report
    bool result;
    std::vector<std::string> after;
};

TEST_F(MapObjectExchangeTest, CombineIDListsLeavesTheTargetAsEachModeSays) {
    // Deletions run from the last position down and the question comes at positions divisible by
    // 500, so in a list of three it comes at 0: C and B are gone and A stays. The union asks
    // before its first addition, so a terminated one adds nothing yet leaves the target sorted.
    // Subtracting nothing keeps even the unsorted order B, A.
    const std::vector<TCombineCase> cases = {
        {"replace copies", {"B", "A"}, {"C"}, 0, 0, true, {"B", "A"}},
        {"replace ignores a termination", {"B", "A"}, {"C"}, 0, 2, true, {"B", "A"}},
        {"union", {"A", "B"}, {"B", "C"}, 1, 0, true, {"A", "B", "C"}},
        {"union sorts the target", {"D"}, {"C", "A"}, 1, 0, true, {"A", "C", "D"}},
        {"union terminated adds nothing", {"A", "D"}, {"C", "B"}, 1, 2, false, {"B", "C"}},
        {"intersection", {"C", "A"}, {"A", "B", "C"}, 2, 0, true, {"A", "C"}},
        {"intersection with an empty source empties", {}, {"A", "B"}, 2, 0, true, {}},
        {"intersection terminated keeps what was deleted", {}, {"A", "B", "C"}, 2, 2, false, {"A"}},
        {"subtraction", {"C", "A"}, {"A", "B", "C"}, 3, 0, true, {"B"}},
        {"subtraction with an empty source changes nothing", {}, {"B", "A"}, 3, 0, true, {"B", "A"}},
        {"subtraction terminated keeps what was deleted",
         {"A", "B", "C"},
         {"A", "B", "C"},
         3,
         2,
         false,
         {"A"}},
    };
    for (const TCombineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One services object serves all cases, so the texts of the case before are cleared first.
        services_->texts.clear();
        services_->terminateAt = c.terminateAt;
        TStringList source, target;
        Fill(source, c.source);
        Fill(target, c.target);
        int changes = 0;
        // Attached after the filling, so that the count covers the combination alone.
        target.SetOnChange([&](TObject*) { ++changes; });
        EXPECT_EQ(CombineIDLists(source, target, c.mode), c.result);
        EXPECT_EQ(Lines(target), c.after);
        EXPECT_EQ(changes, 1); // one update
        // Back at zero also after a termination: each begin needs its end.
        EXPECT_EQ(services_->depth, 0);
        EXPECT_TRUE(services_->terminable);
        ASSERT_FALSE(services_->texts.empty());
        EXPECT_EQ(services_->texts.front(), CombineModeCaption(c.mode));
    }
}

TEST_F(MapObjectExchangeTest, CombineIDListsCaptionsAreTheModesOwn) {
    EXPECT_EQ(CombineModeCaption(0), "Копирование списка");
    EXPECT_EQ(CombineModeCaption(1), "Объеденение");
    EXPECT_EQ(CombineModeCaption(2), "Пересечение");
    EXPECT_EQ(CombineModeCaption(3), "Вычитание");
}

// IDs from "000000000000" onwards, padded to 12 digits so that text order is number order.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%012d", i);
        ids.push_back(id);
    }
    return ids;
}

TEST_F(MapObjectExchangeTest, CombineIDListsReportsEvery500thItem) {
    TStringList source, target;
    Fill(source, Numbered(1001));
    EXPECT_TRUE(CombineIDLists(source, target, kExchangeUnion));
    EXPECT_EQ(target.Count(), 1001);
    // A union reports how many source items are left: 1001, then 501 and 1 after 500 and 1000
    // items.
    EXPECT_EQ(services_->texts, (std::vector<std::string>{"Объеденение", "Объеденение 1001",
                                                          "Объеденение 501", "Объеденение 1"}));
    // One question for each report, none for the caption.
    EXPECT_EQ(services_->asked, 3);

    services_->texts.clear();
    TStringList none;
    EXPECT_TRUE(CombineIDLists(none, target, kExchangeIntersect));
    EXPECT_EQ(target.Count(), 0);
    // Deleting goes by position from the end, 1000 down to 0, and reports where the position
    // divides by 500.
    EXPECT_EQ(services_->texts, (std::vector<std::string>{"Пересечение", "Пересечение 1000",
                                                          "Пересечение 500", "Пересечение 0"}));
}

TEST_F(MapObjectExchangeTest, CombineIDListsTerminatedLaterKeepsTheDeletionsSoFar) {
    TStringList source, target;
    Fill(target, Numbered(1001));
    services_->terminateAt = 3; // at position 500
    EXPECT_FALSE(CombineIDLists(source, target, kExchangeIntersect));
    // Position 500 itself had not been deleted when the operation stopped, which leaves 0 to 500,
    // 501 items.
    EXPECT_EQ(target.Count(), 501); // positions 501..1000 went
    EXPECT_EQ(target.Strings(500), "000000000500");
}

} // namespace
} // namespace korvo
