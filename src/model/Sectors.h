// Sectors: the quadtree of a vector layer's map objects. A sector is a stored
// object (kind 10) that names its layer, has a bounding rectangle and up to
// four child sectors, and owns one geometry block on the data server that
// holds the map objects of the sector.
//
// Here stand the sector's record and its provider as far as the layers need
// them: a new layer appends its root sector, and an appended sector writes
// its (empty) geometry block. Loading and decoding the objects of a sector
// come with the map objects.
//
// Record (97 bytes): LayerID (13) @0, Bounds X1 Y1 X2 Y2 @13, ChildIDs[0..3]
// (13 each) @45.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Geomet.h"
#include "model/StoredObjects.h"

namespace korvo {

constexpr size_t SectorRecordSize = 97;
constexpr size_t SectorChildCount = 4;

// The geometry block of a sector without objects: signature, the current
// stream version and the count 0.
std::vector<uint8_t> EmptySectorBlock();

class TSector : public TStoredObject {
public:
    TSector(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {}

    std::string LayerID;
    Geomet::TDRect Bounds{};
    std::array<std::string, SectorChildCount> ChildIDs;

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "SECTOR"; }
    // The layer of LayerID, when the database has a layer provider that holds it.
    TStoredObject* GetParent() const override;

    // Writes the sector's geometry block: empty until objects exist.
    void SaveObjects();

protected:
    ~TSector() override = default;
};

class TSectorProvider : public TStoredObjectProvider {
public:
    explicit TSectorProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokSectors) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    // After the append, the sector writes its geometry block.
    void AppendHook(TStoredObject& object, int stage) override;
};

} // namespace korvo
