// Small remote calls over loopback against a bare TCP echo of the same sizes.
//
// The broker: a TOrbServer on its own thread runs its message loop; the client
// (TOrbClient and a proxy of the root object) calls one method whose single
// byte-block argument travels as the bare request body and comes back as the
// bare answer, so each call is one request packet (20 + N bytes) answered by
// one chunk (20 + N) and the closing packet (20). The floor: a plain blocking
// socket pair exchanging the same byte counts, the server answering both
// packets in one send. Each run makes 10,000 round trips of each kind and
// reports calls per second of both and the ratio of their times.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "BenchEchoFloor.h"
#include "BenchSupport.h"
#include "server/SimpleOrbServer.h"

namespace korvo {
namespace {

using bench::EchoFloor;

constexpr int kCalls = 10000;

class TEchoObject : public TOrbObject {};

// Method 1 answers its argument bytes.
class TEchoStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;
    void Invoke(int32_t, int32_t method, const ComPtr<IResponseWriter>&, TStrMarshal& results,
                TStrUnmarshal& arguments) override {
        if (method != 1) throw ESimpleOrb("Object request error: invalid method number");
        const std::vector<uint8_t>& bytes = arguments.GetBytes();
        results.WriteBuffer(bytes.data(), bytes.size());
    }
};

class TEchoServer : public TOrbServer {
public:
    explicit TEchoServer(TMessageQueue& queue) : TOrbServer(&queue), root_(new TEchoObject) {}

protected:
    void CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) override {
        if (className != "Echo") return;
        object = static_cast<IOrbObject*>(root_.Get());
        stubClass = MakeStub<TEchoStub>;
    }

private:
    ComPtr<TEchoObject> root_;
};

// The broker's server with its message loop on a thread of its own.
class ServerThread {
public:
    ServerThread() {
        std::promise<int> port;
        auto listening = port.get_future();
        thread_ = std::thread([this, &port] {
            TMessageQueue queue;
            TEchoServer server(queue);
            server.SetActive(true);
            queue_ = &queue;
            port.set_value(server.ListeningPort());
            queue.Run();
            queue_ = nullptr;
        });
        port_ = listening.get();
    }
    ~ServerThread() {
        queue_.load()->Quit();
        thread_.join();
    }
    int Port() const { return port_; }

private:
    std::atomic<TMessageQueue*> queue_{nullptr};
    std::thread thread_;
    int port_ = 0;
};

void BM_OrbRoundTripAgainstTcpEcho(benchmark::State& state) {
    const auto bodySize = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> body(bodySize, 0x42);
    ServerThread serverThread;
    TMessageQueue queue;
    ComPtr<TOrbClient> client(new TOrbClient(&queue));
    client->SetHost("127.0.0.1:" + std::to_string(serverThread.Port()));
    client->Connect();
    ComPtr<TOrbProxy> echo = client->CreateRootObject("Echo", MakeProxy<TOrbProxy>);

    const size_t requestSize = PacketHeaderSize + bodySize, answerSize = 2 * PacketHeaderSize + bodySize;
    EchoFloor floor(requestSize, answerSize);
    bench::TimeAgainstEchoFloor(state, floor, requestSize, answerSize, kCalls, "orb", [&] {
        TStrUnmarshal result = echo->CallResult(1, body);
        if (result.GetBytes().size() != bodySize) state.SkipWithError("short answer");
    });
    echo.Reset();
    client->Disconnect();
}
BENCHMARK(BM_OrbRoundTripAgainstTcpEcho)->Arg(16)->Arg(256)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo
