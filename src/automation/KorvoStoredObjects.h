// The automation objects of areas, projects, maps and layers, and their
// collections, as scripts reach them from IKorvoDb. Each object keeps its
// values in a cache of its own (TStoredObjectIntf, DbIntfs.h): reads need the
// view right, writes the edit right, and only Update stores them. A
// collection is a snapshot of the stored objects at its creation; Add makes a
// new object that is stored by its first Update.
//
// Sub-collections (an area's projects and maps, a project's contents, a vector
// map's layers, a layer's styles and attribute tables) are made on first read and kept while a
// script holds them: the owner keeps an uncounted pointer that the child
// clears when it goes (IChildOwner), so the next read makes a new one.
//
// RegisterKorvoStoredObjectTypes is the unit's start-up: the interfaces in
// the "Korvo" library, the registry's makers of the five kinds and the
// database object's "Areas" child. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/Geomet.h"
#include "model/DbIntfs.h"

namespace korvo {

class TArea;
class TLayer;
class TMap;
class TProject;
class TRasterMap;
class TVectMap;

// {766E0B6C-B517-4736-98CC-040742FE3CCB}
constexpr IID IID_IKorvoAreas{0x766E0B6C, 0xB517, 0x4736, {0x98, 0xCC, 0x04, 0x07, 0x42, 0xFE, 0x3C, 0xCB}};
// {9937D1EE-99CD-40DF-B7A3-EC1B16595268}
constexpr IID IID_IKorvoArea{0x9937D1EE, 0x99CD, 0x40DF, {0xB7, 0xA3, 0xEC, 0x1B, 0x16, 0x59, 0x52, 0x68}};
// {75C308AF-9B9F-460C-84FA-660118F1AD48}
constexpr IID IID_IKorvoProjects{0x75C308AF, 0x9B9F, 0x460C, {0x84, 0xFA, 0x66, 0x01, 0x18, 0xF1, 0xAD, 0x48}};
// {A688BBA4-C924-447C-90AF-9D8A043C68C5}
constexpr IID IID_IKorvoProject{0xA688BBA4, 0xC924, 0x447C, {0x90, 0xAF, 0x9D, 0x8A, 0x04, 0x3C, 0x68, 0xC5}};
// {D385A9C2-2ED6-48C6-A9C6-723390ABE856}
constexpr IID IID_IKorvoProjectContents{
    0xD385A9C2, 0x2ED6, 0x48C6, {0xA9, 0xC6, 0x72, 0x33, 0x90, 0xAB, 0xE8, 0x56}};
// {E4E75224-DD1F-4685-B78B-8924F5A88E59}
constexpr IID IID_IKorvoMaps{0xE4E75224, 0xDD1F, 0x4685, {0xB7, 0x8B, 0x89, 0x24, 0xF5, 0xA8, 0x8E, 0x59}};
// {3167FBEC-AFEE-4105-8379-EE9F0FE919B4}
constexpr IID IID_IKorvoMap{0x3167FBEC, 0xAFEE, 0x4105, {0x83, 0x79, 0xEE, 0x9F, 0x0F, 0xE9, 0x19, 0xB4}};
// {753C8966-5CA7-4C25-9653-344612889928}
constexpr IID IID_IKorvoRasterMap{0x753C8966, 0x5CA7, 0x4C25, {0x96, 0x53, 0x34, 0x46, 0x12, 0x88, 0x99, 0x28}};
// {DF91B61F-3016-4365-A879-47BA5A0622AB}
constexpr IID IID_IKorvoVectorMap{0xDF91B61F, 0x3016, 0x4365, {0xA8, 0x79, 0x47, 0xBA, 0x5A, 0x06, 0x22, 0xAB}};
// {2731FF98-A6F3-49CF-AC15-D2087D083F1A}
constexpr IID IID_IKorvoLayers{0x2731FF98, 0xA6F3, 0x49CF, {0xAC, 0x15, 0xD2, 0x08, 0x7D, 0x08, 0x3F, 0x1A}};
// {915CAB2D-55C5-40D3-ADB0-56ACAF799768}
constexpr IID IID_IKorvoLayer{0x915CAB2D, 0x55C5, 0x40D3, {0xAD, 0xB0, 0x56, 0xAC, 0xAF, 0x79, 0x97, 0x68}};
// {FF1103B3-A2DA-4C62-8E6A-63521CECDB07}
constexpr TGUID GUID_TKorvoMapType{0xFF1103B3, 0xA2DA, 0x4C62, {0x8E, 0x6A, 0x63, 0x52, 0x1C, 0xEC, 0xDB, 0x07}};

// clang-format off
struct IKorvoAreas : IDispatch { protected: ~IKorvoAreas() = default; };
struct IKorvoArea : IDispatch { protected: ~IKorvoArea() = default; };
struct IKorvoProjects : IDispatch { protected: ~IKorvoProjects() = default; };
struct IKorvoProject : IDispatch { protected: ~IKorvoProject() = default; };
struct IKorvoProjectContents : IDispatch { protected: ~IKorvoProjectContents() = default; };
struct IKorvoMaps : IDispatch { protected: ~IKorvoMaps() = default; };
struct IKorvoMap : IDispatch { protected: ~IKorvoMap() = default; };
struct IKorvoRasterMap : IDispatch { protected: ~IKorvoRasterMap() = default; };
struct IKorvoVectorMap : IDispatch { protected: ~IKorvoVectorMap() = default; };
struct IKorvoLayers : IDispatch { protected: ~IKorvoLayers() = default; };
struct IKorvoLayer : IDispatch { protected: ~IKorvoLayer() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoAreas, IID_IKorvoAreas);
KORVO_INTERFACE_ID(IKorvoArea, IID_IKorvoArea);
KORVO_INTERFACE_ID(IKorvoProjects, IID_IKorvoProjects);
KORVO_INTERFACE_ID(IKorvoProject, IID_IKorvoProject);
KORVO_INTERFACE_ID(IKorvoProjectContents, IID_IKorvoProjectContents);
KORVO_INTERFACE_ID(IKorvoMaps, IID_IKorvoMaps);
KORVO_INTERFACE_ID(IKorvoMap, IID_IKorvoMap);
KORVO_INTERFACE_ID(IKorvoRasterMap, IID_IKorvoRasterMap);
KORVO_INTERFACE_ID(IKorvoVectorMap, IID_IKorvoVectorMap);
KORVO_INTERFACE_ID(IKorvoLayers, IID_IKorvoLayers);
KORVO_INTERFACE_ID(IKorvoLayer, IID_IKorvoLayer);

// TKorvoMapType: what MapType answers.
constexpr int32_t zemtRaster = 1, zemtVector = 2;
// Creation rights of the collections.
constexpr uint32_t zeaoDbCreateAreas = 4, zeaoAreaCreateRastMaps = 16, zeaoAreaCreateVectMaps = 32,
                   zeaoAreaCreateProjects = 64, zeaoVectMapCreateLayers = 32;
inline constexpr const char* kAreaCreationRefused =
    "Ограничение прав доступа.\r\nОбъект: база данных; операция: создание территории.";

// Keeps one sub-collection while a script holds it: the slot is the owner's
// uncounted pointer, cleared by its ChildGoingAway.
class TKeptChild {
public:
    template <class Make> ComPtr<IDispatch> Get(Make&& make) {
        if (child_) return OwnDispatch(child_);
        const ComPtr<TChildIntf> child = make();
        child_ = child.Get();
        return OwnDispatch(child_);
    }
    void Forget(TChildIntf* child) noexcept {
        if (child == child_) child_ = nullptr;
    }

private:
    TChildIntf* child_ = nullptr;
};

// Count, Item and _NewEnum, then Add (addId) and its "WithID" form (addId + 1)
// through add(self, pending ID).
template <class Self, class Intf, class AddFn>
void AddCollectionMembers(TInterfaceTable<Self, Intf>& table, const char* addName, DISPID addId, AddFn add) {
    AddStoredObjectListMembers(table);
    table
        .Method(addName, addId, {}, varDispatch,
                [add](Self& self, TDispatchCall& call) { call.Result = Variant(add(self, std::string())); })
        .Method(std::string(addName) + "WithID", addId + 1, {InParam("anID", varOleStr)}, varDispatch,
                [add](Self& self, TDispatchCall& call) { call.Result = Variant(add(self, call.Arg(0).AsString())); });
}

// ---- Areas

class TKorvoArea : public TStoredObjectIntf, public IChildOwner, public IKorvoArea {
public:
    // area nil: a new area, stored by Update under pendingID when given.
    TKorvoArea(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TArea* Area() const noexcept;
    std::string Name;
    Geomet::TDRect Rect{};

    ComPtr<IDispatch> Projects();
    ComPtr<IDispatch> Maps();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoArea() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKeptChild projects_;
    TKeptChild maps_;
};

// Every area of the database; a child of the database object.
class TKorvoAreas : public TStoredObjectListIntf, public IKorvoAreas {
public:
    TKorvoAreas(TDbIntfs& registry, ComPtr<IUnknown> parent);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoAreas() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// ---- Projects

class TKorvoProject : public TStoredObjectIntf, public IChildOwner, public IKorvoProject {
public:
    TKorvoProject(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TProject* project,
                  const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TProject* Project() const noexcept;
    std::string Name;

    ComPtr<IDispatch> Contents();
    ComPtr<IDispatch> AreaIntf();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;
    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoProject() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TArea> area_;
    TKeptChild contents_;
};

class TKorvoProjects : public TStoredObjectListIntf, public IKorvoProjects {
public:
    TKorvoProjects(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea& area);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoProjects() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TArea> area_;
};

// The maps of one project, read and changed live.
class TKorvoProjectContents : public TKorvoIntf, public IKorvoProjectContents {
public:
    TKorvoProjectContents(TDbIntfs& registry, ComPtr<IUnknown> owner, TProject& project);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count() const;
    std::string Item(int32_t index) const;
    ComPtr<IUnknown> NewEnum();
    void Add(const std::string& mapID);
    void Remove(const std::string& mapID);
    bool Contains(const std::string& mapID) const;

protected:
    ~TKorvoProjectContents() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TProject> project_;
};

// ---- Maps

class TKorvoMap : public TStoredObjectIntf, public IKorvoMap {
public:
    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TMap* Map() const noexcept;
    std::string Name;
    double VisibleMin = 0;
    double VisibleMax = 0;

