/*
 * Reads memory and descriptor figures from /proc and the allocator, converts between bytes, hex
 * text and files, and ties folders, environment variables and a port to the lifetime of an object.
 * The measuring and converting functions keep no state between calls. The classes take their
 * resource in the constructor and give it back in the destructor, so a test holds one as a local
 * or a member for as long as it needs the resource. OutputFolder builds on TempDir unless the
 * environment names a folder to keep.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#if defined(KORVO_ASAN)
// The sanitizer runtime's count of the bytes the program holds (no header of it is installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace korvo::test {

namespace {

// A "<field>: <n> kB" line of /proc/<process>/status ("self" or a number), in bytes.
size_t ProcessStatusBytes(std::string_view field, const std::string& process = "self") {
    const std::string path = "/proc/" + process + "/status";
    std::ifstream status(path);
    std::string line;
    // The colon must follow the field directly, so a field that is the beginning of a longer name
    // does not match. From "VmRSS:   1234 kB" the number is read past the blanks and up to " kB",
    // giving 1234 * 1024 = 1263616.
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    // Also reached when the process does not exist, since a stream that failed to open yields no
    // line.
    throw std::runtime_error("no " + std::string(field) + " in " + path);
}

} // namespace

size_t AddressSpaceBytes() {
    return ProcessStatusBytes("VmSize");
}

size_t ResidentBytes() {
    return ProcessStatusBytes("VmRSS");
}

size_t ResidentBytes(pid_t process) {
    return ProcessStatusBytes("VmRSS", std::to_string(process));
}

size_t OpenDescriptors() {
    // The count includes the descriptor the iteration itself has open, so compare two results
    // rather than rely on one.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

size_t AllocatedBytes() {
#if defined(KORVO_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // The two figures do not overlap: uordblks covers blocks in use in the heap, hblkhd the large
    // blocks mapped one by one.
    return info.uordblks + info.hblkhd;
#endif
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X, hence a string of its own that can be
    // modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

OutputFolder::OutputFolder() {
    // A variable set to an empty text counts as not set.
    if (const char* keep = std::getenv("KORVO_TEST_KEEP_FILES"); keep && *keep) {
        std::filesystem::create_directories(keep);
        path_ = keep;
    } else {
        temp_ = std::make_unique<TempDir>();
        path_ = temp_->Path();
    }
}

OutputFolder::~OutputFolder() = default;

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old text is copied before setenv, which may invalidate the pointer from getenv. hadOld_
    // tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(name)) {
        old_ = old;
        hadOld_ = true;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::vector<uint8_t> HexBytes(std::string_view hex) {
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting. "3F"
    // gives 3, then 3 * 16 + 15 = 63. Blanks and bars are skipped even inside a pair, and a digit
    // left over at the end is an error.
    int high = -1;
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t' || c == '|') continue;
        else throw std::invalid_argument("bad hex text");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex text");
    return bytes;
}

std::string HexString(std::string_view hex) {
    auto bytes = HexBytes(hex);
    return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    // The bytes 3 and 175 give "03 AF", with no blank at either end; no bytes give an empty text.
    for (size_t i = 0; i < size; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    // A file that cannot be opened gives an empty text, just as an empty file does.
    buffer << in.rdbuf();
    return buffer.str();
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

THeldLoopbackPort::THeldLoopbackPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket for a port to hold");
    // The option has to be set before bind to count for it. Port 0 in the zeroed address lets the
    // system choose, and getsockname then tells which port it took.
    const int reuse = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run for an object whose constructor throws, so the socket is
        // closed here.
        close(fd_);
        throw std::runtime_error("no port to hold");
    }
    port_ = ntohs(address.sin_port);
}

THeldLoopbackPort::~THeldLoopbackPort() {
    close(fd_);
}

} // namespace korvo::test
