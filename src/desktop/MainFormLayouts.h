// The furniture of the main window: the editor that shows the cursor's
// coordinates in the status bar, the items of the toolbar pop-up list, the
// window's saved state (placement and pane sizes) kept per project, and its
// last place on the workstation, where the program opens it.
#pragma once

#include <QAction>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>

#include <memory>
#include <string>

#include "desktop/UIContextStates.h"
#include "editing/ZeEditors.h"

namespace korvo {

class TLargeRaster;
class TMainForm;
class TProjectMapWindow;
class TRaster;
class TRasterMap;

// Takes part in the pre-pass of the map window's events only: it never
// captures the mouse, it only fills status panels 0 and 1 (and 2 with the
// raster pixel while a raster map is active).
class TSpyMapWindow : public TEditor {
public:
    TSpyMapWindow(TProjectMapWindow* mapWindow, TMainForm* form);
    void MouseMove(TShiftState shift, const TPoint& point) override;

protected:
    ~TSpyMapWindow() override;

private:
    // The raster map and its tablet under the cursor (an undefined tablet
    // when none); with an active raster map also the pixel in panel 2.
    TRasterMap* FindRasterUnderCursor(const TPoint& point, const Geomet::TDPoint& world, TPoint& tablet);
    // The image file of raster, opened once for as long as the cursor stays
    // on that raster and its file: nil when it is not there; a failure to
    // open it is raised once and then answered as nil.
    TLargeRaster* RasterImage(TRaster& raster);

    QPointer<TProjectMapWindow> mapWindow_;
    QPointer<TMainForm> form_;
    std::string imageRasterID_;
    std::string imageFileName_;
    std::unique_ptr<TLargeRaster> image_;
};

// The registry value that keeps the main window's last place on this
// workstation (the placement text of ZeControlUtils).
inline constexpr const char* MainFormPlacementRegValue = "Software\\Korvo\\Korvo\\MainForm\\Placement";
// Puts form where it was last left on this workstation, moved into the work
// area and never minimised; nothing when no place was kept.
void RestoreMainFormPlacement(QWidget& form);
// Keeps form's place (its restored bounds, and whether it is maximised) for
// the next start.
void StoreMainFormPlacement(const QWidget& form);

// "MainForm": u8 window state (0 normal, 1 minimised, 2 maximised), the
// normal bounds as four i32 (left, top, right, bottom), then the pane sizes
// as an i32 length and that many bytes. A block shorter than its fields loads nothing.
class TMainFormUIContextState final : public TUIContextState {
public:
    explicit TMainFormUIContextState(TMainForm* form);
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

protected:
    ~TMainFormUIContextState() override = default;

private:
    QPointer<TMainForm> form_;
};

inline constexpr const char* MainFormStateName = "MainForm";

} // namespace korvo
