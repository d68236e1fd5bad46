// The shapes of a map object for scripts against the built KorvoServer,
// driven from VBScript and JScript: counting without shape masters,
// inserting, moving and deleting shapes, Clear, area and perimeter with
// pending edits, styles that name no style, painting and detached shapes.
#include <gtest/gtest.h>

#include <string>

#include "automation/KorvoShapesImpl.h"
#include "model/MapObjects.h"
#include "scripting/MapObjectPartsScene.h"

namespace korvo::test {
namespace {

// Scripts and C++ work on the same map object here: a script reaches it by ID through MapObjects,
// while the test holds it in a Variant and looks at its shape masters and ChangedParts directly.
// Scripts pack their findings into one string, so a single comparison checks the order of steps as
// well as the values. Save then gives the calls made for the edits, where a part that was not
// edited is absent.
class KorvoShapesServerTest : public MapObjectPartsScene {
protected:
    static TMasterShapes& MasterShapesOf(const Variant& mapObject) {
        // The cast is unchecked: it holds only while Shapes() of the object really is a
        // TMasterShapes.
        return static_cast<TMasterShapes&>(ObjectOf(mapObject).Shapes());
    }
};

TEST_F(KorvoShapesServerTest, CountInsertDeleteAndTheSavedList) {
    const std::string id = StoreObject(houses_, {{houseStyle_, {1, 1, 2, 2}}, {labelStyle_, {3, 3, 4, 4}}});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(id)});
    const Variant counted = RunScript("VBScript", mos, R"(
Function Run(id)
  Run = MapObjects.GetObject(id).Shapes.Count
End Function
)",
                                      "Run", {Variant(id)});
    EXPECT_EQ(counted.AsInteger(), 2);
    // The count has to come from the stored shapes, without building masters or marking the object
    // as changed.
    EXPECT_FALSE(MasterShapesOf(object).ShapesIfMade()) << "Count made shape masters";
    EXPECT_FALSE(ObjectOf(object).ChangedParts);

    // Starting from house, label: Insert(-1) appends at index 2 and makes 3 shapes; Insert at
    // Count, 3, is still allowed and the ID loses its "XYZ"; Count + 1 is then 5 and fails.
    // Deleting shape 0 leaves 3, so the label comes first, while the deleted shape keeps its style
    // and its contour but has no Index any more.
    const Variant result = RunScript("VBScript", mos, R"(
Function Run(id, house, label)
  Dim shapes, s, r, first, x
  Set shapes = MapObjects.GetObject(id).Shapes
  Set s = shapes.Insert(-1, label)
  r = s.Index & "," & shapes.Count
  Set s = shapes.Insert(shapes.Count, house & "XYZ")
  r = r & "," & s.Index & "," & s.StyleID
  On Error Resume Next
  shapes.Insert shapes.Count + 1, house
  r = r & "|" & Err.Description
  Err.Clear
  On Error GoTo 0
  Set first = shapes.Item(0)
  first.Delete
  r = r & "|" & first.StyleID & "," & first.Contour.Count & "," & shapes.Count & "," & shapes.Item(0).StyleID
  On Error Resume Next
  x = first.Index
  r = r & "|" & Err.Description & "|"
  For Each s In shapes
    r = r & s.Index
  Next
  Run = r
End Function
)",
                                     "Run", {Variant(id), Variant(houseStyle_->ID()), Variant(labelStyle_->ID())});
    EXPECT_EQ(result.AsString(), "2,3,3," + houseStyle_->ID() + "|List index out of bounds (5)|" + houseStyle_->ID() +
                                     ",1,3," + labelStyle_->ID() + "|" + kShapeNoParentText + "|012");

    const auto sent = Save(mos);
    ASSERT_EQ(sent->Calls.size(), 1u);
    // Two insertions and a deletion arrive as one call with the resulting list, not as one call
    // per edit.
    const TShapeList& shapes = *sent->Calls[0].Shapes;
    ASSERT_EQ(shapes.GetCount(), 3);
    EXPECT_EQ(shapes.GetShape(0)->GetStyleID(), labelStyle_->ID());
    // The script never asked for this shape's contour, yet the list sent has to carry it, because
    // it holds whole shapes.
    EXPECT_FALSE(shapes.GetShape(0)->Contour().IsEmpty());
    EXPECT_EQ(shapes.GetShape(1)->GetStyleID(), labelStyle_->ID());
    EXPECT_EQ(shapes.GetShape(2)->GetStyleID(), houseStyle_->ID());
    // Inserted shapes are sent with the empty contour they were given.
    EXPECT_TRUE(shapes.GetShape(2)->Contour().IsEmpty());
    EXPECT_FALSE(sent->Calls[0].SemChanges);
    EXPECT_FALSE(sent->Calls[0].Links);
}

