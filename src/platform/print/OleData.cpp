// The data-exchange stand-ins (see the header).
#include "platform/print/OleData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Com.h"
#include "platform/Objects.h"
#include "platform/SnapshotEnums.h"
#include "platform/gdi/Metafiles.h"
#include "platform/print/PrinterSources.h"

namespace korvo {

void ReleaseStgMedium(STGMEDIUM& medium) {
    if (medium.pUnkForRelease)
        medium.pUnkForRelease->Release();
    else if (medium.tymed == TYMED_GDI && medium.hBitmap)
        DeleteObject(medium.hBitmap);
    medium = STGMEDIUM{};
}

namespace {

// One connection as a holder keeps it.
struct TAdviseConnection {
    uint32_t Id;
    FORMATETC Format;
    uint32_t Flags;
    ComPtr<IAdviseSink> Sink;
};

// A connection as the enumerator hands it out, with a reference to its sink.
void PutStatData(const TAdviseConnection& connection, STATDATA& entry) {
    entry.formatetc = connection.Format;
    entry.advf = connection.Flags;
    entry.pAdvSink = ComPtr<IAdviseSink>(connection.Sink).Detach();
    entry.dwConnection = connection.Id;
}

using TEnumStatData = TSnapshotEnum<IEnumSTATDATA, TAdviseConnection, STATDATA, PutStatData>;

class TDataAdviseHolder final : public TInterfacedObject, public IDataAdviseHolder {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Advise(IDataObject*, const FORMATETC* format, uint32_t flags, IAdviseSink* sink,
                   uint32_t* connection) override {
        if (!format || !sink || !connection) return E_INVALIDARG;
        connections_.push_back({++lastConnection_, *format, flags, ComPtr<IAdviseSink>(sink)});
        connections_.back().Format.ptd = nullptr;
        *connection = lastConnection_;
        return S_OK;
    }
    HRESULT Unadvise(uint32_t connection) override {
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [&](const TAdviseConnection& entry) { return entry.Id == connection; });
        if (found == connections_.end()) return OLE_E_NOCONNECTION;
        connections_.erase(found);
        return S_OK;
    }
    HRESULT EnumAdvise(IEnumSTATDATA** result) override {
        if (!result) return E_INVALIDARG;
        auto snapshot = std::make_shared<const std::vector<TAdviseConnection>>(connections_);
        *result = ComPtr<IEnumSTATDATA>(new TEnumStatData(std::move(snapshot))).Detach();
        return S_OK;
    }
    HRESULT SendOnDataChange(IDataObject* data, uint32_t, uint32_t) override {
        if (!data) return E_INVALIDARG;
        const std::vector<TAdviseConnection> connections = connections_;
        for (const TAdviseConnection& entry : connections) {
            STGMEDIUM medium;
            if (Failed(data->GetData(&entry.Format, &medium))) medium = STGMEDIUM{};
            entry.Sink->OnDataChange(entry.Format, medium);
            ReleaseStgMedium(medium);
        }
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IDataAdviseHolder>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::vector<TAdviseConnection> connections_;
    uint32_t lastConnection_ = 0;
};

bool IsDisplayName(const std::string& name) {
    return QString::fromStdString(name).compare(QStringLiteral("DISPLAY"), Qt::CaseInsensitive) == 0;
}

// A copy of a bitmap's pixels.
QImage ClipboardBitmapImage(HBITMAP bitmap) {
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    QImage image = GetSurface(dc).copy();
    SelectObject(dc, old);
    DeleteDC(dc);
    return image;
}

} // namespace

HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder) {
    if (!holder) return E_INVALIDARG;
    *holder = ComPtr<IDataAdviseHolder>(new TDataAdviseHolder).Detach();
    return S_OK;
}

HDC CreateDC(const std::string& driver, const std::string& device, const TDeviceMode* deviceMode) {
    if (IsDisplayName(driver) || IsDisplayName(device)) return CreateScreenDC();
    try {
        TPrinterSource& source = PrinterSource();
        const TDeviceMode settings = source.Settings(device);
        return source.CreateDC(device, deviceMode ? MergeDeviceMode(settings, *deviceMode) : settings);
    } catch (const std::exception&) {
        return 0;
    }
}

HRESULT OleSetClipboard(IDataObject* data) {
    if (!qGuiApp) return E_FAIL;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!data) {
        clipboard->clear();
        return S_OK;
    }
    FORMATETC format;
    format.cfFormat = 2; // CF_BITMAP
    format.dwAspect = DVASPECT_CONTENT;
    format.tymed = TYMED_GDI;
    STGMEDIUM medium;
    const HRESULT result = data->GetData(&format, &medium);
    if (Failed(result)) return result;
    if (medium.tymed == TYMED_GDI && medium.hBitmap) clipboard->setImage(ClipboardBitmapImage(medium.hBitmap));
    ReleaseStgMedium(medium);
    return S_OK;
}

} // namespace korvo
