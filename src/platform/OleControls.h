// The OLE control interfaces a container and an embedded control speak:
// the object and its sites, in-place activation, persistence through a
// property bag or a stream, property pages and class information. Window
// handles are Qt window ids (QWidget::winId) carried as integers. Only the
// members this system's control and its hosts use are declared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/ComStreams.h"

namespace korvo {

using OLE_WINDOW = uintptr_t;

// Dispatch ids of the stock members of a control.
constexpr DISPID DISPID_ENABLED = -514;
constexpr DISPID DISPID_ABOUTBOX = -552;

// Failures of a library's registration entry points.
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

constexpr int32_t OLEIVERB_SHOW = -1;
constexpr int32_t OLEIVERB_INPLACEACTIVATE = -5;
constexpr uint32_t OLECLOSE_NOSAVE = 1;

struct IOleClientSite : IUnknown {
    // Asks the container to show the object's window.
    virtual HRESULT ShowObject() = 0;

protected:
    ~IOleClientSite() = default;
};

struct IOleInPlaceSite : IOleClientSite {
    // The container's window that parents the object's window.
    virtual HRESULT GetWindow(OLE_WINDOW* window) = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;

protected:
    ~IOleInPlaceSite() = default;
};

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    // Hides the object's window and drops the site.
    virtual HRESULT Close(uint32_t saveOption) = 0;
    // OLEIVERB_SHOW and OLEIVERB_INPLACEACTIVATE place the object's window
    // into parent (or the site's window when parent is 0) and show it.
    virtual HRESULT DoVerb(int32_t verb, IOleClientSite* site, OLE_WINDOW parent) = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    // The size of the object's window in pixels.
    virtual HRESULT SetExtent(int32_t width, int32_t height) = 0;

protected:
    ~IOleObject() = default;
};

struct IOleInPlaceObject : IUnknown {
    // The object's own window; E_FAIL before it has one.
    virtual HRESULT GetWindow(OLE_WINDOW* window) = 0;
    virtual HRESULT InPlaceDeactivate() = 0;

protected:
    ~IOleInPlaceObject() = default;
};

// Named values of a container's saved state.
struct IPropertyBag : IUnknown {
    // E_INVALIDARG when the bag has no value of that name.
    virtual HRESULT Read(const std::string& name, Variant* value) = 0;
    virtual HRESULT Write(const std::string& name, const Variant& value) = 0;

protected:
    ~IPropertyBag() = default;
};

struct IPersistPropertyBag : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag) = 0;
    virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;

protected:
    ~IPersistPropertyBag() = default;
};

struct IPersistStreamInit : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;

protected:
    ~IPersistStreamInit() = default;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

struct IPropertyPage : IUnknown {
    // The objects the page acts on; 0 and nil drop them.
    virtual HRESULT SetObjects(uint32_t count, IUnknown* const* objects) = 0;
    // Makes the page's window inside parent.
    virtual HRESULT Activate(OLE_WINDOW parent) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetTitle(std::string* title) = 0;
    virtual HRESULT Apply() = 0;

protected:
    ~IPropertyPage() = default;
};

constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IUnknown {
    // The type information of the object's default interface.
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the interface of its events.
    virtual HRESULT GetGUID(uint32_t kind, TGUID* guid) = 0;
    // The type information of the events' interface (the type libraries
    // here describe no coclasses to find it from).
    virtual HRESULT GetSourceTypeInfo(ITypeInfo** info) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

constexpr IID IID_IOleClientSite{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IOleInPlaceSite{0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IOleObject{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IOleInPlaceObject{0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IPropertyBag{0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID IID_IPersistPropertyBag{
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID IID_IPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
constexpr IID IID_ISpecifyPropertyPages{
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IPropertyPage{0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IProvideClassInfo2{
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
KORVO_INTERFACE_ID(IOleClientSite, IID_IOleClientSite);
KORVO_INTERFACE_ID(IOleInPlaceSite, IID_IOleInPlaceSite);
KORVO_INTERFACE_ID(IOleObject, IID_IOleObject);
KORVO_INTERFACE_ID(IOleInPlaceObject, IID_IOleInPlaceObject);
KORVO_INTERFACE_ID(IPropertyBag, IID_IPropertyBag);
KORVO_INTERFACE_ID(IPersistPropertyBag, IID_IPersistPropertyBag);
KORVO_INTERFACE_ID(IPersistStreamInit, IID_IPersistStreamInit);
KORVO_INTERFACE_ID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages);
KORVO_INTERFACE_ID(IPropertyPage, IID_IPropertyPage);
KORVO_INTERFACE_ID(IProvideClassInfo2, IID_IProvideClassInfo2);

} // namespace korvo
