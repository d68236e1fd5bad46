// The map-object queries and their result cursor against the built
// KorvoServer: rectangles with swapped corners and enclosed, the three style
// criteria, contours and objects with masks, layers given twice, the
// cursor's end messages, sFetch from VBScript, the shapes under a point of a
// paint surface, and the batch's preloader loading the block of found
// objects that holds the one asked for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/MapObjectsClients.h"
#include "model/SemDataPreloaders.h"
#include "model/SemTables.h"
#include "support/ForwardingServerDb.h"
#include "support/TestSemTables.h"
#include "JScriptRun.h"
#include "MapObjectsScene.h"

namespace korvo::test {
namespace {

// Packs several IDs into one Variant array, the form the queries take for more than one layer or
// style; a single ID goes as a plain string Variant. An empty list gives an array without items,
// which the tests use for a query that finds nothing.
Variant IDArray(const std::vector<std::string>& ids) {
    std::vector<Variant> items(ids.begin(), ids.end());
    return Variant::CreateVariantArray(items);
}

// The set drops the order and repeats of the entries, so a comparison through it cannot notice an
// object listed twice. Tests that depend on either look at the entry vector itself.
std::set<std::string> ObjectIDs(const std::vector<TMapObjectsQueryEntry>& entries) {
    std::set<std::string> ids;
    for (const auto& entry : entries) ids.insert(entry.ObjectID);
    return ids;
}

// Before each test the constructor stores five objects in the houses layer and one in the rivers
// layer. The expected sets and counts below rest on these coordinates and styles, so a changed
// rectangle or an added object shifts several tests.
class ScriptMapObjectQueriesServerTest : public MapObjectsScene {
protected:
    ScriptMapObjectQueriesServerTest() {
        small_ = StoreHouse({1, 1, 2, 2});
        middle_ = StoreHouse({5, 5, 6, 6});
        far_ = StoreHouse({20, 20, 30, 30});
        // This object has no shape of the house style. Rectangle, layer and style queries can
        // still return it, while contour queries skip it and it cannot serve as the source object
        // of one.
        label_ = StoreObject(houses_, {{labelStyle_, {1, 1, 3, 3}}});
        // One shape of each style: the object meets zeqsOneOrMore for the house style but neither
        // zeqsAll nor zeqsNone.
        mixed_ = StoreObject(houses_, {{houseStyle_, {40, 40, 41, 41}}, {labelStyle_, {40, 40, 42, 42}}});
        // A thin strip over x 0..9 at y 1.5..1.6. It crosses the low rectangles but stays clear of
        // the point (5.5, 5.5) used by the surface test.
        river_ = StoreObject(rivers_, {{riverStyle_, {0, 1.5, 9, 1.6}}});
    }

    Variant Query(DISPID member, std::vector<Variant> args) {
        return CallId(Disp(mos_), member, std::move(args));
    }
    // Runs the query and reads its cursor through, keeping just the object IDs. Layer IDs and
    // shape indexes are lost here.
    std::set<std::string> Found(DISPID member, std::vector<Variant> args) {
        return ObjectIDs(Fetched(Query(member, std::move(args))));
    }
    // The contour automation object over a rectangle (none: an empty contour).
    Variant ContourOf(const Geomet::TDRect* rect) {
        const ComPtr<TMasterContour> contour(new TMasterContour());
        if (rect) {
            ContoursAndComplex::TContour complex;
            complex.AddRect(*rect, true);
            contour->SetContour(complex);
        }
        // The local master pointer is released on return, so what the caller holds is the dispatch
        // reference inside the returned Variant.
        const ComPtr<IKorvoContour> intf = contour->GetContourIntf();
        return Variant(ComPtr<IDispatch>(static_cast<IDispatch*>(intf.Get())));
    }

