// Reading, writing and freeing blobs in a table's .MB file (see ParadoxBlobFile.h).
#include "platform/paradox/ParadoxBlobFile.h"

#include <algorithm>

namespace korvo::paradox {

namespace {

// Manages the file as a row of blocks made of whole chunks, each opening with a type byte and a
// 16-bit count of chunks. Larger blobs get a block to themselves, while small ones share a block
// cut into 16-byte paragraphs and listed in an entry table. Write scans the file once to learn its
// free space, takes the first fit or appends, and returns a pointer of block offset plus entry
// number. Free marks the space in the file at once but only queues it in memory, and ReleaseFreed
// then opens it to later writes.
constexpr uint8_t kMbHeaderBlock = 0, kMbSingleBlock = 2, kMbSubBlock = 3, kMbFreeBlock = 4;
constexpr uint32_t kMbEntries = 64;
// The table starts at byte 12 and has 64 entries of 5 bytes, so it ends at byte 332; rounded up,
// the first paragraph for data is 21, at byte 336.
constexpr uint32_t kMbEntryTable = 12;
// The first paragraph behind the entry table.
constexpr uint32_t kMbFirstParagraph = (kMbEntryTable + kMbEntries * 5 + 15) / 16;
constexpr uint32_t kMbParagraphs = TParadoxBlobFile::kChunk / 16;
// Blobs up to this length share sub-allocated blocks.
constexpr uint32_t kMbSubLimit = 2048;
// Pointers keep the block offset in 32 bits with the low byte for the entry.
constexpr uint64_t kMbMaxOffset = 0xFFFFFF00u;

// The bytes a sub-allocated entry stands for: its paragraphs, less what the
// last one leaves unused.
uint32_t MbEntryLength(const uint8_t* entry) {
    // A blob of 40 bytes has 3 paragraphs and a rest of 8, giving 48 - 8 = 40. A rest of 0 means
    // the last paragraph is full: 2 paragraphs give 32.
    const uint32_t paragraphs = entry[1], rest = entry[4];
    return paragraphs * 16 - (rest ? 16 - rest : 0);
}

} // namespace

// A new file is a single header chunk, zero except for its length of one chunk. Blobs therefore
// start at chunk 1, and no valid pointer has block offset 0.
void TParadoxBlobFile::Create(const std::string& path) {
    TPxFile file(path, true, true);
    TPxBytes header(kChunk, 0);
    header[0] = kMbHeaderBlock;
    PxPut16(header.data() + 1, 1);
    file.WriteAt(0, header.data(), header.size());
}

TParadoxBlobFile::TParadoxBlobFile(const std::string& path, bool writable) : file_(path, writable, false) {
    uint8_t head[3];
    // The size is tested first, so the header is read only from a file that holds at least that
    // one chunk.
    if (file_.Size() < kChunk) RaisePxCorrupt(path, "the blob file is truncated");
    file_.ReadAt(0, head, sizeof head);
    if (head[0] != kMbHeaderBlock) RaisePxCorrupt(path, "not a blob file");
}

TPxBytes TParadoxBlobFile::Read(uint32_t pointer, uint32_t length) const {
    // The low byte is the entry number and the rest the block offset: 0x3002 means entry 2 of the
    // block at 0x3000, while a low byte of 0xFF means the whole block is one blob.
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
        // The length in the caller's record has to agree with the stored one. The blob with its 9
        // head bytes must also fit the block, and the block the file, before anything is read.
        if (stored != length || uint64_t(stored) + 9 > chunks * kChunk || block + chunks * kChunk > size)
            RaisePxCorrupt(Path(), "a blob block does not match its record");
        return file_.ReadAt(block + 9, stored);
    }
    if (head[0] != kMbSubBlock || index >= kMbEntries) RaisePxCorrupt(Path(), "a blob pointer names no blob entry");
    uint8_t entry[5];
    file_.ReadAt(block + kMbEntryTable + 5 * index, entry, sizeof entry);
    const uint32_t paragraph = entry[0], paragraphs = entry[1], rest = entry[4];
    const uint32_t stored = MbEntryLength(entry);
    // The entry must lie behind the table and within the chunk. A freed entry has 0 paragraphs and
    // is refused here too.
    if (paragraphs == 0 || rest > 15 || paragraph < kMbFirstParagraph || paragraph + paragraphs > kMbParagraphs ||
        stored != length)
        RaisePxCorrupt(Path(), "a blob entry does not match its record");
    return file_.ReadAt(block + paragraph * 16, stored);
}

