// The stream on growable memory (see the header).
#include "platform/ComStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/Com.h"
#include "platform/Objects.h"

namespace korvo {

namespace {

// The content of a stream and its clones.
using TStreamBytes = std::vector<uint8_t>;

// Positions stay within the signed range, as Seek's move is signed.
constexpr uint64_t kMaxStreamPosition = uint64_t(std::numeric_limits<int64_t>::max());

// The content belongs jointly to a stream and its clones, while each has its own position_. A
// write or SetSize through one is therefore seen by the others, and position_ may lie past the end
// at any time; Read, Write and CopyTo each compare it with the current size.
class TMemoryComStream final : public TInterfacedObject, public IStream {
public:
    TMemoryComStream(std::shared_ptr<TStreamBytes> bytes, uint64_t position)
        : bytes_(std::move(bytes)), position_(position) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        // Cleared before the checks, so a refused call reports 0 bytes.
        if (read) *read = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        const uint64_t size = bytes_->size();
        // The comparison keeps size - position_ from wrapping. With 10 bytes, a read of 8 at
        // position 7 gets 3, and one at position 12 gets 0.
        const uint64_t n = position_ < size ? std::min<uint64_t>(count, size - position_) : 0;
        if (n > 0) std::memcpy(buffer, bytes_->data() + position_, size_t(n));
        position_ += n;
        if (read) *read = uint32_t(n);
        return S_OK;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) *written = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        // Leaves before any growth, so an empty write past the end does not extend the content.
        if (count == 0) return S_OK;
        // Subtracting from the limit avoids an overflow that position_ + count could have.
        if (position_ > kMaxStreamPosition - count) return STG_E_MEDIUMFULL;
        const uint64_t end = position_ + count;
        // Growing comes before the copy and the move of position_, so a failure changes nothing.
        // With 4 bytes, writing 3 at position 10 gives 13 bytes, of which 4 to 9 are zero.
        if (end > bytes_->size() && !Resize(end)) return STG_E_MEDIUMFULL;
        std::memcpy(bytes_->data() + position_, buffer, count);
        position_ = end;
        if (written) *written = count;
        return S_OK;
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = int64_t(position_); break;
        case STREAM_SEEK_END: base = int64_t(bytes_->size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // base is never negative, so only a positive move can overflow. From 10, a move of -10
        // gives 0 and -11 is refused, with position_ and newPosition untouched.
        if ((move > 0 && base > std::numeric_limits<int64_t>::max() - move) || base + move < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = uint64_t(base + move);
        if (newPosition) *newPosition = position_;
        return S_OK;
    }

    // position_ stays where it is, even when shrinking leaves it past the end; added bytes are
    // zero.
    HRESULT SetSize(uint64_t size) override {
        if (size > kMaxStreamPosition) return STG_E_MEDIUMFULL;
        return Resize(size) ? S_OK : STG_E_MEDIUMFULL;
    }

    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        const uint64_t size = bytes_->size();
        uint64_t left = position_ < size ? std::min(count, size - position_) : 0;
        uint64_t done = 0;
        while (left > 0) {
            // Write takes a 32-bit count, so a 64-bit amount goes over in parts of at most 1 MiB.
            const uint32_t part = uint32_t(std::min<uint64_t>(left, 1u << 20));
            uint32_t put = 0;
            const HRESULT hr = target->Write(bytes_->data() + position_, part, &put);
            position_ += part;
            if (read) *read += part;
            done += put;
            if (written) *written = done;
            if (Failed(hr)) return hr;
            left -= part;
        }
        return S_OK;
    }

    // Writes go straight into the shared bytes, so there is nothing pending to commit.
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        stat->Type = STGTY_STREAM;
        stat->Size = bytes_->size();
        return S_OK;
    }

    // The reference taken by the temporary pointer is handed to the caller, who has to release it.
    HRESULT Clone(IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = ComPtr<IStream>(new TMemoryComStream(bytes_, position_)).Detach();
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IStream, ISequentialStream>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }

private:
    bool Resize(uint64_t size) {
        // Tested before the conversion to size_t, which could cut off the upper bits where size_t
        // is narrower than 64 bits.
        if (size > bytes_->max_size()) return false;
        try {
            bytes_->resize(size_t(size));
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        return true;
    }

    std::shared_ptr<TStreamBytes> bytes_;
    uint64_t position_;
};

} // namespace

ComPtr<IStream> CreateStreamOnMemory() {
    return ComPtr<IStream>(new TMemoryComStream(std::make_shared<TStreamBytes>(), 0));
}

} // namespace korvo
