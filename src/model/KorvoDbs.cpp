// The database object of the automation model and this file's share of the
// type library; see the header.
#include "model/KorvoDbs.h"

#include <utility>

#include "base/XmlUtils.h"
#include "model/GisAccessProviders.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "model/XmlPainters.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// {2E7B1016-1E70-469A-9C72-1F5393D0592E}
constexpr TGUID GUID_TKorvoOp{0x2E7B1016, 0x1E70, 0x469A, {0x9C, 0x72, 0x1F, 0x53, 0x93, 0xD0, 0x59, 0x2E}};

// A function-local static is built on first use, so units can install their makers in any start-up
// order. A slot stays empty until SetKorvoDbChildMaker fills it, and Child reports an empty one as
// unsupported.
std::array<TKorvoDbChildMaker, kKorvoDbChildCount>& KorvoDbChildMakers() {
    static std::array<TKorvoDbChildMaker, kKorvoDbChildCount> makers;
    return makers;
}

TKorvoDbRenderHooks& MutableKorvoDbRenderHooks() {
    static TKorvoDbRenderHooks hooks;
    return hooks;
}

TAutoIntfRefObjectInfo& KorvoDbDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return info;
}

// Child indexes this by the enumerator's value for its error text, so the order must follow
// TKorvoDbChild.
constexpr std::array<const char*, kKorvoDbChildCount> kKorvoDbChildNames{
    "Areas", "RefBooks", "SemDbTables", "Users", "Roles", "TopoRelations", "RasterLinks", "MapObjects"};

std::string IdArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsString();
}

