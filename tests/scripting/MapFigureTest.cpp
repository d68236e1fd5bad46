// The map figure of print layouts: its stream forms against bytes written by
// hand, its scripting object and work-log text, and, over a project map
// window on the test KorvoServer, painting the project into a layout page,
// the designer's context commands and the scroll drags.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "baseui/MenuUtils.h"
#include "editing/EditingTestRig.h"
#include "editing/ProjectMapWindows.h"
#include "figures/GridFigures.h"
#include "figures/ObjProps.h"
#include "figures/PicturePainters.h"
#include "figures/StdObjProps.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/GisFigures.h"
#include "layouts/ImageDesigners.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "render/AutomationCalls.h"
#include "render/MapScenes.h"
#include "support/CountedObject.h"
#include "support/ForwardingServerDb.h"
#include "support/LateBoundCalls.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

// The data of a map figure record up to the map figure's own fields: the
// rectangle figure's data as the version wrote it.
TFigureBytes MapFigureHeadBytes(uint16_t version) {
    TFigureBytes bytes;
    // The layout grew with the versions: 272 and 275 have neither of the next two fields, 277 has
    // the name only, and 278 and later have both.
    if (version >= 277) bytes.Str("map");
    if (version >= 278) bytes.U8(1);
    bytes.Rect(0.01, 0.02, 0.11, 0.07);
    // The bound is strict: 280 still has the older pen of a byte, two doubles and a colour, while
    // 281 and later have the form that Pen writes.
    if (version > 280)
        bytes.Pen(0, 0.5, 1, 0x0000FF, 4);
    else
        bytes.U8(0).F64(0.5).F64(1).I32(0x0000FF);
    return bytes.Brush(0, 0xFFFFFF, 0, 0);
}

// Loads bytes as a map figure's data at version; the whole stream must be read.
std::unique_ptr<TMapFigure> LoadMapFigure(const std::string& bytes, uint16_t version) {
    // Sets the version the figure's reader goes by and must live until the load is done; the
    // earlier version is back when the function returns.
    const Geomet::TStreamVersionSaver saver(version);
    TMemoryStream stream;
    LoadFigureStream(stream, bytes);
    auto figure = std::make_unique<TMapFigure>();
    figure->LoadFromStream(stream);
    // Catches a reader that takes too few bytes, which would otherwise shift whatever record comes
    // next.
    EXPECT_EQ(stream.Position(), stream.Size()) << "version " << version;
    return figure;
}

TEST(MapFigureTest, StreamFormsOfTheVersions) {
    // The current form: the six fields after the rectangle figure's data.
    TFigureBytes current = MapFigureHeadBytes(284);
    // In order: visible, centre X and Y, scale, angle, mirror. That is 1 + 4 * 8 + 1 = 34 bytes.
    current.U8(0).F64(1234.5).F64(-678.25).F64(0.0005).F64(0.75).U8(1);
    const auto figure = LoadMapFigure(current.Data, 284);
    EXPECT_FALSE(figure->MapVisible());
    EXPECT_EQ(figure->WorldCenter().X, 1234.5);
    EXPECT_EQ(figure->WorldCenter().Y, -678.25);
    EXPECT_EQ(figure->ZoomScale(), 0.0005);
    EXPECT_EQ(figure->XAngle(), 0.75);
    EXPECT_TRUE(figure->YMirror());
    EXPECT_EQ(figure->Rect(), (TDRect{0.01, 0.02, 0.11, 0.07}));
    TMemoryStream out;
    figure->SaveToStream(out);
    // Saving must give back the same bytes, head included, so the writer and the reader agree on
    // the current form.
    EXPECT_EQ(std::string(out.View()), current.Data) << "34 bytes after the rectangle figure's";

    // Versions 273 to 281: one more byte after YMirror.
    TFigureBytes padded = MapFigureHeadBytes(275);
    // The last byte, 0xEE, belongs to no field. It has to be read and ignored, and the position
    // check in LoadMapFigure shows that it was.
    padded.U8(1).F64(10).F64(20).F64(0.25).F64(-1.5).U8(0).U8(0xEE);
    const auto old = LoadMapFigure(padded.Data, 275);
    EXPECT_TRUE(old->MapVisible());
    EXPECT_EQ(old->WorldCenter(), (TDPoint{10, 20}));
    EXPECT_EQ(old->ZoomScale(), 0.25);
    EXPECT_EQ(old->XAngle(), -1.5);
    EXPECT_FALSE(old->YMirror());

    // 272 and older: the reciprocal scale and two skipped bytes; 90 degrees and a mirror.
    const struct {
        // The file holds the reciprocal: 0.0005 is read as 1 / 0.0005 = 2000. A stored 0 stays 0
        // and is not divided.
        double Reciprocal, Scale;
    } oldest[] = {{0.0005, 2000}, {0, 0}};
    for (const auto& c : oldest) {
        TFigureBytes bytes = MapFigureHeadBytes(272);
        bytes.U8(1).F64(5).F64(6).F64(c.Reciprocal).U8(0xAA).U8(0xBB);
        const auto read = LoadMapFigure(bytes.Data, 272);
        EXPECT_EQ(read->WorldCenter(), (TDPoint{5, 6}));
        EXPECT_DOUBLE_EQ(read->ZoomScale(), c.Scale) << c.Reciprocal;
        // The oldest form has no angle and no mirror, so both values come from the reader and not
        // from the bytes.
        EXPECT_EQ(read->XAngle(), 90.0);
        EXPECT_TRUE(read->YMirror());
    }
}

