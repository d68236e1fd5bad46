// The program's automation events: six outgoing sink interfaces of the
// "Korvo" library and TKorvoEventSource, the one object that raises them.
//
// Outside clients advise their own sinks on the source's connection points;
// scripts are served by six built-in sink dispatchers, advised first on each
// point when the source is made, which call every bound script procedure
// named after the event ("DbPaint_WillPaint", "MapEditors_MouseDown", ...).
// A fire operation calls every subscriber of its point in advise order; a
// failure result stops the event there and raises to the code that fired it.
// A dispatcher's failing script procedure raises, goes to the error manager
// or is swallowed, depending on the event.
//
// The open database binds the source (TGisDatabase::SetEventSource), which
// gives it the callback that turns a stored object into its automation
// object. Script runs are bound by their modules (ConnectScript) and unbound
// when their context card's number is released.
//
// RegisterKorvoEventTypes is the unit's start-up: it adds the sink
// interfaces and enumerations to the "Korvo" library; a source can only be
// made after it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "model/KorvoEventSources.h"
#include "scripting/ZeEvents.h"

namespace korvo {

// A COM boolean as the sinks receive it: -1 true, 0 false.
using TKorvoBool = int16_t;
constexpr TKorvoBool KorvoTrue = -1;
constexpr TKorvoBool KorvoFalse = 0;

// TKorvoShiftState flags.
constexpr int32_t zessShift = 1, zessAlt = 2, zessCtrl = 4, zessLeft = 8, zessRight = 16, zessMiddle = 32,
                  zessDouble = 64;
// TKorvoMouseButton.
constexpr int32_t zembLeft = 0, zembRight = 1, zembMiddle = 2;

// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F01}
constexpr IID IID_IKorvoApplicationSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x01}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F02}
constexpr IID IID_IKorvoDbPaintSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x02}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F03}
constexpr IID IID_IKorvoDbSysObjectsSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x03}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F04}
constexpr IID IID_IKorvoDbMapObjectsSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x04}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F05}
constexpr IID IID_IKorvoMapWindowSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x05}};
// {5C1E7A20-3D94-4B6F-8A21-9E0D4C7B3F06}
constexpr IID IID_IKorvoMapEditorsSink{
    0x5C1E7A20, 0x3D94, 0x4B6F, {0x8A, 0x21, 0x9E, 0x0D, 0x4C, 0x7B, 0x3F, 0x06}};

// The sink interfaces, methods in dispatch-id order. Texts are UTF-8;
// surfaces are IKorvoPaintSurface objects.
struct IKorvoApplicationSink : IDispatch {
    virtual HRESULT OpenDbComplete() = 0;          // 1
    virtual HRESULT DbWillClose() = 0;             // 2
    virtual HRESULT OpenProjectComplete() = 0;     // 3
    virtual HRESULT ProjectWillClose() = 0;        // 4
    virtual HRESULT LayerActivateComplete() = 0;   // 5
    virtual HRESULT SelectionChangeComplete() = 0; // 6
    virtual HRESULT StateChangeComplete() = 0;     // 7

protected:
    ~IKorvoApplicationSink() = default;
};

struct IKorvoDbPaintSink : IDispatch {
    virtual HRESULT WillPaint(IDispatch* aSurface) = 0;                                           // 1
    virtual HRESULT PaintComplete(IDispatch* aSurface) = 0;                                       // 2
    virtual HRESULT ProjectWillPaint(IDispatch* aSurface, const std::string& aProjectID) = 0;     // 3
    virtual HRESULT ProjectPaintComplete(IDispatch* aSurface, const std::string& aProjectID) = 0; // 4
    virtual HRESULT MapWillPaint(IDispatch* aSurface, const std::string& aMapID,
                                 TKorvoBool aVisible) = 0; // 5
    virtual HRESULT MapPaintComplete(IDispatch* aSurface, const std::string& aMapID,
                                     TKorvoBool aVisible) = 0; // 6
    virtual HRESULT LayerWillPaint(IDispatch* aSurface, const std::string& aLayerID,
                                   TKorvoBool aVisible) = 0; // 7
    virtual HRESULT LayerPaintComplete(IDispatch* aSurface, const std::string& aLayerID,
                                       TKorvoBool aVisible) = 0; // 8

protected:
    ~IKorvoDbPaintSink() = default;
};

