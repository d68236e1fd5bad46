// Maps and rasters: records, the raster map's extra record and profile keys,
// the map lists with their access wiring, and the tablet grid.
#include "model/Maps.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/GisTypes.h"
#include "base/Prefs.h"
#include "base/ZeSysUtils.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Projects.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// WriteData puts the area ID and then the name, both of fixed width, ahead of MapType, so the type
// sits at the sum of the two widths. ReadClassKey depends on this; a field added before MapType
// must be counted here too.
constexpr int32_t kMapTypeOffset = StoredIDFieldSize + MapNameFieldSize;
constexpr const char* kRasterVisiblePref = "Видим";

// Low byte first, whatever the host byte order: 258 is written as 02 01, and -1 as FF FF through
// the unsigned cast.
void WriteMapSmallInt(TStrMarshal& data, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
    data.WriteBuffer(bytes, 2);
}

// Without a provider or a provider list the control is still created, with a null access provider,
// so callers get an object in every case.
std::unique_ptr<TAccessControl> NewMapAccess(TStoredObjectProvider* provider, const char* classID,
                                             const std::string& id) {
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    return std::make_unique<TAccessControl>(list ? list->AccessProvider() : nullptr, classID, id);
}

// Signed overflow is undefined in C++, so the builtin detects it and an exception is raised
// instead of a wrong tablet number.
int32_t MapCheckedMul(int32_t a, int32_t b) {
    int32_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

int32_t MapCheckedAdd(int32_t a, int32_t b) {
    int32_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

// Floor division; a zero divisor raises.
int32_t MapFloorDiv(int32_t a, int32_t b) {
    if (b == 0) throw EZeroDivide("Division by zero");
    // The most negative int32_t divided by -1 does not fit in 32 bits; the checked multiplication
    // turns that case into an overflow error.
    if (b == -1) return MapCheckedMul(a, -1);
    int32_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is one too high: -7 / 3 gives -2 with remainder -1 and becomes -3.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Widened to 64 bits first because the magnitude of the smallest int32_t has no 32-bit form. Zero
// gets a plus sign: "+0".
std::string MapSignedNumber(int32_t value) {
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    return (value < 0 ? "-" : "+") + std::to_string(magnitude);
}

// A whole number of the 32-bit range, else ERangeError.
int32_t MapCellIndex(double value) {
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected as well. The cast below would be undefined for such values.
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
        RaiseRangeError();
    return static_cast<int32_t>(value);
}

} // namespace

// ---- TMap

TMap::TMap(TStoredObjectProvider* provider, std::string_view id, int16_t mapType)
    : TStoredObject(provider, id), MapType(mapType) {}

// The record has no field tags, so the order and widths must match WriteData exactly. MapType from
// the record replaces the value given to the constructor.
void TMap::ReadData(TStrUnmarshal& data) {
    AreaID = ReadFixedText(data, StoredIDFieldSize);
    Name = ReadFixedText(data, MapNameFieldSize);
    MapType = data.ReadSmallInt();
    VisibleMin = data.ReadDouble();
    VisibleMax = data.ReadDouble();
}

void TMap::WriteData(TStrMarshal& data) {
    WriteFixedText(data, AreaID, StoredIDFieldSize);
    WriteFixedText(data, Name, MapNameFieldSize);
    WriteMapSmallInt(data, MapType);
    data.WriteDouble(VisibleMin);
    data.WriteDouble(VisibleMax);
}

// The area is looked up by ID on each call and not held; the result is null when there is no
// provider list, no area provider or no matching area.
TStoredObject* TMap::GetParent() const {
    TStoredObjectProvider* areas = FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokAreas);
    return areas ? areas->FindObject(AreaID) : nullptr;
}

bool TMap::IsVisibleInContext(const TPaintParams& params) {
    return PaintParamsIsVisible(params, this, VisibleMin, VisibleMax);
}

// ---- TVectMap

TVectMap::TVectMap(TStoredObjectProvider* provider, std::string_view id) : TMap(provider, id, MapTypeVector) {
    // The three controls are parents for the matching controls of the map's layers. They are
    // created before the list because LayersItemEvent passes their raw pointers to the layers.
    layerAccess_ = NewMapAccess(provider, "LAYER", ID());
    styleAccess_ = NewMapAccess(provider, "STYLE", ID());
    semTableAccess_ = NewMapAccess(provider, "SEMTABLE", ID());
    layers_ = std::make_unique<TStoredObjectList>(
        FindStoredObjectProvider(provider ? provider->ProviderList() : nullptr, sokLayers),
        [this](int32_t code, TStoredObject* item) { return LayersItemEvent(code, item); });
}

TVectMap::~TVectMap() {
    // The list goes first: its callback uses the three access controls, so they have to outlive
    // it.
    layers_.reset();
    semTableAccess_.reset();
    styleAccess_.reset();
    layerAccess_.reset();
}

TLayer* TVectMap::GetLayer(int index) const {
    return static_cast<TLayer*>(layers_->GetItem(index));
}

bool TVectMap::LayersItemEvent(int32_t code, TStoredObject* item) {
    auto* layer = static_cast<TLayer*>(item);
    // Code 0 is a membership test, answered by comparing map IDs. Code 1 attaches the layer's
    // access controls to the map's, and any other code detaches them.
    if (code == 0) return layer->MapID == ID();
    const bool attach = code == 1;
    layer->GetAccessControl().SetParentControl(layerAccess_.get(), attach);
    layer->StyleAccess().SetParentControl(styleAccess_.get(), attach);
    layer->SemTableAccess().SetParentControl(semTableAccess_.get(), attach);
    return false;
}

// ---- TRasterMap

TRasterMap::TRasterMap(TStoredObjectProvider* provider, std::string_view id) : TMap(provider, id, MapTypeRaster) {
    // Must exist before the transform data, whose change callback ends in TransformChanged and
    // dereferences this projection.
    projection_ = ComPtr<TMatrixProjection>(new TMatrixProjection);
    transformData_ = std::make_unique<TTransformData>([this](TObject*) { TransformChanged(); });
    rasters_ = std::make_unique<TStoredObjectList>(
        FindStoredObjectProvider(provider ? provider->ProviderList() : nullptr, sokRasters),
        [this](int32_t code, TStoredObject* item) { return RastersItemEvent(code, item); });
}

TRasterMap::~TRasterMap() {
    // Both objects hold callbacks that capture this map, so they are released while its other
    // members still exist.
    rasters_.reset();
    transformData_.reset();
}

TRaster* TRasterMap::GetRaster(int index) const {
    return static_cast<TRaster*>(rasters_->GetItem(index));
}

bool TRasterMap::RastersItemEvent(int32_t code, TStoredObject* item) {
    // Rasters have no access controls to wire up here, so only the membership test of code 0 can
    // give true.
    return code == 0 && static_cast<TRaster*>(item)->MapID == ID();
}

void TRasterMap::BuildProjection(TMatrixProjection& projection) const {
    // Rebuilds the matrix from nothing: without the Reset each call would add the whole item list
    // to the previous result. Items are applied in list order, which matters because a rotation
    // followed by a translation differs from the reverse.
    projection.BeginUpdate();
    projection.Reset();
    for (int32_t i = 0; i < transformData_->Count(); ++i) {
        const TTransformItem* item = transformData_->GetItem(i);
        if (const auto* rotation = dynamic_cast<const TTransformRotationItem*>(item)) {
            projection.Rotate(rotation->Angle());
        } else if (const auto* scaling = dynamic_cast<const TTransformScalingItem*>(item)) {
            projection.Scale(scaling->X(), scaling->Y());
        } else if (const auto* translation = dynamic_cast<const TTransformTranslationItem*>(item)) {
            projection.Translate(translation->X(), translation->Y());
        }
    }
    projection.EndUpdate();
}

void TRasterMap::TransformChanged() {
    // Keeps the shared projection in step with the item list; GetCellRange reads it without
    // rebuilding.
    BuildProjection(*projection_);
}

void TRasterMap::ReadRasterData(TStrUnmarshal& data) {
    // This is the extra raster record, stored apart from the common map record under the same ID.
    // The order must match WriteRasterData.
    OffsetX = data.ReadDouble();
    OffsetY = data.ReadDouble();
    CellSizeX = data.ReadDouble();
    CellSizeY = data.ReadDouble();
    CellDivX = data.ReadInteger();
    CellDivY = data.ReadInteger();
    CellNumStepX = data.ReadInteger();
    CellNumStepY = data.ReadInteger();
    CellNumStartX = data.ReadInteger();
    CellNumStartY = data.ReadInteger();
    XDir = data.ReadByte();
    YDir = data.ReadByte();
    Color = data.ReadInteger();
}

void TRasterMap::WriteRasterData(TStrMarshal& data) const {
    for (const double value : {OffsetX, OffsetY, CellSizeX, CellSizeY}) data.WriteDouble(value);
    for (const int32_t value : {CellDivX, CellDivY, CellNumStepX, CellNumStepY, CellNumStartX, CellNumStartY})
        data.WriteInteger(value);
    data.WriteByte(XDir);
    data.WriteByte(YDir);
    data.WriteInteger(Color);
}

Geomet::TDRect TRasterMap::GetTabletRect(const TPoint& cell) const {
    // A cell is split into CellDivX by CellDivY tablets, and the index counts tablets, not cells.
    // With CellSizeX 1000, CellDivX 2 and OffsetX 100, a tablet is 500 wide and index 3 spans 1600
    // to 2100. The result is in the map's own coordinates, before its projection.
    const double w = CellSizeX / CellDivX;
    const double h = CellSizeY / CellDivY;
    Geomet::TDRect rect;
    rect.X1 = cell.X * w + OffsetX;
    rect.Y1 = cell.Y * h + OffsetY;
    rect.X2 = rect.X1 + w;
    rect.Y2 = rect.Y1 + h;
    return rect;
}

std::string TRasterMap::GetTabletName(const TPoint& cell) const {
    // Floor division keeps the tablets left of the origin in their own column: with CellDivX 2,
    // indexes -2 and -1 both give column -1, where plain division would put -1 in column 0.
    const int32_t column = MapFloorDiv(cell.X, CellDivX);
    const int32_t row = MapFloorDiv(cell.Y, CellDivY);
    const int32_t inColumn = std::abs(cell.X % CellDivX);
    const int32_t inRow = std::abs(cell.Y % CellDivY);
    // Letters start in the last sub-column and run along Y before moving one sub-column back. With
    // 2 by 2 divisions, steps of 1 and starts of 0, tablet (3, 1) has column 1, row 0, inColumn 1
    // and inRow 1; subCell is 1 + 2 * 0 = 1, so the name is "+1,+0(b)".
    const int32_t subCell =
        MapCheckedAdd(inRow, MapCheckedMul(CellDivY, MapCheckedAdd(CellDivX - 1, -inColumn)));
    const int32_t numberX = MapCheckedAdd(MapCheckedMul(column, CellNumStepX), CellNumStartX);
    const int32_t numberY = MapCheckedAdd(MapCheckedMul(row, CellNumStepY), CellNumStartY);
    const int32_t letter = MapCheckedAdd(97, subCell);
    // The sub-cell has to fit in one character: counting from 97, 158 is the highest index
    // accepted, and finer divisions raise a range error.
    if (letter < 0 || letter > 255) RaiseRangeError();
    return MapSignedNumber(numberX) + "," + MapSignedNumber(numberY) + "(" +
           std::string(1, static_cast<char>(letter)) + ")";
}

TArea* TRasterMap::Area() const {
    // The cast holds because TMap::GetParent searches the area provider only. The result may be
    // null.
    return static_cast<TArea*>(GetParent());
}

void TRasterMap::AppendGridLines(const TRect& range, double stepX, double stepY,
                                 ContoursAndComplex::TContour& grid) const {
    // Bottom is the higher row index, so the "top" edge is computed from range.Bottom. The + 1
    // takes in the far side of the last cell.
    const double bottom = OffsetY + range.Top * stepY;
    const double top = OffsetY + (range.Bottom + 1) * stepY;
    const double left = OffsetX + range.Left * stepX;
    const double right = OffsetX + (range.Right + 1) * stepX;
    // Cells Left to Right need one line more than their number: 0 to 2 gives four lines, at 0, 1,
    // 2 and 3 steps. Each position is computed from the offset, so rounding errors do not add up.
    for (int32_t c = range.Left; c <= range.Right + 1; ++c) {
        const double x = OffsetX + c * stepX;
        grid.MoveTo({x, bottom});
        grid.LineTo({x, top});
    }
    for (int32_t r = range.Top; r <= range.Bottom + 1; ++r) {
        const double y = OffsetY + r * stepY;
        grid.MoveTo({left, y});
        grid.LineTo({right, y});
    }
}

TRect TRasterMap::GetCellRange() {
    TArea* area = Area();
    // The area bounds are in world coordinates, while the tablets lie in the map's own, so the
    // bounds go back through the projection first. A map without an area uses a default rectangle.
    const Geomet::TDRect bounds = projection_->InverseRect(area ? area->Bounds : Geomet::TDRect{});
    const double w = CellSizeX / CellDivX;
    const double h = CellSizeY / CellDivY;
    TRect range;
    // The negated ceil is a floor of (X1 - OffsetX) / w. With offset 0, w 500 and bounds from -250
    // to 1000, Left is -ceil(0.5) = -1 and Right is ceil(2) - 1 = 1; a tablet that merely touches
    // the far edge at 1000 is left out.
    range.Left = MapCellIndex(-std::ceil((OffsetX - bounds.X1) / w));
    range.Right = MapCellIndex(std::ceil((bounds.X2 - OffsetX) / w) - 1);
    range.Top = MapCellIndex(-std::ceil((OffsetY - bounds.Y1) / h));
    range.Bottom = MapCellIndex(std::ceil((bounds.Y2 - OffsetY) / h) - 1);
    return range;
}

TPoint TRasterMap::GetTabletAtPoint(TDeviceInfo& deviceInfo, const TPoint& devicePoint) {
    // Uses a projection of its own, built from the current transform items, and leaves the shared
    // one untouched.
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    BuildProjection(*projection);
    const Geomet::TDPoint world = deviceInfo.DeviceToWorld(devicePoint);
    const Geomet::TDPoint local = projection->Inverse(world);
    const double w = CellSizeX / CellDivX;
    const double h = CellSizeY / CellDivY;
    TPoint cell;
    // Finds the tablet whose centre is nearest, hence the half width taken off. With offset 0 and
    // w 500, local X 1200 gives 950 / 500 = 1.9, rounded to tablet 2, which spans 1000 to 1500. In
    // the default rounding mode a point exactly on a border goes to the even index.
    cell.X = MapCellIndex(std::nearbyint((local.X - OffsetX - w / 2) / w));
    cell.Y = MapCellIndex(std::nearbyint((local.Y - OffsetY - h / 2) / h));
    const TRect range = GetCellRange();
    if (cell.X >= range.Left && cell.X <= range.Right && cell.Y >= range.Top && cell.Y <= range.Bottom)
        return cell;
    // Outside the area's range a tablet counts only if a raster is registered for it and its file
    // exists; otherwise the point is cleared before it is returned.
    const TRaster* raster = FindRasterAt(cell);
    TKorvoRasterFileProvider* files = GetRasterFileProvider();
    if (raster && files && files->FileExists(raster->FileName)) return cell;
    ClearPoint(cell);
    return cell;
}

// Linear search over the map's rasters; if two share a tablet, the first in list order wins. Null
// means that none is there.
TRaster* TRasterMap::FindRasterAt(const TPoint& cell) const {
    for (int i = 0; i < rasters_->Count(); ++i) {
        TRaster* raster = GetRaster(i);
        if (raster->NumX == cell.X && raster->NumY == cell.Y) return raster;
    }
    return nullptr;
}

// ---- TRaster

void TRaster::ReadData(TStrUnmarshal& data) {
    // Same fixed layout as WriteData below, the Align values last in array order; change both
    // together.
    MapID = ReadFixedText(data, StoredIDFieldSize);
    NumX = data.ReadInteger();
    NumY = data.ReadInteger();
    FileName = ReadFixedText(data, RasterFileNameFieldSize);
    Reper.Left = data.ReadInteger();
    Reper.Top = data.ReadInteger();
    Reper.Right = data.ReadInteger();
    Reper.Bottom = data.ReadInteger();
    Color = data.ReadInteger();
    ReperSet = data.ReadByte();
    for (double& value : Align) value = data.ReadDouble();
}

void TRaster::WriteData(TStrMarshal& data) {
    WriteFixedText(data, MapID, StoredIDFieldSize);
    data.WriteInteger(NumX);
    data.WriteInteger(NumY);
    WriteFixedText(data, FileName, RasterFileNameFieldSize);
    for (const int32_t value : {Reper.Left, Reper.Top, Reper.Right, Reper.Bottom}) data.WriteInteger(value);
    data.WriteInteger(Color);
    data.WriteByte(ReperSet);
    for (const double value : Align) data.WriteDouble(value);
}

TStoredObject* TRaster::GetParent() const {
    TStoredObjectProvider* maps = FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokMaps);
    return maps ? maps->FindObject(MapID) : nullptr;
}