uint64_t TParadoxBlobFile::AppendOffset() const {
    // Rounds up to a whole chunk, so a partly filled last chunk is never appended into: a file of
    // two and a half chunks gives the offset of chunk 3.
    return (file_.Size() + kChunk - 1) / kChunk * kChunk;
}

void TParadoxBlobFile::Scan() {
    if (scanned_) return;
    // Set before the walk, so a damaged file is not walked again at each write.
    scanned_ = true;
    try {
        const uint64_t chunks = AppendOffset() / kChunk;
        uint64_t chunk = 1;
        while (chunk < chunks) {
            uint8_t head[3];
            file_.ReadAt(chunk * kChunk, head, sizeof head);
            const uint32_t count = PxGet16(head + 1);
            // A count of 0 would keep the walk on the same chunk for ever, and one past the end
            // would leave the file.
            if (count == 0 || chunk + count > chunks) RaisePxCorrupt(Path(), "bad block length");
            switch (head[0]) {
            case kMbSingleBlock:
                break;
            case kMbFreeBlock:
                free_.emplace(uint32_t(chunk), count);
                break;
            case kMbSubBlock: {
                if (count != 1) RaisePxCorrupt(Path(), "bad block length");
                uint8_t table[kMbEntries * 5];
                file_.ReadAt(chunk * kChunk + kMbEntryTable, table, sizeof table);
                TSubBlock sub;
                // The head and entry table occupy these paragraphs, so they are marked as used and
                // never given to a blob.
                for (uint32_t p = 0; p < kMbFirstParagraph; ++p)
                    sub.Used.set(p);
                for (uint32_t e = 0; e < kMbEntries; ++e) {
                    const uint8_t* entry = table + 5 * e;
                    if (entry[1] == 0) continue;
                    if (entry[0] < kMbFirstParagraph || uint32_t(entry[0]) + entry[1] > kMbParagraphs)
                        RaisePxCorrupt(Path(), "bad blob entry");
                    sub.Entries |= uint64_t(1) << e;
                    for (uint32_t p = entry[0]; p < uint32_t(entry[0]) + entry[1]; ++p)
                        sub.Used.set(p);
                }
                subs_.emplace(uint32_t(chunk), sub);
                break;
            }
            default:
                RaisePxCorrupt(Path(), "unknown block type");
            }
            chunk += count;
        }
        // Reached only when the whole file made sense; without it ReleaseFreed gives nothing back.
        reuse_ = true;
    } catch (const EParadoxError&) {
        // Damage elsewhere in the file does not stop new blobs: they go to its end.
        free_.clear();
        subs_.clear();
    }
}

void TParadoxBlobFile::WriteBlockHead(uint32_t chunk, uint8_t type, uint32_t chunks) {
    uint8_t head[3] = {type};
    PxPut16(head + 1, uint16_t(chunks));
    file_.WriteAt(uint64_t(chunk) * kChunk, head, sizeof head);
}

// Takes the first run of adjacent free blocks that is long enough, which relies on free_ being
// ordered by chunk. With free blocks of 2 chunks at 5 and 3 at 7, a request for 4 returns 5,
// reports the head at chunk 7 as inner and leaves chunk 9 free.
uint32_t TParadoxBlobFile::TakeChunks(uint32_t count, std::vector<uint64_t>& innerHeads) {
    innerHeads.clear();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        // Free blocks side by side serve as one run.
        uint64_t total = 0;
        auto end = it;
        while (end != free_.end() && end->first == it->first + total && total < count) {
            total += end->second;
            ++end;
        }
        if (total < count) continue;
        const uint32_t chunk = it->first;
        for (auto inner = std::next(it); inner != end; ++inner)
            innerHeads.push_back(uint64_t(inner->first) * kChunk);
        free_.erase(it, end);
        // What is left of the last block stays free, with a head of its own.
        const uint32_t rest = uint32_t(total - count);
        // The run stops growing once it suffices, so the rest is smaller than its last block and
        // fits the 16-bit count.
        if (rest) {
            WriteBlockHead(chunk + count, kMbFreeBlock, rest);
            free_.emplace(chunk + count, rest);
        }
        return chunk;
    }
    const uint64_t at = AppendOffset();
    // A pointer has only 32 bits for the offset, so the file may not grow beyond what it can
    // address.
    if (at + uint64_t(count) * kChunk > kMbMaxOffset) throw EParadoxError("Blob file \"" + Path() + "\" is full");
    return uint32_t(at / kChunk);
}

