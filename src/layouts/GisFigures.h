// The map figure of print layouts: a rectangle of the layout inside which
// the project of the project map window is drawn at a centre, scale,
// rotation and mirroring of its own (TMapFigure); its figure kind (type 100,
// TMapFigureSource), its context commands in the designer (TMapFigureEditor),
// its scripting object (TZePictureMapFigure) and the picture source of print
// layouts that offers it with the standard and table kinds
// (TLayoutPictureSource). A layout holds no map data: every map figure draws
// the window's project view.
//
// Figure data after the rectangle figure's (little-endian): MapVisible u8,
// WorldCenter X and Y, ZoomScale, XAngle as doubles, YMirror u8 (34 bytes).
// Versions 273 to 281 have one more byte after YMirror (skipped); version 272
// and older hold MapVisible, the centre, the reciprocal of the scale and two
// skipped bytes, and read as XAngle 90.0 (the number itself) and YMirror set.
//
// The figure's projection (world to layout) is built anew for each use:
// translation by -WorldCenter, a Y flip when YMirror, scaling by ZoomScale,
// rotation by XAngle; painting adds the move to the rectangle's centre.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "editing/ProjectMapWindows.h"
#include "editing/ZeEditors.h"
#include "figures/StdFigures.h"
#include "layouts/FigureAutomation.h"
#include "render/Projections.h"

namespace korvo {

class TMapFigureEditor;

// Figure type number and scripting dispatch ids of the map figure.
constexpr int16_t kMapFigureType = 100;
// The map figure's property names in the language-string table (0 before the start-up).
extern int pnMapVisible, pnMapCenter, pnMapScale, pnMapAngle, pnMapYMirror;
// Start-up: the five property names, then the scripting interface (once).
void InitGisFiguresUnit();
// Adds IZePictureMapFigure to "ZeScripting" (once).
void RegisterGisFigureTypes();

// Drag handles from this number on scroll the map by their zone (handle - 1000).
constexpr int32_t kMapFigureScrollHandle = 1000;
// The step of a scroll drag in device pixels of the designer window.
constexpr int32_t kMapFigureScrollPixels = 24;

class TMapFigure : public TRectFigure {
public:
    // A figure without a window keeps zero centre, scale and angle.
    explicit TMapFigure(TProjectMapWindow* window = nullptr);

    bool MapVisible() const { return mapVisible_; }
    const Geomet::TDPoint& WorldCenter() const { return worldCenter_; }
    double ZoomScale() const { return zoomScale_; }
    double XAngle() const { return xAngle_; }
    bool YMirror() const { return yMirror_; }
    TProjectMapWindow* MapWindow() const { return window_.data(); }
    void SetMapWindow(TProjectMapWindow* window) { window_ = window; }

    // Store and fire Changed only on a real change.
    void SetMapVisible(bool value);
    void SetWorldCenter(const Geomet::TDPoint& value);
    void SetZoomScale(double value);
    void SetXAngle(double value);
    void SetYMirror(bool value);
    // Centre and scale together, one Changed when either differs.
    void SetMapView(const Geomet::TDPoint& center, double scale);
    // Takes centre, zoom scale, angle and mirror of the window's navigator
    // without firing Changed.
    void TakeNavigatorView(const TMatrixProjectionNavigator& navigator);

    // World to layout, without the move to the rectangle's centre.
    ComPtr<TMatrixProjection> MakeProjection() const;
    // World to layout with the move to the rectangle's centre (what painting uses).
    ComPtr<TMatrixProjection> MakePaintProjection() const;
    // True when the layout's editor of map figures has scroll mode on.
    bool ScrollMode() const;

    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;
    bool GetPropValue(int32_t propId, TProp& prop) override;
    bool SetPropValue(int32_t propId, TProp& prop) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Paint(const TPaintParams& params) override;
    void GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                       uint16_t shift) override;
    void ApplyDrag(TDrager& drager) override;
    void LogOutput(const std::string& operation, const std::string& deviceName) override;
    void CollectColors(TPalColors& palette) const override;

private:
    void PaintMap(const TPaintParams& params);

