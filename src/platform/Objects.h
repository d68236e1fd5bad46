// The root object classes of the run time.
//   TObject            - polymorphic root with the run-time class name.
//   TInterfacedObject  - TObject answering IUnknown with an atomic count.
//   WithinUpdate       - runs a change between an object's BeginUpdate and EndUpdate.
// A TInterfacedObject is born with count 0; the first holder takes a reference
// and the release that brings the count back to 0 destroys the object.
#pragma once

#include <atomic>
#include <string>

#include "platform/ComBase.h"

namespace korvo {

class TInterfacedObject;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    // The dynamic class name without namespaces ("TRefObjectList").
    virtual std::string ClassName() const;
    // The object as a counted one, nil for a plain object. The reference
    // routines ask on every take and release, where a cast at run time would
    // cost far more than this call.
    virtual TInterfacedObject* AsCounted() noexcept { return nullptr; }
};

// The class name of any polymorphic object, without namespaces.
std::string ClassNameOf(const std::type_info& type);

class TInterfacedObject : public TObject, public IUnknown {
public:
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;

    // Answers IUnknown; descendants extend it through GetInterface.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    // Decrements the count; the object is destroyed when it reaches 0.
    uint32_t Release() override;

    int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_acquire); }

    TInterfacedObject* AsCounted() noexcept final { return this; }
    // Whether the object keeps links to others that are cut before it goes
    // (the counted bases with ReleaseLinks), and the cut itself.
    virtual bool KeepsLinks() const noexcept { return false; }
    virtual void CutOwnLinks() {}

protected:
    // Destruction happens through Release only.
    ~TInterfacedObject() override = default;

    // Writes the requested interface pointer (with no reference taken) and
    // returns true when the object implements iid. Overrides call the
    // inherited one for identifiers they do not know.
    virtual bool GetInterface(const IID& iid, void** object);

    // AddRef and Release for objects that only one thread ever sees (the
    // single-threaded kinds may override with these): the same count, read
    // and written without a locked instruction.
    uint32_t AddRefUnshared() noexcept {
        const int32_t count = refCount_.load(std::memory_order_relaxed) + 1;
        refCount_.store(count, std::memory_order_relaxed);
        return static_cast<uint32_t>(count);
    }
    uint32_t ReleaseUnshared() {
        const int32_t count = refCount_.load(std::memory_order_relaxed) - 1;
        refCount_.store(count, std::memory_order_relaxed);
        if (count == 0) delete this;
        return static_cast<uint32_t>(count);
    }

private:
    std::atomic<int32_t> refCount_{0};
};

// Runs body between target.BeginUpdate() and target.EndUpdate(), also when
// body raises. An error raised by EndUpdate itself (an OnChange handler, say)
// reaches the caller instead of ending the program as it would from a
// destructor.
template <class T, class Body> void WithinUpdate(T& target, Body&& body) {
    target.BeginUpdate();
    try {
        body();
    } catch (...) {
        target.EndUpdate();
        throw;
    }
    target.EndUpdate();
}

} // namespace korvo
