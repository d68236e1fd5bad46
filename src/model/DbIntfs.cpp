// The automation registry of an open database and the bases of the
// automation objects of stored objects; see the header.
#include "model/DbIntfs.h"

#include <algorithm>
#include <utility>

#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr const char* kDbIntfsInvalidObject = "Объект не действителен";

// The array is built on the first call, so a unit that installs its maker during static
// initialisation finds it ready, whichever unit is initialised first. Slots start as empty
// functions, which is how a kind without a maker is recognised.
std::array<TKorvoIntfMaker, kKorvoIntfKindCount>& KorvoIntfMakers() {
    static std::array<TKorvoIntfMaker, kKorvoIntfKindCount> makers;
    return makers;
}

TSemDbTableIntfMaker& SemDbTableIntfMaker() {
    static TSemDbTableIntfMaker maker;
    return maker;
}

// Names of the kinds in the message of a kind without automation objects.
constexpr std::array<const char*, kKorvoIntfKindCount> kKorvoIntfKindNames{
    "справочник",      "территория", "проект",
    "растровая карта", "векторная карта", "слой",
    "стиль",           "семантическая таблица", "топологическое отношение",
    "растровая привязка"};

TAutoIntfRefObjectInfo& KorvoACDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return info;
}

// The conversion starts from TAutoIntfRefObject*. A class such as TKorvoAC has a second IDispatch
// base through IKorvoAC, so converting straight from it would be ambiguous.
IDispatch* DispatchOf(TAutoIntfRefObject* intf) {
    return intf;
}

} // namespace

// QueryInterface hands over a counted reference, so Attach takes it without counting again. The
// cast from void* is valid only if Iid() names an interface derived from IDispatch. An object that
// doesn't answer its own IID is returned through its plain IDispatch base.
ComPtr<IDispatch> OwnDispatch(TAutoIntfRefObject* intf) {
    if (!intf) return {};
    void* own = nullptr;
    if (intf->QueryInterface(intf->Iid(), &own) == S_OK) return ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(own));
    return ComPtr<IDispatch>(DispatchOf(intf));
}

// ---- Bases

TKorvoIntf::TKorvoIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TChildIntf(info, std::move(parent)), registry_(&registry) {}

TGisDatabase& TKorvoIntf::Database() const {
    return registry_->Database();
}

TKorvoMasterIntf::TKorvoMasterIntf(TMasterObject* master, const TAutoIntfRefObjectInfo& info, TDbIntfs& registry)
    : TMasterIntf(master, info), registry_(&registry) {}

TGisDatabase& TKorvoMasterIntf::Database() const {
    return registry_->Database();
}

void CheckStoredObjectAccess(TStoredObject* object, uint32_t operation) {
    // A nil object passes every check, so the properties of an automation object that is not
    // stored yet can be read and written freely.
    if (!object || object->GetAccessControl().HasRights(operation)) return;
    std::string operationCaption = std::to_string(operation);
    // The operation's name is looked up only after the refusal, for the message. The mask has to
    // match exactly: a combined request of 6 (edit 2 plus delete 4) doesn't match entries for 2 or
    // 4, and the text then shows "6".
    if (TGisAccessProvider* provider = object->GetAccessProvider())
        if (TAccessClassInfo* info = provider->GetClassInfo(object->GetAccessClass()))
            for (int i = 0; i < info->Operations.Count(); ++i)
                if (info->Operations.GetItem(i)->Mask == operation) {
                    operationCaption = info->Operations.GetItem(i)->Name;
                    break;
                }
    const std::string kindCaption(StoredObjectKindCaption(object->Provider() ? object->Provider()->Kind() : -1));
    throw Exception(Format("Ограничение прав доступа.\r\nОбъект: %s %s[%s]; операция: %s.",
                           {kindCaption, object->GetCaption(), object->ID(), operationCaption}));
}

// ---- Stored objects

TStoredObjectIntf::TStoredObjectIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
                                     std::string pendingID, const TKorvoKindInfo& kind, TStoredObject* object)
    : TKorvoIntf(info, registry, std::move(parent)), object_(object), kind_(kind),
      pendingID_(CutStoredObjectID(pendingID)) {}

// Registry links are bare pointers, so the link has to be removed before this object's memory
// goes.
TStoredObjectIntf::~TStoredObjectIntf() {
    Forget();
}

// ReadProperties is pure virtual here, so this can't run in the base constructor; the derived part
// must exist first. Reading comes before registering, so a read that throws leaves no link behind.
void TStoredObjectIntf::InitStoredObject() {
    if (!object_) return;
    ReadProperties();
    Registry().RegisterIntf(object_.Get(), this);
}

