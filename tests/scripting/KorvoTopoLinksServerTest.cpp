// The topological links of a map object for scripts against the built
// KorvoServer, driven from VBScript and JScript: a new object's list, the
// stored links read on first need, Delete, DeleteID, Add and Clear, and the
// whole list the save sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/KorvoTopoLinksImpl.h"
#include "model/TopoLinks.h"
#include "scripting/MapObjectPartsScene.h"

namespace korvo::test {
namespace {

// The house starts with two stored links, first_ and then second_, set straight through the
// database, so the scripts meet links they did not make. Results are checked either in the calls
// that Save gives or, after a real UpdateChanges, by reading the link table back.
class KorvoTopoLinksServerTest : public MapObjectPartsScene {
protected:
    // A stored house linked with two other houses.
    KorvoTopoLinksServerTest() {
        house_ = StoreHouse({1, 1, 2, 2});
        first_ = StoreHouse({3, 3, 4, 4});
        second_ = StoreHouse({5, 5, 6, 6});
        TStringList links;
        links.Add(first_);
        links.Add(second_);
        db_.TopoLinks().SetLinks(house_, &links);
    }
    // Reads the links from the database itself, past the automation objects and their pending
    // changes.
    std::vector<std::string> StoredLinks(const std::string& id) {
        TStringList links;
        db_.TopoLinks().GetLinks(id, links);
        std::vector<std::string> ids;
        for (int i = 0; i < links.Count(); ++i) ids.push_back(links.Get(i));
        return ids;
    }

    std::string house_;
    std::string first_;
    std::string second_;
};

TEST_F(KorvoTopoLinksServerTest, ANewObjectStartsEmptyAndAddCutsTheID) {
    const Variant mos = MapObjects();
    // The first Add cuts the extra "X" and stores the plain ID. The lower-case form then counts as
    // the same link, so the count is 1 and not 2.
    const Variant result = RunScript("JScript", mos, R"(
function Run(layer, id) {
  var links = MapObjects.AddObjectWithID(layer, "0001F0000777").TopoLinks;
  var r = links.Count + ",";
  links.Add(id + "X");
  links.Add(id.toLowerCase());
  return r + links.Count + "," + links.Item(0);
}
)",
                                     "Run", {Variant(houses_->ID()), Variant(first_)});
    EXPECT_EQ(result.AsString(), "0,1," + first_);
    const auto sent = Save(mos);
    ASSERT_EQ(sent->Calls.size(), 1u);
    EXPECT_EQ(sent->Calls[0].Kind, "create");
    // A new object's links travel in the same call that creates it.
    ASSERT_TRUE(sent->Calls[0].Links);
    EXPECT_EQ(*sent->Calls[0].Links, std::vector<std::string>{first_});
}

TEST_F(KorvoTopoLinksServerTest, DeleteAsTheFirstCallRemovesTheFirstStoredLink) {
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(house_)});
    // From first, second: Delete 0 leaves 1 link, and DropChanges brings both back. Deleting an
    // unknown ID and adding a link that exists change nothing, so Modified is False. DeleteID
    // ignores case and removes first_, leaving second_, and index 5 is out of bounds.
    const Variant result = RunScript("VBScript", mos, R"(
Function Run(id, other)
  Dim links, r, l
  Set links = MapObjects.GetObject(id).TopoLinks
  links.Delete 0
  r = links.Count & "," & MapObjects.GetObject(id).Modified
  MapObjects.GetObject(id).DropChanges
  Set links = MapObjects.GetObject(id).TopoLinks
  links.DeleteID "0001FFFFFFFF"
  links.Add other
  r = r & "," & MapObjects.GetObject(id).Modified
  links.DeleteID LCase(other)
  For Each l In links
    r = r & "," & l
  Next
  On Error Resume Next
  links.Delete 5
  Run = r & "|" & Err.Description
End Function
)",
                                     "Run", {Variant(house_), Variant(first_)});
    EXPECT_EQ(result.AsString(), "1,True,False," + second_ + "|List index out of bounds (5)");
    const auto sent = Save(mos);
    ASSERT_EQ(sent->Calls.size(), 1u);
    EXPECT_EQ(*sent->Calls[0].Links, std::vector<std::string>{second_});
}

TEST_F(KorvoTopoLinksServerTest, ClearOfUnreadLinksSendsAnEmptyList) {
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(house_)});
    RunScript("VBScript", mos, "Sub Run(id)\n  MapObjects.GetObject(id).TopoLinks.Clear\nEnd Sub\n", "Run",
              {Variant(house_)});
    // Equality, not a bit test: Clear may mark the links and no other part.
    EXPECT_EQ(ObjectOf(object).ChangedParts, zempTopoLinks);
    BatchOf(mos).UpdateChanges();
    EXPECT_TRUE(StoredLinks(house_).empty());

    // A new object without links: Clear does nothing.
    const Variant added = CallId(Disp(mos), kMosAddObject, {Variant(houses_->ID())});
    CallId(Disp(GetId(Disp(added), kMoTopoLinks)), 5);
    // Clearing a list that is already empty is no edit, so the object gets no mark.
    EXPECT_EQ(ObjectOf(added).ChangedParts, 0);
}

} // namespace
} // namespace korvo::test
