// The project map window: an edit window that shows the maps of a project
// view. The map image is painted in time slices by a
// TMapImageIncrementalPainter; after each slice (and on a paint message)
// PaintMap joins the image and the editors' drawing in an off-screen buffer
// and puts it on the window. The window repaints what the project view's
// operations and the database's map-image notifications change, keeps scroll
// bars over the project's area and saves the view per project.
//
// TMapWindowEditors, the last editor of the window, hands the window's keys,
// mouse and painting to the map-editor sinks of the database's event source.
//
// Invariants: paintCanvas_ is set only while PaintMap runs; the map-image
// subscription exists only between pvoOpenComplete and pvoWillClose of the
// view. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/GisTypes.h"
#include "editing/ZeEditors.h"
#include "geometry/Geomet.h"
#include "platform/Objects.h"

class QScrollBar;

namespace korvo {

class TBitmap;
class TCanvas;
class TLayerEditor;
class TMapImageIncrementalPainter;
class TNameSpace;
class TProjectView;
class TRasterMapEditor;
class TSelectedObjectList;
class TShapeList;
class TTheme;
class TVisibleStyles;
struct IKorvoEventSource;
struct TPaintParams;

// The name of the map window in the main form's name space.
inline constexpr const char* ProjectMapWindowName = "ProjectMapWindow";
// The scroll bars' range is 0 .. kMapScrollRange.
inline constexpr int32_t kMapScrollRange = 32000;

// A scroll bar's page and position over the area.
struct TMapScrollInfo {
    int32_t Page = 0;
    int32_t Position = 0;
    friend bool operator==(const TMapScrollInfo&, const TMapScrollInfo&) = default;
};

// The bars of the paper area a seen through the visible paper rectangle v;
// ERangeError when a value leaves 32 bits.
void ComputeMapScrollInfos(const Geomet::TDRect& a, const Geomet::TDRect& v, TMapScrollInfo& horz,
                           TMapScrollInfo& vert);

// Scroll-bar requests.
enum TMapScrollRequest : uint8_t { msrLineUp, msrLineDown, msrPageUp, msrPageDown, msrThumbPosition, msrThumbTrack };
// The key a line or page request becomes; 0 for the others.
uint16_t MapScrollRequestKey(bool horizontal, TMapScrollRequest request);

// The shapes FlashObject highlights: the one at shapeIndex, or every one for
// -1, of those whose style is visible (every style when visible is nil).
std::vector<int32_t> FlashShapeIndices(const TShapeList& shapes, int32_t shapeIndex, const TVisibleStyles* visible);

// Forwards the window's events to the map-editor sinks of the database's
// event source; nothing outside a project map window, without a project
// view or without an event source. Marks nothing handled.
class TMapWindowEditors : public TEditor {
public:
    void DrawOverlay(TCanvas& canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void KeyUp(uint16_t key, TShiftState shift) override;
    void Paint(TCanvas& canvas) override;

private:
    IKorvoEventSource* Events() const;
    // A paint surface on canvas for the sinks, when the type library is there.
    void FirePaint(TCanvas& canvas, bool dragging);
};

class TProjectMapWindow : public TEditWindow, public TObject {
    Q_OBJECT
public:
    explicit TProjectMapWindow(QWidget* parent = nullptr, TMessageQueue* queue = nullptr);
    ~TProjectMapWindow() override;

    TTheme& Theme() const noexcept { return *theme_; }
    TMatrixProjectionNavigator& MapNavigator() const noexcept { return *navigator_; }
    TMapImageIncrementalPainter& MapImagePainter() const noexcept { return *painter_; }
    TBitmap& Buffer() const noexcept { return *buffer_; }
    TMapWindowEditors& ScriptEditors() const noexcept { return *scriptEditors_; }
    // The second editor: selection by clicks and the editing tools.
    TLayerEditor& LayerEditor() const noexcept { return *layerEditor_; }
    TRasterMapEditor& RasterMapEditor() const noexcept { return *rasterMapEditor_; }