// Maps the members of IKorvoDb to calls on TKorvoDb. The dispatch ids are part of the interface:
// clients bound to them would call the wrong member if one were renumbered, so a new member needs
// an unused id.
std::shared_ptr<const TInterfaceDesc> KorvoDbTable() {
    using Self = TKorvoDb;
    TInterfaceTable<Self, IKorvoDb> table("IKorvoDb", IID_IKorvoDb);
    // The handler outlives this helper, so it captures which by value; table is used by reference
    // only while the entries are being added.
    const auto child = [&table](const char* name, DISPID id, TKorvoDbChild which) {
        table.Get(name, id, varDispatch,
                  [which](Self& self, TDispatchCall& call) { call.Result = Variant(self.Child(which)); });
    };
    // Each call takes two ids: kind("Map", 7, sokMaps) adds MapExists as 7 and MapFromID as 8,
    // both with the parameter "aMapID". The next entry can start at 9.
    const auto kind = [&table](const char* name, DISPID existsId, TStoredObjectKind objectKind) {
        const std::string idName = std::string("a") + name + "ID";
        table
            .Method(std::string(name) + "Exists", existsId, {InParam(idName, varOleStr)}, varBoolean,
                    [objectKind](Self& self, TDispatchCall& call) {
                        call.Result = self.ObjectExists(objectKind, IdArg(call, 0));
                    })
            .Method(std::string(name) + "FromID", existsId + 1, {InParam(idName, varOleStr)}, varDispatch,
                    [objectKind](Self& self, TDispatchCall& call) {
                        call.Result = Variant(self.ObjectFromID(objectKind, IdArg(call, 0)));
                    });
    };
    child("Areas", 1, TKorvoDbChild::Areas);
    child("SemDbTables", 2, TKorvoDbChild::SemDbTables);
    kind("Area", 3, sokAreas);
    kind("Project", 5, sokProjects);
    kind("Map", 7, sokMaps);
    kind("Layer", 9, sokLayers);
    kind("Style", 11, sokStyles);
    kind("SemTable", 13, sokSemTables);
    kind("RefBook", 15, sokRefBooks);
    child("RefBooks", 17, TKorvoDbChild::RefBooks);
    table.Method("GenerateID", 18, {}, varOleStr,
                 [](Self& self, TDispatchCall& call) { call.Result = self.Database().DbClient().GenerateID(); });
    child("MapObjects", 19, TKorvoDbChild::MapObjects);
    table
        .Method("GlobalIDToLocalID", 20, {InParam("aSpace", varOleStr), InParam("aNumber", varInteger)}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result =
                        self.IDSpaceServices().GlobalIDToLocalID(IdArg(call, 0), call.Arg(1).AsInteger());
                })
        .Method("LocalIDToGlobalID", 21,
                {InParam("aLocalID", varOleStr), OutParam("aSpace", varOleStr), OutParam("aNumber", varInteger)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // The answer is collected in locals, so the caller's out arguments stay
                    // untouched if the conversion raises.
                    std::string space;
                    int32_t number = 0;
                    self.IDSpaceServices().LocalIDToGlobalID(IdArg(call, 0), space, number);
                    call.Arg(1) = space;
                    call.Arg(2) = number;
                })
        .Method("IsGlobalID", 22,
                {InParam("aLocalID", varOleStr), InParam("aSpace", varOleStr), InParam("aNumber", varInteger)},
                varBoolean,
                [](Self& self, TDispatchCall& call) {
                    call.Result =
                        self.IDSpaceServices().IsGlobalID(IdArg(call, 0), IdArg(call, 1), call.Arg(2).AsInteger());
                });
    child("Users", 23, TKorvoDbChild::Users);
    child("Roles", 24, TKorvoDbChild::Roles);
    table
        .Get("AC", 25, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(ComPtr<IDispatch>(self.AC())); })
        .Method("PaintXml", 26, {InParam("aSurface", varDispatch), InParam("aXml", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // PaintXml only borrows the surface; a temporary returned by AsUnknown lives
                    // until this statement ends, which covers the whole paint.
                    self.PaintXml(call.Arg(0).AsUnknown().Get(), IdArg(call, 1));
                })
        .Get("IDSpaces", 27, varVariant,
             [](Self& self, TDispatchCall& call) { call.Result = self.IDSpaceServices().IDSpaces(); })
        .Method("RegisterIDSpace", 28, {InParam("aSpace", varOleStr)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.IDSpaceServices().RegisterIDSpace(IdArg(call, 0));
                })
        .Get("LogonUserID", 29, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Database().DbClient().CurrentUserID; })
        .Method("GetProjectView", 30, {InParam("aProjectID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.GetProjectView(IdArg(call, 0))); })
        .Get("ID", 31, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.DbID(); })
        .Get("Caption", 32, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.DbCaption(); })
        .Method("DropCache", 33, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Database().DropCache(); })
        .Get("ServerVersion", 34, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Database().ServerVersion(); });
    // RasterLinks is the one child without an entry in this table; it is reached through
    // TKorvoDb::QueryInterface.
    child("TopoRelations", 35, TKorvoDbChild::TopoRelations);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoACTable() {
    using Self = TKorvoAC;
    TInterfaceTable<Self, IKorvoAC> table("IKorvoAC", IID_IKorvoAC);
    table
        .Method("HasRights", 1, {InParam("anOp", varInteger)}, varBoolean,
                [](Self& self, TDispatchCall& call) {
                    // The argument arrives as a signed integer; the cast keeps its bits, so -1
                    // becomes 0xFFFFFFFF.
                    call.Result = self.HasRights(static_cast<uint32_t>(call.Arg(0).AsInteger()));
                })
        .Method("GetACL", 2, {InParam("aSubClass", varOleStr)}, varVariant,
                [](Self& self, TDispatchCall& call) { call.Result = self.GetACL(IdArg(call, 0)); })
        .Method("UpdateACL", 3, {InParam("aSubClass", varOleStr), InParam("anACL", varVariant)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.UpdateACL(IdArg(call, 0), call.Arg(1)); });
    return table.Desc();
}

TApplicationTypes KorvoDbTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoDbTable(), KorvoACTable()};
    types.Enums = {MakeEnumDesc("TKorvoOp", GUID_TKorvoOp,
                                {{"zeaoViewAttrs", int32_t(zeaoViewAttrs)},
                                 {"zeaoEditAttrs", int32_t(zeaoEditAttrs)},
                                 {"zeaoDelete", int32_t(zeaoDelete)},
                                 {"zeaoAdmin", int32_t(zeaoAdmin)},
                                 {"zeaoViewImage", int32_t(zeaoViewImage)}})};
    return types;
}

} // namespace

