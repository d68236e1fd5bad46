// The automation side of an open database: the registry (TDbIntfs) that
// gives every stored object at most one automation object at a time, the
// bases of the automation objects of the database's kinds, the collections
// of stored objects and the access-control object IKorvoAC.
//
// A stored object's automation object (TStoredObjectIntf) keeps the values
// scripts read and write in a cache of its own; they reach the stored object
// only through Update. It is new (no stored object), stored or deleted: Update
// moves new to stored, Delete stored to deleted. The registry link exists
// while the automation object wraps a stored object; the database drops the
// link when the object is saved or deleted, so that the next request builds a
// fresh automation object, and objects that scripts still hold keep working.
//
// The kinds' automation classes (areas, projects, maps, layers, styles,
// attribute tables, reference books, topology relations, raster links) come
// with their own units, which install a maker per kind here
// (TDbIntfs::SetIntfMaker); a kind without a maker has no automation object.
//
// Invariants: a link names a live automation object (it unregisters itself
// before it goes); the named attribute-database table objects are not
// counted and leave the list when they go. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "base/MasterObjects.h"
#include "base/RefObjects.h"
#include "platform/ComBase.h"

namespace korvo {

class TAccessControl;
class TDbIntfs;
class TGisDatabase;
class TKorvoDb;
class TStoredObject;
class TStoredObjectList;

// {DC89B6CC-FCA6-4403-9F3C-2DA95E6FE9C7}
constexpr IID IID_IKorvoAC{0xDC89B6CC, 0xFCA6, 0x4403, {0x9F, 0x3C, 0x2D, 0xA9, 0x5E, 0x6F, 0xE9, 0xC7}};

struct IKorvoAC : IDispatch {
protected:
    ~IKorvoAC() = default;
};
KORVO_INTERFACE_ID(IKorvoAC, IID_IKorvoAC);

// TKorvoOp: the operation bits of the access checks.
constexpr uint32_t zeaoViewAttrs = 1, zeaoEditAttrs = 2, zeaoDelete = 4, zeaoAdmin = 8, zeaoViewImage = 16;

// Dispatch identifiers of the members every stored object's interface has.
constexpr DISPID kStoredObjectIdDispId = 201, kStoredObjectUpdateDispId = 202, kStoredObjectDeleteDispId = 203,
                 kStoredObjectDropChangesDispId = 204, kStoredObjectModifiedDispId = 205,
                 kStoredObjectACDispId = 206;

// The object's dispatch interface of its own IID (the pointer scripts were
// handed), so that the same object compares equal however it is reached.
ComPtr<IDispatch> OwnDispatch(TAutoIntfRefObject* intf);

// ---- Bases

// An automation object with a parent automation object, bound to a registry.
class TKorvoIntf : public TChildIntf {
public:
    TKorvoIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    // The registry's database; "Объект не действителен" once it is gone.
    TGisDatabase& Database() const;

protected:
    ~TKorvoIntf() override = default;

private:
    ComPtr<TDbIntfs> registry_;
};

// The same for an automation object of a master object, without a parent.
class TKorvoMasterIntf : public TMasterIntf {
public:
    TKorvoMasterIntf(TMasterObject* master, const TAutoIntfRefObjectInfo& info, TDbIntfs& registry);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    TGisDatabase& Database() const;

protected:
    ~TKorvoMasterIntf() override = default;

private:
    ComPtr<TDbIntfs> registry_;
};

// The kind's texts of the messages; Gender 0 selects the feminine wording.
struct TKorvoKindInfo {
    const char* Nominative;
    const char* Genitive;
    uint8_t Gender;
};

namespace KorvoKinds {
inline constexpr TKorvoKindInfo SemTable{"семантическая таблица", "семантической таблицы", 0};
inline constexpr TKorvoKindInfo RefBook{"справочник", "справочника", 1};
inline constexpr TKorvoKindInfo Area{"территория", "территории", 0};
inline constexpr TKorvoKindInfo Project{"проект", "проекта", 1};
inline constexpr TKorvoKindInfo RasterMap{"растровая карта", "растровой карты", 0};
inline constexpr TKorvoKindInfo VectMap{"векторная карта", "векторной карты", 0};
inline constexpr TKorvoKindInfo Layer{"слой", "слоя", 1};
inline constexpr TKorvoKindInfo Style{"стиль", "стиля", 1};
inline constexpr TKorvoKindInfo TopoRelation{"объект \"Топологическое отношение\"", "топологического отношения", 1};
} // namespace KorvoKinds

// Raises "Ограничение прав доступа.\r\nОбъект: ..." unless object is nil or
// its access control grants operation.
void CheckStoredObjectAccess(TStoredObject* object, uint32_t operation);

// The automation object of one stored object.
class TStoredObjectIntf : public TKorvoIntf {
public:
    // object (nil: a new object) is held by reference; a derived class calls
    // InitStoredObject at the end of its constructor.
    TStoredObjectIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
                      std::string pendingID, const TKorvoKindInfo& kind, TStoredObject* object);

