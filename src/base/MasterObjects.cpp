// Lock chains of master objects and the two kinds of automation objects.
#include "base/MasterObjects.h"

#include "platform/RunTimeErrors.h"

namespace korvo {

// ---- TMasterObject

void TMasterObject::AddLocks(TMasterObject* obj, int32_t n) {
    if (!obj || n == 0) return;
    obj->lockCount_ = CheckedAdd(obj->lockCount_, n);
    if (n > 0) {
        // One reference per lock, taken on obj before the masters are visited. With n = 2 on a
        // child and its root, each gets a lock count 2 higher and two more references.
        for (int32_t i = 0; i < n; ++i)
            AddRefObject(obj);
        AddLocks(obj->master_, n);
    } else {
        // The masters come first because the releases below may destroy obj, and obj->master_
        // could not be read after that.
        AddLocks(obj->master_, n);
        for (int32_t i = 0; i < -n; ++i)
            ReleaseObject(obj); // the last one may destroy obj
    }
}

void TMasterObject::SetMaster(TMasterObject* newMaster) {
    // Nothing to move; this also spares the chain a round of adding and removing the same locks.
    if (newMaster == master_) return;
    const int32_t locks = lockCount_;
    TMasterObject* const oldMaster = master_;
    master_ = newMaster;
    // Taken before the old chain lets go, so an object held only by those
    // locks survives the move.
    if (newMaster && locks > 0) AddLocks(newMaster, locks);
    if (oldMaster && locks > 0) AddLocks(oldMaster, -locks);
}

void TMasterObject::Changing(TMasterObject*, TObject* sender) {
    // The source passed by the caller is dropped and replaced by this, so each level sees its
    // direct child as the source while sender stays the same up to the root.
    if (master_) master_->Changing(this, sender);
}

void TMasterObject::Changed(TMasterObject*, TObject* sender) {
    if (master_) master_->Changed(this, sender);
}

void TMasterObject::BeginChange(TObject* sender) {
    Changing(this, sender ? sender : this);
}

void TMasterObject::EndChange(TObject* sender) {
    Changed(this, sender ? sender : this);
}

TMasterObject* FindMasterOfClass(TMasterObject* obj, const std::type_info& cls) {
    for (; obj; obj = obj->Master())
        if (typeid(*obj) == cls) return obj;
    return nullptr;
}

// ---- TMasterIntf

TMasterIntf::TMasterIntf(TMasterObject* master, const TAutoIntfRefObjectInfo& info)
    : TAutoIntfRefObject(info), master_(master) {
    KORVO_ASSERT(master != nullptr);
    // The chain is locked before the object is registered, so a registered automation object is
    // one that already holds its master.
    TMasterObject::AddLocks(master_, 1);
    master_->intf_ = this;
}

TMasterIntf::~TMasterIntf() {
    // A later TMasterIntf for the same master overwrites intf_, so only the one still registered
    // may clear it.
    if (master_->intf_ == this) master_->intf_ = nullptr;
    // Must stay last: giving the lock back may destroy the master, and master_ is read just above.
    TMasterObject::AddLocks(master_, -1);
}

// ---- TChildIntf

TChildIntf::TChildIntf(ITypeLib* typeLib, const IID& iid, ComPtr<IUnknown> owner)
    : TAutoIntfRefObject(typeLib, iid), owner_(std::move(owner)) {}

TChildIntf::TChildIntf(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner)
    : TAutoIntfRefObject(info), owner_(std::move(owner)) {}

TChildIntf::~TChildIntf() {
    // Does nothing when ReleaseLinks has already detached the object, so the owner is told once.
    Detach();
}

void TChildIntf::ReleaseLinks() {
    TAutoIntfRefObject::ReleaseLinks();
    Detach();
}

void TChildIntf::CheckValid() {
    if (!owner_) throw Exception("Объект не действителен");
}

void TChildIntf::Detach() {
    // An empty owner_ means the object is already detached, which makes repeated calls harmless.
    if (!owner_) return;
    // The owner is told while owner_ still references it, so it cannot vanish during the call. An
    // owner without IChildOwner is just released.
    if (const ComPtr<IChildOwner> childOwner = QueryInterfaceAs<IChildOwner>(owner_))
        childOwner->ChildGoingAway(this);
    owner_.Reset();
}

} // namespace korvo
