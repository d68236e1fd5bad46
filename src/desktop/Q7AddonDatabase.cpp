// The database service of the add-on interface (see the header).
#include "desktop/Q7AddonDatabase.h"

#include <vector>

#include "base/LogFiles.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonRecords.h"
#include "desktop/Q7AddonTableStatements.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "remote/DbClients.h"
#include "remote/SimpleNet.h"

namespace korvo {

namespace {

// The most bytes an add-on's stream may hand over: the data server's packet bound.
constexpr uint64_t AddonDataMaxSize = uint64_t(DefaultMaxPacketLength);

// Sits between the COM interface and the service. Each method turns short strings into text, calls
// the service method of the same purpose inside the error guard and stores the answer in the
// caller's out parameter. No exception may cross the interface, so new methods need the same
// wrapping, through Answer when there is an out value to clear on failure or through AddonGuard
// directly when there is none.
class IQ7GISDatabaseImp final : public TQ7ServiceImp<TQ7GISDatabase, IQ7GISDatabase> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT GetDatabaseName(TQ7String255* name) override {
        // Cleared up front because the service call below never returns normally, so there is no
        // success path that would fill the name.
        ClearAddonOut(name);
        return AddonGuard(GISDatabaseSourceText, [&] { service_.GetDatabaseName(); });
    }
    HRESULT GenerateID(TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.GenerateID(), AddonOut(id)); }, id);
    }
    HRESULT GetAreaIDs(IQ7IDsList** list) override {
        // Detach gives up the smart pointer's reference without releasing it, so the list's
        // reference passes to the caller. The other methods that return a list or a style do the
        // same.
        return Answer([&] { AddonOut(list) = service_.GetAreaIDs().Detach(); }, list);
    }
    HRESULT GetAreaInfo(const TQ7Text& areaID, TQ7AreaInfo* info) override {
        return Answer([&] { AddonOut(info) = service_.GetAreaInfo(ShortStringToText(areaID)); }, info);
    }
    HRESULT GetAreaMapIDs(const TQ7Text& areaID, IQ7IDsList** list) override {
        return Answer([&] { AddonOut(list) = service_.GetAreaMapIDs(ShortStringToText(areaID)).Detach(); },
                      list);
    }
    HRESULT GetMapInfo(const TQ7Text& mapID, TQ7MapInfo* info) override {
        return Answer([&] { AddonOut(info) = service_.GetMapInfo(ShortStringToText(mapID)); }, info);
    }
    HRESULT GetMapLayerIDs(const TQ7Text& mapID, IQ7IDsList** list) override {
        return Answer([&] { AddonOut(list) = service_.GetMapLayerIDs(ShortStringToText(mapID)).Detach(); },
                      list);
    }
    HRESULT GetLayerInfo(const TQ7Text& layerID, TQ7LayerInfo* info) override {
        return Answer([&] { AddonOut(info) = service_.GetLayerInfo(ShortStringToText(layerID)); }, info);
    }
    HRESULT GetLayerStyleIDs(const TQ7Text& layerID, IQ7IDsList** list) override {
        return Answer(
            [&] { AddonOut(list) = service_.GetLayerStyleIDs(ShortStringToText(layerID)).Detach(); }, list);
    }
    HRESULT GetStyle(const TQ7Text& styleID, IQ7Style** style) override {
        return Answer([&] { AddonOut(style) = service_.GetStyle(ShortStringToText(styleID)).Detach(); },
                      style);
    }
    HRESULT CreateMap(const TQ7MapInfo& info, TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.CreateMap(info), AddonOut(id)); }, id);
    }
    HRESULT CreateLayer(const TQ7LayerInfo& info, TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.CreateLayer(info), AddonOut(id)); }, id);
    }
    HRESULT CreateStyle(const TQ7Text& layerID, const TQ7StyleInfo& info, TQ7ID* id) override {
        return Answer(
            [&] { TextToShortString(service_.CreateStyle(ShortStringToText(layerID), info), AddonOut(id)); },
            id);
    }
    HRESULT CreateSemTable(const TQ7Text& layerID, const TQ7SemTableCreateInfo& info, TQ7ID* id) override {
        return Answer(
            [&] {
                TextToShortString(service_.CreateSemTable(ShortStringToText(layerID), info), AddonOut(id));
            },
            id);
    }
    HRESULT GetReservedValue(int32_t* value) override {
        // Answered here without asking the service: the value is a constant 0.
        return Answer([&] { AddonOut(value) = 0; }, value);
    }
    HRESULT GetCurrentUserID(TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.GetCurrentUserID(), AddonOut(id)); }, id);
    }
    HRESULT GetUserIDs(IQ7IDsList** list) override {
        return Answer([&] { AddonOut(list) = service_.GetUserIDs().Detach(); }, list);
    }
    HRESULT GetUserName(const TQ7Text& userID, TQ7String63* name) override {
        return Answer(
            [&] { TextToShortString(service_.GetUserName(ShortStringToText(userID)), AddonOut(name)); },
            name);
    }
    HRESULT GetLayerSemTableIDs(const TQ7Text& layerID, IQ7IDsList** list) override {
        return Answer(
            [&] { AddonOut(list) = service_.GetLayerSemTableIDs(ShortStringToText(layerID)).Detach(); },
            list);
    }
    HRESULT GetSemTableInfo(const TQ7Text& tableID, TQ7SemTableInfo* info) override {
        return Answer([&] { AddonOut(info) = service_.GetSemTableInfo(ShortStringToText(tableID)); }, info);
    }
    HRESULT ReadAddonData(const TQ7Text& key, IStream* stream) override {
        // The guarded work returns its own code here: S_FALSE tells the add-on that nothing is
        // stored under the key, which is not a failure. There is no out value to clear, so Answer
        // is not used.
        return AddonGuard(GISDatabaseSourceText, [&] {
            return service_.ReadAddonData(ShortStringToText(key), stream) ? S_OK : S_FALSE;
        });
    }
    HRESULT WriteAddonData(const TQ7Text& key, IStream* stream) override {
        return AddonGuard(GISDatabaseSourceText,
                          [&] { service_.WriteAddonData(ShortStringToText(key), stream); });
    }

