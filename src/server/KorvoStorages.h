// The twelve system storages of a GIS database, in the order the database
// object creates them (clients address them by this position too):
// Projects, ProjectContents, Areas, Maps, RasterMaps, Rasters, Layers,
// Styles, SemTables, Relations, Sectors, RefBooks. Each fixes its storage
// name, system table and record layout; the raster storage shapes its served
// records itself and the sector storage carries the sector geometry cache.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "server/SectorData.h"
#include "server/StorageObject.h"

namespace korvo {

constexpr int32_t SystemStorageCount = 12;

// The layouts: each sets the storage name, the table and the attributes.
void DefineProjectAttrs(TAttrDefs& attrs);
void DefineProjectContentAttrs(TAttrDefs& attrs);
void DefineAreaAttrs(TAttrDefs& attrs);
void DefineMapAttrs(TAttrDefs& attrs);
void DefineRasterMapAttrs(TAttrDefs& attrs);
// The layout for writes.
void DefineRasterAttrs(TAttrDefs& attrs);
void DefineLayerAttrs(TAttrDefs& attrs);
void DefineStyleAttrs(TAttrDefs& attrs);
void DefineSemanticTableAttrs(TAttrDefs& attrs);
void DefineRelationAttrs(TAttrDefs& attrs);
void DefineSectorAttrs(TAttrDefs& attrs);
void DefineRefBookAttrs(TAttrDefs& attrs);

using TStorageLayout = void (*)(TAttrDefs&);

// A storage that differs from the base only by its layout.
template <TStorageLayout Layout> class TLayoutStorage final : public TStorageObject {
public:
    using TStorageObject::TStorageObject;

protected:
    void DefineAttrs(TAttrDefs& attrs) override { Layout(attrs); }
};

using TProjectStorage = TLayoutStorage<DefineProjectAttrs>;
using TProjectContentStorage = TLayoutStorage<DefineProjectContentAttrs>;
using TAreaStorage = TLayoutStorage<DefineAreaAttrs>;
using TMapStorage = TLayoutStorage<DefineMapAttrs>;
using TRasterMapStorage = TLayoutStorage<DefineRasterMapAttrs>;
using TLayerStorage = TLayoutStorage<DefineLayerAttrs>;
using TStyleStorage = TLayoutStorage<DefineStyleAttrs>;
using TSemanticTableStorage = TLayoutStorage<DefineSemanticTableAttrs>;
using TRelationStorage = TLayoutStorage<DefineRelationAttrs>;
using TRefBookStorage = TLayoutStorage<DefineRefBookAttrs>;

// Raster images of raster maps. Writes use the layout of 297 bytes; served
// records are 330 bytes:
//   0..296   the layout for writes (PLANEID, NUMX, NUMY, FILENAME, the four
//            REPER integers, COLOR)
//   297      1 when the table has the column "REPERLEFT", else 0
//   298..329 "ALIGNLEFT", "ALIGNBOTTOM", "ALIGNRIGHT", "ALIGNTOP" as doubles
// A table of the older layout (ALIGN columns instead of REPER ones) gives
// zero REPER integers, its ALIGN doubles and COLOR 32768 when any of them is
// non-zero, else 255.
class TRasterStorage final : public TStorageObject {
public:
    static constexpr size_t WrittenRecordSize = 297;
    static constexpr size_t ServedRecordSize = 330;

    using TStorageObject::TStorageObject;

protected:
    void DefineAttrs(TAttrDefs& attrs) override { DefineRasterAttrs(attrs); }
    // Every column, so that either layout of the table reads.
    ComPtr<IZeDbCursor> SelectAllRows() override;
    void WriteRecord(IZeDbCursor& cursor, TStrMarshal& data) override;
    // The written bytes, the flag 1 and four zero doubles (what the row reads back as).
    std::vector<uint8_t> CachedRecord(std::span<const uint8_t> written) const override;
};

// Sectors: their records, and the geometry blocks of their objects (the
// column "OBJECTS", outside the records) in a TSectorsData it owns, opened,
// emptied and closed with the records.
class TSectorStorage final : public TStorageObject {
public:
    using TStorageObject::TStorageObject;

    TSectorsData& SectorsData() noexcept { return sectorsData_; }

    void Open(ComPtr<IZeDb> db, ISimpleParams& params) override;
    void LoadAll() override;
    void Close() override;

protected:
    void DefineAttrs(TAttrDefs& attrs) override { DefineSectorAttrs(attrs); }
    // The access lists, then the cached geometry block of the sector.
    void BeforeDelete(std::string_view id) override;

private:
    TSectorsData sectorsData_;
};

// Makes the twelve storages in order, each with the four managers, and adds
// them to the list.
void CreateSystemStorages(TStorageObjectList& list, TIDManager& ids, TLockManager& locks, TUserManager& users,
                          TNotifyManager& notify);

} // namespace korvo