// Clearing object_ makes a second call do nothing, so the destructor may follow ReleaseLinks. The
// link may already have been dropped through UnregisterObject; unregistering then finds nothing to
// erase.
void TStoredObjectIntf::Forget() {
    if (!object_) return;
    Registry().UnregisterIntf(this);
    object_.Reset();
}

void TStoredObjectIntf::ReleaseLinks() {
    Forget();
    TKorvoIntf::ReleaseLinks();
}

std::string TStoredObjectIntf::ID() const {
    return object_ ? object_->ID() : std::string();
}

const char* TStoredObjectIntf::Wording(const char* feminine, const char* masculine) const {
    return kind_.Gender == 0 ? feminine : masculine;
}

// Creates the stored object on the first call and later saves it only if the cache differs. Each
// successful path ends by rereading the stored object, so the cache shows the values it really
// holds.
void TStoredObjectIntf::Update() {
    if (deleted_)
        throw Exception(Format(Wording("Ошибка обновления %s: %s была удалена.", "Ошибка обновления %s: %s был удален."),
                               {kind_.Genitive, kind_.Nominative}));
    if (!object_) {
        // The generated ID is kept before the creation is tried, so a retry after a failed
        // creation uses the same ID.
        if (pendingID_.empty()) pendingID_ = CutStoredObjectID(Database().DbClient().GenerateID());
        ComPtr<TStoredObject> created = CreateStoredObject(pendingID_);
        // object_ is set only once the creation has succeeded; if it throws, this object still
        // counts as new and Update can be called again.
        object_ = std::move(created);
        Registry().RegisterIntf(object_.Get(), this);
    } else if (IsChanged()) {
        WriteProperties();
        object_->Save();
    }
    ReadProperties();
}

void TStoredObjectIntf::Delete() {
    if (deleted_)
        throw Exception(Format(Wording("Ошибка удаления %s: %s уже удалена.", "Ошибка удаления %s: %s уже удален."),
                               {kind_.Genitive, kind_.Nominative}));
    if (!object_)
        throw Exception(Format(Wording("Ошибка удаления %s: %s не добавлена в базу данных.",
                                       "Ошибка удаления %s: %s не добавлен в базу данных."),
                               {kind_.Genitive, kind_.Nominative}));
    // The checks above come first because CheckAccess lets a nil object through and the next step
    // dereferences it. If the access check or the deletion throws, the object remains in the
    // stored state.
    CheckAccess(zeaoDelete);
    object_->Delete();
    Forget();
    // A new and a deleted object both have an empty object_; this flag alone tells them apart.
    // Without it a later Update would create the object again.
    deleted_ = true;
}

// With no stored object there is nothing to go back to, so a new object's cached values stay as
// they are.
void TStoredObjectIntf::DropChanges() {
    if (object_) ReadProperties();
}

// A new object always counts as modified, since nothing of it is stored yet, and a deleted one
// never does.
bool TStoredObjectIntf::Modified() {
    return object_ ? IsChanged() : !deleted_;
}

ComPtr<IKorvoAC> TStoredObjectIntf::AC() {
    CheckStored("использования прав доступа");
    return ComPtr<IKorvoAC>(new TKorvoDbObjectAC(*object_));
}

// The deleted state is tested first, because a deleted object also lacks object_ and would
// otherwise be reported as never added. operationText follows "Ошибка", so it has to be in the
// genitive.
void TStoredObjectIntf::CheckStored(std::string_view operationText) const {
    if (deleted_)
        throw Exception(
            Format(Wording("Ошибка %s: %s была удалена.", "Ошибка %s: %s был удален."), {operationText, kind_.Nominative}));
    if (!object_)
        throw Exception(Format(Wording("Ошибка %s: %s не добавлена в базу данных.", "Ошибка %s: %s не добавлен в базу данных."),
                               {operationText, kind_.Nominative}));
}

// ---- Collections

TStoredObjectListIntf::TStoredObjectListIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry,
                                             ComPtr<IUnknown> parent)
    : TKorvoIntf(info, registry, std::move(parent)) {}

void TStoredObjectListIntf::AddObjects(const TStoredObjectList& list) {
    for (int i = 0; i < list.Count(); ++i) items_.Add(list.GetItem(i));
}

// The cast is unchecked: whatever is put into the list through Items() must be a TStoredObject.
Variant TStoredObjectListIntf::Item(int32_t index) {
    return Variant(GetItemIntf(static_cast<TStoredObject*>(items_.Get(index))));
}

