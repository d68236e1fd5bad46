// The mouse tools that draw new figures: a rectangle or an ellipse dragged
// from corner to corner, a line dragged from end to end, and a polygon
// clicked point by point and finished by a double click, optionally with
// right angles at every corner. Points pass the designer's snapping (the
// filter); the finished geometry, in picture coordinates, goes to OnCreate.
// Rubber bands are drawn in XOR. Main thread only.
#pragma once

#include <functional>

#include "layouts/Dragers.h"

namespace korvo {

// Zero extents of a finished shape grow to this (10 mm on paper).
constexpr double kCreatorMinExtent = 0.01;

class TCreator : public TEditor {
public:
    TPointFilter Filter;

protected:
    ~TCreator() override = default;
    // The picture point of a device point, through the filter.
    Geomet::TDPoint FilteredPoint(const TPoint& point) const;
};

using TRectCreateEvent = std::function<void(const Geomet::TDRect& rect)>;
using TLineCreateEvent = std::function<void(const Geomet::TDPoint& p1, const Geomet::TDPoint& p2)>;
using TPointsCreateEvent = std::function<void(const Geomet::TDPointList& points)>;

class TRectCreator : public TCreator {
public:
    TRectCreateEvent OnCreate;
    bool Creating() const { return creating_; }
    const Geomet::TDPoint& StartPoint() const { return startPoint_; }
    const Geomet::TDPoint& CurrentPoint() const { return currentPoint_; }

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void TrackPoint(const TPoint& point) override;
    void DrawOverlay(TCanvas& canvas) override;
    virtual void DrawShape(TCanvas& canvas, const TRect& deviceRect);

protected:
    ~TRectCreator() override = default;

private:
    Geomet::TDPoint startPoint_;
    Geomet::TDPoint currentPoint_;
    bool creating_ = false;
};

class TEllipseCreator : public TRectCreator {
public:
    void DrawShape(TCanvas& canvas, const TRect& deviceRect) override;

protected:
    ~TEllipseCreator() override = default;
};

class TLineCreator : public TCreator {
public:
    explicit TLineCreator(TLineCreateEvent onCreate) : OnCreate(std::move(onCreate)) {}
    TLineCreateEvent OnCreate;
    bool Creating() const { return creating_; }

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void TrackPoint(const TPoint& point) override;
    void DrawOverlay(TCanvas& canvas) override;

protected:
    ~TLineCreator() override = default;

private:
    Geomet::TDPoint startPoint_;
    Geomet::TDPoint currentPoint_;
    bool creating_ = false;
};

// Kind 1 and 2 make closed polygons, others open ones.
class TPolygonCreator : public TCreator {
public:
    TPolygonCreator(uint8_t kind, bool defaultRightAngles, TPointsCreateEvent onCreate);

    TPointsCreateEvent OnCreate;
    const Geomet::TDPointList& Points() const { return points_; }
    bool RightAngles() const { return rightAngles_; }
    uint8_t Kind() const { return kind_; }

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void TrackPoint(const TPoint& point) override;
    void DrawOverlay(TCanvas& canvas) override;
    // The fixed outline: the open polyline through 3 or more points.
    void Paint(TCanvas& canvas) override;
    void WindowNotify(TEditWindowEvent event) override;

protected:
    ~TPolygonCreator() override = default;

private:
    void AddPoint(const Geomet::TDPoint& p);
    void PaintFixedNow();

    Geomet::TDPointList points_;
    uint8_t kind_;
    bool defaultRightAngles_;
    bool rightAngles_;
    Geomet::TDPoint currentPoint_;
};

// B + the part of P - B perpendicular to the side A-B.
Geomet::TDPoint CreatorCornerPoint(const Geomet::TDPoint& a, const Geomet::TDPoint& b, const Geomet::TDPoint& p);
// The foot of the perpendicular from P on the line through A and B.
Geomet::TDPoint CreatorFootPoint(const Geomet::TDPoint& a, const Geomet::TDPoint& b, const Geomet::TDPoint& p);

} // namespace korvo
