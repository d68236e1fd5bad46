// The general data object and its format enumerator (see the header).
#include "desktop/Q7AddonDataObjects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ComStreams.h"

namespace korvo {

namespace {

// The bytes a copy of a target device takes: its stated size, at least its header.
size_t TargetDeviceBytes(const DVTARGETDEVICE& device) {
    // A tdSize of 0 still gives a whole structure, so fields of the copy can be read without
    // running past the block.
    return std::max<size_t>(device.tdSize, sizeof(DVTARGETDEVICE));
}

void CopyTargetDeviceBytes(const DVTARGETDEVICE& device, void* target) {
    std::memset(target, 0, TargetDeviceBytes(device));
    // Only the fixed part before tdData is read when tdSize is smaller than that, so nothing
    // beyond the source's header is touched; the bytes not copied stay zero from the memset.
    std::memcpy(target, &device, std::max<size_t>(device.tdSize, offsetof(DVTARGETDEVICE, tdData)));
}

} // namespace

// The entries are copied first with the caller's ptd pointers, then each non-null ptd is
// redirected to a block held in devices_. The list thus doesn't depend on the caller's target
// devices afterwards. Moving a std::vector hands over its heap buffer, so the stored pointers stay
// valid while devices_ grows.
TFormatEtcList::TFormatEtcList(const FORMATETC* entries, size_t count) : entries_(entries, entries + count) {
    for (FORMATETC& entry : entries_) {
        if (!entry.ptd) continue;
        std::vector<uint8_t>& block = devices_.emplace_back(TargetDeviceBytes(*entry.ptd));
        CopyTargetDeviceBytes(*entry.ptd, block.data());
        entry.ptd = reinterpret_cast<DVTARGETDEVICE*>(block.data());
    }
}

DVTARGETDEVICE* CopyTargetDevice(const DVTARGETDEVICE* device) {
    if (!device) return nullptr;
    // Task memory, because the copy goes out to a COM caller, who frees it with CoTaskMemFree.
    void* block = CoTaskMemAlloc(TargetDeviceBytes(*device));
    if (!block) throw std::bad_alloc();
    CopyTargetDeviceBytes(*device, block);
    return static_cast<DVTARGETDEVICE*>(block);
}

// Every aspect and medium bit of the offer must also be in the request. Offered tymed 1 matches
// requested 5 (5 has bits 1 and 4), but offered 5 doesn't match requested 1, as bit 4 is left
// over. ptd and lindex are not compared.
bool FormatEtcMatches(const FORMATETC& offered, const FORMATETC& requested) noexcept {
    return offered.cfFormat == requested.cfFormat && (offered.dwAspect & ~requested.dwAspect) == 0 &&
           (offered.tymed & ~requested.tymed) == 0;
}

// ---------------------------------------------------------------------------
// IEnumFormatEtcImp

IEnumFormatEtcImp::IEnumFormatEtcImp(const FORMATETC* entries, size_t count, size_t position)
    : formats_(entries, count), position_(std::min(position, count)) {}

bool IEnumFormatEtcImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IEnumFORMATETC>(this, iid, object) || TInterface::GetInterface(iid, object);
}

HRESULT IEnumFormatEtcImp::Next(uint32_t count, FORMATETC* entries, uint32_t* fetched) {
    if (fetched) *fetched = 0;
    if (count > 0 && !entries) return E_POINTER;
    // position_ never exceeds Count(), as the constructor clamps it and Next and Skip stop at the
    // end, so the subtraction can't wrap. With 3 formats at position 2, a request for 5 copies 1
    // and answers S_FALSE.
    const size_t copied = std::min<size_t>(count, formats_.Count() - position_);
    try {
        // The first pass leaves every ptd null before anything is allocated. If a copy then fails,
        // the handler can free all entries alike: those not reached are null, which CoTaskMemFree
        // ignores, and no pointer of the list itself is ever freed.
        for (size_t i = 0; i < copied; ++i) {
            entries[i] = formats_[position_ + i];
            entries[i].ptd = nullptr;
        }
        for (size_t i = 0; i < copied; ++i) entries[i].ptd = CopyTargetDevice(formats_[position_ + i].ptd);
    } catch (const std::bad_alloc&) {
        for (size_t i = 0; i < copied; ++i) CoTaskMemFree(std::exchange(entries[i].ptd, nullptr));
        return E_OUTOFMEMORY;
    }
    // Moves on only after all copies succeeded, so a call that ran out of memory can be repeated
    // from the same place.
    position_ += copied;
    if (fetched) *fetched = uint32_t(copied);
    return copied == count ? S_OK : S_FALSE;
}

