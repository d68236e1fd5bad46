// The move and rotate tools of the map window: they move or rotate the
// selected map objects through the editing topology and the vertex mover
// (VertexMovers.h), so that vertices shared with linked objects follow by
// the relations of the layers. The mover takes a base point and a target
// point, the rotator a centre, a reference direction and a target direction;
// every click is snapped (they are GIS adjusters) and a red preview of the
// moved edges follows the pointer. With Ctrl held at the final click moved
// copies without attribute data or links are written instead; Esc leaves
// without writing.
//
// SetObjects checks the rights first and then locks every object the move
// touches on the data server, once each; destruction releases every lock.
// The layer editor starts them (modes 7 and 8, MakeMapObjectsModifier).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editing/Cursors.h"
#include "editing/GisAdjusters.h"
#include "editing/Topo.h"
#include "editing/VertexMovers.h"
#include "geometry/Geomet.h"
#include "geometry/GeometAffine.h"
#include "platform/Lists.h"

namespace korvo {

class TGisDatabase;
class TPaintHint;
class TProjectView;
class TSelectedObjectList;
class TTheme;
struct IDataTransaction;

inline constexpr const char* kNoShapeGeometryRightFormat =
    "У Вас нет прав на изменение геометрии форм со стилем \"%s\".";

// (X + DX, Y + DY).
class TPointMover : public Topo::TPointModifier {
public:
    Geomet::TDPoint Transform(const Geomet::TDPoint& point) const override { return {point.X + DX, point.Y + DY}; }
    double DX = 0;
    double DY = 0;
};

// The same affine transform of every point.
class TUniformPointModifier : public Topo::TPointModifier {
public:
    TUniformPointModifier() { Transformation.Init(); }
    Geomet::TDPoint Transform(const Geomet::TDPoint& point) const override { return Transformation.Apply(point); }
    Geomet::TAffineTransform Transformation;
};

class TMapObjectsModifier : public TGisAdjuster {
public:
    static constexpr TColor kHintColor = 0x3C14DC;

    // The tool owns pointModifier; theme is the glue filter.
    TMapObjectsModifier(TProjectView* projectView, std::unique_ptr<Topo::TPointModifier> pointModifier, TTheme* theme,
                        TAdjusterState* state);

    Topo::TTopoNet& Net() const noexcept { return *net_; }
    const TStringList& LockedIDs() const noexcept { return lockedIDs_; }
    Topo::TVertexMover& Mover() const noexcept { return *mover_; }
    Topo::TPointModifier& PointModifier() const noexcept { return *pointModifier_; }
    Topo::TContourModifierList& ContourModifiers() const noexcept { return *contourModifiers_; }
    const TStringList& ObjectIDs() const noexcept { return objectIDs_; }
    int32_t ClickCount() const noexcept { return clickCount_; }
    const Geomet::TDPoint& CurrentPoint() const noexcept { return currentPoint_; }
    // The shift state of the last accepted click.
    TShiftState ClickShift() const noexcept { return clickShift_; }
    TPaintHint& Hint() const noexcept { return *hint_; }

    // Loads the selected objects with their linked objects, checks right 64
    // on every shape's style, registers the moves and builds the preview;
    // then locks every object the move touches. Raises before locking.
    void SetObjects(const TSelectedObjectList& selection);
    // One undoable data transaction: transformed copies of the selected
    // objects when copies, else the move of the net.
    void Apply(const std::string& caption, bool copies);
    // Releases every lock; a failure is logged and the next one is tried.
    void UnlockObjects() noexcept;

    // The preview for the world point.
    virtual void UpdatePreview(const Geomet::TDPoint&) {}
    // Takes the accepted click; done ends the tool.
    virtual void ClickAdded(bool&) {}
    virtual TCursor GetCursor() { return crDefault; }

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton, TShiftState, const TPoint&) override {}
    void KeyDown(uint16_t key, TShiftState shift) override;
    void WindowNotify(TEditWindowEvent event) override;

protected:
    ~TMapObjectsModifier() override;
    // The hint shows contour (nothing for nil).
    void ShowPreview(const ContoursAndComplex::TContour* contour);

private:
    void LockObjectOnce(const std::string& id);
    void CreateTransformedCopy(IDataTransaction& transaction, const std::string& id);

    std::unique_ptr<Topo::TTopoNet> net_;
    TStringList lockedIDs_;
    std::unique_ptr<Topo::TVertexMover> mover_;
    std::unique_ptr<Topo::TPointModifier> pointModifier_;
    std::unique_ptr<Topo::TContourModifierList> contourModifiers_;
    TStringList objectIDs_;
    int32_t clickCount_ = 0;
    Geomet::TDPoint currentPoint_;
    TShiftState clickShift_ = 0;
    ComPtr<TPaintHint> hint_;
};

class TMapObjectsMover : public TMapObjectsModifier {
public:
    TMapObjectsMover(TProjectView* projectView, TTheme* theme, TAdjusterState* state);

    const Geomet::TDPoint& BasePoint() const noexcept { return basePoint_; }
    TPointMover& Shift() const noexcept { return static_cast<TPointMover&>(PointModifier()); }

    void UpdatePreview(const Geomet::TDPoint& point) override;
    // Click 1 takes the base point, click 2 writes "Перемещение объектов".
    void ClickAdded(bool& done) override;
    TCursor GetCursor() override;

protected:
    ~TMapObjectsMover() override = default;

private:
    Geomet::TDPoint basePoint_;
};

class TMapObjectsRotator : public TMapObjectsModifier {
public:
    TMapObjectsRotator(TProjectView* projectView, TTheme* theme, TAdjusterState* state);

    const Geomet::TDPoint& Center() const noexcept { return center_; }
    const Geomet::TDPoint& DirectionPoint() const noexcept { return directionPoint_; }
    TUniformPointModifier& Rotation() const noexcept { return static_cast<TUniformPointModifier&>(PointModifier()); }

    void UpdatePreview(const Geomet::TDPoint& point) override;
    // Click 1 takes the centre, click 2 the reference direction, click 3
    // writes "Поворот объектов".
    void ClickAdded(bool& done) override;
    TCursor GetCursor() override;

protected:
    ~TMapObjectsRotator() override = default;

private:
    Geomet::TDPoint center_;
    Geomet::TDPoint directionPoint_;
};

// A rotator (rotate) or mover with the program's adjuster state, loaded with
// the selection (SetObjects: raises on a missing right).
ComPtr<TMapObjectsModifier> MakeMapObjectsModifier(TProjectView* projectView, TTheme* theme,
                                                   const TSelectedObjectList& selection, bool rotate);

} // namespace korvo