TEST_F(KorvoShapesServerTest, IndexMovesAndDeletedShapesNoLongerMarkTheObject) {
    const std::string id = StoreObject(houses_, {{houseStyle_, {1, 1, 2, 2}}, {labelStyle_, {3, 3, 4, 4}}});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(id)});
    // Index 0 turns house, label into label, house, so Item(1) is now the house and is the one
    // deleted. Returning it keeps a reference to a shape that is no longer in the list.
    const Variant deleted = RunScript("JScript", mos, R"(
function Run(id) {
  var shapes = MapObjects.GetObject(id).Shapes;
  var last = shapes.Item(1);
  last.Index = 0;
  if (shapes.Item(0).StyleID != last.StyleID || last.Index != 0) throw new Error("not moved");
  var first = shapes.Item(1);
  first.Delete();
  return first;
}
)",
                                      "Run", {Variant(id)});
    EXPECT_EQ(MasterShapesOf(object).Count(), 1);
    EXPECT_EQ(GetId(Disp(MasterShapesOf(object).Item(0).GetIntf()), 2).AsString(), labelStyle_->ID());
    // The deleted shape left the chain: its edits mark nothing.
    ObjectOf(object).ChangedParts = 0;
    // The move and the deletion had marked the object, so the mark was set to 0 first; otherwise a
    // wrong mark from this put could not be seen.
    PutId(Disp(deleted), 2, Variant(labelStyle_->ID()));
    EXPECT_EQ(GetId(Disp(deleted), 2).AsString(), labelStyle_->ID());
    EXPECT_EQ(ObjectOf(object).ChangedParts, 0);
    EXPECT_EQ(FailureOf(Disp(deleted), 3, DISPATCH_PROPERTYPUT, {Variant(0)}), kShapeNoParentText);
    EXPECT_EQ(FailureOf(Disp(deleted), 4, DISPATCH_METHOD), kShapeNoParentText);
    // A bad index moves nothing.
    const Variant item = GetId(Disp(GetId(Disp(object), kMoShapes)), 0, {Variant(0)});
    // With one shape left only index 0 is valid for a move. Insert differs: it also takes an index
    // equal to the count.
    EXPECT_EQ(FailureOf(Disp(item), 3, DISPATCH_PROPERTYPUT, {Variant(1)}), "List index out of bounds (1)");
    EXPECT_EQ(MasterShapesOf(object).Count(), 1);
}

TEST_F(KorvoShapesServerTest, ClearOfUnreadShapesSendsAnEmptyList) {
    const std::string id = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    RunScript("JScript", mos, "function Run(id) { MapObjects.GetObject(id).Shapes.Clear(); }", "Run",
              {Variant(id)});
    const auto sent = Save(mos);
    ASSERT_EQ(sent->Calls.size(), 1u);
    // An empty list and no list are different things: no list means the shapes were not edited, an
    // empty one that they are all gone.
    ASSERT_TRUE(sent->Calls[0].Shapes);
    EXPECT_EQ(sent->Calls[0].Shapes->GetCount(), 0);
}

TEST_F(KorvoShapesServerTest, SquareAndPerimeterIncludePendingEdits) {
    // The label's square of 9 by 9 must not count: the expected 4 and 8 are the area and perimeter
    // of the 2 by 2 house shape alone.
    const std::string id = StoreObject(houses_, {{houseStyle_, {0, 0, 2, 2}}, {labelStyle_, {0, 0, 9, 9}}});
    const Variant mos = MapObjects();
    // Doubling x of the four vertices makes the house 4 by 2, so the area becomes 8 and the
    // perimeter 12 with nothing saved yet.
    const Variant result = RunScript("VBScript", mos, R"(
Function Run(id)
  Dim o, part, x, y, cv, c
  Set o = MapObjects.GetObject(id)
  Run = o.Square & "," & o.Perimeter
  Set part = o.Shapes.Item(0).Contour.Item(0)
  For Each c In Array(0, 1, 2, 3)
    part.sGetVertex c, x, y, cv
    part.SetVertex c, x * 2, y, 0
  Next
  Run = Run & "|" & o.Square & "," & o.Perimeter & "," & o.Modified
End Function
)",
                                     "Run", {Variant(id)});
    EXPECT_EQ(result.AsString(), "4,8|8,12,True");
}

