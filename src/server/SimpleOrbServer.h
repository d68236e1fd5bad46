// The server half of the object request broker: server objects callable by
// number over the server transport.
//
// TOrbServer executes every request of its connections: receiver 0 with
// method -1 creates a root object by class name (CreateObject) and answers its
// object number as one Int32; method -1 on any other number releases one
// hand-out of that number; any other method is invoked on the number's stub.
// Broker failures raise ESimpleOrb and reach the client as the kind-5 text.
//
// Stubs: one per server object and connection (TOrbStub), carrying the object
// number the client's proxy uses. Numbers are 16-bit: 2, 3, ... 65535, then
// 1, 2, ... again, never 0, and numbers still in use are skipped. Handing out
// an object again on the same connection gives its stub again, one more
// hand-out and one more reference; each release request drops one. When a
// connection ends, its stubs drop the hand-outs still outstanding.
//
// Server objects that want to know their stubs derive from TOrbObject
// (interface IOrbObject); any other object is found by a search of the
// server's stubs. Cutting a TOrbObject's links (ReleaseLinks, as FreeRef
// does) unbinds its stubs: they stay until released and answer "Object
// request error: object destroyed".
//
// A request kept waiting (TServerSide::KeepRequestWaiting) writes no results:
// it runs again from its start later.
//
// Everything runs on the server's owner thread. CurrentConnectionID names
// the connection of the innermost running request (requests nest when a
// handler pumps the loop) and is 0 outside requests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefObjects.h"
#include "db/StrMarshals.h"
#include "remote/SimpleOrb.h"
#include "server/SimpleNetServer.h"

namespace korvo {

class TOrbServer;
class TOrbStub;

// Makes a stub of one class for an object number on a connection.
using TOrbStubClass = ComPtr<TOrbStub> (*)(TOrbServer& server, int32_t objectId, int32_t connectionId);

// The TOrbStubClass of Stub, whose constructor takes (server, objectId, connectionId).
template <class Stub> ComPtr<TOrbStub> MakeStub(TOrbServer& server, int32_t objectId, int32_t connectionId) {
    return ComPtr<TOrbStub>(new Stub(server, objectId, connectionId));
}

// Remotable server objects that keep the list of their stubs.
struct IOrbObject : IUnknown {
    // The first of its stubs with that server and connection; nullptr when none.
    virtual TOrbStub* FindStub(TOrbServer* server, int32_t connectionId) = 0;
    virtual void AddStub(TOrbStub* stub) = 0;
    virtual void RemoveStub(TOrbStub* stub) = 0;

protected:
    ~IOrbObject() = default;
};
// {4FFF712D-F629-4B56-91A9-9D7DFF9F5369}
KORVO_INTERFACE_ID(IOrbObject,
                   (IID{0x4FFF712D, 0xF629, 0x4B56, {0x91, 0xA9, 0x9D, 0x7D, 0xFF, 0x9F, 0x53, 0x69}}));

// The base of every stub. Reference-counted: one reference per hand-out, plus
// a temporary one while a method runs. The server's list does not count.
class TOrbStub : public TInterfacedObject {
public:
    TOrbStub(TOrbServer& server, int32_t objectId, int32_t connectionId);

    // nullptr once the server let it go (its connection ended, or the server did).
    TOrbServer* Server() const noexcept { return server_; }
    int32_t ConnectionID() const noexcept { return connectionId_; }
    int32_t ObjectID() const noexcept { return objectId_; }
    int32_t HandOutCount() const noexcept { return handOuts_; }
    // The bound object (its IUnknown); nullptr once it was destroyed.
    IUnknown* Object() const noexcept { return object_.Get(); }

