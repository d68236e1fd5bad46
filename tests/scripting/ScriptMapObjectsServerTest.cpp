// Map objects and their batch against the built KorvoServer, called late
// bound and from VBScript and JScript: the states of a master map object,
// the parts a save sends, a failing save, the walk after a committed save,
// the collection's and an object's DropChanges, bounds, area and perimeter,
// and the members' failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "model/MapObjectsClients.h"
#include "JScriptRun.h"
#include "support/MessageOf.h"
#include "MapObjectsScene.h"

namespace korvo::test {
namespace {

using ScriptMapObjectsServerTest = MapObjectsScene;

TEST_F(ScriptMapObjectsServerTest, AddedThenDeletedSendsNothingAndComesBackUnchanged) {
    const Variant mos = MapObjects();
    const Variant added = CallId(Disp(mos), kMosAddObject, {Variant(houses_->ID())});
    const std::string id = GetId(Disp(added), kMoID).AsString();
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(ObjectOf(added).State, kMapObjectNew);
    // Modified speaks of changed parts and not of the state, so an object just added answers False
    // although it is new.
    EXPECT_FALSE(GetId(Disp(added), kMoModified).AsBoolean());
    EXPECT_TRUE(CallId(Disp(mos), kMosIsObjectExists, {Variant(id)}).AsBoolean());
    // The object needs no stored object to be added, and has none to read.
    EXPECT_EQ(FailureOf(Disp(added), kMoX1, DISPATCH_PROPERTYGET), kMapObjectAccessNewText);

    // A new object has nothing stored to delete, so it simply leaves the list instead of staying
    // there as deleted. That is why the save below records no call at all.
    CallId(Disp(mos), kMosDeleteObject, {Variant(id)});
    EXPECT_EQ(BatchOf(mos).List().Count(), 0);
    const ComPtr<TRecordingMapObjectsTransaction> recorder(new TRecordingMapObjectsTransaction);
    BatchOf(mos).SaveTo(*recorder);
    EXPECT_TRUE(recorder->Calls.empty());
    EXPECT_FALSE(CallId(Disp(mos), kMosIsObjectExists, {Variant(id)}).AsBoolean());

    // GetObject makes an object for an ID without looking for a stored one, so the dropped ID
    // comes back as an unchanged object.
    const Variant again = CallId(Disp(mos), kMosGetObject, {Variant(id)});
    EXPECT_EQ(ObjectOf(again).State, kMapObjectUnchanged);
    // The first object is still held by its Variant, so its address cannot have been reused and
    // the comparison is reliable.
    EXPECT_NE(Disp(again), Disp(added));
}

TEST_F(ScriptMapObjectsServerTest, DeletingTwiceAndExistenceInTheBatch) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    EXPECT_TRUE(CallId(Disp(mos), kMosIsObjectExists, {Variant(stored)}).AsBoolean());
    // The deletion lives in the batch until a save. The object is still stored, as the second
    // batch shows further down, but this batch already denies it.
    CallId(Disp(mos), kMosDeleteObject, {Variant(stored)});
    EXPECT_FALSE(CallId(Disp(mos), kMosIsObjectExists, {Variant(stored)}).AsBoolean());
    // Deleting again and asking for the object fail with this one text, so a deleted object cannot
    // be brought back through GetObject in the same batch.
    const std::string deleted = "Ошибка получения пространственного объекта \"" + stored + "\": Объект был удален.";
    EXPECT_EQ(FailureOf(Disp(mos), kMosDeleteObject, DISPATCH_METHOD, {Variant(stored)}), deleted);
    EXPECT_EQ(FailureOf(Disp(mos), kMosGetObject, DISPATCH_METHOD, {Variant(stored)}), deleted);
    // The layer comes from the data model, whatever the batch holds.
    EXPECT_EQ(CallId(Disp(mos), kMosLayerIDFromObjectID, {Variant(stored)}).AsString(), houses_->ID());

