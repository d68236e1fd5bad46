// The selection of map objects: order and lookup, the notifications of every
// change with a recording subscriber, update brackets, a subscriber that
// refuses an addition, and the selection's exchanger.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/SelectedObjects.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"

namespace korvo {
namespace {

// One notification: code, object, source, shape index.
struct TNote {
    // Going by the tests below, 4 comes ahead of an addition and 1 follows it, 5 and 2 do the same
    // for a removal, 3 follows a clearing and 0 ends an update. An int, because a uint8_t would be
    // printed as a character.
    int code;
    std::string id;
    int32_t source;
    int32_t shape;
    bool operator==(const TNote&) const = default;
};

// GoogleTest prints a note through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TNote& note) {
    return out << "{" << note.code << " '" << note.id << "' " << note.source << " " << note.shape << "}";
}

// Records every notification; raises on the code it is told to.
class TRecorder {
public:
    // Subscribes at construction, so changes made to the list earlier are not recorded. The
    // callback captures this, so a recorder has to stay where it was built.
    explicit TRecorder(TSelectedObjectList& list)
        : client_([this](uint8_t code, const TSelectedObjectItem& item, int32_t source, int32_t shape) {
              notes.push_back({code, item.ObjectID, source, shape});
              // The note is stored before the exception, so a refused code still appears in notes.
              if (code == raiseOn) throw std::runtime_error("refused");
          }) {
        list.NotifyList().AddClient(&client_);
    }

    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const TNote& note : notes)
            codes.push_back(note.code);
        return codes;
    }

    std::vector<TNote> notes;
    // No uint8_t code equals -1, so by default nothing is raised.
    int raiseOn = -1;

private:
    // Declared last, so it is destroyed before the notes its callback writes to.
    TSelectedObjectsNotifyClient client_;
};

std::vector<std::string> SelectedIDs(const TSelectedObjectList& list) {
    std::vector<std::string> ids;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetItem(i).ObjectID);
    return ids;
}

