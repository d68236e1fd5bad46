// The data-exchange records and interfaces that the clipboard and drag and
// drop pass between programs: FORMATETC, STGMEDIUM, DVTARGETDEVICE, the data
// object with its format enumerator, the data advise holder, and the device
// contexts a data object draws with (CreateDC: "DISPLAY" is the screen, any
// other device names a printer of the installed printer source).
// OleSetClipboard puts a data object's CF_BITMAP on the Qt clipboard as an
// image. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ComBase.h"
#include "platform/gdi/Gdi.h"
#include "platform/print/PrinterSources.h"

namespace korvo {

constexpr uint32_t DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8;
constexpr uint32_t TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8,
                   TYMED_GDI = 16, TYMED_MFPICT = 32, TYMED_ENHMF = 64;
constexpr uint32_t TYMED_ALL = 0x7F;
constexpr uint32_t DATADIR_GET = 1, DATADIR_SET = 2;

constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);

// A target device: the record's size, then the offsets (from the record's
// start, 0 for none) of its zero-terminated UTF-8 driver, device and port
// names and of its device-mode block, then the data they point into.
struct DVTARGETDEVICE {
    uint32_t tdSize;
    uint16_t tdDriverNameOffset;
    uint16_t tdDeviceNameOffset;
    uint16_t tdPortNameOffset;
    uint16_t tdExtDevmodeOffset;
    uint8_t tdData[1];
};

struct FORMATETC {
    uint32_t cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    uint32_t dwAspect = 0;
    int32_t lindex = -1;
    uint32_t tymed = 0;
};

// A medium; with TYMED_GDI its bitmap belongs to the receiver unless
// pUnkForRelease is set.
struct STGMEDIUM {
    uint32_t tymed = TYMED_NULL;
    HBITMAP hBitmap = 0;
    void* hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};
// Frees what the medium holds (its bitmap) or releases pUnkForRelease.
void ReleaseStgMedium(STGMEDIUM& medium);

struct IAdviseSink : IUnknown {
    virtual void OnDataChange(const FORMATETC& format, const STGMEDIUM& medium) = 0;

protected:
    ~IAdviseSink() = default;
};

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(uint32_t count, FORMATETC* entries, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** result) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

// One advise connection: its format, flags, sink and number. The sink an
// enumerator hands out carries a reference the caller releases.
struct STATDATA {
    FORMATETC formatetc;
    uint32_t advf = 0;
    IAdviseSink* pAdvSink = nullptr;
    uint32_t dwConnection = 0;
};

// The advise connections of a holder.
struct IEnumSTATDATA : IUnknown {
    // S_OK when count entries were copied, else S_FALSE.
    virtual HRESULT Next(uint32_t count, STATDATA* entries, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATDATA** result) = 0;

protected:
    ~IEnumSTATDATA() = default;
};

struct IDataObject : IUnknown {
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* formatIn, FORMATETC* formatOut) = 0;
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) = 0;
    virtual HRESULT EnumFormatEtc(uint32_t direction, IEnumFORMATETC** result) = 0;
    virtual HRESULT DAdvise(const FORMATETC* format, uint32_t flags, IAdviseSink* sink, uint32_t* connection) = 0;
    virtual HRESULT DUnadvise(uint32_t connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** result) = 0;

protected:
    ~IDataObject() = default;
};

struct IDataAdviseHolder : IUnknown {
    virtual HRESULT Advise(IDataObject* data, const FORMATETC* format, uint32_t flags, IAdviseSink* sink,
                           uint32_t* connection) = 0;
    // OLE_E_NOCONNECTION for a connection it does not hold.
    virtual HRESULT Unadvise(uint32_t connection) = 0;
    // An enumerator over the connections held now.
    virtual HRESULT EnumAdvise(IEnumSTATDATA** result) = 0;
    // Every sink hears OnDataChange with the data's rendering of its format
    // (an empty medium when that fails).
    virtual HRESULT SendOnDataChange(IDataObject* data, uint32_t reserved, uint32_t flags) = 0;

protected:
    ~IDataAdviseHolder() = default;
};

constexpr IID IID_IEnumFORMATETC{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IAdviseSink{0x0000010F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IEnumSTATDATA{0x00000105, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDataAdviseHolder{0x00000110, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(IEnumFORMATETC, IID_IEnumFORMATETC);
KORVO_INTERFACE_ID(IDataObject, IID_IDataObject);
KORVO_INTERFACE_ID(IAdviseSink, IID_IAdviseSink);
KORVO_INTERFACE_ID(IEnumSTATDATA, IID_IEnumSTATDATA);
KORVO_INTERFACE_ID(IDataAdviseHolder, IID_IDataAdviseHolder);

HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder);

// A device context: driver or device "DISPLAY" is the screen, else device
// names a printer of the installed printer source, with its own settings
// and over them the fields deviceMode (when given) sets. 0 when none can
// be made; freed with DeleteDC.
HDC CreateDC(const std::string& driver, const std::string& device, const TDeviceMode* deviceMode);

// The data object's CF_BITMAP (TYMED_GDI) as the Qt clipboard's image; nil
// empties the clipboard. E_FAIL without an application, else the data's
// answer.
HRESULT OleSetClipboard(IDataObject* data);

} // namespace korvo
