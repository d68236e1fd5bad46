// Painting from an XML description; see the header.
#include "model/XmlPainters.h"

#include <array>
#include <string_view>

#include "base/XmlUtils.h"
#include "base/ZeSysUtils.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/SemAccess.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/SysUtils.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;

namespace {

// Paints a picture described by an XML tree. TXmlPainter walks the child elements and dispatches
// each by its lower-case name, turning contours into geometry drawn with a pen and a brush.
// TKorvoXmlPainter first looks for the elements that draw from the database, such as layers and
// maps, and leaves the rest to the base class. Its Paint sets up a render surface for the whole
// run. Layer and map views also receive queues for drawing to be done later, which are painted at
// flush elements, before a project and at the end.
constexpr std::array<std::string_view, 7> kXmlPenStyles{"none", "solid", "dash", "dot",
                                                        "dash-dot", "dash-dot-dot", "inside-frame"};
// Paired by position with the names above, so both arrays change together: "none" gives 5 and
// "solid" gives 0.
constexpr std::array<uint8_t, 7> kXmlPenStyleValues{5, 0, 1, 2, 3, 4, 6};
constexpr std::array<std::string_view, 8> kXmlBrushStyles{"none",       "solid",      "horizontal", "vertical",
                                                          "f-diagonal", "b-diagonal", "cross",      "diag-cross"};
constexpr std::array<uint8_t, 8> kXmlBrushStyleValues{1, 0, 2, 3, 4, 5, 6, 7};
// These have no value table: the position itself is the result, so "opaque" is 0 and "30%" is 4,
// and reordering the names would change what existing descriptions mean.
constexpr std::array<std::string_view, 11> kXmlTransparencies{"opaque", "transparent", "10%", "20%", "30%", "40%",
                                                              "50%",    "60%",         "70%", "80%", "90%"};

// Lowers ASCII letters alone and leaves other bytes as they are, so element names match in any
// case, though XML itself tells cases apart.
std::string XmlLowerName(const TXmlDNode& node) {
    std::string name = node.NodeName();
    for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return name;
}

bool XmlPaintNameIs(const TXmlDNode& node, std::string_view name) {
    return node.NodeType() == TXmlDNodeType::dnElement && XmlLowerName(node) == name;
}

// A number with a point or a comma as the decimal separator.
double XmlPaintNumber(const std::string& text) {
    // Each comma becomes a point, so "1,5" is read as 1.5; a comma cannot serve as a thousands
    // separator.
    std::string value = text;
    for (char& ch : value)
        if (ch == ',') ch = '.';
    return StrToFloat(value);
}

double XmlPaintNumberDef(const TXmlDNode& node, std::string_view name, double defaultValue) {
    // The default stands in for a missing attribute only; one that is present but empty still goes
    // to the number parser.
    return XmlHasAttribute(node, name) ? XmlPaintNumber(GetXmlAttr(node, name)) : defaultValue;
}

bool XmlPaintYesNo(const TXmlDNode& node, std::string_view name, bool defaultValue) {
    if (!XmlHasAttribute(node, name)) return defaultValue;
    const std::string value = GetXmlAttr(node, name);
    if (SameText(value, "yes")) return true;
    if (SameText(value, "no")) return false;
    // Any other text is an error rather than the default, so a misspelt value does not pass
    // unnoticed.
    throw Exception(Format("Ожидается атрибут \"%s\" со значением \"yes\" или \"no\"", {name}));
}

template <size_t N>
uint8_t XmlPaintListed(const TXmlDNode& node, std::string_view name, std::string_view defaultValue,
                       const std::array<std::string_view, N>& names, const std::array<uint8_t, N>* values) {
    // The default goes through the same lookup as a given value, so it must be one of the names.
    const int index = AttrValueToIndex(GetXmlAttrDef(node, name, defaultValue), names);
    return values ? (*values)[size_t(index)] : static_cast<uint8_t>(index);
}

TColor XmlPaintColor(const TXmlDNode& node, std::string_view name, TColor defaultValue) {
    return XmlHasAttribute(node, name) ? static_cast<TColor>(HtmlColorToColor(GetXmlAttr(node, name))) : defaultValue;
}

TXmlDNode* LastXmlPaintChild(const TXmlDNode& element, std::string_view name) {
    // The search runs on after a match, so the last of several children with this name wins.
    // Deeper descendants are not looked at.
    TXmlDNode* found = nullptr;
    for (TXmlDNode* child = element.GetFirstChild(); child; child = child->NextSibling())
        if (XmlPaintNameIs(*child, name)) found = child;
    return found;
}

TDPoint XmlPaintPoint(const TXmlDNode& point) {
    return {XmlPaintNumber(GetXmlAttr(point, "x")), XmlPaintNumber(GetXmlAttr(point, "y"))};
}

} // namespace