    bool mapVisible_ = true;
    Geomet::TDPoint worldCenter_;
    double zoomScale_ = 0;
    double xAngle_ = 0;
    bool yMirror_ = false;
    QPointer<TProjectMapWindow> window_;
};

// The work-log text of a map figure sent to a device ("print", "rasterize",
// "copy" or another operation), numbers with "." whatever the locale.
std::string MapFigureLogText(const TMapFigure& figure, const std::string& operation, const std::string& deviceName);

// ---- Designer side ---------------------------------------------------------------

class TMapFigureSource : public TStdFigureSource {
public:
    explicit TMapFigureSource(TProjectMapWindow* window);

    TProjectMapWindow* MapWindow() const { return window_.data(); }
    // TZePictureMapFigure.
    ComPtr<IDispatch> CreateAutomationObject(IUnknown* owner, TFigure& figure) const override;
    // The rectangle creator; its figure takes the navigator's view.
    ComPtr<TEditor> CreateCreator() override;

protected:
    ~TMapFigureSource() override = default;

private:
    QPointer<TProjectMapWindow> window_;
};

// The context commands of a single selected map figure and the scroll-mode flag.
class TMapFigureEditor : public TFigureEditor {
public:
    explicit TMapFigureEditor(TProjectMapWindow* window) : window_(window) {}

    TProjectMapWindow* MapWindow() const { return window_.data(); }
    bool ScrollMode() const { return scrollMode_; }
    // Notifies the designer window.
    void SetScrollMode(bool value);
    std::function<void(TMapFigureEditor& editor)> OnScrollModeChanged;

    void FillContextMenu(TContextMenu& menu) override;

    // The commands on figure.
    // The map window shows what the figure shows (no history entry).
    void SyncMapWindow(TMapFigure& figure);
    // The figure takes the map window's view, then fires its change.
    void SyncFigure(TMapFigure& figure);
    // Asks for the scale denominator N and zooms the designer window to
    // 1 / (N x ZoomScale) about its centre (no history entry). "Масштаб
    // должен быть больше нуля" for N <= 0 or a figure of zero scale; a text
    // that is not a number raises its conversion error.
    void FitLayoutScale(TMapFigure& figure);
    // Starts a page-rectangle selector in the designer window that zooms the
    // figure into the drawn rectangle.
    void StartZoomByRect(TMapFigure& figure);
    // The figure shows the part of its map under paperRect (designer paper).
    void ZoomToRect(TMapFigure& figure, const Geomet::TDRect& paperRect);

protected:
    ~TMapFigureEditor() override = default;

private:
    TMapFigure* SingleSelectedMapFigure() const;

    QPointer<TProjectMapWindow> window_;
    bool scrollMode_ = false;
};

// The picture source of print layouts over the project map window.
class TLayoutPictureSource : public TPictureSource {
public:
    explicit TLayoutPictureSource(TProjectMapWindow* window);

protected:
    ~TLayoutPictureSource() override = default;
};

// ---- Scripting ----------------------------------------------------------------------

// {5E3C1F2A-7B4D-4C8E-9A61-2D0F8B7E4C93}
constexpr IID IID_IZePictureMapFigure{0x5E3C1F2A, 0x7B4D, 0x4C8E, {0x9A, 0x61, 0x2D, 0x0F, 0x8B, 0x7E, 0x4C, 0x93}};
struct IZePictureMapFigure : IDispatch {
protected:
    ~IZePictureMapFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureMapFigure, IID_IZePictureMapFigure);

// Pen (100), Brush (101), MapVisible (102), CenterX (103), CenterY (104),
// ZoomScale (105), XAngle (106), YMirror (107); every put goes through the
// figure's setter.
class TZePictureMapFigure : public TZePictureRectFigureBase, public IZePictureMapFigure {
public:
    TZePictureMapFigure(ComPtr<IUnknown> owner, TMapFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    TMapFigure& Map() { return FigureAs<TMapFigure>(); }

protected:
    ~TZePictureMapFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

} // namespace korvo