TEST_F(KorvoShapesServerTest, AStyleIDThatNamesNoStyleFailsWhenTheStyleIsNeeded) {
    const std::string id = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    // Insert accepts the unknown ID and StyleID reads it back; only DefineGeometry and Style fail.
    // The insertion at 0 pushed the stored house to index 1, so Item(1) supplies a real style and
    // both members then work on the same shape.
    const Variant result = RunScript("VBScript", mos, R"(
Function Run(id)
  Dim s, r, x, st
  Set s = MapObjects.GetObject(id).Shapes.Insert(0, "0001FFFFFFFF")
  r = s.StyleID
  On Error Resume Next
  x = s.DefineGeometry
  r = r & "|" & (Err.Number <> 0)
  Err.Clear
  Set st = s.Style
  r = r & "|" & (Err.Number <> 0)
  Err.Clear
  On Error GoTo 0
  s.StyleID = MapObjects.GetObject(id).Shapes.Item(1).StyleID
  r = r & "|" & s.DefineGeometry & "," & s.Style.Name
  Run = r
End Function
)",
                                     "Run", {Variant(id)});
    EXPECT_EQ(result.AsString(), "0001FFFFFFFF|True|True|True,Контур");
}

TEST_F(KorvoShapesServerTest, PaintDrawsStoredAndNewShapesAndFailsOnceDetached) {
    const std::string id = StoreHouse({1, 1, 3, 3});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(id)});
    TMapObjectsPaintSurface surface;
    const Variant shapes = GetId(Disp(object), kMoShapes);
    CallId(Disp(GetId(Disp(shapes), 0, {Variant(0)})), 7, {surface.Dispatch()});
    EXPECT_EQ(surface.AtWorld(2, 2), RGB(255, 0, 0));
    // Shows that (6, 6) is still unpainted, so red there later can only come from the new shape, a
    // square from 5 to 7.
    EXPECT_NE(surface.AtWorld(6, 6), RGB(255, 0, 0));

    // A new shape is built for the drawing from its contour master.
    RunScript("VBScript", mos, R"(
Sub Run(id, style, surface)
  Dim s, part
  Set s = MapObjects.GetObject(id).Shapes.Insert(-1, style)
  Set part = s.Contour.Insert()
  part.InsertVertex 0, 5, 5, 0
  part.InsertVertex 1, 7, 5, 0
  part.InsertVertex 2, 7, 7, 0
  part.InsertVertex 3, 5, 7, 0
  part.Closed = True
  s.Paint surface
End Sub
)",
              "Run", {Variant(id), Variant(houseStyle_->ID()), surface.Dispatch()});
    EXPECT_EQ(surface.AtWorld(6, 6), RGB(255, 0, 0));

    // Detached: the collection still reads its stored shapes; paint and MapObject fail.
    const Variant first = GetId(Disp(shapes), 0, {Variant(0)});
    CallId(Disp(object), kMoDropChanges);
    // Two shapes: the stored house and the one the script inserted. The collection taken before
    // DropChanges keeps its list.
    EXPECT_EQ(GetId(Disp(shapes), 1).AsInteger(), 2);
    EXPECT_EQ(GetId(Disp(first), 2).AsString(), houseStyle_->ID());
    // The house runs from 1 to 3 both ways, so 4 is its area; its perimeter would be 8.
    EXPECT_EQ(GetId(Disp(GetId(Disp(first), 1)), 8).AsDouble(), 4);
    EXPECT_EQ(FailureOf(Disp(shapes), 4, DISPATCH_PROPERTYGET), kShapesNoMapObjectText);
    EXPECT_EQ(FailureOf(Disp(first), 7, DISPATCH_METHOD, {surface.Dispatch()}), kShapePaintNoMapObjectText);
}

} // namespace
} // namespace korvo::test