// Replaces any earlier maker. A child that a database object already keeps is still returned; the
// new maker serves the next creation. An empty maker makes the child unsupported.
void SetKorvoDbChildMaker(TKorvoDbChild child, TKorvoDbChildMaker maker) {
    KorvoDbChildMakers()[static_cast<size_t>(child)] = std::move(maker);
}

// Replaces the whole set. To change one hook, start from a copy of KorvoDbRenderHooks(), as
// InstallKorvoDbRenderHooks does, or the others are lost.
void SetKorvoDbRenderHooks(TKorvoDbRenderHooks hooks) {
    MutableKorvoDbRenderHooks() = std::move(hooks);
}

const TKorvoDbRenderHooks& KorvoDbRenderHooks() {
    return MutableKorvoDbRenderHooks();
}

TKorvoDb::TKorvoDb(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TKorvoIntf(EnsureApplicationDispatchInfo(KorvoDbDispatchInfo(), IID_IKorvoDb), registry, std::move(parent)),
      idSpaces_(registry.Database().DbClient()),
      databaseNotify_([this](TGisDatabase&, int32_t) { idSpaces_.ClearCache(); }) {
    // The list receives the address of a member, so this comes last, when the members the callback
    // uses are built. Every notification empties the identifier cache, and the next conversion
    // asks the server again.
    registry.Database().NotifyList().AddClient(&databaseNotify_);
}

TKorvoDb::~TKorvoDb() {
    // ReleaseLinks reports the same thing, so the registry can hear of one object twice and has to
    // accept that.
    Registry().DbIntfGone(this);
}

void TKorvoDb::ReleaseLinks() {
    // The registry is told before the base class releases its links, while this object can still
    // reach it.
    Registry().DbIntfGone(this);
    TKorvoIntf::ReleaseLinks();
}

HRESULT TKorvoDb::QueryInterface(const IID& iid, void** object) {
    // Only the raster links interface is handled here, and only with a maker installed; otherwise
    // the base class answers.
    if (iid != IID_IKorvoDbRasterLinks || !KorvoDbChildMakers()[size_t(TKorvoDbChild::RasterLinks)])
        return TKorvoIntf::QueryInterface(iid, object);
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
        const ComPtr<IDispatch> links = Child(TKorvoDbChild::RasterLinks);
        // The child answers for itself, giving the caller a reference of its own before the local
        // links releases its one.
        return links ? links->QueryInterface(iid, object) : E_NOINTERFACE;
    } catch (const std::exception&) {
        // An exception must not leave a COM QueryInterface, so a child that cannot be made counts
        // as an interface that is not there.
        return E_NOINTERFACE;
    }
}

bool TKorvoDb::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoDb, IChildOwner>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// Gives the child kept from an earlier call if there is one, else has the installed maker create
// it. With no maker the property raises E_NOTIMPL and its name appears in the message.
ComPtr<IDispatch> TKorvoDb::Child(TKorvoDbChild which) {
    const size_t index = static_cast<size_t>(which);
    if (TChildIntf* kept = children_[index]) return OwnDispatch(kept);
    const TKorvoDbChildMaker& maker = KorvoDbChildMakers()[index];
    if (!maker)
        throw EOleError(Format("Свойство \"%s\" не поддерживается", {kKorvoDbChildNames[index]}), E_NOTIMPL);
    ComPtr<IDispatch> made = maker(*this);
    // Only a plain pointer is kept, so the database object does not hold its children alive;
    // ChildGoingAway must clear it. MapObjects is not kept, and each request makes a new one. The
    // same holds for an object that is not a TChildIntf, since the cast then stores null.
    if (which != TKorvoDbChild::MapObjects) children_[index] = dynamic_cast<TChildIntf*>(made.Get());
    return made;
}

