// The topological links of a map object for scripts; see the header.
#include "automation/KorvoTopoLinksImpl.h"

#include <utility>

#include "base/AutoUtils.h"
#include "model/GisDatabases.h"
#include "model/TopoLinks.h"

namespace korvo {

namespace {

// Script calls enter through the dispatch table at the end, reach TKorvoTopoLinks and go on to the
// TMasterTopoLinks behind it, which owns the list. The master leaves links_ null until a call
// needs the IDs, and its edits run inside Change. BuildLinks copies the list out for the save. IDs
// passed in by callers are cut to one width before they are stored or looked up.
constexpr size_t kTopoLinkIDWidth = 12;

// Shorter IDs pass unpadded: "ABCDEFGHIJKLMN" becomes "ABCDEFGHIJKL", while "AB" stays "AB".
std::string CutTopoLinkID(const std::string& id) {
    return id.size() <= kTopoLinkIDWidth ? id : id.substr(0, kTopoLinkIDWidth);
}

} // namespace

TMasterTopoLinks::TMasterTopoLinks(TMasterMapObject& object, std::string objectID)
    : TMapObjectTopoLinksMaster(&object), registry_(&object.Registry()), objectID_(CutTopoLinkID(objectID)) {}

TMasterTopoLinks::~TMasterTopoLinks() = default;

int32_t TMasterTopoLinks::Count() {
    if (!links_ && objectID_.empty()) return 0;
    return Links().Count();
}

TStringList& TMasterTopoLinks::Links() {
    if (!links_) {
        // Filled in a local first: if GetLinks throws, links_ stays null and the next call reads
        // again. An empty objectID_ gives an empty list without a query.
        auto links = std::make_unique<TStringList>();
        if (!objectID_.empty()) registry_->Database().TopoLinks().GetLinks(objectID_, *links);
        links_ = std::move(links);
    }
    return *links_;
}

void TMasterTopoLinks::Delete(int32_t index) {
    TStringList& links = Links();
    links.Get(index); // the list's index error before any change
    Change([&] { links.Delete(index); });
}

void TMasterTopoLinks::Add(const std::string& id) {
    const std::string linkID = CutTopoLinkID(id);
    TStringList& links = Links();
    // A known ID leaves before Change, so adding it twice makes no second edit.
    if (links.IndexOf(linkID) >= 0) return;
    Change([&] { links.Add(linkID); });
}

void TMasterTopoLinks::DeleteID(const std::string& id) {
    TStringList& links = Links();
    const int index = links.IndexOf(CutTopoLinkID(id));
    // An unknown ID is ignored, unlike a bad index in Delete, which raises the list's error.
    if (index < 0) return;
    Change([&] { links.Delete(index); });
}

void TMasterTopoLinks::Clear() {
    if (objectID_.empty() && (!links_ || links_->Count() == 0)) return;
    // With no list loaded, dropping objectID_ is enough: the next Links() sees an empty ID and
    // makes an empty list without reading the stored links. A loaded list is emptied in place and
    // objectID_ stays, because Links() does not read a second time.
    Change([&] {
        if (links_)
            links_->Clear();
        else
            objectID_.clear();
    });
}

ComPtr<IDispatch> TMasterTopoLinks::GetIntf() {
    if (Intf()) return OwnDispatch(static_cast<TKorvoTopoLinks*>(Intf()));
    // The local reference keeps the new object alive until OwnDispatch has made the returned one.
    const ComPtr<TKorvoTopoLinks> intf(new TKorvoTopoLinks(this));
    return OwnDispatch(intf.Get());
}

void TMasterTopoLinks::BuildLinks(TStringList& list) {
    list.AddStrings(Links());
}

ComPtr<TMapObjectTopoLinksMaster> MakeMasterTopoLinks(TMasterMapObject& object, const std::string& objectID) {
    return ComPtr<TMapObjectTopoLinksMaster>(new TMasterTopoLinks(object, objectID));
}

// ---- the automation object

TKorvoTopoLinks::TKorvoTopoLinks(TMasterTopoLinks* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoTopoLinks>(), master->Registry()) {}

bool TKorvoTopoLinks::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoTopoLinks>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

ComPtr<IUnknown> TKorvoTopoLinks::NewEnum() {
    // The callbacks below capture a bare this, so the enumerator is given this reference to keep
    // the object alive. They read the live list, not a copy.
    const ComPtr<IUnknown> owner(static_cast<IKorvoTopoLinks*>(this));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Links().Count(); }, [this](int32_t index) { return Variant(Links().Item(index)); })));
}

// ---- the type library

namespace {

std::shared_ptr<const TInterfaceDesc> KorvoTopoLinksTable() {
    using Self = TKorvoTopoLinks;
    // Identifier 0 makes Item the default member, so links(2) in a script means links.Item(2), and
    // DISPID_NEWENUM serves For Each.
    TInterfaceTable<Self, IKorvoTopoLinks> table("IKorvoTopoLinks", IID_IKorvoTopoLinks);
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Links().Count(); })
        .Get("Item", 0, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Links().Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Delete", 2, {InParam("anIndex", varInteger)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Links().Delete(call.Arg(0).AsInteger()); })
        .Method("Add", 3, {InParam("anObjectID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Links().Add(call.Arg(0).AsString()); })
        .Method("DeleteID", 4, {InParam("anObjectID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Links().DeleteID(call.Arg(0).AsString()); })
        .Method("Clear", 5, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Links().Clear(); });
    return table.Desc();
}

} // namespace

TApplicationTypes KorvoTopoLinkTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoTopoLinksTable()};
    return types;
}

} // namespace korvo
