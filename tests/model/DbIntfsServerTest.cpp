// The database object and the automation objects of stored objects against
// the built KorvoServer, called late-bound through Invoke: a test kind over
// areas (its name cached, stored through Update) shows the life of a stored
// object's automation object, its messages and the registry; the access
// control objects of the database and of an area read and write access
// lists with the rights they need.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/KorvoDbTesting.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "support/MessageOf.h"

namespace korvo::test {

// {88CDFF4F-5810-45EE-9B64-FF76BD9E45E7}
constexpr IID IID_ITestArea{0x88CDFF4F, 0x5810, 0x45EE, {0x9B, 0x64, 0xFF, 0x76, 0xBD, 0x9E, 0x45, 0xE7}};
// An interface with no methods of its own: members are reached late-bound through Invoke by
// DISPID, so only the identity matters. The protected destructor stops a delete through an
// interface pointer, since lifetime goes by reference counting.
struct ITestArea : IDispatch {
protected:
    ~ITestArea() = default;
};
// {C40D4EB3-5B48-4D56-B579-797AF68D8E18}
constexpr IID IID_ITestMap{0xC40D4EB3, 0x5B48, 0x4D56, {0xB5, 0x79, 0x79, 0x7A, 0xF6, 0x8D, 0x8E, 0x18}};
struct ITestMap : IDispatch {
protected:
    ~ITestMap() = default;
};
// {5D0F3A2B-8C41-4E7A-9B16-2F84C3D1E057}
constexpr IID IID_ITestAreas{0x5D0F3A2B, 0x8C41, 0x4E7A, {0x9B, 0x16, 0x2F, 0x84, 0xC3, 0xD1, 0xE0, 0x57}};
struct ITestAreas : IDispatch {
protected:
    ~ITestAreas() = default;
};

} // namespace korvo::test

namespace korvo {
// These registrations have to stand in namespace korvo, which is why korvo::test is closed and
// reopened around them. AnswerInterfaces<ITestArea> below is given only the type, so the IID must
// already be tied to it here, before the classes that answer for it.
KORVO_INTERFACE_ID(test::ITestArea, test::IID_ITestArea);
KORVO_INTERFACE_ID(test::ITestMap, test::IID_ITestMap);
KORVO_INTERFACE_ID(test::ITestAreas, test::IID_ITestAreas);
} // namespace korvo

namespace korvo::test {
namespace {

// Used both in the type table and in the tests' GetId and PutId calls, so the two sides cannot
// drift apart.
constexpr DISPID kTestAreaName = 1;

// Areas with their name as the only cached property.
class TTestAreaIntf final : public TStoredObjectIntf, public ITestArea {
public:
    // A null area stands for an object not stored yet; pendingID is then the ID to store it under,
    // or empty to have one drawn. InitStoredObject is called from this body and not from the base
    // constructor: only here is Name constructed and do virtual calls reach the overrides of this
    // class.
    TTestAreaIntf(TDbIntfs& registry, TStoredObject* area, IUnknown* parent, const std::string& pendingID)
        : TStoredObjectIntf(EnsureApplicationDispatchInfo(Info(), IID_ITestArea), registry,
                            ComPtr<IUnknown>(parent), pendingID, KorvoKinds::Area, area) {
        InitStoredObject();
    }
    // ITestArea brings in the pure virtual IDispatch methods; they are routed to the
    // implementation in the base class, without which this class could not be instantiated.
    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    std::string Name;