TEST(MapFigureTest, AShortStreamFailsAndKeepsTheEarlierFigures) {
    const ComPtr<TPictureSource> source(new TLayoutPictureSource(nullptr));
    TVectImage picture;
    picture.SetFigureSource(source.Get());
    // The header promises two figures: the rectangle that follows is complete, the map figure
    // after it is cut short.
    TFigureBytes bytes = PictureHeaderBytes(2);
    bytes.I16(1).Base("", true).Rect(0, 0, 0.01, 0.01).Pen(0, 0, 1, 0, 4).Brush(0, 0xFFFFFF, 0, 0);
    // The record ends after the centre: 17 of its own 34 bytes are there, and the scale, angle and
    // mirror are not.
    bytes.I16(kMapFigureType).Bytes(MapFigureHeadBytes(284).Data).U8(1).F64(1).F64(2);
    TMemoryStream stream;
    LoadFigureStream(stream, bytes.Data);
    const Geomet::TStreamVersionSaver saver(284);
    EXPECT_THROW(picture.LoadFromStream(stream), EReadError);
    // Only the broken figure is dropped; the rectangle read before the error stays in the picture.
    ASSERT_EQ(picture.Count(), 1);
    EXPECT_NE(dynamic_cast<TRectFigure*>(picture.GetFigure(0)), nullptr);
}

TEST(MapFigureTest, TheLayoutSourceOffersEveryKind) {
    const ComPtr<TPictureSource> source(new TLayoutPictureSource(nullptr));
    std::vector<int16_t> types;
    for (const auto& kind : source->Sources()) types.push_back(kind->TypeNumber());
    // The order counts as well as the contents. 100 is the type number of the map figure and comes
    // last.
    EXPECT_EQ(types, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 100}));
    EXPECT_TRUE(source->IsOwnFormat);
    EXPECT_TRUE(source->IsLayout);
    EXPECT_EQ(source->Caption, "Макет печати");
    EXPECT_EQ(source->Filter, "Макеты печати (*.afr)|*.afr|Все файлы (*.*)|*.*");
    EXPECT_EQ(source->DefaultExtension, "afr");
    EXPECT_EQ(source->PrefsKey, "LayoutEditor");
    std::string caption;
    source->FindSourceByType(kMapFigureType)->GetDescription(nullptr, caption);
    EXPECT_EQ(caption, "Участок карты");
    // A figure made with no project map window.
    const std::unique_ptr<TFigure> made = source->CreateFigure(kMapFigureType);
    // A cast to a reference throws when the figure is of another kind, so the test fails here
    // instead of going on with a null pointer.
    const auto& map = dynamic_cast<const TMapFigure&>(*made);
    EXPECT_EQ(map.WorldCenter(), (TDPoint{0, 0}));
    // With no window to take a view from, the scale stays 0, so code that divides by it has to
    // handle 0.
    EXPECT_EQ(map.ZoomScale(), 0);
    EXPECT_EQ(map.XAngle(), 0);
    EXPECT_TRUE(map.MapVisible());
}

TEST(MapFigureTest, SettersFireOnlyOnARealChange) {
    TMapFigure figure;
    int changes = 0;
    figure.SetOnChange([&changes](TFigure*) { ++changes; });
    // These five values equal the defaults of a new figure, so no setter may report a change.
    figure.SetMapVisible(true);
    figure.SetWorldCenter({0, 0});
    figure.SetZoomScale(0);
    figure.SetXAngle(0);
    figure.SetYMirror(false);
    EXPECT_EQ(changes, 0);
    figure.SetMapVisible(false);
    // Only Y differs from the old centre; one coordinate is enough for a change.
    figure.SetWorldCenter({0, 1});
    figure.SetZoomScale(2);
    figure.SetXAngle(0.5);
    figure.SetYMirror(true);
    // One notification for each of the five setters, none skipped and none doubled.
    EXPECT_EQ(changes, 5);
}

TEST(MapFigureTest, TheInspectorShowsTheFivePropertiesAfterPenAndBrush) {
    InitObjPropsUnit();
    InitStdObjPropsUnit();
    InitGisFiguresUnit();
    const char* const names[] = {"КартаВидима", "Центр", "Масштаб", "Угол поворота", "Ось Y перевернута"};
    const int ids[] = {pnMapVisible, pnMapCenter, pnMapScale, pnMapAngle, pnMapYMirror};
    // The two arrays run in parallel: the identifier at a position must give the caption at the
    // same position.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(LangStrings().GetByID(ids[i]), names[i]);
    TMapFigure figure;
    TPropInfoList infos;
    figure.GetPropInfos(infos);
    // Keeps the index count - 7 from going below 0 in the checks that follow.
    ASSERT_GE(infos.GetCount(), 7);
    const int count = infos.GetCount();
    // Counted from the end, since other properties may come before these: pen and brush stand at
    // count - 7 and count - 6, the map's five from count - 5 on.
    EXPECT_EQ(infos.GetName(count - 7), pnPen);
    EXPECT_EQ(infos.GetName(count - 6), pnBrush);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(infos.GetName(count - 5 + i), ids[i]);

    int changes = 0;
    figure.SetOnChange([&changes](TFigure*) { ++changes; });
    TBooleanProp visible;
    EXPECT_TRUE(figure.GetPropValue(pnMapVisible, visible));
    EXPECT_EQ(visible.GetOrdValue(), 1);
    // The value goes through a property object, as the inspector would pass it, and has to arrive
    // in the figure's own field.
    visible.SetOrdValue(0);
    EXPECT_TRUE(figure.SetPropValue(pnMapVisible, visible));
    EXPECT_FALSE(figure.MapVisible());
    TDPointProp center;
    const TDPoint moved{7, 8};
    center.WriteValue(&moved);
    EXPECT_TRUE(figure.SetPropValue(pnMapCenter, center));
    EXPECT_EQ(figure.WorldCenter(), moved);
    TZoomScaleProp scale;
    EXPECT_TRUE(figure.GetPropValue(pnMapScale, scale));
    EXPECT_EQ(scale.GetFloatValue(), 0);
    // The two puts, visibility and centre, fired once each; reading values fired nothing.
    EXPECT_EQ(changes, 2);
}

