// Four objects scripts and add-ons reach below the application object: the
// main window (IKorvoMainWindow), the selection of map objects
// (IKorvoSelection), task panels in the main window's side pane
// (IKorvoTaskPanel) and the user's profile of stored preferences
// (IKorvoUserProfile).
//
// The main window keeps its map-window, menu and actions objects while
// scripts hold them and forgets each when it goes. A task panel is a page
// the map window's host lent (a tab of the side pane): the panel fills the
// page with the first window a caller creates in it, walks Tab and Shift+Tab
// through the hosted windows, lets arrow keys reach them, and gives the page
// back when its last reference goes.
//
// The main window, selection and profile objects are children of the
// application object: once it let them go, their members fail with
// "Объект не действителен". RegisterKorvoMainWindowTypes is the unit's
// start-up: the interfaces and the profile scopes in the "Korvo" library.
// Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/DbIntfs.h"
#include "platform/Types.h"

class QObject;
class QTabWidget;
class QWidget;

namespace korvo {

class TActionList;
class TContextPage;
class TProjectMapWindow;
class TProjectView;
class TSelectedObjectList;

// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A911}
constexpr IID IID_IKorvoMainWindow{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x11}};
// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A912}
constexpr IID IID_IKorvoSelection{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x12}};
// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A913}
constexpr IID IID_IKorvoTaskPanel{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x13}};
// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A914}
constexpr IID IID_IKorvoUserProfile{0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x14}};

// clang-format off
struct IKorvoMainWindow : IDispatch { protected: ~IKorvoMainWindow() = default; };
struct IKorvoSelection : IDispatch { protected: ~IKorvoSelection() = default; };
struct IKorvoTaskPanel : IDispatch { protected: ~IKorvoTaskPanel() = default; };
struct IKorvoUserProfile : IDispatch { protected: ~IKorvoUserProfile() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoMainWindow, IID_IKorvoMainWindow);
KORVO_INTERFACE_ID(IKorvoSelection, IID_IKorvoSelection);
KORVO_INTERFACE_ID(IKorvoTaskPanel, IID_IKorvoTaskPanel);
KORVO_INTERFACE_ID(IKorvoUserProfile, IID_IKorvoUserProfile);

// TKorvoUserProfileScope.
constexpr int32_t zeupGlobal = 0, zeupUser = 1, zeupProject = 2, zeupUserAndProject = 3;

inline constexpr const char* kNoTaskPanelPage = "Ошибка создания панели задач: окно карты не предоставило страницу";

// ---- Task panels

// Gives a page back to the map window's host.
using TReleaseContextPage = std::function<void(TContextPage* page)>;

class TKorvoTaskPanel : public TAutoIntfRefObject, public IKorvoTaskPanel {
public:
    // Takes over page's Tab key and child-created hooks and fills the page
    // with its first child window on every resize.
    TKorvoTaskPanel(std::string name, TReleaseContextPage releasePage, TContextPage& page);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    const std::string& Name() const noexcept { return name_; }
    TContextPage* Page() const { return page_.data(); }
    // The text of the tab page holding the panel; "" without one (setting then does nothing).
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // That tab page is the active page of its tab control.
    bool Active() const;
    void Activate();
    // The window id of the page's client area, where callers create their windows.
    int32_t WindowHandle();
    // The visibility of the page's own tab; True without one, False once the page is gone.
    bool Visible() const;
    void SetVisible(bool visible);

    // Tab (forward) or Shift+Tab through the hosted windows; true when a
    // window took the focus.
    bool StepFocus(bool shiftTab);
    // The first child window of the page's client area fills it.
    void FillPage();

    // Gives the page back (once), with the hooks cleared.
    void ReleaseLinks() override;

protected:
    ~TKorvoTaskPanel() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    class TEvents;

    std::string name_;
    TReleaseContextPage releasePage_;
    QPointer<TContextPage> page_;
    QPointer<QWidget> host_; // the page's client area
    std::unique_ptr<TEvents> events_;
};

// The tab page of tabs that holds widget (widget itself or a parent), or nil.
QWidget* EnclosingTabPage(QWidget* widget, QTabWidget*& tabs);

// ---- The main window

class TKorvoMainWindow : public TKorvoIntf, public IChildOwner, public IKorvoMainWindow {
public:
    // Each of mainMenu, actions and mapWindow may be nil.
    TKorvoMainWindow(TDbIntfs& registry, ComPtr<IUnknown> owner, QWidget* mainForm, QWidget* mainMenu,
                     TActionList* actions, TProjectMapWindow* mapWindow);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    // The main form's window id, cut to 32 bits.
    int32_t Handle();
    // Made on the first request and kept while held; nil without a map
    // window, main menu or action list.
    ComPtr<IDispatch> MapWindow();
    ComPtr<IDispatch> Menu();
    ComPtr<IDispatch> Actions();
    // The map window's status line, as if no editor had sent the text.
    void SetStatusText(const std::string& text);
    // A side-pane page captioned caption from the map window's host; fails
    // with kNoTaskPanelPage when none is supplied.
    ComPtr<IDispatch> CreateTaskPanel(const std::string& name, const std::string& caption);

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoMainWindow() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    IUnknown* AsOwner() { return static_cast<IKorvoMainWindow*>(this); }

    QPointer<QWidget> mainForm_;
    QPointer<QWidget> mainMenu_;
    QPointer<TActionList> actions_;
    QPointer<TProjectMapWindow> mapWindow_;
    TChildIntf* mapWindowIntf_ = nullptr; // the children are not counted; cleared when they go
    TChildIntf* menuIntf_ = nullptr;
    TChildIntf* actionsIntf_ = nullptr;
};

// ---- The selection

class TKorvoSelection : public TKorvoIntf, public IKorvoSelection {
public:
    TKorvoSelection(TDbIntfs& registry, ComPtr<IUnknown> owner, TSelectedObjectList& list);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    // "Объект не действителен" once the owner is gone. Every change passes
    // no source to the list.
    TSelectedObjectList& List();

protected:
    ~TKorvoSelection() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TSelectedObjectList* list_;
};

// ---- The user profile

class TKorvoUserProfile : public TKorvoIntf, public IKorvoUserProfile {
public:
    TKorvoUserProfile(TDbIntfs& registry, ComPtr<IUnknown> owner, TProjectView& view);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    // Texts pass through windows-1251. Each checks first that the database
    // is active and, for the project scopes, the project view.
    std::string Get(int32_t scope, const std::string& objectID, const std::string& key,
                    const std::string& defaultValue);
    // The server hears of a value only when it changed.
    void Put(int32_t scope, const std::string& objectID, const std::string& key, const std::string& value);
    bool Exists(int32_t scope, const std::string& objectID, const std::string& key);
    void Delete(int32_t scope, const std::string& objectID, const std::string& key);

protected:
    ~TKorvoUserProfile() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    enum TOperation : uint8_t { opRead, opWrite, opDelete };
    void CheckReady(TOperation operation, int32_t scope);

    TProjectView* view_;
};

// Start-up: the unit's interfaces and the profile scopes in the "Korvo" library.
void RegisterKorvoMainWindowTypes();

} // namespace korvo