    // A second batch sees the stored object; nothing of the first.
    const Variant other = MapObjects();
    EXPECT_NE(Disp(other), Disp(mos));
    EXPECT_TRUE(CallId(Disp(other), kMosIsObjectExists, {Variant(stored)}).AsBoolean());
    const Variant added = CallId(Disp(mos), kMosAddObject, {Variant(houses_->ID())});
    // Unsaved objects belong to the batch that made them: the other batch looks for the new ID in
    // its own list and among the stored objects and finds neither.
    EXPECT_FALSE(CallId(Disp(other), kMosIsObjectExists, {GetId(Disp(added), kMoID)}).AsBoolean());
}

TEST_F(ScriptMapObjectsServerTest, IdentifiersAreCutAndDuplicatesRefused) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    // An ID is cut to its 12 characters before the lookup, so the three extra letters do no harm.
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored + "XYZ")});
    EXPECT_EQ(GetId(Disp(object), kMoID).AsString(), stored);
    // The cut and the plain ID lead to the same automation object: the batch keeps one object per
    // ID, and pending changes cannot split over two.
    EXPECT_EQ(Disp(CallId(Disp(mos), kMosGetObject, {Variant(stored)})), Disp(object));
    // An explicit ID that is already in use is refused at once, not first at the save.
    EXPECT_FALSE(FailureOf(Disp(mos), kMosAddObjectWithID, DISPATCH_METHOD, {Variant(houses_->ID()), Variant(stored)})
                     .empty());
    // An identifier known nowhere: the object is made; the stored object is the data model's error.
    const Variant unknown = CallId(Disp(mos), kMosGetObject, {Variant("0001FFFFFFFF")});
    EXPECT_EQ(GetId(Disp(unknown), kMoID).AsString(), "0001FFFFFFFF");
    // DropChanges passes even though nothing is stored under this ID. The failure comes when X1
    // asks for the stored object.
    CallId(Disp(unknown), kMoDropChanges);
    EXPECT_FALSE(FailureOf(Disp(unknown), kMoX1, DISPATCH_PROPERTYGET).empty());
}

TEST_F(ScriptMapObjectsServerTest, SaveSendsOnlyTheChangedParts) {
    const std::string first = StoreHouse({1, 1, 2, 2});
    const std::string second = StoreHouse({3, 3, 4, 4});
    const std::string third = StoreHouse({5, 5, 6, 6});
    const Variant mos = MapObjects();
    const Variant a = CallId(Disp(mos), kMosGetObject, {Variant(first)});
    const Variant b = CallId(Disp(mos), kMosGetObject, {Variant(second)});
    const Variant c = CallId(Disp(mos), kMosGetObject, {Variant(third)});
    LinksOf(a).SetLinks({second});
    // The edit alters nothing, yet the shapes count as changed: opening an edit is what marks the
    // part, not a comparison of contents.
    ShapesOf(b).Edit([] {});
    ShapesOf(c); // asked for, never changed: not sent
    EXPECT_EQ(ObjectOf(a).ChangedParts, zempTopoLinks);
    EXPECT_EQ(ObjectOf(b).ChangedParts, zempShapes);
    EXPECT_EQ(ObjectOf(a).State, kMapObjectChanged);
    EXPECT_TRUE(GetId(Disp(a), kMoModified).AsBoolean());
    EXPECT_FALSE(GetId(Disp(c), kMoModified).AsBoolean());
    // The ID is given by hand so that the recorded create call can be told from the two updates.
    const Variant added = CallId(Disp(mos), kMosAddObjectWithID, {Variant(houses_->ID()), Variant("0001F0000777")});
    ShapesOf(added).Shapes.Add(RectShape(houseStyle_, {7, 7, 8, 8}));

    const ComPtr<TRecordingMapObjectsTransaction> recorder(new TRecordingMapObjectsTransaction);
    BatchOf(mos).SaveTo(*recorder);
    // Two updates and one create. The third house was fetched and its shapes asked for, but
    // without a change it causes no call.
    ASSERT_EQ(recorder->Calls.size(), 3u);
    // The calls are matched by ID, so the test does not depend on the order in which the batch
    // sends them.
    for (const auto& call : recorder->Calls) {
        if (call.ID == first) EXPECT_TRUE(call.Kind == "update" && !call.Shapes && !call.SemData && call.Links);
        else if (call.ID == second) EXPECT_TRUE(call.Kind == "update" && call.Shapes && !call.SemData && !call.Links);
        else EXPECT_TRUE(call.ID == "0001F0000777" && call.Kind == "create" && call.Shapes && !call.Links);
    }
    EXPECT_EQ(recorder->Commits, 1);
    // After the commit the old states are gone, including that of the new object. Another save
    // would therefore not send the same changes again.
    for (const Variant* held : {&a, &b, &c, &added}) {
        EXPECT_EQ(ObjectOf(*held).State, kMapObjectUnchanged);
        EXPECT_FALSE(GetId(Disp(*held), kMoModified).AsBoolean());
    }
}