    // A change is a difference from the stored area, not the fact of a put: with "Иначе" stored,
    // putting "Черновик" makes this true and putting "Иначе" back makes it false again.
    bool IsChanged() override { return Name != Area().Name; }
    void ReadProperties() override { Name = Area().Name; }
    void WriteProperties() override { Area().Name = Name; }
    // Turns a new object into a stored one when Update runs. The name is copied before Append, so
    // the area already carries it when it enters the provider and the listeners hear of it. The
    // ComPtr keeps the area alive until the caller has taken over the reference.
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override {
        const ComPtr<TArea> area(new TArea(&Database().GetProvider(sokAreas), id));
        area->Name = Name;
        area->Append();
        return area;
    }

private:
    // Static because it is passed to the base constructor, at a time when no member of the object
    // exists yet. The one holder is made on the first call and serves all instances of the class.
    static TAutoIntfRefObjectInfo& Info() {
        static TAutoIntfRefObjectInfo info;
        return info;
    }
    // Neither the null case nor the class is checked: call this only while StoredObject() is set.
    // For an object made by NewArea it starts out null, so IsChanged, ReadProperties and
    // WriteProperties have no area to work on until one has been stored.
    TArea& Area() const { return static_cast<TArea&>(*StoredObject()); }
    // The class's own interface is tried first; only when that does not match is the base asked
    // for the interfaces it knows.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<ITestArea>(this, iid, object) || TStoredObjectIntf::GetInterface(iid, object);
    }
};

// Maps: which kind the registry made, and the parent it was given.
class TTestMapIntf final : public TStoredObjectIntf, public ITestMap {
public:
    // One class serves both map kinds and vector alone tells them apart, choosing the KorvoKinds
    // entry here and the answer of the Vector property later. The pending ID is always empty, as
    // these objects are made only for maps that exist.
    TTestMapIntf(TDbIntfs& registry, TStoredObject* map, IUnknown* parent, bool vector)
        : TStoredObjectIntf(EnsureApplicationDispatchInfo(Info(), IID_ITestMap), registry, ComPtr<IUnknown>(parent),
                            {}, vector ? KorvoKinds::VectMap : KorvoKinds::RasterMap, map),
          Vector(vector) {
        InitStoredObject();
    }
    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    const bool Vector;

    // Nothing is cached for a map, so there is never a difference to report and nothing to read or
    // write. CreateStoredObject answers null accordingly: a map cannot be stored through this
    // class.
    bool IsChanged() override { return false; }
    void ReadProperties() override {}
    void WriteProperties() override {}
    ComPtr<TStoredObject> CreateStoredObject(const std::string&) override { return {}; }

private:
    static TAutoIntfRefObjectInfo& Info() {
        static TAutoIntfRefObjectInfo info;
        return info;
    }
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<ITestMap>(this, iid, object) || TStoredObjectIntf::GetInterface(iid, object);
    }
};

// The areas of the database, as the areas collection lists them.
class TTestAreasIntf final : public TStoredObjectListIntf, public ITestAreas {
public:
    // The list is filled once, in the provider's order, and this class adds nothing later: an area
    // created after the collection was made does not enter it here. Automation objects are not
    // made at this point but asked from the registry item by item in GetItemIntf.
    TTestAreasIntf(TDbIntfs& registry, IUnknown* parent)
        : TStoredObjectListIntf(EnsureApplicationDispatchInfo(Info(), IID_ITestAreas), registry,
                                ComPtr<IUnknown>(parent)) {
        const TRefObjectList& areas = registry.Database().GetProvider(sokAreas).Objects();
        for (int i = 0; i < areas.Count(); ++i) Items().Add(areas.Get(i));
    }
    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override { return Registry().GetAreaIntf(object); }

private:
    static TAutoIntfRefObjectInfo& Info() {
        static TAutoIntfRefObjectInfo info;
        return info;
    }
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<ITestAreas>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
    }
};

// DISPIDs need to be unique only within one interface, so 1 can be Vector here and Name in
// ITestArea. They must not collide with the members that AddStoredObjectMembers puts into the same
// table.
constexpr DISPID kTestMapVector = 1, kTestMapParent = 2;

