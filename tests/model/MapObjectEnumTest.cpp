// The walks over a layer's sector tree without a server: a root with four
// children and a grandchild, loaded by hand. A sector the walk must not enter
// is left unloaded: entering it would ask the (absent) server and fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/MapObjectsClients.h"
#include "model/SectorTesting.h"
#include "model/Styles.h"
#include "model/Themes.h"

namespace korvo::test {
namespace {

// Loads a small tree of sectors by hand and compares the objects a walk yields, in order, with a
// written-out list. The fixture makes the sectors from records, Load fills one sector, and Walk
// drains an enumerator that the test has already started. A sector has to be loaded, even with no
// objects, before a walk may enter it, and the rectangle test turns this round to prove that
// missed sectors were left alone.
constexpr char kEnumLayer[] = "000100000030";

struct TPlacedObject {
    const char* ID;
    Geomet::TDRect Bounds;
};

class MapObjectEnumTest : public ::testing::Test {
protected:
    MapObjectEnumTest() {
        new TStyleProvider(&providers_);
        sectors_ = new TSectorProvider(&providers_);
        // C1 alone of the four children has a child, G, in its first place; the three empty IDs
        // fill its other places.
        sectors_->LoadBlock(SectorRecords(kEnumLayer, {{"R", {0, 0, 100, 100}, {"C0", "C1", "C2", "C3"}},
                                                       {"C0", {0, 0, 50, 50}, {}},
                                                       {"C1", {50, 0, 100, 50}, {"G", "", "", ""}},
                                                       {"C2", {0, 50, 50, 100}, {}},
                                                       {"C3", {50, 50, 100, 100}, {}},
                                                       {"G", {50, 0, 75, 25}, {}}}));
    }

    TSector* Sector(const std::string& id) { return static_cast<TSector*>(sectors_->GetObject(id)); }
    // Replaces the sector's objects. An empty list matters too: it leaves the sector loaded with
    // nothing in it.
    void Load(const std::string& sectorID, const std::vector<TPlacedObject>& objects) {
        TSector* sector = Sector(sectorID);
        sector->ResetObjects();
        for (const TPlacedObject& placed : objects) {
            const ComPtr<TMapObject> object(new TMapObject(nullptr));
            object->ID = placed.ID;
            object->Bounds = placed.Bounds;
            sector->Objects()->Add(object.Get());
        }
    }
    void LoadTree() {
        Load("R", {{"R1", {1, 1, 99, 99}}});
        Load("C0", {{"A1", {1, 1, 2, 2}}});
        Load("C1", {{"B1", {60, 10, 70, 20}}});
        Load("G", {{"G1", {51, 1, 52, 2}}, {"G2", {53, 1, 54, 2}}});
        Load("C2", {});
        Load("C3", {{"D1", {60, 60, 61, 61}}});
    }
    // Uses the walk up: it starts from the current object and leaves the enumerator at its end, so
    // a second call needs a new Start.
    static std::vector<std::string> Walk(TMapObjectEnum& walk) {
        std::vector<std::string> ids;
        for (; walk.Current(); walk.Next()) ids.push_back(walk.Current()->ID);
        return ids;
    }

    // Declared before providers_ and mapObjects_, whose initializers take it.
    TDbClient db_;
    TStoredObjectProviderList providers_{nullptr, &db_, nullptr, nullptr};
    TSectorProvider* sectors_;
    TMapObjects mapObjects_{nullptr, db_};
};

TEST_F(MapObjectEnumTest, WalksDepthFirstInPreOrder) {
    LoadTree();
    TMapObjectEnum walk(mapObjects_, nullptr, 0);
    walk.Start(Sector("R"));
    // A sector's own objects come first, then its children in order: G1 and G2 follow B1 because G
    // hangs under C1, and C2 adds nothing.
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"R1", "A1", "B1", "G1", "G2", "D1"}));
    walk.Next(); // after the end nothing changes
    EXPECT_EQ(walk.Current(), nullptr);

    // A restart in the middle of a walk begins a clean one.
    walk.Start(Sector("R"));
    walk.Next();
    walk.Next();
    // The walk stands on B1, inside the children, when it is started anew.
    walk.Start(Sector("R"));
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"R1", "A1", "B1", "G1", "G2", "D1"}));
}

