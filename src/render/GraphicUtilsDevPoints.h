// Device point lists: contours turned into device points are collected here
// part by part before they reach the canvas. Points are merged as they
// arrive (repeats dropped, collinear runs shortened to their ends), closed
// parts are kept as polygons and open parts as polylines, and each kind is
// painted in one canvas call. TDevPoints::Paint fills with a brush record and
// outlines with a pen record, including the partly transparent fills
// (Transparency 2 .. 10 and 255): alpha blending where the device offers it,
// the hollow patterns elsewhere.
//
// The double lists keep device coordinates as doubles for render engines
// that take them; they do not paint.
//
// The arrays only grow, to the need plus 32 points (or counts); Clear keeps
// them. A count that would leave 32 bits raises EIntOverflow.
// Main thread only (the shared buffer and the canvas state).
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "geometry/Geomet.h"
#include "platform/Objects.h"
#include "platform/gdi/Canvas.h"
#include "render/GraphicUtils.h"

namespace korvo {

// A growable array of device points with on-the-fly merging. P is TPoint
// (32-bit integers) or Geomet::TDPoint.
template <class P>
class TPointListOf : public TObject {
public:
    using TPointType = P;
    // TRect for TPoint, Geomet::TDRect for doubles.
    using TBounds = std::conditional_t<std::is_same_v<P, TPoint>, TRect, Geomet::TDRect>;

    TPointListOf() = default;
    TPointListOf(const TPointListOf&) = delete;
    TPointListOf& operator=(const TPointListOf&) = delete;

    bool Closed() const { return closed_; }
    void SetClosed(bool closed) { closed_ = closed; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    const P* Points() const { return points_.get(); }
    const P& operator[](int32_t index) const { return points_[size_t(index)]; }

    // Closed := false, Count := 0; the array is kept.
    virtual void Clear();
    // Appends P unless it repeats the last point given; a point that goes on
    // the collinear run of the last stored points replaces the last one.
    // tolerance (at least 1) widens "collinear" by tolerance - 1 pixels.
    void AddPoint(const P& point, int32_t tolerance);
    // The bounds spanning all points (Right and Bottom the largest
    // coordinates); false when empty.
    bool GetBounds(TBounds& rect) const;

protected:
    // Room for n more points: the array grows to Count + n + 32 when short.
    void Reserve(int32_t n);
    void Append(const P* points, int32_t n);

private:
    bool closed_ = false;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    std::unique_ptr<P[]> points_;
    P anchor_{};    // the first point of the run being extended
    P direction_{}; // a later point of that run
    P last_{};      // the last point given to AddPoint
};

// The points of several parts one after the other, and the point count of
// each part.
template <class P>
class TPolyPointListOf : public TPointListOf<P> {
public:
    int32_t PartCount() const { return partCount_; }
    const int32_t* PartCounts() const { return partCounts_.get(); }

    void Clear() override;
    // Appends the points of part as one more part (without merging).
    void AddPart(const TPointListOf<P>& part);

private:
    int32_t partCapacity_ = 0;
    int32_t partCount_ = 0;
    std::unique_ptr<int32_t[]> partCounts_;
};

// Closed parts in Polygons, open parts in Polylines, the part being built
// in Current.
template <class P>
class TDevPointsOf : public TObject {
public:
    TDevPointsOf() = default;
    TDevPointsOf(const TDevPointsOf&) = delete;
    TDevPointsOf& operator=(const TDevPointsOf&) = delete;

    TPolyPointListOf<P>& Polygons() { return polygons_; }
    TPolyPointListOf<P>& Polylines() { return polylines_; }
    TPointListOf<P>& Current() { return current_; }
    const TPolyPointListOf<P>& Polygons() const { return polygons_; }
    const TPolyPointListOf<P>& Polylines() const { return polylines_; }

    void Clear();
    // Ends the current part: a part of two points or more goes to Polygons
    // (closed, its first point added once more) or to Polylines; a single
    // point is dropped. Current is cleared in every case.
    void FlushPart();
    // FlushPart after the last part.
    void Finish() { FlushPart(); }
    // The union of the bounds of the polygons and the polylines; false when
    // both are empty.
    bool GetBounds(typename TPointListOf<P>::TBounds& rect) const;

private:
    TPolyPointListOf<P> polygons_;
    TPolyPointListOf<P> polylines_;
    TPointListOf<P> current_;
};

using TPointList = TPointListOf<TPoint>;
using TPolyPointList = TPolyPointListOf<TPoint>;
using TDoublePointList = TPointListOf<Geomet::TDPoint>;
using TDoublePolyPointList = TPolyPointListOf<Geomet::TDPoint>;
// Freed by its owner; there is no shared double buffer.
using TDoubleDevPoints = TDevPointsOf<Geomet::TDPoint>;

class TDevPoints : public TDevPointsOf<TPoint> {
public:
    // FlushPart, then the corners (Left, Bottom), (Left, Top), (Right, Top),
    // (Right, Bottom) as the current part; an open rectangle repeats the
    // first corner. The part stays current until FlushPart or Finish.
    void AddRect(const TRect& rect, bool closed);

    // One PolyPolygon (PolyPolyline) call with all polygons (polylines), with
    // the tools selected in the canvas now; nothing when there are none.
    void PaintPolygons(TCanvas& canvas) const;
    void PaintPolylines(TCanvas& canvas) const;
    // Both, with the canvas's pen and brush.
    void PaintShapes(TCanvas& canvas) const;

    // Fills the polygons with brush and outlines everything with pen. A
    // partly transparent fill covers the polygons inside deviceRect only; a
    // failing path or blend call raises EOSError.
    void Paint(TCanvas& canvas, const TRect& deviceRect, const TPenInfo& pen, const TBrushInfo& brush, double scale,
               double pixelsPerMetre) const;

    // The device blends a constant alpha: a raster display, a display file or
    // one whose shading caps say so.
    static bool CanAlphaBlend(TCanvas& canvas);

    // For instances from AcquireDevPoints: the shared buffer is given back,
    // any other instance is freed.
    void Release();
    bool IsShared() const;
};

// Gives an acquired buffer back through TDevPoints::Release.
struct TDevPointsReleaser {
    void operator()(TDevPoints* points) const { points->Release(); }
};
using TAcquiredDevPoints = std::unique_ptr<TDevPoints, TDevPointsReleaser>;

// The shared buffer when it is free (then taken), else a new instance, so that
// painting nested in a painter still gets a buffer. Clear it before use.
TAcquiredDevPoints AcquireDevPoints();

// The constant alpha of a partly transparent fill: (Transparency - 1) x 255
// div 10 for 2 .. 10, the colour's high byte xor 255 for 255; 255 for the
// other values above 10 (a full fill), 0 for 0 and 1.
uint8_t TransparentFillAlpha(const TBrushInfo& brush);

// Paints a brush sample the way the map fills a shape: the rectangle as a
// closed part through TDevPoints::Paint with a clear pen. Fits baseui's
// brush-sample hook: rect is the cell widened by one pixel to the right and
// bottom, and the fill covers the cell exactly.
void PaintBrushSampleAsMap(TCanvas& canvas, const TBrushInfo& brush, const TRect& rect);
// Start-up of every program that shows the style controls: their brush
// samples are painted by PaintBrushSampleAsMap from then on.
void InitMapBrushSamples();

} // namespace korvo
