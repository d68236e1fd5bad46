// The program's general data object for the clipboard and drag and drop
// (IDataObjectImp) and its format enumerator (IEnumFormatEtcImp). Both keep
// their own copies of the FORMATETC entries and of their target devices. A
// descendant offers its formats and renders them in RenderData.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/Q7AddonD.h"
#include "platform/print/OleData.h"

namespace korvo {

// FORMATETC entries with their own copies of their target devices.
class TFormatEtcList {
public:
    TFormatEtcList() = default;
    TFormatEtcList(const FORMATETC* entries, size_t count);
    TFormatEtcList(const TFormatEtcList& other) : TFormatEtcList(other.Data(), other.Count()) {}
    TFormatEtcList& operator=(const TFormatEtcList&) = delete;

    size_t Count() const noexcept { return entries_.size(); }
    const FORMATETC* Data() const noexcept { return entries_.data(); }
    const FORMATETC& operator[](size_t index) const { return entries_[index]; }

private:
    std::vector<FORMATETC> entries_;
    std::vector<std::vector<uint8_t>> devices_;
};

// A copy of a target device in task memory (CoTaskMemAlloc); nil for nil.
DVTARGETDEVICE* CopyTargetDevice(const DVTARGETDEVICE* device);

// Whether the offered format matches a request: the same clipboard format,
// and the offered aspect and medium bits within the requested ones.
bool FormatEtcMatches(const FORMATETC& offered, const FORMATETC& requested) noexcept;

class IEnumFormatEtcImp final : public TInterface, public IEnumFORMATETC {
public:
    IEnumFormatEtcImp(const FORMATETC* entries, size_t count, size_t position = 0);

    KORVO_FORWARD_IUNKNOWN(TInterface)

    size_t Position() const noexcept { return position_; }

    // A target device handed out is a task-memory copy that the caller frees.
    HRESULT Next(uint32_t count, FORMATETC* entries, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFORMATETC** result) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    TFormatEtcList formats_;
    size_t position_;
};

class IDataObjectImp : public TInterface, public IDataObject {
public:
    IDataObjectImp(const TFormatEtcList& getFormats, const TFormatEtcList& setFormats);

    KORVO_FORWARD_IUNKNOWN(TInterface)

    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC* formatIn, FORMATETC* formatOut) override;
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) override;
    HRESULT EnumFormatEtc(uint32_t direction, IEnumFORMATETC** result) override;
    HRESULT DAdvise(const FORMATETC* format, uint32_t flags, IAdviseSink* sink, uint32_t* connection) override;
    HRESULT DUnadvise(uint32_t connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** result) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

    // Both answer E_NOTIMPL here; they run inside an exception guard (an
    // exception answers E_UNEXPECTED).
    virtual void RenderData(const FORMATETC& format, STGMEDIUM& medium, HRESULT& result);
    virtual void RenderDataHere(const FORMATETC& format, STGMEDIUM& medium, HRESULT& result);

private:
    template <class Render>
    HRESULT RenderGuarded(const FORMATETC* format, STGMEDIUM* medium, Render render);

    TFormatEtcList getFormats_;
    TFormatEtcList setFormats_;
    ComPtr<IDataAdviseHolder> adviseHolder_;
};

} // namespace korvo
