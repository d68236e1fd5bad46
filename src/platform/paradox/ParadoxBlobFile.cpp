// Reading and writing blobs in a table's .MB file (see ParadoxBlobFile.h).
#include "platform/paradox/ParadoxBlobFile.h"

namespace korvo::paradox {

namespace {

constexpr uint8_t kMbHeaderBlock = 0, kMbSingleBlock = 2, kMbSubBlock = 3;
constexpr uint32_t kMbEntries = 64;
constexpr uint32_t kMbEntryTable = 12;
// The first paragraph behind the entry table.
constexpr uint32_t kMbFirstParagraph = (kMbEntryTable + kMbEntries * 5 + 15) / 16;
constexpr uint32_t kMbParagraphs = TParadoxBlobFile::kChunk / 16;
// Blobs up to this length share sub-allocated blocks.
constexpr uint32_t kMbSubLimit = 2048;

} // namespace

void TParadoxBlobFile::Create(const std::string& path) {
    TPxFile file(path, true, true);
    TPxBytes header(kChunk, 0);
    header[0] = kMbHeaderBlock;
    PxPut16(header.data() + 1, 1);
    file.WriteAt(0, header.data(), header.size());
}

TParadoxBlobFile::TParadoxBlobFile(const std::string& path, bool writable) : file_(path, writable, false) {
    uint8_t head[3];
    if (file_.Size() < kChunk) RaisePxCorrupt(path, "the blob file is truncated");
    file_.ReadAt(0, head, sizeof head);
    if (head[0] != kMbHeaderBlock) RaisePxCorrupt(path, "not a blob file");
}

TPxBytes TParadoxBlobFile::Read(uint32_t pointer, uint32_t length) const {
    const uint64_t block = pointer & ~uint32_t(0xFF);
    const uint32_t index = pointer & 0xFF;
    const uint64_t size = file_.Size();
    if (block == 0 || block % kChunk != 0 || block + kChunk > size)
        RaisePxCorrupt(Path(), "a blob pointer is outside the file");
    uint8_t head[9];
    file_.ReadAt(block, head, sizeof head);
    if (index == 0xFF) {
        if (head[0] != kMbSingleBlock) RaisePxCorrupt(Path(), "a blob pointer names no blob block");
        const uint32_t stored = PxGet32(head + 3);
        const uint64_t chunks = PxGet16(head + 1);
        if (stored != length || uint64_t(stored) + 9 > chunks * kChunk || block + chunks * kChunk > size)
            RaisePxCorrupt(Path(), "a blob block does not match its record");
        return file_.ReadAt(block + 9, stored);
    }
    if (head[0] != kMbSubBlock || index >= kMbEntries) RaisePxCorrupt(Path(), "a blob pointer names no blob entry");
    uint8_t entry[5];
    file_.ReadAt(block + kMbEntryTable + 5 * index, entry, sizeof entry);
    const uint32_t paragraph = entry[0], paragraphs = entry[1], rest = entry[4];
    const uint32_t stored = paragraphs * 16 - (rest ? 16 - rest : 0);
    if (paragraphs == 0 || rest > 15 || paragraph < kMbFirstParagraph || paragraph + paragraphs > kMbParagraphs ||
        stored != length)
        RaisePxCorrupt(Path(), "a blob entry does not match its record");
    return file_.ReadAt(block + paragraph * 16, stored);
}

uint64_t TParadoxBlobFile::AppendOffset() const {
    return (file_.Size() + kChunk - 1) / kChunk * kChunk;
}

uint32_t TParadoxBlobFile::Write(const uint8_t* data, uint32_t length, uint16_t modification) {
    if (length > kMaxBlobLength) throw EParadoxError("Blob too large for \"" + Path() + "\"");
    if (length <= kMbSubLimit) {
        const uint32_t paragraphs = (length + 15) / 16;
        if (subBlock_ == 0 || subNextEntry_ >= kMbEntries || subNextParagraph_ + paragraphs > kMbParagraphs) {
            subBlock_ = AppendOffset();
            if (subBlock_ > 0xFFFFFF00u) throw EParadoxError("Blob file \"" + Path() + "\" is full");
            TPxBytes block(kChunk, 0);
            block[0] = kMbSubBlock;
            PxPut16(block.data() + 1, 1);
            file_.WriteAt(subBlock_, block.data(), block.size());
            subNextEntry_ = 0;
            subNextParagraph_ = kMbFirstParagraph;
        }
        const uint8_t entry[5] = {uint8_t(subNextParagraph_), uint8_t(paragraphs), uint8_t(modification),
                                  uint8_t(modification >> 8), uint8_t(length % 16)};
        file_.WriteAt(subBlock_ + subNextParagraph_ * 16, data, length);
        file_.WriteAt(subBlock_ + kMbEntryTable + 5 * subNextEntry_, entry, sizeof entry);
        const uint32_t pointer = uint32_t(subBlock_) | subNextEntry_;
        ++subNextEntry_;
        subNextParagraph_ += paragraphs;
        return pointer;
    }
    const uint64_t block = AppendOffset();
    const uint32_t chunks = (length + 9 + kChunk - 1) / kChunk;
    if (block + uint64_t(chunks) * kChunk > 0xFFFFFF00u) throw EParadoxError("Blob file \"" + Path() + "\" is full");
    uint8_t head[9] = {kMbSingleBlock};
    PxPut16(head + 1, uint16_t(chunks));
    PxPut32(head + 3, length);
    PxPut16(head + 7, modification);
    file_.WriteAt(block, head, sizeof head);
    file_.WriteAt(block + 9, data, length);
    file_.Truncate(block + uint64_t(chunks) * kChunk);
    return uint32_t(block) | 0xFF;
}

} // namespace korvo::paradox
