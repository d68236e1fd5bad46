// The glue finder over the project view's visible map objects and the
// scripts' glues object; see the header.
#include "editing/GisGlues.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "model/GisDatabases.h"
#include "model/KorvoEventSources.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

using ContoursAndComplex::TContour;
using ContoursAndComplex::TContourEdgeEnum;
using ContoursAndComplex::TContourVertexEnum;
using Geomet::TDArc;
using Geomet::TDPoint;

// Cuts the id to its first 12 characters, the limit of ObjectID; a shorter or empty one is kept
// whole. SearchObject compares ObjectID with the full object ID, so the cut form is what has to
// match.
TObjectShapeRef MakeObjectShapeRef(std::string_view objectID, int32_t shapeIndex, int32_t secondIndex) {
    return {std::string(objectID.substr(0, 12)), shapeIndex, secondIndex};
}

// The point test stands alone because the edge enumeration yields nothing for point glues. A
// crossing counts as soon as one of its edges lies on a map object. A nil glue gives false.
bool IsMapObjectGlue(const TGlue* glue) {
    if (dynamic_cast<const TMapObjectPointGlue*>(glue)) return true;
    TGlueEdgeEnum e;
    for (InitGlueEdgeEnum(e, glue); !GlueEdgeEnumDone(e); GlueEdgeEnumNext(e))
        if (dynamic_cast<const TMapObjectEdgeGlue*>(GlueEdgeEnumCurrent(e))) return true;
    return false;
}

uint8_t ToggleGlueOption(int32_t option, uint8_t options) {
    // Negative values are refused too, as the shift below needs a count that is not negative.
    // Option 1 on options 1 gives 1 ^ 2 = 3, and the same call again gives 1.
    if (option < 0 || option > 2) RaiseRangeError();
    return static_cast<uint8_t>(options ^ (1u << option));
}

// ---- The finder

TGisGlueFinder::TGisGlueFinder(const TPaintParams& params, double aperture, uint8_t flags,
                               TObjectShapeRef objectShapeRef, TTheme* filter, TProjectView* projectView)
    : params_(params), aperture_(params.Scale == 0 ? 0 : aperture / params.Scale), flags_(flags),
      objectShapeRef_(std::move(objectShapeRef)), filter_(filter), projectView_(projectView) {}

TGisGlueFinder::~TGisGlueFinder() = default;

// A square test with the border included, not a circle: with an aperture of 5, an offset of (4, 4)
// passes although its distance is about 5.66. With an aperture of 0 only equal points pass.
bool TGisGlueFinder::WithinAperture(const TDPoint& a, const TDPoint& b) const {
    return std::abs(a.X - b.X) <= aperture_ && std::abs(a.Y - b.Y) <= aperture_;
}

void TGisGlueFinder::AddGlue(const TDPoint& point, TGlue* glue) {
    // The reference is taken before the list is touched, so callers can pass a bare new glue and
    // it has an owner throughout the call.
    const ComPtr<TGlue> held(glue);
    glues_.Add(glue);
    if (!best_ || CompareGlues(point, glue, best_.Get()) < 0) best_ = held;
}

// Searches vertices first and edges only if no vertex was hit. With an owner the glues carry the
// layer, object and shape they came from; without one they are plain glues.
void TGisGlueFinder::SearchContour(const TDPoint& point, const TContour& contour, const std::string& hint,
                                   const TShapeOwner* owner) {
    bool vertexFound = false;
    TContourVertexEnum vertices;
    for (vertices.First(contour, 0); !vertices.Eof(); vertices.Next()) {
        if (!WithinAperture(vertices.Point, point)) continue;
        vertexFound = true;
        if (owner)
            AddGlue(point, new TMapObjectPointGlue(vertices.Point, hint, *owner->LayerID, *owner->ObjectID,
                                                   owner->ShapeIndex));
        else
            AddGlue(point, new TPointGlue(vertices.Point, hint));
    }
    // One vertex in reach suppresses all edge and middle point glues of this contour, so
    // AddCrossGlues gets no edges from it either.
    if (vertexFound) return;
    const bool middles = owner && (flags_ & kGlueMiddlePoints) != 0;
    TContourEdgeEnum edges;
    for (edges.First(contour, 0, true); !edges.Eof(); edges.Next()) {
        const Geomet::TDArcInfo& edge = edges.Edge;
        if (Geomet::ArcIsDegenerate(edge)) continue;
        if (middles) {
            TDPoint middle;
            if (ContoursAndComplex::EdgeMidPoint(edge, middle) && WithinAperture(middle, point)) {
                AddGlue(point, new TMapObjectPointGlue(middle, hint, *owner->LayerID, *owner->ObjectID,
                                                       owner->ShapeIndex));
                // A middle point in reach replaces the edge glue of this edge only; the remaining
                // edges are still searched.
                continue;
            }
        }
        // For a curved edge the point must lie within the arc's angular range seen from its
        // centre. On an arc sweeping from 0 to 90 degrees, a point at 120 degrees is skipped even
        // when it is close to the arc's end.
        if (Geomet::ArcIsCurved(edge) &&
            !Geomet::AngleInSweep(edge.Sweep, Geomet::PolarAngle(edge.Center, edge.P1),
                                  Geomet::PolarAngle(edge.Center, point)))
            continue;
        const TDPoint nearest = ContoursAndComplex::NearestPointOnEdge(edge, point);
        // Edges are measured by true distance, unlike the square test for vertices and middle
        // points.
        if (nearest.DistanceTo(point) > aperture_) continue;
        // The glue gets its own copy of the edge, because the reference above follows the
        // enumerator and changes with the next step.
        const TDArc arc{edge.P1, edge.P2, edge.Convexity};
        if (owner)
            AddGlue(point, new TMapObjectEdgeGlue(nearest, hint, arc, *owner->LayerID, *owner->ObjectID,
                                                  owner->ShapeIndex));
        else
            AddGlue(point, new TEdgeGlue(nearest, hint, arc));
    }
}