private:
    // work under the error convention; out is cleared on a failure.
    template <class Work, class Out> static HRESULT Answer(Work&& work, Out* out) noexcept {
        // The clearing step is passed as the guard's third argument, so an out parameter that was
        // partly filled before an exception does not reach the add-on half done.
        return AddonGuard(GISDatabaseSourceText, std::forward<Work>(work), [out] { ClearAddonOut(out); });
    }
};

// Looks up a stored object by id and returns it as its concrete class. The cast is unchecked, so
// kind and T must name the same class: TArea goes with sokAreas, TMap with sokMaps, TLayer with
// sokLayers, TStyle with sokStyles and TSemTable with sokSemTables.
template <class T>
T& FindDatabaseObject(TGisDatabase& database, TStoredObjectKind kind, std::string_view id) {
    return static_cast<T&>(FindStoredObject(database.GetProvider(kind), id));
}

// The whole content of stream, read from its start.
std::vector<uint8_t> ReadAddonStream(IStream& stream) {
    uint64_t size = 0;
    // Seeking 0 bytes from the end reports the end position, which is the size. The second seek
    // goes back to the start, so the position at which the add-on left its stream does not matter.
    if (Failed(stream.Seek(0, STREAM_SEEK_END, &size)) || Failed(stream.Seek(0, STREAM_SEEK_SET, nullptr)))
        throw Exception(AddonStreamSeekText);
    // Tested before the buffer is allocated, so an oversized stream is refused without reserving
    // memory for it.
    if (size > AddonDataMaxSize) throw Exception(AddonStreamReadText);
    std::vector<uint8_t> bytes(size_t(size), 0);
    size_t done = 0;
    // A stream may hand over less than was asked, so reading goes on until the buffer is full. For
    // 10 bytes, a first read that yields 6 is followed by a request for the remaining 4 at offset
    // 6. An empty stream skips the loop and gives an empty vector.
    while (done < bytes.size()) {
        uint32_t read = 0;
        // A read that succeeds with 0 bytes must also end the loop, otherwise a stream that ends
        // early would keep it running forever.
        if (Failed(stream.Read(bytes.data() + done, uint32_t(bytes.size() - done), &read)) || read == 0)
            break;
        done += read;
    }
    // A stream shorter than its reported size is an error; without this test the zeros that
    // pre-fill the buffer would be taken for data.
    if (done < bytes.size()) throw Exception(AddonStreamReadText);
    return bytes;
}

} // namespace

TQ7GISDatabase::TQ7GISDatabase(IUnknown* outer, TAddonHost& host) : TQ7AddonService(outer), host_(host) {
    // The implementation gets the same outer unknown and a reference to this service, to which it
    // forwards its calls, so it must not be used after the service is gone.
    SetImplementation(std::make_unique<IQ7GISDatabaseImp>(outer, *this));
}

