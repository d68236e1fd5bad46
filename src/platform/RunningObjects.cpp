// The running-object table and the external locks (see the header).
#include "platform/RunningObjects.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace korvo {

namespace {

struct TActiveEntry {
    uint32_t Cookie;
    CLSID Clsid;
    IUnknown* Identity;
    ComPtr<IUnknown> Object;
};

struct TLockEntry {
    IUnknown* Identity;
    int32_t Locks = 0;
    std::vector<ComPtr<IUnknown>> References;
};

struct TRunningObjects {
    std::mutex Mutex;
    std::vector<TActiveEntry> Active; // registration order
    std::vector<TLockEntry> Locks;
    uint32_t LastCookie = 0;
};

TRunningObjects& Table() {
    static TRunningObjects table;
    return table;
}

// The object's IUnknown identity (not counted); nil when it answers none.
IUnknown* IdentityOf(IUnknown* object) {
    const ComPtr<IUnknown> identity = QueryInterfaceAs<IUnknown>(object);
    return identity.Get();
}

} // namespace

HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, uint32_t flags, uint32_t* cookie) {
    if (!object || !cookie) return E_INVALIDARG;
    *cookie = 0;
    if (flags != ACTIVEOBJECT_STRONG && flags != ACTIVEOBJECT_WEAK) return E_INVALIDARG;
    IUnknown* const identity = IdentityOf(object);
    if (!identity) return E_NOINTERFACE;
    TRunningObjects& table = Table();
    std::lock_guard lock(table.Mutex);
    const bool known = std::any_of(table.Active.begin(), table.Active.end(),
                                   [&](const TActiveEntry& entry) { return entry.Clsid == clsid; });
    // Cookies skip 0 and any still in use after the counter wraps.
    do {
        ++table.LastCookie;
    } while (table.LastCookie == 0 ||
             std::any_of(table.Active.begin(), table.Active.end(),
                         [&](const TActiveEntry& entry) { return entry.Cookie == table.LastCookie; }));
    table.Active.push_back(TActiveEntry{table.LastCookie, clsid, identity, ComPtr<IUnknown>(object)});
    *cookie = table.LastCookie;
    return known ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RevokeActiveObject(uint32_t cookie) {
    ComPtr<IUnknown> revoked; // released outside the lock
    TRunningObjects& table = Table();
    std::lock_guard lock(table.Mutex);
    const auto found = std::find_if(table.Active.begin(), table.Active.end(),
                                    [&](const TActiveEntry& entry) { return entry.Cookie == cookie; });
    if (cookie == 0 || found == table.Active.end()) return E_INVALIDARG;
    revoked = std::move(found->Object);
    table.Active.erase(found);
    return S_OK;
}

HRESULT GetActiveObject(const CLSID& clsid, IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    TRunningObjects& table = Table();
    std::lock_guard lock(table.Mutex);
    const auto found = std::find_if(table.Active.begin(), table.Active.end(),
                                    [&](const TActiveEntry& entry) { return entry.Clsid == clsid; });
    if (found == table.Active.end()) return MK_E_UNAVAILABLE;
    *object = ComPtr<IUnknown>(found->Object).Detach();
    return S_OK;
}

HRESULT CoLockObjectExternal(IUnknown* object, bool lock, bool lastUnlockReleases) {
    if (!object) return E_INVALIDARG;
    IUnknown* const identity = IdentityOf(object);
    if (!identity) return E_NOINTERFACE;
    ComPtr<IUnknown> released; // released outside the lock
    TRunningObjects& table = Table();
    std::lock_guard guard(table.Mutex);
    auto found = std::find_if(table.Locks.begin(), table.Locks.end(),
                              [&](const TLockEntry& entry) { return entry.Identity == identity; });
    if (lock) {
        if (found == table.Locks.end()) found = table.Locks.insert(table.Locks.end(), TLockEntry{identity});
        ++found->Locks;
        found->References.emplace_back(object);
        return S_OK;
    }
    if (found == table.Locks.end() || found->Locks == 0) return S_OK;
    --found->Locks;
    if (lastUnlockReleases && !found->References.empty()) {
        released = std::move(found->References.back());
        found->References.pop_back();
    }
    if (found->Locks == 0 && found->References.empty()) table.Locks.erase(found);
    return S_OK;
}

HRESULT CoDisconnectObject(IUnknown* object) {
    if (!object) return E_INVALIDARG;
    IUnknown* const identity = IdentityOf(object);
    if (!identity) return E_NOINTERFACE;
    std::vector<ComPtr<IUnknown>> released; // released outside the lock
    TRunningObjects& table = Table();
    std::lock_guard lock(table.Mutex);
    for (auto entry = table.Active.begin(); entry != table.Active.end();) {
        if (entry->Identity != identity) {
            ++entry;
            continue;
        }
        released.push_back(std::move(entry->Object));
        entry = table.Active.erase(entry);
    }
    const auto found = std::find_if(table.Locks.begin(), table.Locks.end(),
                                    [&](const TLockEntry& entry) { return entry.Identity == identity; });
    if (found != table.Locks.end()) {
        for (ComPtr<IUnknown>& reference : found->References) released.push_back(std::move(reference));
        table.Locks.erase(found);
    }
    return S_OK;
}

} // namespace korvo
