// Maps and rasters. A map belongs to an area and is either a vector map,
// which owns layers, or a raster map: a grid of tablets (cells numbered like
// map sheets) to which raster image files are linked, one raster object
// (kind 5) per linked cell.
//
// Map record (96 bytes): AreaID (13) @0, Name (65) @13, MapType i16 @78,
// VisibleMin @80, VisibleMax @88. The provider's class key is MapType: 2
// makes a raster map, any other value a vector map; vector maps come before
// raster maps, each kind in caption order.
// Raster-map record (62 bytes, storage 4): OffsetX, OffsetY, CellSizeX,
// CellSizeY (doubles), CellDivX, CellDivY, CellNumStepX, CellNumStepY,
// CellNumStartX, CellNumStartY (Int32), XDir, YDir (bytes), Color (Int32).
// Raster record (330 bytes): MapID (13) @0, NumX @13, NumY @17, FileName
// (256) @21, Reper (4 x Int32) @277, Color @293, ReperSet @297, Align (4
// doubles) @298.
// A raster map keeps "OriginalRasterSystem" and its transform steps
// ("TransformItem0", "TransformItem1", ...) in the common user profile under
// its ID; Projection follows the transform steps at every change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "geometry/Transformer.h"
#include "model/StoredObjects.h"
#include "platform/Types.h"
#include "render/Projections.h"

namespace korvo {

class TAccessControl;
class TArea;
class TDeviceInfo;
class TLargeRaster;
class TLayer;
class TPrefs;
class TRaster;
class TStoredObjectList;
struct TPaintParams;

constexpr size_t MapRecordSize = 96;
constexpr size_t RasterMapRecordSize = 62;
constexpr size_t RasterRecordSize = 330;
constexpr int32_t MapNameFieldSize = 65;
constexpr int32_t RasterFileNameFieldSize = 256;

// Stored map types.
constexpr int16_t MapTypeRaster = 2;
constexpr int16_t MapTypeVector = 3;

inline constexpr const char* RasterSystemProfileKey = "OriginalRasterSystem";
inline constexpr const char* TransformItemProfileKey = "TransformItem";

class TMap : public TStoredObject {
public:
    std::string AreaID;
    std::string Name; // at most 64 characters are stored
    int16_t MapType = MapTypeVector;
    double VisibleMin = 0;
    double VisibleMax = 0;

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    // The area of AreaID, when the database has an area provider that holds it.
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return Name; }

    bool IsVisibleInContext(const TPaintParams& params);

protected:
    TMap(TStoredObjectProvider* provider, std::string_view id, int16_t mapType);
    ~TMap() override = default;
};

class TVectMap : public TMap {
public:
    TVectMap(TStoredObjectProvider* provider, std::string_view id);

    std::string GetAccessClass() const override { return "VECTMAP"; }
    TAccessControl& LayerAccess() const { return *layerAccess_; }
    TAccessControl& StyleAccess() const { return *styleAccess_; }
    TAccessControl& SemTableAccess() const { return *semTableAccess_; }
    // Layers whose MapID is this map's ID; a joining layer hangs its access
    // controls under the map's.
    TStoredObjectList& Layers() const { return *layers_; }
    TLayer* GetLayer(int index) const;

protected:
    ~TVectMap() override;

private:
    bool LayersItemEvent(int32_t code, TStoredObject* item);

    std::unique_ptr<TAccessControl> layerAccess_;
    std::unique_ptr<TAccessControl> styleAccess_;
    std::unique_ptr<TAccessControl> semTableAccess_;
    std::unique_ptr<TStoredObjectList> layers_;
};

// Cells are counted from (OffsetX, OffsetY) in sub-cells of CellSize / CellDiv.
class TRasterMap : public TMap {
public:
    TRasterMap(TStoredObjectProvider* provider, std::string_view id);

    double OffsetX = 0, OffsetY = 0;
    double CellSizeX = 0, CellSizeY = 0;
    int32_t CellDivX = 1, CellDivY = 1;
    int32_t CellNumStepX = 0, CellNumStepY = 0;
    int32_t CellNumStartX = 0, CellNumStartY = 0;
    uint8_t XDir = 0, YDir = 0;
    int32_t Color = 0;
    bool OriginalRasterSystem = true;