TGisDatabase& TQ7GISDatabase::Database() const {
    // Asked of the host on each call and not kept, so no reference to a database is held between
    // calls.
    return host_.Database();
}

void TQ7GISDatabase::GetDatabaseName() {
    // The guard in the interface method turns this exception into the failure that the add-on
    // sees.
    throw Exception(AddonDatabaseNameText);
}

std::string TQ7GISDatabase::GenerateID() {
    return Database().DbClient().GenerateID();
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetAreaIDs() {
    return ProviderToIDsList(Database().GetProvider(sokAreas));
}

TQ7AreaInfo TQ7GISDatabase::GetAreaInfo(const std::string& areaID) {
    return AreaToAddon(FindDatabaseObject<TArea>(Database(), sokAreas, areaID));
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetAreaMapIDs(const std::string& areaID) {
    return ObjectListToIDsList(FindDatabaseObject<TArea>(Database(), sokAreas, areaID).Maps());
}

TQ7MapInfo TQ7GISDatabase::GetMapInfo(const std::string& mapID) {
    return MapToAddon(FindDatabaseObject<TMap>(Database(), sokMaps, mapID));
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetMapLayerIDs(const std::string& mapID) {
    // The cast gives nil for a map that is not a vector map. The caller then gets an empty list
    // object, not a nil list, and can walk it without a special case.
    const auto* map = dynamic_cast<const TVectMap*>(&FindDatabaseObject<TMap>(Database(), sokMaps, mapID));
    return map ? ObjectListToIDsList(map->Layers()) : StringsToIDsList({});
}

TQ7LayerInfo TQ7GISDatabase::GetLayerInfo(const std::string& layerID) {
    return LayerToAddon(FindDatabaseObject<TLayer>(Database(), sokLayers, layerID));
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetLayerStyleIDs(const std::string& layerID) {
    return ObjectListToIDsList(FindDatabaseObject<TLayer>(Database(), sokLayers, layerID).Styles());
}

ComPtr<IQ7Style> TQ7GISDatabase::GetStyle(const std::string& styleID) {
    // The lookup comes first so that an unknown id fails here; the add-on's style object is then
    // built from the id alone.
    const TStyle& style = FindDatabaseObject<TStyle>(Database(), sokStyles, styleID);
    return ComPtr<IQ7Style>(new IQ7StyleImp(style.ID()));
}

std::string TQ7GISDatabase::CreateMap(const TQ7MapInfo& info) {
    TGisDatabase& database = Database();
    std::string areaID = ShortStringToText(info.AreaID);
    // An area named by the add-on wins; the project is asked only when none is given. Without an
    // open project the id stays empty and goes to the lookup below as it is.
    if (areaID.empty()) {
        const TProject* project = host_.ProjectView().Project();
        if (project) areaID = project->AreaID;
    }
    const TArea& area = FindDatabaseObject<TArea>(database, sokAreas, areaID);
    const std::string name = ShortStringToText(info.Name);
    // Only q7mtVector is tested, so any other type value takes the raster path below.
    if (info.MapType == q7mtVector)
        return database.CreateVectMap(area.ID(), name, info.VisibleMin, info.VisibleMax)->ID();
    // The raster map's tablet is a tenth of the area's extent on each axis: an area 5000 wide and
    // 3000 high gives 500 by 300.
    const Geomet::TDPoint tablet{(area.Bounds.X2 - area.Bounds.X1) / 10,
                                 (area.Bounds.Y2 - area.Bounds.Y1) / 10};
    return database
        .CreateRasterMap(area.ID(), name, info.VisibleMin, info.VisibleMax, {0, 0}, tablet, {1, 1}, {1, 1},
                         {0, 0}, 2, 1, 0)
        ->ID();
}

std::string TQ7GISDatabase::CreateLayer(const TQ7LayerInfo& info) {
    return Database()
        .CreateLayer(ShortStringToText(info.MapID), ShortStringToText(info.Name), info.VisibleMin,
                     info.VisibleMax)
        ->ID();
}

std::string TQ7GISDatabase::CreateStyle(const std::string& layerID, const TQ7StyleInfo& info) {
    TShapeOptions options;
    options.CreationStart = CreationKindFromAddon(info.CreationStart);
    options.CreationClosing = CreationKindFromAddon(info.CreationClosing);
    // The add-on's flags count as set for any non-zero value, so -1 and 1 are both stored as 1.
    options.CreationStartOrtho = info.CreationStartOrtho != 0 ? 1 : 0;
    options.CreationClosingOrtho = info.CreationClosingOrtho != 0 ? 1 : 0;
    options.MaxPoints = uint16_t(info.MaxPoints);
    options.MinPoints = uint16_t(info.MinPoints);
    // The layer is resolved first, and the id passed on is the one of the object found, not the
    // add-on's text.
    const TLayer& layer = FindDatabaseObject<TLayer>(Database(), sokLayers, layerID);
    return Database().CreateStyle(layer.ID(), ShortStringToText(info.Name), info.Flags, options)->ID();
}

std::string TQ7GISDatabase::CreateSemTable(const std::string& layerID, const TQ7SemTableCreateInfo& info) {
    TGisDatabase& database = Database();
    const TLayer& layer = FindDatabaseObject<TLayer>(database, sokLayers, layerID);
    // Zero means one to many; any other value means one to one. The same link type goes to the
    // relational table and to the attribute table object, so the two agree.
    const uint8_t linkType = info.IsOneToOne == 0 ? SemLinkOneToMany : SemLinkOneToOne;
    TSemTableInfo table;
    // The description must be set up with its client, layer and link type before the parser below
    // works on it.
    table.InitNew(database.SemDataClient(), layer.ID(), linkType, "");
    const char* statement = info.Statement ? info.Statement : "";
    // The statement arrives in code page 1251 and is converted to UTF-8 before parsing. The parser
    // receives the table description as well and returns the table's name, which is set on it
    // before the changes are applied.
    table.SetTableName(ParseCreateTableStatement(Cp1251ToUtf8(statement), table));
    // Stands outside the try block: the cleanup below is meant for a relational table that has
    // been created, and a failure here goes straight to the caller.
    table.ApplyChanges();
    try {
        return database
            .CreateSemTable(layer.ID(), ShortStringToText(info.Name), table.GetTableName(), linkType)
            ->ID();
    } catch (...) {
        // The drop has its own handler so that an error in the cleanup is only logged and does not
        // replace the error that made the cleanup necessary.
        try {
            database.SemDataClient().DropTable(table.GetTableName(), table.Sender());
        } catch (const std::exception& error) {
            LogException(error, "TQ7GISDatabase.CreateSemTable");
        }
        // Rethrows the exception of the outer handler, so the add-on learns why the attribute
        // table object could not be made.
        throw;
    }
}

std::string TQ7GISDatabase::GetCurrentUserID() {
    return Database().DbClient().CurrentUserID;
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetUserIDs() {
    const Variant list = Database().DbClient().UserManager.GetUserIDList();
    std::vector<std::string> ids;
    // An answer that is not an array gives an empty list instead of an error.
    if (list.IsArray())
        for (int64_t i = 0; i < list.ElementCount(); ++i)
            ids.push_back(list.GetElementAt(i).Deref().AsString());
    return StringsToIDsList(ids);
}

std::string TQ7GISDatabase::GetUserName(const std::string& userID) {
    std::string name, fullName, description, password;
    // The call fills four texts, but only the name leaves this method; the others are dropped.
    Database().DbClient().UserManager.GetUser(userID, name, fullName, description, password);
    return name;
}

ComPtr<IQ7IDsList> TQ7GISDatabase::GetLayerSemTableIDs(const std::string& layerID) {
    return ObjectListToIDsList(FindDatabaseObject<TLayer>(Database(), sokLayers, layerID).SemTables());
}

TQ7SemTableInfo TQ7GISDatabase::GetSemTableInfo(const std::string& tableID) {
    return SemTableToAddon(FindDatabaseObject<TSemTable>(Database(), sokSemTables, tableID));
}

bool TQ7GISDatabase::ReadAddonData(const std::string& key, IStream* stream) {
    const std::vector<uint8_t> bytes = Database().DbClient().AddonData.Get(key);
    // Tested before the stream, so a missing key answers false even when the stream is nil. With
    // data present, a nil stream is a write error.
    if (bytes.empty()) return false;
    uint32_t written = 0;
    if (!stream || Failed(stream->Write(bytes.data(), uint32_t(bytes.size()), &written)) ||
        written != bytes.size())
        throw Exception(AddonStreamWriteText);
    return true;
}

void TQ7GISDatabase::WriteAddonData(const std::string& key, IStream* stream) {
    // The stream is read to its end before the database is touched, so a failed read leaves the
    // stored data as it was.
    const std::vector<uint8_t> bytes = stream ? ReadAddonStream(*stream) : std::vector<uint8_t>();
    Database().SetAddonData(key, bytes);
}

} // namespace korvo
