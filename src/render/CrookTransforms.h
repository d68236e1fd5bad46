// The crook transform: bends a picture's straight coordinate space along a
// polyline path, so that a picture's X becomes the distance along the path
// and its Y the offset across it (to the left). Single points are mapped
// segment by segment; contours are cut into pieces at the path's joints, the
// inner side of each turn trimmed and the outer side bridged, and rebuilt as
// polylines (arcs do not survive). The outline picture enumerator bends the
// pictures that run over a corner of a line through it.
//
// Straight space: a picture point (x, y) goes to ((x + Shift) x Factor +
// Offset, (-y when FlipY, else y) x Factor); X = 0 is the path's start.
// Main thread only (the shared contour cache).
#pragma once

#include <memory>
#include <vector>

#include "render/DeviceInfos.h"

namespace korvo {

// One segment of the path. Invariant: EndLength = StartLength + |P2 - P1|,
// and Frame has its origin at P1 and its X axis towards P2.
struct TPathItem {
    Geomet::TDPoint P1, P2;
    double StartLength = 0;
    double EndLength = 0;
    Geomet::TCoordSys Frame;
};

// One straight piece of a picture in straight space; Item1 and Item2 are the
// path items whose frames map P1 and P2 back to the plane (not owned).
struct TPicLine {
    Geomet::TDPoint P1, P2;
    const TPathItem* Item1 = nullptr;
    const TPathItem* Item2 = nullptr;
};

using TPicLineList = std::vector<TPicLine>;

// A piece of path that replaces a picture line by its own pieces.
class TPathZone {
public:
    virtual ~TPathZone() = default;
    // Appends to output what replaces line: nothing, line itself, or new lines.
    virtual void Process(const TPicLine& line, TPicLineList& output) const = 0;
};

// Drops what lies before the path's start or after its end.
class TMarginsZone : public TPathZone {
public:
    TMarginsZone(const TPathItem& first, const TPathItem& last) : First(&first), Last(&last) {}
    void Process(const TPicLine& line, TPicLineList& output) const override;

    const TPathItem* First;
    const TPathItem* Last;
};

// What the two kinds of joint zone share: the joint of items A and B at
// J = (AEnd, 0) of straight space and the half turning angle's cosine (signed:
// positive when the turn is to the left, whose inner side is positive Y)
// and sine (not negative).
class TJointZone : public TPathZone {
public:
    TJointZone(const TPathItem& a, const TPathItem& b);

    const TPathItem* A;
    const TPathItem* B;
    double AStart, AEnd, BEnd;
    double HalfCos = 1, HalfSin = 0;
};

// The outer side of a turn: a line crossing the ray from J away from the
// inner side is split there and the gap bridged.
class TExpandZone : public TJointZone {
public:
    using TJointZone::TJointZone;
    void Process(const TPicLine& line, TPicLineList& output) const override;
};

// The inner side of a turn: what lies inside the wedge between the two rays
// that bound it is cut away.
class TShrinkZone : public TJointZone {
public:
    using TJointZone::TJointZone;
    void Process(const TPicLine& line, TPicLineList& output) const override;
};

// The path: its items in order, the zones built from them, and the pieces of
// the part being bent. DeviceInfo (not owned) breaks arcs into chords.
class TPath {
public:
    explicit TPath(const TDeviceInfo* deviceInfo) : DeviceInfo(deviceInfo) {}

    const TDeviceInfo* DeviceInfo;

    int32_t Count() const { return int32_t(items_.size()); }
    // Raises the list's index error outside the items.
    const TPathItem& Item(int32_t index) const;
    const std::vector<std::unique_ptr<TPathZone>>& Zones() const { return zones_; }

    // Items between consecutive differing points, then the zones.
    void Build(const Geomet::TDPointList& points);
    // The item that maps X: the first one holding it, the first below the
    // start and the last beyond the end; raises the index error without items.
    int32_t FindItem(double x) const;
    void BuildZones();
    // Replaces a straight-space contour by its bent polylines.
    void Bend(ContoursAndComplex::TContour& contour);

    // The steps of Bend, one part at a time.
    void StartPart(const Geomet::TDPoint& p);
    void AddSegmentTo(const Geomet::TDPoint& p);
    void EmitPart(bool closing, ContoursAndComplex::TContour& contour);

private:
    std::vector<std::unique_ptr<TPathItem>> items_;
    std::vector<std::unique_ptr<TPathZone>> zones_;
    TPicLineList lines_;
    Geomet::TDPoint partStart_, current_;
};

// A straight-space point mapped through item's frame.
Geomet::TDPoint MapThroughPathItem(const TPathItem& item, const Geomet::TDPoint& p);

class TCrookTransform : public TTransform {
public:
    // An empty path on deviceInfo (not null); FlipY when its device
    // rectangle is upside down.
    TCrookTransform(const TDeviceInfo& deviceInfo, double scale, double shift, double offset, double factor);

    // Bending works on the path's part state, hence mutable.
    mutable TPath Path;
    double Shift, Offset, Factor;
    bool FlipY;

    void SetPath(const Geomet::TDPointList& points) { Path.Build(points); }
    // A picture point into straight space.
    Geomet::TDPoint ToStraightSpace(const Geomet::TDPoint& p) const;

    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    double TransformLength(double length) const override { return length * Factor; }
    // Polylines: every point into straight space, then bent along the path.
    void TransformContour(ContoursAndComplex::TContour& contour) const override;
    // The bounds of the four corners, each through TransformPoint.
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;
};

} // namespace korvo