// Describes the three test interfaces for late binding; the fixture takes this function as its
// template argument. Each table gets the members common to its base class first, then its own.
TApplicationTypes TestAreaTypes() {
    TInterfaceTable<TTestMapIntf, ITestMap> maps("ITestMap", IID_ITestMap);
    AddStoredObjectMembers(maps);
    // Both getters report how the registry built the object and need no access right, unlike Name
    // of an area.
    maps.Get("Vector", kTestMapVector, varBoolean,
             [](TTestMapIntf& self, TDispatchCall& call) { call.Result = self.Vector; })
        .Get("Parent", kTestMapParent, varUnknown,
             [](TTestMapIntf& self, TDispatchCall& call) { call.Result = Variant(self.Owner()); });
    TInterfaceTable<TTestAreasIntf, ITestAreas> areas("ITestAreas", IID_ITestAreas);
    AddStoredObjectListMembers(areas);
    TInterfaceTable<TTestAreaIntf, ITestArea> table("ITestArea", IID_ITestArea);
    AddStoredObjectMembers(table);
    // The check comes before the cached name is touched, so a user without the right gets the
    // error and no value.
    table.Get("Name", kTestAreaName, varOleStr, [](TTestAreaIntf& self, TDispatchCall& call) {
        self.CheckReadAccess();
        call.Result = self.Name;
    });
    // Only the cached copy changes here. The stored area keeps its old name until Update, and
    // DropChanges can still bring that back.
    table.Put("Name", kTestAreaName, varOleStr, [](TTestAreaIntf& self, TDispatchCall& call) {
        self.CheckWriteAccess();
        self.Name = call.Arg(0).AsString();
    });
    TApplicationTypes types;
    // Desc() is taken only now, after all members have been added to the tables.
    types.Interfaces = {table.Desc(), maps.Desc(), areas.Desc()};
    return types;
}

// IKorvoDb members.
constexpr DISPID kDbAreaExists = 3, kDbAreaFromID = 4, kDbGenerateID = 18, kDbAC = 25, kDbLogonUserID = 29,
                 kDbID = 31, kDbCaption = 32, kDbMapObjects = 19, kDbGetProjectView = 30;
// IKorvoAC members.
constexpr DISPID kACHasRights = 1, kACGetACL = 2, kACUpdateACL = 3;

// Builds one access entry in the field order that EntriesOf reads back: Entry(0, userID, 3, 0)
// comes out as "0 <userID> 3 0".
Variant Entry(uint8_t kind, const std::string& account, int32_t granted, int32_t denied) {
    const Variant fields[] = {Variant(kind), Variant(account), Variant(granted), Variant(denied)};
    return Variant::CreateVariantArray(fields);
}

// The entries of a GetACL answer as "kind account granted denied".
std::vector<std::string> EntriesOf(const Variant& acl) {
    std::vector<std::string> lines;
    // Both bounds are inclusive and taken from the array itself, so an empty list, whose high
    // bound lies below its low bound, gives no lines.
    for (int32_t i = acl.LowBound(1); i <= acl.HighBound(1); ++i) {
        const int32_t at[] = {i};
        const Variant entry = acl.GetElement(at);
        std::string line;
        // An entry is read as exactly four fields counted from 0. The space goes before each field
        // but the first, so no line ends in one.
        for (int32_t f = 0; f < 4; ++f) {
            const int32_t field[] = {f};
            line += (f ? " " : "") + entry.GetElement(field).AsString();
        }
        lines.push_back(line);
    }
    return lines;
}