    TProjectView* ProjectView() const noexcept { return projectView_; }
    void SetProjectView(TProjectView* view);
    TSelectedObjectList* SelectedObjects() const noexcept { return selectedObjects_; }
    void SetSelectedObjects(TSelectedObjectList* list);
    bool Scrollbars() const noexcept { return scrollbars_; }
    void SetScrollbars(bool value);
    TMapWindowMode MapWindowMode() const noexcept { return mapWindowMode_; }
    void SetMapWindowMode(TMapWindowMode mode);
    uint8_t TrackDataChanges() const noexcept { return trackDataChanges_; }
    void SetTrackDataChanges(uint8_t value);
    void SetOnViewChanged(TEditWindowNotify handler) { onViewChanged_ = std::move(handler); }

    void InvalidateAll();
    // A zero rectangle (every coordinate within 1e-15 of 0) is the whole window.
    void InvalidateWorldRect(const Geomet::TDRect& rect);
    // The buffer's canvas while PaintMap runs, else the window's.
    TCanvas& GetPaintCanvas();
    bool GetSelectionBounds(bool firstOnly, Geomet::TDRect& bounds);
    bool ZoomToProjectArea();
    // Highlights the object's shapes count times for interval ms each
    // (drawn, then erased); blocks the thread, handles no messages.
    void FlashObject(const std::string& objectID, int32_t shapeIndex, int32_t count, int32_t interval);
    void SaveViewState();
    void RestoreViewState();

    // Joins the map image and the editors in the buffer and puts it on canvas.
    void PaintMap(TCanvas& windowCanvas);
    void ViewChanged() override;
    void UpdateScrollbars();
    // A scroll bar's request; position is the thumb's for msrThumbPosition.
    void ScrollRequest(bool horizontal, TMapScrollRequest request, int32_t position);
    QScrollBar& HorzScrollBar() const noexcept { return *horzBar_; }
    QScrollBar& VertScrollBar() const noexcept { return *vertBar_; }

    // The database's map-image notification (source 1: another client).
    void MapImageChanged(bool remote, int32_t kind, const std::string& id, const Geomet::TDRect& rect);

protected:
    void PaintWindow(TCanvas& canvas) override;
    // The window less the shown scroll bars.
    TRect ViewArea() const override;

private:
    struct TClients;
    void ProjectViewChanged(uint8_t operation, const std::string& id);
    void PainterPainted();
    bool ProjectArea(Geomet::TDRect& bounds) const;
    void ScrollToThumb(bool horizontal, int32_t position);
    // The scroll bars' thickness.
    int ScrollBarExtent() const;
    void PlaceScrollBars();
    void resizeEvent(QResizeEvent* event) override;

    std::unique_ptr<TClients> clients_;
    ComPtr<TTheme> theme_;
    ComPtr<TMatrixProjectionNavigator> navigator_;
    TLayerEditor* layerEditor_ = nullptr;         // held by the editor list
    TRasterMapEditor* rasterMapEditor_ = nullptr; // held by the editor list
    TMapWindowEditors* scriptEditors_ = nullptr;  // held by the editor list
    TProjectView* projectView_ = nullptr;
    TSelectedObjectList* selectedObjects_ = nullptr;
    bool scrollbars_ = false;
    TMapWindowMode mapWindowMode_ = mmEdit;
    uint8_t trackDataChanges_ = 0;
    TCanvas* paintCanvas_ = nullptr;
    std::unique_ptr<TBitmap> buffer_;
    std::unique_ptr<TMapImageIncrementalPainter> painter_;
    TEditWindowNotify onViewChanged_;
    QScrollBar* horzBar_ = nullptr;
    QScrollBar* vertBar_ = nullptr;
};

// The window registered as "ProjectMapWindow"; raises the name space's errors.
TProjectMapWindow* GetProjectMapWindow(const TNameSpace& nameSpace);
// The same window, or nullptr when the name space holds none.
TProjectMapWindow* FindProjectMapWindow(const TNameSpace& nameSpace);
// Default paint options, the window's canvas and device, quality 2.
void InitEditWindowPaintParams(TEditWindow& window, TPaintParams& params);

} // namespace korvo
