// The main window's map window as scripts and add-ons see it: the map-window
// object (IKorvoMapWindow), the navigators that move its view
// (IKorvoNavigator, IKorvoMatrixProjectionNavigator) and the paint surface
// that draws straight into the window (IKorvoPaintSurface).
//
// The map-window object keeps its surface and navigator while scripts hold
// them: each is made on the first request and forgotten when it goes, so a
// request after a release makes a new one. The navigators send every
// operation to the window's own navigator; the surface takes its paint
// parameters at each call from the window's current paint canvas and device,
// so a script draws into the window as it is at that moment.
//
// Every object follows its window: once the window is gone, or the object's
// owner let it go, its members fail with "Объект не действителен".
//
// RegisterKorvoMapWindowTypes is the unit's start-up: the interfaces and
// enumerations in the "Korvo" library. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <utility>

#include "geometry/Geomet.h"
#include "model/DbIntfs.h"
#include "render/PaintSurfaces.h"

namespace korvo {

class TEditWindow;
class TEditWindowNavigator;
class TMatrixProjectionNavigator;
class TProjectMapWindow;

// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A901}
constexpr IID IID_IKorvoMapWindow{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x01}};

struct IKorvoMapWindow : IDispatch {
protected:
    ~IKorvoMapWindow() = default;
};
KORVO_INTERFACE_ID(IKorvoMapWindow, IID_IKorvoMapWindow);

// TKorvoCoordinateSpace: any value but zecsWorld means paper.
constexpr int32_t zecsWorld = 0, zecsPaper = 1;
// The creation flags a script may pass (TShapeCreationFlags).
constexpr int32_t kShapeCreationFlagsMask = 3;

// The window's navigator; "Объект не действителен" once the window or the
// owner is gone.
TEditWindowNavigator& WindowNavigatorOf(TChildIntf& intf, const QPointer<TEditWindow>& window);

// The four IKorvoNavigator members sent to the window's navigator; Navigate
// adds nothing to the window's view history.
template <class Base> class TWindowNavigatorOf : public Base {
public:
    template <class... Args>
    explicit TWindowNavigatorOf(TEditWindow* window, Args&&... args)
        : Base(std::forward<Args>(args)...), window_(window) {}

    TEditWindowNavigator& WindowNavigator() { return WindowNavigatorOf(*this, window_); }

    void Navigate(const Geomet::TDPoint& center, double zoomScale) override;
    void ZoomToFitPaperRect(const Geomet::TDRect& rect) override;
    void ZoomToFitWorldRect(const Geomet::TDRect& rect) override;
    void FitWorldBounds(const Geomet::TDRect& rect, int32_t fitMode) override;

protected:
    ~TWindowNavigatorOf() override = default;

private:
    QPointer<TEditWindow> window_;
};

extern template class TWindowNavigatorOf<TSurfaceNavigator>;
extern template class TWindowNavigatorOf<TSurfaceMatrixProjectionNavigator>;

class TKorvoNavigator : public TWindowNavigatorOf<TSurfaceNavigator> {
public:
    TKorvoNavigator(ComPtr<IUnknown> owner, TEditWindow& window);

protected:
    ~TKorvoNavigator() override = default;
};

// The window's navigator taken as a TMatrixProjectionNavigator; angles in radians.
class TKorvoMatrixProjectionNavigator : public TWindowNavigatorOf<TSurfaceMatrixProjectionNavigator> {
public:
    TKorvoMatrixProjectionNavigator(ComPtr<IUnknown> owner, TEditWindow& window);

    TMatrixProjectionNavigator& MatrixNavigator();

    Geomet::TDPoint CurrentCenter() override;
    double CurrentZoomScale() override;
    double CurrentXAngle() override;
    bool CurrentYMirror() override;
    // Rebuilds the projection about the same centre and scale.
    void SetXAngle(double angle) override;
    void SetYMirror(bool mirror) override;

protected:
    ~TKorvoMatrixProjectionNavigator() override = default;
};

// Draws into the project map window: screen device, the window's theme,
// paint options with access checks and quality 2, the window's paint canvas
// (the off-screen one while the window paints) and device at each call.
class TProjectMapWindowPaintSurface : public TKorvoPaintSurface {
public:
    TProjectMapWindowPaintSurface(ComPtr<IUnknown> owner, TProjectMapWindow& window);

    TProjectMapWindow& Window();
    TPaintParams GetPaintParams() override;

protected:
    ~TProjectMapWindowPaintSurface() override = default;

private:
    QPointer<TProjectMapWindow> window_;
};

class TKorvoMapWindow : public TKorvoIntf, public IChildOwner, public IKorvoMapWindow {
public:
    TKorvoMapWindow(TDbIntfs& registry, ComPtr<IUnknown> owner, TProjectMapWindow& window);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    // "Объект не действителен" once the window or the owner is gone.
    TProjectMapWindow& Window();

    // Made on the first request and kept while held.
    ComPtr<IDispatch> Surface();
    ComPtr<IDispatch> Navigator();
    // The event being dispatched in the window is handled: the editors
    // after the script editors and the window skip it.
    void StopHandler();
    // The style from the database's styles, Flags cut to its low 2 bits;
    // the provider's and the layer editor's errors pass through.
    void StartObjectCreation(const std::string& styleID, int32_t flags);
    void StartShapeCreation(const std::string& objectID, const std::string& styleID, int32_t flags);
    // The window's 16-bit cursor number, widened.
    int32_t Cursor();
    void SetCursor(int32_t cursor);
    void Invalidate();
    // World corners (zecsWorld) are projected to paper first; the paper
    // rectangle covering them is invalidated grown by a pixel.
    void InvalidateRect(const Geomet::TDRect& rect, int32_t coordinateSpace);

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoMapWindow() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<TProjectMapWindow> window_;
    TChildIntf* surface_ = nullptr;   // not counted; cleared when it goes
    TChildIntf* navigator_ = nullptr; // not counted; cleared when it goes
};

// Start-up: the unit's interfaces and enumerations in the "Korvo" library.
void RegisterKorvoMapWindowTypes();

} // namespace korvo
