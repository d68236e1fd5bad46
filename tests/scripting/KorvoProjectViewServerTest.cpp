// The project view objects against the built KorvoServer, called late bound:
// one wrapper per view object, the collections, the database's wrapper
// without a tree, the application's through its project tree, Expanded
// through the tree or the preferences, and MakeImageFile of a
// project with one polygon around the centre and an off-centre mark, in
// every format, with its paint events reaching a JScript handler.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/KorvoProjectViewImpl.h"
#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "automation/ZeImageImpl.h"
#include "explorer/ProjectTreeViews.h"
#include "jscript/ScriptTestObjects.h"
#include "model/KorvoDbTesting.h"
#include "model/ProjectViews.h"
#include "model/StdPainters.h"
#include "platform/gdi/Metafiles.h"
#include "render/DibBitmaps.h"
#include "render/MapScenes.h"
#include "scripting/JScriptRun.h"
#include "scripting/KorvoEvents.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// IKorvoDb.
constexpr DISPID kDbGetProjectView = 30;
// IKorvoProjectView.
constexpr DISPID kViewProject = 1, kViewMapViews = 2, kViewFindLayerView = 3, kViewSelectedMapView = 4,
                 kViewSelectedLayerView = 5, kViewActiveMapView = 6, kViewFindMapView = 8, kViewMakeImageFile = 9;
// IKorvoMapView and the collections.
constexpr DISPID kMapViewMap = 1, kMapViewLayerViews = 4, kMapViewExpanded = 5, kViewListCount = 1, kViewListItem = 0;
// IKorvoLayerView; IZeImage.
constexpr DISPID kLayerViewMapView = 5, kImageLoad = 6;

constexpr COLORREF kPolygonColour = RGB(200, 0, 0), kMarkColour = RGB(0, 160, 0), kBackground = RGB(0, 0, 255);
// World units are device pixels at 96 dpi.
constexpr double kPixelScale = 0.0254 / 96;

COLORREF ColourAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

