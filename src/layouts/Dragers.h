// The designer side shared by figure kinds: the link through which kinds
// reach the image designer (IDesignerLink), the one-drag mouse tool that
// reshapes or moves figures (TDrager), and the bounds transform that lands
// on the edit window's paper (TRectToRect), used to draw drag outlines.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editing/ZeEditors.h"
#include "figures/VectImages.h"

namespace korvo {

// Implemented by the image designer; passed by reference only. Operations in
// their fixed order.
class IDesignerLink {
public:
    virtual TEditWindow* GetEditWindow() = 0;
    // Mode -1 keeps the chosen kind for repeated creation.
    virtual void SetCreator(TEditor* creator, int32_t mode) = 0;
    virtual void CancelCreator() = 0;
    // Takes the figure into the picture in an undoable step and selects it.
    virtual void AddFigure(std::unique_ptr<TFigure> figure) = 0;
    virtual TObject* GetLinkObject() = 0;
    virtual Geomet::TDPoint SnapPoint(const Geomet::TDPoint& point) = 0;
    virtual void GetSelection(std::vector<TFigure*>& list) = 0;
    virtual void SetSelection(const std::vector<TFigure*>& figures) = 0;
    virtual void GetFigures(std::vector<TFigure*>& list) = 0;
    virtual void BringToFront() = 0;
    virtual void SendToBack() = 0;
    virtual void Flip(bool horizontal, bool vertical) = 0;
    virtual void Rotate(double angle) = 0;
    virtual void DeleteSelection() = 0;
    virtual void CopySelection() = 0;
    virtual void CutSelection() = 0;
    virtual void Paste() = 0;

protected:
    ~IDesignerLink() = default;
};

using TPointFilter = std::function<Geomet::TDPoint(const Geomet::TDPoint&)>;
using TDragPainter = std::function<void(TDrager& drager, TCanvas& canvas)>;
using TDragEnd = std::function<void(TDrager& drager)>;

// One drag. Invariant: Dragging implies Started; Offset = CurrentPoint -
// StartPoint. The drager leaves its window at mouse-up or on Esc.
class TDrager : public TEditor {
public:
    TDrager(int32_t handleCode, TDragPainter painter, TDragEnd onEnd, TPointFilter filter);

    int32_t HandleCode() const { return handleCode_; }
    const Geomet::TDPoint& StartPoint() const { return startPoint_; }
    const Geomet::TDPoint& CurrentPoint() const { return currentPoint_; }
    Geomet::TDPoint Offset() const { return {currentPoint_.X - startPoint_.X, currentPoint_.Y - startPoint_.Y}; }
    TShiftState Shift() const { return shift_; }
    bool Dragging() const { return dragging_; }
    bool Started() const { return started_; }

    void TrackPoint(const TPoint& point) override;
    void DrawOverlay(TCanvas& canvas) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    bool Cancel() override;

protected:
    ~TDrager() override = default;

private:
    Geomet::TDPoint FilteredPoint(const TPoint& point) const;

    int32_t handleCode_;
    TDragPainter painter_;
    TDragEnd onEnd_;
    TPointFilter filter_;
    Geomet::TDPoint startPoint_;
    Geomet::TDPoint currentPoint_;
    TShiftState shift_ = 0;
    bool dragging_ = false;
    bool started_ = false;
};

// A bounds transform whose results go on through the device projection
// (picture to paper).
class TRectToRect : public TTransformBounds {
public:
    TRectToRect(const Geomet::TDRect& source, const Geomet::TDRect& target, const TDeviceInfo& info)
        : TTransformBounds(source, target), info_(info) {}

    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    Geomet::TDPoint TransformCorner(const Geomet::TDPoint& p, uint8_t flags) const override;

private:
    const TDeviceInfo& info_;
};

} // namespace korvo