// Installs the makers through which the registry and the database object create the test classes,
// and records the notifications of the areas provider. The base class is constructed first, so db_
// can be used in the constructor body.
class DbIntfsServerTest : public KorvoDbServerTest<&TestAreaTypes> {
protected:
    DbIntfsServerTest() {
        // The makers are set on the class, not on db_, so they outlive a single fixture and have
        // to be taken back in the destructor. A null area with a pending ID would pass through
        // here unchanged.
        TDbIntfs::SetIntfMaker(TKorvoIntfKind::Area, [](TDbIntfs& registry, TStoredObject* area, IUnknown* parent,
                                                        const std::string& pendingID) {
            return ComPtr<IDispatch>(static_cast<ITestArea*>(new TTestAreaIntf(registry, area, parent, pendingID)));
        });
        // The maker runs long after this loop has ended, so vector is captured by value. Both
        // kinds share the class and differ in that flag; the pending ID is ignored.
        for (const bool vector : {false, true})
            TDbIntfs::SetIntfMaker(vector ? TKorvoIntfKind::VectMap : TKorvoIntfKind::RasterMap,
                                   [vector](TDbIntfs& registry, TStoredObject* map, IUnknown* parent,
                                            const std::string&) {
                                       return ComPtr<IDispatch>(
                                           static_cast<ITestMap*>(new TTestMapIntf(registry, map, parent, vector)));
                                   });
        // The collection gets the database object itself as its parent and lists the areas known
        // at the moment the maker is called.
        SetKorvoDbChildMaker(TKorvoDbChild::Areas, [](TKorvoDb& db) {
            return ComPtr<IDispatch>(
                static_cast<ITestAreas*>(new TTestAreasIntf(db.Registry(), static_cast<IKorvoDb*>(&db))));
        });
        db_.ProviderList().GetProvider(sokAreas).NotifyList().AddClient(&areaChanges_);
    }
    ~DbIntfsServerTest() override {
        // Empty functions withdraw the makers, so that later tests in the same process do not
        // create objects of these test classes.
        for (const TKorvoIntfKind kind : {TKorvoIntfKind::Area, TKorvoIntfKind::VectMap, TKorvoIntfKind::RasterMap})
            TDbIntfs::SetIntfMaker(kind, {});
        SetKorvoDbChildMaker(TKorvoDbChild::Areas, {});
    }

    // A new area object as the areas collection's Add (empty ID) or AddWithID makes it.
    ComPtr<IDispatch> NewArea(const std::string& pendingID = {}) {
        // The parent is held in a local ComPtr because only a raw pointer is passed on; the
        // constructor takes its own reference before this one is released. Nothing is stored yet:
        // the area comes into being at Update.
        const ComPtr<IDispatch> parent = DbDispatch(db_);
        return ComPtr<IDispatch>(
            static_cast<ITestArea*>(new TTestAreaIntf(db_.DbIntfs(), nullptr, parent.Get(), pendingID)));
    }
    ComPtr<IDispatch> AreaFromID(IDispatch* db, const std::string& id) {
        return CallId(db, kDbAreaFromID, {Variant(id)}).AsDispatch();
    }
    int Heard(int32_t code) const { return int(std::count(codes_.begin(), codes_.end(), code)); }

    // Declared before the client that writes to it: members are destroyed in reverse order, so the
    // client goes first and cannot append to a dead vector.
    std::vector<int32_t> codes_;
    TStoredObjectNotifyClient areaChanges_{[this](TStoredObject*, int32_t code, bool) { codes_.push_back(code); }};
};