    std::string GetAccessClass() const override { return "RASTMAP"; }
    // Its changes rebuild Projection.
    TTransformData& TransformData() const { return *transformData_; }
    TMatrixProjection& Projection() const { return *projection_; }
    TStoredObjectList& Rasters() const { return *rasters_; }
    TRaster* GetRaster(int index) const;

    // The 62-byte record.
    void ReadRasterData(TStrUnmarshal& data);
    void WriteRasterData(TStrMarshal& data) const;

    // Raster-map coordinates of the sub-cell.
    Geomet::TDRect GetTabletRect(const TPoint& cell) const;
    // "+1,+1(c)": the signs and numbers of the tablet and the sub-cell's letter.
    std::string GetTabletName(const TPoint& cell) const;
    // The cells that cover the area's bounds: Left/Top the lowest X/Y, Right/Bottom the highest.
    TRect GetCellRange();
    // The grid lines of the cells of range (sub-cells of stepX by stepY), appended to grid.
    void AppendGridLines(const TRect& range, double stepX, double stepY, ContoursAndComplex::TContour& grid) const;
    // The cell under a device point: inside the cell range, or where a raster
    // with an available file is linked; else the undefined point.
    TPoint GetTabletAtPoint(TDeviceInfo& deviceInfo, const TPoint& devicePoint);
    // The first raster linked to the cell; nil when none.
    TRaster* FindRasterAt(const TPoint& cell) const;
    // The map's area, looked up at each call: the area lists the map, so a
    // reference kept here would keep both alive for ever.
    TArea* Area() const;

protected:
    ~TRasterMap() override;

private:
    bool RastersItemEvent(int32_t code, TStoredObject* item);
    void TransformChanged();
    // Identity, then the translation, scaling and rotation steps in order.
    void BuildProjection(TMatrixProjection& projection) const;

    std::unique_ptr<TTransformData> transformData_;
    ComPtr<TMatrixProjection> projection_;
    std::unique_ptr<TStoredObjectList> rasters_;
};

class TRaster : public TStoredObject {
public:
    TRaster(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {}

    std::string MapID;
    int32_t NumX = 0, NumY = 0;
    std::string FileName; // at most 255 characters are stored
    TRect Reper{};
    int32_t Color = 0;
    uint8_t ReperSet = 0;
    std::array<double, 4> Align{};

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "RASTER"; }
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return FileName; }

    bool IsRepered() const;
    // The preference "Видим" of scope 3 under the raster's ID; default true.
    bool IsVisible(TPrefs& projectPrefs) const;
    void SetVisible(TPrefs& projectPrefs, bool value) const;

protected:
    ~TRaster() override = default;
};

class TMapProvider : public TStoredObjectProvider {
public:
    explicit TMapProvider(TStoredObjectProviderList* list);

    TMap* FindMap(std::string_view id) const { return static_cast<TMap*>(FindObject(id)); }
    ComPtr<TMap> AcquireMap(std::string_view id) const;

    void ReadClassKey(TStrUnmarshal& data, int32_t& key) override;
    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    int CompareObjects(TStoredObject* a, TStoredObject* b) const override;
    void LoadHook(TStoredObject& object, int stage) override;
    void SaveHook(TStoredObject& object, int stage) override;
    void AppendHook(TStoredObject& object, int stage) override;
    void DeleteHook(TStoredObject& object, int stage) override;
    // Rasters and layers join their maps' lists.
    void AfterLoadAll() override;
};

class TRasterProvider : public TStoredObjectProvider {
public:
    explicit TRasterProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokRasters) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
};

// The pixels of image that raster places: its image rectangle when it has
// one (IsRepered), else the whole image.
TRect RasterPixelRect(const TRaster& raster, const TLargeRaster& image);
// Places image, the file of raster, on tablet (map coordinates of its
// cell): its pixel rectangle over the tablet in map's raster orientation.
void GeoreferenceRaster(TLargeRaster& image, const TRasterMap& map, const TRaster& raster,
                        const Geomet::TDRect& tablet);

} // namespace korvo
