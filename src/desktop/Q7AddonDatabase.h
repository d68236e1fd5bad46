// IQ7GISDatabase: the structure of the database open in the main window as
// add-ons see it (areas, maps, layers, styles, attribute tables, users), the
// creation of maps, layers, styles and attribute tables, and the add-on's
// own binary data on the data server. The service works on the host's
// database; failures are reported under "Korvo - База данных ГИС".
#pragma once

#include <cstdint>
#include <string>

#include "desktop/Q7AddonServices.h"

namespace korvo {

class TGisDatabase;

inline constexpr const char* GISDatabaseSourceText = "Korvo - База данных ГИС";
inline constexpr const char* AddonDatabaseNameText = "Функция GetDatabaseName больше не поддерживается";
inline constexpr const char* AddonStreamWriteText = "Ошибка при записи в OLE-поток";
inline constexpr const char* AddonStreamSeekText = "Ошибка при установке позиции в OLE-потоке";
inline constexpr const char* AddonStreamReadText = "Ошибка при чтении из OLE-потока";

class TQ7GISDatabase final : public TQ7AddonService {
public:
    TQ7GISDatabase(IUnknown* outer, TAddonHost& host);

    // Always raises: the name is no longer given.
    [[noreturn]] void GetDatabaseName();
    // Empty when the client is not connected.
    std::string GenerateID();
    ComPtr<IQ7IDsList> GetAreaIDs();
    TQ7AreaInfo GetAreaInfo(const std::string& areaID);
    ComPtr<IQ7IDsList> GetAreaMapIDs(const std::string& areaID);
    TQ7MapInfo GetMapInfo(const std::string& mapID);
    // Empty for a raster map.
    ComPtr<IQ7IDsList> GetMapLayerIDs(const std::string& mapID);
    TQ7LayerInfo GetLayerInfo(const std::string& layerID);
    ComPtr<IQ7IDsList> GetLayerStyleIDs(const std::string& layerID);
    ComPtr<IQ7Style> GetStyle(const std::string& styleID);
    // A vector map for type 3, else a raster map; an empty area is the
    // project's.
    std::string CreateMap(const TQ7MapInfo& info);
    // The map is not checked here.
    std::string CreateLayer(const TQ7LayerInfo& info);
    // An unknown layer fails in the lookup, before anything is made.
    std::string CreateStyle(const std::string& layerID, const TQ7StyleInfo& info);
    // Creates the relational table of the statement, then the attribute table
    // object; when the object cannot be made the relational table is dropped.
    std::string CreateSemTable(const std::string& layerID, const TQ7SemTableCreateInfo& info);
    std::string GetCurrentUserID();
    ComPtr<IQ7IDsList> GetUserIDs();
    std::string GetUserName(const std::string& userID);
    ComPtr<IQ7IDsList> GetLayerSemTableIDs(const std::string& layerID);
    TQ7SemTableInfo GetSemTableInfo(const std::string& tableID);
    // False when nothing is stored under the key.
    bool ReadAddonData(const std::string& key, IStream* stream);
    // The stream's whole content (at most the data server's packet bound);
    // nil or empty deletes the key.
    void WriteAddonData(const std::string& key, IStream* stream);

private:
    TGisDatabase& Database() const;

    TAddonHost& host_;
};

} // namespace korvo