TEST_F(DbIntfsServerTest, DeletedAndNeverStoredObjectsRaiseTheKindsWording) {
    // The area goes with the delete: only its ID is kept.
    const std::string areaID = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0)->ID();
    const ComPtr<IDispatch> db = DbDispatch(db_);
    const ComPtr<IDispatch> intf = AreaFromID(db.Get(), areaID);
    EXPECT_FALSE(GetId(intf.Get(), kStoredObjectModifiedDispId).AsBoolean());
    EXPECT_EQ(GetId(intf.Get(), kStoredObjectIdDispId).AsString(), areaID);

    CallId(intf.Get(), kStoredObjectDeleteDispId);
    EXPECT_FALSE(db_.GetProvider(sokAreas).ObjectExists(areaID));
    // The automation object outlives its area and still answers: it counts as unmodified and its
    // ID is empty, while the members in the table below raise.
    EXPECT_FALSE(GetId(intf.Get(), kStoredObjectModifiedDispId).AsBoolean());
    EXPECT_EQ(GetId(intf.Get(), kStoredObjectIdDispId).AsString(), "");
    const struct {
        DISPID Member;
        uint16_t Flags;
        const char* Message;
    } deleted[] = {
        {kStoredObjectDeleteDispId, DISPATCH_METHOD, "Ошибка удаления территории: территория уже удалена."},
        {kStoredObjectUpdateDispId, DISPATCH_METHOD, "Ошибка обновления территории: территория была удалена."},
        {kStoredObjectACDispId, DISPATCH_PROPERTYGET, "Ошибка использования прав доступа: территория была удалена."},
    };
    // The flags go with the row because AC is read as a property and the other two are called as
    // methods.
    for (const auto& row : deleted) EXPECT_EQ(FailureOf(intf.Get(), row.Member, row.Flags), row.Message);

    const ComPtr<IDispatch> fresh = NewArea();
    // An object never stored counts as modified even though nothing has been put into it.
    EXPECT_TRUE(GetId(fresh.Get(), kStoredObjectModifiedDispId).AsBoolean());
    EXPECT_EQ(FailureOf(fresh.Get(), kStoredObjectDeleteDispId, DISPATCH_METHOD),
              "Ошибка удаления территории: территория не добавлена в базу данных.");
    EXPECT_EQ(FailureOf(fresh.Get(), kStoredObjectACDispId, DISPATCH_PROPERTYGET),
              "Ошибка использования прав доступа: территория не добавлена в базу данных.");
    // Dropping the changes of an object never stored changes nothing.
    CallId(fresh.Get(), kStoredObjectDropChangesDispId);
    EXPECT_TRUE(GetId(fresh.Get(), kStoredObjectModifiedDispId).AsBoolean());
}

TEST_F(DbIntfsServerTest, UpdateAppendsUnderTheGivenOrADrawnIDThenSaves) {
    const ComPtr<IDispatch> db = DbDispatch(db_);
    TStoredObjectProvider& areas = db_.GetProvider(sokAreas);

    // AddWithID: the object is appended under the ID given.
    const std::string given = CallId(db.Get(), kDbGenerateID).AsString();
    const ComPtr<IDispatch> withID = NewArea(given);
    PutId(withID.Get(), kTestAreaName, Variant("Первая"));
    // Update finds no stored area, so it goes through CreateStoredObject with the given ID, which
    // appends one area and so raises socAppended once.
    CallId(withID.Get(), kStoredObjectUpdateDispId);
    ASSERT_TRUE(areas.ObjectExists(given));
    EXPECT_EQ(static_cast<TArea*>(areas.FindObject(given))->Name, "Первая");
    EXPECT_EQ(GetId(withID.Get(), kStoredObjectIdDispId).AsString(), given);
    EXPECT_EQ(Heard(socAppended), 1);
    // Until it is saved, the database object hands out this same object.
    EXPECT_EQ(AreaFromID(db.Get(), given).Get(), withID.Get());

    // Add: an ID drawn from the server at the first Update; a second Update saves.
    const ComPtr<IDispatch> drawn = NewArea();
    PutId(drawn.Get(), kTestAreaName, Variant("Вторая"));
    CallId(drawn.Get(), kStoredObjectUpdateDispId);
    const std::string id = GetId(drawn.Get(), kStoredObjectIdDispId).AsString();
    // An assertion, since the lookups below depend on this ID.
    ASSERT_EQ(id.size(), 12u);
    EXPECT_NE(id, given);
    // Counted after the first Update, so that an unchanged count after the second shows the area
    // was saved in place and not appended again.
    const int count = areas.GetCount();
    PutId(drawn.Get(), kTestAreaName, Variant("Третья"));
    EXPECT_TRUE(GetId(drawn.Get(), kStoredObjectModifiedDispId).AsBoolean());
    CallId(drawn.Get(), kStoredObjectUpdateDispId);
    EXPECT_EQ(areas.GetCount(), count);
    EXPECT_EQ(static_cast<TArea*>(areas.FindObject(id))->Name, "Третья");
    // One in all: the two Updates that appended raised no socSaved.
    EXPECT_EQ(Heard(socSaved), 1);
    EXPECT_FALSE(GetId(drawn.Get(), kStoredObjectModifiedDispId).AsBoolean());
    // The save dropped the registry link: the next request makes a new object.
    const ComPtr<IDispatch> again = AreaFromID(db.Get(), id);
    // Comparing addresses means something only because drawn is still held; a released object's
    // address could be used again for the new one.
    EXPECT_NE(again.Get(), drawn.Get());
    EXPECT_EQ(GetId(again.Get(), kTestAreaName).AsString(), "Третья");
    EXPECT_EQ(AreaFromID(db.Get(), id).Get(), again.Get());
}