    virtual int32_t GetMapType() const = 0;
    ComPtr<IDispatch> AreaIntf();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    void ReleaseLinks() override;

protected:
    TKorvoMap(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
              const std::string& pendingID, const TKorvoKindInfo& kind, TArea* area, TMap* map);
    ~TKorvoMap() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    // The area, names and scales of a new stored map.
    void FillNewMap(TMap& map) const;
    TArea* AreaObject() const noexcept { return area_.Get(); }

private:
    ComPtr<TArea> area_;
};

class TKorvoRasterMap : public TKorvoMap, public IKorvoRasterMap {
public:
    TKorvoRasterMap(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TRasterMap* map,
                    const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TKorvoMap)

    double OffsetX = 0, OffsetY = 0, CellSizeX = 0, CellSizeY = 0;
    int32_t CellDivX = 0, CellDivY = 0, CellNumStartX = 0, CellNumStartY = 0, CellNumStepX = 0, CellNumStepY = 0;
    int32_t Color = 0;

    int32_t GetMapType() const override { return zemtRaster; }
    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;

protected:
    ~TKorvoRasterMap() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CopyGridInto(TRasterMap& map) const;
};

class TKorvoVectorMap : public TKorvoMap, public IChildOwner, public IKorvoVectorMap {
public:
    TKorvoVectorMap(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea* area, TVectMap* map,
                    const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TKorvoMap)