// Has to be called before the child is gone, or Child would hand out a dangling pointer. A child
// that was never kept matches no slot and changes nothing.
void TKorvoDb::ChildGoingAway(TChildIntf* child) {
    for (TChildIntf*& kept : children_)
        if (kept == child) kept = nullptr;
}

bool TKorvoDb::ObjectExists(TStoredObjectKind kind, const std::string& id) {
    return Database().GetProvider(kind).ObjectExists(id);
}

// The provider of the stored kind loads the object, the object itself decides which automation
// kind fits, and the registry supplies the interface. The local reference holds the object until
// the registry has answered.
ComPtr<IDispatch> TKorvoDb::ObjectFromID(TStoredObjectKind kind, const std::string& id) {
    const ComPtr<TStoredObject> object = Database().GetProvider(kind).AcquireObject(id);
    TKorvoIntfKind intfKind{};
    if (!KorvoIntfKindOf(object.Get(), intfKind)) {
        // Any map that is not a vector map is shown as a raster map.
        if (kind != sokMaps) throw EOleError("Объекты автоматизации этого вида не поддерживаются", E_NOTIMPL);
        intfKind = TKorvoIntfKind::RasterMap;
    }
    return Registry().GetKindIntf(intfKind, object.Get());
}

ComPtr<IKorvoAC> TKorvoDb::AC() {
    return ComPtr<IKorvoAC>(new TKorvoAC(Database().AccessProvider().ClassControl(TClassControl::Database)));
}

// Takes parameters and theme from the surface through the hook, parses the text and lets the
// painter draw the document. The surface is checked before parsing, so a wrong surface is reported
// even when the XML is bad as well.
void TKorvoDb::PaintXml(IUnknown* surface, const std::string& xml) {
    try {
        TPaintParams params;
        TRefObject* theme = nullptr;
        const TKorvoDbRenderHooks& hooks = KorvoDbRenderHooks();
        // A hook that is not installed and a surface that the hook refuses end in the same
        // E_INVALIDARG error.
        if (!hooks.SurfaceParams || !hooks.SurfaceParams(surface, params, theme))
            throw EOleError("Некорректный тип данных", E_INVALIDARG);
        ComPtr<IXmlDomDocument> document;
        XmlDocFromVariant(Variant(xml), document);
        // The cast gives null when the surface has no theme or one of another class, and the
        // painter is then built without a theme.
        TKorvoXmlPainter painter(Database(), dynamic_cast<TTheme*>(theme));
        painter.Paint(params, *document->GetDocumentNode());
    } catch (Exception& error) {
        // The text is added to the exception in flight, and the bare throw passes on that same
        // object, so its class and any error code survive. Exceptions not derived from Exception
        // go through unchanged.
        error.SetMessage(error.Message() + "\r\nXML: " + xml);
        throw;
    }
}

ComPtr<IDispatch> TKorvoDb::GetProjectView(const std::string& projectID) {
    const TKorvoDbRenderHooks& hooks = KorvoDbRenderHooks();
    // Tested before the view is built, so nothing is created that no hook could wrap.
    if (!hooks.ProjectViewIntf) throw EOleError("Объекты автоматизации видов проекта не поддерживаются", E_NOTIMPL);
    auto view = std::make_unique<TProjectView>();
    view->SetDatabase(&Database());
    view->SetProjectID(projectID);
    // Ownership of the view passes to the hook, so its database and project must be set before
    // this call.
    return hooks.ProjectViewIntf(*this, std::move(view));
}

// The reference is borrowed from the database and not to be kept. Both ID and Caption go through
// here, so without database information each raises the same error.
TDbInfo& TKorvoDb::CheckedDbInfo() {
    TDbInfo* info = Database().DbInfo();
    if (!info) throw Exception("Не задана база данных");
    return *info;
}

std::string TKorvoDb::DbID() {
    return CheckedDbInfo().ID;
}

std::string TKorvoDb::DbCaption() {
    return CheckedDbInfo().Caption;
}

void RegisterKorvoDbTypes() {
    // The function itself is passed, not its result, so AddApplicationTypes determines when the
    // tables are built.
    AddApplicationTypes(&KorvoDbTypes);
}

} // namespace korvo
