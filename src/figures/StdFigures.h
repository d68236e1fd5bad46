// The geometric figure kinds of vector pictures: the rectangle base shared
// by the text, picture, table and map figures, the rectangle, the circle, the
// line and the polygon, with their stream forms, bounds, hit tests, painting,
// transforms and colours; and the registration of the six standard kinds.
//
// Kind data after the base data of every figure (little-endian doubles):
//   rectangle base   X1, Y1, X2, Y2 (normalised on reading)
//   rectangle/circle the rectangle base, Pen 22 bytes, Brush 10 bytes; below
//                    version 262 the legacy 8-byte pen and 5-byte brush
//   line             P1, P2, Pen (legacy pen below 261)
//   polygon          signed 16-bit count, the points, Closed (from 257), Pen,
//                    Brush (legacy forms below 261); repeated neighbours are
//                    removed after reading and before writing
// Main thread only.
#pragma once

#include <initializer_list>
#include <memory>

#include "figures/VectImages.h"

namespace korvo {

class TEditor;

// Grab points of a rectangle, from the lower left corner counter-clockwise:
// 0 left-bottom, 1 middle-bottom, 2 right-bottom, 3 right-middle, 4
// right-top, 5 middle-top, 6 left-top, 7 left-middle.
Geomet::TDPoint RectGrabPoint(const Geomet::TDRect& rect, int grabPoint);
// The same on a device rectangle, whose top is its smaller Y.
TPoint DeviceRectGrabPoint(const TRect& rect, int grabPoint);

// A solid pen with ForZoomScale other than 0 grows every side by
// Width x ForZoomScale / 2000 (half the width in millimetres, in metres).
void InflateByPen(Geomet::TDRect& rect, const TPenInfo& pen);

// A rectangle without pen or brush; (0, 0, 0.01, 0.01) when new.
class TNoAttrsRectFigure : public TFigure {
public:
    TNoAttrsRectFigure();

    const Geomet::TDRect& Rect() const { return rect_; }
    // Stores and notifies when any coordinate differs.
    void SetBounds(const Geomet::TDRect& rect);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    double GetArea() const override;
    void UpdateBounds() override;
    Geomet::TDRect GetRect() const override;
    // The picture point lies in Bounds, borders included.
    bool HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const override;
    // The corners (minimum with flags 3, maximum with 0 through a
    // TTransformBounds) span the new rectangle.
    void ApplyTransform(const TTransform& transform) override;
    // Grab points 0 .. 7 give handle codes 1 .. 8 and their resize cursors.
    void GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                       uint16_t shift) override;
    // Rect with the handle's edges at the drager's current point.
    Geomet::TDRect DraggedRect(const TDrager& drager) const;
    void ApplyDrag(TDrager& drager) override;
    void DrawSelection(const TDeviceInfo& info, TCanvas& canvas) override;
    // The figure itself, stretched into the dragged rectangle in XOR outline mode.
    void DrawDragOutline(TDrager& drager, TCanvas& canvas) override;
    void Paint(const TPaintParams&) override {}
    void CollectColors(TPalColors&) const override {}
    void GetColor(TColor&) const override {}

protected:
    Geomet::TDRect rect_;
};

// Default pen: solid, width 0, ForZoomScale 1, black, copy; default brush:
// solid white, black hatch colour, opaque.
class TRectFigure : public TNoAttrsRectFigure {
public:
    TRectFigure();

    const TPenInfo& Pen() const { return pen_; }
    const TBrushInfo& Brush() const { return brush_; }
    void SetPen(const TPenInfo& pen);
    void SetBrush(const TBrushInfo& brush);

    // "Окантовка" and "Закраска".
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void UpdateBounds() override;
    // The closed contour of Rect with the brush and pen.
    void Paint(const TPaintParams& params) override;
    void CollectColors(TPalColors& palette) const override;
    void GetColor(TColor& color) const override;

protected:
    TPenInfo pen_;
    TBrushInfo brush_;
};

// A circle centred in Rect with radius (width + height) / 4.
class TEllipseFigure : public TRectFigure {
public:
    void Paint(const TPaintParams& params) override;
};

class TLineFigure : public TFigure {
public:
    // (0, 0) to (0.01, 0.01).
    TLineFigure();