struct IKorvoDbSysObjectsSink : IDispatch {
    virtual HRESULT WillCreate(int32_t aSysObjectType, IDispatch* aSysObject) = 0;                     // 1
    virtual HRESULT CreateComplete(int32_t aSysObjectType, IDispatch* aSysObject, TKorvoBool aMy) = 0; // 2
    virtual HRESULT WillUpdate(int32_t aSysObjectType, IDispatch* aSysObject) = 0;                     // 3
    virtual HRESULT UpdateComplete(int32_t aSysObjectType, IDispatch* aSysObject, TKorvoBool aMy) = 0; // 4
    virtual HRESULT WillDelete(int32_t aSysObjectType, IDispatch* aSysObject) = 0;                     // 5
    virtual HRESULT DeleteComplete(int32_t aSysObjectType, const std::string& aSysObjectID,
                                   TKorvoBool aMy) = 0; // 6

protected:
    ~IKorvoDbSysObjectsSink() = default;
};

// No method of id 1: map objects have no event before their creation.
struct IKorvoDbMapObjectsSink : IDispatch {
    virtual HRESULT CreateComplete(const std::string& aMapObjectID, TKorvoBool aMy) = 0; // 2
    virtual HRESULT WillUpdate(const std::string& aMapObjectID) = 0;                     // 3
    virtual HRESULT UpdateComplete(const std::string& aMapObjectID, TKorvoBool aMy) = 0; // 4
    virtual HRESULT WillDelete(const std::string& aMapObjectID) = 0;                     // 5
    virtual HRESULT DeleteComplete(const std::string& aMapObjectID, TKorvoBool aMy) = 0; // 6

protected:
    ~IKorvoDbMapObjectsSink() = default;
};

struct IKorvoMapWindowSink : IDispatch {
    virtual HRESULT WillPaint(IDispatch* aSurface) = 0;     // 1
    virtual HRESULT PaintComplete(IDispatch* aSurface) = 0; // 2
    virtual HRESULT ViewChangeComplete() = 0;               // 3

protected:
    ~IKorvoMapWindowSink() = default;
};

struct IKorvoMapEditorsSink : IDispatch {
    virtual HRESULT Paint(IDispatch* aSurface) = 0;                                         // 1
    virtual HRESULT MouseMove(int32_t aShift, int32_t aX, int32_t aY) = 0;                  // 2
    virtual HRESULT MouseDown(int32_t aButton, int32_t aShift, int32_t aX, int32_t aY) = 0; // 3
    virtual HRESULT MouseUp(int32_t aButton, int32_t aShift, int32_t aX, int32_t aY) = 0;   // 4
    virtual HRESULT KeyDown(int32_t aKey, int32_t aShift) = 0;                              // 5
    virtual HRESULT KeyUp(int32_t aKey, int32_t aShift) = 0;                                // 6
    virtual HRESULT AddGlues(double aX, double aY, double aRadius, IKorvoGlues* aGlues) = 0; // 7
    virtual HRESULT RepaintDragging(IDispatch* Surface) = 0;                                // 8

protected:
    ~IKorvoMapEditorsSink() = default;
};

KORVO_INTERFACE_ID(IKorvoApplicationSink, IID_IKorvoApplicationSink);
KORVO_INTERFACE_ID(IKorvoDbPaintSink, IID_IKorvoDbPaintSink);
KORVO_INTERFACE_ID(IKorvoDbSysObjectsSink, IID_IKorvoDbSysObjectsSink);
KORVO_INTERFACE_ID(IKorvoDbMapObjectsSink, IID_IKorvoDbMapObjectsSink);
KORVO_INTERFACE_ID(IKorvoMapWindowSink, IID_IKorvoMapWindowSink);
KORVO_INTERFACE_ID(IKorvoMapEditorsSink, IID_IKorvoMapEditorsSink);

// Error-manager texts of failing script handlers.
inline constexpr const char* kKorvoNoticesCategory = "Оповещения";
inline constexpr const char* kLayerActivateFailedText = "При активации слоя возникла ошибка.";
inline constexpr const char* kEventHandlersCategory = "Обработчики событий";
inline constexpr const char* kPaintCompleteFailedText = "При обработке события PaintComplete возникла ошибка";
inline constexpr const char* kFixHandlerAction = "Исправить";

