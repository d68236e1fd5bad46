// The database list of the map control and its share of the control's library.
#include "mapcontrol/KorvoDbInfoLists.h"

#include "base/AutoUtils.h"

namespace korvo {

// Presents database descriptions to automation clients as a list of objects with getters and no
// setters. Late-bound calls are answered from the type library given to the constructors, and the
// tables below describe both interfaces for that library, each entry reading a getter of the
// concrete class. Items are reached by index or through an enumerator, and both ways end in the
// same Item call.
TKorvoDbInfo::TKorvoDbInfo(ITypeLib* typeLib, std::string id, std::string caption, TKorvoDbState state,
                           std::string lastError)
    : TAutoIntfRefObject(typeLib, IID_IKorvoDbInfo), id_(std::move(id)), caption_(std::move(caption)),
      state_(state), lastError_(std::move(lastError)) {}

bool TKorvoDbInfo::GetInterface(const IID& iid, void** object) {
    // The object's own interface is tried first; any other identifier falls through to the base
    // class.
    return AnswerInterfaces<IKorvoDbInfo>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

TKorvoDbInfoList::TKorvoDbInfoList(ITypeLib* typeLib)
    : TAutoIntfRefObject(typeLib, IID_IKorvoDbInfoList), typeLib_(typeLib) {}

bool TKorvoDbInfoList::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoDbInfoList>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

void TKorvoDbInfoList::ReleaseLinks() {
    // The items are dropped before the base class releases its own links.
    items_.Clear();
    TAutoIntfRefObject::ReleaseLinks();
}

void TKorvoDbInfoList::Add(TKorvoDbInfo* item) {
    items_.Add(item);
}

TKorvoDbInfo& TKorvoDbInfoList::Item(int32_t index) const {
    // The downcast holds because Add, the one way into items_, accepts nothing but TKorvoDbInfo.
    return *static_cast<TKorvoDbInfo*>(items_.Get(index));
}

ComPtr<IUnknown> TKorvoDbInfoList::NewEnum() {
    // The two callbacks capture a bare this, so they are valid only while the list lives; the
    // owner reference is handed to the enumerator along with them for that reason.
    const ComPtr<IUnknown> owner(static_cast<IKorvoDbInfoList*>(this));
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); },
        [this](int32_t index) {
            // Casting through IKorvoDbInfo fixes which interface pointer the client receives.
            return Variant(static_cast<IDispatch*>(static_cast<IKorvoDbInfo*>(&Item(index))));
        }));
    return ComPtr<IUnknown>(enumerator);
}

namespace {

std::shared_ptr<const TInterfaceDesc> KorvoDbInfoListTable() {
    using Self = TKorvoDbInfoList;
    TInterfaceTable<Self, IKorvoDbInfoList> table("IKorvoDbInfoList", IID_IKorvoDbInfoList);
    // Clients may bind to these numbers, so they must stay stable. Number 0 makes Item the default
    // member, and DISPID_NEWENUM is what a For Each loop asks for.
    table.Get("Count", 201, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(static_cast<IDispatch*>(
                     static_cast<IKorvoDbInfo*>(&self.Item(call.Arg(0).AsInteger()))));
             },
             {InParam("Index", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoDbInfoTable() {
    using Self = TKorvoDbInfo;
    TInterfaceTable<Self, IKorvoDbInfo> table("IKorvoDbInfo", IID_IKorvoDbInfo);
    // State goes out as a plain 32-bit integer; its names reach clients through the enumeration
    // described in KorvoDbInfoTypes.
    table.Get("ID", 201, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.ID(); })
        .Get("Caption", 202, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Caption(); })
        .Get("State", 203, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = static_cast<int32_t>(self.State()); })
        .Get("LastError", 204, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.LastError(); });
    return table.Desc();
}

} // namespace

TApplicationTypes KorvoDbInfoTypes() {
    return {
        {KorvoDbInfoListTable(), KorvoDbInfoTable()},
        {MakeEnumDesc("TKorvoDbState", GUID_TKorvoDbState,
                      {{"zedsClosed", zedsClosed}, {"zedsOpened", zedsOpened}, {"zedsError", zedsError}})}};
}

} // namespace korvo