TPenInfo ReadXmlPen(const TXmlDNode& element, double forZoomScale) {
    const TXmlDNode* pen = LastXmlPaintChild(element, "pen");
    // Without a pen element the scale is 0, even when the contour has one.
    if (!pen) return MakePenInfo(kPenStyleSolid, 0, kPenModeCopy, 0, 0);
    const uint8_t style = XmlPaintListed(*pen, "style", "solid", kXmlPenStyles, &kXmlPenStyleValues);
    const double width = XmlPaintNumberDef(*pen, "width", 0);
    // The pen's own scale comes before the one passed in: in a contour for scale 1000, a pen
    // without the attribute gets 1000.
    const double penScale = XmlPaintNumberDef(*pen, "for-zoom-scale", forZoomScale);
    return MakePenInfo(style, XmlPaintColor(*pen, "color", 0), kPenModeCopy, width, penScale);
}

TBrushInfo ReadXmlBrush(const TXmlDNode& element) {
    const TXmlDNode* brush = LastXmlPaintChild(element, "brush");
    // A contour without a brush is filled with solid white, not left open; leaving it unfilled
    // takes a brush with the style "none".
    if (!brush) return MakeBrushInfo(kBrushStyleSolid, 0xFFFFFF, 0, 0);
    const uint8_t style = XmlPaintListed(*brush, "style", "solid", kXmlBrushStyles, &kXmlBrushStyleValues);
    const TColor color = XmlPaintColor(*brush, "color", 0xFFFFFF);
    const TColor hatch = XmlPaintColor(*brush, "hatch-color", 0);
    // The size is spelled out because the compiler cannot deduce it from the nullptr argument.
    const uint8_t transparency =
        XmlPaintListed<11>(*brush, "transparency", "opaque", kXmlTransparencies, nullptr);
    return MakeBrushInfo(style, color, hatch, transparency);
}

bool ReadXmlContour(const TXmlDNode& element, const TPaintParams& params, ContoursAndComplex::TContour& contour) {
    // The anchor counts only with both coordinates.
    const bool anchored = XmlHasAttribute(element, "x") && XmlHasAttribute(element, "y");
    TDPoint origin{0, 0};
    double zoom = 0;
    if (anchored) {
        const double forZoomScale = XmlPaintNumberDef(element, "for-zoom-scale", 0);
        TProjection& projection = params.DeviceInfo->Projection();
        // The anchor is given in world coordinates and projected once; the contour's points are
        // then offsets from it on the paper.
        origin = projection.Forward(XmlPaintPoint(element));
        // With the projection at scale 500 and an element made for 1000, the factor is 0.5 and an
        // offset of 10 becomes 5. Zero means no scaling and also avoids dividing by a missing
        // scale.
        zoom = forZoomScale != 0 ? projection.GetScale() / forZoomScale : 0;
    }
    const auto place = [&](const TDPoint& p) -> TDPoint {
        // Without an anchor the points stay in world coordinates, and projecting them is left to
        // the drawing.
        if (!anchored) return p;
        if (zoom == 0) return {origin.X + p.X, origin.Y + p.Y};
        return {origin.X + p.X * zoom, origin.Y + p.Y * zoom};
    };
    for (TXmlDNode* child = element.GetFirstChild(); child; child = child->NextSibling()) {
        if (XmlPaintNameIs(*child, "point")) {
            // A point directly under the contour is a move with no line to it.
            contour.MoveTo(place(XmlPaintPoint(*child)));
        } else if (XmlPaintNameIs(*child, "polygon")) {
            int count = 0;
            double firstConvexity = 0;
            for (TXmlDNode* point = child->GetFirstChild(); point; point = point->NextSibling()) {
                if (!XmlPaintNameIs(*point, "point")) continue;
                const TDPoint p = place(XmlPaintPoint(*point));
                const double convexity = XmlPaintNumberDef(*point, "convexity", 0);
                if (count == 0) {
                    contour.MoveTo(p);
                    // A point's convexity bends the segment that arrives at it. Nothing arrives at
                    // the first point until the polygon is closed, so its value is kept for the
                    // closing segment.
                    firstConvexity = convexity;
                } else if (convexity != 0) {
                    contour.ArcTo(p, convexity);
                } else {
                    contour.LineTo(p);
                }
                ++count;
            }
            // A single point has no segment to close. Polygons are closed unless the element says
            // "no".
            if (count >= 2 && XmlPaintYesNo(*child, "closed", true)) {
                if (firstConvexity != 0)
                    contour.CloseArc(firstConvexity);
                else
                    contour.CloseLine();
            }
        }
    }
    // Tells the caller which coordinates the contour is in: true for paper, false for world.
    return anchored;
}

