// Helpers of the fuzzing harnesses: the input as a stream of unknown size
// (as a server answer arrives), the check that ends a run when a property
// of the code under test fails, and the seeds every harness gives.
//
// Each harness defines LLVMFuzzerTestOneInput and fuzz::Seeds: inputs made by
// the program's own writers. Built with KORVO_FUZZ the harness is a libFuzzer
// program; otherwise FuzzReplay.cpp gives it a main that runs it over its
// seeds and the files named on its command line (ctest runs it so), and
// that writes the seeds out as the start of a corpus with --write-seeds DIR.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo::fuzz {

// Reads a block of memory without telling its size or seeking, like the
// reader of a streamed answer.
class TArrivingStream : public TStream {
public:
    TArrivingStream(const uint8_t* data, size_t size) : data_(data), size_(int64_t(size)) {}

    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n = count <= 0 ? 0 : std::min(count, size_ - position_);
        if (n > 0) std::memcpy(buffer, data_ + position_, size_t(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { throw EStreamError("read-only"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset == (origin == TSeekOrigin::soBeginning ? position_ : 0)) return position_;
        throw EStreamError("no seek");
    }
    bool SizeKnown() override { return false; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// The harness's seeds.
std::vector<std::string> Seeds();

// A mode byte followed by bytes.
inline std::string WithMode(uint8_t mode, std::string_view bytes) {
    return std::string(1, char(mode)) + std::string(bytes);
}

// Ends the run: the fuzzer keeps the input that broke the property.
inline void Require(bool holds, std::string_view property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %.*s\n", int(property.size()), property.data());
    std::abort();
}

// A folder of the run's own under the temporary folder, removed with
// everything in it when the object goes (a harness keeps one for the run).
class TScratchFolder {
public:
    explicit TScratchFolder(const char* name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string("korvo-") + name + "-XXXXXX")).string();
        Require(mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        path_ = pattern;
    }
    ~TScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace korvo::fuzz