TEST_F(ScriptMapObjectsServerTest, FailingCommitLeavesTheBatchAsItWas) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    const Variant a = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    LinksOf(a).SetLinks({"0001F0000001"});
    const Variant added = CallId(Disp(mos), kMosAddObject, {Variant(houses_->ID())});
    const ComPtr<TRecordingMapObjectsTransaction> recorder(new TRecordingMapObjectsTransaction);
    recorder->FailCommit = true;
    EXPECT_EQ(MessageOf<Exception>([&] { BatchOf(mos).SaveTo(*recorder); }), "commit refused");
    // States and changed parts may be cleared only once the commit has succeeded. Cleared earlier,
    // a repeated save would send nothing and the edits would be lost.
    EXPECT_EQ(ObjectOf(a).State, kMapObjectChanged);
    EXPECT_EQ(ObjectOf(a).ChangedParts, zempTopoLinks);
    EXPECT_EQ(ObjectOf(added).State, kMapObjectNew);
    EXPECT_EQ(BatchOf(mos).List().Count(), 2);

    // The data model refuses a new object without shapes: the script gets its message.
    EXPECT_EQ(FailureOf(Disp(mos), kMosUpdateChanges, DISPATCH_METHOD),
              "Ошибка создания объекта: объект не содержит ни одного контура.");
    // The second failure comes from the real data model instead of the recorder, and the batch is
    // left the same way.
    EXPECT_EQ(ObjectOf(added).State, kMapObjectNew);
    EXPECT_EQ(ObjectOf(a).State, kMapObjectChanged);
    // A layer that names nothing is the data model's error, at the save.
    const Variant lost = CallId(Disp(mos), kMosAddObjectWithID, {Variant("0001FFFFFFF0"), Variant("0001F0000888")});
    // The object without shapes is removed first, since it would make the next save fail by
    // itself. The object of the unknown layer gets a shape for the same reason.
    CallId(Disp(mos), kMosDeleteObject, {GetId(Disp(added), kMoID)});
    ShapesOf(lost).Shapes.Add(RectShape(houseStyle_, {7, 7, 8, 8}));
    EXPECT_FALSE(FailureOf(Disp(mos), kMosUpdateChanges, DISPATCH_METHOD).empty());
    // Adding the object under a layer that names nothing went through without complaint. The layer
    // is checked when saving, and the object stays new afterwards.
    EXPECT_EQ(ObjectOf(lost).State, kMapObjectNew);
}