ComPtr<IUnknown> TStoredObjectListIntf::NewEnum() {
    // The callbacks below capture a bare this, so they are valid only while the collection lives;
    // owner is the reference passed along for that. Both read the list when called, not a copy
    // taken here.
    const ComPtr<IUnknown> owner(static_cast<IUnknown*>(DispatchOf(this)));
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Item(index); }));
    return ComPtr<IUnknown>(enumerator);
}

void TStoredObjectListIntf::ReleaseLinks() {
    items_.Clear();
    TKorvoIntf::ReleaseLinks();
}

// ---- Access control

TKorvoAC::TKorvoAC(TAccessControl& control)
    : TAutoIntfRefObject(EnsureApplicationDispatchInfo(KorvoACDispatchInfo(), IID_IKorvoAC)), control_(control) {}

bool TKorvoAC::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoAC>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

// A control whose object ID is kNoClassID stands for no single object. GetACL then skips its
// rights check, and UpdateACL asks for a different right.
bool TKorvoAC::IsObjectLevel() const {
    return control_.ObjectID() != kNoClassID;
}

bool TKorvoAC::HasRights(uint32_t operation) {
    return control_.HasRights(operation);
}

Variant TKorvoAC::GetACL(const std::string& subClass) {
    if (IsObjectLevel() && !control_.HasRights(zeaoViewAttrs))
        throw Exception("Ошибка получения прав доступа: ограничение прав доступа.");
    TGisAccessProvider* provider = control_.Provider();
    if (!provider) throw Exception(kDbIntfsInvalidObject);
    TAccessRightsList list;
    provider->GetAccessRights(control_.ObjectID(), subClass, list);
    std::vector<Variant> entries;
    for (int i = 0; i < list.Count(); ++i) {
        const TAccessRights& entry = *list.GetItem(i);
        // The masks leave as signed 32-bit numbers, so 0x80000000 appears as -2147483648; the cast
        // to uint32_t in UpdateACL restores the same bits.
        const Variant fields[] = {Variant(entry.AccountKind), Variant(entry.AccountID),
                                  Variant(static_cast<int32_t>(entry.Granted)),
                                  Variant(static_cast<int32_t>(entry.Denied))};
        entries.push_back(Variant::CreateVariantArray(fields));
    }
    return Variant::CreateVariantArray(entries);
}

void TKorvoAC::UpdateACL(const std::string& subClass, const Variant& acl) {
    // An object's own list needs the administration right (8); otherwise the edit right (2) is
    // enough.
    const uint32_t needed = IsObjectLevel() ? zeaoAdmin : zeaoEditAttrs;
    if (!control_.HasRights(needed)) throw Exception("Ошибка обновления прав доступа: ограничение прав доступа.");
    TGisAccessProvider* provider = control_.Provider();
    if (!provider) throw Exception(kDbIntfsInvalidObject);
    TAccessRightsList list;
    // Script values may arrive as references to variants, so the outer value and each element are
    // dereferenced before use.
    const Variant& value = acl.Deref();
    if (value.IsArray())
        for (int32_t i = value.LowBound(1); i <= value.HighBound(1); ++i) {
            const int32_t index[] = {i};
            const Variant element = value.GetElement(index);
            const Variant& fields = element.Deref();
            // Fields are counted from the element's own lower bound: an array starting at 1 is
            // read at 1 to 4, one starting at 0 at 0 to 3.
            const int32_t low = fields.LowBound(1);
            const auto field = [&](int32_t offset) {
                const int32_t at[] = {low + offset};
                return fields.GetElement(at);
            };
            list.Add(new TAccessRights(static_cast<uint8_t>(field(0).AsInteger()), field(1).AsString(),
                                       static_cast<uint32_t>(field(2).AsInteger()),
                                       static_cast<uint32_t>(field(3).AsInteger())));
        }
    // The call comes after the whole list is built, so an element that fails to convert and throws
    // leaves the provider untouched.
    provider->SetAccessRights(control_.ObjectID(), subClass, list);
}

// The base keeps only a reference to the control, and object_ keeps that control's owner alive.
// object_ is released before the base destructor runs, so ~TKorvoAC must not use the control.
TKorvoDbObjectAC::TKorvoDbObjectAC(TStoredObject& object) : TKorvoAC(object.GetAccessControl()), object_(&object) {}

// ---- The registry

TGisDatabase& TDbIntfs::Database() const {
    if (!database_) throw Exception(kDbIntfsInvalidObject);
    return *database_;
}