// A rectangle of four zeros stands for "not set". The decision rests on Reper alone; the ReperSet
// byte is not consulted.
bool TRaster::IsRepered() const {
    return Reper.Left != 0 || Reper.Top != 0 || Reper.Right != 0 || Reper.Bottom != 0;
}

TRect RasterPixelRect(const TRaster& raster, const TLargeRaster& image) {
    // Without a set rectangle the whole image is used, with Top at the image height and Bottom at
    // 0: an image of 800 by 600 pixels gives left 0, top 600, right 800, bottom 0.
    return raster.IsRepered() ? raster.Reper : TRect{0, image.GetHeight(), image.GetWidth(), 0};
}

void GeoreferenceRaster(TLargeRaster& image, const TRasterMap& map, const TRaster& raster,
                        const Geomet::TDRect& tablet) {
    image.SetGeoreference(tablet, RasterPixelRect(raster, image), map.OriginalRasterSystem ? 1 : 0);
}

bool TRaster::IsVisible(TPrefs& projectPrefs) const {
    // Visibility is a preference stored under the raster's ID and is not part of its record. A
    // raster with no stored value counts as visible.
    return projectPrefs.ReadBool(psUserAndProject, ID(), kRasterVisiblePref, true);
}

void TRaster::SetVisible(TPrefs& projectPrefs, bool value) const {
    projectPrefs.WriteBool(psUserAndProject, ID(), kRasterVisiblePref, value);
}