    int32_t GetMapType() const override { return zemtVector; }
    ComPtr<IDispatch> Layers();
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoVectorMap() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKeptChild layers_;
};

// The maps of one area.
class TKorvoMaps : public TStoredObjectListIntf, public IKorvoMaps {
public:
    TKorvoMaps(TDbIntfs& registry, ComPtr<IUnknown> parent, TArea& area);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    ComPtr<IDispatch> AddRasterMap(const std::string& pendingID);
    ComPtr<IDispatch> AddVectorMap(const std::string& pendingID);

protected:
    ~TKorvoMaps() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TArea> area_;
};

// ---- Layers

class TKorvoLayer : public TStoredObjectIntf, public IChildOwner, public IKorvoLayer {
public:
    TKorvoLayer(TDbIntfs& registry, ComPtr<IUnknown> parent, TVectMap* map, TLayer* layer,
                const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TLayer* Layer() const noexcept;
    std::string Name;
    double VisibleMin = 0;
    double VisibleMax = 0;

    ComPtr<IDispatch> MapIntf();
    ComPtr<IDispatch> Styles();
    ComPtr<IDispatch> SemTables();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;
    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoLayer() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TVectMap> map_;
    TKeptChild styles_;
    TKeptChild semTables_;
};

class TKorvoLayers : public TStoredObjectListIntf, public IKorvoLayers {
public:
    TKorvoLayers(TDbIntfs& registry, ComPtr<IUnknown> parent, TVectMap& map);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoLayers() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TVectMap> map_;
};

// Start-up: the unit's types in the "Korvo" library, the registry's makers of
// areas, projects, maps and layers, and the database object's "Areas".
void RegisterKorvoStoredObjectTypes();

} // namespace korvo