// The source of the six sink interfaces. Connection points, dispatchers and
// catalogue groups are kept in the same order: application, database paint,
// stored objects, map objects, map window, map editors.
class TKorvoEventSource final : public TZeEventSource, public IKorvoEventSource {
public:
    // controller: the owning application object (not counted); cards: its
    // context-card list, whose released numbers unbind script runs.
    TKorvoEventSource(IUnknown* controller, TContextCards* cards);

    KORVO_FORWARD_IUNKNOWN(TZeEventSource)

    // The binding of a database.
    void SetUserData(void* userData) override { userData_ = userData; }
    void SetStoredObjectCallback(TStoredObjectIntfCallback callback) override {
        onGetObjectIntf_ = std::move(callback);
    }
    // The automation object of object through the bound callback; nil without one.
    ComPtr<IDispatch> GetObjectIntf(TStoredObject* object) const;

    void FireAppOpenDbComplete() override;
    void FireAppDbWillClose() override;
    void FireAppOpenProjectComplete() override;
    void FireAppProjectWillClose() override;
    void FireAppLayerActivateComplete() override;
    void FireAppSelectionChangeComplete() override;
    void FireAppStateChangeComplete() override;

    void FireDbWillPaint(IDispatch* surface) override;
    void FireDbPaintComplete(IDispatch* surface) override;
    void FireDbProjectWillPaint(IDispatch* surface, const std::string& projectID) override;
    void FireDbProjectPaintComplete(IDispatch* surface, const std::string& projectID) override;
    void FireDbMapWillPaint(IDispatch* surface, const std::string& mapID, bool visible) override;
    void FireDbMapPaintComplete(IDispatch* surface, const std::string& mapID, bool visible) override;
    void FireDbLayerWillPaint(IDispatch* surface, const std::string& layerID, bool visible) override;
    void FireDbLayerPaintComplete(IDispatch* surface, const std::string& layerID, bool visible) override;

    void FireSysObjectWillCreate(TKorvoSysObjectType type, TStoredObject* object) override;
    void FireSysObjectCreateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) override;
    void FireSysObjectWillUpdate(TKorvoSysObjectType type, TStoredObject* object) override;
    void FireSysObjectUpdateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) override;
    void FireSysObjectWillDelete(TKorvoSysObjectType type, TStoredObject* object) override;
    void FireSysObjectDeleteComplete(TKorvoSysObjectType type, const std::string& id, bool local) override;

    void FireMapObjectCreateComplete(const std::string& id, bool local) override;
    void FireMapObjectWillUpdate(const std::string& id) override;
    void FireMapObjectUpdateComplete(const std::string& id, bool local) override;
    void FireMapObjectWillDelete(const std::string& id) override;
    void FireMapObjectDeleteComplete(const std::string& id, bool local) override;

    void FireMapWindowWillPaint(IDispatch* surface) override;
    void FireMapWindowPaintComplete(IDispatch* surface) override;
    void FireMapWindowViewChangeComplete() override;

    void FireMapEditorsPaint(IDispatch* surface) override;
    void FireMapEditorsRepaintDragging(IDispatch* surface) override;
    void FireMapEditorsMouseMove(int32_t shift, int32_t x, int32_t y) override;
    void FireMapEditorsMouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) override;
    void FireMapEditorsMouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) override;
    void FireMapEditorsKeyDown(int32_t key, int32_t shift) override;
    void FireMapEditorsKeyUp(int32_t key, int32_t shift) override;
    void FireMapEditorsAddGlues(IKorvoGlues* glues, double x, double y, double radius) override;

protected:
    ~TKorvoEventSource() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // call(sink) on every subscriber of Intf's point, in advise order; a
    // subscriber without Intf raises EIntfCastError, a failure result
    // raises through OleCheck and ends the event.
    template <class Intf, class Call> void FireEach(Call&& call);

    void* userData_ = nullptr;
    TStoredObjectIntfCallback onGetObjectIntf_;
};

// Start-up: the sink interfaces and enumerations in the "Korvo" library.
void RegisterKorvoEventTypes();

} // namespace korvo
