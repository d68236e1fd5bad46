// The application object (IKorvoApplication, TKorvoApplication): the root
// of the object model that scripts and add-ons reach, the object behind the
// coclass KorvoApplication. The main form makes one, locks it for outside
// clients and registers it as the active object of CLSID_KorvoApplication.
//
// It owns what every scripting engine of the program shares: the context
// cards, the event source of the six "Korvo" event interfaces, the scripting
// site, the script name space (the item "Application", whose members are
// global in scripts, and the "Korvo" library), the list of event sources the
// modules bind to, and the XML request manager. The main window, selection,
// project view, profile and printers objects are children made on first use
// and cached without a reference; each clears its cache entry when it goes.
//
// The name space holds the application itself: ClearNameSpace (the main
// form's destruction) breaks that cycle. While the object lives the open
// database's registry points back at it; ReleaseLinks and the destructor
// clear that link, and after ReleaseLinks every member that needs the
// database fails with "Объект не действителен".
//
// The HTML tool windows and the printers object come from factories that
// their unit installs; without one OpenHTMLWindow fails with "не реализовано"
// and Printers answers nothing. RegisterKorvoApplicationTypes is the unit's
// start-up: IKorvoApplication and its enumerations in the "Korvo" library.
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MasterObjects.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

class TActionList;
class TChildIntf;
class TContextCards;
class TFormDesignerForm;
class TGisDatabase;
class TKorvoEventSource;
class TKorvoXmlRequestManager;
class TProjectMapWindow;
class TProjectTreeView;
class TProjectView;
class TZeEventSource;
class TZeForm;

// {8B1D3F62-4C7A-4E19-9A5D-2F60C8E1B401}
constexpr IID IID_IKorvoApplication{0x8B1D3F62, 0x4C7A, 0x4E19, {0x9A, 0x5D, 0x2F, 0x60, 0xC8, 0xE1, 0xB4, 0x01}};
// The coclass KorvoApplication: the class the running application registers as active.
// {8B1D3F62-4C7A-4E19-9A5D-2F60C8E1B402}
constexpr CLSID CLSID_KorvoApplication{
    0x8B1D3F62, 0x4C7A, 0x4E19, {0x9A, 0x5D, 0x2F, 0x60, 0xC8, 0xE1, 0xB4, 0x02}};

struct IKorvoApplication : IDispatch {
protected:
    ~IKorvoApplication() = default;
};
KORVO_INTERFACE_ID(IKorvoApplication, IID_IKorvoApplication);

// TKorvoObjectClass.
constexpr int32_t zeocContour = 0, zeocContextCard = 1, zeocImage = 2, zeocPainter = 3;
// TKorvoXmlRequestFlags (the answer is text whatever is asked).
constexpr int32_t zexrReturnString = 0, zexrReturnBinary = 1, zexrReturnMSXML = 2, zexrReturnResponse = 3;

inline constexpr const char* kAppNotImplemented = "не реализовано";
inline constexpr const char* kAppBadPainterType = "Ошибка создания объекта метода отображения: некорректный тип";
inline constexpr const char* kAppBadObjectClass =
    "Ошибка создания объекта (Application.CreateObject): некорректный класс объекта [%d]";
inline constexpr const char* kAppBadWindowName = "Ошибка открытия окна: некорректное название окна \"%s\"";
inline constexpr const char* kAppNoPrintRights = "У Вас нет прав на печать карт";
// The print right on the database.
inline constexpr uint32_t kAppPrintRight = 32;
// The name of the application's named item and its flag (members global in scripts).
inline constexpr const char* kApplicationItemName = "Application";
inline constexpr uint8_t kApplicationItemFlags = 1;

// A new HTML tool window of scripts, not shown; overlapped: a top-level
// window of its own. The form belongs to owner (Qt ownership).
using THTMLWindowFactory = std::function<TZeForm*(QWidget* owner, bool overlapped)>;
void SetHTMLWindowFactory(THTMLWindowFactory factory);
// A new printers object of scripts whose owner is owner.
using TPrintersFactory = std::function<ComPtr<TChildIntf>(ComPtr<IUnknown> owner)>;
void SetPrintersFactory(TPrintersFactory factory);

// What the main form hands over; every pointer but the database may be nil.
struct TKorvoApplicationParts {
    TGisDatabase* Database = nullptr;
    TProjectTreeView* ProjectTree = nullptr;
    TProjectMapWindow* MapWindow = nullptr;
    TActionList* Actions = nullptr;
    QWidget* MainMenu = nullptr;
    QWidget* MainForm = nullptr;
};

