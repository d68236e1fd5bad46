// The running-object table of this process and the external locks of
// objects: how a program publishes its root automation object so that other
// code of the process finds it by class identifier (GetActiveObject), and
// keeps it alive for outside clients while it wants to serve them.
//
// The table holds one reference per registration (strong and weak alike: an
// in-process table has no proxies to keep weak). Registering a class that is
// already registered succeeds with MK_S_MONIKERALREADYREGISTERED; the earliest
// registration still present answers GetActiveObject. An external lock is one
// reference per lock; CoDisconnectObject drops an object's table entries and
// locks at once, and so every reference that outside clients kept through
// this module. Objects are matched by their IUnknown identity.
//
// Process-wide and thread-safe; references are released outside the lock.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

namespace korvo {

constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = static_cast<HRESULT>(0x000401E7u);

// Registration kinds of RegisterActiveObject.
constexpr uint32_t ACTIVEOBJECT_STRONG = 0;
constexpr uint32_t ACTIVEOBJECT_WEAK = 1;

// Registers object as the active object of clsid; cookie (never 0) names the
// registration. E_INVALIDARG for a nil object or cookie pointer.
HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, uint32_t flags, uint32_t* cookie);
// E_INVALIDARG for a cookie that names no registration.
HRESULT RevokeActiveObject(uint32_t cookie);
// The active object of clsid with a reference for the caller;
// MK_E_UNAVAILABLE and nil when none is registered.
HRESULT GetActiveObject(const CLSID& clsid, IUnknown** object);

// lock takes one more external reference on object; an unlock ends one lock
// and, when lastUnlockReleases, gives its reference back (else the reference
// stays until CoDisconnectObject). E_INVALIDARG for a nil object; an unlock
// without a lock does nothing.
HRESULT CoLockObjectExternal(IUnknown* object, bool lock, bool lastUnlockReleases);
// Drops every table entry and every external lock of object.
HRESULT CoDisconnectObject(IUnknown* object);

} // namespace korvo
