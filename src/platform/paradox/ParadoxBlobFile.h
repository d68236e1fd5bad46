// The .MB file of a table: blob data that does not fit in a record's leader.
// The file is a row of 4 KB chunks; chunk 0 is the header block. Every
// block starts with its type and its length in chunks. A blob lives either
// alone in a block of its own (type 2: length, modification number, data)
// or in a sub-allocated 4 KB block (type 3) that holds up to 64 small blobs
// in 16-byte paragraphs behind a table of 5-byte entries; a free block has
// type 4. A record points at its blob with the block's file offset whose
// low byte is the entry index (0xFF for a block of its own).
//
// Space is reused: a freed blob block becomes free (free blocks side by
// side serve later blobs as one run, the last one split as needed) and a freed entry gives its
// paragraphs back to its sub-allocated block. Space freed by a change is
// offered again only after that change (or its transaction) is on disk for
// good (ReleaseFreed), so an undone change always finds its blobs intact;
// writes into space that was free are marked fresh (no undo copy needed).
// The free space is learnt by walking the blocks before the first write.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/paradox/ParadoxFormat.h"

namespace korvo::paradox {

class TParadoxBlobFile {
public:
    static constexpr uint32_t kChunk = 4096;
    static constexpr uint32_t kMaxBlobLength = 0xFFFFu * kChunk - 9;

    // Creates a new, empty blob file (exclusively).
    static void Create(const std::string& path);
    TParadoxBlobFile(const std::string& path, bool writable);

    const std::string& Path() const { return file_.Path(); }
    TPxFile& File() { return file_; }
    // The blob that a record points at; length is the record's blob length.
    TPxBytes Read(uint32_t pointer, uint32_t length) const;
    // Stores a blob and returns the pointer for the record.
    uint32_t Write(const uint8_t* data, uint32_t length, uint16_t modification);
    // Gives back the space of a blob that no record will point at once the
    // current change is done. A pointer that does not check out is left.
    void Free(uint32_t pointer, uint32_t length);
    // The space freed since the last call is usable from now on.
    void ReleaseFreed();

    // Free chunks and the paragraphs free in sub-allocated blocks, as the
    // allocator sees them (for tests).
    uint32_t FreeChunks();
    uint32_t FreeParagraphs();

private:
    struct TSubBlock {
        std::bitset<256> Used;       // paragraphs in use (the entry table's too)
        uint64_t Entries = 0;        // entries in use, one bit each
    };
    struct TFreed {
        uint32_t Chunk = 0;
        uint32_t Chunks = 0;         // a block of its own; 0 for an entry
        uint32_t Entry = 0, Paragraph = 0, Paragraphs = 0;
    };

    uint64_t AppendOffset() const;
    // Learns the free space (once); a damaged file leaves it unknown and
    // blobs are then only appended.
    void Scan();
    // The first of count chunks: from free blocks side by side (the rest of
    // the last one stays free), or at the end of the file. innerHeads gets
    // the offsets of the free blocks' heads inside the run after its first.
    uint32_t TakeChunks(uint32_t count, std::vector<uint64_t>& innerHeads);
    void WriteData(uint64_t offset, const uint8_t* data, uint32_t length, const std::vector<uint64_t>& innerHeads);
    void WriteBlockHead(uint32_t chunk, uint8_t type, uint32_t chunks);
    uint32_t WriteSmall(const uint8_t* data, uint32_t length, uint16_t modification);

    TPxFile file_;
    bool scanned_ = false;
    bool reuse_ = false; // the scan succeeded
    std::map<uint32_t, uint32_t> free_; // free blocks as on disk: first chunk -> chunks
    std::map<uint32_t, TSubBlock> subs_;
    std::vector<TFreed> freed_;
};

} // namespace korvo::paradox