TEST_F(MapObjectEnumTest, AThemeSkipsWhatItsFilterHides) {
    LoadTree();
    const ComPtr<TTheme> theme(new TTheme);
    TObjectFilter& filter = theme->GetLayerTheme(kEnumLayer)->Filter();
    filter.SetEnabled(true);
    // With exclusion on, the listed IDs are the hidden ones: R1 and G1 drop out, the other four
    // stay.
    filter.SetExclude(true);
    filter.IDs().Add("R1");
    filter.IDs().Add("G1");
    TMapObjectEnum walk(mapObjects_, theme.Get(), 0);
    walk.Start(Sector("R")); // the root has nothing left, its children do
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"A1", "B1", "G2", "D1"}));

    const ComPtr<TTheme> otherLayer(new TTheme);
    otherLayer->GetLayerTheme("0001000000FF")->Filter().SetEnabled(true); // shows nothing of that layer
    TMapObjectEnum unfiltered(mapObjects_, otherLayer.Get(), 0);
    unfiltered.Start(Sector("R"));
    EXPECT_EQ(Walk(unfiltered).size(), 6u);
}

TEST_F(MapObjectEnumTest, ARectangleWalkPrunesSubtreesItMisses) {
    Load("R", {{"R1", {1, 1, 99, 99}}, {"Far", {90, 90, 95, 95}}});
    // Sizes are 1 x 1, 5 x 5 and 5 x 12. With the limit 10 below, T12 passes on its height alone.
    Load("C0", {{"A1", {1, 1, 2, 2}}, {"S5", {10, 10, 15, 15}}, {"T12", {20, 20, 25, 32}}});
    TIntersectedObjectEnum walk(mapObjects_, nullptr);
    walk.StartInRect(Sector("R"), {40, 40, 0, 0}, 0); // normalized
    // Far starts at 90, and the sectors C1, C2 and C3 start at 50 on one axis or both, beyond the
    // 40 of the rectangle.
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"R1", "A1", "S5", "T12"}));
    for (const char* id : {"C1", "G", "C2", "C3"}) EXPECT_FALSE(Sector(id)->IsLoaded()) << id;

    walk.StartInRect(Sector("R"), {0, 0, 40, 40}, 10);
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"R1", "T12"}));
}

TEST_F(MapObjectEnumTest, ASectorTouchingTheRectangleAtABorderIsEntered) {
    Load("R", {});
    Load("C0", {{"Corner", {49, 49, 50, 50}}});
    Load("C1", {});
    Load("G", {});
    Load("C2", {});
    Load("C3", {{"Edge", {50, 50, 51, 51}}});
    TIntersectedObjectEnum walk(mapObjects_, nullptr);
    // The rectangle starts at the point (50, 50) where the four children meet, so C1 and C2 are
    // entered as well and had to be loaded.
    walk.StartInRect(Sector("R"), {50, 50, 50.5, 50.5}, 0);
    EXPECT_EQ(Walk(walk), (std::vector<std::string>{"Corner", "Edge"}));
}

// Writes each object's position among the accepted ones into its extra bytes.
class TNumberingEnum : public TMapObjectEnum {
public:
    using TMapObjectEnum::TMapObjectEnum;
    int Accepted = 0;

protected:
    bool AcceptObject(TMapObject& object, uint8_t* extra) override {
        // Numbers are given out before the base class decides; without a theme all six objects
        // pass, so no number is missing from the walk.
        const int32_t number = ++Accepted;
        std::memcpy(extra, &number, sizeof number);
        return TMapObjectEnum::AcceptObject(object, extra);
    }
};

TEST_F(MapObjectEnumTest, ExtraBytesTravelWithTheirObject) {
    LoadTree();
    // The size has to cover what AcceptObject copies into extra.
    TNumberingEnum walk(mapObjects_, nullptr, sizeof(int32_t));
    walk.Start(Sector("R"));
    std::vector<int32_t> numbers;
    for (; walk.Current(); walk.Next()) {
        int32_t number = 0;
        std::memcpy(&number, walk.CurrentExtra(), sizeof number);
        numbers.push_back(number);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

} // namespace
} // namespace korvo::test
