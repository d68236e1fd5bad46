// The automation objects of the open project view: the project view object
// (IKorvoProjectView), its map, layer and style views (IKorvoMapView,
// IKorvoLayerView, IKorvoStyleView) and their collections (IKorvoMapViews,
// IKorvoLayerViews, IKorvoStyleViews). They are thin wrappers: every
// property reads or changes the view object, and every stored object they
// hand out is the database's automation object from its registry.
//
// Invariants: for one project view object there is at most one wrapper per
// map, layer and style view. Every wrapper is a child of the project view
// object (so it lives while any wrapper does); the project view object
// keeps an uncounted list of them, and a wrapper that goes tells it. A
// collection is cached by its master (the project view object, a map view,
// a layer view) and clears the cache when it goes. A wrapper whose view
// object has gone (the project was closed, the map left it) raises
// "Объект не действителен" instead of touching it.
//
// Two kinds exist: the application's, over the main window's project view
// and with its project tree; and the database's (IKorvoDb.GetProjectView),
// which owns a private project view and has no tree.
//
// MakeImageFile renders the project into a BMP, JPEG, GIF, PNG or EMF file
// as the map window would, centred on a world point.
//
// RegisterKorvoProjectViewTypes is the unit's start-up: the interfaces in
// the "Korvo" library and the database object's project-view hook. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model/DbIntfs.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TLayerView;
class TMapView;
class TProjectTreeView;
class TProjectView;
class TStyleView;

// A map, layer or style view, or none (as the project tree holds them).
using TProjectViewObject = std::variant<std::monostate, TMapView*, TLayerView*, TStyleView*>;
enum class TProjectViewItemKind : uint8_t { Map, Layer, Style };

// {8148362D-2577-4A1B-B790-B3BCFEF7FD30}
constexpr IID IID_IKorvoProjectView{0x8148362D, 0x2577, 0x4A1B, {0xB7, 0x90, 0xB3, 0xBC, 0xFE, 0xF7, 0xFD, 0x30}};
// {E8E112D7-8904-49C5-81EF-1AE5A3B0A930}
constexpr IID IID_IKorvoMapView{0xE8E112D7, 0x8904, 0x49C5, {0x81, 0xEF, 0x1A, 0xE5, 0xA3, 0xB0, 0xA9, 0x30}};
// {98539D5D-7CC0-4791-8469-DCCF9FE8A593}
constexpr IID IID_IKorvoMapViews{0x98539D5D, 0x7CC0, 0x4791, {0x84, 0x69, 0xDC, 0xCF, 0x9F, 0xE8, 0xA5, 0x93}};
// {6AE5C9C7-7338-41B9-A99C-CBC4F1023B32}
constexpr IID IID_IKorvoLayerView{0x6AE5C9C7, 0x7338, 0x41B9, {0xA9, 0x9C, 0xCB, 0xC4, 0xF1, 0x02, 0x3B, 0x32}};
// {FA42A1C3-3246-48A2-AB0C-9FCA3BD85CB1}
constexpr IID IID_IKorvoLayerViews{0xFA42A1C3, 0x3246, 0x48A2, {0xAB, 0x0C, 0x9F, 0xCA, 0x3B, 0xD8, 0x5C, 0xB1}};
// {9EDB89BC-BD69-4DC9-A12E-01052C22F62A}
constexpr IID IID_IKorvoStyleView{0x9EDB89BC, 0xBD69, 0x4DC9, {0xA1, 0x2E, 0x01, 0x05, 0x2C, 0x22, 0xF6, 0x2A}};
// {1436BCD0-1371-44FC-9352-202D50C5FB7A}
constexpr IID IID_IKorvoStyleViews{0x1436BCD0, 0x1371, 0x44FC, {0x93, 0x52, 0x20, 0x2D, 0x50, 0xC5, 0xFB, 0x7A}};

// clang-format off
struct IKorvoProjectView : IDispatch { protected: ~IKorvoProjectView() = default; };
struct IKorvoMapView : IDispatch { protected: ~IKorvoMapView() = default; };
struct IKorvoMapViews : IDispatch { protected: ~IKorvoMapViews() = default; };
struct IKorvoLayerView : IDispatch { protected: ~IKorvoLayerView() = default; };
struct IKorvoLayerViews : IDispatch { protected: ~IKorvoLayerViews() = default; };
struct IKorvoStyleView : IDispatch { protected: ~IKorvoStyleView() = default; };
struct IKorvoStyleViews : IDispatch { protected: ~IKorvoStyleViews() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoProjectView, IID_IKorvoProjectView);
KORVO_INTERFACE_ID(IKorvoMapView, IID_IKorvoMapView);
KORVO_INTERFACE_ID(IKorvoMapViews, IID_IKorvoMapViews);
KORVO_INTERFACE_ID(IKorvoLayerView, IID_IKorvoLayerView);
KORVO_INTERFACE_ID(IKorvoLayerViews, IID_IKorvoLayerViews);
KORVO_INTERFACE_ID(IKorvoStyleView, IID_IKorvoStyleView);
KORVO_INTERFACE_ID(IKorvoStyleViews, IID_IKorvoStyleViews);