// dbIntf_ is not counted: the caller's reference keeps the database object alive. Once the last
// one is released, DbIntfGone clears the pointer and the next call makes a new object.
ComPtr<TKorvoDb> TDbIntfs::GetDbIntf() {
    if (!dbIntf_) {
        // The database object tells DbIntfGone when it goes.
        ComPtr<TKorvoDb> made(new TKorvoDb(*this, ComPtr<IUnknown>(application_)));
        dbIntf_ = made.Get();
        return made;
    }
    return ComPtr<TKorvoDb>(dbIntf_);
}

void TDbIntfs::DbIntfGone(TKorvoDb* intf) noexcept {
    // The comparison stops a notice from another database object from clearing the pointer to the
    // current one.
    if (dbIntf_ == intf) dbIntf_ = nullptr;
}

void TDbIntfs::RegisterIntf(TStoredObject* object, TStoredObjectIntf* intf) {
    // The newest registration comes first, so it is the one found.
    links_.insert(links_.begin(), TIntfLink{object, intf});
}

// If a stored object has several links, removing the newest lets FindIntf return the next older
// one.
void TDbIntfs::UnregisterIntf(TStoredObjectIntf* intf) {
    std::erase_if(links_, [intf](const TIntfLink& link) { return link.Intf == intf; });
}

// Only the links go. The automation objects keep their references to the stored object but are no
// longer found for it.
void TDbIntfs::UnregisterObject(TStoredObject* object) {
    std::erase_if(links_, [object](const TIntfLink& link) { return link.Object == object; });
}

TStoredObjectIntf* TDbIntfs::FindIntf(TStoredObject* object) const {
    for (const TIntfLink& link : links_)
        if (link.Object == object) return link.Intf;
    return nullptr;
}

// The comparison is by exact dynamic type, so a class derived from TLayer would not count as a
// layer. On false, kind is left unchanged. TopoRelation has no entry here, so that kind must be
// named by the caller of GetKindIntf.
bool KorvoIntfKindOf(const TStoredObject* object, TKorvoIntfKind& kind) {
    if (!object) return false;
    const std::type_info& type = typeid(*object);
    static const std::pair<const std::type_info*, TKorvoIntfKind> kinds[] = {
        {&typeid(TRefBook), TKorvoIntfKind::RefBook},     {&typeid(TArea), TKorvoIntfKind::Area},
        {&typeid(TProject), TKorvoIntfKind::Project},     {&typeid(TRasterMap), TKorvoIntfKind::RasterMap},
        {&typeid(TVectMap), TKorvoIntfKind::VectMap},     {&typeid(TLayer), TKorvoIntfKind::Layer},
        {&typeid(TStyle), TKorvoIntfKind::Style},         {&typeid(TSemTable), TKorvoIntfKind::SemTable},
        {&typeid(TRaster), TKorvoIntfKind::RasterLink},
    };
    for (const auto& [cls, value] : kinds)
        if (*cls == type) {
            kind = value;
            return true;
        }
    return false;
}

ComPtr<IDispatch> TDbIntfs::GetStoredObjectIntf(TStoredObject* object) {
    TKorvoIntfKind kind{};
    // Testing for a maker first turns the exception of GetKindIntf into an empty result. This
    // covers the object's own kind only; a parent kind without a maker can still raise.
    if (!KorvoIntfKindOf(object, kind) || !HasIntfMaker(kind)) return {};
    return GetKindIntf(kind, object);
}

namespace {

// The parent stored object of a kind whose automation parent is another
// stored object's automation object, with its kind; nil for the kinds whose
// parent is the database object.
ComPtr<TStoredObject> DbIntfsParentObject(TKorvoIntfKind kind, TStoredObject& object, TKorvoIntfKind& parentKind) {
    std::string parentID;
    TStoredObjectKind provider = sokAreas;
    // The casts below are unchecked and rely on kind matching the object's real class. Projects
    // and maps keep the sokAreas default set above.
    switch (kind) {
    case TKorvoIntfKind::Project:
        parentID = static_cast<TProject&>(object).AreaID;
        break;
    case TKorvoIntfKind::RasterMap:
    case TKorvoIntfKind::VectMap:
        parentID = static_cast<TMap&>(object).AreaID;
        break;
    case TKorvoIntfKind::Layer:
        parentID = static_cast<TLayer&>(object).MapID;
        provider = sokMaps;
        break;
    case TKorvoIntfKind::Style:
        parentID = static_cast<TStyle&>(object).LayerID;
        provider = sokLayers;
        break;
    case TKorvoIntfKind::SemTable:
        parentID = static_cast<TSemTable&>(object).LayerID;
        provider = sokLayers;
        break;
    default:
        return {};
    }
    ComPtr<TStoredObject> parent = object.GetProvider(provider).AcquireObject(parentID);
    // A parent that is nil or of an unlisted class gives an empty result, and GetKindIntf then
    // uses the database object as the parent.
    if (!KorvoIntfKindOf(parent.Get(), parentKind)) return {};
    return parent;
}

} // namespace