class KorvoProjectViewServerTest : public KorvoDbServerTest<> {
protected:
    static void SetUpTestSuite() {
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoStoredObjectTypes();
        RegisterKorvoEventTypes();
        RegisterKorvoProjectViewTypes();
        RegisterZeImageTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    KorvoProjectViewServerTest() {
        area_ = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        project_ = db_.CreateProject(area_->ID(), "Проект");
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 0);
        project_->AddMap(map_->ID());
        layer_ = db_.CreateLayer(map_->ID(), "Слой", 0, 0);
        TStyle* polygon = db_.CreateStyle(layer_->ID(), "Полигон", 0, {});
        polygon->Painters().Add(FillPainter(kPolygonColour));
        TStyle* mark = db_.CreateStyle(layer_->ID(), "Метка", 0, {});
        mark->Painters().Add(FillPainter(kMarkColour));
        // Around the centre (100, 50); the mark 30 to the right and 10 up.
        PutSceneObject(db_, *layer_, ObjectIDOf(1), {{{90, 40, 110, 60}, polygon}});
        PutSceneObject(db_, *layer_, ObjectIDOf(2), {{{126, 56, 134, 64}, mark}});
        raster_ = db_.CreateRasterMap(area_->ID(), "Растр", 0, 0, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
        project_->AddMap(raster_->ID());
    }
    ~KorvoProjectViewServerTest() override { db_.SetEventSource(nullptr); }

    Variant DbView(const std::string& projectID) {
        return CallId(DbDispatch(db_).Get(), kDbGetProjectView, {Variant(projectID)});
    }
    // MakeImageFile at 96 dpi, one world unit a pixel, centred on (100, 50).
    void MakeImage(IDispatch* view, const std::string& file, int width = 200, int height = 100, double angle = 0,
                   bool mirror = false) {
        CallId(view, kViewMakeImageFile,
               {Variant(96), Variant(96), Variant(width), Variant(height), Variant(100.0), Variant(50.0),
                Variant(kPixelScale), Variant(angle), Variant(mirror), Variant(int32_t(kBackground)),
                Variant(file)});
    }
    static QImage Loaded(const std::string& file) {
        const ComPtr<IDispatch> image = NewZeImage(nullptr, nullptr);
        CallId(image.Get(), kImageLoad, {Variant(file)});
        return BitmapToRGB32Image(static_cast<TZeImage*>(static_cast<IZeImage*>(image.Get()))->Bitmap().Handle());
    }

    TempDir dir_;
    TArea* area_ = nullptr;
    TProject* project_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TRasterMap* raster_ = nullptr;
};

TEST_F(KorvoProjectViewServerTest, WrappersAreOnePerViewObjectAndTheDatabasesHasNoTree) {
    const Variant view = DbView(project_->ID());
    IDispatch* v = Disp(view);
    const Variant first = CallId(v, kViewFindLayerView, {Variant(layer_->ID())});
    const Variant second = CallId(v, kViewFindLayerView, {Variant(layer_->ID())});
    ASSERT_NE(Disp(first), nullptr);
    EXPECT_EQ(Disp(first), Disp(second));
    EXPECT_EQ(Disp(CallId(v, kViewFindLayerView, {Variant("NOSUCHLAYER")})), nullptr);
    // The layer's map view is the map's wrapper.
    const Variant mapView = CallId(v, kViewFindMapView, {Variant(map_->ID())});
    EXPECT_EQ(Disp(GetId(Disp(first), kLayerViewMapView)), Disp(mapView));
    EXPECT_EQ(GetId(Disp(GetId(Disp(mapView), kMapViewMap)), 1).AsString(), map_->ID());

    // The collection: count, items in the view's order, the enumerator.
    const Variant maps = GetId(v, kViewMapViews);
    EXPECT_EQ(Disp(GetId(v, kViewMapViews)), Disp(maps));
    ASSERT_EQ(GetId(Disp(maps), kViewListCount).AsInteger(), 2);
    const ComPtr<IUnknown> enumUnknown = GetId(Disp(maps), DISPID_NEWENUM).AsUnknown();
    const ComPtr<IEnumVARIANT> items = QueryInterfaceAs<IEnumVARIANT>(enumUnknown);
    ASSERT_TRUE(items);
    for (int i = 0; i < 2; ++i) {
        Variant item;
        uint32_t fetched = 0;
        ASSERT_EQ(items->Next(1, &item, &fetched), S_OK);
        EXPECT_EQ(Disp(item), Disp(GetId(Disp(maps), kViewListItem, {Variant(i)})));
    }
    Variant end;
    EXPECT_EQ(items->Next(1, &end, nullptr), S_FALSE);
    EXPECT_EQ(FailureOf(Disp(maps), kViewListItem, DISPATCH_PROPERTYGET, {Variant(2)}), "Range check error");
    // A raster map has no layer views.
    const Variant rasterView = CallId(v, kViewFindMapView, {Variant(raster_->ID())});
    EXPECT_EQ(GetId(Disp(GetId(Disp(rasterView), kMapViewLayerViews)), kViewListCount).AsInteger(), 0);
    EXPECT_EQ(GetId(Disp(GetId(Disp(mapView), kMapViewLayerViews)), kViewListCount).AsInteger(), 1);

    // Without a tree nothing is selected, and selecting does nothing.
    EXPECT_EQ(Disp(GetId(v, kViewSelectedMapView)), nullptr);
    PutId(v, kViewSelectedMapView, mapView);
    EXPECT_EQ(Disp(GetId(v, kViewSelectedMapView)), nullptr);
    // The active map view is set by the given view's map.
    PutId(v, kViewActiveMapView, rasterView);
    EXPECT_EQ(Disp(GetId(v, kViewActiveMapView)), Disp(rasterView));

    // Expanded without a tree node: the project preference "Раскрыта".
    TProjectView& projectView = static_cast<TKorvoProjectView*>(static_cast<IKorvoProjectView*>(v))->View();
    EXPECT_FALSE(GetId(Disp(mapView), kMapViewExpanded).AsBoolean());
    PutId(Disp(mapView), kMapViewExpanded, Variant(true));
    EXPECT_TRUE(projectView.Prefs().ReadBool(psUserAndProject, map_->ID(), "Раскрыта", false));
    projectView.Prefs().WriteBool(psUserAndProject, map_->ID(), "Раскрыта", false);
    EXPECT_FALSE(GetId(Disp(mapView), kMapViewExpanded).AsBoolean());

    // Without a project.
    EXPECT_EQ(GetId(Disp(GetId(v, kViewProject)), 1).AsString(), project_->ID());
    EXPECT_EQ(FailureOf(Disp(DbView("")), kViewProject, DISPATCH_PROPERTYGET),
              "Ошибка получения проекта: проект не открыт.");
}

TEST_F(KorvoProjectViewServerTest, TheApplicationsWrapperExpandsAndSelectsThroughTheTree) {
    TProjectView view;
    view.SetDatabase(&db_);
    auto tree = std::make_unique<TProjectTreeView>();
    tree->SetProjectView(&view);
    view.SetProjectID(project_->ID());
    ComPtr<IDispatch> intf = NewKorvoProjectViewIntf(db_.DbIntfs(), nullptr, view, tree.get(), nullptr);
    const Variant mapView = CallId(intf.Get(), kViewFindMapView, {Variant(map_->ID())});
    const PVirtualNode node = FindProjectTreeNode(tree.get(), TProjectViewObject(view.FindMapView(map_->ID())));
    ASSERT_NE(node, nullptr);

    // Expanded is the node's; the tree keeps the preference.
    PutId(Disp(mapView), kMapViewExpanded, Variant(false));
    EXPECT_FALSE(tree->Expanded(node));
    EXPECT_FALSE(GetId(Disp(mapView), kMapViewExpanded).AsBoolean());
    PutId(Disp(mapView), kMapViewExpanded, Variant(true));
    EXPECT_TRUE(tree->Expanded(node));
    EXPECT_TRUE(GetId(Disp(mapView), kMapViewExpanded).AsBoolean());
    EXPECT_TRUE(view.Prefs().GetExpanded(map_->ID()));

    // Selecting a map view focuses its node; a layer view's node is no map view's.
    PutId(intf.Get(), kViewSelectedMapView, mapView);
    EXPECT_EQ(tree->FocusedNode(), node);
    EXPECT_EQ(Disp(GetId(intf.Get(), kViewSelectedMapView)), Disp(mapView));
    const Variant layerView = CallId(intf.Get(), kViewFindLayerView, {Variant(layer_->ID())});
    PutId(intf.Get(), kViewSelectedLayerView, layerView);
    EXPECT_EQ(Disp(GetId(intf.Get(), kViewSelectedLayerView)), Disp(layerView));
    EXPECT_EQ(Disp(GetId(intf.Get(), kViewSelectedMapView)), nullptr);

    // A wrapper whose view object has gone refuses.
    view.SetProjectID("");
    EXPECT_EQ(FailureOf(Disp(mapView), kMapViewExpanded, DISPATCH_PROPERTYGET), "Объект не действителен");
    tree->SetProjectView(nullptr);
}

TEST_F(KorvoProjectViewServerTest, ImagesShowThePolygonAtTheCentreAndTheMarkWhereTheProjectionPutsIt) {
    // A JScript handler of the database's paint event hears it once per image.
    const ComPtr<TTestList> log(new TTestList());
    const ComPtr<TKorvoEventSource> source(new TKorvoEventSource(static_cast<IDispatch*>(log.Get()), nullptr));
    db_.SetEventSource(source.Get());
    TJScriptRun script;
    script.AddItem("Log", ComPtr<IDispatch>(log.Get()));
    script.Parse("function DbPaint_WillPaint(aSurface) { Log.Add('will ' + aSurface.DeviceRight); }\n");
    source->ConnectScript(5, script.Dispatch());

    const Variant view = DbView(project_->ID());
    MakeImage(Disp(view), dir_ / "map.png");
    ASSERT_EQ(log->Items.size(), 1u);
    EXPECT_EQ(log->Items[0].AsString(), "will 200");
    source->RemoveLinksOfCard(5);

    const QImage plain(QString::fromStdString(dir_ / "map.png"));
    ASSERT_EQ(plain.size(), QSize(200, 100));
    EXPECT_EQ(ColourAt(plain, 100, 50), kPolygonColour);
    EXPECT_EQ(ColourAt(plain, 2, 2), kBackground);
    // Paper Y up, device Y down: the mark at (130, 60) is at device (130, 40).
    EXPECT_EQ(ColourAt(plain, 130, 40), kMarkColour);

    // Mirrored, then turned by 90 degrees: (30, 10) from the centre goes to (10, 30) on the paper.
    MakeImage(Disp(view), dir_ / "turned.png", 200, 100, 90, true);
    const QImage turned(QString::fromStdString(dir_ / "turned.png"));
    EXPECT_EQ(ColourAt(turned, 100, 50), kPolygonColour);
    EXPECT_EQ(ColourAt(turned, 110, 20), kMarkColour);
    EXPECT_EQ(ColourAt(turned, 90, 20), kBackground);
    EXPECT_EQ(ColourAt(turned, 130, 40), kBackground);
}

TEST_F(KorvoProjectViewServerTest, EveryFormatLoadsBackAndTheMetafileTakesTheScreensWidth) {
    const Variant view = DbView(project_->ID());
    IDispatch* v = Disp(view);
    for (const char* name : {"map.bmp", "map.gif", "map.png", "map.emf"}) {
        MakeImage(v, dir_ / name);
        const QImage loaded = Loaded(dir_ / name);
        ASSERT_FALSE(loaded.isNull()) << name;
        EXPECT_EQ(ColourAt(loaded, loaded.width() / 2, loaded.height() / 2), kPolygonColour) << name;
        EXPECT_EQ(ColourAt(loaded, 1, 1), kBackground) << name;
    }
    // Options after "?": a JPEG named before it.
    MakeImage(v, dir_ / "map.jpg?QUALITY=50");
    std::ifstream jpeg(dir_ / "map.jpg", std::ios::binary);
    ASSERT_TRUE(jpeg.good());
    EXPECT_EQ(jpeg.get(), 0xFF);
    EXPECT_EQ(jpeg.get(), 0xD8);
    const QImage loaded = Loaded(dir_ / "map.jpg");
    EXPECT_EQ(loaded.size(), QSize(200, 100));
    EXPECT_LT(std::abs(qRed(loaded.pixel(100, 50)) - 200), 24);
    EXPECT_EQ(FailureOf(v, kViewMakeImageFile, DISPATCH_METHOD,
                        {Variant(96), Variant(96), Variant(200), Variant(100), Variant(100.0), Variant(50.0),
                         Variant(kPixelScale), Variant(0.0), Variant(false), Variant(0), Variant(dir_ / "map.xyz")}),
              "Ошибка формирования растрового файла: неизвестный тип файла (допускаются \"BMP\", \"JPG\", "
              "\"JPEG\", \"EMF\")");

    // aSizeX 0: the screen's physical width.
    MakeImage(v, dir_ / "wide.emf", 0, 100);
    std::ifstream file(dir_ / "wide.emf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TEnhMetaHeader header;
    ASSERT_TRUE(GetEnhMetaFileHeader(bytes, header));
    const HDC screen = CreateScreenDC();
    const int widthMm = GetDeviceCaps(screen, HORZSIZE);
    DeleteDC(screen);
    // Within a pixel of the physical resolution.
    EXPECT_NEAR(header.Frame.Right - header.Frame.Left, widthMm * 100, 30);
    EXPECT_NEAR(header.Frame.Bottom - header.Frame.Top, 100 * 2540 / 96, 30);
}

} // namespace
} // namespace korvo::test