    TStoredObject* StoredObject() const noexcept { return object_.Get(); }
    bool Deleted() const noexcept { return deleted_; }
    const TKorvoKindInfo& KindInfo() const noexcept { return kind_; }
    const std::string& PendingID() const noexcept { return pendingID_; }
    // The stored object's ID; empty without one.
    std::string ID() const;

    // The cache differs from the stored object.
    virtual bool IsChanged() = 0;
    // Stored object -> cache.
    virtual void ReadProperties() = 0;
    // Cache -> stored object.
    virtual void WriteProperties() = 0;
    // A new stored object of the kind with this ID made from the cache and appended.
    virtual ComPtr<TStoredObject> CreateStoredObject(const std::string& id) = 0;

    void Update();
    void Delete();
    void DropChanges();
    bool Modified();
    ComPtr<IKorvoAC> AC();

    // The messages for a deleted object or one never stored.
    void CheckStored(std::string_view operationText) const;
    void CheckReadAccess() { CheckAccess(zeaoViewAttrs); }
    void CheckWriteAccess() { CheckAccess(zeaoEditAttrs); }
    void CheckAccess(uint32_t operation) { CheckStoredObjectAccess(object_.Get(), operation); }

    // Unregisters and releases the stored object, then the base.
    void ReleaseLinks() override;

protected:
    ~TStoredObjectIntf() override;
    // Reads the stored object's values and registers the pair.
    void InitStoredObject();

private:
    // The format of the gender's wording: gender 0 first.
    const char* Wording(const char* feminine, const char* masculine) const;
    void Forget();

    ComPtr<TStoredObject> object_;
    bool deleted_ = false;
    TKorvoKindInfo kind_;
    std::string pendingID_;
};

// The dispatch identifiers of those members in one kind's interface.
struct TStoredObjectDispIds {
    DISPID ID, Update, Delete, DropChanges, Modified, AC;
};
inline constexpr TStoredObjectDispIds kStoredObjectDispIds{
    kStoredObjectIdDispId,         kStoredObjectUpdateDispId,   kStoredObjectDeleteDispId,
    kStoredObjectDropChangesDispId, kStoredObjectModifiedDispId, kStoredObjectACDispId};

// Adds ID, Update, Delete, DropChanges, Modified and AC to a kind's table.
template <class Impl, class Intf>
void AddStoredObjectMembers(TInterfaceTable<Impl, Intf>& table, const TStoredObjectDispIds& ids = kStoredObjectDispIds) {
    table.Get("ID", ids.ID, varOleStr, [](Impl& self, TDispatchCall& call) { call.Result = self.ID(); })
        .Method("Update", ids.Update, {}, varEmpty, [](Impl& self, TDispatchCall&) { self.Update(); })
        .Method("Delete", ids.Delete, {}, varEmpty, [](Impl& self, TDispatchCall&) { self.Delete(); })
        .Method("DropChanges", ids.DropChanges, {}, varEmpty, [](Impl& self, TDispatchCall&) { self.DropChanges(); })
        .Get("Modified", ids.Modified, varBoolean,
             [](Impl& self, TDispatchCall& call) { call.Result = self.Modified(); })
        .Get("AC", ids.AC, varDispatch,
             [](Impl& self, TDispatchCall& call) { call.Result = Variant(ComPtr<IDispatch>(self.AC())); });
}

