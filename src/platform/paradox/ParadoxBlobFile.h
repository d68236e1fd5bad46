// The .MB file of a table: blob data that does not fit in a record's leader.
// The file is a row of 4 KB chunks; chunk 0 is the header block. A blob
// lives either alone in a block of its own (type 2: length, modification
// number, data) or in a sub-allocated 4 KB block (type 3) that holds up to
// 64 small blobs in 16-byte paragraphs behind a table of 5-byte entries.
// A record points at its blob with the block's file offset whose low byte
// is the entry index (0xFF for a block of its own).
#pragma once

#include <cstdint>
#include <string>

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
    // The blob that a record points at; length is the record's blob length.
    TPxBytes Read(uint32_t pointer, uint32_t length) const;
    // Stores a blob and returns the pointer for the record.
    uint32_t Write(const uint8_t* data, uint32_t length, uint16_t modification);

private:
    uint64_t AppendOffset() const;

    TPxFile file_;
    // The sub-allocated block new small blobs go to (0: none yet).
    uint64_t subBlock_ = 0;
    uint32_t subNextParagraph_ = 0;
    uint32_t subNextEntry_ = 0;
};

} // namespace korvo::paradox
