// Writing and reading a table's .PX primary index (see ParadoxIndexFile.h).
#include "platform/paradox/ParadoxIndexFile.h"

#include <unistd.h>

#include <cstring>
#include <functional>

namespace korvo::paradox {

namespace {

// Builds a block index as one byte image and reads one back into a flat list of entries. Building
// packs the entries into leaf blocks, then makes upper levels from the first key of each block
// until one root block remains. Reading checks the header, then descends from the root and
// collects the leaf entries from left to right. Both sides share one entry layout: the key bytes,
// then a block number and a count as sign-flipped big-endian words.
constexpr uint16_t kPxIndexHeaderSize = 0x800;
constexpr uint8_t kPxIndexMaxLevels = 8;

// Flipping the top bit makes the stored bytes compare like signed numbers: 5 becomes 0x8005 and is
// stored as 80 05.
void PutPxIndexWord(uint8_t* p, uint16_t value) {
    const uint16_t flipped = uint16_t(value ^ 0x8000);
    p[0] = uint8_t(flipped >> 8);
    p[1] = uint8_t(flipped);
}

uint16_t GetPxIndexWord(const uint8_t* p) { return uint16_t(((p[0] << 8) | p[1]) ^ 0x8000); }

} // namespace

// The image is built before the file is opened, so an index that is too large raises while the old
// file is still untouched.
void TParadoxIndexFile::Write(const std::string& path, const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                              const std::vector<TPxIndexEntry>& entries, TPxFileType fileType) {
    const TPxBytes bytes = Build(keyFields, blockSize, entries, fileType);
    TPxFile file(path, true, ::access(path.c_str(), F_OK) != 0);
    file.WriteAt(0, bytes.data(), bytes.size());
    // Cuts off what a longer earlier index left behind the new image.
    file.Truncate(bytes.size());
}

// The references point into the key buffers of entries, so no key is copied.
TPxBytes TParadoxIndexFile::Build(const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                                  const std::vector<TPxIndexEntry>& entries, TPxFileType fileType) {
    std::vector<TPxIndexEntryRef> refs;
    refs.reserve(entries.size());
    for (const auto& entry : entries)
        refs.push_back({entry.Key.data(), entry.Block, entry.Count});
    return Build(keyFields, blockSize, refs, fileType);
}

// Entries are stored in the order given; nothing here sorts them. Each Key must point to at least
// the summed record bytes of the key fields and stay valid until the call returns.
TPxBytes TParadoxIndexFile::Build(const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                                  std::span<const TPxIndexEntryRef> entries, TPxFileType fileType) {
    TPxHeader h;
    h.FileType = uint8_t(fileType);
    h.HeaderSize = kPxIndexHeaderSize;
    h.BlockSize = blockSize;
    h.Fields = keyFields;
    h.KeyFields = uint16_t(keyFields.size());
    uint32_t keySize = 0;
    for (const auto& def : keyFields)
        keySize += RecordBytesOf(def.Type, def.Size);
    // Six bytes follow the key, but PutEntry fills only four; the last two stay zero from the
    // resize below.
    h.RecordSize = uint16_t(keySize + 6);
    const size_t capacity = (blockSize - 6) / h.RecordSize;

    // The blocks of each level, from the leaves up; each level's blocks
    // follow the level below, up to a level of one block.
    std::vector<size_t> blockCounts;
    // With room for 101 entries per block, 250 entries need 3 leaves and then 1 root, giving
    // counts {3, 1}. No entries give no levels, and the result is a bare header.
    for (size_t n = entries.size(), total = 0; n > 0;) {
        const size_t count = (n + capacity - 1) / capacity;
        total += count;
        // Keeps block numbers in 16 bits, including nextBlock, which ends one past the last block.
        if (total + 1 > 0xFFFF) throw EParadoxError("Block index is full");
        blockCounts.push_back(count);
        if (count == 1) break;
        n = count;
    }
    size_t totalBlocks = 0;
    for (const size_t count : blockCounts)
        totalBlocks += count;
    const uint16_t firstLeaf = blockCounts.empty() ? 0 : 1;
    h.NumRecords = uint32_t(entries.size());
    h.FileBlocks = uint16_t(totalBlocks);
    h.FirstBlock = firstLeaf;
    h.LastBlock = blockCounts.empty() ? 0 : uint16_t(blockCounts.front());
    // The top level is written last and has a single block, so the root is the highest block
    // number.
    h.IndexRoot = entries.empty() ? 0 : h.FileBlocks;
    h.IndexLevels = uint8_t(blockCounts.size());
    TPxBytes bytes = BuildPxHeader(h, {});
    const size_t headerSize = bytes.size();
    bytes.resize(headerSize + totalBlocks * blockSize, 0);

    // The level being written: the entries first, then each upper level.
    std::vector<TPxIndexEntryRef> level(entries.begin(), entries.end()), upper;
    uint16_t nextBlock = 1;
    for (const size_t count : blockCounts) {
        upper.clear();
        for (size_t b = 0; b < count; ++b) {
            const uint16_t number = uint16_t(nextBlock + b);
            const size_t from = b * capacity, to = std::min(level.size(), from + capacity);
            uint8_t* block = bytes.data() + headerSize + size_t(number - 1) * blockSize;
            // Neighbours are linked only within a level; 0 marks either end.
            PxPut16(block, b + 1 < count ? uint16_t(number + 1) : 0);
            PxPut16(block + 2, b > 0 ? uint16_t(number - 1) : 0);
            // Holds the offset of the last entry, not a count: three 10-byte entries give 20, and
            // one gives 0.
            PxPut16(block + 4, uint16_t(int16_t((to - from - 1) * h.RecordSize)));
            for (size_t e = from; e < to; ++e)
                PutEntry(block + 6 + (e - from) * h.RecordSize, level[e], keySize);
            // The parent entry borrows the child's first key and counts the entries directly in
            // that child, not the records below it.
            if (count > 1) upper.push_back({level[from].Key, number, uint16_t(to - from)});
        }
        nextBlock = uint16_t(nextBlock + count);
        level.swap(upper);
    }
    return bytes;
}

// Works only for leaf entries, because leaves come first and all but the last are full. With
// 1024-byte blocks and a 4-byte key, entry 150 is slot 49 of the second leaf, at 2048 + 1024 + 6 +
// 490 = 3568.
size_t TParadoxIndexFile::EntryOffset(size_t entry, size_t keySize, uint32_t blockSize) {
    const size_t capacity = (blockSize - 6) / (keySize + 6);
    return kPxIndexHeaderSize + (entry / capacity) * blockSize + 6 + (entry % capacity) * (keySize + 6);
}

void TParadoxIndexFile::PutEntry(uint8_t* at, const TPxIndexEntryRef& entry, size_t keySize) {
    std::memcpy(at, entry.Key, keySize);
    PutPxIndexWord(at + keySize, entry.Block);
    PutPxIndexWord(at + keySize + 2, entry.Count);
}

std::vector<TPxIndexEntry> TParadoxIndexFile::ReadEntries(const std::string& path) {
    TPxFile file(path, false, false);
    const uint64_t size = file.Size();
    // The header length is a 16-bit field, so this many bytes cover any header.
    const TPxBytes head = file.ReadAt(0, size_t(std::min<uint64_t>(size, 0xFFFF)));
    const TPxHeader h = ParsePxHeader(head, size, path);
    if (!IsBlockIndexType(h.FileType)) RaisePxCorrupt(path, "not a block index");
    if (h.IndexLevels > kPxIndexMaxLevels) RaisePxCorrupt(path, "too many index levels");
    std::vector<TPxIndexEntry> out;
    if (h.IndexRoot == 0) return out;
    const uint32_t keySize = h.RecordSize - 6u;
    const size_t capacity = (h.BlockSize - 6) / h.RecordSize;
    std::vector<bool> seen(size_t(h.FileBlocks) + 1, false);
    std::function<void(uint16_t, uint8_t)> walk = [&](uint16_t number, uint8_t level) {
        // Refusing a block seen before stops cycles and keeps a leaf from being collected twice.
        if (number == 0 || number > h.FileBlocks || seen[number]) RaisePxCorrupt(path, "bad index block number");
        seen[number] = true;
        const TPxBytes block = file.ReadAt(h.HeaderSize + uint64_t(number - 1) * h.BlockSize, h.BlockSize);
        const int16_t last = int16_t(PxGet16(block.data() + 4));
        // A negative offset would mean an empty block, which is refused; the capacity check keeps
        // the entry reads below inside the block.
        if (last < 0 || last % h.RecordSize != 0 || size_t(last / h.RecordSize) >= capacity)
            RaisePxCorrupt(path, "bad index block record count");
        const size_t count = size_t(last / h.RecordSize) + 1;
        for (size_t e = 0; e < count; ++e) {
            const uint8_t* rec = block.data() + 6 + e * h.RecordSize;
            TPxIndexEntry entry{TPxBytes(rec, rec + keySize), GetPxIndexWord(rec + keySize), GetPxIndexWord(rec + keySize + 2)};
            // The level falls by one per step, so the header's level count bounds the recursion.
            if (level > 1) walk(entry.Block, uint8_t(level - 1));
            else out.push_back(std::move(entry));
        }
    };
    // A root with a level count of 0 is read as a single leaf.
    walk(h.IndexRoot, std::max<uint8_t>(h.IndexLevels, 1));
    return out;
}

} // namespace korvo::paradox
