// Snapping to map objects: the glue finder of the map editing tools and the
// glues object that scripts get with the "MapEditors_AddGlues" event.
//
// A TGisGlueFinder lives for one snapping request. FindGlues searches the
// vertices and edges of the visible map objects around a world point, then
// lets the map-editor sinks add glues of their own through a TKorvoGlues;
// AddCrossGlues adds the crossings of the found edges. Every glue goes
// through AddGlue, which keeps the best one (point and crossing glues before
// edge glues, then the nearer; on a tie the earlier stays best).
//
// RegisterGisGluesTypes is the unit's start-up: it adds IKorvoGlues to the
// "Korvo" library. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/RefObjects.h"
#include "editing/Glues.h"
#include "geometry/Complex.h"
#include "model/KorvoEventSources.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TMapObject;
class TProjectView;
class TTheme;
class TVisibleStyles;

// A vertex glue on a map object.
class TMapObjectPointGlue : public TPointGlue {
public:
    TMapObjectPointGlue(const Geomet::TDPoint& point, std::string hintText, std::string layerID,
                        std::string objectID, int32_t shapeIndex)
        : TPointGlue(point, std::move(hintText)), LayerID(std::move(layerID)), ObjectID(std::move(objectID)),
          ShapeIndex(shapeIndex) {}

    std::string LayerID;
    std::string ObjectID;
    int32_t ShapeIndex;

protected:
    ~TMapObjectPointGlue() override = default;
};

// An edge glue on a map object.
class TMapObjectEdgeGlue : public TEdgeGlue {
public:
    TMapObjectEdgeGlue(const Geomet::TDPoint& point, std::string hintText, const Geomet::TDArc& edge,
                       std::string layerID, std::string objectID, int32_t shapeIndex)
        : TEdgeGlue(point, std::move(hintText), edge), LayerID(std::move(layerID)), ObjectID(std::move(objectID)),
          ShapeIndex(shapeIndex) {}

    std::string LayerID;
    std::string ObjectID;
    int32_t ShapeIndex;

protected:
    ~TMapObjectEdgeGlue() override = default;
};

// One shape of one map object; an empty ObjectID names nothing.
struct TObjectShapeRef {
    std::string ObjectID; // at most 12 characters
    int32_t ShapeIndex = -1;
    int32_t SecondIndex = -1;
};
TObjectShapeRef MakeObjectShapeRef(std::string_view objectID, int32_t shapeIndex, int32_t secondIndex);

// Snapping options.
constexpr uint8_t kGlueOnlyGeometry = 1; // bit 0: only styles with zestDefineGeometry
constexpr uint8_t kGlueMiddlePoints = 2; // bit 1: also the middle points of edges

// A TMapObjectPointGlue, or a glue whose edge parts include a TMapObjectEdgeGlue.
bool IsMapObjectGlue(const TGlue* glue);
// options with bit option toggled; an option above 2 raises the range error.
uint8_t ToggleGlueOption(int32_t option, uint8_t options);

class TGisGlueFinder {
public:
    // aperture is in paper metres; the finder's aperture is it over the
    // parameters' scale (0 when the scale is 0). filter and projectView may be nil.
    TGisGlueFinder(const TPaintParams& params, double aperture, uint8_t flags, TObjectShapeRef objectShapeRef,
                   TTheme* filter, TProjectView* projectView);
    ~TGisGlueFinder();
    TGisGlueFinder(const TGisGlueFinder&) = delete;
    TGisGlueFinder& operator=(const TGisGlueFinder&) = delete;

    double Aperture() const noexcept { return aperture_; }
    uint8_t Flags() const noexcept { return flags_; }
    TGlueList& Glues() noexcept { return glues_; }
    TGlue* BestGlue() const noexcept { return best_.Get(); }

    // The visible objects' glues, then the AddGlues event of the database's event source.
    void FindGlues(const Geomet::TDPoint& point);
    // The glues of one map object of layerID, with visibleStyles (nil: all visible).
    void SearchObject(const Geomet::TDPoint& point, const std::string& layerID, const TMapObject& object,
                      const TVisibleStyles* visibleStyles);
    // Raises the AddGlues event on source (nil: nothing) with a glues object
    // that is cut off from this finder when the event ends.
    void RaiseAddGlues(IKorvoEventSource* source, const Geomet::TDPoint& point);
    // Crossings of the edge glues found so far within the aperture.
    void AddCrossGlues(const Geomet::TDPoint& point);
    // The vertex and edge glues of contour with plain glues, no middle points.
    void AddContourGlues(const Geomet::TDPoint& point, const ContoursAndComplex::TContour& contour,
                         const std::string& hint);
    // Appends glue; it becomes the best when strictly better than the best.
    void AddGlue(const Geomet::TDPoint& point, TGlue* glue);

private:
    struct TShapeOwner {
        const std::string* LayerID;
        const std::string* ObjectID;
        int32_t ShapeIndex;
    };
    void SearchContour(const Geomet::TDPoint& point, const ContoursAndComplex::TContour& contour,
                       const std::string& hint, const TShapeOwner* owner);
    bool WithinAperture(const Geomet::TDPoint& a, const Geomet::TDPoint& b) const;

    TGlueList glues_;
    ComPtr<TGlue> best_;
    TPaintParams params_;
    double aperture_ = 0;
    uint8_t flags_ = 0;
    TObjectShapeRef objectShapeRef_;
    ComPtr<TTheme> filter_;
    TProjectView* projectView_;
};

// The glues object of one AddGlues event. Detach cuts it off from its
// finder; afterwards its additions do nothing.
class TKorvoGlues : public TAutoIntfRefObject, public IKorvoGlues {
public:
    TKorvoGlues(TGisGlueFinder* finder, const Geomet::TDPoint& point);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void AddVertexGlue(double x, double y, const std::string& description);
    void AddEdgeGlue(double x, double y, const Geomet::TDArc& edge, const std::string& description);
    void Detach() noexcept { finder_ = nullptr; }
    bool Attached() const noexcept { return finder_ != nullptr; }

protected:
    ~TKorvoGlues() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TGisGlueFinder* finder_; // not owned; nil once detached
    Geomet::TDPoint point_;
};

// Adds IKorvoGlues to the program's type library.
void RegisterGisGluesTypes();

} // namespace korvo
