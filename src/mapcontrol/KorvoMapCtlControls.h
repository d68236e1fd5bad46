// TKorvoMapCtlControl: the COM face of the map control. It makes the host
// form TKorvoMapControl as its window, answers IKorvoMapCtlControl by
// converting COM values to the form's and back, forwards the form's 37
// events to the host's IKorvoMapCtlControlEvents sink by dispatch id, and
// answers the OLE control interfaces a container needs: placing its window,
// saving and loading the form's published properties (never the two
// passwords), naming its property page and its class information.
// Main thread only.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "mapcontrol/KorvoMapCtlTLB.h"
#include "platform/ConnectionPoints.h"
#include "platform/OleControls.h"

namespace korvo {

// A persisted property: its name (also in a bag), its dispatch id and type;
// an enumeration kept in one byte takes only values whose low byte is 0..127.
struct TMapCtlStoredProperty {
    const char* Name;
    DISPID DispId;
    TVarType Type;
    bool EnumerationByte = false;
};
// The properties a host's saved state holds, in saving order.
const std::vector<TMapCtlStoredProperty>& MapCtlStoredProperties();
// Finds the stored value of a property; false when there is none.
using TMapCtlStoredReader = std::function<bool(const TMapCtlStoredProperty& property, Variant& value)>;

class TKorvoMapCtlControl final : public TAutoIntfRefObject,
                                  public IKorvoMapCtlControl,
                                  public IKorvoMapCtlControlAccess,
                                  public IConnectionPointContainer,
                                  public IOleObject,
                                  public IOleInPlaceObject,
                                  public IPersistPropertyBag,
                                  public IPersistStreamInit,
                                  public ISpecifyPropertyPages,
                                  public IProvideClassInfo2 {
public:
    // Makes the form (parentless and hidden until a container places it)
    // and binds its events (InitializeControl).
    TKorvoMapCtlControl();

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    // The objects of the class alive in this module.
    static int32_t ObjectCount() noexcept { return objectCount_.load(); }

    TKorvoMapControl& Control() const;
    // The host's event sink: the first connected to the events' point; nil without one.
    ComPtr<IDispatch> Events() const;

    // ---- members of IKorvoMapCtlControl with more than a forwarding
    ComPtr<IDispatch> CreateObject(int32_t aType, const Variant& aParams);
    ComPtr<IDispatch> QueryDbList(const std::string& serverName);
    ComPtr<IDispatch> Korvo() const;
    void AboutBox();

    // ---- IKorvoMapCtlControlAccess
    TKorvoMapControl* GetControl() override { return form_.data(); }
    // ---- IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    // ---- IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    HRESULT Close(uint32_t saveOption) override;
    HRESULT DoVerb(int32_t verb, IOleClientSite* site, OLE_WINDOW parent) override;
    HRESULT GetUserClassID(CLSID* clsid) override;
    HRESULT SetExtent(int32_t width, int32_t height) override;
    // ---- IOleInPlaceObject
    HRESULT GetWindow(OLE_WINDOW* window) override;
    HRESULT InPlaceDeactivate() override;
    // ---- IPersistPropertyBag and IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT InitNew() override;
    // A value of a wrong type fails with DISP_E_TYPEMISMATCH, an enumeration
    // its put refuses with DISP_E_OVERFLOW; either changes nothing.
    HRESULT Load(IPropertyBag* bag) override;
    HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, bool clearDirty) override;
    // ---- ISpecifyPropertyPages (DefinePropertyPages)
    HRESULT GetPages(std::vector<CLSID>* pages) override;
    // ---- IProvideClassInfo2
    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT GetGUID(uint32_t kind, TGUID* guid) override;
    HRESULT GetSourceTypeInfo(ITypeInfo** info) override;

protected:
    ~TKorvoMapCtlControl() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void InitializeControl();
    // Invokes the event's dispatch id on the host's sink; a failure raises.
    void FireEvent(DISPID dispId, std::vector<Variant> args) const;
    // The values read converted to the stored properties' types, then set
    // through the members while the form is loading; a value of a wrong
    // type or an enumeration out of its byte fails before anything is set.
    HRESULT LoadStored(const TMapCtlStoredReader& read);
    void SetStored(const std::vector<std::pair<DISPID, Variant>>& values);

    static std::atomic<int32_t> objectCount_;
    QPointer<TKorvoMapControl> form_;
    TConnectionPoints connectionPoints_;
    TConnectionPoint* eventsPoint_ = nullptr;
    ComPtr<IOleClientSite> site_;
};

// The class factory of the control, kept for the module's life.
IClassFactory& MapCtlControlFactory();
// No control or page alive and neither factory locked.
bool MapCtlCanUnloadNow();

} // namespace korvo