TEST(SelectedObjectsTest, ItemsKeepTheOrderOfSelectionAndAreFoundByBinarySearch) {
    TSelectedObjectList list;
    list.Add("00010000000C", -1, 0);
    list.Add("00010000000A", 2, 0);
    list.Add("00010000000B", -1, 0);
    EXPECT_EQ(SelectedIDs(list), (std::vector<std::string>{"00010000000C", "00010000000A", "00010000000B"}));
    int32_t index = -1;
    ASSERT_TRUE(list.Find("00010000000B", index));
    // Find answers with the place in the order of IDs, not of selection: B was selected last, at
    // position 2, but sorts between A and C and gets index 1. The two misses give the ends, 3
    // after the last ID and 0 before the first.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("00010000000D", index));
    EXPECT_EQ(index, 3); // where it would go
    EXPECT_FALSE(list.Find("000100000000", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list.IsSelected("00010000000A"));
    EXPECT_FALSE(list.IsSelected("00010000000a")); // byte comparison
    int32_t shape = 0;
    ASSERT_TRUE(list.GetShapeIndex("00010000000A", shape));
    EXPECT_EQ(shape, 2);
    EXPECT_FALSE(list.GetShapeIndex("00010000000D", shape));
    // Still 2 from the call before: a miss leaves the caller's variable alone.
    EXPECT_EQ(shape, 2);
    EXPECT_THROW(list.GetItem(3), EListError);
}

TEST(SelectedObjectsTest, IdentifiersAreShortStringsOfTwelveCharacters) {
    TSelectedObjectList list;
    list.Add("0001000000010123", -1, 0);
    // Sixteen characters go in and the first twelve are kept. IsSelected cuts its argument the
    // same way, so a longer string with the same start is found too.
    EXPECT_EQ(list.GetItem(0).ObjectID, "000100000001");
    EXPECT_TRUE(list.IsSelected("000100000001"));
    EXPECT_TRUE(list.IsSelected("000100000001XYZ"));
}

// What each change sends, starting from a selection of three (A whole, B
// shape 1, C whole), as (code, object, source, shape index).
struct TCodeCase {
    const char* name;
    // Runs on a fresh selection of the three, with the recorder attached after they were added.
    std::function<void(TSelectedObjectList&)> change;
    std::vector<TNote> notes;
};

// The four IDs ascend in byte order, so A, B, C selected in turn have the same order in the
// selection and in the search.
constexpr const char* A = "00010000000A";
constexpr const char* B = "00010000000B";
constexpr const char* C = "00010000000C";
constexpr const char* D = "00010000000D";

// Takes first by value, so the shared clearing notes can be extended for more than one case.
std::vector<TNote> Then(std::vector<TNote> first, const std::vector<TNote>& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

// A code 0 carries an empty ID, source 0 and shape -1 whatever source the change had, while code 3
// keeps the source. A change that alters nothing sends nothing, not even the 0. A new shape index
// for a selected object sends 2 with the old index and 1 with the new one, without 4 or 5.
// RemoveQuiet leaves out 5 and 2 but still ends with 0.
TEST(SelectedObjectsTest, EveryChangeSendsItsCodesInOrder) {
    // Clearing the three with source 7: codes 5, then 2, in the order of selection, then 3.
    const std::vector<TNote> clearing = {{5, A, 7, -1}, {5, B, 7, 1},  {5, C, 7, -1}, {2, A, 7, -1},
                                         {2, B, 7, 1},  {2, C, 7, -1}, {3, "", 7, -1}};
    const std::vector<TCodeCase> cases = {
        {"SelectOnly a fourth object", [](TSelectedObjectList& list) { list.SelectOnly(D, 4, 7); },
         Then(clearing, {{4, D, 7, 4}, {1, D, 7, 4}, {0, "", 0, -1}})},
        {"Add with the same shape index", [](TSelectedObjectList& list) { list.Add(B, 1, 7); }, {}},
        {"Add with another shape index",
         [](TSelectedObjectList& list) { list.Add(B, 3, 7); },
         {{2, B, 7, 1}, {1, B, 7, 3}, {0, "", 0, -1}}},
        {"Add a new object",
         [](TSelectedObjectList& list) { list.Add(D, -1, 7); },
         {{4, D, 7, -1}, {1, D, 7, -1}, {0, "", 0, -1}}},
        {"Remove",
         [](TSelectedObjectList& list) { list.Remove(B, 7); },
         {{5, B, 7, 1}, {2, B, 7, 1}, {0, "", 0, -1}}},
        {"Remove an object not selected", [](TSelectedObjectList& list) { list.Remove(D, 7); }, {}},
        {"RemoveQuiet", [](TSelectedObjectList& list) { list.RemoveQuiet(B); }, {{0, "", 0, -1}}},
        {"RemoveQuiet of an object not selected", [](TSelectedObjectList& list) { list.RemoveQuiet(D); }, {}},
        {"Clear", [](TSelectedObjectList& list) { list.Clear(7); }, Then(clearing, {{0, "", 0, -1}})},
        {"Two changes in one update",
         [](TSelectedObjectList& list) {
             // The brackets nest. The inner EndUpdate lowers the count from 2 to 1 and sends no 0;
             // the outer one brings it to 0 and sends a single code 0 for both removals.
             list.BeginUpdate();
             list.BeginUpdate();
             list.Remove(A, 7);
             list.EndUpdate();
             list.RemoveQuiet(C);
             list.EndUpdate();
         },
         {{5, A, 7, -1}, {2, A, 7, -1}, {0, "", 0, -1}}},
    };
    for (const TCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSelectedObjectList list;
        list.Add(A, -1, 0);
        list.Add(B, 1, 0);
        list.Add(C, -1, 0);
        TRecorder recorder(list);
        c.change(list);
        EXPECT_EQ(recorder.notes, c.notes);
        // Each change must close the update it opened, or later changes would no longer end with a
        // code 0.
        EXPECT_EQ(list.UpdateCount(), 0);
    }
}

// SelectOnly compares the shape index as well as the object. Going from shape 2 to the whole
// object (-1) runs the full clearing and a new addition, where Add would send just 2, 1 and 0.
TEST(SelectedObjectsTest, SelectOnlyOfTheOneSelectedObjectAndClearOfNothingSendNothing) {
    TSelectedObjectList list;
    TRecorder recorder(list);
    list.Clear(1);
    EXPECT_TRUE(recorder.notes.empty());
    list.Add(A, 2, 0);
    recorder.notes.clear();
    list.SelectOnly(A, 2, 1);
    EXPECT_TRUE(recorder.notes.empty());
    list.SelectOnly(A, -1, 1);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{5, 2, 3, 4, 1, 0}));
    EXPECT_EQ(SelectedIDs(list), std::vector<std::string>{A});
}

