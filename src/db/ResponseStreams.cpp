// The streams over a request's answer: chunks of a fixed capacity written as
// they fill, and the chunks of an answer read back as one stream.
#include "db/ResponseStreams.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace korvo {

bool TLocalResponse::ReadResponse(std::vector<uint8_t>& data) {
    if (next_ >= chunks_.size()) return false;
    data = std::move(chunks_[next_++]);
    return true;
}

void TLocalResponse::Write(std::span<const uint8_t> data) {
    chunks_.emplace_back(data.begin(), data.end());
}

bool TLocalResponse::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IResponseReader>::value) {
        *object = static_cast<IResponseReader*>(this);
        return true;
    }
    if (iid == InterfaceId<IResponseWriter>::value) {
        *object = static_cast<IResponseWriter*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

TResponseWriterStream::TResponseWriterStream(ComPtr<IResponseWriter> writer, size_t capacity)
    : writer_(std::move(writer)), chunk_(capacity) {
    KORVO_ASSERT_MSG(writer_ && capacity > 0, "Object not initialized");
}

TResponseWriterStream::~TResponseWriterStream() {
    if (filled_ == 0) return;
    try {
        writer_->Write({chunk_.data(), filled_});
    } catch (...) {
        // A destructor cannot raise; a writer that fails has lost its connection.
    }
}

int64_t TResponseWriterStream::Read(void*, int64_t) {
    throw Exception("TResponseWriterStream.Read not implemented.");
}

int64_t TResponseWriterStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    auto left = static_cast<size_t>(count);
    const size_t capacity = chunk_.size();
    while (left > 0) {
        if (filled_ + left < capacity) {
            std::memcpy(chunk_.data() + filled_, bytes, left);
            filled_ += left;
            break;
        }
        const size_t taken = capacity - filled_;
        if (filled_ == 0) {
            // A whole chunk of the caller's goes out without a copy.
            writer_->Write({bytes, capacity});
        } else {
            std::memcpy(chunk_.data() + filled_, bytes, taken);
            writer_->Write(chunk_);
        }
        bytes += taken;
        left -= taken;
        filled_ = 0;
    }
    written_ += count;
    return count;
}

int64_t TResponseWriterStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == (origin == TSeekOrigin::soBeginning ? written_ : 0)) return written_;
    throw EStreamError("TResponseWriterStream.Seek not implemented.");
}

TResponseReaderStream::TResponseReaderStream(ComPtr<IResponseReader> reader) : reader_(std::move(reader)) {
    KORVO_ASSERT_MSG(reader_, "Object not initialized");
}

int64_t TResponseReaderStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t copied = 0;
    while (copied < count) {
        if (chunkPosition_ < chunk_.size()) {
            const size_t n = std::min(chunk_.size() - chunkPosition_, static_cast<size_t>(count - copied));
            std::memcpy(out + copied, chunk_.data() + chunkPosition_, n);
            chunkPosition_ += n;
            copied += static_cast<int64_t>(n);
            continue;
        }
        // The closing packet ends the answer; nothing is read after it.
        if (ended_) break;
        chunkPosition_ = 0;
        if (!reader_->ReadResponse(chunk_)) ended_ = true;
    }
    read_ += copied;
    return copied;
}

int64_t TResponseReaderStream::Write(const void*, int64_t) {
    throw Exception("TResponseReaderStream.Write not implemented.");
}

int64_t TResponseReaderStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == (origin == TSeekOrigin::soBeginning ? read_ : 0)) return read_;
    throw EStreamError("TResponseReaderStream.Seek not implemented.");
}

} // namespace korvo