// Data into space that was free: the heads of the free blocks it covers are
// kept by the undo copy (an undone change must find them), the rest is fresh.
void TParadoxBlobFile::WriteData(uint64_t offset, const uint8_t* data, uint32_t length,
                                 const std::vector<uint64_t>& innerHeads) {
    uint64_t at = offset;
    const uint64_t end = offset + length;
    // The heads have to come in ascending order. The stretches between them are written as fresh
    // data, and only the three head bytes without that flag.
    for (const uint64_t head : innerHeads) {
        if (head >= end) break;
        if (head > at) file_.WriteAt(at, data + (at - offset), size_t(head - at), true);
        const uint64_t headEnd = std::min(end, head + 3);
        file_.WriteAt(head, data + (head - offset), size_t(headEnd - head));
        at = headEnd;
    }
    if (at < end) file_.WriteAt(at, data + (at - offset), size_t(end - at), true);
}

uint32_t TParadoxBlobFile::WriteSmall(const uint8_t* data, uint32_t length, uint16_t modification) {
    const uint32_t paragraphs = (length + 15) / 16;
    uint32_t chunk = 0, paragraph = 0;
    for (auto& [number, sub] : subs_) {
        // A block with all 64 entries taken cannot hold another blob, however many paragraphs are
        // free.
        if (sub.Entries == ~uint64_t(0)) continue;
        uint32_t run = 0;
        for (uint32_t p = kMbFirstParagraph; p < kMbParagraphs; ++p) {
            // Counts free paragraphs in a row and starts over at each used one. For 3 paragraphs
            // with 21 to 23 free, the run is full at p = 23 and starts at 23 + 1 - 3 = 21.
            run = sub.Used.test(p) ? 0 : run + 1;
            if (run == paragraphs) {
                chunk = number;
                paragraph = p + 1 - paragraphs;
                break;
            }
        }
        if (chunk) break;
    }
    // Chunk 0 is the file header and never a shared block, so 0 can stand for "none found".
    if (chunk == 0) {
        std::vector<uint64_t> innerHeads;
        chunk = TakeChunks(1, innerHeads);
        const uint64_t offset = uint64_t(chunk) * kChunk;
        WriteBlockHead(chunk, kMbSubBlock, 1);
        const TPxBytes empty(kChunk - 3, 0);
        // Clears what an earlier use left in the chunk, since old bytes in the entry table would
        // read as entries.
        file_.WriteAt(offset + 3, empty.data(), empty.size(), true);
        TSubBlock sub;
        for (uint32_t p = 0; p < kMbFirstParagraph; ++p)
            sub.Used.set(p);
        subs_[chunk] = sub;
        paragraph = kMbFirstParagraph;
    }
    TSubBlock& sub = subs_[chunk];
    uint32_t entry = 0;
    // Ends at a free entry, because the search passed over full blocks and a new block has none
    // taken.
    while (sub.Entries & (uint64_t(1) << entry))
        ++entry;
    const uint64_t offset = uint64_t(chunk) * kChunk;
    file_.WriteAt(offset + paragraph * 16, data, length, true);
    // The entry holds the first paragraph, the number of paragraphs, the modification number with
    // its low byte first, and the length modulo 16, from which MbEntryLength works the length out
    // again.
    const uint8_t bytes[5] = {uint8_t(paragraph), uint8_t(paragraphs), uint8_t(modification), uint8_t(modification >> 8),
                              uint8_t(length % 16)};
    file_.WriteAt(offset + kMbEntryTable + 5 * entry, bytes, sizeof bytes);
    sub.Entries |= uint64_t(1) << entry;
    for (uint32_t p = paragraph; p < paragraph + paragraphs; ++p)
        sub.Used.set(p);
    return uint32_t(offset) | entry;
}