TEST(MapFigureTest, TheProjectionMovesScalesFlipsAndTurns) {
    TMapFigure figure;
    figure.SetBounds({0, 0, 0.2, 0.1});
    figure.SetWorldCenter({100, 50});
    figure.SetZoomScale(0.001);
    figure.SetXAngle(std::numbers::pi / 2);
    figure.SetYMirror(true);
    const ComPtr<TMatrixProjection> projection = figure.MakePaintProjection();
    // The world centre always lands on the middle of the rectangle, here (0.1, 0.05), whatever the
    // scale and the angle.
    const TDPoint center = projection->Forward({100, 50});
    EXPECT_NEAR(center.X, 0.1, 1e-12);
    EXPECT_NEAR(center.Y, 0.05, 1e-12);
    // (10, 20) from the centre: mirrored (10, -20), scaled (0.01, -0.02), turned (0.02, 0.01).
    const TDPoint p = projection->Forward({110, 70});
    // The signs tell the order of the steps. Turning first would take (10, 20) to (-20, 10),
    // mirroring then to (-20, -10), and the point would land on the other side of the centre.
    EXPECT_NEAR(p.X, 0.1 + 0.02, 1e-12);
    EXPECT_NEAR(p.Y, 0.05 + 0.01, 1e-12);
}

// ---- Scripting and the work log ------------------------------------------------------------

class TMapFigureOwner final : public TCounted<IChildOwner> {
public:
    // Required by the interface; this owner keeps no list of children, so there is nothing to take
    // out.
    void ChildGoingAway(TChildIntf*) override {}
};

DISPID MapFigureIdOf(IDispatch* disp, const std::string& name) {
    // Preset so that a failed lookup returns DISPID_UNKNOWN and not an undefined number, since
    // EXPECT_EQ does not stop the function.
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
    return id;
}

TEST(MapFigureTest, TheScriptingObjectPutsOneCoordinateThroughTheSetter) {
    InitObjPropsUnit();
    InitStdObjPropsUnit();
    RegisterFigureAutomationTypes();
    InitGisFiguresUnit();
    const ComPtr<TPictureSource> source(new TLayoutPictureSource(nullptr));
    TVectImage picture;
    picture.SetFigureSource(source.Get());
    // The picture takes over the figure, and Add returns a plain pointer to it that is good only
    // while the picture keeps the figure.
    auto* figure = static_cast<TMapFigure*>(picture.Add(source->CreateFigure(kMapFigureType)));
    // Set before OnChange is attached, so this change is not counted. Both coordinates are
    // nonzero, to show which one a put leaves alone.
    figure->SetWorldCenter({3, 4});
    int changes = 0;
    picture.OnChange = [&changes](TVectImage*, TFigure*) { ++changes; };
    const ComPtr<IChildOwner> owner(new TMapFigureOwner);
    const ComPtr<IDispatch> object = source->FindSourceOfFigure(*figure)->CreateAutomationObject(owner.Get(), *figure);
    ASSERT_NE(object, nullptr);

    // Scripts bound to these numbers depend on them, so the names and identifiers are checked as
    // pairs.
    const struct {
        const char* Name;
        DISPID Id;
    } members[] = {{"Pen", 100},    {"Brush", 101},     {"MapVisible", 102}, {"CenterX", 103},
                   {"CenterY", 104}, {"ZoomScale", 105}, {"XAngle", 106},     {"YMirror", 107},
                   {"FigureType", 6}};
    for (const auto& member : members) EXPECT_EQ(MapFigureIdOf(object.Get(), member.Name), member.Id) << member.Name;
    EXPECT_EQ(GetId(object.Get(), 6).AsInteger(), 100);
    EXPECT_NE(GetId(object.Get(), 100).AsDispatch(), nullptr);

    const auto put = [&object](DISPID id, Variant value) {
        const TCallOutcome outcome = InvokeById(object.Get(), id, DISPATCH_PROPERTYPUT, {std::move(value)});
        EXPECT_EQ(outcome.Result, S_OK);
    };
    put(103, Variant(7.5));
    // CenterX replaces X alone; Y keeps its 4 although the figure's setter takes a whole point.
    EXPECT_EQ(figure->WorldCenter(), (TDPoint{7.5, 4}));
    EXPECT_EQ(changes, 1);
    put(103, Variant(7.5));
    EXPECT_EQ(changes, 1) << "the same value changes nothing";
    put(104, Variant(-2.0));
    EXPECT_EQ(figure->WorldCenter(), (TDPoint{7.5, -2}));
    put(105, Variant(0.002));
    put(107, Variant(true));
    EXPECT_EQ(figure->ZoomScale(), 0.002);
    EXPECT_TRUE(figure->YMirror());
    // One change each for CenterX, CenterY, ZoomScale and YMirror; the repeated CenterX added
    // none.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(GetId(object.Get(), 104).AsDouble(), -2.0);
}