// The unmatched call fails without taking the count below 0, so the next pair of brackets works as
// usual.
TEST(SelectedObjectsTest, AnEndUpdateWithoutItsBeginFailsTheAssertion) {
    TSelectedObjectList list;
    EXPECT_THROW(list.EndUpdate(), EAssertionFailed);
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_THROW(list.EndUpdate(), EAssertionFailed);
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST(SelectedObjectsTest, ASubscriberRaisingOnCode4StopsTheAdditionAndTheUpdateCloses) {
    TSelectedObjectList list;
    list.Add(A, -1, 0);
    TRecorder recorder(list);
    recorder.raiseOn = 4;
    EXPECT_THROW(list.Add(B, 5, 3), std::runtime_error);
    EXPECT_EQ(SelectedIDs(list), std::vector<std::string>{A});
    EXPECT_FALSE(list.IsSelected(B));
    EXPECT_EQ(list.UpdateCount(), 0);
    // Code 4 comes before the object enters the list, which is why raising there can refuse it.
    // Nothing has changed by then, so the update closes without a code 0.
    EXPECT_EQ(recorder.notes, (std::vector<TNote>{{4, B, 3, 5}}));

    // The same inside SelectOnly: the clearing stands, the addition does not,
    // and the update still ends with its code 0.
    recorder.notes.clear();
    EXPECT_THROW(list.SelectOnly(B, 5, 3), std::runtime_error);
    EXPECT_EQ(list.GetCount(), 0);
    // Here the 0 is sent, because the clearing has already changed the selection. Code 1 is
    // absent, as B was not added.
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{5, 2, 3, 4, 0}));
    EXPECT_EQ(list.UpdateCount(), 0);

    // The failed additions leave nothing behind: the next one sends its usual 4, 1 and 0.
    recorder.raiseOn = -1;
    recorder.notes.clear();
    list.Add(C, -1, 0);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{4, 1, 0}));
}

// The list has to look again after telling its subscribers, since they may have changed it. A
// position found before code 4, or a count taken before code 5, may no longer hold.
TEST(SelectedObjectsTest, ASubscriberChangingTheSelectionWhileToldKeepsTheListWhole) {
    TSelectedObjectList list;
    bool nested = false;
    TSelectedObjectsNotifyClient client([&](uint8_t code, const TSelectedObjectItem& item, int32_t, int32_t) {
        // The inner Add sends a code 4 of its own, and the flag keeps that from recursing without
        // end.
        if (code == 4 && !nested) {
            nested = true;
            list.Add(item.ObjectID, 9, 0); // the same object, selected meanwhile
        }
        if (code == 5 && item.ObjectID == A) list.RemoveQuiet(B);
    });
    list.NotifyList().AddClient(&client);
    list.Add(A, -1, 0);
    EXPECT_EQ(SelectedIDs(list), std::vector<std::string>{A});
    int32_t shape = 0;
    ASSERT_TRUE(list.GetShapeIndex(A, shape));
    // The index of the inner Add stands. The outer one asked for -1, but finds the object already
    // selected and neither adds it twice nor overwrites its 9.
    EXPECT_EQ(shape, 9);
    list.Add(B, -1, 0);
    list.Add(C, -1, 0);
    // Code 5 for A removes B while the clearing is under way, and the selection must still end up
    // empty.
    list.Clear(0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.IsSelected(B));
}

// Offers the objects of one layer, or nothing when it names no layer.
class TLayerSource : public TMapObjectExchanger {
public:
    // With an empty layer name the IDs stay out of reach: GetLayerIDs adds nothing, whatever
    // objects were given.
    TLayerSource(std::string layer, std::vector<std::string> ids)
        : layer_(std::move(layer)), ids_(std::move(ids)) {}
    void GetLayerIDs(TStringList& strings) override {
        if (!layer_.empty()) strings.Add(layer_);
    }
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override {
        if (layerID != layer_) return;
        for (const std::string& id : ids_)
            strings.Add(id);
    }

private:
    std::string layer_;
    std::vector<std::string> ids_;
};

struct TAcceptCase {
    uint8_t mode;
    // In sorted order, because the test sorts the selection before comparing.
    std::vector<std::string> after;
};

// The selection holds A and B and the source offers A and C. Mode 0 replaces the selection with A
// and C, mode 1 joins the two into A, B and C, mode 2 keeps the common A, and mode 3 takes the
// source's objects away and leaves B.
TEST(SelectedObjectsTest, TheExchangerAcceptsTheObjectsOfTheSourcesFirstLayerInEveryMode) {
    const std::vector<TAcceptCase> cases = {
        {0, {A, C}},
        {1, {A, B, C}},
        {2, {A}},
        {3, {B}},
    };
    for (const TAcceptCase& c : cases) {
        // Cast to int so that the trace shows a number and not a control character.
        SCOPED_TRACE(static_cast<int>(c.mode));
        TSelectedObjectList list;
        list.Add(A, 3, 0);
        list.Add(B, 1, 0);
        TRecorder recorder(list);
        const ComPtr<TLayerSource> source(new TLayerSource("LAYER", {A, C}));
        list.Exchanger()->Accept(source.Get(), c.mode);
        std::vector<std::string> ids = SelectedIDs(list);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.after);
        // One update: a single code 0, at the end.
        ASSERT_FALSE(recorder.notes.empty());
        // Accept brackets its removals and additions in one update, so a subscriber that redraws
        // on code 0 does so once for the whole exchange.
        EXPECT_EQ(recorder.notes.back().code, 0);
        const std::vector<int> codes = recorder.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
        for (const TNote& note : recorder.notes)
            EXPECT_EQ(note.source, 0);
    }
}

