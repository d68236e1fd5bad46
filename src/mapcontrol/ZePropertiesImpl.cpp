// The named-property collection and its share of "ZeScripting".
#include "mapcontrol/ZePropertiesImpl.h"

#include "base/AutoUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// Serves a collection of named properties to scripts; derived classes fill the collection and
// supply the values. A scripted call comes in through the interface tables at the end, which map
// dispatch ids to the C++ methods. The list is built by Items() on first use, and lookup and
// enumeration go through that method. ReleaseLinks marks a collection or property dead, and
// reaching for its items or value raises after that.
template <const IID& iid> const TAutoIntfRefObjectInfo& ZePropertiesInfo() {
    // Each iid instantiates the template separately, so the collection and the property have their
    // own static info.
    static TAutoIntfRefObjectInfo info;
    RegisterZePropertiesTypes();
    return EnsureScriptingDispatchInfo(info, iid);
}

ComPtr<IDispatch> DispatchOf(TKorvoProperty* item) {
    // A null item becomes an empty dispatch pointer; this is what Item returns for a name that is
    // not found.
    return ComPtr<IDispatch>(item ? static_cast<IZeProperty*>(item) : nullptr);
}

} // namespace

// ---- a property

TKorvoProperty::TKorvoProperty(std::string name)
    : TAutoIntfRefObject(ZePropertiesInfo<IID_IZeProperty>()), name_(std::move(name)) {}

bool TKorvoProperty::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeProperty>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

void TKorvoProperty::ReleaseLinks() {
    TAutoIntfRefObject::ReleaseLinks();
    dead_ = true;
}

void TKorvoProperty::GetValue(const std::string&, Variant&) {}

void TKorvoProperty::SetValue(const Variant&, const Variant&) {}

void TKorvoProperty::CheckAlive() const {
    if (dead_) throw Exception(kZePropertyDead);
}

Variant TKorvoProperty::Value() {
    CheckAlive();
    // The variant starts empty and stays so when the GetValue override does not fill it in.
    Variant value;
    GetValue(name_, value);
    return value;
}

void TKorvoProperty::SetValue(const Variant& value) {
    CheckAlive();
    // Forwards to the virtual two-argument overload, which takes the name first; the base version
    // ignores the write.
    SetValue(Variant(name_), value);
}

// ---- the collection

TKorvoProperties::TKorvoProperties() : TAutoIntfRefObject(ZePropertiesInfo<IID_IZeProperties>()) {}

bool TKorvoProperties::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeProperties>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

void TKorvoProperties::ReleaseLinks() {
    TAutoIntfRefObject::ReleaseLinks();
    dead_ = true;
    // The items go too: a property a host still holds is dead from now on.
    items_.reset();
}

void TKorvoProperties::FillItems(TKorvoPropertyList&) {}

void TKorvoProperties::CheckAlive() const {
    if (dead_) throw Exception(kZePropertiesDead);
}

TKorvoPropertyList& TKorvoProperties::Items() {
    CheckAlive();
    // The list cannot be filled in the constructor: FillItems is virtual, and a derived override
    // is not reached while the base is being built.
    if (!items_) {
        items_ = std::make_unique<TKorvoPropertyList>();
        FillItems(*items_);
    }
    return *items_;
}

ComPtr<IDispatch> TKorvoProperties::Item(const Variant& index) {
    TKorvoPropertyList& items = Items();
    // An ordinal index is a position counted from 0, so 0 gives the first property; anything else
    // is read as text and matched against the names without regard to case.
    if (index.Deref().IsOrdinal()) return DispatchOf(&items.Item(index.Deref().AsInteger()));
    return DispatchOf(FindByName(index.Deref().AsString()));
}

TKorvoProperty* TKorvoProperties::FindByName(const std::string& name) {
    TKorvoPropertyList& items = Items();
    for (int i = 0; i < items.Count(); ++i)
        if (AnsiSameText(items.Item(i).Name(), name)) return &items.Item(i);
    return nullptr;
}

ComPtr<IUnknown> TKorvoProperties::NewEnum() {
    // Called for its effect: a dead collection raises here, before an enumerator exists, and the
    // list is filled.
    Items();
    // The lambdas below capture a bare this, so the enumerator is given a reference to the
    // collection as its owner. Fetching an item calls Items() again and therefore raises once the
    // links are released.
    const ComPtr<IUnknown> owner(static_cast<IZeProperties*>(this));
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); },
        [this](int32_t index) { return Variant(DispatchOf(&Items().Item(index))); }));
    return ComPtr<IUnknown>(enumerator);
}

// ---- tables

namespace {

std::shared_ptr<const TInterfaceDesc> ZePropertiesTable() {
    using Self = TKorvoProperties;
    TInterfaceTable<Self, IZeProperties> table("IZeProperties", IID_IZeProperties);
    // Id 0 is DISPID_VALUE, which makes Item the default member, so a script can index the
    // collection directly; DISPID_NEWENUM is the id a For Each loop asks for.
    table.Get("Count", 201, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0)); },
             {InParam("Index", varVariant)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePropertyTable() {
    using Self = TKorvoProperty;
    TInterfaceTable<Self, IZeProperty> table("IZeProperty", IID_IZeProperty);
    // Reading and writing Value share id 202; the kind of the call, get or put, tells them apart.
    table.Get("Name", 201, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name(); })
        .Get("Value", 202, varVariant, [](Self& self, TDispatchCall& call) { call.Result = self.Value(); })
        .Put("Value", 202, varVariant, [](Self& self, TDispatchCall& call) { self.SetValue(call.Arg(0)); });
    return table.Desc();
}

TApplicationTypes ZePropertiesTypes() {
    return {{ZePropertiesTable(), ZePropertyTable()}, {}};
}

} // namespace

void RegisterZePropertiesTypes() {
    // Every request for the type info comes through here, so the flag keeps the tables from being
    // added more than once.
    static bool done = false;
    if (done) return;
    done = true;
    AddScriptingTypes(ZePropertiesTypes);
}

} // namespace korvo