class TKorvoApplication : public TAutoIntfRefObject, public IChildOwner, public IKorvoApplication {
public:
    // In this order: the registry's back reference, the named components,
    // the context cards, the event source, the scripting site, the name
    // space, the event-source list and the XML request manager.
    explicit TKorvoApplication(const TKorvoApplicationParts& parts);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    // ---- IKorvoApplication, in the interface's order
    ComPtr<IDispatch> MainWindow();
    ComPtr<IDispatch> Selection();
    // Nothing while the database or the project view is inactive.
    ComPtr<IDispatch> ActiveDb();
    ComPtr<IDispatch> ActiveProjectView();
    ComPtr<IDispatch> UserProfile();
    // param is taken through a by-reference variant.
    ComPtr<IDispatch> CreateObject(int32_t objectClass, const Variant& param);
    // name trimmed, compared without case; params counts when neither
    // empty, null nor omitted.
    ComPtr<IDispatch> OpenWindow(const std::string& name, const Variant& params);
    // Always fails with kAppNotImplemented.
    [[noreturn]] void Windows();
    ComPtr<IDispatch> OpenHTMLWindow(IUnknown* contextCard, bool overlapped);
    ComPtr<IDispatch> Printers();
    void ProcessMessages();
    // The program's folder with a trailing "/".
    std::string ExePath() const;
    Variant XmlRequest(const Variant& request, int32_t options);
    // Nothing when the database is active on that entry with that user
    // (without case); else closes, logs on anew and opens. The password is
    // never logged.
    void OpenDb(const std::string& server, const std::string& dbId, const std::string& userName,
                const std::string& password);
    void CloseActiveDb();
    std::string Version() const;
    void OpenProject(const std::string& projectID);
    void CloseActiveProject();

    // ---- what the engines and windows share
    TGisDatabase& Database() const;
    TProjectMapWindow* MapWindow() const;
    TProjectView* ProjectView() const;
    TContextCards* ContextCards() const noexcept { return cards_.Get(); }
    TKorvoEventSource* EventSource() const noexcept { return eventSource_.Get(); }
    IScriptingModuleSite* ScriptingSite() const noexcept { return site_.Get(); }
    TScriptingNameSpace& NameSpace() noexcept { return nameSpace_; }
    const std::vector<TZeEventSource*>& EventSources() const noexcept { return eventSources_; }
    const TNamedComponentList& NamedComponents() const noexcept { return namedComponents_; }

    // A new layout designer window over the map window, prepared with the
    // application's services and not shown; without the print right it
    // fails with kAppNoPrintRights.
    TFormDesignerForm* NewLayoutWindow();

    // Empties the name space and drops the scripting site.
    void ClearNameSpace();

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoApplication() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<IUnknown> AsOwner() { return ComPtr<IUnknown>(static_cast<IKorvoApplication*>(this)); }
    TProjectMapWindow& CheckedMapWindow() const;
    TProjectView& CheckedProjectView() const;
    // A cached child: the one held by slot, else a new one from make.
    ComPtr<IDispatch> CachedChild(TChildIntf*& slot, const std::function<ComPtr<TChildIntf>()>& make);

    std::unique_ptr<TKorvoXmlRequestManager> xmlRequests_;
    ComPtr<TContextCards> cards_;
    ComPtr<TKorvoEventSource> eventSource_;
    QPointer<QWidget> mainMenu_;
    TGisDatabase* database_;
    QPointer<TActionList> actions_;
    QPointer<TProjectMapWindow> mapWindow_;
    TProjectTreeView* projectTree_;
    QPointer<QWidget> mainForm_;
    TNamedComponentList namedComponents_;
    ComPtr<IScriptingModuleSite> site_;
    std::vector<TZeEventSource*> eventSources_;
    TScriptingNameSpace nameSpace_;
    // Cached children, not counted; each is cleared when its child goes.
    TChildIntf* selectionObj_ = nullptr;
    TChildIntf* mainWindowObj_ = nullptr;
    TChildIntf* projectViewObj_ = nullptr;
    TChildIntf* userProfileObj_ = nullptr;
    TChildIntf* printersObj_ = nullptr;
};

// Start-up: IKorvoApplication, TKorvoObjectClass and TKorvoXmlRequestFlags
// in the "Korvo" library.
void RegisterKorvoApplicationTypes();

} // namespace korvo
