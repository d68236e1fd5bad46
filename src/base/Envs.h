// Environments: a tree of TEnv nodes, each with child environments and a
// list of objects. An object flagged as exported in an environment is also
// listed, once, by every ancestor, so an environment sees its own objects and
// the exported objects of everything below it.
//
// Each environment announces its changes through one handler (OnChange).
// Every change runs inside BeginEnvUpdate/EndEnvUpdate (program-wide,
// nestable): while an update runs, announcements are held back in
// PendingEnvs and delivered, once per environment and in change order, when
// the outermost update ends.
//
// Adding or removing a child environment is adding it to or removing it from
// the parent's Children list; adding or removing an object is the same on an
// environment's Objects list; the lists' notifications keep the parent links
// and the ancestors' object lists. Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/RefObjects.h"

namespace korvo {

class TEnv;

// An object an environment can list.
class TEnvObject : public TRefObject {
public:
    bool Exported() const noexcept { return exported_; }
    // Takes effect for the lists the object enters afterwards.
    void SetExported(bool value) noexcept { exported_ = value; }

private:
    bool exported_ = false;
};

// The children of an environment (not owning). Adding sets the child's
// parent and lists the child's exported objects in this environment and its
// ancestors; removing undoes both.
class TEnvList final : public TRefObjectList {
public:
    explicit TEnvList(TEnv* env) : TRefObjectList(false), env_(env) {}
    ~TEnvList() override { Clear(); }

    TEnv* Env() const noexcept { return env_; }
    int Add(TEnv* child);
    int Remove(TEnv* child);
    TEnv* Item(int index) const;

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    friend class TEnv;
    TEnv* env_;
};

// The objects of an environment (not owning). An exported object added here
// is added to the parent's list too (and so on up); one removed here is
// removed from the ancestors.
class TEnvObjectList final : public TRefObjectList {
public:
    explicit TEnvObjectList(TEnv* env) : TRefObjectList(false), env_(env) {}
    ~TEnvObjectList() override { Clear(); }

    TEnv* Env() const noexcept { return env_; }
    int Add(TEnvObject* object);
    int Remove(TEnvObject* object);
    TEnvObject* Item(int index) const;
    bool Contains(TEnvObject* object) const { return IndexOf(object) >= 0; }

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    friend class TEnv;
    TEnv* env_;
};

class TEnv : public TRefObject {
public:
    using TChangeEvent = std::function<void()>;

    explicit TEnv(TChangeEvent onChange = {});

    // The parent is a plain link: the parent's Children list holds the child.
    TEnv* Parent() const noexcept { return parent_; }
    // Moves this environment under newParent (nullptr: only out of the old one).
    void SetParent(TEnv* newParent);
    TEnvList& Children() const noexcept { return *children_; }
    TEnvObjectList& Objects() const noexcept { return *objects_; }

    const TChangeEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TChangeEvent handler) { onChange_ = std::move(handler); }

    // Announces a change of this environment and of all below it: at once
    // outside an update, else held back until the outermost update ends.
    void Changed();
    // Calls OnChange when assigned.
    virtual void DoChange();

    // Out of the parent, objects and children cleared; when an outer update
    // holds this environment's announcement back, it is delivered now.
    void ReleaseLinks() override;

protected:
    // Cuts what is left without announcing anything (an environment released
    // without ReleaseLinks): the children forget it, nothing stays pending.
    ~TEnv() override;

private:
    friend class TEnvList;

    TEnv* parent_ = nullptr;
    std::unique_ptr<TEnvList> children_;
    std::unique_ptr<TEnvObjectList> objects_;
    TChangeEvent onChange_;
};

// Brackets every change of environments; nestable.
void BeginEnvUpdate();
// Raises EAssertionFailed without a matching begin. The outermost end
// delivers every held-back announcement in order, each once, and clears the
// pending list; when handlers raise, the others still run and the first
// exception is raised afterwards.
void EndEnvUpdate();
// The depth of the running updates (0: none).
int EnvUpdateCount() noexcept;
// The environments whose announcement is held back, in change order.
const std::vector<TEnv*>& PendingEnvs() noexcept;

// BeginEnvUpdate for a scope; the end runs when it goes.
class TEnvUpdate {
public:
    TEnvUpdate() { BeginEnvUpdate(); }
    ~TEnvUpdate() noexcept(false) {
        if (std::uncaught_exceptions() > exceptions_) {
            try {
                EndEnvUpdate();
            } catch (...) {
            }
        } else {
            EndEnvUpdate();
        }
    }
    TEnvUpdate(const TEnvUpdate&) = delete;
    TEnvUpdate& operator=(const TEnvUpdate&) = delete;

private:
    int exceptions_ = std::uncaught_exceptions();
};

} // namespace korvo