TEST_F(ScriptMapObjectsServerTest, CommittedSaveFromVBScriptWritesAndTidiesTheBatch) {
    const std::string kept = StoreHouse({1, 1, 2, 2});
    const std::string unused = StoreHouse({3, 3, 4, 4});
    const std::string doomed = StoreHouse({5, 5, 6, 6});
    const Variant mos = MapObjects();
    TJScriptRun script("VBScript");
    script.AddItem("MapObjects", ComPtr<IDispatch>(Disp(mos)));
    // kept is declared at script level and lives on between the two calls. added is not declared,
    // so it is local to Prepare and lets go of its object when that function returns.
    script.Parse("Dim kept\n"
                 "Function Prepare(keptID, unusedID, doomedID, layerID)\n"
                 "  Set kept = MapObjects.GetObject(keptID)\n"
                 "  MapObjects.GetObject unusedID\n"
                 "  MapObjects.DeleteObject doomedID\n"
                 "  Set added = MapObjects.AddObjectWithID(layerID, \"0001F0000999\")\n"
                 "  MapObjects.TransactionName = \"Правка из теста\"\n"
                 "  MapObjects.StoreUndo = False\n"
                 "  Prepare = MapObjects.IsObjectExists(\"0001F0000999\")\n"
                 "End Function\n"
                 "Function Save()\n"
                 "  MapObjects.UpdateChanges\n"
                 "  Save = kept.Modified\n"
                 "End Function\n");
    // VBScript's True is -1 as an integer, hence the expected value.
    EXPECT_EQ(script.Call("Prepare", {Variant(kept), Variant(unused), Variant(doomed), Variant(houses_->ID())})
                  .AsInteger(),
              -1);
    TMasterMapObjects& batch = BatchOf(mos);
    EXPECT_EQ(batch.TransactionName, "Правка из теста");
    EXPECT_FALSE(batch.StoreUndo);
    // The new object's shapes, and a change of the kept object's links.
    TMasterMapObject* added = batch.List().Find("0001F0000999");
    ASSERT_NE(added, nullptr);
    // The cast holds only while the parts come from the test's own makers; with other part makers
    // the type would be wrong.
    static_cast<TTestMapObjectShapes&>(added->Shapes()).Shapes.Add(RectShape(houseStyle_, {7, 7, 9, 8}));
    static_cast<TTestMapObjectLinks&>(batch.List().Find(kept)->TopoLinks()).SetLinks({unused});

    // The function returns kept.Modified, read after UpdateChanges, so False means the links
    // change was taken as saved.
    EXPECT_FALSE(script.Call("Save").AsBoolean());
    // Unused, deleted and new objects that no script holds left the batch.
    EXPECT_EQ(batch.List().Count(), 1);
    // Of the four objects in the batch only this one is still held from outside, by the script's
    // global variable, and so it stays.
    ASSERT_NE(batch.List().Find(kept), nullptr);
    EXPECT_EQ(batch.List().Find(kept)->State, kMapObjectUnchanged);
    EXPECT_FALSE(db_.MapObjects().ObjectExists(doomed));
    EXPECT_EQ(db_.MapObjects().GetObjectLayerID("0001F0000999"), houses_->ID());
    // The right edge 9 comes from the rectangle {7, 7, 9, 8} added to the pending shapes, so the
    // shapes reached the database and not just the bare object.
    EXPECT_EQ(db_.MapObjects().GetObject("0001F0000999")->Bounds.X2, 9);
}

TEST_F(ScriptMapObjectsServerTest, CollectionDropChangesDetachesItsObjects) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    EXPECT_EQ(Disp(GetId(Disp(object), kMoMapObjects)), Disp(mos));
    LinksOf(object).SetLinks({"0001F0000001"});
    // The collection forgets its objects and cuts their link back to it, so a script that still
    // holds one gets an error from MapObjects instead of a stale batch.
    CallId(Disp(mos), kMosDropChanges);
    EXPECT_EQ(FailureOf(Disp(object), kMoMapObjects, DISPATCH_PROPERTYGET), kMapObjectNoMapObjectsText);
    // The detached object keeps working on its own data; the batch never sees it again.
    LinksOf(object).SetLinks({"0001F0000002"});
    EXPECT_EQ(GetId(Disp(object), kMoID).AsString(), stored);
    const ComPtr<TRecordingMapObjectsTransaction> recorder(new TRecordingMapObjectsTransaction);
    // Links were set on the object both before and after the drop, and still no call is recorded.
    BatchOf(mos).SaveTo(*recorder);
    EXPECT_TRUE(recorder->Calls.empty());
    // The batch makes a new object for the ID rather than taking the detached one back.
    EXPECT_NE(Disp(CallId(Disp(mos), kMosGetObject, {Variant(stored)})), Disp(object));
}

