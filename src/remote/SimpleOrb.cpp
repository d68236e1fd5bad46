// Client half of the object request broker: proxies and the client that keeps
// them. Invariant: a proxy is in its client's list exactly while client_ is
// set and the proxy has not begun to die; each listed proxy holds one
// reference on the client.
#include "remote/SimpleOrb.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace korvo {

// ---- TOrbProxy

TOrbProxy::TOrbProxy(TOrbClient& client, int32_t objectId) : client_(&client), objectId_(objectId) {
    client.proxies_.push_back(this);
    client.AddRef();
}

TOrbProxy::~TOrbProxy() {
    TOrbClient* const client = client_;
    if (!client) return;
    client_ = nullptr;
    std::erase(client->proxies_, this);
    if (objectId_ != 0 && client->Connected()) {
        try {
            // The reader goes at once: the server's answer is dropped unread.
            client->RequestNoArgs(objectId_, OrbCreateOrRelease);
        } catch (const std::exception&) {
            // The connection went meanwhile; the server frees the object with it.
        }
    }
    client->Release();
}

TOrbClient& TOrbProxy::ConnectedClient() const {
    if (!client_ || !client_->Connected()) throw ESimpleOrb("Object request error: server disconnected");
    return *client_;
}

ComPtr<IResponseReader> TOrbProxy::CallReader(int32_t method, std::span<const uint8_t> arguments) {
    return ConnectedClient().Request(objectId_, method, arguments);
}

std::vector<ComPtr<IResponseReader>> TOrbProxy::CallReaders(int32_t method,
                                                            std::span<const std::span<const uint8_t>> arguments) {
    return ConnectedClient().RequestEach(objectId_, method, arguments);
}

TStrUnmarshal TOrbProxy::CallResult(int32_t method, std::span<const uint8_t> arguments) {
    const ComPtr<IResponseReader> reader = CallReader(method, arguments);
    std::vector<uint8_t> data;
    reader->ReadResponse(data); // no data when the answer carried none
    return TStrUnmarshal(std::move(data), MarshalAnsiStrings);
}

void TOrbProxy::CallWait(int32_t method, std::span<const uint8_t> arguments) {
    const ComPtr<IResponseReader> reader = CallReader(method, arguments);
    std::vector<uint8_t> data;
    reader->ReadResponse(data);
}

// ---- TOrbClient

TOrbClient::TOrbClient(TMessageQueue* queue) : TClientSide(queue) {}

TOrbClient::~TOrbClient() {
    Disconnect();
    for (TOrbProxy* proxy : proxies_)
        proxy->client_ = nullptr;
    proxies_.clear();
}

ComPtr<TOrbProxy> TOrbClient::FindOrCreateProxy(int32_t objectId, TOrbProxyClass proxyClass) {
    const auto found = std::find_if(proxies_.begin(), proxies_.end(), [objectId](const TOrbProxy* proxy) {
        return proxy->ObjectID() == objectId;
    });
    if (found != proxies_.end()) return ComPtr<TOrbProxy>(*found);
    return proxyClass(*this, objectId);
}

ComPtr<TOrbProxy> TOrbClient::CreateRootObject(std::string_view className, TOrbProxyClass proxyClass) {
    const ComPtr<IResponseReader> reader = Request(0, OrbCreateOrRelease, RawStringBytes(className));
    std::vector<uint8_t> data;
    reader->ReadResponse(data);
    TStrUnmarshal answer(std::move(data), MarshalAnsiStrings);
    return FindOrCreateProxy(answer.ReadInteger(), proxyClass);
}

// ---- raw strings

std::vector<uint8_t> RawStringBytes(std::string_view text) {
    const std::string bytes = Utf8ToCp1251(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string RawStringResult(const TStrUnmarshal& answer) {
    const std::vector<uint8_t>& bytes = answer.GetBytes();
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace korvo
