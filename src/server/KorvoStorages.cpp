// The twelve system storages: their layouts, the raster records and the
// sector geometry that travels with the sector storage.
#include "server/KorvoStorages.h"

#include <algorithm>

#include "db/ZeDbsServer.h"
#include "server/CreateSysTables.h"

namespace korvo {

// ---- layouts

void DefineProjectAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Projects";
    attrs.TableName = tnProjects;
    attrs.Add("PROJECTNAME", fkString, 129);
    attrs.AddID("GPID");
}

void DefineProjectContentAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "ProjectContents";
    attrs.TableName = tnProjMaps;
    attrs.AddID("PROJECTID");
    attrs.AddID("PLANEID");
}

void DefineAreaAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Areas";
    attrs.TableName = tnAreas;
    attrs.Add("AREANAME", fkString, 65);
    attrs.AddBounds("BOUNDS");
    attrs.Add("MEASUREMENT", fkInteger);
    attrs.Add("NORTHANGLE", fkDouble);
}

void DefineMapAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Maps";
    attrs.TableName = tnMaps;
    attrs.AddID("GPID");
    attrs.Add("MAPNAME", fkString, 65);
    attrs.Add("MAPTYPE", fkSmallInt);
    attrs.Add("VISIBLEMIN", fkDouble);
    attrs.Add("VISIBLEMAX", fkDouble);
}

void DefineRasterMapAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "RasterMaps";
    attrs.TableName = tnRastMaps;
    attrs.AddPoint("OFFSET");
    attrs.AddPoint("TABSIZE");
    attrs.AddIntPoint("TABDIV");
    attrs.AddIntPoint("TABNUMSTEP");
    attrs.AddIntPoint("TABNUMSTART");
    attrs.Add("XDIR", fkByte);
    attrs.Add("YDIR", fkByte);
    attrs.Add("COLOR", fkInteger);
}

void DefineRasterAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Rasters";
    attrs.TableName = tnRasters;
    attrs.AddID("PLANEID");
    attrs.AddIntPoint("NUM");
    attrs.Add("FILENAME", fkString, 256);
    attrs.AddIntRect("REPER");
    attrs.Add("COLOR", fkInteger);
}

void DefineLayerAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Layers";
    attrs.TableName = tnLayers;
    attrs.AddID("PLANEID");
    attrs.Add("LAYERNAME", fkString, 129);
    attrs.Add("VISIBLEMIN", fkDouble);
    attrs.Add("VISIBLEMAX", fkDouble);
    attrs.AddID("ROOTSECTORID");
}

void DefineStyleAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Styles";
    attrs.TableName = tnStyles;
    attrs.AddID("LAYERID");
    attrs.Add("STYLENAME", fkString, 65);
    attrs.Add("DATA", fkBytes);
}

void DefineSemanticTableAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "SemTables";
    attrs.TableName = tnSemTables;
    attrs.AddID("LAYERID");
    attrs.Add("SEMTABLENAME", fkString, 65);
    attrs.Add("TABLENAME", fkString, 65);
    attrs.Add("LINKTYPE", fkByte);
    attrs.Add("REFBOOKFIELD", fkBytes);
}

void DefineRelationAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Relations";
    attrs.TableName = tnRelation;
    attrs.Add("RELATIONNAME", fkString, 64);
    attrs.Add("REACTION1", fkByte);
    attrs.Add("REACTION2", fkByte);
    attrs.AddID("LAYER1ID");
    attrs.AddID("LAYER2ID");
}

void DefineSectorAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "Sectors";
    attrs.TableName = tnSectors;
    attrs.AddID("LAYERID");
    attrs.AddBounds("BOUNDS");
    for (const char* child : {"S0", "S1", "S2", "S3"}) attrs.AddID(child);
}

void DefineRefBookAttrs(TAttrDefs& attrs) {
    attrs.StorageName = "RefBooks";
    attrs.TableName = tnRefBooks;
    attrs.Add("REFBOOKNAME", fkString, 65);
    attrs.Add("BDEALIAS", fkString, 65);
    attrs.Add("TABLENAME", fkString, 65);
    attrs.Add("REFBOOKTYPE", fkByte);
}

// ---- rasters

namespace {

// The attributes of the write layout before the four REPER integers.
constexpr int32_t kRasterLeadingAttrs = 4;
// The columns of the older layout, in the order of the served doubles.
constexpr const char* kRasterAlignColumns[]{"ALIGNLEFT", "ALIGNBOTTOM", "ALIGNRIGHT", "ALIGNTOP"};

} // namespace

ComPtr<IZeDbCursor> TRasterStorage::SelectAllRows() {
    return SelectAll(Db(), AttrDefs().TableName);
}

void TRasterStorage::WriteRecord(IZeDbCursor& cursor, TStrMarshal& data) {
    const TAttrDefs& attrs = AttrDefs();
    const bool current = cursor.IndexOfField("REPERLEFT") >= 0;
    for (int32_t i = 0; i < kRasterLeadingAttrs; ++i)
        FieldToData(attrs.Item(i), cursor, Variant(attrs.Item(i).Name), data);
    if (current) {
        for (int32_t i = kRasterLeadingAttrs; i < attrs.Count(); ++i)
            FieldToData(attrs.Item(i), cursor, Variant(attrs.Item(i).Name), data);
        data.WriteByte(1);
        for (size_t i = 0; i < std::size(kRasterAlignColumns); ++i) data.WriteDouble(0);
        return;
    }
    double align[std::size(kRasterAlignColumns)];
    bool anyAlign = false;
    for (size_t i = 0; i < std::size(kRasterAlignColumns); ++i) {
        align[i] = cursor.GetAsFloat(Variant(kRasterAlignColumns[i]), 0);
        anyAlign = anyAlign || align[i] != 0;
    }
    for (int32_t i = kRasterLeadingAttrs; i < attrs.Count() - 1; ++i) data.WriteInteger(0);
    data.WriteInteger(anyAlign ? 0x8000 : 255);
    data.WriteByte(0);
    for (const double value : align) data.WriteDouble(value);
}

std::vector<uint8_t> TRasterStorage::CachedRecord(std::span<const uint8_t> written) const {
    std::vector<uint8_t> record(ServedRecordSize, 0);
    std::copy_n(written.begin(), std::min(written.size(), WrittenRecordSize), record.begin());
    record[WrittenRecordSize] = 1;
    return record;
}

// ---- sectors

void TSectorStorage::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    TStorageObject::Open(db, params);
    sectorsData_.Open(std::move(db));
}

void TSectorStorage::LoadAll() {
    TStorageObject::LoadAll();
    sectorsData_.Reset();
}

void TSectorStorage::Close() {
    TStorageObject::Close();
    sectorsData_.Close();
}

void TSectorStorage::BeforeDelete(std::string_view id) {
    TStorageObject::BeforeDelete(id);
    sectorsData_.Drop(id);
}

// ---- the list

void CreateSystemStorages(TStorageObjectList& list, TIDManager& ids, TLockManager& locks, TUserManager& users,
                          TNotifyManager& notify) {
    list.Add(NewStorage<TProjectStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TProjectContentStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TAreaStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TMapStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TRasterMapStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TRasterStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TLayerStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TStyleStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TSemanticTableStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TRelationStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TSectorStorage>(ids, locks, users, notify));
    list.Add(NewStorage<TRefBookStorage>(ids, locks, users, notify));
}

} // namespace korvo
