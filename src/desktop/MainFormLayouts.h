// The furniture of the main window: the editor that shows the cursor's
// coordinates in the status bar, the items of the toolbar pop-up list and
// the window's saved state (placement and pane sizes) kept per project.
#pragma once

#include <QAction>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>

#include <string>

#include "desktop/UIContextStates.h"
#include "editing/ZeEditors.h"

namespace korvo {

class TMainForm;
class TProjectMapWindow;
class TRasterMap;

// Takes part in the pre-pass of the map window's events only: it never
// captures the mouse, it only fills status panels 0 and 1 (and 2 with the
// raster pixel while a raster map is active).
class TSpyMapWindow : public TEditor {
public:
    TSpyMapWindow(TProjectMapWindow* mapWindow, TMainForm* form);
    void MouseMove(TShiftState shift, const TPoint& point) override;

protected:
    ~TSpyMapWindow() override = default;

private:
    // The raster map and its tablet under the cursor (an undefined tablet
    // when none); with an active raster map also the pixel in panel 2.
    TRasterMap* FindRasterUnderCursor(const TPoint& point, const Geomet::TDPoint& world, TPoint& tablet);

    QPointer<TProjectMapWindow> mapWindow_;
    QPointer<TMainForm> form_;
};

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