TEST_F(ScriptMapObjectsServerTest, ObjectDropChangesForgetsItsParts) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    LinksOf(object).SetLinks({"0001F0000001"});
    CallId(Disp(object), kMoDropChanges);
    EXPECT_FALSE(GetId(Disp(object), kMoModified).AsBoolean());
    EXPECT_EQ(ObjectOf(object).State, kMapObjectChanged);
    // TopoLinksIfMade does not create the part, so null shows that the drop threw the links away;
    // asking through TopoLinks would make them anew.
    EXPECT_EQ(ObjectOf(object).TopoLinksIfMade(), nullptr);
    // Still changed: an update without parts.
    const ComPtr<TRecordingMapObjectsTransaction> recorder(new TRecordingMapObjectsTransaction);
    BatchOf(mos).SaveTo(*recorder);
    // The state survives DropChanges although Modified is already False. The save goes by the
    // state, so one update goes out with neither shapes nor links.
    ASSERT_EQ(recorder->Calls.size(), 1u);
    EXPECT_TRUE(recorder->Calls[0].Kind == "update" && !recorder->Calls[0].Shapes && !recorder->Calls[0].Links);
}

TEST_F(ScriptMapObjectsServerTest, BoundsAreaPerimeterAndTextFromJScript) {
    // A geometry rectangle 2 x 3 and a plain shape that does not count.
    const std::string stored =
        StoreObject(houses_, {{houseStyle_, {1, 1, 3, 4}}, {labelStyle_, {0, 0, 10, 10}}});
    const Variant mos = MapObjects();
    TJScriptRun script;
    script.AddItem("MapObjects", ComPtr<IDispatch>(Disp(mos)));
    // The script joins the numbers as text: 2 x 3 gives the area 6 and the perimeter 2 * (2 + 3) =
    // 10. The label square of side 10 would have added 100 to the area.
    script.Parse("function Read(id) { var o = MapObjects.GetObject(id);\n"
                 "  return [o.X1, o.Y1, o.X2, o.Y2, o.Square, o.Perimeter, o.LayerID, o.FormatText('Дом')].join(';'); }\n");
    // The stored bounds are those of the geometry shapes.
    EXPECT_EQ(script.Call("Read", {Variant(stored)}).AsString(), "1;1;3;4;6;10;" + houses_->ID() + ";Дом");

    // A new object counts its pending shapes.
    const Variant added = CallId(Disp(mos), kMosAddObject, {Variant(houses_->ID())});
    // With no shapes the area is 0 and no error, unlike X1, which fails on a new object.
    EXPECT_EQ(GetId(Disp(added), kMoSquare).AsDouble(), 0);
    ShapesOf(added).Shapes.Add(RectShape(houseStyle_, {0, 0, 2, 2}));
    // Shapes not yet saved are counted: the 2 x 2 square gives the area 4 and the perimeter 8.
    EXPECT_EQ(GetId(Disp(added), kMoSquare).AsDouble(), 4);
    EXPECT_EQ(GetId(Disp(added), kMoPerimeter).AsDouble(), 8);
    EXPECT_EQ(GetId(Disp(added), kMoLayerID).AsString(), houses_->ID());
}

