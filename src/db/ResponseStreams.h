// The answer of a remote request as the request's two ends see it: the
// reader of its answer packets on the calling side, the writer of its chunks
// on the answering side, and the two streams over them (chunks carry the
// bytes unchanged). The transport (remote/SimpleNet.h) implements the
// interfaces; they live here, below it, because the memory tables write and
// read themselves through these streams.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Com.h"
#include "platform/Streams.h"

namespace korvo {

// The answer packets of one request, in arrival order.
struct IResponseReader : IUnknown {
    // Waits for the next packet of the answer: a chunk (kind 3) gives its data
    // and true; the closing kind 4 (or an unknown kind) gives false; kind 5
    // raises ERemote. A connection that ends before the packet comes raises
    // ESimpleNet with the wait message.
    virtual bool ReadResponse(std::vector<uint8_t>& data) = 0;
    // Asks the server to stop sending chunks (kind 6); the closing packet still comes.
    virtual void Cancel() = 0;

protected:
    ~IResponseReader() = default;
};
// {6C1D0B5E-3F4A-4B8E-9A27-5D0E1F3C8A41}
KORVO_INTERFACE_ID(IResponseReader,
                   (IID{0x6C1D0B5E, 0x3F4A, 0x4B8E, {0x9A, 0x27, 0x5D, 0x0E, 0x1F, 0x3C, 0x8A, 0x41}}));

// Where a request handler writes its answer chunks.
struct IResponseWriter : IUnknown {
    // The client asked to stop (kind 6) for this request.
    virtual bool IsCancelled() = 0;
    // Sends one kind-3 packet with data.
    virtual void Write(std::span<const uint8_t> data) = 0;

protected:
    ~IResponseWriter() = default;
};
// {2B7E9C14-8D53-4F0A-B6E1-94C2A7D35F08}
KORVO_INTERFACE_ID(IResponseWriter,
                   (IID{0x2B7E9C14, 0x8D53, 0x4F0A, {0xB6, 0xE1, 0x94, 0xC2, 0xA7, 0xD3, 0x5F, 0x08}}));

// An answer kept in memory: the chunks written to it are read back in order.
// The answer holder of in-process calls: the attribute-data client's own
// server (access mode 1) and calls that the data server answers to itself
// (no connection in between).
class TLocalResponse : public TInterfacedObject, public IResponseReader, public IResponseWriter {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    bool ReadResponse(std::vector<uint8_t>& data) override;
    void Cancel() override {}
    bool IsCancelled() override { return false; }
    void Write(std::span<const uint8_t> data) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::vector<std::vector<uint8_t>> chunks_;
    size_t next_ = 0;
};

// The chunks that write(IResponseWriter&) sends, kept for reading back.
template <class Write> ComPtr<IResponseReader> MemoryResponseOf(Write&& write) {
    const ComPtr<TLocalResponse> chunks(new TLocalResponse);
    write(static_cast<IResponseWriter&>(*chunks));
    return ComPtr<IResponseReader>(chunks.Get());
}

// Cuts what is written into chunks of exactly the capacity, each sent at once;
// destruction sends the rest, so the last chunk is never empty. Write-only.
class TResponseWriterStream : public TStream {
public:
    TResponseWriterStream(ComPtr<IResponseWriter> writer, size_t capacity);
    ~TResponseWriterStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Answers the number of bytes written for a seek that does not move.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
    ComPtr<IResponseWriter> writer_;
    std::vector<uint8_t> chunk_; // sized to the capacity
    size_t filled_ = 0;
    int64_t written_ = 0;
};

// Joins the chunks of an answer into one stream. Read-only.
class TResponseReaderStream : public TStream {
public:
    explicit TResponseReaderStream(ComPtr<IResponseReader> reader);

    // Fewer bytes than asked only at the end of the answer.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Answers the number of bytes read for a seek that does not move.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // The answer's length is known only once its closing packet arrived.
    bool SizeKnown() override { return false; }

private:
    ComPtr<IResponseReader> reader_;
    std::vector<uint8_t> chunk_;
    size_t chunkPosition_ = 0;
    bool ended_ = false;
    int64_t read_ = 0;
};

} // namespace korvo
