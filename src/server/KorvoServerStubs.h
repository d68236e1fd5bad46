// The data server's side of its nine remote interfaces: the root factory of
// the broker (TKorvoServerBase) and one stub class per interface.
//
// A stub is bound to one server object on one connection and holds the
// object's remote interface (KorvoServerTlb.h, the same interfaces the client
// proxies implement). Invoke looks the method number up in the stub's table
// and codes the call from the method's row in KorvoServerMethods.h, the rows
// the proxies use: arguments read in wire order (a raw argument is the whole
// body), results written in wire order into the answer (a raw result is the
// whole answer, so an empty one sends no chunk), an interface result handed
// out through the broker as the calling connection's stub of that object
// (TOrbServer::GetStub: the same object twice gives the same number, counted
// twice), and a streamed result forwarded chunk by chunk through the call's
// answer writer. A number outside the table raises ESimpleOrb "Object request
// error: invalid method number"; a body shorter than the row raises the
// unmarshaller's end-of-data error. Before a method runs, its entry in the
// table of rights (RequestRights.h) is looked up and its gate kept by the
// broker (CheckRequestGate); the finer rights that depend on the arguments
// are the objects' own.
//
// Everything runs inside the broker's dispatch on the server's main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "remote/KorvoServerTlb.h"
#include "server/RequestRights.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

// The only class name the data server creates a root object for (exact case).
inline constexpr const char* KorvoServerClassName = "KorvoServer";
inline constexpr const char* InvalidMethodNumberText = "Object request error: invalid method number";

// The data server's broker: the class name "KorvoServer" gives the root
// object (GetRootObject) served by the root stub class; any other name gives
// nothing, and the broker answers with its creation error.
class TKorvoServerBase : public TOrbServer {
public:
    // rootStub: the stub class of the root object; nullptr: TKorvoServerStub.
    explicit TKorvoServerBase(TMessageQueue* queue = nullptr, TOrbStubClass rootStub = nullptr);

    // Raises the gate's refusal when the connection may not make the request
    // on object. A broker without users and databases (this one) lets every
    // request through; the data server keeps the gates.
    virtual void CheckRequestGate(const TRequestRight& right, int32_t connectionId, IUnknown* object);

protected:
    // The root object a client gets for "KorvoServer".
    virtual ComPtr<IKorvoServer> GetRootObject() = 0;
    void CreateObject(const std::string& className, TOrbStubClass& stubClass,
                      ComPtr<IUnknown>& object) override;

private:
    TOrbStubClass rootStub_;
};

// What one invocation works with.
struct TKorvoStubCall {
    TOrbStub& Stub;
    int32_t ConnectionID;
    const ComPtr<IResponseWriter>& Writer;
    TStrMarshal& Results;
    TStrUnmarshal& Arguments;
};

// One method of a stub's table: the number of its row and the code that
// calls the bound interface by that row.
template <class Interface> struct TKorvoStubMethod {
    int32_t Number;
    void (*Call)(Interface& object, TKorvoStubCall& call);
};

// The stub of one remote interface; the nine classes below name it.
template <class Interface> class TKorvoStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;

    // The bound object's interface, nullptr while unbound.
    Interface* BoundInterface() const noexcept { return interface_.Get(); }

    // Binding: the base binding, then the object's interface is kept (an
    // object without it raises EIntfCastError). Unbinding: the interface is
    // dropped, then the base unbinding runs.
    void SetObject(IUnknown* object) override;
    void Invoke(int32_t connectionId, int32_t method, const ComPtr<IResponseWriter>& writer,
                TStrMarshal& results, TStrUnmarshal& arguments) override;

    // The table, in number order.
    static std::span<const TKorvoStubMethod<Interface>> Methods();

private:
    ComPtr<Interface> interface_;
};

class TKorvoServerStub final : public TKorvoStub<IKorvoServer> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerDbStub final : public TKorvoStub<IKorvoServerDb> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerAdminStub final : public TKorvoStub<IKorvoServerAdminObject> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerObjectStorageStub final : public TKorvoStub<IKorvoServerObjectStorage> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerMapObjectsStub final : public TKorvoStub<IKorvoServerMapObjects> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerUserManagerStub final : public TKorvoStub<IKorvoServerUserManager> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerModulesStub final : public TKorvoStub<IKorvoServerModules> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerAddonDataStub final : public TKorvoStub<IKorvoServerAddonData> {
public:
    using TKorvoStub::TKorvoStub;
};

class TKorvoServerRemoteComputerStub final : public TKorvoStub<IKorvoServerRemoteComputer> {
public:
    using TKorvoStub::TKorvoStub;
};

extern template class TKorvoStub<IKorvoServer>;
extern template class TKorvoStub<IKorvoServerDb>;
extern template class TKorvoStub<IKorvoServerAdminObject>;
extern template class TKorvoStub<IKorvoServerObjectStorage>;
extern template class TKorvoStub<IKorvoServerMapObjects>;
extern template class TKorvoStub<IKorvoServerUserManager>;
extern template class TKorvoStub<IKorvoServerModules>;
extern template class TKorvoStub<IKorvoServerAddonData>;
extern template class TKorvoStub<IKorvoServerRemoteComputer>;

} // namespace korvo