TEST(MapFigureTest, TheLogTextUsesPointsWhateverTheLocale) {
    const TFormatSettings saved = UserFormatSettings();
    struct TPutBack {
        TFormatSettings Settings;
        // The format settings are shared by the whole process, so they are put back in a
        // destructor, which also runs when an ASSERT leaves the test early.
        ~TPutBack() { SetUserFormatSettings(Settings); }
    } const putBack{saved};
    SetUserFormatSettings(RussianFormatSettings());
    // With a point as the separator the test would prove nothing, so it stops here if the comma is
    // not in force.
    ASSERT_EQ(UserFormatSettings().DecimalSeparator, ',');
    TMapFigure figure;
    // The size in the text comes from these bounds: 0.0605 - 0.01 = 0.0505 m is 50.50 mm, and
    // 0.0505 - 0.02 = 0.0305 m is 30.50 mm.
    figure.SetBounds({0.01, 0.02, 0.0605, 0.0505});
    figure.SetWorldCenter({1234.5, -7.25});
    // The text shows the reciprocal: 1 / 0.0004 = 2500.
    figure.SetZoomScale(0.0004);
    EXPECT_EQ(MapFigureLogText(figure, "print", "Принтер 1"),
              "Печать участка карты (X:1234.50, Y:-7.25, Масштаб:2500, Размер: 50.50 на 30.50 мм) на устройство "
              "\"Принтер 1\"");
    EXPECT_EQ(MapFigureLogText(figure, "rasterize", "a.bmp").rfind("Создание растра участка", 0), 0u);
    EXPECT_EQ(MapFigureLogText(figure, "copy", "x").rfind("Копирование участка", 0), 0u);
    // A scale of 0 has no reciprocal and is written as 0. The lines below also show that an
    // operation without a Russian wording goes into the text as it is.
    figure.SetZoomScale(0);
    EXPECT_NE(MapFigureLogText(figure, "export", "x").find("export участка карты"), std::string::npos);
    EXPECT_NE(MapFigureLogText(figure, "export", "x").find("Масштаб:0,"), std::string::npos);
}

// ---- Over a project map window -----------------------------------------------------------------

// Answers the input box with a fixed text and records the questions.
class TMapFigureInputServices final : public TUIServices {
public:
    std::string Answer;
    std::vector<std::string> Asked;
    bool InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) override {
        // On entry value holds the text the caller offers as the default. It has to be recorded
        // before the answer overwrites it.
        Asked.push_back(caption + "|" + prompt + "|" + value);
        value = Answer;
        return true;
    }
};

// A project with one red square at world (0.5, 0.5), a project map window
// over it, and a layout page painted into an image.
class MapFigureScene : public ::testing::Test {
protected:
    // These registrations are made once for the suite, with the automation library created before
    // them and released at its end.
    static void SetUpTestSuite() {
        library_ = std::make_unique<TAutomationLibrary>();
        InitObjPropsUnit();
        InitStdObjPropsUnit();
        InitGridFiguresUnit();
        RegisterFigureAutomationTypes();
        InitGisFiguresUnit();
    }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;

    MapFigureScene() {
        TVectMap* map = scene_.AddVectMap("Карта");
        layer_ = scene_.Db.CreateLayer(map->ID(), "Слой", 0, 0);
        TStyle* style = scene_.AddStyle(*layer_, "Заливка", 0, FillPainter(RGB(255, 0, 0)));
        // The square is 0.02 wide and centred on (0.5, 0.5), the point that the figures in these
        // tests look at.
        scene_.PutObject(*layer_, ObjectIDOf(1), {{{0.49, 0.49, 0.51, 0.51}, style}});
        view_.SetDatabase(&scene_.Db);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
    }
    // Kept out of the constructor so that a test can add styles and objects before the view takes
    // up the project.
    void Open() { view_.SetProjectID(scene_.Project->ID()); }
    // The window uses the view and the message queue, so it has to go while both still exist. The
    // member order, with window_ last, serves the same end.
    ~MapFigureScene() override { window_.reset(); }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TMapScene scene_;
    TLayer* layer_ = nullptr;
    TProjectView view_;
    std::unique_ptr<TProjectMapWindow> window_;
};

// A 400 x 400 page at 96 dpi filled green, the layout's paper origin at its corner.
struct TMapFigurePage {
    TGdiTestImage Image{400, 400, RGB(0, 255, 0)};
    // Built from Image's device context, so Image has to be declared before it.
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;

    TMapFigurePage() {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 400, 400});
        Info.SetClipRect(TRect{0, 0, 400, 400});
        Info.SetOrigin(TDPoint{0, 0});
        InitPaintParams(&Canvas, Info, TPaintOptions{}, Params);
    }
};