TEST_F(DbIntfsServerTest, UpdateOfAnUnchangedObjectOnlyRereadsAndDropChangesRestores) {
    TArea* area = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
    const ComPtr<IDispatch> db = DbDispatch(db_);
    const ComPtr<IDispatch> intf = AreaFromID(db.Get(), area->ID());
    // Forgets what creating the area has raised, so that the checks below see only the effect of
    // Update.
    codes_.clear();
    CallId(intf.Get(), kStoredObjectUpdateDispId);
    EXPECT_TRUE(codes_.empty());
    // The stored value changed behind the object: Update re-reads it.
    area->Name = "Иначе";
    // The cached name is still "Участок" here, which differs from the stored "Иначе" and would
    // count as a change. Putting the stored value makes the two equal, so Update takes the
    // unchanged path and raises no notification.
    PutId(intf.Get(), kTestAreaName, Variant("Иначе"));
    CallId(intf.Get(), kStoredObjectUpdateDispId);
    EXPECT_TRUE(codes_.empty());
    EXPECT_EQ(GetId(intf.Get(), kTestAreaName).AsString(), "Иначе");

    PutId(intf.Get(), kTestAreaName, Variant("Черновик"));
    CallId(intf.Get(), kStoredObjectDropChangesDispId);
    EXPECT_EQ(GetId(intf.Get(), kTestAreaName).AsString(), "Иначе");
    EXPECT_TRUE(CallId(db.Get(), kDbAreaExists, {Variant(area->ID())}).AsBoolean());
    // For an unknown ID the existence check answers false, whereas asking for the object raises an
    // error.
    EXPECT_FALSE(CallId(db.Get(), kDbAreaExists, {Variant("NOSUCHAREA")}).AsBoolean());
    EXPECT_EQ(FailureOf(db.Get(), kDbAreaFromID, DISPATCH_METHOD, {Variant("NOSUCHAREA")}),
              "На найден объект [NOSUCHAREA] (Территории)");
}

