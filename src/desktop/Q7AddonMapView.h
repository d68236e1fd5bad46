// IQ7MapView: the add-on's view of the map window of the add-on manager —
// the selection, the cursor, zoom and scroll, coordinate conversions, drawing
// on the window (not buffered: an add-on draws again when the window
// repaints), status texts, map pictures for the clipboard and the add-on's
// own editors, each wrapped in a TEditorProxy of the window's editor chain.
// The service object holds the logic; its implementation object runs every
// method under the error convention with the source "Korvo - Окно карты".
#pragma once

#include <cstdint>
#include <string>

#include "desktop/Q7AddonEditors.h"
#include "desktop/Q7AddonServices.h"
#include "desktop/Q7AddonProject.h"
#include "platform/print/OleData.h"

namespace korvo {

class TCanvas;
class TDeviceInfo;
class TProjectMapWindow;

inline constexpr const char* MapViewSourceText = "Korvo - Окно карты";
inline constexpr const char* AddonUnknownEditorText = "Незарегистрированный редактор карты";
inline constexpr const char* AddonNoMapWindowText = "Окно карты не открыто";

class TQ7MapView final : public TQ7AddonService {
public:
    TQ7MapView(IUnknown* outer, TAddonHost& host, TQ7MapProject& project);
    // Detaches every proxy still in a window.
    ~TQ7MapView() override;

    const TEditorProxyList& Proxies() const noexcept { return proxies_; }
    // The proxy of an editor added before; raises "Незарегистрированный
    // редактор карты".
    TEditorProxy& FindEditor(IQ7Editor* editor) const;
    // The map window's paint canvas: the buffer's while painting, else the window's.
    TCanvas& GetCanvas();
    void ReleaseCanvas(TCanvas&) noexcept {}
    void RemoveAllEditors();

    // The map window; raises "Окно карты не открыто" without one.
    TProjectMapWindow& Window() const;

    bool IsSelected(const std::string& id);
    void SelectOnly(const std::string& id);
    void AddToSelection(const std::string& id);
    void ToggleSelection(const std::string& id);
    void RemoveFromSelection(const std::string& id);
    void ClearSelection();
    void ZoomToSelection();
    ComPtr<IQ7IDsList> GetSelection();
    void SetZoomScale(double scale);
    double GetZoomScale();
    int32_t RegisterCursor(uint32_t handle);
    void SetCursor(int32_t cursorID);
    int32_t GetCursor();
    void SetActiveEditor(IQ7Editor* editor);
    void SetEditorTimer(IQ7Editor* editor, int32_t interval);
    // States 0 to 4; the last pass (5) raises "!!!".
    int32_t GetDispatchState();
    void AddEditor(IQ7Editor* editor);
    void RemoveEditor(IQ7Editor* editor);
    void InvalidateWorldRect(const TQ7Rect& rect);
    TQ7Rect GetVisibleWorldRect();
    // Nothing during the pre-pass.
    void SetEventHandled();
    void ShowStatus(const std::string& text);
    // The four pen-mode drawings: mode is the pen mode (0 to 15).
    void DrawPoints(int32_t mode, const TQ7Pen& pen, const TQ7Brush* brush, const TQ7Point* points, int32_t count);
    void DrawArc(int32_t mode, const TQ7Pen& pen, const TQ7Point& start, const TQ7Point& end, double convexity);
    void DrawContour(int32_t mode, const TQ7Pen& pen, const TQ7Brush& brush, IQ7Contour* contour);
    void DrawGrabHandle(const TQ7Point& point, int32_t kind);
    // mode: a raster-operation code (1 to 16).
    void DrawText(int32_t mode, const TQ7Font& font, const TQ7Point& start, const TQ7Point& end, const char* text);
    TQ7Point GetTextSize(const TQ7Font& font, const char* text);
    void GetAxisAngles(double& xAngle, double& yAngle);
    ComPtr<IDataObject> GetMapImage(const TQ7Point& centre, double scale, double xAngle, double yAngle, int32_t width,
                                    int32_t height, uint32_t backColor, int32_t resolutionX, int32_t resolutionY);

private:
    TSelectedObjectList& Selection() const;
    void ActivateObjectLayer(const std::string& id);
    TDeviceInfo& Device() const;

    TAddonHost& host_;
    TQ7MapProject& project_;
    TEditorProxyList proxies_;
    // The sender of the window's status texts.
    TObject statusSender_;
};

} // namespace korvo