    // Binds the stub to object (nullptr unbinds): the old object, when there
    // was one, is told (IOrbObject::RemoveStub) and let go; the new one is
    // kept and told (IOrbObject::AddStub). Nothing for the same object.
    // Concrete stubs extend it to keep the object's typed interface.
    virtual void SetObject(IUnknown* object);
    // Executes method number method: reads arguments, writes its results into
    // results (sent as one chunk when not empty) or streams them through writer.
    virtual void Invoke(int32_t connectionId, int32_t method, const ComPtr<IResponseWriter>& writer,
                        TStrMarshal& results, TStrUnmarshal& arguments) = 0;

protected:
    // Unbinds; leaves the server's list when still linked to the server.
    ~TOrbStub() override;

private:
    friend class TOrbServer;
    friend class TOrbObject;
    // The object is being destroyed: its references are forgotten, not released.
    void ForgetObject() noexcept;

    TOrbServer* server_;
    const int32_t objectId_;
    const int32_t connectionId_;
    int32_t handOuts_ = 0;
    ComPtr<IUnknown> object_;
    ComPtr<IOrbObject> orbObject_;
};

// The base of remotable server objects that keep their stubs (not counted).
class TOrbObject : public TRefObject, public IOrbObject {
public:
    TOrbObject() = default;

    KORVO_FORWARD_IUNKNOWN(TRefObject)
    TOrbStub* FindStub(TOrbServer* server, int32_t connectionId) override;
    // StubAdded, then the stub joins the list.
    void AddStub(TOrbStub* stub) override;
    // The stub leaves the list, then StubRemoved (only for a listed stub).
    void RemoveStub(TOrbStub* stub) override;

    const std::vector<TOrbStub*>& Stubs() const noexcept { return stubs_; }
    // Unbinds every stub (the object is being freed); the caller holds a reference.
    void ReleaseLinks() override;

protected:
    // Stubs still listed are told through StubRemoved and forget the object.
    ~TOrbObject() override;
    bool GetInterface(const IID& iid, void** object) override;
    // A stub is bound to / unbound from this object; both do nothing here.
    virtual void StubAdded(TOrbStub* stub);
    virtual void StubRemoved(TOrbStub* stub);

private:
    std::vector<TOrbStub*> stubs_;
};

// The broker: a server transport whose requests go to stubs.
class TOrbServer : public TServerSide {
public:
    explicit TOrbServer(TMessageQueue* queue = nullptr);
    // Releases every stub fully, then stops the transport.
    ~TOrbServer() override;

    // The connection of the request being executed; 0 outside requests.
    int32_t CurrentConnectionID() const noexcept { return currentConnectionId_; }

    // The connection's stub of object (a new one of stubClass, with the next
    // free number, when there is none) with one more hand-out and one more
    // reference. When binding the new stub raises, the stub is freed.
    TOrbStub* GetStub(IUnknown* object, int32_t connectionId, TOrbStubClass stubClass);
    // The stub with that object number; nullptr when none.
    TOrbStub* FindStub(int32_t objectId) const;
    // The stubs in the order they were made.
    const std::vector<TOrbStub*>& Stubs() const noexcept { return stubs_; }
    // Unlinks the stub from the server and drops its outstanding hand-outs.
    void ReleaseStubFully(TOrbStub* stub);

protected:
    // The new or existing server object for a class name and the stub class
    // that serves it; object stays empty for a name that is not served.
    virtual void CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) = 0;
    // Every request goes here.
    void DoClientRequest(int32_t connectionId, int32_t receiver, int32_t command, std::span<const uint8_t> request,
                         const ComPtr<IResponseWriter>& response) override;
    // The inherited event, then every stub of the connection is released fully.
    void DoClientDisconnect(int32_t connectionId) override;

private:
    friend class TOrbStub;
    void Dispatch(int32_t connectionId, int32_t receiver, int32_t command, std::span<const uint8_t> request,
                  const ComPtr<IResponseWriter>& response, std::string* operation);
    int32_t NextObjectId();
    void RemoveStub(TOrbStub* stub);
    void ReleaseConnectionStubs(int32_t connectionId);

    // Not counted; each stub leaves on destruction or when the server lets it go.
    std::vector<TOrbStub*> stubs_;
    std::unordered_map<int32_t, TOrbStub*> stubsById_;
    uint16_t objectCounter_ = 1;
    int32_t currentConnectionId_ = 0;
};

} // namespace korvo
