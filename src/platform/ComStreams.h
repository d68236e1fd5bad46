// COM task memory and streams: CoTaskMemAlloc and CoTaskMemFree over the C
// allocator, so that a block allocated on one side of an interface (the
// program or an add-on library in the same process) is freed on the other,
// and the IStream interface with a stream on growable memory.
//
// The stream on memory behaves as a stream on a global memory block that is
// freed with the stream: writing past the end grows it, seeking past the end
// is allowed (a write there fills the gap with zeros, a read there reads
// nothing), a negative position is refused. Its clones share the memory and
// keep their own positions. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ComBase.h"

namespace korvo {

// Task memory: one C allocator for every side. Freeing nil does nothing.
inline void* CoTaskMemAlloc(size_t size) noexcept {
    return std::malloc(size);
}
inline void CoTaskMemFree(void* block) noexcept {
    std::free(block);
}

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);

// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

constexpr uint32_t STGTY_STREAM = 2;

// What Stat tells of a stream.
struct STATSTG {
    uint32_t Type = STGTY_STREAM;
    uint64_t Size = 0;
};

struct ISequentialStream : IUnknown {
    // Up to count bytes into buffer; read (when given) receives how many came.
    // S_OK also when fewer came (the end was reached).
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    // origin STREAM_SEEK_*; newPosition, when given, receives the position.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    // Copies up to count bytes from the position into target.
    virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
    // A second stream over the same content at the same position.
    virtual HRESULT Clone(IStream** stream) = 0;

protected:
    ~IStream() = default;
};

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
constexpr IID IID_ISequentialStream{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(ISequentialStream, IID_ISequentialStream);
KORVO_INTERFACE_ID(IStream, IID_IStream);

// A new empty stream on growable memory, at position 0. Lock and unlock
// answer STG_E_INVALIDFUNCTION; commit and revert change nothing. A write
// that cannot get its memory answers STG_E_MEDIUMFULL and writes nothing.
ComPtr<IStream> CreateStreamOnMemory();

} // namespace korvo