TEST_F(ScriptMapObjectsServerTest, MembersNeedingTheStoredObjectOnDeletedObjects) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    // The Variant keeps the object alive after the deletion, as a script variable would, so its
    // members can still be called and have to answer with the proper text.
    CallId(Disp(mos), kMosDeleteObject, {Variant(stored)});
    for (DISPID id : {kMoX1, kMoY1, kMoX2, kMoY2})
        EXPECT_EQ(FailureOf(Disp(object), id, DISPATCH_PROPERTYGET), kMapObjectAccessDeletedText);
    const TMapObjectsPaintSurface surface;
    EXPECT_EQ(FailureOf(Disp(object), kMoPaint, DISPATCH_METHOD, {surface.Dispatch()}), kMapObjectAccessDeletedText);
    // FormatText and the layer need no stored object.
    EXPECT_EQ(CallId(Disp(object), kMoFormatText, {Variant("Дом")}).AsString(), "Дом");
}

TEST_F(ScriptMapObjectsServerTest, PaintTakesOnlyTheProgramsPaintSurfaces) {
    const std::string stored = StoreHouse({1, 1, 2, 2});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    // A collection is no paint surface; a contour is one of the program's objects of another class.
    EXPECT_EQ(FailureOf(Disp(object), kMoPaint, DISPATCH_METHOD, {Variant(ComPtr<IDispatch>(Disp(mos)))}),
              MessageOf<Exception>([&] { GetImplObject(Disp(mos)); }));
    const ComPtr<TMasterContour> contour(new TMasterContour());
    const ComPtr<IKorvoContour> contourIntf = contour->GetContourIntf();
    EXPECT_EQ(FailureOf(Disp(object), kMoPaint, DISPATCH_METHOD,
                        {Variant(ComPtr<IDispatch>(static_cast<IDispatch*>(contourIntf.Get())))}),
              kNoImplObject);
    // The program's own surface paints the stored shapes.
    const TMapObjectsPaintSurface surface;
    // The point is read before painting as well, so that the red found afterwards must come from
    // this call. The point (3.5, 3.5) lies outside the house and shows that the rest stays white.
    EXPECT_EQ(surface.AtWorld(1.5, 1.5), RGB(255, 255, 255));
    CallId(Disp(object), kMoPaint, {surface.Dispatch()});
    EXPECT_EQ(surface.AtWorld(1.5, 1.5), RGB(255, 0, 0));
    EXPECT_EQ(surface.AtWorld(3.5, 3.5), RGB(255, 255, 255));
}

TEST_F(ScriptMapObjectsServerTest, AddObjectWithoutAConnectionFails) {
    const Variant mos = MapObjects();
    // A new ID has to come from the server, so without a connection AddObject fails before
    // anything enters the batch.
    server_.Kill();
    EXPECT_EQ(FailureOf(Disp(mos), kMosAddObject, DISPATCH_METHOD, {Variant(houses_->ID())}), kMapObjectNoNewIDText);
    EXPECT_EQ(BatchOf(mos).List().Count(), 0);
}

TEST_F(ScriptMapObjectsServerTest, PartsWithoutTheirUnitsAreNotSupported) {
    // The makers are taken away before the object is asked for, so none of its three parts can be
    // made.
    SetMapObjectPartMakers({});
    const std::string stored = StoreHouse({1, 1, 3, 3});
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(stored)});
    EXPECT_EQ(FailureOf(Disp(object), kMoSemData, DISPATCH_PROPERTYGET), "Свойство \"SemData\" не поддерживается");
    EXPECT_EQ(FailureOf(Disp(object), kMoTopoLinks, DISPATCH_PROPERTYGET),
              "Свойство \"TopoLinks\" не поддерживается");
    EXPECT_EQ(FailureOf(Disp(object), kMoShapes, DISPATCH_PROPERTYGET), "Свойство \"Shapes\" не поддерживается");
    // The stored shapes still give the area.
    EXPECT_EQ(GetId(Disp(object), kMoSquare).AsDouble(), 4);
}

} // namespace
} // namespace korvo::test