void TGisGlueFinder::AddContourGlues(const TDPoint& point, const TContour& contour, const std::string& hint) {
    SearchContour(point, contour, hint, nullptr);
}

void TGisGlueFinder::SearchObject(const TDPoint& point, const std::string& layerID, const TMapObject& object,
                                  const TVisibleStyles* visibleStyles) {
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        TStyle* const style = shape.Style();
        // The referenced shape skips both the style visibility and the geometry filter. Object ID
        // and shape index must both match, and an empty reference matches nothing.
        const bool referenced =
            !objectShapeRef_.ObjectID.empty() && objectShapeRef_.ObjectID == object.ID && objectShapeRef_.ShapeIndex == i;
        if (!referenced) {
            if (visibleStyles && !visibleStyles->Contains(style)) continue;
            if ((flags_ & kGlueOnlyGeometry) != 0 && !shape.DefinesGeometry()) continue;
        }
        // The owner only points at the strings of the caller and the object, so it must not
        // outlive this call; the glues store copies.
        const TShapeOwner owner{&layerID, &object.ID, i};
        SearchContour(point, shape.Contour(), style ? style->Name : std::string(), &owner);
    }
}

// Needs a project view with a database, otherwise neither the search nor the event takes place.
void TGisGlueFinder::FindGlues(const TDPoint& point) {
    if (!projectView_ || !projectView_->Database()) return;
    TGisDatabase& database = *projectView_->Database();
    // The rectangle has the same half width as the square vertex test: point (100, 50) with
    // aperture 2 searches X 98 to 102 and Y 48 to 52.
    const Geomet::TDRect search{point.X - aperture_, point.Y - aperture_, point.X + aperture_, point.Y + aperture_};
    // One enumerator serves all layers and is restarted on each layer's root sector; the filter
    // theme stays the same throughout.
    TIntersectedObjectEnum objects(database.MapObjects(), filter_.Get());
    for (int m = 0; m < projectView_->GetMapViewCount(); ++m) {
        TMapView& mapView = *projectView_->GetMapView(m);
        if (!mapView.IsVisibleInPaint(params_)) continue;
        for (int l = 0; l < mapView.GetLayerViewCount(); ++l) {
            TLayerView& layerView = *mapView.GetLayerView(l);
            if (!layerView.IsVisibleInPaint(params_)) continue;
            const ComPtr<TVisibleStyles> visible = layerView.GetVisibleStyles(params_);
            TLayer& layer = layerView.Layer();
            for (objects.StartInRect(layer.GetRootSector(), search, 0); objects.Current(); objects.Next())
                SearchObject(point, layer.ID(), *objects.Current(), visible.Get());
        }
    }
    // The event comes after the search, even if nothing was found. An added glue that merely ties
    // with a map object's glue therefore does not displace it as the best.
    RaiseAddGlues(database.EventSource(), point);
}

void TGisGlueFinder::RaiseAddGlues(IKorvoEventSource* source, const TDPoint& point) {
    if (!source) return;
    const ComPtr<TKorvoGlues> glues(new TKorvoGlues(this, point));
    // A sink may keep its reference to the glues object after the event. Detaching in a destructor
    // cuts the link to this finder on a normal return and on an exception alike.
    struct TDetachGlues {
        TKorvoGlues& Glues;
        ~TDetachGlues() { Glues.Detach(); }
    } detach{*glues};
    source->FireMapEditorsAddGlues(static_cast<IKorvoGlues*>(glues.Get()), point.X, point.Y, aperture_);
}