TEST_F(MapFigureScene, TheProjectIsPaintedAtTheRectangleCentreAndNowhereElse) {
    TMapFigure figure(window_.get());
    figure.SetBounds({Px(100), Px(100), Px(300), Px(300)});
    // With no outline drawn, the colours checked below come only from the brush and the map.
    figure.SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    figure.SetBrush(MakeBrushInfo(kBrushStyleSolid, RGB(255, 255, 255), 0, 0));
    figure.SetWorldCenter({0.5, 0.5});
    figure.SetZoomScale(1);
    figure.UpdateBounds();
    std::vector<std::string> log;
    // This style's painter raises. It is hidden for the first painting and shown for the second,
    // so one scene covers success and failure.
    TStyle* failing = scene_.AddStyle(*layer_, "Сбой", 0, new TRecordingPainter(log, "F", true));
    scene_.PutObject(*layer_, ObjectIDOf(2), {{{0.495, 0.495, 0.505, 0.505}, failing}});
    Open();
    view_.FindStyleView(failing->ID())->SetVisible(false);

    TMapFigurePage page;
    // The address is kept, not a copy: Paint must put back the same projection object, and an
    // equal one would not do.
    TProjection* before = &page.Info.Projection();
    // A value other than the usual (0, 0), so that a painting that resets the point instead of
    // restoring it would be noticed.
    PaintReferencePoint() = {0.001, 0.002};
    figure.Paint(page.Params);
    EXPECT_EQ(&page.Info.Projection(), before);
    EXPECT_EQ(page.Info.ClipRect(), (TRect{0, 0, 400, 400}));
    EXPECT_EQ(PaintReferencePoint(), (TDPoint{0.001, 0.002}));
    // The red square (0.02 wide, about 76 pixels) around the centre pixel (200, 200).
    EXPECT_EQ(page.Image.At(200, 200), RGB(255, 0, 0));
    // At 96 dpi 0.02 m is 0.02 / 0.0254 * 96, about 76 pixels, so the square reaches some 38
    // pixels from the centre: 30 is inside and 50 outside.
    EXPECT_EQ(page.Image.At(200 + 30, 200 - 30), RGB(255, 0, 0));
    EXPECT_EQ(page.Image.At(200 + 50, 200), RGB(255, 255, 255));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            // The rectangle covers pixels 100 to 300; one more on each side is left open for
            // rounding at the edges.
            if (x >= 99 && x <= 301 && y >= 99 && y <= 301) continue;
            ASSERT_EQ(page.Image.At(x, y), RGB(0, 255, 0)) << x << "," << y;
        }

    // A painter that raises: everything is put back.
    view_.FindStyleView(failing->ID())->SetVisible(true);
    TMapFigurePage second;
    TProjection* secondBefore = &second.Info.Projection();
    // The exception has to reach the caller, yet the projection, the clip and the reference point
    // must be as they were before the call.
    EXPECT_ANY_THROW(figure.Paint(second.Params));
    EXPECT_EQ(&second.Info.Projection(), secondBefore);
    EXPECT_EQ(second.Info.ClipRect(), (TRect{0, 0, 400, 400}));
    EXPECT_EQ(PaintReferencePoint(), (TDPoint{0.001, 0.002}));
    TRect box;
    GetClipBox(second.Image.DC, box);
    EXPECT_EQ(box, (TRect{0, 0, 400, 400})) << "the device context's clip is restored";
    // The point is global and would otherwise carry over into the tests that run after this one.
    PaintReferencePoint() = {0, 0};
}

TEST_F(MapFigureScene, TheBufferCanvasIsFilledFromTheTargetAndCopiedBack) {
    Open();
    TMapFigure figure(window_.get());
    figure.SetBounds({Px(100), Px(100), Px(300), Px(300)});
    figure.SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    figure.SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, 0, 0));
    figure.SetWorldCenter({0.5, 0.5});
    figure.SetZoomScale(1);
    TMapFigurePage page;
    // Blue appears neither on the page nor in the map, so any blue left in the buffer would show
    // that the page was not copied in.
    TGdiTestImage buffer(400, 400, RGB(0, 0, 255));
    TCanvas bufferCanvas(buffer.DC);
    // Params keeps only a pointer, so the canvas must live until Paint has returned.
    page.Params.Options.AuxCanvas = &bufferCanvas;
    figure.Paint(page.Params);
    EXPECT_EQ(buffer.At(10, 10), RGB(0, 255, 0)) << "the target's pixels went into the buffer first";
    EXPECT_EQ(buffer.At(200, 200), RGB(255, 0, 0)) << "the map was drawn into the buffer";
    EXPECT_EQ(page.Image.At(200, 200), RGB(255, 0, 0)) << "and copied back";
    // This pixel is inside the rectangle but outside the red square, which starts near 162, so
    // only the brush could have coloured it.
    EXPECT_EQ(page.Image.At(150, 150), RGB(0, 255, 0)) << "a clear brush leaves the page";
    EXPECT_EQ(page.Image.At(10, 10), RGB(0, 255, 0));
}

