// A 64 MB streamed answer in 1 MB chunks over loopback. A plain-socket
// server thread answers each request through TResponseWriterStream (every
// chunk one kind-3 packet, then kind 4); the client reads the answer through
// its connection thread and TResponseReaderStream. Reports the throughput and
// the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "BenchEchoFloor.h"
#include "BenchSupport.h"
#include "platform/Com.h"
#include "remote/SimpleNet.h"

namespace korvo {
namespace {

using bench::PeakResidentMB;
using bench::ReadAll;

// The size is a whole multiple of kChunkSize: 67,108,864 / 1,048,576 = 64 writes per answer. Serve
// counts down in full chunks and the client compares its total with this exact value, so a size
// that is not a multiple would send too much and fail the check.
constexpr int64_t kAnswerSize = 64 << 20;
constexpr size_t kChunkSize = 1 << 20;

// Writes the low byte first, so 0x01020304 becomes 04 03 02 01 whatever the host's byte order. The
// cast to unsigned makes the shift well defined for negative values. The caller gives the offset,
// as p isn't advanced for it.
void AppendInt32(uint8_t* p, int32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Consumes the array it is given: writev may take only a part, so finished entries are skipped and
// the current one is trimmed in place. With parts of 20 and 100 bytes and 50 sent, the first is
// dropped and the second goes on at offset 30 with 70 left.
bool WriteAll(int fd, iovec* parts, int count) {
    while (count > 0) {
        ssize_t sent = writev(fd, parts, count);
        if (sent < 0) return false;
        while (count > 0 && static_cast<size_t>(sent) >= parts->iov_len) {
            sent -= static_cast<ssize_t>(parts->iov_len);
            ++parts;
            --count;
        }
        // Here sent is less than the length of the current part, so it serves as the offset into
        // it.
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + sent;
            parts->iov_len -= static_cast<size_t>(sent);
        }
    }
    return true;
}

// The server's answer writer over a blocking socket.
class SocketWriter : public TInterfacedObject, public IResponseWriter {
public:
    // The descriptor is borrowed: Serve closes it after its request loop.
    SocketWriter(int fd, int32_t sequence) : fd_(fd), sequence_(sequence) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override { return false; }
    void Write(std::span<const uint8_t> data) override { Send(pkAnswer, data); }
    void Send(int32_t kind, std::span<const uint8_t> data) {
        // Zeroed first, because only the bytes at 0, 4 and 16 are filled in below and the rest
        // goes out as it is.
        uint8_t header[PacketHeaderSize] = {};
        AppendInt32(header, kind);
        AppendInt32(header + 4, sequence_);
        AppendInt32(header + 16, static_cast<int32_t>(data.size()));
        // The const_cast is there because iovec has no const form; writev only reads the bytes.
        // Without data just the header is sent.
        iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(data.data()), data.size()}};
        if (!WriteAll(fd_, parts, data.empty() ? 1 : 2)) throw Exception("send failed");
    }

private:
    int fd_;
    int32_t sequence_;
};

// Answers every request of one connection with the whole stream, until the client closes.
void Serve(int listener) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    const std::vector<uint8_t> pattern(kChunkSize, 0x5A);
    uint8_t header[PacketHeaderSize];
    while (ReadAll(fd, header, sizeof header)) {
        // Reads bytes 4 to 7 in the order AppendInt32 writes them; the answer carries the same
        // number back.
        const int32_t sequence =
            static_cast<int32_t>(header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24);
        ComPtr<SocketWriter> writer(new SocketWriter(fd, sequence));
        try {
            {
                // The inner scope destroys the stream before the end packet goes out, so nothing
                // it writes can follow pkAnswerEnd.
                TResponseWriterStream stream(writer, kChunkSize);
                for (int64_t left = kAnswerSize; left > 0; left -= int64_t(kChunkSize))
                    stream.WriteBuffer(pattern.data(), int64_t(kChunkSize));
            }
            writer->Send(pkAnswerEnd, {});
        } catch (const Exception&) {
            break;
        }
    }
    close(fd);
}

void BM_StreamedAnswer(benchmark::State& state) {
    sockaddr_in address{};
    const int listener = bench::LoopbackListener(1, address);
    std::thread server(Serve, listener);

    const double residentBefore = PeakResidentMB();
    {
        TMessageQueue queue;
        TClientSide client(&queue);
        client.SetPort(ntohs(address.sin_port));
        client.Connect();
        std::vector<uint8_t> buffer(kChunkSize);
        for (auto _ : state) {
            TResponseReaderStream stream(client.RequestNoArgs(2, 1));
            int64_t total = 0;
            // A read may return less than the buffer holds, so the sizes are added up until a read
            // gives 0.
            while (const int64_t got = stream.Read(buffer.data(), int64_t(buffer.size())))
                total += got;
            if (total != kAnswerSize) state.SkipWithError("short answer");
            benchmark::DoNotOptimize(buffer.data());
        }
        client.Disconnect();
    }
    // Serve leaves its loop when its header read fails, which the client's Disconnect brings
    // about; joining before that would wait forever.
    server.join();
    close(listener);

    state.SetBytesProcessed(state.iterations() * kAnswerSize);
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * double(kAnswerSize >> 20),
                                                benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = PeakResidentMB();
    state.counters["peak_rss_growth_MB"] = PeakResidentMB() - residentBefore;
}
// Real time, because a good part of the work runs on threads other than the one being measured.
BENCHMARK(BM_StreamedAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace korvo