    // Member initialisers run before the constructor body, so this batch exists before the six
    // objects are stored. The queries find them all the same, since they run later.
    Variant mos_ = MapObjects();
    std::string small_, middle_, far_, label_, mixed_, river_;
};

// In the enclosed case the corners (5.5, 0.5) and (1, 3) become x 1..5.5, y 0.5..3. small_ touches
// the left border and still counts. The shape of label_ would fit too, but it is no geometry shape
// and gives its object no bounds, so label_ is missing from the result.
TEST_F(ScriptMapObjectQueriesServerTest, RectanglesNormaliseAndEnclose) {
    const Variant houses(houses_->ID());
    // With the enclosed flag off, touching is enough: the rectangle 0..5.5 cuts through middle_,
    // which spans 5..6. far_ and mixed_ begin at 20 and 40.
    const std::set<std::string> meeting{small_, middle_, label_};
    EXPECT_EQ(Found(kMosQueryByRect, {houses, Variant(0.0), Variant(0.0), Variant(5.5), Variant(5.5), Variant(false)}),
              meeting);
    EXPECT_EQ(Found(kMosQueryByRect, {houses, Variant(5.5), Variant(5.5), Variant(0.0), Variant(0.0), Variant(false)}),
              meeting);
    // Enclosed: bounds inside the rectangle, borders included.
    EXPECT_EQ(Found(kMosQueryByRect, {houses, Variant(5.5), Variant(0.5), Variant(1.0), Variant(3.0), Variant(true)}),
              (std::set<std::string>{small_}));
    // The rivers layer is named first and its object comes first, so the entries follow the order
    // of the given array.
    const std::vector<TMapObjectsQueryEntry> entries = Fetched(
        Query(kMosQueryByRect, {IDArray({rivers_->ID(), houses_->ID()}), Variant(0.0), Variant(0.0), Variant(2.0),
                                Variant(2.0), Variant(false)}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().LayerID, rivers_->ID());
    EXPECT_EQ(entries.front().ObjectID, river_);
    // A query that finds whole objects reports -1 as the shape index; the surface point query
    // below gives a real index.
    EXPECT_EQ(entries.front().ShapeIndex, -1);
    // A layer that names nothing: the data model's error.
    EXPECT_FALSE(FailureOf(Disp(mos_), kMosQueryByRect, DISPATCH_METHOD,
                           {Variant("0001FFFFFFFF"), Variant(0.0), Variant(0.0), Variant(1.0), Variant(1.0),
                            Variant(false)})
                     .empty());
}

TEST_F(ScriptMapObjectQueriesServerTest, StylesOneOrMoreAllNoneAndUnknownFlags) {
    const Variant house(houseStyle_->ID());
    EXPECT_EQ(Found(kMosQueryByStyle, {house, Variant(zeqsOneOrMore)}),
              (std::set<std::string>{small_, middle_, far_, mixed_}));
    // mixed_ drops out because its second shape has the label style.
    EXPECT_EQ(Found(kMosQueryByStyle, {house, Variant(zeqsAll)}), (std::set<std::string>{small_, middle_, far_}));
    // river_ has no house shape either, yet it is not listed: the search stays within the layer
    // the style belongs to.
    EXPECT_EQ(Found(kMosQueryByStyle, {house, Variant(zeqsNone)}), (std::set<std::string>{label_}));
    // An unknown criterion gives an empty result, not an error.
    EXPECT_TRUE(Found(kMosQueryByStyle, {house, Variant(7)}).empty());
    // Styles of two layers, one given twice: each layer once, in sorted order of layer IDs.
    const std::vector<TMapObjectsQueryEntry> both = Fetched(Query(
        kMosQueryByStyle, {IDArray({riverStyle_->ID(), houseStyle_->ID(), riverStyle_->ID()}), Variant(zeqsAll)}));
    // Three pure house objects and river_ make 4. The vector is counted rather than a set, so a
    // second pass over the repeated river style would show up as 5.
    EXPECT_EQ(both.size(), 4u);
    EXPECT_FALSE(FailureOf(Disp(mos_), kMosQueryByStyle, DISPATCH_METHOD, {Variant("0001FFFFFFFF"), Variant(0)})
                     .empty());
}

TEST_F(ScriptMapObjectQueriesServerTest, AllTakesObjectsWithoutShapes) {
    // The object's shapes are all removed by an update.
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Без контуров", false);
    const TShapeList none(&db_.GetProvider(sokStyles));
    // The address of an empty list is passed, not null, because it is the empty list that strips
    // the shapes. The null arguments stand for the parts this update does not carry.
    t->UpdateObject(label_, &none, nullptr, nullptr, 0);
    t->Commit();
    // The objects were changed through a transaction, so the cache is emptied to keep the query
    // from working on copies read before the commit.
    db_.MapObjects().DropCache();
    // With no shapes left, "all shapes have this style" holds trivially, and label_ joins the
    // three houses. mixed_ stays out because of its label shape.
    EXPECT_EQ(Found(kMosQueryByStyle, {Variant(houseStyle_->ID()), Variant(zeqsAll)}),
              (std::set<std::string>{small_, middle_, far_, label_}));
}

TEST_F(ScriptMapObjectQueriesServerTest, ContoursWithMasksAndRelations) {
    const Geomet::TDRect around{0, 0, 10, 10};
    const Variant houses(houses_->ID());
    // label_ lies inside the 0..10 square as well but is not found, as its single shape is no
    // geometry shape.
    EXPECT_EQ(Found(kMosQueryByContour, {houses, ContourOf(&around), Variant(zecrIntersected), Variant(zecrIntersected)}),
              (std::set<std::string>{small_, middle_}));
    EXPECT_EQ(Found(kMosQueryByContour, {Variant(rivers_->ID()), ContourOf(&around), Variant(zecrIntersected),
                                         Variant(zecrIntersected)}),
              (std::set<std::string>{river_}));
    // A zero in either of the two mask arguments matches nothing and raises no error.
    EXPECT_TRUE(Found(kMosQueryByContour, {houses, ContourOf(&around), Variant(0), Variant(zecrIntersected)}).empty());
    EXPECT_TRUE(Found(kMosQueryByContour, {houses, ContourOf(&around), Variant(zecrIntersected), Variant(0)}).empty());
    const std::string bounds =
        "Ошибка выполнения пространственного запроса: невозможно вычислить границы исходных контуров";
    EXPECT_EQ(FailureOf(Disp(mos_), kMosQueryByContour, DISPATCH_METHOD,
                        {houses, ContourOf(nullptr), Variant(zecrIntersected), Variant(zecrIntersected)}),
              bounds);
    // The object's geometry shapes; pending edits of the batch are not seen.
    EXPECT_EQ(Found(kMosQueryByObject, {houses, Variant(middle_), Variant(zecrIntersected), Variant(zecrIntersected)}),
              (std::set<std::string>{middle_}));
    // label_ has no geometry shape to take bounds from, so it fails with the same text as the
    // empty contour above.
    EXPECT_EQ(FailureOf(Disp(mos_), kMosQueryByObject, DISPATCH_METHOD,
                        {houses, Variant(label_), Variant(zecrIntersected), Variant(zecrIntersected)}),
              bounds);
    // The same object that failed a moment ago raises nothing when no layers are given, so an
    // empty layer list must be settled before the source bounds are worked out.
    EXPECT_TRUE(Found(kMosQueryByObject, {IDArray({}), Variant(label_), Variant(zecrIntersected),
                                          Variant(zecrIntersected)})
                    .empty());
}

TEST_F(ScriptMapObjectQueriesServerTest, SurfacePointPicksShapesOfEachLayerOnce) {
    const TMapObjectsPaintSurface surface;
    const TPoint at = surface.Device(5.5, 5.5);
    // The houses layer is named twice but its shape is picked once. This differs from the query by
    // layers, which lists a repeated layer again.
    const std::vector<TMapObjectsQueryEntry> picks =
        Fetched(Query(kMosQueryBySurfacePos, {IDArray({houses_->ID(), rivers_->ID(), houses_->ID()}),
                                              surface.Dispatch(), Variant(at.X), Variant(at.Y)}));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].LayerID, houses_->ID());
    EXPECT_EQ(picks[0].ObjectID, middle_);
    EXPECT_EQ(picks[0].ShapeIndex, 0);
    EXPECT_TRUE(Fetched(Query(kMosQueryBySurfacePos,
                              {Variant(rivers_->ID()), surface.Dispatch(), Variant(at.X), Variant(at.Y)}))
                    .empty());
    // Not one of the program's paint surfaces.
    EXPECT_EQ(FailureOf(Disp(mos_), kMosQueryBySurfacePos, DISPATCH_METHOD,
                        {Variant(houses_->ID()), ContourOf(nullptr), Variant(at.X), Variant(at.Y)}),
              kNoImplObject);
}

TEST_F(ScriptMapObjectQueriesServerTest, LayersGivenTwiceAreListedTwice) {
    const std::vector<TMapObjectsQueryEntry> entries =
        Fetched(Query(kMosQueryByLayers, {IDArray({rivers_->ID(), rivers_->ID()})}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ObjectID, river_);
    EXPECT_EQ(entries[1].ObjectID, river_);
    // small_, middle_, far_, label_ and mixed_: a layer query takes objects whatever the style of
    // their shapes.
    EXPECT_EQ(Fetched(Query(kMosQueryByLayers, {Variant(houses_->ID())})).size(), 5u);
}

TEST_F(ScriptMapObjectQueriesServerTest, CursorEndsReadsAgainAndPeeksWithoutMoving) {
    const Variant empty = Query(kMosQueryByLayers, {IDArray({})});
    EXPECT_TRUE(GetId(Disp(empty), kMoqEOF).AsBoolean());
    Variant a, b, c;
    // At the end, sFetch and MoveNext fail with the same text, while the three properties have a
    // text of their own each.
    EXPECT_EQ(FailureOf(Disp(empty), kMoqFetch, DISPATCH_METHOD,
                        {Variant::ByRef(&a), Variant::ByRef(&b), Variant::ByRef(&c)}),
              kQueryEndFetchText);
    EXPECT_EQ(FailureOf(Disp(empty), kMoqMoveNext, DISPATCH_METHOD), kQueryEndFetchText);
    const struct {
        DISPID Member;
        const char* Text;
    } ends[] = {{kMoqLayerID, kQueryEndLayerIDText},
                {kMoqObjectID, kQueryEndObjectIDText},
                {kMoqShapeIndex, kQueryEndShapeIndexText}};
    for (const auto& end : ends) EXPECT_EQ(FailureOf(Disp(empty), end.Member, DISPATCH_PROPERTYGET), end.Text);

    const Variant query = Query(kMosQueryByLayers, {IDArray({rivers_->ID(), houses_->ID()})});
    EXPECT_EQ(GetId(Disp(query), kMoqLayerID).AsString(), rivers_->ID());
    EXPECT_EQ(GetId(Disp(query), kMoqObjectID).AsString(), river_);
    EXPECT_EQ(GetId(Disp(query), kMoqShapeIndex).AsInteger(), -1);
    // The ID is read a second time after the other properties; an equal answer shows that reading
    // properties does not advance the cursor.
    EXPECT_EQ(GetId(Disp(query), kMoqObjectID).AsString(), river_);
    CallId(Disp(query), kMoqMoveNext);
    EXPECT_EQ(GetId(Disp(query), kMoqLayerID).AsString(), houses_->ID());
    // Fetching starts from the current position, not from the top: one of the six entries was
    // passed by MoveNext, so five remain.
    const std::vector<TMapObjectsQueryEntry> rest = Fetched(query);
    EXPECT_EQ(rest.size(), 5u);
    CallId(Disp(query), kMoqReset);
    const std::vector<TMapObjectsQueryEntry> all = Fetched(query);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].ObjectID, river_);
    // After Reset the entries come in the same order, shifted by the one skipped before: all[1] is
    // rest[0], and so on up to all[5] and rest[4].
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(all[i + 1].ObjectID, rest[i].ObjectID);
}

TEST_F(ScriptMapObjectQueriesServerTest, SFetchFillsThreeVBScriptVariables) {
    TJScriptRun script("VBScript");
    script.AddItem("MapObjects", ComPtr<IDispatch>(Disp(mos_)));
    // VBScript hands l, o and s over by reference, so sFetch can assign them. The loop ends
    // through EOF; one fetch too many would raise the end error instead.
    script.Parse("Function Walk(layerID)\n"
                 "  Set q = MapObjects.QueryByLayers(Array(layerID))\n"
                 "  Dim l, o, s, text\n"
                 "  Do While Not q.EOF\n"
                 "    q.sFetch l, o, s\n"
                 "    text = text & l & \"/\" & o & \"/\" & s & \";\"\n"
                 "  Loop\n"
                 "  Walk = text\n"
                 "End Function\n");
    EXPECT_EQ(script.Call("Walk", {Variant(rivers_->ID())}).AsString(),
              rivers_->ID() + "/" + river_ + "/-1;");
}

TEST_F(ScriptMapObjectQueriesServerTest, PreloaderLoadsTheBlockOfFoundObjects) {
    // 200 objects of a layer with an attribute table holding a row for each.
    TLayer* stores = db_.CreateLayer(houses_->MapID, "Склады", 0, 1e9);
    TStyle* storeStyle = db_.CreateStyle(stores->ID(), "Склад", zestDefineGeometry, {});
    storeStyle->Save();
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Склады", false);
    for (int i = 0; i < 200; ++i) {
        TShapeList shapes(&db_.GetProvider(sokStyles));
        // The division by 50 is an integer one: object 149 stands at x 49, y 2. The 200 squares of
        // side 0.5 form four rows of 50 without touching.
        shapes.Add(RectShape(storeStyle, {double(i % 50), double(i / 50), i % 50 + 0.5, i / 50 + 0.5}));
        std::string id;
        t->CreateObject(stores, "", &shapes, nullptr, nullptr, id);
    }
    t->Commit();
    // The order of this result fixes the blocks checked below, so the later indexes refer to this
    // vector and not to the order of creation.
    const std::vector<TMapObjectsQueryEntry> found = Fetched(Query(kMosQueryByLayers, {Variant(stores->ID())}));
    ASSERT_EQ(found.size(), 200u);
    MakeSemTablesTable(db_.SemDataClient(), "MOQ_STORES", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TVariantTable rows;
    for (const auto& entry : found) rows.push_back({Variant(entry.ObjectID), Variant("склад")});
    InsertSemTablesRows(db_.SemDataClient(), "MOQ_STORES", {"ID", "NAME"}, rows);
    TSemTable* table = db_.CreateSemTable(stores->ID(), "Склады", "MOQ_STORES", SemLinkOneToOne);
    // Field and table definitions are asked for before the recorder goes in, so that whatever they
    // request does not fall into the count.
    table->GetFieldInfos();
    db_.SemDataClient().GetTableDef(table->TableName);

    // The query above went to the preloader; count the attribute requests of one load.
    TDbClient& client = db_.DbClient();
    const ComPtr<IKorvoServerDb> real = client.Db;
    const ComPtr<TForwardingServerDb> recorder(new TForwardingServerDb(real));
    int requests = 0;
    // The comparison yields 0 or 1, so just the requests that begin with the attribute head are
    // added up.
    recorder->OnXmlRequest = [&](std::string_view request) { requests += request.starts_with(kSemDataRequestHead); };
    client.Db = ComPtr<IKorvoServerDb>(recorder.Get());
    TSemDataPreloader& preloader = BatchOf(mos_).Preloader();
    preloader.LoadObjectData(found[149].ObjectID, *table);
    // The real connection is put back before the checks, as the failing query at the end needs it
    // too.
    client.Db = real;
    EXPECT_EQ(requests, 1);
    // Index 149 falls into the second block of a hundred, 100..199. One request fills that whole
    // block, and entry 99, the last of the block before, stays unloaded.
    ASSERT_EQ(preloader.LastBatch().size(), 100u);
    EXPECT_EQ(preloader.LastBatch().front(), found[100].ObjectID);
    EXPECT_EQ(preloader.LastBatch().back(), found[199].ObjectID);
    EXPECT_NE(preloader.Cache().Find(found[100].ObjectID, table), nullptr);
    EXPECT_EQ(preloader.Cache().Find(found[99].ObjectID, table), nullptr);

    // A failing query keeps the IDs of the previous one.
    EXPECT_FALSE(FailureOf(Disp(mos_), kMosQueryByRect, DISPATCH_METHOD,
                           {Variant("0001FFFFFFFF"), Variant(0.0), Variant(0.0), Variant(1.0), Variant(1.0),
                            Variant(false)})
                     .empty());
    // The failed query did not replace the list: the IDs of the 200 stores are still there for
    // later loads.
    EXPECT_EQ(BatchOf(mos_).Strategy().IDs().size(), 200u);
}

} // namespace
} // namespace korvo::test
