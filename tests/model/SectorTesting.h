// Sector records built by hand for the tests that need a sector tree
// without a server: the block a sector provider loads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/Sectors.h"

namespace korvo::test {

struct TSectorRecordSpec {
    std::string ID;
    Geomet::TDRect Bounds;
    std::array<std::string, SectorChildCount> Children;
};

// Int32 N, then per sector its ID and the 97-byte record.
inline std::vector<uint8_t> SectorRecords(std::string_view layerID, const std::vector<TSectorRecordSpec>& sectors) {
    std::vector<uint8_t> bytes;
    const auto putID = [&](const std::string& id) {
        bytes.push_back(uint8_t(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        bytes.insert(bytes.end(), 12 - id.size(), 0);
    };
    const auto putDouble = [&](double v) {
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    };
    const auto n = uint32_t(sectors.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(n >> (8 * i)));
    for (const TSectorRecordSpec& sector : sectors) {
        putID(sector.ID);
        putID(std::string(layerID));
        for (double v : {sector.Bounds.X1, sector.Bounds.Y1, sector.Bounds.X2, sector.Bounds.Y2}) putDouble(v);
        for (const std::string& child : sector.Children) putID(child);
    }
    return bytes;
}

} // namespace korvo::test
