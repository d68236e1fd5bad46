// Painting XML descriptions through IKorvoDb.PaintXml against the built
// KorvoServer: a script's paint surface over an offscreen image whose
// projection maps a world unit to 0.0002 paper metres; pixels of plain and
// anchored contours, refused values with the XML appended, map objects of a
// hidden layer, the after-map queue of a layer and its flush, and the paint
// events around the whole description.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/XmlDomDocument.h"
#include "gdi/GdiTestImage.h"
#include "model/Areas.h"
#include "model/GisDatabaseRecorders.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/MapObjects.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/XmlPainters.h"
#include "render/Projections.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

using Geomet::TDRect;

constexpr DISPID kDbPaintXml = 26;
constexpr double kWorldScale = 0.0002;
constexpr COLORREF kBackground = RGB(200, 200, 200);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// 400 x 400 pixels at 96 dpi; world (0, 0) is 50 pixels right of and above
// the bottom-left corner, a world unit 0.0002 paper metres.
struct TXmlPaintWindow {
    TGdiTestImage Image{400, 400, kBackground};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;

    TXmlPaintWindow() {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 400, 400});
        Info.SetClipRect(TRect{0, 0, 400, 400});
        Info.SetOrigin(Geomet::TDPoint{0, 0});
        const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        projection->Scale(kWorldScale, kWorldScale);
        projection->Translate(PaperMetresOfPixels(50), PaperMetresOfPixels(50));
        Info.SetProjection(projection.Get());
        InitPaintParams(&Canvas, Info, TPaintOptions{}, Params);
    }
    // The pixel at world (x, y).
    COLORREF AtWorld(double x, double y) const {
        const TPoint p = Info.WorldToDevice({x, y});
        return Image.At(p.X, p.Y);
    }
    // The pixel dx, dy device pixels right of and above world (x, y).
    COLORREF Beside(double x, double y, int dx, int dy) const {
        const TPoint p = Info.WorldToDevice({x, y});
        return Image.At(p.X + dx, p.Y - dy);
    }
};

class XmlPaintersServerTest : public KorvoDbServerTest<> {
protected:
    // The surface a script hands over, and the database object's PaintXml.
    void Paint(const std::string& xml) {
        const ComPtr<IDispatch> db = DbDispatch(db_);
        CallId(db.Get(), kDbPaintXml, {Variant(SurfaceDispatch()), Variant(xml)});
    }
    std::string Failure(const std::string& xml) {
        const ComPtr<IDispatch> db = DbDispatch(db_);
        return FailureOf(db.Get(), kDbPaintXml, DISPATCH_METHOD, {Variant(SurfaceDispatch()), Variant(xml)});
    }
    ComPtr<IDispatch> SurfaceDispatch() {
        if (!surface_)
            surface_ = ComPtr<TKorvoPaintSurfaceWithRender>(
                new TKorvoPaintSurfaceWithRender(nullptr, window_.Params, zedtScreen, nullptr));
        return ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(surface_.Get()));
    }
    ~XmlPaintersServerTest() override {
        if (surface_) {
            TKorvoPaintSurfaceWithRender* raw = surface_.Detach();
            FreeRef(raw);
        }
    }

    // A layer of a new vector map with one style of that paint order filling red.
    TLayer* RedLayer(double visibleMin, int32_t order, TStyle*& style) {
        TArea* area = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
        TLayer* layer = db_.CreateLayer(map->ID(), "Слой", visibleMin, 0);
        style = db_.CreateStyle(layer->ID(), "Красный", order, {});
        auto* painter = new TStdPainter;
        painter->Brush = MakeBrushInfo(0, kRed, 0, 0);
        painter->Pen = MakePenInfo(5, 0, 4, 0, 0);
        style->Painters().Add(painter);
        return layer;
    }
    // Saves an object with one rectangle of style into the root sector of layer.
    void PutObject(TLayer& layer, const std::string& id, const TDRect& rect, TStyle* style) {
        auto& sectors = static_cast<TSectorProvider&>(db_.GetProvider(sokSectors));
        const ComPtr<TSector> root = sectors.AcquireSector(layer.RootSectorID());
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
        object->ID = id;
        auto shape = std::make_unique<TShape>(objects->StyleProvider());
        shape->Contour().AddRect(rect, true);
        shape->SetStyle(style);
        object->Shapes().Add(std::move(shape));
        object->Bounds = rect;
        objects->Add(object.Get());
        root->SaveObjects();
        db_.DbClient().MapObjects.UpdateObjectInfo(id, layer.ID(), root->ID());
    }

    TXmlPaintWindow window_;
    ComPtr<TKorvoPaintSurfaceWithRender> surface_;
};