void TGisGlueFinder::AddCrossGlues(const TDPoint& point) {
    // The edges are collected beforehand because AddGlue appends to glues_ during the loops below.
    // The plain pointers stay valid since the list holds a reference on each glue. Call this after
    // the searches that supply the edges.
    std::vector<TEdgeGlue*> edges;
    for (int32_t i = 0; i < glues_.Count(); ++i)
        if (auto* edge = dynamic_cast<TEdgeGlue*>(glues_.GetItem(i))) edges.push_back(edge);
    for (size_t i = 0; i < edges.size(); ++i) {
        // Starting at i + 1 takes each pair once and never an edge with itself: three edges give
        // three pairs.
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const TDArc& a = edges[i]->Edge;
            const TDArc& b = edges[j]->Edge;
            TDPoint crossings[2];
            const int32_t count = Geomet::IntersectArcSegmentsInner(a, b, crossings[0], crossings[1]);
            // Two straight edges share two points only when they overlap along a line, which
            // offers no single crossing. With a curved edge, two separate crossings are possible
            // and both are examined.
            if (count == 2 && Geomet::ArcIsStraight(a) && Geomet::ArcIsStraight(b)) continue;
            TEdgeGlue* const pair[2] = {edges[i], edges[j]};
            // Here the distance must be strictly less than the aperture. The empty hint makes
            // TCrossGlue build one from the hints of both edges.
            for (int32_t k = 0; k < count; ++k)
                if (crossings[k].DistanceTo(point) < aperture_)
                    AddGlue(point, new TCrossGlue(crossings[k], std::string(), pair));
        }
    }
}

// ---- The scripts' glues object

namespace {

// One dispatch info, created on first use, is shared by all glues objects.
TAutoIntfRefObjectInfo& KorvoGluesDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return info;
}

std::string GluesDescriptionArg(TDispatchCall& call, size_t index) {
    return call.IsMissing(index) ? std::string() : call.Arg(index).AsString();
}

std::shared_ptr<const TInterfaceDesc> KorvoGluesTable() {
    using Self = TKorvoGlues;
    // The argument numbers used in the handlers are positions in the parameter lists, so the two
    // have to be changed together.
    TInterfaceTable<Self, IKorvoGlues> table("IKorvoGlues", IID_IKorvoGlues);
    table
        .Method("AddVertexGlue", 1,
                {InParam("aX", varDouble), InParam("aY", varDouble),
                 OptionalParam("aDescription", varOleStr, Variant(std::string()))},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.AddVertexGlue(call.Arg(0).AsDouble(), call.Arg(1).AsDouble(), GluesDescriptionArg(call, 2));
                })
        .Method("AddEdgeGlue", 2,
                {InParam("aX", varDouble), InParam("aY", varDouble), InParam("anEdgeX1", varDouble),
                 InParam("anEdgeY1", varDouble), InParam("anEdgeX2", varDouble), InParam("anEdgeY2", varDouble),
                 InParam("anEdgeC", varDouble), OptionalParam("aDescription", varOleStr, Variant(std::string()))},
                varEmpty, [](Self& self, TDispatchCall& call) {
                    // Arguments 2 to 5 are the edge's two end points and 6 its convexity; 0 and 1
                    // are the glue's own position.
                    const TDArc edge{{call.Arg(2).AsDouble(), call.Arg(3).AsDouble()},
                                     {call.Arg(4).AsDouble(), call.Arg(5).AsDouble()},
                                     call.Arg(6).AsDouble()};
                    self.AddEdgeGlue(call.Arg(0).AsDouble(), call.Arg(1).AsDouble(), edge,
                                     GluesDescriptionArg(call, 7));
                });
    return table.Desc();
}

TApplicationTypes GisGluesTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoGluesTable()};
    return types;
}

} // namespace

TKorvoGlues::TKorvoGlues(TGisGlueFinder* finder, const TDPoint& point)
    : TAutoIntfRefObject(EnsureApplicationDispatchInfo(KorvoGluesDispatchInfo(), IID_IKorvoGlues)),
      finder_(finder), point_(point) {}

bool TKorvoGlues::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoGlues>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

// point_ is the event's point and serves only for ranking, while x and y place the glue. The
// aperture is not checked: a vertex glue far away still ranks before every near edge glue.
void TKorvoGlues::AddVertexGlue(double x, double y, const std::string& description) {
    if (finder_) finder_->AddGlue(point_, new TPointGlue({x, y}, description));
}

// The edge is stored as given and takes part in a later AddCrossGlues like the edges found on map
// objects.
void TKorvoGlues::AddEdgeGlue(double x, double y, const TDArc& edge, const std::string& description) {
    if (finder_) finder_->AddGlue(point_, new TEdgeGlue({x, y}, description, edge));
}

void RegisterGisGluesTypes() {
    // Passes the function itself, not a finished table.
    AddApplicationTypes(&GisGluesTypes);
}

} // namespace korvo