TEST_F(DbIntfsServerTest, DatabaseMembersAndMissingKinds) {
    const ComPtr<IDispatch> db = DbDispatch(db_);
    EXPECT_EQ(GetId(db.Get(), kDbID).AsString(), info_->ID);
    EXPECT_EQ(GetId(db.Get(), kDbCaption).AsString(), info_->Caption);
    EXPECT_EQ(GetId(db.Get(), kDbLogonUserID).AsString(), db_.DbClient().CurrentUserID);
    // The same database object while it lives.
    EXPECT_EQ(DbDispatch(db_).Get(), db.Get());
    // Kinds and children whose units have not installed a maker are refused.
    const TCallOutcome children = InvokeById(db.Get(), kDbMapObjects, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(children.Result, DISP_E_EXCEPTION);
    // Asked directly, the registry answers null for a kind without a maker; the fixture installs
    // none for projects.
    EXPECT_EQ(db_.DbIntfs().GetStoredObjectIntf(db_.CreateProject(db_.CreateArea("У", {}, 0, 0)->ID(), "П")).Get(),
              nullptr);
    // The Area maker is installed, but with no object to work on the call is refused before it
    // could help.
    EXPECT_EQ(MessageOf<Exception>([&] { db_.DbIntfs().GetKindIntf(TKorvoIntfKind::Area, nullptr); }),
              kGetSOIntfBothNil);
    // The error speaks of the kind and not of "X" as an ID that was not found.
    EXPECT_EQ(FailureOf(db.Get(), kDbGetProjectView, DISPATCH_METHOD, {Variant("X")}),
              "Объекты автоматизации видов проекта не поддерживаются");
}

TEST_F(DbIntfsServerTest, MapsByClassWithTheirAreaAsParentAndTheAreasCollection) {
    TArea* area = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
    TVectMap* vector = db_.CreateVectMap(area->ID(), "Вектор", 0, 0);
    TRasterMap* raster = db_.CreateRasterMap(area->ID(), "Растр", 0, 0, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0,
                                             0, 0);
    const ComPtr<IDispatch> db = DbDispatch(db_);
    constexpr DISPID kDbMapFromID = 8, kDbAreas = 1;
    // The same member serves both map classes; which maker runs follows from the class of the
    // stored map, and Vector makes that visible.
    const ComPtr<IDispatch> vectorIntf = CallId(db.Get(), kDbMapFromID, {Variant(vector->ID())}).AsDispatch();
    const ComPtr<IDispatch> rasterIntf = CallId(db.Get(), kDbMapFromID, {Variant(raster->ID())}).AsDispatch();
    EXPECT_TRUE(GetId(vectorIntf.Get(), kTestMapVector).AsBoolean());
    EXPECT_FALSE(GetId(rasterIntf.Get(), kTestMapVector).AsBoolean());
    // A map's parent is its area's automation object, which the registry now hands out.
    const ComPtr<IDispatch> areaIntf = AreaFromID(db.Get(), area->ID());
    // The area object is requested only after the maps, so equal pointers show that the registry
    // returned the one the vector map already holds as its parent. Both sides are compared as
    // IUnknown.
    const ComPtr<IUnknown> parent = GetId(vectorIntf.Get(), kTestMapParent).AsUnknown();
    EXPECT_EQ(parent.Get(), static_cast<IUnknown*>(areaIntf.Get()));

    // The collection: kept while it lives; Count, Item and the enumerator.
    const ComPtr<IDispatch> areas = GetId(db.Get(), kDbAreas).AsDispatch();
    EXPECT_EQ(GetId(db.Get(), kDbAreas).AsDispatch().Get(), areas.Get());
    // In the collection, DISPID 1 is Count and DISPID 0 is Item, whose index runs from 0 to Count
    // - 1.
    const int32_t count = GetId(areas.Get(), 1).AsInteger();
    ASSERT_EQ(count, db_.GetProvider(sokAreas).GetCount());
    std::vector<std::string> ids;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(GetId(GetId(areas.Get(), 0, {Variant(i)}).AsDispatch().Get(), kStoredObjectIdDispId).AsString());
    EXPECT_NE(std::find(ids.begin(), ids.end(), area->ID()), ids.end());
    // The enumerator comes back as a plain IUnknown and has to be queried for IEnumVARIANT.
    const ComPtr<IEnumVARIANT> items =
        QueryInterfaceAs<IEnumVARIANT>(GetId(areas.Get(), DISPID_NEWENUM).AsUnknown());
    ASSERT_TRUE(items);
    std::vector<std::string> enumerated;
    Variant item;
    uint32_t fetched = 0;
    // Items are fetched one at a time; at the end Next no longer answers S_OK, which ends the
    // loop.
    while (items->Next(1, &item, &fetched) == S_OK && fetched == 1)
        enumerated.push_back(GetId(item.AsDispatch().Get(), kStoredObjectIdDispId).AsString());
    // Equal vectors mean the same areas in the same order as by index, with none left out or
    // repeated.
    EXPECT_EQ(enumerated, ids);
}

TEST_F(DbIntfsServerTest, AccessListsNeedTheirRights) {
    TArea* area = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // A second session on the same database under the new user, so that rights can be granted in
    // db_ and tested here.
    TGisDatabase petrov;
    Open(petrov, "Петров");
    const ComPtr<IDispatch> petrovDb = DbDispatch(petrov);

    // The database-level control: reading needs no right, writing operation 2.
    const ComPtr<IDispatch> dbAC = GetId(petrovDb.Get(), kDbAC).AsDispatch();
    EXPECT_TRUE(CallId(dbAC.Get(), kACGetACL, {Variant("AREA")}).IsArray());
    EXPECT_FALSE(CallId(dbAC.Get(), kACHasRights, {Variant(int32_t(2))}).AsBoolean());
    // Grants operation 1 only. The same list serves again further down, as the argument of an
    // update that must be refused.
    const Variant entries[] = {Entry(0, userID, 1, 0)};
    const Variant acl = Variant::CreateVariantArray(entries);
    EXPECT_EQ(FailureOf(dbAC.Get(), kACUpdateACL, DISPATCH_METHOD, {Variant("AREA"), acl}),
              "Ошибка обновления прав доступа: ограничение прав доступа.");
    const ComPtr<IDispatch> adminDb = DbDispatch(db_);
    const ComPtr<IDispatch> adminAC = GetId(adminDb.Get(), kDbAC).AsDispatch();
    CallId(adminAC.Get(), kACUpdateACL, {Variant("AREA"), acl});
    // Read back in the session that knows the new user's account.
    EXPECT_EQ(EntriesOf(CallId(dbAC.Get(), kACGetACL, {Variant("AREA")})),
              (std::vector<std::string>{"0 " + userID + " 1 0"}));

    // An area's control: reading needs operation 1, writing operation 8.
    const ComPtr<IDispatch> petrovArea = AreaFromID(petrovDb.Get(), area->ID());
    const ComPtr<IDispatch> areaAC = GetId(petrovArea.Get(), kStoredObjectACDispId).AsDispatch();
    // The user can obtain the area's object and its access control without any right on the area;
    // the refusal comes only when the list is read.
    EXPECT_EQ(FailureOf(areaAC.Get(), kACGetACL, DISPATCH_METHOD, {Variant("NOID")}),
              "Ошибка получения прав доступа: ограничение прав доступа.");
    const ComPtr<IDispatch> adminArea = AreaFromID(adminDb.Get(), area->ID());
    const ComPtr<IDispatch> adminAreaAC = GetId(adminArea.Get(), kStoredObjectACDispId).AsDispatch();
    // Granted 3 is 1 + 2: it includes operation 1, which reading the list needs, but not 8, so the
    // attempt to write it below still fails.
    const Variant viewAndEdit[] = {Entry(0, userID, 3, 0)};
    CallId(adminAreaAC.Get(), kACUpdateACL, {Variant("NOID"), Variant::CreateVariantArray(viewAndEdit)});
    // The refused read above may have left the old rights cached in this session; without clearing
    // them the new grant might not be seen.
    petrov.AccessProvider().ClearCache();
    EXPECT_EQ(EntriesOf(CallId(areaAC.Get(), kACGetACL, {Variant("NOID")})),
              (std::vector<std::string>{"0 " + userID + " 3 0"}));
    EXPECT_EQ(FailureOf(areaAC.Get(), kACUpdateACL, DISPATCH_METHOD, {Variant("NOID"), acl}),
              "Ошибка обновления прав доступа: ограничение прав доступа.");
    // The object's own checks name the kind, the object and the operation.
    EXPECT_EQ(FailureOf(petrovArea.Get(), kStoredObjectDeleteDispId, DISPATCH_METHOD),
              "Ограничение прав доступа.\r\nОбъект: Территории Участок[" + area->ID() + "]; операция: Удаление.");
    // The name stays readable although the delete was refused, because the two are checked as
    // separate operations.
    EXPECT_EQ(GetId(petrovArea.Get(), kTestAreaName).AsString(), "Участок");

    // A list that is no array stores an empty list.
    CallId(adminAreaAC.Get(), kACUpdateACL, {Variant("NOID"), Variant("нет")});
    EXPECT_TRUE(EntriesOf(CallId(areaAC.Get(), kACGetACL, {Variant("NOID")})).empty());
}

} // namespace
} // namespace korvo::test