inline constexpr const char* kProjectViewNoProject = "Ошибка получения проекта: проект не открыт.";

class TKorvoProjectView;

// The base of the seven: the project view object's factory, the tree, the
// project view and the surface owner, all shared with the project view object.
class TKorvoProjectViewItem : public TKorvoIntf, public IChildOwner {
public:
    TKorvoProjectViewItem(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> owner,
                          TKorvoProjectView* factory);

    TKorvoProjectView& Factory() const noexcept { return *factory_; }
    TProjectView& ProjectView() const;
    TProjectTreeView* Tree() const;
    // The view object wrapped, for the factory's lookup; nil for the others.
    virtual const void* ViewObject() const { return nullptr; }
    // The ID of a map view's map, a layer view's layer, a style view's
    // style; "NOID" for the others.
    virtual std::string ObjectID() const { return "NOID"; }
    void ChildGoingAway(TChildIntf*) override {}

protected:
    ~TKorvoProjectViewItem() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoProjectView* factory_; // not counted: every item holds it through its owner chain
};

class TKorvoProjectView : public TKorvoProjectViewItem, public IKorvoProjectView {
public:
    // tree: the main window's project tree, or nil; surfaceOwner (nil:
    // none) goes to the paint surfaces; owned: the private project view of
    // the database's wrapper (then view is *owned).
    TKorvoProjectView(TDbIntfs& registry, ComPtr<IUnknown> parent, TProjectView& view, TProjectTreeView* tree,
                      TRefObject* surfaceOwner, std::unique_ptr<TProjectView> owned = nullptr);
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TProjectView& View() const noexcept { return view_; }
    TProjectTreeView* TreeView() const noexcept { return tree_; }
    TRefObject* SurfaceOwner() const noexcept { return surfaceOwner_.Get(); }

    // The one wrapper of a view object (nothing for nil), made on first request.
    ComPtr<IDispatch> ItemIntf(TMapView* mapView);
    ComPtr<IDispatch> ItemIntf(TLayerView* layerView);
    ComPtr<IDispatch> ItemIntf(TStyleView* styleView);
    // The view object while the project view still has it; else "Объект не действителен".
    TMapView& Checked(TMapView* mapView) const;
    TLayerView& Checked(TLayerView* layerView) const;
    TStyleView& Checked(TStyleView* styleView) const;

    // The project's automation object; raises kProjectViewNoProject.
    ComPtr<IDispatch> Project();
    ComPtr<IDispatch> MapViews();
    // The wrapper of the tree's focused node when it is of kind; nothing
    // without a tree.
    ComPtr<IDispatch> SelectedItem(TProjectViewItemKind kind);
    // Focuses and selects the node of the view object of kind with the ID
    // of view's stored object; nothing without a tree.
    void SetSelectedItem(TProjectViewItemKind kind, IDispatch* view);
    void SetActiveMapView(IDispatch* view);
    void SetActiveLayerView(IDispatch* view);
    // Expanded of a view object: its tree node's when the tree has one,
    // else the preference "Раскрыта" of objectID.
    bool Expanded(const TProjectViewObject& object, const std::string& objectID);
    void SetExpanded(const TProjectViewObject& object, const std::string& objectID, bool value);
    void MakeImageFile(int32_t resX, int32_t resY, int32_t sizeX, int32_t sizeY, double centerX, double centerY,
                       double scale, double xAngle, bool yMirror, int32_t bkColor, const std::string& fileName);

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoProjectView() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    template <class TViewObject, class TWrapper> ComPtr<IDispatch> MakeItem(TViewObject* view);

    TProjectView& view_;
    TProjectTreeView* tree_;
    ComPtr<TRefObject> surfaceOwner_;
    std::unique_ptr<TProjectView> owned_;
    std::vector<TKorvoProjectViewItem*> items_; // not counted; each tells when it goes
    TKorvoProjectViewItem* mapViews_ = nullptr; // not counted; it tells when it goes
};

// The projection of MakeImageFile on a device already set: Y flipped when
// asked, world units to paper metres by scale, then a rotation of xAngle
// degrees; the world point center goes to the middle of the device, and
// the clip is the whole device.
void PlaceProjectImage(TDeviceInfo& info, const Geomet::TDPoint& center, double scale, double xAngle, bool yMirror);

// The application's project view object over the main window's project view and tree.
ComPtr<IDispatch> NewKorvoProjectViewIntf(TDbIntfs& registry, ComPtr<IUnknown> parent, TProjectView& view,
                                          TProjectTreeView* tree, TRefObject* surfaceOwner);

// Start-up: the interfaces in the "Korvo" library and IKorvoDb.GetProjectView.
void RegisterKorvoProjectViewTypes();

} // namespace korvo
