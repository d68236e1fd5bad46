// Remote objects on the client. TOrbClient is a client connection that also
// keeps the proxies made over it; TOrbProxy stands for one object on the
// server, known by its object number, and turns each method call into one
// request (Receiver = the object number, Command = the method's 1-based
// number in its remote interface).
//
// Object number 0 names no object: method -1 on it creates a root object by
// class name. Method -1 on any other object releases it; a proxy sends that
// release when it dies on a live connection.
//
// Body conventions of a remote method:
//   arguments: none gives an empty body; one string or byte block is the body
//     alone (a string as windows-1251 bytes, RawStringBytes); anything else is
//     marshalled with TStrMarshal (ANSI strings).
//   results: read from the first answer packet only. One string or byte block
//     is the whole data of the kind-3 packet (absent for an empty value,
//     RawStringResult); an interface is an Int32 object number turned into a
//     proxy by FindOrCreateProxy; anything else is read with TStrUnmarshal.
//
// Ownership: every proxy holds one reference on its client, so the client
// lives while its proxies do. A client destroyed explicitly orphans its
// proxies first: they send nothing more and their calls raise "Object request
// error: server disconnected". The proxy list is not locked: proxies are used
// from the connection's owner thread or from one worker at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/StrMarshals.h"
#include "platform/Objects.h"
#include "remote/SimpleNet.h"

namespace korvo {

// Broker errors ("Object request error: ...").
KORVO_DECLARE_EXCEPTION(ESimpleOrb, ESimpleNet);

// Method number that creates (on object 0) or releases (on any other object).
constexpr int32_t OrbCreateOrRelease = -1;

class TOrbClient;
class TOrbProxy;

// Makes a proxy of one class for an object number of a client.
using TOrbProxyClass = ComPtr<TOrbProxy> (*)(TOrbClient& client, int32_t objectId);

// The TOrbProxyClass of Proxy, whose constructor takes (client, objectId).
template <class Proxy> ComPtr<TOrbProxy> MakeProxy(TOrbClient& client, int32_t objectId) {
    return ComPtr<TOrbProxy>(new Proxy(client, objectId));
}

// One object on the server. Reference-counted; proxy classes add one remote
// interface each and forward IUnknown to this base.
class TOrbProxy : public TInterfacedObject {
public:
    // Joins the client's proxy list and takes a reference on the client.
    TOrbProxy(TOrbClient& client, int32_t objectId);

    // nullptr once the client was destroyed.
    TOrbClient* Client() const noexcept { return client_; }
    int32_t ObjectID() const noexcept { return objectId_; }

    // Sends the request and returns its reader without waiting. Raises
    // ESimpleOrb "Object request error: server disconnected" when the client
    // is gone or not connected.
    ComPtr<IResponseReader> CallReader(int32_t method, std::span<const uint8_t> arguments = {});
    // CallReader for each of the arguments, the requests sent together.
    std::vector<ComPtr<IResponseReader>> CallReaders(int32_t method,
                                                     std::span<const std::span<const uint8_t>> arguments);
    // Sends the request and reads the first answer packet: an unmarshaller over
    // its data, empty when the answer had none (ANSI strings in both cases).
    TStrUnmarshal CallResult(int32_t method, std::span<const uint8_t> arguments = {});
    // Sends the request and waits for the first answer packet, ignoring its data.
    void CallWait(int32_t method, std::span<const uint8_t> arguments = {});

protected:
    // Leaves the client's list; sends the release when the object number is
    // not 0 and the client is connected (without waiting for the answer);
    // drops the reference on the client.
    ~TOrbProxy() override;

private:
    friend class TOrbClient;
    // The client, when it is there and connected; else the ESimpleOrb of CallReader.
    TOrbClient& ConnectedClient() const;

    TOrbClient* client_;
    const int32_t objectId_;
};

// A client connection that owns the proxies made over it. Reference-counted
// as a TInterfacedObject (0 after construction); the release that brings the
// count back to 0 destroys it. It may also be destroyed explicitly.
class TOrbClient : public TClientSide, public TInterfacedObject {
public:
    explicit TOrbClient(TMessageQueue* queue = nullptr);
    // Disconnects, then orphans every proxy still alive.
    ~TOrbClient() override;

    // The live proxy with that object number, whatever its class; else a new
    // proxy of proxyClass.
    ComPtr<TOrbProxy> FindOrCreateProxy(int32_t objectId, TOrbProxyClass proxyClass);
    // Asks the server for a root object of className (object 0, method -1,
    // the name's bytes as the body) and returns the proxy of the number it
    // answers. An answer without data raises "Error unmarshaling: end of data
    // reached"; a server failure raises ERemote.
    ComPtr<TOrbProxy> CreateRootObject(std::string_view className, TOrbProxyClass proxyClass);

private:
    friend class TOrbProxy;
    // The live proxies, in creation order; not owned (each holds a reference on us).
    std::vector<TOrbProxy*> proxies_;
};

// A single string argument or result travels as its windows-1251 bytes alone.
std::vector<uint8_t> RawStringBytes(std::string_view text);
// The whole data of an answer whose single result is a string.
std::string RawStringResult(const TStrUnmarshal& answer);

} // namespace korvo