TStoredObject* TRasterProvider::CreateObject(const std::string& id, int32_t) {
    return new TRaster(this, id);
}

// ---- TMapProvider

TMapProvider::TMapProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokMaps) {
    // The class key decides which C++ class is built: ReadClassKey takes it from the raw record
    // and CreateObject chooses by it.
    SetClassKeyName("MapType");
}

ComPtr<TMap> TMapProvider::AcquireMap(std::string_view id) const {
    return ComPtr<TMap>(static_cast<TMap*>(GetObject(id)));
}

void TMapProvider::ReadClassKey(TStrUnmarshal& data, int32_t& key) {
    // Skips the area ID and name to reach the type, because the key is needed before there is an
    // object whose ReadData could parse the record.
    data.Take(kMapTypeOffset);
    key = data.ReadSmallInt();
}

TStoredObject* TMapProvider::CreateObject(const std::string& id, int32_t key) {
    // Every key other than the raster type yields a vector map, unknown values included.
    if (key == MapTypeRaster) return new TRasterMap(this, id);
    return new TVectMap(this, id);
}

int TMapProvider::CompareObjects(TStoredObject* a, TStoredObject* b) const {
    const bool rasterA = dynamic_cast<TRasterMap*>(a) != nullptr;
    const bool rasterB = dynamic_cast<TRasterMap*>(b) != nullptr;
    // Vector maps sort before raster maps; the base order decides only between two maps of the
    // same kind.
    if (rasterA != rasterB) return rasterA ? 1 : -1;
    return TStoredObjectProvider::CompareObjects(a, b);
}

void TMapProvider::LoadHook(TStoredObject& object, int stage) {
    auto* map = dynamic_cast<TRasterMap*>(&object);
    TDbClient* client = GetDbClient();
    // Only raster maps have extra data to fetch, and only in stage 1 with a client present.
    if (stage != 1 || !map || !client) return;
    const std::vector<uint8_t> bytes = client->GetStorageClient(sokRasterMaps).GetData(map->ID());
    // With no extra record the map keeps the field values it already has.
    if (!bytes.empty()) {
        TStrUnmarshal data(bytes, MarshalAnsiStrings);
        map->ReadRasterData(data);
    }
    TUserManagerHelper& profile = client->UserManager;
    // The current flag is passed as the default, so a missing key changes nothing; text that is
    // not a number is ignored as well.
    const std::string system = profile.DoReadProfile(psGlobal, map->ID(), RasterSystemProfileKey,
                                                     map->OriginalRasterSystem ? "1" : "0");
    int32_t value = 0;
    if (TryStrToInt(system, value)) map->OriginalRasterSystem = value != 0;
    TStringList lines;
    // Transform items are stored under keys numbered from 0 without gaps; the first missing number
    // ends the list, so anything after a gap would not be read.
    for (int i = 0;; ++i) {
        const std::string key = TransformItemProfileKey + std::to_string(i);
        if (!profile.ProfileKeyExists(psGlobal, map->ID(), key)) break;
        lines.Add(profile.DoReadProfile(psGlobal, map->ID(), key, ""));
    }
    map->TransformData().LoadFromStrings(lines);
}

