// The main window of the administration program: one data server, its
// databases in the left pane and the client connections under their
// database in the right one, every command of the server, database and
// connection menus, and the status bar.
//
// The window talks to the server only through the client connection it
// makes in Connect; the administration object is obtained lazily
// (EnsureConnection) and dropped on every connect and disconnect. Until it is
// obtained the connection has not logged on, and the server closes it once
// its logon time-out (30 s by default) passed since it was made: the window
// then connects again to the same server (Reconnect), and meanwhile asks the
// server's version every 10 s. The lists
// are rebuilt only on the refresh message, which PostUpdate posts once however
// often it is called before the message is handled; the server's change
// notifications, the Refresh command and the selection changes all go
// through it. Errors of commands reach the user through ShowFormError (the
// application's exception handler). Main thread only.
#pragma once

#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "platform/DateTime.h"
#include "platform/MessageQueue.h"
#include "platform/Variant.h"
#include "remote/KorvoClient.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

inline constexpr const char* AdminTitleNotConnected = "Сервер данных Korvo - Нет соединения";
inline constexpr const char* AdminTitleLocal = "Сервер данных Korvo - Локально";
inline constexpr const char* AdminTitleRemotePrefix = "Сервер данных Korvo - на ";
// The program's default port of the data server; a port in the host text wins.
inline constexpr int32_t AdminDefaultServerPort = 3060;

// The two registered messages of the main window, registered once.
uint32_t WM_KorvoServerAdminCommand();
uint32_t WM_KorvoServerAdminRefreshUi();

namespace adminmain {

// Images of the database list.
inline constexpr int DbImageClosed = 8;
inline constexpr int DbImageOpened = 9;
inline constexpr int DbImageFailed = 10;

// One row of IKorvoServer::GetDatabases.
class TDbInfo {
public:
    explicit TDbInfo(const Variant& row);

    std::string DbID;
    std::string Caption;
    std::string Location;
    bool Opened = false;
    std::string BoundServerID;
    TDateTime OpenedAt = 0;
    std::string ErrorText;           // trimmed
    ComPtr<TXmlDDocument> ExtraInfo; // root "Extra" when the row has none
    bool ReadOnly = false;           // "READONLY" of Location is "1"
};

// One row of IKorvoServer::GetConnectionInfo.
class TConnectionInfo {
public:
    explicit TConnectionInfo(const Variant& row);

    int32_t Connection = 0;
    std::string DbID;
    std::string UserID; // kept, never shown
    std::string UserName;
    bool HasHost = false;
    std::string Host;
    std::string Ip;
};

// 9 when opened, else 10 with an error text, else 8.
int DbImageIndex(const TDbInfo& db);
// "h:nn:ss" on now's date, else "dd:mm:yyy hh:nn:ss"; "" for zero.
std::string OpenedAtText(TDateTime openedAt, TDateTime now);
// The tip of a database item; users: its connection entries.
std::string DbInfoTip(const TDbInfo& db, int users, TDateTime now);
// The tip of a connection node.
std::string ConnectionInfoTip(const TConnectionInfo& connection);
// The broadcast text: the memo, CR LF, 45 underscores, CR LF and the date.
std::string BroadcastMessageText(const std::string& memo, TDateTime now);

// What the command states depend on.
struct TAdminSelection {
    bool Connected = false;
    const TDbInfo* Db = nullptr; // a database selected in the active list
    bool ConnectionSelected = false;
    std::string ServerID;
};

struct TAdminCommandStates {
    bool Connected = false; // disconnect, stop, refresh, parameters, broadcast, create, attach
    bool AddDb = false;     // never
    bool DetachDb = false;
    bool Properties = false;
    bool ChangeGenerator = false;
    bool ClearBind = false;
    bool ClearBindVisible = false;
    bool CloseDb = false;
    bool CloseConnection = false;

    bool operator==(const TAdminCommandStates&) const = default;
};

TAdminCommandStates AdminCommandStates(const TAdminSelection& selection);

} // namespace adminmain

enum class TAdminPane { None, Databases, Connections };

class TAdcAdminMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TAdcAdminMainForm(QWidget* parent = nullptr);
    ~TAdcAdminMainForm() override;

    QListWidget* DbList;
    QTreeWidget* ConnectionTree;
    QToolBar* ToolBar;
    QMenu* ServerMenu;
    QMenu* DatabaseMenu;
    QMenu* ConnectionMenu;
    QMenu* HelpMenu;
    QMenu* DbPopup;
    QMenu* ConnectionPopup;

    // Server
    QAction* ConnectAction;
    QAction* DisconnectAction;
    QAction* StopAction;
    QAction* RefreshAction;
    QAction* ParamsAction;
    QAction* BroadcastAction;
    QAction* ExitAction;
    // Help
    QAction* HelpContentsAction;
    QAction* AboutAction;
    // Database
    QAction* CreateDbAction;
    QAction* AttachDbAction;
    QAction* AddDbAction;
    QAction* DetachDbAction;
    QAction* CloseDbAction;
    QAction* ChangeGeneratorAction;
    QAction* ClearBindAction;
    QAction* PropertiesAction;
    QAction* ToolbarPropertiesAction;
    // Connection
    QAction* CloseConnectionAction;

    // Connects to host ("" the local machine; "name" or "name:port"),
    // starting a local data server that does not answer when startLocal. A
    // failure raises and leaves the window unconnected.
    void Connect(const std::string& host, bool startLocal = true);
    // Takes a made connection (client may be nil) to the server at host.
    void Attach(const ComPtr<IKorvoClient>& client, const ComPtr<IKorvoServer>& server,
                const std::string& host);
    void Disconnect();
    bool Connected() const noexcept { return static_cast<bool>(server_); }
    const std::string& Host() const noexcept { return host_; }
    const std::string& ServerID() const noexcept { return serverId_; }
    int32_t ServerVersion() const noexcept { return serverVersion_; }
    TDateTime ServerStartTime() const noexcept { return serverStartTime_; }
    const ComPtr<IKorvoServer>& Server() const noexcept { return server_; }
    const ComPtr<IKorvoServerAdminObject>& Admin() const noexcept { return admin_; }
    // How often KeepConnection asks (10 s; tests shorten it).
    void SetKeepConnectionInterval(std::chrono::milliseconds interval);

    // True once the administration object is held; asks the password when
    // the server has one. A refused password raises the server's error.
    bool EnsureConnection();

    void PostUpdate();
    // Posts "WM_KorvoServerAdminCommand": the connection dialog, once the
    // message loop runs.
    void PostConnectCommand();
    bool UpdatePosted() const noexcept { return updatePosted_; }
    // The refresh messages handled so far.
    int RefreshCount() const noexcept { return refreshCount_; }
    // The client's notification: receiver 0 posts an update.
    void ServerMessage(int32_t receiver, int32_t command, int32_t data);
    void RefreshLists();
    void UpdateCommandStates();
    const std::vector<std::unique_ptr<adminmain::TDbInfo>>& Databases() const noexcept { return databases_; }
    const std::vector<std::unique_ptr<adminmain::TConnectionInfo>>& Connections() const noexcept {
        return connections_;
    }
    // The pane that last had the focus (the form's active control).
    TAdminPane ActivePane() const noexcept { return activePane_; }
    void SetActivePane(TAdminPane pane);
    adminmain::TAdminSelection Selection() const;
    const adminmain::TDbInfo* SelectedDb() const;
    const adminmain::TConnectionInfo* SelectedConnection() const;

    // The tips as the panes show them now.
    std::string DbTip(const QListWidgetItem* item) const;
    std::string ConnectionTip(const QTreeWidgetItem* node) const;

    // The commands; a failure is shown and ends the command.
    void ConnectClick();
    void StopClick();
    void ParamsClick();
    void BroadcastClick();
    void AboutClick();
    void CreateDbClick();
    void AttachDbClick();
    void AddDbClick();
    void DetachDbClick();
    void CloseDbClick();
    void ChangeGeneratorClick();
    void ClearBindClick();
    void PropertiesClick();
    void CloseConnectionClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* NewAction(const char* caption, void (TAdcAdminMainForm::*command)());
    void BuildMenus();
    void SetDisconnectedCaption();
    void ReadServerParams();
    void Properties(const adminmain::TDbInfo& db);
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);
    // A request now and then while the connection holds no administration object.
    void KeepConnection();
    // The server ended the connection: without the administration object the
    // window connects to the same server again (never starting a local one),
    // unless the connection ended at once after it was made; else, and when
    // that fails, Disconnect.
    void Reconnect();
    // Runs command; an exception is shown (and logged by the program).
    template <class F> void Guarded(F&& command);

    ComPtr<IKorvoClient> client_;
    ComPtr<IKorvoServer> server_;
    ComPtr<IKorvoServerAdminObject> admin_;
    std::string host_;
    std::string serverId_;
    int32_t serverVersion_ = 0;
    TDateTime serverStartTime_ = 0;
    std::vector<std::unique_ptr<adminmain::TDbInfo>> databases_;
    std::vector<std::unique_ptr<adminmain::TConnectionInfo>> connections_;
    bool rebuilding_ = false;
    bool updatePosted_ = false;
    int refreshCount_ = 0;
    TAdminPane activePane_ = TAdminPane::None;
    std::unique_ptr<TMessageWindow> window_;
    QTimer* keeper_ = nullptr;
    std::chrono::steady_clock::time_point connectedAt_;
};

} // namespace korvo