    const Geomet::TDPoint& P1() const { return p1_; }
    const Geomet::TDPoint& P2() const { return p2_; }
    const TPenInfo& Pen() const { return pen_; }
    void SetP1(const Geomet::TDPoint& p);
    void SetP2(const Geomet::TDPoint& p);
    void SetPen(const TPenInfo& pen);
    // "Окантовка".
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    double GetArea() const override;
    void UpdateBounds() override;
    Geomet::TDRect GetRect() const override;
    // Nearer to the segment than 3 pixels.
    bool HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const override;
    void ApplyTransform(const TTransform& transform) override;
    // Handle 1 on P1, 2 on P2 (cursor CR_VERTEX); 0 elsewhere.
    void GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                       uint16_t shift) override;
    // Handle 0 changes nothing and notifies nothing.
    void ApplyDrag(TDrager& drager) override;
    void DrawSelection(const TDeviceInfo& info, TCanvas& canvas) override;
    void DrawDragOutline(TDrager& drager, TCanvas& canvas) override;
    void Paint(const TPaintParams& params) override;
    void CollectColors(TPalColors& palette) const override;
    void GetColor(TColor& color) const override;

private:
    Geomet::TDPoint p1_;
    Geomet::TDPoint p2_;
    TPenInfo pen_;
};

class TPolygonFigure : public TFigure {
public:
    TPolygonFigure();

    Geomet::TDPointList& Points() { return points_; }
    const Geomet::TDPointList& Points() const { return points_; }
    const TPenInfo& Pen() const { return pen_; }
    const TBrushInfo& Brush() const { return brush_; }
    void SetPen(const TPenInfo& pen);
    void SetBrush(const TBrushInfo& brush);
    // "Окантовка", "Закраска" and "Замкнут" (the Closed flag, answered here).
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;
    bool GetPropValue(int32_t propId, TProp& prop) override;
    bool SetPropValue(int32_t propId, TProp& prop) override;

    // Raises EWriteError for more than 32767 points.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    double GetArea() const override;
    void UpdateBounds() override;
    // (0, 0, 0, 0) without points.
    Geomet::TDRect GetRect() const override;
    // Vertices, segments and inside; the outline counts as closed only for a
    // closed polygon whose brush is not clear.
    bool HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const override;
    void ApplyTransform(const TTransform& transform) override;
    // Handle codes (Index << 16) + Kind: 0 move a vertex, 1 move a segment,
    // 2 insert a vertex after Index (Ctrl on a segment), 3 delete a vertex
    // (Ctrl on a vertex of more than 3 points, applied at once).
    void GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                       uint16_t shift) override;
    void ApplyDrag(TDrager& drager) override;
    void DrawSelection(const TDeviceInfo& info, TCanvas& canvas) override;
    void DrawDragOutline(TDrager& drager, TCanvas& canvas) override;
    // Nothing below 2 points.
    void Paint(const TPaintParams& params) override;
    void CollectColors(TPalColors& palette) const override;
    void GetColor(TColor& color) const override;

private:
    Geomet::TDPointList points_;
    TPenInfo pen_;
    TBrushInfo brush_;
};

// A standard figure kind: type number, figure class, toolbar bitmap
// resource and caption.
class TStdFigureSource : public TFigureSource {
public:
    TStdFigureSource(int16_t typeNumber, std::type_index figureClass, TFigureFactory factory,
                     std::string bitmapResource, std::string caption)
        : TFigureSource(typeNumber, figureClass, std::move(factory)), BitmapResource(std::move(bitmapResource)),
          Caption(std::move(caption)) {}

    const std::string BitmapResource;
    const std::string Caption;

    // The bitmap resource (":/figures/<name>.png") and the caption.
    void GetDescription(TBitmap* bitmap, std::string& caption) override;
    // The creator with the designer link's snapping as its filter, installed
    // for repeated creation.
    void StartCreating() override;
    // The creation tool of the kind: rectangle, ellipse, line or polygon
    // creator by the type number; its figures go to the designer link.
    virtual ComPtr<TEditor> CreateCreator();

protected:
    ~TStdFigureSource() override = default;
};

// The clipboard and paint-order items of the designer's context menu.
class TStdFigureEditor : public TFigureEditor {
public:
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TStdFigureEditor() override = default;
};

// One (property id, field) pair of a kind's table; ID points at the id
// variable, which the language-string table fills at start-up.
struct TNamedPointer {
    const int* ID;
    void* Field;
};
// The field paired with propId, nil when the table has none.
void* FindNamedPointer(int32_t propId, std::initializer_list<TNamedPointer> pairs);

// Registers the toolbar bitmaps of the kinds (once).
void InitLayoutsResources();

// Adds the rectangle, circle, line, polygon, text and picture kinds (types
// 1 to 6) in this order, then one standard figure editor.
void RegisterStdFigureSources(TPictureSource& source);

} // namespace korvo