TEST_F(MapFigureScene, TheWorkLogRecordGoesToTheServer) {
    Open();
    const ComPtr<TPictureSource> source(new TLayoutPictureSource(window_.get()));
    TVectImage picture;
    picture.SetFigureSource(source.Get());
    picture.Add(source->CreateFigure(kMapFigureType));
    TDbClient& client = scene_.Db.DbClient();
    const ComPtr<IKorvoServerDb> real = client.Db;
    // Passes calls on to the real database and notes the log records on the way, so the scene goes
    // on working while it is in place.
    const ComPtr<TForwardingServerDb> recorder(new TForwardingServerDb(real));
    std::vector<std::string> records;
    recorder->OnWriteLog = [&records](std::string_view kind, std::string_view text) {
        records.push_back(std::string(kind) + "|" + std::string(text));
    };
    client.Db = ComPtr<IKorvoServerDb>(recorder.Get());
    EXPECT_NO_THROW(picture.LogOutput("print", "Принтер 1"));
    // Without a database the figure writes nothing and fails nothing.
    view_.SetDatabase(nullptr);
    EXPECT_NO_THROW(picture.LogOutput("copy", "Буфер обмена"));
    // The real database goes back before the checks: an ASSERT that leaves early would otherwise
    // keep the recorder, whose callback refers to a local vector, in the client.
    client.Db = real;
    // Only the print was recorded; the copy made after the view lost its database added nothing.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("print|", 0), 0u) << records[0];
    EXPECT_NE(records[0].find("\"Принтер 1\""), std::string::npos) << records[0];
}

TEST_F(MapFigureScene, TheMadeFigureTakesTheWindowsView) {
    Open();
    window_->MapNavigator().SetXAngle(0.3);
    window_->MapNavigator().SetYMirror(true);
    window_->MapNavigator().Navigate({0.25, 0.75}, false, 0.5);
    // The view is read when the figure is constructed, so the window has to be set up before this
    // line.
    const TMapFigure figure(window_.get());
    EXPECT_NEAR(figure.WorldCenter().X, 0.25, 1e-9);
    EXPECT_NEAR(figure.WorldCenter().Y, 0.75, 1e-9);
    EXPECT_NEAR(figure.ZoomScale(), 0.5, 1e-9);
    // Compared exactly, because the angle is handed over as a number, while centre and scale are
    // allowed a small rounding error.
    EXPECT_EQ(figure.XAngle(), 0.3);
    EXPECT_TRUE(figure.YMirror());
}

// The layout designer's edit window with a navigator, a picture of the
// layout source and one selected map figure.
class MapFigureDesigner : public MapFigureScene {
protected:
    MapFigureDesigner() : rig_(false), source_(new TLayoutPictureSource(window_.get())) {
        Open();
        rig_.window.AddEditor(new TMatrixProjectionNavigator);
        Editor().Picture().SetFigureSource(source_.Get());
        source_->SetDesignerLink(&Editor().Link());
        designer_.SetEditWindow(&rig_.window);
        Editor().SetDesignMode(true);
        // Snapping would move the pointer positions of the drags, whose results are checked in
        // pixels.
        Editor().Options.SnapToGrid = false;
        auto made = source_->CreateFigure(kMapFigureType);
        // The plain pointer is taken before the picture takes over the figure, and it stays good
        // while the figure is in the picture.
        figure_ = static_cast<TMapFigure*>(made.get());
        figure_->SetBounds({0.02, 0.02, 0.08, 0.06});
        figure_->SetWorldCenter({0.5, 0.5});
        figure_->SetZoomScale(0.25);
        figure_->UpdateBounds();
        Editor().Picture().Add(std::move(made));
        Editor().Select(figure_);
        // Attached last, so that the set-up above leaves changes_ at 0.
        Editor().Picture().OnChange = [this](TVectImage*, TFigure*) { ++changes_; };
    }
    // The source points to the designer's editor, and the designer to the rig's window. Both links
    // are cut here, before the members are destroyed in turn.
    ~MapFigureDesigner() override {
        source_->SetDesignerLink(nullptr);
        designer_.SetEditWindow(nullptr);
    }

    TImageEditor& Editor() { return designer_.Editor(); }
    TMapFigureEditor& MapEditor() {
        for (const auto& editor : source_->Editors())
            if (auto* maps = dynamic_cast<TMapFigureEditor*>(editor.Get())) return *maps;
        // Throwing lets the function return a reference that callers need not check.
        throw Exception("no map figure editor");
    }
    void Command(const std::string& caption) {
        TContextMenu menu;
        // The menu is filled afresh for each command, as it depends on the selection and the
        // current mode.
        Editor().FillContextMenu(menu);
        TContextItem* item = menu.FindByCaption(caption);
        // A failed ASSERT leaves only this function; the calling test goes on and reports its own
        // failures too.
        ASSERT_NE(item, nullptr) << caption;
        item->Execute();
    }
    QPoint At(const TDPoint& p) {
        const TPoint d = rig_.Info().WorldToDevice(p);
        return {d.X, d.Y};
    }

    editing_test::EditWindowRig rig_;
    ComPtr<TPictureSource> source_;
    TImageDesigner designer_;
    TMapFigure* figure_ = nullptr;
    int changes_ = 0;
};