// ---- TXmlPainter

void TXmlPainter::PaintChildren(TPaintParams& params, TXmlDNode& node) {
    // PaintElement is virtual, so a derived painter gets to see the elements nested in a "paint"
    // element too.
    for (TXmlDNode* child = node.GetFirstChild(); child; child = child->NextSibling())
        PaintElement(params, XmlLowerName(*child), *child);
}

void TXmlPainter::Paint(TPaintParams& params, TXmlDNode& node) {
    PaintChildren(params, node);
}

void TXmlPainter::PaintElement(TPaintParams& params, const std::string& name, TXmlDNode& node) {
    // The call names the base class on purpose: a virtual call would enter TKorvoXmlPainter::Paint
    // again for a nested "paint" and replace the surface in use. Elements with unknown names are
    // skipped.
    if (name == "paint")
        TXmlPainter::Paint(params, node);
    else if (name == "contour")
        PaintPlainContour(params, node);
}

void TXmlPainter::PaintPlainContour(TPaintParams& params, TXmlDNode& node) {
    // The contour's scale has two uses: it is the pen's default here, and ReadXmlContour scales
    // the points of an anchored contour by it.
    const TPenInfo pen = ReadXmlPen(node, XmlPaintNumberDef(node, "for-zoom-scale", 0));
    const TBrushInfo brush = ReadXmlBrush(node);
    ContoursAndComplex::TContour contour;
    const bool paper = ReadXmlContour(node, params, contour);
    if (contour.GetCommandCount() == 0) return;
    if (paper)
        PaintParamsDrawPaperContour(params, contour, pen, brush);
    else
        PaintParamsDrawWorldContour(params, contour, pen, brush);
}

// ---- TKorvoXmlPainter

TKorvoXmlPainter::TKorvoXmlPainter(TGisDatabase& database, TTheme* theme) : database_(database), theme_(theme) {}

TKorvoXmlPainter::~TKorvoXmlPainter() = default;

void TKorvoXmlPainter::Paint(TPaintParams& params, TXmlDNode& node) {
    const TKorvoDbRenderHooks& hooks = KorvoDbRenderHooks();
    // The hook may be unset; the surface is then nil, and the events and views below are handed
    // nil.
    surface_ = hooks.NewRenderSurface ? hooks.NewRenderSurface(params, theme_.Get()) : ComPtr<IDispatch>();
    // A local guard, so the surface is released on every way out, including an exception from an
    // element.
    struct TSurfaceRelease {
        ComPtr<IDispatch>& Surface;
        ~TSurfaceRelease() {
            // A surface with render lets its tools go only through FreeRef.
            if (!Surface) return;
            // Detach gives up the ComPtr's reference without releasing it, which leaves that one
            // reference for FreeRef to drop.
            TObject* object = dynamic_cast<TObject*>(Surface.Detach());
            FreeRef(object);
        }
    } release{surface_};
    IKorvoEventSource* events = database_.DbIntfs().DbIntf() ? database_.EventSource() : nullptr;
    if (events) events->FireDbWillPaint(surface_.Get());
    TXmlPainter::Paint(params, node);
    // Whatever no flush element has painted is painted now, the after-map queue beneath the
    // after-all queue, while the surface still exists and before completion is announced.
    Flush(afterMap_, params);
    Flush(afterAll_, params);
    if (events) events->FireDbPaintComplete(surface_.Get());
}

void TKorvoXmlPainter::PaintElement(TPaintParams& params, const std::string& name, TXmlDNode& node) {
    // The style attribute decides: a contour without "style-oid" falls through to the base class
    // and is drawn with its own pen and brush.
    if (name == "contour" && XmlHasAttribute(node, "style-oid"))
        PaintStyledContour(params, node);
    else if (name == "object")
        PaintObject(params, node);
    else if (name == "layer")
        PaintLayer(params, node);
    else if (name == "map")
        PaintMap(params, node);
    else if (name == "project")
        PaintProject(params, node);
    else if (name == "flush-after-map")
        Flush(afterMap_, params);
    else if (name == "flush-after-all")
        Flush(afterAll_, params);
    else
        TXmlPainter::PaintElement(params, name, node);
}

