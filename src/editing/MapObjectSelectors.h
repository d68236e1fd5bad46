// The map-object selectors: tools that select map objects by a figure drawn
// on the map window — a rectangle (two clicks), a circle (centre, then a
// point on it) or a polygon (clicks ended by a double click). They are GIS
// adjusters, so every click is snapped. The completed figure replaces the
// selection with the matching objects of the project view's working layers
// and the selector leaves the window; Esc leaves without selecting.
//
// With Crossed an object matches when any vertex of its visible shapes lies
// in the figure, without it when all of them do. A click that is not a
// double click within 1 pixel of the last accepted one is refused with a
// beep (a replaceable hook, QApplication::beep by default). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "editing/GisAdjusters.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"

namespace korvo {

class TMapObject;
class TSelectedObjectList;
class TVisibleStyles;

// The refused click's beep; an empty hook restores the default. Returns the previous hook.
using TSelectorBeepHook = std::function<void()>;
TSelectorBeepHook SetSelectorBeepHook(TSelectorBeepHook hook);
void SelectorBeep();

// The vertices of the object's visible shapes (all shapes for a nil list)
// inside contour or on its edge: with crossed any, else all of them.
bool ObjectInContour(const TMapObject& object, const ContoursAndComplex::TContour& contour, bool crossed,
                     const TVisibleStyles* visibleStyles);
// The same with the normalised rectangle, borders included.
bool ObjectInRect(const TMapObject& object, const Geomet::TDRect& rect, bool crossed,
                  const TVisibleStyles* visibleStyles);

class TMapObjectSelector : public TGisAdjuster {
public:
    static constexpr TColor kHintColor = 0xB48246;

    // theme is the glue filter and the enumerations' theme; selection is not owned.
    TMapObjectSelector(TTheme* theme, TProjectView* projectView, TSelectedObjectList* selection, bool crossed,
                       TAdjusterState* state);

    TSelectedObjectList* Selection() const noexcept { return selection_; }
    bool Crossed() const noexcept { return crossed_; }
    int32_t ClickCount() const noexcept { return clickCount_; }
    const Geomet::TDPoint& ClickPoint() const noexcept { return clickPoint_; }
    const TPoint& LastClickDevicePoint() const noexcept { return lastClickDevicePoint_; }
    const TPoint& MovePoint() const noexcept { return movePoint_; }
    TPaintHint& Hint() const noexcept { return *hint_; }

    // Clears the selection and adds the matching objects of the working layers.
    void SelectObjects();

    // Rebuilds the figure for the current world point.
    virtual void UpdateShape(const Geomet::TDPoint&) {}
    // Takes the accepted click into the figure; done ends the selector.
    virtual void ClickAdded(bool, bool&) {}
    virtual TCursor GetCursor() { return crCross; }
    // The figure: a contour (nil for the rectangle) and its bounds.
    virtual void GetSelectionShape(std::unique_ptr<ContoursAndComplex::TContour>& contour,
                                   Geomet::TDRect& bounds) = 0;
    virtual bool ObjectMatches(const TMapObject& object, const ContoursAndComplex::TContour* contour,
                               const TVisibleStyles* visibleStyles, const Geomet::TDRect& bounds);

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void WindowNotify(TEditWindowEvent event) override;

protected:
    ~TMapObjectSelector() override = default;
    // The hint shows contour (nothing for nil).
    void ShowFigure(const ContoursAndComplex::TContour* contour) { hint_->SetContour(contour); }

private:
    TSelectedObjectList* selection_;
    bool crossed_;
    int32_t clickCount_ = 0;
    Geomet::TDPoint clickPoint_;
    TPoint movePoint_{};
    TPoint lastClickDevicePoint_{};
    ComPtr<TPaintHint> hint_;
};

class TMapObjectSelectorByRect : public TMapObjectSelector {
public:
    using TMapObjectSelector::TMapObjectSelector;

    const Geomet::TDPoint& StartPoint() const noexcept { return startPoint_; }
    const Geomet::TDRect& Rect() const noexcept { return rect_; }

    void UpdateShape(const Geomet::TDPoint& point) override;
    void ClickAdded(bool doubleClick, bool& done) override;
    void GetSelectionShape(std::unique_ptr<ContoursAndComplex::TContour>& contour,
                           Geomet::TDRect& bounds) override;

protected:
    ~TMapObjectSelectorByRect() override = default;

private:
    Geomet::TDPoint startPoint_;
    Geomet::TDRect rect_{};
};

class TMapObjectSelectorByContour : public TMapObjectSelector {
public:
    TMapObjectSelectorByContour(TTheme* theme, TProjectView* projectView, TSelectedObjectList* selection,
                                bool crossed, TAdjusterState* state);

    const ContoursAndComplex::TContour& Contour() const noexcept { return *contour_; }

    // A copy of the contour and its bounds (all zero without any).
    void GetSelectionShape(std::unique_ptr<ContoursAndComplex::TContour>& contour,
                           Geomet::TDRect& bounds) override;

protected:
    ~TMapObjectSelectorByContour() override = default;
    ContoursAndComplex::TContour& MutableContour() noexcept { return *contour_; }

private:
    std::unique_ptr<ContoursAndComplex::TContour> contour_;
};

class TMapObjectSelectorByCircle : public TMapObjectSelectorByContour {
public:
    using TMapObjectSelectorByContour::TMapObjectSelectorByContour;

    const Geomet::TDPoint& Center() const noexcept { return center_; }
    double Radius() const noexcept { return radius_; }

    // Shows "Радиус: %f" in the status (cleared for 0).
    void UpdateShape(const Geomet::TDPoint& point) override;
    void ClickAdded(bool doubleClick, bool& done) override;

protected:
    ~TMapObjectSelectorByCircle() override = default;

private:
    Geomet::TDPoint center_;
    double radius_ = 0;
};

// The last vertex before the closing command follows the pointer.
class TMapObjectSelectorByPolygon : public TMapObjectSelectorByContour {
public:
    using TMapObjectSelectorByContour::TMapObjectSelectorByContour;

    void UpdateShape(const Geomet::TDPoint& point) override;
    void ClickAdded(bool doubleClick, bool& done) override;

protected:
    ~TMapObjectSelectorByPolygon() override = default;
};

} // namespace korvo
