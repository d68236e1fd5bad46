// Byte streams of the run time: the abstract TStream with exact reads and
// writes and 64-bit positions, a growable memory stream, a stream over an
// open descriptor and a file stream.
// Every binary format of the system is read and written through TStream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Objects.h"

namespace korvo {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position. Seeking before 0 raises EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // False for a stream of bytes still arriving, which cannot tell its size:
    // its Size is only what has passed so far.
    virtual bool SizeKnown() { return true; }
    // The base cannot change its size and raises EStreamError.
    virtual void SetSize(int64_t size);

    // Exact transfers: fewer bytes than asked raise EReadError "Stream read error"
    // / EWriteError "Stream write error". The position stays where the
    // failing transfer stopped.
    void ReadBuffer(void* buffer, int64_t count);
    void ReadExactly(void* buffer, int64_t count) { ReadBuffer(buffer, count); }
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(std::string_view bytes) {
        WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    // Copies count bytes from source's position; count 0 copies the whole
    // source from its beginning. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    void Clear();
    const uint8_t* Memory() const { return data_.data(); }
    uint8_t* Memory() { return data_.data(); }
    // The whole content as bytes.
    std::string_view View() const { return {reinterpret_cast<const char*>(data_.data()), data_.size()}; }
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& target) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// File open modes: one access mode, optionally or-ed with a share mode (the
// share modes are accepted and ignored). fmCreate creates or truncates.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over an open file descriptor that it does not close. A failing
// system read or write raises EReadError / EWriteError; SetSize moves the
// position to the new end.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : fd_(handle) {}
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    // Reads count bytes from position (fewer only at the end of the file)
    // in one call to the system, leaving the stream's position as it is.
    int64_t ReadAt(int64_t position, void* buffer, int64_t count);

    int Handle() const { return fd_; }

protected:
    int fd_ = -1;
};

// A stream over a file, which it opens and closes. Opening failures raise
// EFOpenError "Cannot open file \"<name>\". <reason>" or EFCreateError
// "Cannot create file \"<name>\". <reason>".
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

} // namespace korvo
