// The event source through which the open database raises script events:
// changes of stored objects (IKorvoDbSysObjectsSink) and of map objects
// (IKorvoDbMapObjectsSink) go to every subscribed sink. The scripting object
// model implements it; the database binds one with TGisDatabase::SetEventSource,
// giving it the database as user data and a callback that turns a stored
// object into its automation object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ComBase.h"

namespace korvo {

class TStoredObject;

// {3F6A2C90-7E14-4B8D-9C55-0A1B2C3D4E71}
constexpr IID IID_IKorvoGlues{0x3F6A2C90, 0x7E14, 0x4B8D, {0x9C, 0x55, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x71}};
// The glues object of one AddGlues event (TKorvoGlues, editing/GisGlues.h):
// late-bound only.
struct IKorvoGlues : IDispatch {
protected:
    ~IKorvoGlues() = default;
};
KORVO_INTERFACE_ID(IKorvoGlues, IID_IKorvoGlues);

// The scripting object types of the stored-object kinds.
enum TKorvoSysObjectType : int32_t {
    zesoArea = 0,
    zesoRefBook = 1,
    zesoRastMap = 2,
    zesoVectMap = 3,
    zesoLayer = 4,
    zesoStyle = 5,
    zesoSemTable = 6,
};

// (user data, stored object) -> its automation object, or nil.
using TStoredObjectIntfCallback = std::function<ComPtr<IDispatch>(void* userData, TStoredObject* object)>;

struct IKorvoEventSource : IUnknown {
    // The binding of a database: its user data and the callback (nil and
    // empty when unbound).
    virtual void SetUserData(void* userData) = 0;
    virtual void SetStoredObjectCallback(TStoredObjectIntfCallback callback) = 0;

    virtual void FireSysObjectWillCreate(TKorvoSysObjectType type, TStoredObject* object) = 0;
    virtual void FireSysObjectCreateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) = 0;
    virtual void FireSysObjectWillUpdate(TKorvoSysObjectType type, TStoredObject* object) = 0;
    virtual void FireSysObjectUpdateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) = 0;
    virtual void FireSysObjectWillDelete(TKorvoSysObjectType type, TStoredObject* object) = 0;
    virtual void FireSysObjectDeleteComplete(TKorvoSysObjectType type, const std::string& id, bool local) = 0;

    virtual void FireMapObjectCreateComplete(const std::string& id, bool local) = 0;
    virtual void FireMapObjectWillUpdate(const std::string& id) = 0;
    virtual void FireMapObjectUpdateComplete(const std::string& id, bool local) = 0;
    virtual void FireMapObjectWillDelete(const std::string& id) = 0;
    virtual void FireMapObjectDeleteComplete(const std::string& id, bool local) = 0;

    // The paint events of the project views ("DbPaint_ProjectWillPaint" ...
    // "DbPaint_LayerPaintComplete"); surface is the paint surface, may be nil.
    virtual void FireDbProjectWillPaint(IDispatch* surface, const std::string& projectID) = 0;
    virtual void FireDbProjectPaintComplete(IDispatch* surface, const std::string& projectID) = 0;
    virtual void FireDbMapWillPaint(IDispatch* surface, const std::string& mapID, bool visible) = 0;
    virtual void FireDbMapPaintComplete(IDispatch* surface, const std::string& mapID, bool visible) = 0;
    virtual void FireDbLayerWillPaint(IDispatch* surface, const std::string& layerID, bool visible) = 0;
    virtual void FireDbLayerPaintComplete(IDispatch* surface, const std::string& layerID, bool visible) = 0;
    // The database's own paint events ("DbPaint_WillPaint", "DbPaint_PaintComplete")
    // and the map window's ("MapWindow_WillPaint", "MapWindow_PaintComplete"),
    // raised by the map window's incremental painting. Nothing by default.
    virtual void FireDbWillPaint(IDispatch* /*surface*/) {}
    virtual void FireDbPaintComplete(IDispatch* /*surface*/) {}
    virtual void FireMapWindowWillPaint(IDispatch* /*surface*/) {}
    virtual void FireMapWindowPaintComplete(IDispatch* /*surface*/) {}

    // The map window's input and painting for the map-editor sinks: keys,
    // mouse buttons and shift states as the window got them, device
    // coordinates; Paint at each window paint, RepaintDragging with the
    // overlays. Nothing by default.
    virtual void FireMapEditorsKeyDown(int32_t /*key*/, int32_t /*shift*/) {}
    virtual void FireMapEditorsKeyUp(int32_t /*key*/, int32_t /*shift*/) {}
    virtual void FireMapEditorsMouseDown(int32_t /*button*/, int32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void FireMapEditorsMouseMove(int32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void FireMapEditorsMouseUp(int32_t /*button*/, int32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void FireMapEditorsPaint(IDispatch* /*surface*/) {}
    virtual void FireMapEditorsRepaintDragging(IDispatch* /*surface*/) {}
    // The map window's view changed (zoom, scroll, rotation, size), for the
    // map-window sinks. Nothing by default.
    virtual void FireMapWindowViewChangeComplete() {}
    // The glue finder asks the map-editor sinks for snapping points around
    // the world point (x, y). Nothing by default.
    virtual void FireMapEditorsAddGlues(IKorvoGlues* /*glues*/, double /*x*/, double /*y*/, double /*radius*/) {}

    // The main window's events for the application sinks. Nothing by default.
    virtual void FireAppOpenDbComplete() {}
    virtual void FireAppDbWillClose() {}
    virtual void FireAppOpenProjectComplete() {}
    virtual void FireAppProjectWillClose() {}
    virtual void FireAppLayerActivateComplete() {}
    virtual void FireAppSelectionChangeComplete() {}
    virtual void FireAppStateChangeComplete() {}

protected:
    ~IKorvoEventSource() = default;
};
// {8E3C2A71-5B9D-4F16-A0C4-7D21E6B9F352}
KORVO_INTERFACE_ID(IKorvoEventSource,
                   (IID{0x8E3C2A71, 0x5B9D, 0x4F16, {0xA0, 0xC4, 0x7D, 0x21, 0xE6, 0xB9, 0xF3, 0x52}}));

} // namespace korvo