TEST_F(MapFigureDesigner, TheMenuOfASingleMapFigure) {
    TContextMenu menu;
    Editor().FillContextMenu(menu);
    for (const char* caption : {"Режим прокрутки", "Синхронизировать рабочее окно", "Синхронизировать элемент макета",
                                "Подобрать масштаб макета...", "Уменьшить в два раза", "Увеличить в два раза",
                                "Увеличить произвольно"})
        EXPECT_NE(menu.FindByCaption(caption), nullptr) << caption;
    EXPECT_EQ(menu.FindByCaption("Режим прокрутки")->Flags() & CI_CHECKED, 0);
    Editor().Picture().Add(std::make_unique<TRectFigure>());
    // Adds to the selection and does not replace the map figure, so two figures are now selected
    // and the map commands disappear.
    Editor().Select(Editor().Picture().GetFigure(1));
    TContextMenu two;
    Editor().FillContextMenu(two);
    EXPECT_EQ(two.FindByCaption("Режим прокрутки"), nullptr) << "two figures selected";
}

TEST_F(MapFigureDesigner, ZoomCommandsAndSynchronisingRoundTrip) {
    Command("Увеличить в два раза");
    // Exact comparison is fine: 0.25 and 0.5 are powers of two, and doubling or halving them does
    // not round.
    EXPECT_EQ(figure_->ZoomScale(), 0.5);
    Command("Уменьшить в два раза");
    EXPECT_EQ(figure_->ZoomScale(), 0.25);
    EXPECT_EQ(changes_, 2);

    figure_->SetXAngle(0.4);
    figure_->SetYMirror(true);
    Command("Синхронизировать рабочее окно");
    TMatrixProjectionNavigator& navigator = window_->MapNavigator();
    EXPECT_NEAR(navigator.GetCenter().X, 0.5, 1e-9);
    EXPECT_NEAR(navigator.GetCenter().Y, 0.5, 1e-9);
    EXPECT_NEAR(navigator.GetZoomScale(), 0.25, 1e-12);
    EXPECT_EQ(navigator.XAngle(), 0.4);
    EXPECT_TRUE(navigator.YMirror());
    EXPECT_FALSE(navigator.CanZoomPrev()) << "no history entry";

    // Clears the four values, so the ones found after the second command can only have come from
    // the window.
    figure_->SetWorldCenter({0, 0});
    figure_->SetZoomScale(1);
    figure_->SetXAngle(0);
    figure_->SetYMirror(false);
    changes_ = 0;
    Command("Синхронизировать элемент макета");
    EXPECT_NEAR(figure_->WorldCenter().X, 0.5, 1e-9);
    EXPECT_NEAR(figure_->WorldCenter().Y, 0.5, 1e-9);
    EXPECT_NEAR(figure_->ZoomScale(), 0.25, 1e-12);
    EXPECT_EQ(figure_->XAngle(), 0.4);
    EXPECT_TRUE(figure_->YMirror());
    // Centre, scale, angle and mirror are all taken over, but listeners hear of it once.
    EXPECT_EQ(changes_, 1);
}

TEST_F(MapFigureDesigner, TheScalePromptZoomsTheDesignerAndRefusesZero) {
    const auto services = std::make_shared<TMapFigureInputServices>();
    const std::shared_ptr<TUIServices> previous = SetUIServices(services);
    // Puts the earlier services back even if an ASSERT ends the test, since the services are
    // shared by the process.
    struct TPutBack {
        std::shared_ptr<TUIServices> Services;
        ~TPutBack() { SetUIServices(Services); }
    } const putBack{previous};
    TEditWindowNavigator& navigator = *rig_.window.Navigator();
    const TDPoint center = navigator.GetCenter();

    services->Answer = "2000";
    Command("Подобрать масштаб макета...");
    ASSERT_EQ(services->Asked.size(), 1u);
    // The offered text is the reciprocal of the figure's scale: 1 / 0.25 = 4.
    EXPECT_EQ(services->Asked[0], "Подобрать масштаб макета|Масштаб элемента макета 1:|4");
    // The designer's zoom multiplies the figure's scale, so 1:2000 on the screen needs a zoom of 1
    // / (2000 * 0.25) = 0.002. The figure's own scale is left alone.
    EXPECT_NEAR(navigator.GetZoomScale(), 1 / (2000 * 0.25), 1e-12);
    EXPECT_NEAR(navigator.GetCenter().X, center.X, 1e-9);
    EXPECT_NEAR(navigator.GetCenter().Y, center.Y, 1e-9);
    EXPECT_FALSE(navigator.CanZoomPrev());

    const double zoom = navigator.GetZoomScale();
    for (const char* answer : {"0", "-5"}) {
        services->Answer = answer;
        EXPECT_EQ(MessageOf<Exception>([&] { Command("Подобрать масштаб макета..."); }), "Масштаб должен быть больше нуля")
            << answer;
    }
    services->Answer = "abc";
    EXPECT_ANY_THROW(Command("Подобрать масштаб макета..."));
    // A figure scale of 0 has to be refused as well, since no zoom of the designer could then
    // bring the map to a wanted scale.
    figure_->SetZoomScale(0);
    EXPECT_EQ(MessageOf<Exception>([&] { Command("Подобрать масштаб макета..."); }), "Масштаб должен быть больше нуля");
    EXPECT_EQ(navigator.GetZoomScale(), zoom) << "nothing changed";
}