void TMapProvider::SaveHook(TStoredObject& object, int stage) {
    auto* map = dynamic_cast<TRasterMap*>(&object);
    TDbClient* client = GetDbClient();
    if (stage != 1 || !map || !client) return;
    TStrMarshal data(MarshalAnsiStrings);
    map->WriteRasterData(data);
    client->GetStorageClient(sokRasterMaps).UpdateData(map->ID(), data.GetBytes());
    TUserManagerHelper& profile = client->UserManager;
    profile.DoWriteProfile(psGlobal, map->ID(), RasterSystemProfileKey, map->OriginalRasterSystem ? "1" : "0");
    // Old item keys are removed before the new ones are written. If three were stored and one is
    // saved now, keys 1 and 2 would otherwise remain and LoadHook would read them back as items.
    for (int i = 0;; ++i) {
        const std::string key = TransformItemProfileKey + std::to_string(i);
        if (!profile.ProfileKeyExists(psGlobal, map->ID(), key)) break;
        profile.RemoveProfileKey(psGlobal, map->ID(), key);
    }
    TStringList lines;
    map->TransformData().SaveToStrings(lines);
    for (int i = 0; i < lines.Count(); ++i)
        profile.DoWriteProfile(psGlobal, map->ID(), TransformItemProfileKey + std::to_string(i), lines.Get(i));
}

