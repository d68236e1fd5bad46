// The application object of scripts and add-ons (see the header).
#include "automation/KorvoApplicationImpl.h"

#include <utility>

#include "automation/KorvoMainWindowImpl.h"
#include "automation/KorvoProjectViewImpl.h"
#include "automation/KorvoStyles.h"
#include "automation/KorvoXmlRequests.h"
#include "automation/ZeImageImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "base/Versions.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "editing/KorvoOptions.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "platform/CodePages.h"
#include "platform/DynamicLibraries.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/DbInfo.h"
#include "render/MasterContours.h"
#include "scripting/KorvoEvents.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ZeUIImpl.h"
#include "scripting/ZeWindowsImpl.h"

namespace korvo {

namespace {

// One text for every part that may be gone: the database, the map window, its project view or its
// selection list.
constexpr const char* kAppObjectNotValid = "Объект не действителен";
// The name under which the constructor lists the main form in namedComponents_, which
// NewLayoutWindow passes to the designer.
constexpr const char* kMainWindowComponent = "Application.MainWindow";

// {8B1D3F62-4C7A-4E19-9A5D-2F60C8E1B403}
constexpr TGUID GUID_TKorvoObjectClass{0x8B1D3F62, 0x4C7A, 0x4E19, {0x9A, 0x5D, 0x2F, 0x60, 0xC8, 0xE1, 0xB4, 0x03}};
// {8B1D3F62-4C7A-4E19-9A5D-2F60C8E1B404}
constexpr TGUID GUID_TKorvoXmlRequestFlags{
    0x8B1D3F62, 0x4C7A, 0x4E19, {0x9A, 0x5D, 0x2F, 0x60, 0xC8, 0xE1, 0xB4, 0x04}};

// A function-local static exists from its first use, so the setter works at whatever point of
// start-up it is called. Until then the factory is empty and OpenHTMLWindow raises
// kAppNotImplemented.
THTMLWindowFactory& HTMLWindowFactory() {
    static THTMLWindowFactory factory;
    return factory;
}

// Works like the HTML window factory, but an empty one is no error: Printers then answers an empty
// reference.
TPrintersFactory& PrintersFactory() {
    static TPrintersFactory factory;
    return factory;
}

// The three windows OpenWindow knows.
enum class TAppWindow { Layout, Explorer, MapObject, Unknown };

// Surrounding blanks and letter case do not matter: " explorerwindow " gives Explorer. A name that
// is not in the table gives Unknown instead of raising, so that OpenWindow can quote it exactly as
// the caller wrote it.
TAppWindow AppWindowOf(const std::string& name) {
    static const std::pair<const char*, TAppWindow> kWindows[] = {
        {"LayoutWindow", TAppWindow::Layout},
        {"ExplorerWindow", TAppWindow::Explorer},
        {"MapObjectWindow", TAppWindow::MapObject},
    };
    const std::string trimmed = Trim(name);
    for (const auto& [text, window] : kWindows)
        if (AnsiSameText(trimmed, text)) return window;
    return TAppWindow::Unknown;
}

ComPtr<IDispatch> WindowDispatch(TZeForm& form) {
    return ComPtr<IDispatch>(form.GetWindowIntf());
}

} // namespace

void SetHTMLWindowFactory(THTMLWindowFactory factory) {
    HTMLWindowFactory() = std::move(factory);
}

// Printers tests the factory before its cached object, so setting an empty function makes it
// answer an empty reference even while an earlier printers object lives.
void SetPrintersFactory(TPrintersFactory factory) {
    PrintersFactory() = std::move(factory);
}

// ---- construction

TKorvoApplication::TKorvoApplication(const TKorvoApplicationParts& parts)
    : TAutoIntfRefObject(ApplicationDispatchInfo<IID_IKorvoApplication>()),
      mainMenu_(parts.MainMenu),
      database_(parts.Database),
      actions_(parts.Actions),
      mapWindow_(parts.MapWindow),
      projectTree_(parts.ProjectTree),
      mainForm_(parts.MainForm) {
    // Raised before the object registers itself anywhere, which matters because the destructor
    // does not run for a constructor that throws.
    if (!database_) throw EInvalidOperation("TKorvoApplication: no database");
    // The database's registry learns of this object here; ReleaseLinks takes the entry back.
    database_->DbIntfs().SetApplicationIntf(static_cast<IKorvoApplication*>(this));
    namedComponents_.emplace_back(kMainWindowComponent, parts.MainForm);
    // The cards come first because the event source and the scripting site below are both
    // constructed with them.
    cards_ = ComPtr<TContextCards>(new TContextCards);
    eventSource_ = ComPtr<TKorvoEventSource>(new TKorvoEventSource(static_cast<IKorvoApplication*>(this), cards_.Get()));
    site_ = ComPtr<IScriptingModuleSite>(new TKorvoScriptingSite(parts.MainForm, cards_.Get()));
    nameSpace_.AddTypeLib(LIBID_Korvo);
    nameSpace_.AddItem(kApplicationItemName, AsOwner(), kApplicationItemFlags);
    eventSources_.push_back(eventSource_.Get());
    xmlRequests_ = std::make_unique<TKorvoXmlRequestManager>(database_);
}

// ReleaseLinks may already have run by the time the object is destroyed. Its tests for the
// database, the request manager and the cards let it run a second time. The qualified name spells
// out that this class's version is called, as it would be in a destructor anyway.
TKorvoApplication::~TKorvoApplication() {
    TKorvoApplication::ReleaseLinks();
}

bool TKorvoApplication::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoApplication, IChildOwner>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

// Cuts the ties to the rest of the program while scripts may still hold references to this object.
// The base class's links go last, after everything this class added.
void TKorvoApplication::ReleaseLinks() {
    // The entry is withdrawn only if it still names this object; another application object that
    // has registered since keeps its place.
    if (database_ && database_->DbIntfs().ApplicationIntf() == static_cast<IKorvoApplication*>(this))
        database_->DbIntfs().SetApplicationIntf(nullptr);
    // From here on Database() raises, and with it the members that begin with that check, so a
    // late script call gets kAppObjectNotValid and does not reach the database.
    database_ = nullptr;
    if (xmlRequests_) xmlRequests_->DetachDatabase();
    // The list is emptied before the event source it names is released.
    eventSources_.clear();
    ClearNameSpace();
    eventSource_.Reset();
    if (cards_) {
        // cards_ is emptied before FreeRef runs, so a call that comes back into this object while
        // the cards are being freed finds none instead of a half-freed set.
        TContextCards* cards = cards_.Detach();
        FreeRef(cards);
    }
    TAutoIntfRefObject::ReleaseLinks();
}

void TKorvoApplication::ClearNameSpace() {
    nameSpace_.Clear();
    site_.Reset();
}

// The slots are the uncounted pointers filled by CachedChild. A slot left standing after its child
// went would make the next read hand out a destroyed object, so a newly added cached child needs
// its slot in this list too. A child that is in no slot changes nothing.
void TKorvoApplication::ChildGoingAway(TChildIntf* child) {
    for (TChildIntf** slot : {&selectionObj_, &mainWindowObj_, &projectViewObj_, &userProfileObj_, &printersObj_})
        if (*slot == child) *slot = nullptr;
}

// ---- parts

TGisDatabase& TKorvoApplication::Database() const {
    // Doubles as the test that the object is still linked: several methods call it and ignore the
    // result.
    if (!database_) throw Exception(kAppObjectNotValid);
    return *database_;
}

TProjectMapWindow* TKorvoApplication::MapWindow() const {
    return mapWindow_.data();
}

// Null without a map window, and otherwise whatever the window has; CheckedProjectView is the
// variant that raises.
TProjectView* TKorvoApplication::ProjectView() const {
    return mapWindow_ ? mapWindow_->ProjectView() : nullptr;
}

TProjectMapWindow& TKorvoApplication::CheckedMapWindow() const {
    // The database is tested first so that a released application object fails here even while the
    // map window still exists.
    Database();
    if (!mapWindow_) throw Exception(kAppObjectNotValid);
    return *mapWindow_;
}

TProjectView& TKorvoApplication::CheckedProjectView() const {
    // This call has already tested the database and the map window, so callers may use mapWindow_
    // directly afterwards.
    TProjectView* const view = CheckedMapWindow().ProjectView();
    if (!view) throw Exception(kAppObjectNotValid);
    return *view;
}

// Gives at most one living child per slot. The slot holds no count: when the last outside
// reference goes, ChildGoingAway empties it and the next call makes a new object. If make returns
// nothing, the slot stays empty and the next call tries again.
ComPtr<IDispatch> TKorvoApplication::CachedChild(TChildIntf*& slot, const std::function<ComPtr<TChildIntf>()>& make) {
    if (slot) return OwnDispatch(slot);
    const ComPtr<TChildIntf> child = make();
    if (!child) return {};
    // The local reference keeps the new child alive between filling the slot and handing it out.
    slot = child.Get();
    return OwnDispatch(child.Get());
}

// ---- the children

ComPtr<IDispatch> TKorvoApplication::MainWindow() {
    TGisDatabase& database = Database();
    // The lambda runs only when the slot is empty, so the window, menu and action pointers are
    // read at that moment and not on later calls.
    return CachedChild(mainWindowObj_, [&] {
        return ComPtr<TChildIntf>(new TKorvoMainWindow(database.DbIntfs(), AsOwner(), mainForm_.data(),
                                                       mainMenu_.data(), actions_.data(), mapWindow_.data()));
    });
}

ComPtr<IDispatch> TKorvoApplication::Selection() {
    TGisDatabase& database = Database();
    // The list is checked before the cache is consulted, so a missing map window raises even if a
    // selection object was made earlier. The object is bound to the list found when it is made.
    TSelectedObjectList* const list = CheckedMapWindow().SelectedObjects();
    if (!list) throw Exception(kAppObjectNotValid);
    return CachedChild(selectionObj_, [&] {
        return ComPtr<TChildIntf>(new TKorvoSelection(database.DbIntfs(), AsOwner(), *list));
    });
}

ComPtr<IDispatch> TKorvoApplication::ActiveDb() {
    TGisDatabase& database = Database();
    // A closed database is an ordinary state and gives an empty reference; only a released
    // application object raises. No slot is used here, because the wrapper comes from the
    // database's own registry.
    if (!database.Active()) return {};
    return OwnDispatch(database.DbIntfs().GetDbIntf().Get());
}

ComPtr<IDispatch> TKorvoApplication::ActiveProjectView() {
    TGisDatabase& database = Database();
    TProjectView& view = CheckedProjectView();
    // A missing view raises, but an inactive one gives an empty reference, even when a wrapper
    // from an earlier call is still cached.
    if (!view.Active()) return {};
    return CachedChild(projectViewObj_, [&] {
        // mapWindow_ needs no test here: CheckedProjectView has just gone through it.
        return ComPtr<TChildIntf>(
            new TKorvoProjectView(database.DbIntfs(), AsOwner(), view, projectTree_, &mapWindow_->Theme()));
    });
}

ComPtr<IDispatch> TKorvoApplication::UserProfile() {
    TGisDatabase& database = Database();
    // Unlike ActiveProjectView this does not ask whether the view is active, so the profile can be
    // had while it is not.
    TProjectView& view = CheckedProjectView();
    return CachedChild(userProfileObj_, [&] {
        return ComPtr<TChildIntf>(new TKorvoUserProfile(database.DbIntfs(), AsOwner(), view));
    });
}

ComPtr<IDispatch> TKorvoApplication::Printers() {
    // Called for its check alone: a released application object raises before the factory is
    // looked at.
    Database();
    const TPrintersFactory& factory = PrintersFactory();
    if (!factory) return {};
    return CachedChild(printersObj_, [&] { return factory(AsOwner()); });
}

// ---- objects and windows

ComPtr<IDispatch> TKorvoApplication::CreateObject(int32_t objectClass, const Variant& param) {
    // Unlike the properties above, these objects go into no slot of this class. Contours and
    // painters work without a database, while cards and images need the application object to be
    // linked still. param is read for painters only.
    switch (objectClass) {
    case zeocContour: {
        const ComPtr<TMasterContour> contour(new TMasterContour());
        return ComPtr<IDispatch>(contour->GetContourIntf());
    }
    case zeocContextCard:
        // The cards are freed together with the database link, so this check also keeps cards_
        // from being used after ReleaseLinks.
        Database();
        return ComPtr<IDispatch>(CreateContextCard(cards_.Get()));
    case zeocImage:
        return NewZeImage(AsOwner(), &CheckedMapWindow().Theme());
    case zeocPainter: {
        // The type is tested before anything is made, so a bad number gets its own error and
        // leaves nothing behind.
        const int32_t type = param.Deref().AsInteger();
        if (type != zeptStd && type != zeptText && type != zeptSymbol) throw Exception(kAppBadPainterType);
        return NewStandaloneKorvoPainter(type);
    }
    default:
        throw Exception(Format(kAppBadObjectClass, {objectClass}));
    }
}

// Returns a designer that is set up but not yet shown. Until it is shown the caller owns it and
// has to delete it if a later step fails, as OpenWindow does.
TFormDesignerForm* TKorvoApplication::NewLayoutWindow() {
    TGisDatabase& database = Database();
    TProjectMapWindow& mapWindow = CheckedMapWindow();
    TProjectView& view = CheckedProjectView();
    // This and the checks above come before the designer is created, so a refusal has no window to
    // clean up.
    if (!database.AccessProvider().ClassControl(TClassControl::Database).HasRights(kAppPrintRight))
        throw Exception(kAppNoPrintRights);
    auto* const designer = new TFormDesignerForm(mainForm_.data(), nullptr);
    // Once shown, the window frees itself when the user closes it. That does not cover a window
    // that was never opened, hence the delete in the handler below.
    designer->setAttribute(Qt::WA_DeleteOnClose);
    try {
        const ComPtr<TPictureSource> source(new TLayoutPictureSource(&mapWindow));
        TDesignerInitParams params;
        // The printers' settings are the workstation's, the designer's the user's.
        params.UserPrefs = &view.ScopePrefs(psUser);
        params.PrinterPrefs = &view.ScopePrefs(psGlobal);
        // These are addresses of this object's own members and so are valid only as long as it
        // lives. ReleaseLinks empties the event sources and the name space in place.
        params.NamedObjects = &namedComponents_;
        params.ContextCards = cards_.Get();
        params.EventSources = &eventSources_;
        params.ScriptNameSpace = &nameSpace_;
        InitPaintOptionsWithAccess(true, params.PaintOptions);
        designer->InitDesigner(*source, &database.NameSpace(), params);
    } catch (...) {
        // Removes the unfinished window, then passes the original error on unchanged.
        delete designer;
        throw;
    }
    return designer;
}

ComPtr<IDispatch> TKorvoApplication::OpenWindow(const std::string& name, const Variant& params) {
    const Variant& value = params.Deref();
    // The meaning of the argument depends on the window: a file to load for the layout, a starting
    // text for the explorer, nothing for the map object window. An empty or null variant counts as
    // not given.
    const bool given = !value.IsEmptyOrNull();
    switch (AppWindowOf(name)) {
    case TAppWindow::Layout: {
        TFormDesignerForm* const designer = NewLayoutWindow();
        if (given) {
            try {
                // The conversion to a string is inside the try as well, so an argument that is not
                // a usable string also removes the designer.
                designer->LoadFromFile(value.AsString());
            } catch (...) {
                delete designer;
                throw;
            }
        }
        // Shown only after the file is loaded, so a file that fails to load never leaves an empty
        // window on the screen.
        designer->PostShow();
        return WindowDispatch(*designer);
    }
    case TAppWindow::Explorer: {
        TProjectView& view = CheckedProjectView();
        return WindowDispatch(*ShowExploreDbForm(&view, given ? value.AsString() : std::string()));
    }
    case TAppWindow::MapObject:
        return WindowDispatch(*ShowMapObjectPropertiesForm(CheckedMapWindow()));
    case TAppWindow::Unknown:
        break;
    }
    // Reached only for an unknown name, since the other cases return.
    throw Exception(Format(kAppBadWindowName, {name}));
}

void TKorvoApplication::Windows() {
    throw Exception(kAppNotImplemented);
}

ComPtr<IDispatch> TKorvoApplication::OpenHTMLWindow(IUnknown* contextCard, bool overlapped) {
    Database();
    const THTMLWindowFactory& factory = HTMLWindowFactory();
    if (!factory) throw Exception(kAppNotImplemented);
    // The card number is read before the form is made; if that raises, no window is left over.
    const int32_t cardNumber = CardNumberOf(contextCard);
    TZeForm* const form = factory(mainForm_.data(), overlapped);
    form->BindContextCard(cards_.Get(), cardNumber);
    return WindowDispatch(*form);
}

// ---- program, database and project

void TKorvoApplication::ProcessMessages() {
    // Does nothing when there is no application object, so the open and close methods below can
    // call it without a test.
    if (ApplicationExists()) Application().ProcessMessages();
}

std::string TKorvoApplication::ExePath() const {
    std::string path = ProgramFolder();
    // Callers can append a file name directly: "/opt/app" becomes "/opt/app/", and a folder that
    // ends in a slash stays as it is. The test for empty has to come first, because back() is
    // undefined on an empty string.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

Variant TKorvoApplication::XmlRequest(const Variant& request, int32_t options) {
    // The request manager outlives the database link, so the check is made here before a request
    // is passed to it.
    Database();
    return xmlRequests_->HandleRequest(request.Deref(), options);
}

void TKorvoApplication::OpenDb(const std::string& server, const std::string& dbId, const std::string& userName,
                               const std::string& password) {
    TGisDatabase& database = Database();
    const ComPtr<TDbInfo> info = database.DbInfoList().FindOrMake(dbId, server);
    // A repeated call for the same database and user keeps the connection and its open work. The
    // user name is compared without case and the password not at all, so a call that differs only
    // in the password changes nothing.
    if (database.Active() && database.DbInfo() && database.DbInfo()->SameAs(*info) &&
        AnsiSameText(database.LogonName(), userName))
        return;
    // The old connection is closed before its settings are replaced. If opening the new one
    // raises, the old one is therefore already gone.
    database.SetActive(false);
    database.SetDbInfo(info.Get());
    database.SetLogonName(userName);
    database.SetLogonPassword(password);
    database.SetActive(true);
    ProcessMessages();
}

void TKorvoApplication::CloseActiveDb() {
    Database().SetActive(false);
    ProcessMessages();
}

std::string TKorvoApplication::Version() const {
    return ProgramVersionInfo().GetFileVersion();
}

void TKorvoApplication::OpenProject(const std::string& projectID) {
    CheckedProjectView().SetProjectID(projectID);
    ProcessMessages();
}

void TKorvoApplication::CloseActiveProject() {
    CheckedProjectView().SetProjectID("");
    ProcessMessages();
}

// ---- the type library

namespace {

std::shared_ptr<const TInterfaceDesc> KorvoApplicationTable() {
    using Self = TKorvoApplication;
    // The numbers are the dispatch ids by which clients bound to the library call, so a member
    // must keep its number once in use; 1 to 19 are taken.
    TInterfaceTable<Self, IKorvoApplication> table("IKorvoApplication", IID_IKorvoApplication);
    table.Get("MainWindow", 1, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.MainWindow()); })
        .Get("Selection", 2, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Selection()); })
        .Get("ActiveDb", 3, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.ActiveDb()); })
        .Get("ActiveProjectView", 4, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.ActiveProjectView()); })
        .Get("UserProfile", 5, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.UserProfile()); })
        .Method("CreateObject", 6, {InParam("aClass", varInteger), OptionalParam("aParam", varVariant, Variant())},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // An omitted aParam arrives as the declared default, an empty variant, so
                    // Arg(1) can be read without counting the arguments.
                    call.Result = Variant(self.CreateObject(call.Arg(0).AsInteger(), call.Arg(1)));
                })
        .Method("OpenWindow", 7, {InParam("aName", varOleStr), OptionalParam("aParams", varVariant, Variant())},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // Here the empty default makes OpenWindow treat the argument as not given.
                    call.Result = Variant(self.OpenWindow(call.Arg(0).AsString(), call.Arg(1)));
                })
        .Get("Windows", 8, varDispatch, [](Self& self, TDispatchCall&) { self.Windows(); })
        .Method("OpenHTMLWindow", 9, {InParam("aContextCard", varDispatch)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // This and OpenOverlappedHTMLWindow share one method and differ only in the
                    // last argument.
                    call.Result = Variant(self.OpenHTMLWindow(call.Arg(0).AsUnknown().Get(), false));
                })
        .Get("Printers", 10, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Printers()); })
        .Method("OpenOverlappedHTMLWindow", 11, {InParam("aContextCard", varDispatch)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.OpenHTMLWindow(call.Arg(0).AsUnknown().Get(), true));
                })
        .Method("ProcessMessages", 12, {}, varEmpty, [](Self& self, TDispatchCall&) { self.ProcessMessages(); })
        .Get("ExePath", 13, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.ExePath()); })
        .Method("XmlRequest", 14,
                {InParam("aRequest", varVariant), OptionalParam("anOptions", varInteger, Variant(zexrReturnString))},
                varVariant,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.XmlRequest(call.Arg(0), call.Arg(1).AsInteger());
                })
        .Method("OpenDb", 15,
                {InParam("Server", varOleStr), InParam("DbID", varOleStr), InParam("UserName", varOleStr),
                 InParam("Password", varOleStr)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.OpenDb(call.Arg(0).AsString(), call.Arg(1).AsString(), call.Arg(2).AsString(),
                                call.Arg(3).AsString());
                })
        .Method("CloseActiveDb", 16, {}, varEmpty, [](Self& self, TDispatchCall&) { self.CloseActiveDb(); })
        .Get("Version", 17, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Version()); })
        .Method("OpenProject", 18, {InParam("ProjectID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.OpenProject(call.Arg(0).AsString()); })
        .Method("CloseActiveProject", 19, {}, varEmpty, [](Self& self, TDispatchCall&) { self.CloseActiveProject(); });
    return table.Desc();
}

TApplicationTypes KorvoApplicationTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoApplicationTable()};
    // Each name is paired with the constant the code itself uses, so the values scripts see follow
    // the values CreateObject and XmlRequest work with.
    types.Enums = {MakeEnumDesc("TKorvoObjectClass", GUID_TKorvoObjectClass,
                                {{"zeocContour", zeocContour},
                                 {"zeocContextCard", zeocContextCard},
                                 {"zeocImage", zeocImage},
                                 {"zeocPainter", zeocPainter}}),
                   MakeEnumDesc("TKorvoXmlRequestFlags", GUID_TKorvoXmlRequestFlags,
                                {{"zexrReturnString", zexrReturnString},
                                 {"zexrReturnBinary", zexrReturnBinary},
                                 {"zexrReturnMSXML", zexrReturnMSXML},
                                 {"zexrReturnResponse", zexrReturnResponse}})};
    return types;
}

} // namespace

// Run this at start-up, before an application object is made: the constructor asks for the
// dispatch information of IID_IKorvoApplication, which this table describes.
void RegisterKorvoApplicationTypes() {
    AddApplicationTypes(&KorvoApplicationTypes);
}

} // namespace korvo
