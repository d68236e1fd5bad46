// The automation objects of raster links (the tiles of a raster map: one
// cell of the map's grid tied to an image file and two reference points), as
// scripts reach them from the database object.
//
// TKorvoRasterLink keeps its values in a cache like every stored object's
// automation object (DbIntfs.h), but reads and writes them without access
// checks; only Update and Delete check rights. TKorvoDbRasterLinks is a
// snapshot of the raster provider at its creation; GetOrAdd stores a new
// link at once without adding it to that snapshot. TKorvoRasterLinks is a
// plain result list.
//
// RegisterKorvoRasterLinkTypes is the unit's start-up: the interfaces in the
// "Korvo" library, the registry's maker of raster links and the database
// object's raster-link collection. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/DbIntfs.h"
#include "model/KorvoDbs.h"
#include "platform/Types.h"

namespace korvo {

class TRaster;

// {1CA65E94-8FF8-4612-B835-860366DB711B}
constexpr IID IID_IKorvoRasterLink{0x1CA65E94, 0x8FF8, 0x4612, {0xB8, 0x35, 0x86, 0x03, 0x66, 0xDB, 0x71, 0x1B}};
// {EF51963D-5127-466C-84C8-DDB118628720}
constexpr IID IID_IKorvoRasterLinks{0xEF51963D, 0x5127, 0x466C, {0x84, 0xC8, 0xDD, 0xB1, 0x18, 0x62, 0x87, 0x20}};

// clang-format off
struct IKorvoRasterLink : IDispatch { protected: ~IKorvoRasterLink() = default; };
struct IKorvoRasterLinks : IDispatch { protected: ~IKorvoRasterLinks() = default; };
struct IKorvoDbRasterLinks : IKorvoRasterLinks { protected: ~IKorvoDbRasterLinks() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoRasterLink, IID_IKorvoRasterLink);
KORVO_INTERFACE_ID(IKorvoRasterLinks, IID_IKorvoRasterLinks);
KORVO_INTERFACE_ID(IKorvoDbRasterLinks, IID_IKorvoDbRasterLinks);

namespace KorvoKinds {
inline constexpr TKorvoKindInfo RasterLink{"растровая привязка", "растровой привязки", 0};
} // namespace KorvoKinds

class TKorvoRasterLink : public TStoredObjectIntf, public IKorvoRasterLink {
public:
    // raster nil: a new link, stored by Update under pendingID when given.
    TKorvoRasterLink(TDbIntfs& registry, ComPtr<IUnknown> parent, TRaster* raster, const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TRaster* Raster() const noexcept;
    std::string MapID;
    int32_t NumX = 0;
    int32_t NumY = 0;
    std::string FileName;
    TRect Reper{};

    // The first 255 characters.
    void SetFileName(const std::string& name);
    // The map, column and row are the link's.
    bool Matches(const std::string& mapID, int32_t numX, int32_t numY) const;

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;

protected:
    ~TKorvoRasterLink() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// A list of raster links given at creation.
class TKorvoRasterLinks : public TKorvoIntf, public IKorvoRasterLinks {
public:
    TKorvoRasterLinks(TDbIntfs& registry, ComPtr<IUnknown> parent, std::vector<ComPtr<TKorvoRasterLink>> links);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count() const noexcept { return static_cast<int32_t>(links_.size()); }
    // Index errors are the list's.
    Variant Item(int32_t index);
    ComPtr<IUnknown> NewEnum();
    // The first link of that map (exact), column and row; nil when none.
    ComPtr<IDispatch> Find(const std::string& mapID, int32_t numX, int32_t numY);

protected:
    ~TKorvoRasterLinks() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::vector<ComPtr<TKorvoRasterLink>> links_;
};

// Every raster link the raster provider held at creation.
class TKorvoDbRasterLinks : public TStoredObjectListIntf, public IKorvoDbRasterLinks {
public:
    TKorvoDbRasterLinks(TDbIntfs& registry, ComPtr<IUnknown> parent);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    // The first raster of the snapshot of that map (exact), column and row; nil when none.
    ComPtr<IDispatch> Find(const std::string& mapID, int32_t numX, int32_t numY);
    // The stored link of that cell, else a new one stored at once.
    ComPtr<IDispatch> GetOrAdd(const std::string& mapID, int32_t numX, int32_t numY);
    // The links of the snapshot whose map is one of mapIDs (a text or an array), without case.
    ComPtr<IDispatch> QueryByMaps(const Variant& mapIDs);

protected:
    ~TKorvoDbRasterLinks() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TKorvoRasterLink> LinkIntf(TStoredObject* raster);
};

// Start-up: the unit's types in the "Korvo" library, the registry's maker of
// raster links and the database object's raster-link collection.
void RegisterKorvoRasterLinkTypes();

} // namespace korvo