uint32_t TParadoxBlobFile::Write(const uint8_t* data, uint32_t length, uint16_t modification) {
    if (length > kMaxBlobLength) throw EParadoxError("Blob too large for \"" + Path() + "\"");
    Scan();
    if (length <= kMbSubLimit) return WriteSmall(data, length, modification);
    // The 9 head bytes count too: a blob of 2 * kChunk - 9 bytes fills two chunks exactly, and one
    // byte more takes a third.
    const uint32_t chunks = (length + 9 + kChunk - 1) / kChunk;
    std::vector<uint64_t> innerHeads;
    const uint64_t before = AppendOffset();
    const uint32_t chunk = TakeChunks(chunks, innerHeads);
    const uint64_t block = uint64_t(chunk) * kChunk;
    uint8_t head[9] = {kMbSingleBlock};
    PxPut16(head + 1, uint16_t(chunks));
    PxPut32(head + 3, length);
    PxPut16(head + 7, modification);
    file_.WriteAt(block, head, sizeof head);
    WriteData(block + 9, data, length, innerHeads);
    // Only an appended block reaches this. The file is extended to the block's last chunk, as Read
    // refuses a block that runs past the end.
    if (block >= before) file_.Truncate(block + uint64_t(chunks) * kChunk);
    return uint32_t(block) | 0xFF;
}

void TParadoxBlobFile::Free(uint32_t pointer, uint32_t length) {
    try {
        // A pointer that does not match the file frees nothing and raises no error, so damage
        // cannot spread to other blobs.
        Read(pointer, length); // checks the pointer against the file
    } catch (const EParadoxError&) {
        return;
    }
    // Has to come before the block is marked: a first scan after that would take it as free at
    // once, ahead of ReleaseFreed.
    Scan();
    const uint32_t chunk = uint32_t((pointer & ~uint32_t(0xFF)) / kChunk);
    const uint32_t index = pointer & 0xFF;
    const uint64_t block = uint64_t(chunk) * kChunk;
    if (index == 0xFF) {
        uint8_t head[3];
        file_.ReadAt(block, head, sizeof head);
        const uint32_t chunks = PxGet16(head + 1);
        WriteBlockHead(chunk, kMbFreeBlock, chunks);
        // Queued, not added to free_, so no write can take the space yet. A count of chunks other
        // than 0 tells a whole block from an entry in ReleaseFreed.
        freed_.push_back({chunk, chunks, 0, 0, 0});
        return;
    }
    uint8_t entry[5];
    file_.ReadAt(block + kMbEntryTable + 5 * index, entry, sizeof entry);
    // Zero paragraphs is what Scan and Read take for an unused entry; the blob's own bytes stay in
    // place.
    const uint8_t zeros[5] = {};
    file_.WriteAt(block + kMbEntryTable + 5 * index, zeros, sizeof zeros);
    freed_.push_back({chunk, 0, index, entry[0], entry[1]});
}

void TParadoxBlobFile::ReleaseFreed() {
    // After a failed scan the queue is simply dropped, and new blobs keep going to the end of the
    // file.
    if (reuse_) {
        for (const TFreed& freed : freed_) {
            if (freed.Chunks == 0) {
                const auto sub = subs_.find(freed.Chunk);
                if (sub == subs_.end()) continue;
                sub->second.Entries &= ~(uint64_t(1) << freed.Entry);
                for (uint32_t p = freed.Paragraph; p < freed.Paragraph + freed.Paragraphs && p < kMbParagraphs; ++p)
                    sub->second.Used.reset(p);
                continue;
            }
            // Neighbouring free blocks are not merged here, as TakeChunks joins them when it looks
            // for room.
            free_.emplace(freed.Chunk, freed.Chunks);
        }
    }
    freed_.clear();
}

// Space still queued by Free is not counted until ReleaseFreed, and a file that failed its scan
// reports 0.
uint32_t TParadoxBlobFile::FreeChunks() {
    Scan();
    uint32_t total = 0;
    for (const auto& [chunk, count] : free_)
        total += count;
    return total;
}

uint32_t TParadoxBlobFile::FreeParagraphs() {
    Scan();
    uint32_t total = 0;
    for (const auto& [chunk, sub] : subs_)
        total += uint32_t(kMbParagraphs - sub.Used.count());
    return total;
}

} // namespace korvo::paradox