TEST(SelectedObjectsTest, IntersectionLeavesTheCommonObjectWithTheWholeShape) {
    TSelectedObjectList list;
    list.Add(A, 3, 0);
    list.Add(B, -1, 0);
    const ComPtr<TLayerSource> source(new TLayerSource("LAYER", {A, C}));
    list.Exchanger()->Accept(source.Get(), kExchangeIntersect);
    EXPECT_EQ(SelectedIDs(list), std::vector<std::string>{A});
    int32_t shape = 0;
    ASSERT_TRUE(list.GetShapeIndex(A, shape));
    // The shape index 3 that A was selected with is not carried over; an accepted object counts as
    // selected whole.
    EXPECT_EQ(shape, -1);
}

// Without a layer even the replacing mode keeps the old selection and opens no visible update, so
// subscribers get no code 0.
TEST(SelectedObjectsTest, ASourceNamingNoLayerChangesNothing) {
    TSelectedObjectList list;
    list.Add(A, 3, 0);
    TRecorder recorder(list);
    const ComPtr<TLayerSource> source(new TLayerSource("", {C}));
    for (uint8_t mode = 0; mode < 4; ++mode)
        list.Exchanger()->Accept(source.Get(), mode);
    EXPECT_EQ(SelectedIDs(list), std::vector<std::string>{A});
    EXPECT_TRUE(recorder.notes.empty());
}

TEST(SelectedObjectsTest, TheExchangerOffersTheSelectionOnlyWithALayerHandler) {
    TSelectedObjectList list;
    TSelectedObjectExchanger& exchanger = *list.Exchanger();
    EXPECT_EQ(exchanger.GetCaption(), "Объекты, выделенные на карте");
    EXPECT_TRUE(exchanger.CanAccept(nullptr));
    list.Add(B, -1, 0);
    list.Add(A, -1, 0);
    TStringList layers;
    exchanger.GetLayerIDs(layers);
    // Without a handler the exchanger cannot name a layer, so it offers neither layers nor objects
    // although two are selected.
    EXPECT_EQ(layers.Count(), 0);
    TStringList ids;
    exchanger.GetObjectIDs("L1", ids);
    EXPECT_EQ(ids.Count(), 0);

    std::vector<std::string> asked;
    // The handler notes which objects it is asked about. The one entry in asked shows that
    // GetLayerIDs takes the layer of the first selected object for the whole selection.
    list.SetOnGetLayerID([&](const TID& id) {
        asked.push_back(id);
        return TID("L1");
    });
    exchanger.GetLayerIDs(layers);
    EXPECT_EQ(layers.CommaText(), "L1");
    EXPECT_EQ(asked, std::vector<std::string>{B}); // the first in the order of selection
    exchanger.GetObjectIDs("L2", ids);
    EXPECT_EQ(ids.Count(), 0);
    exchanger.GetObjectIDs("l1", ids); // exact comparison
    EXPECT_EQ(ids.Count(), 0);
    exchanger.GetObjectIDs("L1", ids);
    // B comes before A, in the order of selection and not of the IDs.
    EXPECT_EQ(ids.CommaText(), std::string(B) + "," + A);

    list.Clear(0);
    // The list still holds L1 from the call above and has to be emptied for the count to mean
    // anything. With nothing selected there is no first object to ask the handler about.
    layers.Clear();
    exchanger.GetLayerIDs(layers);
    EXPECT_EQ(layers.Count(), 0);
}

// The exchanger is reference counted and may live longer than the list it points back to. The list
// clears that pointer when it is destroyed, and the exchanger's methods have to cope with its
// being null.
TEST(SelectedObjectsTest, TheExchangerOutlivingItsListAnswersNothing) {
    ComPtr<TSelectedObjectExchanger> exchanger;
    const ComPtr<TLayerSource> source(new TLayerSource("LAYER", {A}));
    {
        TSelectedObjectList list;
        list.SetOnGetLayerID([](const TID&) { return TID("LAYER"); });
        list.Add(A, -1, 0);
        exchanger = list.Exchanger();
        // One reference is the list's and the other is held here. The list gives up its own on
        // destruction, which leaves 1.
        EXPECT_EQ(exchanger->RefCount(), 2);
    }
    EXPECT_EQ(exchanger->RefCount(), 1);
    EXPECT_EQ(exchanger->List(), nullptr);
    TStringList layers;
    exchanger->GetLayerIDs(layers);
    // Both calls fill the same string list, so the single count of 0 covers layers and objects.
    exchanger->GetObjectIDs("LAYER", layers);
    EXPECT_EQ(layers.Count(), 0);
    exchanger->Accept(source.Get(), kExchangeReplace); // nothing to change, no failure
}

} // namespace
} // namespace korvo
