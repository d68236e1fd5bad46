// Connection points and their enumerators. Both enumerators walk a snapshot
// taken when they were made, so advising or unadvising during a walk does
// not disturb it.
#include "platform/ConnectionPoints.h"

#include "platform/SnapshotEnums.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvo {

namespace {

// Out-parameters of Next: CONNECTDATA by value, points as raw referenced pointers.
void PutElement(const CONNECTDATA& item, CONNECTDATA& element) {
    element = item;
}
void PutElement(const ComPtr<IConnectionPoint>& item, IConnectionPoint*& element) {
    // The copy takes a reference of its own and Detach passes it to the caller, so the snapshot's
    // element keeps its reference.
    element = ComPtr<IConnectionPoint>(item).Detach();
}

using TEnumConnections = TSnapshotEnum<IEnumConnections, CONNECTDATA, CONNECTDATA, PutElement>;
using TEnumConnectionPoints =
    TSnapshotEnum<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*, PutElement>;

} // namespace

// ---- TConnectionPoint

HRESULT TConnectionPoint::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown is answered with the point itself, not the container: the two share a count but not
    // an identity.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Counting on the controller means that holding a point keeps its whole container alive.
uint32_t TConnectionPoint::AddRef() {
    return container_.Controller()->AddRef();
}

uint32_t TConnectionPoint::Release() {
    return container_.Controller()->Release();
}

HRESULT TConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    return container_.Controller()->QueryInterface(IID_IConnectionPointContainer,
                                                   reinterpret_cast<void**>(container));
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    void* intf = nullptr;
    // QueryInterface both tests the sink and yields the reference to store; Attach adopts it
    // without counting again. A refused sink leaves the slots untouched and the cookie 0.
    if (Failed(sink->QueryInterface(iid_, &intf)) || !intf) return CONNECT_E_CANNOTCONNECT;
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(intf));
    const auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    // Taken before push_back, which may invalidate the iterator. With slots {A, nil, C} the free
    // slot is 1 and the cookie 2; with three full slots the index is 3 and the cookie 4.
    const size_t slot = size_t(free - slots_.begin());
    if (free == slots_.end())
        slots_.push_back(std::move(held));
    else
        *free = std::move(held);
    *cookie = uint32_t(slot + 1);
    return S_OK;
}

HRESULT TConnectionPoint::Unadvise(uint32_t cookie) {
    // Zero is tested first because cookie - 1 would wrap around.
    if (cookie == 0 || cookie > slots_.size() || !slots_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    // The sink may release the last reference to something that advises
    // again: empty the slot before the release runs.
    const ComPtr<IUnknown> sink = std::exchange(slots_[cookie - 1], nullptr);
    // Only empty slots at the end are dropped; a gap in the middle must stay, or later cookies
    // would name the wrong sink. From {A, nil, C}, Unadvise(3) leaves {A}. The local sink is
    // released on return, after this trim, so a nested call finds the slots settled.
    while (!slots_.empty() && !slots_.back())
        slots_.pop_back();
    return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** enumerator) {
    if (!enumerator) return E_POINTER;
    auto items = std::make_shared<std::vector<CONNECTDATA>>();
    // Cookies come from the slot index, not the position in the list: {A, nil, C} lists cookies 1
    // and 3.
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]) items->push_back({slots_[i], uint32_t(i + 1)});
    *enumerator = ComPtr<IEnumConnections>(new TEnumConnections(std::move(items))).Detach();
    return S_OK;
}

std::vector<ComPtr<IUnknown>> TConnectionPoint::Sinks() const {
    // The copies hold references, so a sink that unadvises during an event stays alive until the
    // caller drops the list.
    std::vector<ComPtr<IUnknown>> sinks;
    std::copy_if(slots_.begin(), slots_.end(), std::back_inserter(sinks),
                 [](const ComPtr<IUnknown>& sink) { return sink != nullptr; });
    return sinks;
}

// ---- TConnectionPoints

TConnectionPoint& TConnectionPoints::CreateConnectionPoint(const IID& iid) {
    if (TConnectionPoint* const point = Find(iid)) return *point;
    // Each point is allocated separately, so references and pointers to it stay valid when the
    // vector grows.
    points_.push_back(std::make_unique<TConnectionPoint>(*this, iid));
    return *points_.back();
}

TConnectionPoint* TConnectionPoints::Find(const IID& iid) const {
    for (const auto& point : points_)
        if (point->Iid() == iid) return point.get();
    return nullptr;
}

HRESULT TConnectionPoints::EnumConnectionPoints(IEnumConnectionPoints** enumerator) {
    if (!enumerator) return E_POINTER;
    auto items = std::make_shared<std::vector<ComPtr<IConnectionPoint>>>();
    // Each entry counts on the controller, so the snapshot keeps the container, and with it the
    // points, alive.
    for (const auto& point : points_)
        items->emplace_back(point.get());
    *enumerator = ComPtr<IEnumConnectionPoints>(new TEnumConnectionPoints(std::move(items))).Detach();
    return S_OK;
}

HRESULT TConnectionPoints::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    TConnectionPoint* const found = Find(iid);
    if (!found) return CONNECT_E_NOCONNECTION;
    *point = ComPtr<IConnectionPoint>(found).Detach();
    return S_OK;
}

} // namespace korvo