ComPtr<IDispatch> TDbIntfs::GetKindIntf(TKorvoIntfKind kind, TStoredObject* object, IUnknown* parent,
                                        const std::string& pendingID) {
    // A registered automation object wins over everything else; parent and pendingID are then
    // ignored.
    if (object)
        if (TStoredObjectIntf* found = FindIntf(object)) return OwnDispatch(found);
    const TKorvoIntfMaker& maker = KorvoIntfMakers()[static_cast<size_t>(kind)];
    if (!maker)
        throw EOleError(Format("Объекты автоматизации вида \"%s\" не поддерживаются",
                               {kKorvoIntfKindNames[static_cast<size_t>(kind)]}),
                        E_NOTIMPL);
    // With a parent given, object may be nil, which asks for a new, unstored automation object.
    // Without a parent, object is needed to find one.
    if (parent) return maker(*this, object, parent, pendingID);
    if (!object) throw Exception(kGetSOIntfBothNil);
    TKorvoIntfKind parentKind{};
    if (const ComPtr<TStoredObject> parentObject = DbIntfsParentObject(kind, *object, parentKind)) {
        // The recursion climbs the owners: a style asks for its layer, the layer for its map, the
        // map for its area, and the area gets the database object. Any ancestor already registered
        // ends the climb early. The local reference keeps the parent alive until the maker has
        // run.
        const ComPtr<IDispatch> parentIntf = GetKindIntf(parentKind, parentObject.Get());
        return maker(*this, object, parentIntf.Get(), pendingID);
    }
    // The registry doesn't count the database object, so this reference must be held across the
    // maker call.
    const ComPtr<TKorvoDb> db = GetDbIntf();
    return maker(*this, object, static_cast<IKorvoDb*>(db.Get()), pendingID);
}

ComPtr<IDispatch> TDbIntfs::GetSemDbTableIntf(const std::string& name, int32_t flag) {
    // When the name is already registered, flag has no effect on the object returned.
    for (const TNamedIntf& named : semDbTables_)
        if (AnsiSameText(named.Name, name)) return ComPtr<IDispatch>(named.Intf);
    const TSemDbTableIntfMaker& maker = SemDbTableIntfMaker();
    if (!maker) throw EOleError("Объекты автоматизации таблиц базы данных не поддерживаются", E_NOTIMPL);
    return maker(*this, name, flag);
}

// Entries are appended without a check for duplicates, so the oldest entry of a name is found
// first, the reverse of the stored object links.
void TDbIntfs::RegisterSemDbTable(const std::string& name, IDispatch* intf, TSenderTest madeBy) {
    semDbTables_.push_back(TNamedIntf{name, intf, std::move(madeBy)});
}

void TDbIntfs::UnregisterSemDbTable(IDispatch* intf) {
    std::erase_if(semDbTables_, [intf](const TNamedIntf& named) { return named.Intf == intf; });
}

void TDbIntfs::RemoveSemDbTable(std::string_view name, int64_t sender) {
    std::erase_if(semDbTables_, [name, sender](const TNamedIntf& named) {
        // Sender 0 removes every entry of that name. With sender 7, an entry stays only if its
        // MadeBy is set and answers true for 7.
        return AnsiSameText(named.Name, name) && !(sender != 0 && named.MadeBy && named.MadeBy(sender));
    });
}

// The makers are shared by all registries in the process, so installing one affects every open
// database.
void TDbIntfs::SetIntfMaker(TKorvoIntfKind kind, TKorvoIntfMaker maker) {
    KorvoIntfMakers()[static_cast<size_t>(kind)] = std::move(maker);
}

bool TDbIntfs::HasIntfMaker(TKorvoIntfKind kind) {
    return static_cast<bool>(KorvoIntfMakers()[static_cast<size_t>(kind)]);
}

void TDbIntfs::SetSemDbTableMaker(TSemDbTableIntfMaker maker) {
    SemDbTableIntfMaker() = std::move(maker);
}

} // namespace korvo