void TKorvoXmlPainter::Flush(TPaintQueue& queue, TPaintParams& params) {
    queue.Paint(params);
    // Replaced by an empty queue so that a later flush, or the one at the end of Paint, does not
    // draw the same entries again.
    queue = TPaintQueue();
}

void TKorvoXmlPainter::PaintStyledContour(TPaintParams& params, TXmlDNode& node) {
    auto& styles = static_cast<TStyleProvider&>(database_.GetProvider(sokStyles));
    const ComPtr<TStyle> style = styles.AcquireStyle(GetXmlAttr(node, "style-oid"));
    ContoursAndComplex::TContour contour;
    ReadXmlContour(node, params, contour);
    if (contour.GetCommandCount() == 0) return;
    TSubstSemAcc values;
    // There is no map object behind this contour, so the values the style's painters ask for come
    // from the text of "style-data".
    values.SetValuesText(GetXmlAttrDef(node, "style-data", ""));
    style->PaintPainters(contour, &values, params);
}

void TKorvoXmlPainter::PaintObject(TPaintParams& params, TXmlDNode& node) {
    const std::string id = CutStoredObjectID(GetXmlAttr(node, "oid"));
    TMapObjects& objects = database_.MapObjects();
    const ComPtr<TMapObject> object = objects.GetObject(id);
    auto& layers = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers));
    const ComPtr<TLayer> layer = layers.AcquireLayer(objects.GetObjectLayerID(id));
    // The layer's visibility range applies to a single object too: outside it nothing is drawn,
    // and the attribute tables are not opened for it.
    if (!PaintParamsIsVisible(params, layer.Get(), layer->VisibleMin, layer->VisibleMax)) return;
    TSemTableAccess access(layer->SemTables(), &objects);
    // Set before the shapes are painted, since the styles read this object's attribute values
    // through the accessor.
    access.SetObjectID(id);
    const TShapeList& shapes = object->Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        // A shape without a style has nothing to draw it and is passed over.
        if (TStyle* style = shape.Style()) style->Paint(shape.Contour(), &access, params);
    }
}

void TKorvoXmlPainter::PaintLayer(TPaintParams& params, TXmlDNode& node) {
    auto& layers = static_cast<TLayerProvider&>(database_.GetProvider(sokLayers));
    const ComPtr<TLayer> layer = layers.AcquireLayer(GetXmlAttr(node, "oid"));
    TLayerView view(database_, *layer, nullptr, nullptr);
    // Both queues go to the view, so drawing it defers may appear above elements that come later
    // in the description.
    view.Paint(surface_.Get(), params, theme_.Get(), true, &afterAll_, &afterMap_);
}

void TKorvoXmlPainter::PaintMap(TPaintParams& params, TXmlDNode& node) {
    auto& maps = static_cast<TMapProvider&>(database_.GetProvider(sokMaps));
    const ComPtr<TMap> map = maps.AcquireMap(GetXmlAttr(node, "oid"));
    // Anything but "yes" turns the grid off without an error, unlike the attributes read through
    // XmlPaintYesNo.
    const bool grid = SameText(GetXmlAttrDef(node, "paint-grid", "yes"), "yes");
    TMapView view(database_, *map, nullptr, nullptr);
    view.SetPaintFlags(grid ? MapPaintGrid : 0);
    view.CreateLayerViews();
    // The map view gets the after-all queue but not afterMap_.
    view.Paint(surface_.Get(), params, theme_.Get(), &afterAll_);
}

void TKorvoXmlPainter::PaintProject(TPaintParams& params, TXmlDNode& node) {
    // Both queues are emptied first, so drawing deferred by earlier elements lies beneath the
    // project instead of covering it. The project view below is given neither queue.
    Flush(afterMap_, params);
    Flush(afterAll_, params);
    const std::string id = GetXmlAttr(node, "oid");
    const ComPtr<TStoredObject> project = database_.GetProvider(sokProjects).AcquireObject(id);
    TProjectView view;
    view.SetDatabase(&database_);
    view.SetProjectID(project->ID());
    view.Paint(surface_.Get(), params, theme_.Get());
}

} // namespace korvo