void TMapProvider::AppendHook(TStoredObject& object, int stage) {
    auto* map = dynamic_cast<TRasterMap*>(&object);
    TDbClient* client = GetDbClient();
    // Creates the extra record, in stage 0, where SaveHook updates an existing one in stage 1. The
    // profile keys are written by SaveHook, not here.
    if (stage != 0 || !map || !client) return;
    TStrMarshal data(MarshalAnsiStrings);
    map->WriteRasterData(data);
    client->GetStorageClient(sokRasterMaps).AppendData(map->ID(), data.GetBytes());
}

void TMapProvider::DeleteHook(TStoredObject& object, int stage) {
    const bool raster = dynamic_cast<TRasterMap*>(&object) != nullptr;
    // Stage 0 removes what refers to the map by its ID: project contents for both kinds, then
    // rasters or layers according to the class. The other stage deletes the raster map's extra
    // record.
    if (stage == 0) {
        DeleteDependentObjects(object, sokProjectContents, [](TStoredObject* map, TStoredObject* content) {
            return static_cast<TProjectContent*>(content)->MapID == map->ID();
        });
        if (raster) {
            DeleteDependentObjects(object, sokRasters, [](TStoredObject* map, TStoredObject* item) {
                return static_cast<TRaster*>(item)->MapID == map->ID();
            });
        } else {
            DeleteDependentObjects(object, sokLayers, [](TStoredObject* map, TStoredObject* item) {
                return static_cast<TLayer*>(item)->MapID == map->ID();
            });
        }
    } else if (raster) {
        if (TDbClient* client = GetDbClient()) client->GetStorageClient(sokRasterMaps).Delete(object.ID());
    }
}

void TMapProvider::AfterLoadAll() {
    // Links children to their maps by MapID once everything is loaded. Each pass is skipped when
    // its provider is absent.
    if (FindStoredObjectProvider(ProviderList(), sokRasters)) {
        ForEachLinkedObject(
            sokRasters, [](TStoredObject* raster) { return static_cast<TRaster*>(raster)->MapID; },
            [](TStoredObject* map, TStoredObject* raster) {
                // The cast filters by kind: a raster whose MapID names a vector map is not added
                // anywhere, and the layer pass below likewise skips raster maps.
                if (auto* rasterMap = dynamic_cast<TRasterMap*>(map)) rasterMap->Rasters().Add(raster);
            });
    }
    if (FindStoredObjectProvider(ProviderList(), sokLayers)) {
        ForEachLinkedObject(
            sokLayers, [](TStoredObject* layer) { return static_cast<TLayer*>(layer)->MapID; },
            [](TStoredObject* map, TStoredObject* layer) {
                if (auto* vectMap = dynamic_cast<TVectMap*>(map)) vectMap->Layers().Add(layer);
            });
    }
}

} // namespace korvo