HRESULT IEnumFormatEtcImp::Skip(uint32_t count) {
    // Skipping exactly the rest is S_OK; one more goes to the end and gives S_FALSE. With 3
    // formats at position 1, Skip(2) succeeds and Skip(3) doesn't.
    if (count > formats_.Count() - position_) {
        position_ = formats_.Count();
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT IEnumFormatEtcImp::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT IEnumFormatEtcImp::Clone(IEnumFORMATETC** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    // The clone starts at the current position, with its own copy of the formats, and moves
    // independently. Detach passes the ComPtr's reference to the caller.
    try {
        *result = ComPtr<IEnumFORMATETC>(new IEnumFormatEtcImp(formats_.Data(), formats_.Count(), position_)).Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------
// IDataObjectImp

IDataObjectImp::IDataObjectImp(const TFormatEtcList& getFormats, const TFormatEtcList& setFormats)
    : getFormats_(getFormats), setFormats_(setFormats) {}

bool IDataObjectImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IDataObject>(this, iid, object) || TInterface::GetInterface(iid, object);
}

// The default for a descendant that doesn't render. An override reports through result, which
// RenderGuarded returns to the caller.
void IDataObjectImp::RenderData(const FORMATETC&, STGMEDIUM&, HRESULT& result) {
    result = E_NOTIMPL;
}

void IDataObjectImp::RenderDataHere(const FORMATETC&, STGMEDIUM&, HRESULT& result) {
    result = E_NOTIMPL;
}

template <class Render>
HRESULT IDataObjectImp::RenderGuarded(const FORMATETC* format, STGMEDIUM* medium, Render render) {
    // S_FALSE is a success code, so it must become DV_E_FORMATETC here; passed on, it would tell
    // the caller that the medium was filled. The error for a null format goes through unchanged.
    const HRESULT query = QueryGetData(format);
    if (query == S_FALSE) return DV_E_FORMATETC;
    if (query != S_OK) return query;
    if (!medium) return E_POINTER;
    // Stands as the answer when render returns without setting result.
    HRESULT result = E_UNEXPECTED;
    try {
        render(*format, *medium, result);
    } catch (...) {
        return E_UNEXPECTED;
    }
    return result;
}

HRESULT IDataObjectImp::GetData(const FORMATETC* format, STGMEDIUM* medium) {
    return RenderGuarded(format, medium, [this](const FORMATETC& f, STGMEDIUM& m, HRESULT& r) { RenderData(f, m, r); });
}

HRESULT IDataObjectImp::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
    return RenderGuarded(format, medium,
                         [this](const FORMATETC& f, STGMEDIUM& m, HRESULT& r) { RenderDataHere(f, m, r); });
}

// Checks getFormats_ only; the first match decides. GetData, GetDataHere and GetCanonicalFormatEtc
// all rely on this answer.
HRESULT IDataObjectImp::QueryGetData(const FORMATETC* format) {
    if (!format) return E_INVALIDARG;
    for (size_t i = 0; i < getFormats_.Count(); ++i)
        if (FormatEtcMatches(getFormats_[i], *format)) return S_OK;
    return S_FALSE;
}

HRESULT IDataObjectImp::GetCanonicalFormatEtc(const FORMATETC* formatIn, FORMATETC* formatOut) {
    if (!formatIn || !formatOut) return E_INVALIDARG;
    formatOut->ptd = nullptr;
    FORMATETC widened = *formatIn;
    // With all media requested, the tymed test in FormatEtcMatches no longer decides, so only the
    // clipboard format and aspect do.
    widened.tymed = TYMED_ALL;
    if (QueryGetData(&widened) != S_OK) return DV_E_FORMATETC;
    *formatOut = *formatIn;
    formatOut->ptd = nullptr;
    // The answer is the request without its target device. If there was none, both are equal and
    // DATA_S_SAMEFORMATETC says so; S_OK marks a changed one.
    return formatIn->ptd ? S_OK : DATA_S_SAMEFORMATETC;
}

HRESULT IDataObjectImp::SetData(const FORMATETC*, STGMEDIUM*, bool) {
    return E_NOTIMPL;
}

HRESULT IDataObjectImp::EnumFormatEtc(uint32_t direction, IEnumFORMATETC** result) {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    // Any other direction, including both flags combined, leaves formats null and is refused. The
    // enumerator copies the list, so it may outlive this object.
    const TFormatEtcList* formats = direction == DATADIR_GET   ? &getFormats_
                                    : direction == DATADIR_SET ? &setFormats_
                                                               : nullptr;
    if (!formats) return E_INVALIDARG;
    try {
        *result = ComPtr<IEnumFORMATETC>(new IEnumFormatEtcImp(formats->Data(), formats->Count())).Detach();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT IDataObjectImp::DAdvise(const FORMATETC* format, uint32_t flags, IAdviseSink* sink, uint32_t* connection) {
    // The holder is created by the first DAdvise and kept for later ones. Until then DUnadvise and
    // EnumDAdvise answer E_FAIL, since no connection can exist.
    if (!adviseHolder_ && Failed(CreateDataAdviseHolder(adviseHolder_.Put()))) {
        if (connection) *connection = 0;
        return E_OUTOFMEMORY;
    }
    return adviseHolder_->Advise(this, format, flags, sink, connection);
}

HRESULT IDataObjectImp::DUnadvise(uint32_t connection) {
    return adviseHolder_ ? adviseHolder_->Unadvise(connection) : E_FAIL;
}

HRESULT IDataObjectImp::EnumDAdvise(IEnumSTATDATA** result) {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    return adviseHolder_ ? adviseHolder_->EnumAdvise(result) : E_FAIL;
}

} // namespace korvo
