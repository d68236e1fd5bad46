// The toolbar layout store: where each toolbar of a window was put (its dock,
// row and position, or where it floats and how wide), whether it is shown and
// what it is called, captured from the window and applied back, and kept as
// a stream or as user-preference keys.
//
// Docks are the four toolbar areas of a QMainWindow, named "TopDock",
// "BottomDock", "LeftDock" and "RightDock"; a toolbar's row is its line in
// its area (toolbar breaks), its position the x (or y) of it in that line.
// Toolbars are the named QToolBar children of the window.
//
// Stream form (little-endian): int32 version (written 1), then per record up
// to the end: Name, Caption (stream strings), Visible (u8), DockName
// (string), DockRow, DockPos, FloatingLeft, FloatingTop, FloatingWidth (int32).
// Preference form under K: K\ToolbarCount, then K\Toolbar<i>\Name, \Caption,
// \Visible, \DocName, \DocRow, \DocPos, \FloatingPosition ("%d %d") and
// \FloatingWidth, i in upper-case hex without leading zeros.
// Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QToolBar>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMainWindow;
class QToolBar;

namespace korvo {

class TStream;
class TUserPrefs;

struct TToolbarInfo {
    std::string Name;
    std::string Caption;
    bool Visible = true;
    // Empty when the toolbar floats.
    std::string DockName;
    int32_t DockRow = 0;
    int32_t DockPos = 0;
    int32_t FloatingLeft = 0;
    int32_t FloatingTop = 0;
    int32_t FloatingWidth = 0;
    friend bool operator==(const TToolbarInfo&, const TToolbarInfo&) = default;
};

using TToolbarInfoList = std::vector<std::unique_ptr<TToolbarInfo>>;

// The names of the four docks.
inline constexpr char kTopDockName[] = "TopDock";
inline constexpr char kBottomDockName[] = "BottomDock";
inline constexpr char kLeftDockName[] = "LeftDock";
inline constexpr char kRightDockName[] = "RightDock";
// How far inside the work area's right and bottom edges a clamped floating toolbar goes.
constexpr int32_t kToolbarClampMargin = 40;

// Shown, or to be shown with its window.
bool ToolbarShown(const QToolBar& toolbar);

class TToolbarInfoManager {
public:
    // The window is not owned and may go first.
    explicit TToolbarInfoManager(QMainWindow* form) : form_(form) {}
    TToolbarInfoManager(const TToolbarInfoManager&) = delete;
    TToolbarInfoManager& operator=(const TToolbarInfoManager&) = delete;

    const TToolbarInfoList& Infos() const noexcept { return infos_; }
    int32_t Version() const noexcept { return version_; }
    // The record of exactly that name, or nil.
    TToolbarInfo* Find(const std::string& name) const;
    // The record of name, appended when missing.
    TToolbarInfo& Obtain(const std::string& name);

    // These four hand every error to the application's handler.
    void Clear();
    void CaptureToolbars();
    void ApplyToolbars();
    void DropMissingToolbars();

    void SaveToStream(TStream& stream) const;
    // Nothing at the end of the stream; a truncated record raises the stream's read error.
    void LoadFromStream(TStream& stream);
    void ReadFromPrefs(const std::string& key, TUserPrefs& prefs);
    void WriteToPrefs(const std::string& key, TUserPrefs& prefs) const;

    // The window's docks and toolbars as (name, component) pairs.
    std::vector<std::pair<std::string, int>> ListFormDocks() const;
    std::vector<std::pair<std::string, QToolBar*>> ListFormToolbars() const;

    // The work area floating toolbars are kept in; the screen's available
    // geometry when not set (tests set a smaller one).
    void SetWorkArea(int32_t left, int32_t top, int32_t right, int32_t bottom);

private:
    void Capture(QToolBar& toolbar, TToolbarInfo& info) const;
    void ClampFloating(int32_t& left, int32_t& top) const;
    void ApplyAll();

    QPointer<QMainWindow> form_;
    int32_t version_ = 1;
    TToolbarInfoList infos_;
    bool hasWorkArea_ = false;
    int32_t workArea_[4] = {0, 0, 0, 0};
};

} // namespace korvo
