// Environments (see the header). Invariants: a child's Parent is the
// environment whose Children list holds it; an exported object listed by an
// environment with a parent is listed once by the parent too; PendingEnvs
// holds each environment at most once and only while an update runs (or its
// outermost end is delivering).
#include "base/Envs.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

int envUpdateCount = 0;

std::vector<TEnv*>& PendingEnvList() {
    static std::vector<TEnv*> pending;
    return pending;
}

// Environments outlive what a scope does to their holders.
using TEnvHeld = THeldRef<TEnv>;

bool TakeOutOfPendingEnvs(TEnv* env) {
    auto& pending = PendingEnvList();
    const auto it = std::find(pending.begin(), pending.end(), env);
    if (it == pending.end()) return false;
    pending.erase(it);
    return true;
}

// The exported objects of list, in order.
std::vector<TEnvObject*> ExportedEnvObjects(const TEnvObjectList& list) {
    std::vector<TEnvObject*> exported;
    for (int i = 0; i < list.Count(); ++i)
        if (TEnvObject* object = list.Item(i); object && object->Exported()) exported.push_back(object);
    return exported;
}

} // namespace

void BeginEnvUpdate() {
    ++envUpdateCount;
}

void EndEnvUpdate() {
    KORVO_ASSERT(envUpdateCount > 0);
    if (--envUpdateCount > 0) return;
    // Each pending environment leaves the list before its handler runs, so a
    // handler that changes environments again cannot see it twice.
    std::exception_ptr first;
    auto& pending = PendingEnvList();
    while (!pending.empty()) {
        TEnv* const env = pending.front();
        pending.erase(pending.begin());
        try {
            TEnvHeld held(env);
            env->DoChange();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

int EnvUpdateCount() noexcept {
    return envUpdateCount;
}

const std::vector<TEnv*>& PendingEnvs() noexcept {
    return PendingEnvList();
}

// --- TEnvList ----------------------------------------------------------------

int TEnvList::Add(TEnv* child) {
    return TRefObjectList::Add(child);
}

int TEnvList::Remove(TEnv* child) {
    return TRefObjectList::Remove(child);
}

TEnv* TEnvList::Item(int index) const {
    return dynamic_cast<TEnv*>(Get(index));
}

void TEnvList::Notify(void* ptr, TListNotification action) {
    TEnv* const child = dynamic_cast<TEnv*>(static_cast<TObject*>(ptr));
    if (!env_ || !child) {
        TRefObjectList::Notify(ptr, action);
        return;
    }
    TEnvUpdate update;
    TEnvHeld held(child);
    if (action == TListNotification::lnAdded) {
        child->parent_ = env_;
        for (TEnvObject* object : ExportedEnvObjects(child->Objects()))
            if (!env_->Objects().Contains(object)) env_->Objects().Add(object);
    } else if (action == TListNotification::lnDeleted) {
        for (TEnvObject* object : ExportedEnvObjects(child->Objects()))
            env_->Objects().Remove(object);
        child->parent_ = nullptr;
    }
    TRefObjectList::Notify(ptr, action);
    child->Changed();
}

// --- TEnvObjectList ----------------------------------------------------------

int TEnvObjectList::Add(TEnvObject* object) {
    return TRefObjectList::Add(object);
}

int TEnvObjectList::Remove(TEnvObject* object) {
    return TRefObjectList::Remove(object);
}

TEnvObject* TEnvObjectList::Item(int index) const {
    return dynamic_cast<TEnvObject*>(Get(index));
}

void TEnvObjectList::Notify(void* ptr, TListNotification action) {
    if (!env_) {
        TRefObjectList::Notify(ptr, action);
        return;
    }
    TEnvObject* const object = dynamic_cast<TEnvObject*>(static_cast<TObject*>(ptr));
    TEnvUpdate update;
    // The parent's own notification carries the object on to the next ancestor.
    if (TEnv* const parent = env_->Parent(); object && object->Exported() && parent) {
        if (action == TListNotification::lnAdded && !parent->Objects().Contains(object))
            parent->Objects().Add(object);
        else if (action == TListNotification::lnDeleted)
            parent->Objects().Remove(object);
    }
    TRefObjectList::Notify(ptr, action);
    env_->Changed();
}

// --- TEnv --------------------------------------------------------------------

TEnv::TEnv(TChangeEvent onChange)
    : children_(std::make_unique<TEnvList>(this)), objects_(std::make_unique<TEnvObjectList>(this)),
      onChange_(std::move(onChange)) {}

TEnv::~TEnv() {
    TakeOutOfPendingEnvs(this);
    children_->env_ = nullptr;
    objects_->env_ = nullptr;
    for (int i = 0; i < children_->Count(); ++i)
        if (TEnv* child = children_->Item(i)) child->parent_ = nullptr;
}

void TEnv::SetParent(TEnv* newParent) {
    if (newParent == parent_) return;
    TEnvHeld held(this);
    TEnvUpdate update;
    if (parent_) parent_->Children().Remove(this);
    if (newParent) newParent->Children().Add(this);
}

void TEnv::Changed() {
    if (envUpdateCount == 0) {
        DoChange();
    } else {
        auto& pending = PendingEnvList();
        if (std::find(pending.begin(), pending.end(), this) == pending.end()) pending.push_back(this);
    }
    // By index: a handler run at once may change the children.
    for (int i = 0; i < children_->Count(); ++i)
        if (TEnv* child = children_->Item(i)) child->Changed();
}

void TEnv::DoChange() {
    if (onChange_) onChange_();
}

void TEnv::ReleaseLinks() {
    {
        TEnvUpdate update;
        SetParent(nullptr);
        objects_->Clear();
        children_->Clear();
    }
    if (TakeOutOfPendingEnvs(this)) DoChange();
    TRefObject::ReleaseLinks();
}

} // namespace korvo
