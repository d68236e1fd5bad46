// The map control's own type library "KorvoMapCtl" (resource 1 of the
// control's library): the identifiers of the library, its coclass, its
// interfaces and enumerations, the property page and the private interface
// through which the page reaches the control's window; the dispatch ids of
// the 37 events; and the library built from the tables of the control and
// of the database list. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "base/ApplicationTypeLibs.h"
#include "mapcontrol/KorvoMapComps.h"

namespace korvo {

constexpr int32_t MapCtlTypeLibIndex = 1;

// {4F1E6A52-93C1-4B7D-A0E4-2C6D1B8F7A31}
constexpr TGUID LIBID_KorvoMapCtl{
    0x4F1E6A52, 0x93C1, 0x4B7D, {0xA0, 0xE4, 0x2C, 0x6D, 0x1B, 0x8F, 0x7A, 0x31}};
// {B2C47E19-5D3A-4E86-9F21-7A0C3E5D9B42}
constexpr IID IID_IKorvoMapCtlControl{
    0xB2C47E19, 0x5D3A, 0x4E86, {0x9F, 0x21, 0x7A, 0x0C, 0x3E, 0x5D, 0x9B, 0x42}};
// {C81D5A3E-2F64-4B97-8E10-5B3A9D2C6E53}
constexpr IID DIID_IKorvoMapCtlControlEvents{
    0xC81D5A3E, 0x2F64, 0x4B97, {0x8E, 0x10, 0x5B, 0x3A, 0x9D, 0x2C, 0x6E, 0x53}};
// {D93F6B4A-7E25-4C18-B3D9-6C4B0E1F8A64}
constexpr CLSID CLASS_KorvoMapCtlControl{
    0xD93F6B4A, 0x7E25, 0x4C18, {0xB3, 0xD9, 0x6C, 0x4B, 0x0E, 0x1F, 0x8A, 0x64}};
// {E1A47C5B-8B36-4D29-A4EA-7D5C1F209B75}
constexpr CLSID CLASS_MapCtlPropPage{
    0xE1A47C5B, 0x8B36, 0x4D29, {0xA4, 0xEA, 0x7D, 0x5C, 0x1F, 0x20, 0x9B, 0x75}};
// {F2B58D6C-9C47-4E3A-B5FB-8E6D2031AC86}
constexpr IID IID_IKorvoMapCtlControlAccess{
    0xF2B58D6C, 0x9C47, 0x4E3A, {0xB5, 0xFB, 0x8E, 0x6D, 0x20, 0x31, 0xAC, 0x86}};
// {0A3C69E7-AD58-4F4B-86AC-9F7E3142BD97}
constexpr TGUID GUID_TKorvoSemLogon{
    0x0A3C69E7, 0xAD58, 0x4F4B, {0x86, 0xAC, 0x9F, 0x7E, 0x31, 0x42, 0xBD, 0x97}};
// {1B4D7AF8-BE69-405C-97BD-A08F4253CEA8}
constexpr TGUID GUID_TKorvoMapWindowMode{
    0x1B4D7AF8, 0xBE69, 0x405C, {0x97, 0xBD, 0xA0, 0x8F, 0x42, 0x53, 0xCE, 0xA8}};

enum TKorvoSemLogon : int32_t { slNoneOrInteractive = 0, slSameAsGis = 1, slExplicitly = 2 };
enum TKorvoMapWindowMode : int32_t { mwView = 0, mwSelect = 1, mwEdit = 2 };

struct IKorvoMapCtlControl : IDispatch {
protected:
    ~IKorvoMapCtlControl() = default;
};
KORVO_INTERFACE_ID(IKorvoMapCtlControl, IID_IKorvoMapCtlControl);

// The private interface of the control object: its window.
struct IKorvoMapCtlControlAccess : IUnknown {
    virtual TKorvoMapControl* GetControl() = 0;

protected:
    ~IKorvoMapCtlControlAccess() = default;
};
KORVO_INTERFACE_ID(IKorvoMapCtlControlAccess, IID_IKorvoMapCtlControlAccess);

// The events' dispatch ids, in the order of KORVO_MAP_CONTROL_EVENTS.
inline constexpr std::array<DISPID, 37> KorvoMapCtlEventDispIds{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 18, 19, 20,
    21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 17, 33, 34, 35, 36, 37, 38};

// The "KorvoMapCtl" library: its tables, and the library loaded once.
TTypeLibTables& MapCtlTypeLibTables();
ComPtr<ITypeLib> GetMapCtlTypeLib();
// The type information of the events interface.
ComPtr<ITypeInfo> MapCtlEventsTypeInfo();

// The control interface's table (KorvoMapCtlControls.cpp).
TApplicationTypes KorvoMapCtlControlTypes();

} // namespace korvo
