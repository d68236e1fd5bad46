// Helpers shared by the test programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sanitizers.h"

namespace korvo::test {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The folder a test writes files to: the folder KORVO_TEST_KEEP_FILES names
// (made when missing, left behind), else a TempDir.
class OutputFolder {
public:
    OutputFolder();
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::unique_ptr<TempDir> temp_;
    std::filesystem::path path_;
};

// Sets an environment variable for the object's lifetime, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The bytes of a text, without a copy.
inline std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Bytes from hex text: "03 00 00 00 61" (blanks optional).
std::vector<uint8_t> HexBytes(std::string_view hex);
std::string HexString(std::string_view hex); // the same bytes as a std::string
// Upper-case hex of bytes separated by blanks, for failure messages.
std::string ToHex(const void* data, size_t size);
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }
inline std::string ToHex(std::string_view bytes) { return ToHex(bytes.data(), bytes.size()); }

// Memory figures of this process: the address space it reserves (VmSize),
// the part of it that is resident (VmRSS), and the bytes its allocator has
// handed out and not taken back (under the sanitizers, their allocator's count).
size_t AddressSpaceBytes();
size_t ResidentBytes();
size_t AllocatedBytes();
// The resident part of another process (VmRSS of /proc/<process>/status).
size_t ResidentBytes(pid_t process);
// The descriptors this process has open.
size_t OpenDescriptors();
// Built with AddressSanitizer: its redzones and quarantine change memory figures.
#if defined(KORVO_ASAN)
constexpr bool UnderSanitizers = true;
#else
constexpr bool UnderSanitizers = false;
#endif

// A TCP port the system chose, held by this process while the object lives:
// bound on every local address (where a server binds, so that no address
// has the port in use elsewhere), allowing reuse, never listening. No other
// program can bind the port meanwhile, and a connection to it is refused;
// a server that binds with SO_REUSEADDR (as KorvoServer does) still listens
// on it, also after a restart.
class THeldLoopbackPort {
public:
    THeldLoopbackPort();
    ~THeldLoopbackPort();
    THeldLoopbackPort(const THeldLoopbackPort&) = delete;
    THeldLoopbackPort& operator=(const THeldLoopbackPort&) = delete;

    int Port() const noexcept { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// What the unmarshaller raises when a read runs past the bytes it was given.
inline const std::string EndOfData = "Error unmarshaling: end of data reached";

} // namespace korvo::test