// A cached value of a stored object's automation object: the read needs the
// view right, the write the edit right (on a stored object only), and the
// write reaches only the cache.
template <class Impl, class Intf, class Get, class Set>
void AddCachedProperty(TInterfaceTable<Impl, Intf>& table, const char* name, DISPID id, TVarType type, Get get,
                       Set set) {
    table
        .Get(name, id, type,
             [get](Impl& self, TDispatchCall& call) {
                 self.CheckReadAccess();
                 call.Result = get(self);
             })
        .Put(name, id, type, [set](Impl& self, TDispatchCall& call) {
            self.CheckWriteAccess();
            set(self, call.Arg(0));
        });
}

// The same over a cache field of text, double or 32-bit integer.
template <class Impl, class Intf, class Owner, class Field>
void AddCachedField(TInterfaceTable<Impl, Intf>& table, const char* name, DISPID id, Field Owner::*field) {
    constexpr TVarType type = std::is_same_v<Field, std::string> ? varOleStr
                              : std::is_floating_point_v<Field>  ? varDouble
                                                                 : varInteger;
    AddCachedProperty(
        table, name, id, type, [field](Impl& self) { return Variant(self.*field); },
        [field](Impl& self, const Variant& value) {
            if constexpr (std::is_same_v<Field, std::string>)
                self.*field = value.AsString();
            else if constexpr (std::is_floating_point_v<Field>)
                self.*field = value.AsDouble();
            else
                self.*field = Field(value.AsInteger());
        });
}

// A collection of stored objects turned into automation objects on demand.
class TStoredObjectListIntf : public TKorvoIntf {
public:
    TStoredObjectListIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent);

    TRefObjectList& Items() noexcept { return items_; }
    void AddObjects(const TStoredObjectList& list);
    int32_t Count() const noexcept { return items_.Count(); }
    // The item's automation object as a dispatch variant; index errors are the list's.
    Variant Item(int32_t index);
    ComPtr<IUnknown> NewEnum();
    virtual ComPtr<IDispatch> GetItemIntf(TStoredObject* object) = 0;

    void ReleaseLinks() override;

protected:
    ~TStoredObjectListIntf() override = default;

private:
    TRefObjectList items_{false};
};

// Adds Count, Item and _NewEnum to a collection's table.
template <class Impl, class Intf> void AddStoredObjectListMembers(TInterfaceTable<Impl, Intf>& table) {
    table.Get("Count", 1, varInteger, [](Impl& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Impl& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Impl& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); });
}

// ---- Access control

class TKorvoAC : public TAutoIntfRefObject, public IKorvoAC {
public:
    // control is not owned; its owner outlives this object.
    explicit TKorvoAC(TAccessControl& control);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    TAccessControl& Control() const noexcept { return control_; }
    bool HasRights(uint32_t operation);
    // [kind, account ID, granted, denied] per entry, indexed from 0.
    Variant GetACL(const std::string& subClass);
    // A non-array acl stores an empty list.
    void UpdateACL(const std::string& subClass, const Variant& acl);

protected:
    ~TKorvoAC() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    bool IsObjectLevel() const;

    TAccessControl& control_;
};

// Keeps the stored object whose control it wraps.
class TKorvoDbObjectAC : public TKorvoAC {
public:
    explicit TKorvoDbObjectAC(TStoredObject& object);

protected:
    ~TKorvoDbObjectAC() override = default;

private:
    ComPtr<TStoredObject> object_;
};

// ---- The registry

// One registry entry; no references held.
struct TIntfLink {
    TStoredObject* Object;
    TStoredObjectIntf* Intf;
};
using TIntfLinkList = std::vector<TIntfLink>;

// The kinds with automation objects.
enum class TKorvoIntfKind : uint8_t {
    RefBook,
    Area,
    Project,
    RasterMap,
    VectMap,
    Layer,
    Style,
    SemTable,
    TopoRelation,
    RasterLink,
};
constexpr size_t kKorvoIntfKindCount = 10;

// (registry, stored object or nil, parent automation object, pending ID) -> a new automation object.
using TKorvoIntfMaker = std::function<ComPtr<IDispatch>(TDbIntfs& registry, TStoredObject* object,
                                                        IUnknown* parent, const std::string& pendingID)>;
