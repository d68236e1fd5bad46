// Paradox table files built byte by byte from the published layout, for the
// table engine's tests: the header with its field descriptions and names,
// data blocks, and the .MB blocks of blobs. Nothing here calls the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::test::pdox {

struct HandField {
    uint8_t Type;  // the type byte of the header
    uint8_t Bytes; // the size byte of the header: the bytes it takes in a record
    std::string Name;
    uint16_t RecordBytes = 0; // when the size byte says something else (BCD: its decimals)
};

inline void PutLe16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
inline void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A version 7 data file: header of headerSize bytes, then blocks of
// blockKb KB holding recordsPerBlock records each (the last one the rest).
inline std::string HandTable(const std::vector<HandField>& fields, uint16_t keyFields, const std::vector<std::string>& records,
                             size_t recordsPerBlock = 100, uint8_t blockKb = 2, uint16_t headerSize = 0x800) {
    uint16_t recordSize = 0;
    for (const auto& f : fields)
        recordSize = uint16_t(recordSize + (f.RecordBytes ? f.RecordBytes : f.Bytes));
    const size_t blocks = (records.size() + recordsPerBlock - 1) / recordsPerBlock;
    std::string s(headerSize, '\0');
    PutLe16(s, 0x00, recordSize);
    PutLe16(s, 0x02, headerSize);
    s[0x04] = char(keyFields ? 0 : 2);
    s[0x05] = char(blockKb);
    PutLe32(s, 0x06, uint32_t(records.size()));
    PutLe16(s, 0x0A, uint16_t(blocks));
    PutLe16(s, 0x0C, uint16_t(blocks));
    PutLe16(s, 0x0E, uint16_t(blocks ? 1 : 0));
    PutLe16(s, 0x10, uint16_t(blocks));
    PutLe16(s, 0x21, uint16_t(fields.size()));
    PutLe16(s, 0x23, keyFields);
    s[0x39] = 12;
    PutLe16(s, 0x6A, 1251);
    size_t pos = 0x78;
    for (const auto& f : fields) {
        s[pos++] = char(f.Type);
        s[pos++] = char(f.Bytes);
    }
    pos += 4 + 4 * fields.size(); // table name pointer, field name pointers
    s.replace(pos, 4, "HAND");
    pos += 261;
    for (const auto& f : fields) {
        s.replace(pos, f.Name.size(), f.Name);
        pos += f.Name.size() + 1;
    }
    for (size_t b = 0; b < blocks; ++b) {
        std::string block(size_t(blockKb) * 1024, '\0');
        const size_t from = b * recordsPerBlock, to = std::min(records.size(), from + recordsPerBlock);
        PutLe16(block, 0, uint16_t(b + 1 < blocks ? b + 2 : 0));
        PutLe16(block, 2, uint16_t(b));
        PutLe16(block, 4, uint16_t((to - from - 1) * recordSize));
        for (size_t r = from; r < to; ++r)
            block.replace(6 + (r - from) * recordSize, recordSize, records[r]);
        s += block;
    }
    return s;
}

} // namespace korvo::test::pdox
