// The database object of the automation model (IKorvoDb, TKorvoDb): what
// scripts and add-ons reach of the open database. It hands out the kinds'
// automation objects through the registry (TDbIntfs), keeps the collections
// it made while they live (a collection tells it when it goes), converts
// identifiers through the ID-space services with a group cache that every
// database event empties, and paints XML descriptions on paint surfaces.
//
// The collections (areas, reference books, attribute-database tables, users,
// roles, topology relations, raster links) and the map-objects object come
// with their own units, which install a maker each (SetKorvoDbChildMaker).
// The paint surfaces and the project-view objects live above this folder:
// their unit installs the render hooks (SetKorvoDbRenderHooks), so PaintXml
// and GetProjectView reach them without an include of theirs here.
//
// RegisterKorvoDbTypes is the unit's start-up: it adds IKorvoDb, IKorvoAC
// and TKorvoOp to the program's type library. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/DbIntfs.h"
#include "model/GisDatabases.h"
#include "model/IDSpaces.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TProjectView;

// {EA30D771-CE16-4614-B1FA-6A2BF82443A0}
constexpr IID IID_IKorvoDb{0xEA30D771, 0xCE16, 0x4614, {0xB1, 0xFA, 0x6A, 0x2B, 0xF8, 0x24, 0x43, 0xA0}};
// {D136C50E-AD2F-4A0E-82FC-769534C92D36}
constexpr IID IID_IKorvoDbRasterLinks{
    0xD136C50E, 0xAD2F, 0x4A0E, {0x82, 0xFC, 0x76, 0x95, 0x34, 0xC9, 0x2D, 0x36}};

struct IKorvoDb : IDispatch {
protected:
    ~IKorvoDb() = default;
};
KORVO_INTERFACE_ID(IKorvoDb, IID_IKorvoDb);

// The children the database object keeps while they live.
enum class TKorvoDbChild : uint8_t { Areas, RefBooks, SemDbTables, Users, Roles, TopoRelations, RasterLinks, MapObjects };
constexpr size_t kKorvoDbChildCount = 8;

class TKorvoDb;
// A new child of the database object (its owner); a cached child must be a
// TChildIntf owned by db, so that it tells db when it goes.
using TKorvoDbChildMaker = std::function<ComPtr<IDispatch>(TKorvoDb& db)>;
// Installed by the collections' units; an empty maker removes one.
void SetKorvoDbChildMaker(TKorvoDbChild child, TKorvoDbChildMaker maker);

// What the database object needs of the paint surfaces and project views.
struct TKorvoDbRenderHooks {
    // The paint parameters and the theme of a paint surface; false for an
    // interface that is no paint surface.
    std::function<bool(IUnknown* surface, TPaintParams& params, TRefObject*& theme)> SurfaceParams;
    // A new paint surface with render over a copy of params (device type 0).
    std::function<ComPtr<IDispatch>(const TPaintParams& params, TRefObject* theme)> NewRenderSurface;
    // The project-view object that takes view; nil when there is none.
    std::function<ComPtr<IDispatch>(TKorvoDb& db, std::unique_ptr<TProjectView> view)> ProjectViewIntf;
};
void SetKorvoDbRenderHooks(TKorvoDbRenderHooks hooks);
const TKorvoDbRenderHooks& KorvoDbRenderHooks();

class TKorvoDb : public TKorvoIntf, public IChildOwner, public IKorvoDb {
public:
    // parent: the application object, or nil.
    TKorvoDb(TDbIntfs& registry, ComPtr<IUnknown> parent);

    // The raster-link collection answers its own interface with its own
    // reference; everything else is this object's.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return TKorvoIntf::AddRef(); }
    uint32_t Release() override { return TKorvoIntf::Release(); }
    KORVO_FORWARD_DISPATCH_MEMBERS(TKorvoIntf)

    // The child, made on first use and kept while it lives (MapObjects: a new one each time).
    ComPtr<IDispatch> Child(TKorvoDbChild child);
    TIDSpaceServices& IDSpaceServices() noexcept { return idSpaces_; }

    // The provider's ObjectExists.
    bool ObjectExists(TStoredObjectKind kind, const std::string& id);
    // The stored object's automation object through the registry; a map is
    // a raster-map or vector-map object by its class. Unknown IDs raise the provider's error.
    ComPtr<IDispatch> ObjectFromID(TStoredObjectKind kind, const std::string& id);
    ComPtr<IKorvoAC> AC();
    // The error's text gets "\r\nXML: " and xml appended.
    void PaintXml(IUnknown* surface, const std::string& xml);
    ComPtr<IDispatch> GetProjectView(const std::string& projectID);
    // DbInfo's; raises without one.
    std::string DbID();
    std::string DbCaption();

    void ChildGoingAway(TChildIntf* child) override;
    // Tells the registry it goes, then the base.
    void ReleaseLinks() override;

protected:
    ~TKorvoDb() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TDbInfo& CheckedDbInfo();

    std::array<TChildIntf*, kKorvoDbChildCount> children_{}; // not counted
    TIDSpaceServices idSpaces_;
    TGisDatabaseNotifyClient databaseNotify_;
};

// Adds IKorvoDb, IKorvoAC and TKorvoOp to the program's type library.
void RegisterKorvoDbTypes();

} // namespace korvo
