// The .PX primary index of a keyed table (and, in the same form, the .Ynn
// and .YGn block indexes of its secondary index tables). It has the header of a table file
// (file type 1, the key fields as its fields) and blocks of index records:
// the first key of a block, then three words — the block number, the number
// of records under the entry, and a spare word. Level 1 entries name data
// blocks of the .DB file; each higher level names the index blocks below it,
// up to one root block. The table rewrites the whole index after a change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/paradox/ParadoxFormat.h"

namespace korvo::paradox {

struct TPxIndexEntry {
    TPxBytes Key; // the key fields' record bytes
    uint16_t Block = 0;
    uint16_t Count = 0;
};

// An entry whose key bytes stay where they are (the key's size at Key).
struct TPxIndexEntryRef {
    const uint8_t* Key = nullptr;
    uint16_t Block = 0;
    uint16_t Count = 0;
};

class TParadoxIndexFile {
public:
    // The bytes of the index file of entries (in key order).
    static TPxBytes Build(const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                          const std::vector<TPxIndexEntry>& entries, TPxFileType fileType = TPxFileType::PrimaryIndex);
    static TPxBytes Build(const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                          std::span<const TPxIndexEntryRef> entries, TPxFileType fileType = TPxFileType::PrimaryIndex);
    // Where level 1 entry number entry stands in the bytes Build gives, and
    // its bytes there: a change that keeps every block's place (and the
    // first entry of every index block) patches them in place.
    static size_t EntryOffset(size_t entry, size_t keySize, uint32_t blockSize);
    static void PutEntry(uint8_t* at, const TPxIndexEntryRef& entry, size_t keySize);
    // Writes the index of entries (in key order) over whatever the file held,
    // creating it when missing.
    static void Write(const std::string& path, const std::vector<TPxFieldDef>& keyFields, uint32_t blockSize,
                      const std::vector<TPxIndexEntry>& entries, TPxFileType fileType = TPxFileType::PrimaryIndex);
    // The level 1 entries, read from the root down; every block number and
    // count is checked against the file.
    static std::vector<TPxIndexEntry> ReadEntries(const std::string& path);
};

} // namespace korvo::paradox