const char* const kTriangle = R"(<point x="0" y="0"/><point x="100" y="0"/><point x="100" y="100"/>)";

std::string Triangle(const std::string& polygonAttrs, const std::string& pens) {
    return "<paint><contour>" + pens + "<polygon" + polygonAttrs + ">" + kTriangle + "</polygon></contour></paint>";
}

TEST_F(XmlPaintersServerTest, ClosedRedTriangleFilledWhite) {
    // Texts, unknown elements, empty contours and one-point polygons leave no mark.
    Paint(R"(<paint><text/><circle r="5"/><contour/><contour><polygon><point x="50" y="50"/></polygon>)"
          R"(<pen color="#FF0000" width="2"/></contour></paint>)");
    EXPECT_EQ(window_.AtWorld(50, 50), kBackground);
    Paint(Triangle("", R"(<pen color="#FF0000" width="0.5"/>)"));
    // The edges, the closing one included, are red; the inside is white.
    EXPECT_EQ(window_.AtWorld(50, 0), kRed);
    EXPECT_EQ(window_.AtWorld(100, 50), kRed);
    EXPECT_EQ(window_.AtWorld(50, 50), kRed);
    EXPECT_EQ(window_.AtWorld(75, 25), kWhite);
    EXPECT_EQ(window_.AtWorld(25, 75), kBackground);
}

TEST_F(XmlPaintersServerTest, OpenPolylineSecondPenAndRefusedValues) {
    // "closed" no: no closing edge; the second pen counts.
    Paint(Triangle(R"( closed="No")", R"(<pen color="#00FF00"/><pen style="SOLID" color="#FF0000" width="0.5"/>)"));
    EXPECT_EQ(window_.AtWorld(100, 50), kRed);
    EXPECT_NE(window_.AtWorld(40, 40), kRed);
    // Listed values compare without case.
    Paint(Triangle("", R"(<pen style="Dash"/>)"));

    const struct {
        std::string Xml;
        std::string Message;
    } refused[] = {
        {Triangle("", R"(<pen style="dashed"/>)"), "Некорректное значение атрибута: dashed"},
        {Triangle(R"( closed="maybe")", ""), "Ожидается атрибут \"closed\" со значением \"yes\" или \"no\""},
        {Triangle("", R"(<pen color="red"/>)"), "Некорректный формат цвета"},
        {"<paint><contour><point x=\"1\"/></contour></paint>", "Не найден атрибут \"y\" у элемента \"point\""},
        {"<paint><object/></paint>", "Не найден атрибут \"oid\" у элемента \"object\""},
    };
    for (const auto& row : refused) EXPECT_EQ(Failure(row.Xml), row.Message + "\r\nXML: " + row.Xml);
}

TEST_F(XmlPaintersServerTest, AnchoredContourIsSizedOnPaperByItsZoomScale) {
    // Offsets of 0.005 paper metres (18.9 pixels) drawn at zoom 0.0002 / 0.0001 = 2.
    const std::string square = R"(<polygon><point x="0" y="0"/><point x="0.005" y="0"/>)"
                               R"(<point x="0.005" y="0.005"/><point x="0" y="0.005"/></polygon>)";
    Paint(R"(<paint><contour x="250" y="250" for-zoom-scale="0.0001"><pen style="none"/>)"
          R"(<brush color="#0000FF"/>)" +
          square + "</contour></paint>");
    EXPECT_EQ(window_.Beside(250, 250, 30, 30), kBlue);
    EXPECT_NE(window_.Beside(250, 250, 42, 30), kBlue);
    // Without a zoom scale the offsets are paper metres as they stand.
    Paint(R"(<paint><contour x="100" y="350"><pen style="none"/><brush color="#FF0000"/>)" + square +
          "</contour></paint>");
    EXPECT_EQ(window_.Beside(100, 350, 15, 15), kRed);
    EXPECT_NE(window_.Beside(100, 350, 25, 15), kRed);
}

TEST_F(XmlPaintersServerTest, ObjectOfAHiddenLayerDrawsNothing) {
    TStyle* style = nullptr;
    // Visible only below the scale 0.0001; the paint is at 0.0002.
    TLayer* hidden = RedLayer(0.0001, 0, style);
    PutObject(*hidden, "0001F0000001", {0, 0, 100, 100}, style);
    Paint(R"(<paint><object oid="0001F0000001"/></paint>)");
    EXPECT_EQ(window_.AtWorld(50, 50), kBackground);

    TLayer* shown = RedLayer(0, 0, style);
    PutObject(*shown, "0001F0000002", {0, 0, 100, 100}, style);
    Paint(R"(<paint><object oid="0001F0000002"/></paint>)");
    EXPECT_EQ(window_.AtWorld(50, 50), kRed);
}

TEST_F(XmlPaintersServerTest, FlushAfterMapPaintsTheLayersLateObjectsBeforeTheNextElement) {
    TStyle* style = nullptr;
    // Order 32: painted after the map's layers, so the layer element queues it.
    TLayer* layer = RedLayer(0, 32, style);
    PutObject(*layer, "0001F0000003", {0, 0, 100, 100}, style);
    const std::string blue = R"(<contour><pen style="none"/><brush color="#0000FF"/><polygon>)"
                             R"(<point x="0" y="0"/><point x="100" y="0"/><point x="100" y="100"/>)"
                             R"(<point x="0" y="100"/></polygon></contour>)";
    // Without a flush the queued object paints at the end, over the contour.
    Paint("<paint><layer oid=\"" + layer->ID() + "\"/>" + blue + "</paint>");
    EXPECT_EQ(window_.AtWorld(50, 50), kRed);
    Paint("<paint><layer oid=\"" + layer->ID() + "\"/><flush-after-map/>" + blue + "</paint>");
    EXPECT_EQ(window_.AtWorld(50, 50), kBlue);
}

TEST_F(XmlPaintersServerTest, StyledContourAndPaintEventsAroundTheDescription) {
    TStyle* style = nullptr;
    RedLayer(0, 0, style);
    const ComPtr<TRecordingEventSource> events(new TRecordingEventSource);
    db_.SetEventSource(events.Get());
    Paint("<paint><contour style-oid=\"" + style->ID() + "\" style-data=\"NAME=x\">" +
          R"(<polygon><point x="0" y="0"/><point x="100" y="0"/><point x="100" y="100"/>)"
          R"(<point x="0" y="100"/></polygon></contour></paint>)");
    EXPECT_EQ(window_.AtWorld(50, 50), kRed);
    EXPECT_EQ(events->Lines, (std::vector<std::string>{"WillPaint surface", "PaintComplete surface"}));
    db_.SetEventSource(nullptr);
}

TEST(XmlPaintersTest, PensAndBrushesOfTheListedValues) {
    const ComPtr<IXmlDomDocument> document(new TXmlDomDocument);
    ASSERT_TRUE(document->LoadXml(R"(<contour><pen style="inside-frame" width="0,5" color="#0000ff"/>)"
                                  R"(<brush style="DIAG-CROSS" color="#010203" hatch-color="#FFFFFF" )"
                                  R"(transparency="30%"/></contour>)"));
    const TXmlDNode& contour = *document->GetDocumentNode()->GetFirstChild();
    const TPenInfo pen = ReadXmlPen(contour, 7);
    EXPECT_EQ(pen.Style, 6);
    EXPECT_DOUBLE_EQ(pen.Width, 0.5);
    EXPECT_DOUBLE_EQ(pen.ForZoomScale, 7);
    EXPECT_EQ(pen.Color, RGB(0, 0, 255));
    EXPECT_EQ(pen.Mode, kPenModeCopy);
    const TBrushInfo brush = ReadXmlBrush(contour);
    EXPECT_EQ(brush.Style, 7);
    EXPECT_EQ(brush.Color, RGB(1, 2, 3));
    EXPECT_EQ(brush.HatchColor, RGB(255, 255, 255));
    EXPECT_EQ(brush.Transparency, 4);
    // Without children: solid white brush, solid black pen of width 0.
    ASSERT_TRUE(document->LoadXml("<contour/>"));
    const TXmlDNode& bare = *document->GetDocumentNode()->GetFirstChild();
    EXPECT_EQ(ReadXmlBrush(bare).Color, RGB(255, 255, 255));
    EXPECT_EQ(ReadXmlPen(bare, 3).ForZoomScale, 0);
}

} // namespace
} // namespace korvo::test
