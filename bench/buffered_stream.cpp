// 100 MB through a 10,240-byte buffered stream over a file, written and read
// in small pieces, against the same file written and read directly in
// buffer-sized blocks.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/AClassesStreams.h"

namespace {

using korvo::TBufferedStream;
using korvo::TFileStream;

// Each benchmark moves kTotal bytes per iteration through WriteAll or ReadAll, which see only the
// base stream class, so the direct and buffered runs share one loop and differ in the stream and
// the piece size. The stream is made and destroyed inside the timed loop, so opening and closing
// the file count too. The read benchmarks call Fill first, outside the timing.
constexpr int64_t kTotal = 100 * 1024 * 1024;
constexpr int32_t kBuffer = 10240;

// A file in the temporary folder, removed at the end.
struct BenchFile {
    std::string name;
    BenchFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-bench-XXXXXX").string();
        // mkstemp creates the file and writes the final name over the X's in place. The descriptor
        // is closed at once because the streams open the file again by name.
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        name = pattern;
    }
    ~BenchFile() { std::filesystem::remove(name); }
};

void WriteAll(korvo::TStream& stream, int64_t piece) {
    const std::vector<char> bytes(static_cast<size_t>(piece), 'k');
    // The piece has to be positive and divide kTotal, or the last step would run past it. The
    // sizes used do: 104,857,600 bytes are 10,240 pieces of 10,240 or 1,638,400 pieces of 64.
    for (int64_t done = 0; done < kTotal; done += piece)
        stream.WriteBuffer(bytes.data(), piece);
}

void ReadAll(korvo::TStream& stream, int64_t piece) {
    std::vector<char> bytes(static_cast<size_t>(piece));
    for (int64_t done = 0; done < kTotal; done += piece)
        stream.ReadBuffer(bytes.data(), piece);
    benchmark::DoNotOptimize(bytes.data());
}

// The file of the read benchmarks, written in buffer-sized blocks.
void Fill(const BenchFile& file) {
    // The stream is local, so it is gone before the caller opens the file for reading.
    TFileStream stream(file.name, korvo::fmCreate);
    WriteAll(stream, kBuffer);
}

void BM_RawFileWrite(benchmark::State& state) {
    const BenchFile file;
    for (auto _ : state) {
        TFileStream stream(file.name, korvo::fmCreate);
        WriteAll(stream, kBuffer);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_BufferedWrite(benchmark::State& state) {
    const BenchFile file;
    for (auto _ : state) {
        TBufferedStream stream(std::make_unique<TFileStream>(file.name, korvo::fmCreate), kBuffer);
        WriteAll(stream, state.range(0));
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RawFileRead(benchmark::State& state) {
    const BenchFile file;
    Fill(file);
    for (auto _ : state) {
        TFileStream stream(file.name, korvo::fmOpenRead);
        ReadAll(stream, kBuffer);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_BufferedRead(benchmark::State& state) {
    const BenchFile file;
    Fill(file);
    for (auto _ : state) {
        TBufferedStream stream(std::make_unique<TFileStream>(file.name, korvo::fmOpenRead), kBuffer);
        ReadAll(stream, state.range(0));
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

} // namespace

BENCHMARK(BM_RawFileWrite)->Unit(benchmark::kMillisecond);
// With pieces of kBuffer the calls are as large as in the raw benchmark, which leaves the cost of
// the buffering layer itself to compare.
BENCHMARK(BM_BufferedWrite)->Arg(64)->Arg(1024)->Arg(kBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferedRead)->Arg(64)->Arg(1024)->Arg(kBuffer)->Unit(benchmark::kMillisecond);
