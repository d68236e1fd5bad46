// The master and child pattern of the automation layer.
//
// A master object is a counted data object whose master is the object it
// belongs to; the chain of masters leads up to a root data object. While a
// script holds the automation object of a master object (a TMasterIntf),
// that object and every master above it carry one lock more, and each lock is
// one reference: the whole chain stays alive as long as the script holds the
// automation object, even when the data model drops it. Changes announced
// with BeginChange / EndChange travel up the chain, and every level may react
// in its Changing / Changed override.
//
// A child automation object (TChildIntf) belongs to another automation
// object, its owner, on which it holds a reference; when it goes it tells an
// owner that answers IChildOwner, so owners can cache children without owning
// them. Once detached, every method that needs the owner raises
// "Объект не действителен".
#pragma once

#include <cstdint>
#include <typeinfo>

#include "base/RefObjects.h"

namespace korvo {

class TMasterIntf;
class TChildIntf;

// Invariant: LockCount() locks are held on this object and on every master
// above it, each lock being one reference.
class TMasterObject : public TRefObject {
public:
    explicit TMasterObject(TMasterObject* master = nullptr) : master_(master) {}

    TMasterObject* Master() const noexcept { return master_; }
    // The automation object currently registered for this object, or nil.
    TMasterIntf* Intf() const noexcept { return intf_; }
    int32_t LockCount() const noexcept { return lockCount_; }

    // Adds n locks (n references) to obj and every master above it; for a
    // negative n the masters lose theirs first, obj last.
    static void AddLocks(TMasterObject* obj, int32_t n);
    // Moves the object, with its locks, under another master (nil detaches it).
    void SetMaster(TMasterObject* newMaster);

    // The base passes the event to the master with (this, sender).
    virtual void Changing(TMasterObject* source, TObject* sender);
    virtual void Changed(TMasterObject* source, TObject* sender);
    // Changing / Changed with (this, sender), sender being this when nil.
    void BeginChange(TObject* sender = nullptr);
    void EndChange(TObject* sender = nullptr);
    // f() between BeginChange and EndChange; EndChange also when f raises.
    template <class F> void Change(F&& f) {
        BeginChange();
        try {
            f();
        } catch (...) {
            EndChange();
            throw;
        }
        EndChange();
    }

protected:
    ~TMasterObject() override = default;

private:
    friend class TMasterIntf;

    TMasterObject* master_; // not referenced
    TMasterIntf* intf_ = nullptr;
    int32_t lockCount_ = 0;
};

// The first object on the chain obj, its master, ... whose class is exactly cls.
TMasterObject* FindMasterOfClass(TMasterObject* obj, const std::type_info& cls);
template <class T> T* FindMasterOfClass(TMasterObject* obj) {
    return static_cast<T*>(FindMasterOfClass(obj, typeid(T)));
}

// The automation object of a master object: it locks the master's chain
// while it lives and is registered as the master's automation object.
class TMasterIntf : public TAutoIntfRefObject {
public:
    TMasterIntf(TMasterObject* master, const TAutoIntfRefObjectInfo& info);

    TMasterObject* Master() const noexcept { return master_; }

protected:
    // Unregisters from the master, then gives the chain's lock back.
    ~TMasterIntf() override;

private:
    TMasterObject* master_;
};

// Implemented by owners of child automation objects.
struct IChildOwner : IUnknown {
    // child is going away (it may be in its destructor: compare, do not call).
    virtual void ChildGoingAway(TChildIntf* child) = 0;

protected:
    ~IChildOwner() = default;
};

// {B56C2C19-6A4A-4F08-B3D8-7EF464D39902}
constexpr IID IID_IChildOwner{0xB56C2C19, 0x6A4A, 0x4F08, {0xB3, 0xD8, 0x7E, 0xF4, 0x64, 0xD3, 0x99, 0x02}};
KORVO_INTERFACE_ID(IChildOwner, IID_IChildOwner);

class TChildIntf : public TAutoIntfRefObject {
public:
    TChildIntf(ITypeLib* typeLib, const IID& iid, ComPtr<IUnknown> owner);
    TChildIntf(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner);

    const ComPtr<IUnknown>& Owner() const noexcept { return owner_; }

    // The inherited operation, then Detach.
    void ReleaseLinks() override;
    // Raises "Объект не действителен" once the owner is gone.
    virtual void CheckValid();
    // Tells an IChildOwner owner, then drops the owner.
    void Detach();

protected:
    ~TChildIntf() override;

private:
    ComPtr<IUnknown> owner_;
};

} // namespace korvo
