// The server half of the object request broker.
//
// Invariants: a stub is in the server's list (and its number in the index)
// exactly while its Server() is set; numbers in the index are unique. A
// stub's hand-out count is the number of references its hand-outs still hold,
// so releasing a stub fully never drops a reference that someone else (a
// running method) holds.
#include "server/SimpleOrbServer.h"

#include <algorithm>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "server/DebugProfiler.h"

namespace korvo {

// ---------------------------------------------------------------------------
// TOrbStub

TOrbStub::TOrbStub(TOrbServer& server, int32_t objectId, int32_t connectionId)
    : server_(&server), objectId_(objectId), connectionId_(connectionId) {}

TOrbStub::~TOrbStub() {
    try {
        // Letting the object go also takes this stub off the object's own list. Destructors are
        // noexcept by default, so an exception leaving here would end the process.
        TOrbStub::SetObject(nullptr);
    } catch (const std::exception&) {
        // The object's clean-up failed; the stub goes anyway.
    }
    // ReleaseStubFully clears server_ after unregistering the stub, so a stub that outlives that
    // call doesn't touch a server that may already be gone.
    if (server_) server_->RemoveStub(this);
}

void TOrbStub::SetObject(IUnknown* object) {
    // COM gives one IUnknown pointer per object, so two different interface pointers to the same
    // object compare equal here and setting it again changes nothing.
    ComPtr<IUnknown> identity = QueryInterfaceAs<IUnknown>(object);
    if (identity == object_) return;
    if (object_) {
        // Told first, then let go (which may destroy it).
        const ComPtr<IUnknown> oldObject = std::move(object_);
        // Both members are emptied before RemoveStub runs, so code called back from there finds no
        // object on this stub. At the end of the block the locals are released in reverse order,
        // oldObject last.
        const ComPtr<IOrbObject> oldOrbObject = std::move(orbObject_);
        if (oldOrbObject) oldOrbObject->RemoveStub(this);
    }
    object_ = std::move(identity);
    if (!object_) return;
    orbObject_ = QueryInterfaceAs<IOrbObject>(object_);
    // If AddStub throws, the references stay set, and the destructor's SetObject(nullptr) drops
    // them.
    if (orbObject_) orbObject_->AddStub(this);
}

// Called from the object's destructor: the references are detached without a Release, which would
// act on an object already being destroyed.
void TOrbStub::ForgetObject() noexcept {
    object_.Detach();
    orbObject_.Detach();
}

// ---------------------------------------------------------------------------
// TOrbObject

TOrbObject::~TOrbObject() {
    for (TOrbStub* stub : stubs_)
        stub->ForgetObject();
}

bool TOrbObject::GetInterface(const IID& iid, void** object) {
    // The out parameter is untyped, so the cast fixes which base's address is stored.
    if (iid == InterfaceId<IOrbObject>::value) {
        *object = static_cast<IOrbObject*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

// One object may have stubs on several servers and connections, so both must match. A fully
// released stub has a null Server() and no longer matches, which makes GetStub create a new one.
TOrbStub* TOrbObject::FindStub(TOrbServer* server, int32_t connectionId) {
    const auto found = std::find_if(stubs_.begin(), stubs_.end(), [&](const TOrbStub* stub) {
        return stub->Server() == server && stub->ConnectionID() == connectionId;
    });
    return found == stubs_.end() ? nullptr : *found;
}

void TOrbObject::AddStub(TOrbStub* stub) {
    // Runs before the stub is listed, so an exception here keeps it out of stubs_.
    StubAdded(stub);
    stubs_.push_back(stub);
}

void TOrbObject::RemoveStub(TOrbStub* stub) {
    const auto found = std::find(stubs_.begin(), stubs_.end(), stub);
    if (found == stubs_.end()) return; // never joined: its StubAdded failed
    stubs_.erase(found);
    StubRemoved(stub);
}

void TOrbObject::ReleaseLinks() {
    TRefObject::ReleaseLinks();
    // SetObject(nullptr) calls back into RemoveStub, which erases from stubs_, so the loop runs
    // over a copy that also holds the stubs. They stay registered with their server, where
    // Dispatch then answers "object destroyed".
    const std::vector<ComPtr<TOrbStub>> stubs(stubs_.begin(), stubs_.end());
    for (const ComPtr<TOrbStub>& stub : stubs)
        stub->SetObject(nullptr);
}

void TOrbObject::StubAdded(TOrbStub*) {}
void TOrbObject::StubRemoved(TOrbStub*) {}

// ---------------------------------------------------------------------------
// TOrbServer

TOrbServer::TOrbServer(TMessageQueue* queue) : TServerSide(queue) {}

TOrbServer::~TOrbServer() {
    // Each pass takes the front stub off the list through RemoveStub, which is what ends the loop.
    while (!stubs_.empty())
        ReleaseStubFully(stubs_.front());
}

// Returns the one stub for this object and connection, creating it if needed, and counts one more
// hand-out. Asking twice for the same object gives the same number with handOuts_ at 2, so the
// client has to release it twice.
TOrbStub* TOrbServer::GetStub(IUnknown* object, int32_t connectionId, TOrbStubClass stubClass) {
    const ComPtr<IUnknown> identity = QueryInterfaceAs<IUnknown>(object);
    KORVO_ASSERT_MSG(identity && stubClass, "Object not initialized");
    TOrbStub* stub = nullptr;
    if (const ComPtr<IOrbObject> orbObject = QueryInterfaceAs<IOrbObject>(identity)) {
        stub = orbObject->FindStub(this, connectionId);
    } else {
        const auto found = std::find_if(stubs_.begin(), stubs_.end(), [&](const TOrbStub* s) {
            return s->ConnectionID() == connectionId && s->Object() == identity.Get();
        });
        if (found != stubs_.end()) stub = *found;
    }
    ComPtr<TOrbStub> made;
    if (!stub) {
        made = stubClass(*this, NextObjectId(), connectionId);
        made->SetObject(identity.Get()); // a failure frees the new stub
        stubs_.push_back(made.Get());
        stubsById_.emplace(made->ObjectID(), made.Get());
        stub = made.Get();
    }
    ++stub->handOuts_;
    // This reference belongs to the hand-out and outlasts the local one in made; Dispatch or
    // ReleaseStubFully gives it back.
    stub->AddRef();
    return stub;
}

TOrbStub* TOrbServer::FindStub(int32_t objectId) const {
    const auto found = stubsById_.find(objectId);
    return found == stubsById_.end() ? nullptr : found->second;
}

void TOrbServer::ReleaseStubFully(TOrbStub* stub) {
    if (!stub) return;
    // Keeps the stub alive through the loop below, whose last Release could otherwise destroy it
    // while handOuts_ is still being counted down.
    const ComPtr<TOrbStub> hold(stub);
    if (stub->server_ == this) RemoveStub(stub);
    stub->server_ = nullptr;
    for (; stub->handOuts_ > 0; --stub->handOuts_)
        stub->Release();
}

int32_t TOrbServer::NextObjectId() {
    for (int attempt = 0; attempt < 0xFFFF; ++attempt) {
        // Zero is skipped because Dispatch reads receiver 0 as a create request. With the counter
        // at 7 and number 8 in use, the result is 9.
        if (++objectCounter_ == 0) objectCounter_ = 1;
        if (!stubsById_.contains(objectCounter_)) return objectCounter_;
    }
    throw ESimpleOrb("Object request error: no free object number");
}

void TOrbServer::RemoveStub(TOrbStub* stub) {
    std::erase(stubs_, stub);
    // A stub dropped before GetStub registered it has no entry, and an entry is erased only if it
    // points to this very stub.
    if (const auto found = stubsById_.find(stub->ObjectID()); found != stubsById_.end() && found->second == stub)
        stubsById_.erase(found);
}

void TOrbServer::DoClientDisconnect(int32_t connectionId) {
    try {
        TServerSide::DoClientDisconnect(connectionId);
    } catch (...) {
        // The stubs go even when the base class fails; its exception is passed on afterwards.
        ReleaseConnectionStubs(connectionId);
        throw;
    }
    ReleaseConnectionStubs(connectionId);
}

void TOrbServer::ReleaseConnectionStubs(int32_t connectionId) {
    // Releasing changes stubs_, so the matches are collected first. The held references keep later
    // stubs valid if releasing an earlier one frees them.
    std::vector<ComPtr<TOrbStub>> released;
    for (TOrbStub* stub : stubs_)
        if (stub->ConnectionID() == connectionId) released.emplace_back(stub);
    for (ComPtr<TOrbStub>& stub : released) {
        ReleaseStubFully(stub.Get());
        stub.Reset(); // in list order
    }
}

void TOrbServer::DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command,
                                 std::span<const uint8_t> request, const ComPtr<IResponseWriter>& response) {
    // Read once, so that switching the log on during a request can't produce an entry with a start
    // time of 0.
    const bool timed = OperationTimeLogOn();
    const TDateTime start = timed ? Now() : 0;
    std::string operation;
    {
        // The innermost request names the current connection; the outer one's
        // comes back when it ends, whatever the depth.
        struct Restore {
            int32_t& current;
            const int32_t outer;
            ~Restore() { current = outer; }
        } restore{currentConnectionId_, currentConnectionId_};
        // If a request from connection 5 arrives while one from 3 is running, the value goes from
        // 3 to 5 and back to 3, also when Dispatch throws.
        currentConnectionId_ = connectionId;
        Dispatch(connectionId, receiver, command, request, response, timed ? &operation : nullptr);
    }
    if (timed) LogOperationTime(operation, Now(), start);
}

void TOrbServer::Dispatch(int32_t connectionId, int32_t receiver, int32_t command, std::span<const uint8_t> request,
                          const ComPtr<IResponseWriter>& response, std::string* operation) {
    if (receiver != 0) {
        TOrbStub* const stub = FindStub(receiver);
        // A stub whose hand-outs were all released lives on only while a
        // method of it runs: for its client it is gone.
        if (!stub || (command == OrbCreateOrRelease && stub->handOuts_ <= 0))
            throw ESimpleOrb("Object request error: object stub not found");
        if (stub->ConnectionID() != connectionId)
            throw ESimpleOrb("Object request error: object stub created in other connection");
        if (command == OrbCreateOrRelease) {
            // The name is taken first because the Release below may destroy the stub.
            if (operation) *operation = "Destroy " + stub->ClassName();
            --stub->handOuts_;
            stub->Release();
            return;
        }
        if (!stub->Object()) throw ESimpleOrb("Object request error: object destroyed");
        TStrUnmarshal arguments = TStrUnmarshal::ForRequest(request);
        TStrMarshal results(MarshalAnsiStrings);
        // The method may cause its own stub to be released, for example by a nested destroy
        // request; this reference keeps it alive until Invoke returns.
        const ComPtr<TOrbStub> hold(stub);
        if (operation) *operation = "Invoke " + stub->ClassName() + "." + IntToStr(command);
        stub->Invoke(connectionId, command, response, results, arguments);
        // A request kept waiting runs again: nothing of this run is answered.
        if (!results.IsEmpty() && !RequestKeptWaiting()) WriteLastChunk(response, results.TakeBytes());
        return;
    }
    if (command != OrbCreateOrRelease)
        throw ESimpleOrb("Invalid server request: expected srCreateObject request.");
    // The whole request body is the class name, with no length or terminator read.
    const std::string className =
        Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    TOrbStubClass stubClass = nullptr;
    ComPtr<IUnknown> object;
    CreateObject(className, stubClass, object);
    if (!object) throw ESimpleOrb("Object creation error: invalid class name");
    if (!stubClass) throw ESimpleOrb("Object creation error: stub class undefined");
    const TOrbStub* const stub = GetStub(object.Get(), connectionId, stubClass);
    TStrMarshal answer(MarshalAnsiStrings);
    // The client sends this number back as receiver in later requests to the stub.
    answer.WriteInteger(stub->ObjectID());
    WriteLastChunk(response, answer.TakeBytes());
    if (operation) *operation = "Create " + className;
}

} // namespace korvo