TEST_F(MapFigureDesigner, ADrawnRectangleZoomsIntoItsPartOfTheMap) {
    changes_ = 0;
    // Half the figure's width, its centre 15 mm right of the figure's.
    MapEditor().ZoomToRect(*figure_, {0.05, 0.03, 0.08, 0.05});
    // The rectangle is 0.03 wide and the figure 0.06, so the scale doubles from 0.25 to 0.5.
    EXPECT_DOUBLE_EQ(figure_->ZoomScale(), 0.5);
    // The rectangle's centre is at X 0.065, the figure's at 0.05. The 0.015 between them is
    // divided by the old scale, 0.25, which moves the world centre by 0.06 to 0.56.
    EXPECT_NEAR(figure_->WorldCenter().X, 0.5 + 0.015 / 0.25, 1e-12);
    EXPECT_NEAR(figure_->WorldCenter().Y, 0.5, 1e-12);
    EXPECT_EQ(changes_, 1);
    MapEditor().ZoomToRect(*figure_, {0.05, 0.03, 0.05, 0.05});
    EXPECT_DOUBLE_EQ(figure_->ZoomScale(), 0.5) << "a rectangle of no width changes nothing";
    Command("Увеличить произвольно");
    // The command only puts a selector into the window; the zoom itself waits until the user has
    // drawn the rectangle.
    bool selecting = false;
    for (int i = 0; i < rig_.window.Editors().Count(); ++i)
        selecting = selecting || dynamic_cast<TPageRectSelector*>(rig_.window.Editors().Get(i)) != nullptr;
    EXPECT_TRUE(selecting) << "a page-rectangle selector in the designer window";
}

TEST_F(MapFigureDesigner, ScrollZonesAndDragsOfTheScrollMode) {
    const TDeviceInfo& info = rig_.Info();
    const TRect r = info.WorldRectToDeviceRect(figure_->Rect());
    // World Y may run against device Y, so the device rectangle can come out with its sides
    // swapped; min and max put them in order.
    const int left = std::min(r.Left, r.Right), right = std::max(r.Left, r.Right);
    const int top = std::min(r.Top, r.Bottom), bottom = std::max(r.Top, r.Bottom);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    // Zones 0 to 3 are the left, right, top and bottom edges, 4 to 7 the corners, and 8 marks the
    // middle, where no scrolling starts.
    const struct {
        TPoint Point;
        int Zone;
    } zones[] = {{{left + 10, cy}, 0},      {{right - 10, cy}, 1},      {{cx, top + 10}, 2},
                 {{cx, bottom - 10}, 3},    {{left + 10, top + 10}, 4}, {{left + 10, bottom - 10}, 5},
                 {{right - 10, top + 10}, 6}, {{right - 10, bottom - 10}, 7}, {{cx, cy}, 8}};

    // Scroll mode off: only the rectangle's handles.
    TDragInfo drag;
    // The point lies 10 pixels inside the edge, so with scroll mode off it offers no cursor.
    figure_->GetDragCursor(info, zones[0].Point, drag, 0);
    EXPECT_EQ(drag.Cursor, 0);

    Command("Режим прокрутки");
    EXPECT_TRUE(MapEditor().ScrollMode());
    for (const auto& zone : zones) {
        figure_->GetDragCursor(info, zone.Point, drag, 0);
        if (zone.Zone == 8) {
            EXPECT_EQ(drag.Cursor, 0);
            continue;
        }
        EXPECT_EQ(drag.Handle, 1000 + zone.Zone) << zone.Zone;
        // The cursor is found by adding the zone to ecScrollLeft, so the scroll cursors must stay
        // in the order of the zones.
        EXPECT_EQ(drag.Cursor, EditorCursor(TEditorCursorOffset(ecScrollLeft + zone.Zone))) << zone.Zone;
    }

    // A drag in the right zone moves the centre by 24 pixels to the right, in world units.
    const double step = info.DeviceToWorldLength(24, info.Projection().GetScale()) / figure_->ZoomScale();
    const QPoint press(zones[1].Point.X, zones[1].Point.Y);
    // The pointer travels 6 pixels in this drag and the centre 24, four for one. Dividing by the
    // figure's scale of 0.25 turns that length on the page into world units.
    rig_.Press(press);
    rig_.Move(press + QPoint(3, 0));
    rig_.Move(press + QPoint(6, 0));
    rig_.Release(press + QPoint(6, 0));
    EXPECT_NEAR(figure_->WorldCenter().X, 0.5 + step, 1e-9);
    EXPECT_NEAR(figure_->WorldCenter().Y, 0.5, 1e-9);
    EXPECT_EQ(figure_->Rect(), (TDRect{0.02, 0.02, 0.08, 0.06})) << "the rectangle stays";

    // With scroll mode off, a press near the edge resizes as any rectangle figure.
    Command("Режим прокрутки");
    EXPECT_FALSE(MapEditor().ScrollMode());
    const QPoint grab = At({0.08, 0.04});
    rig_.Press(grab);
    rig_.Move(grab + QPoint(5, 0));
    rig_.Move(grab + QPoint(10, 0));
    rig_.Release(grab + QPoint(10, 0));
    // Now the edge follows the pointer, while the centre keeps the value that the scroll drag gave
    // it.
    EXPECT_GT(figure_->Rect().X2, 0.08);
    EXPECT_NEAR(figure_->WorldCenter().X, 0.5 + step, 1e-9);
}

} // namespace
} // namespace korvo::test