// (registry, table name, flag) -> a new attribute-database table object; it
// registers itself under its name.
using TSemDbTableIntfMaker = std::function<ComPtr<IDispatch>(TDbIntfs& registry, const std::string& name, int32_t flag)>;

constexpr const char* kGetSOIntfBothNil = "GetSOIntf failed: both aSO and aParent are NIL";

class TDbIntfs : public TRefObject {
public:
    // database is not owned; it holds this registry and outlives it or detaches it.
    explicit TDbIntfs(TGisDatabase& database) : database_(&database) {}

    // "Объект не действителен" once the database has gone.
    TGisDatabase& Database() const;
    // The database going away: automation objects that scripts still hold
    // fail from now on.
    void DetachDatabase() noexcept { database_ = nullptr; }

    // The application object (not counted) that the application binds while it exists.
    IUnknown* ApplicationIntf() const noexcept { return application_; }
    void SetApplicationIntf(IUnknown* application) noexcept { application_ = application; }

    // The database object, made on first use with the application object as its parent.
    ComPtr<TKorvoDb> GetDbIntf();
    // The database object while it exists, else nil.
    TKorvoDb* DbIntf() const noexcept { return dbIntf_; }
    // Called by the database object when it goes.
    void DbIntfGone(TKorvoDb* intf) noexcept;

    void RegisterIntf(TStoredObject* object, TStoredObjectIntf* intf);
    void UnregisterIntf(TStoredObjectIntf* intf);
    void UnregisterObject(TStoredObject* object);
    // The first link's automation object, or nil.
    TStoredObjectIntf* FindIntf(TStoredObject* object) const;
    const TIntfLinkList& Links() const noexcept { return links_; }

    // The automation object of a stored object of the exact classes of the
    // kinds; nil for any other class and for a kind without a maker.
    ComPtr<IDispatch> GetStoredObjectIntf(TStoredObject* object);
    // The registered automation object of object, else a new one of the kind
    // (GetSOIntf: with parent when given, else with the automation object of
    // object's parent). Raises when the kind has no maker.
    ComPtr<IDispatch> GetKindIntf(TKorvoIntfKind kind, TStoredObject* object, IUnknown* parent = nullptr,
                                  const std::string& pendingID = {});
    ComPtr<IDispatch> GetAreaIntf(TStoredObject* object) { return GetKindIntf(TKorvoIntfKind::Area, object); }
    ComPtr<IDispatch> GetLayerIntf(TStoredObject* layer, IUnknown* parent = nullptr) {
        return GetKindIntf(TKorvoIntfKind::Layer, layer, parent);
    }
    ComPtr<IDispatch> GetStyleIntf(TStoredObject* style, IUnknown* parent = nullptr) {
        return GetKindIntf(TKorvoIntfKind::Style, style, parent);
    }

    // The attribute-database table object registered under name (any case), else a new one.
    ComPtr<IDispatch> GetSemDbTableIntf(const std::string& name, int32_t flag);
    // madeBy answers whether a change notice's sender is the object's own
    // (its structure then follows the change already).
    using TSenderTest = std::function<bool(int64_t sender)>;
    void RegisterSemDbTable(const std::string& name, IDispatch* intf, TSenderTest madeBy = {});
    void UnregisterSemDbTable(IDispatch* intf);
    // Forgets the named object of the attribute-database table, unless the
    // change's sender (0: none, or another session) is that object.
    void RemoveSemDbTable(std::string_view name, int64_t sender = 0);

    // Installed by the kinds' units; an empty maker removes the kind's.
    static void SetIntfMaker(TKorvoIntfKind kind, TKorvoIntfMaker maker);
    static bool HasIntfMaker(TKorvoIntfKind kind);
    static void SetSemDbTableMaker(TSemDbTableIntfMaker maker);

protected:
    ~TDbIntfs() override = default;

private:
    struct TNamedIntf {
        std::string Name;
        IDispatch* Intf;
        TSenderTest MadeBy;
    };

    TGisDatabase* database_;
    IUnknown* application_ = nullptr;
    TKorvoDb* dbIntf_ = nullptr;
    TIntfLinkList links_;
    std::vector<TNamedIntf> semDbTables_;
};

// The automation object kind of a stored object's exact class, or false.
bool KorvoIntfKindOf(const TStoredObject* object, TKorvoIntfKind& kind);

} // namespace korvo
