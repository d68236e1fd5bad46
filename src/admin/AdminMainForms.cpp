// The administration program's main window (see the header).
#include "admin/AdminMainForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "admin/AddDbLinks.h"
#include "admin/AdminForms.h"
#include "admin/BroadcastMessages.h"
#include "admin/ConnectForms.h"
#include "admin/DbProperties.h"
#include "admin/FormKorvoDbConnection.h"
#include "admin/QueryAdminPasswords.h"
#include "admin/ServerParams.h"
#include "base/SimpleXml.h"
#include "base/XStrUtils.h"
#include "baseui/AboutForms.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ThemeIcons.h"
#include "baseui/ZeControlUtils.h"
#include "db/DbConnParams.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/RegisteredMessages.h"
#include "platform/SysUtils.h"

namespace korvo {

using adminmain::TConnectionInfo;
using adminmain::TDbInfo;

// Runs the administration window: two panes show a server's databases and connections, and menu
// commands act on the selection. Attach takes over a client and its server; from then on changes
// ask for a refresh through PostUpdate, which posts one message, and WindowProc answers it by
// rebuilding the lists and then the command states. Items hold indexes into databases_ and
// connections_, so items and entries must be rebuilt together. The click commands run under
// Guarded, and those that administer the server first obtain admin_ through EnsureConnection.
uint32_t WM_KorvoServerAdminCommand() {
    static const uint32_t message = RegisterWindowMessage("WM_KorvoServerAdminCommand");
    return message;
}

uint32_t WM_KorvoServerAdminRefreshUi() {
    // The number of a registered message is known only at run time, so it is fetched on the first
    // call and kept in the static.
    static const uint32_t message = RegisterWindowMessage("WM_KorvoServerAdminRefreshUi");
    return message;
}

namespace {

constexpr const char* AdminStopWarning = "ВНИМАНИЕ!\r\nОстановка сервера может привести к аварийной ситуации "
                                         "на стороне присоединенных клиентов.\r\n"
                                         "Вы уверены в том, что необходимо остановить сервер данных?";
constexpr const char* AdminStopQuestion = "Вы уверены в том, что необходимо остановить сервер данных?";
constexpr const char* AdminCloseDbWarning =
    "ВНИМАНИЕ!\r\nЗакрытие базы может привести к аварийной ситуации на стороне присоединенных клиентов.\r\n"
    "Вы уверены в том, что необходимо закрыть базу ?";
constexpr const char* AdminChangeGeneratorQuestion =
    "Вы действительно хотите сменить генератор базы данных ?";
constexpr const char* AdminCloseConnectionWarning =
    "ВНИМАНИЕ!\r\n\r\nЗакрытие соединения может привести к аварийной ситуации на стороне присоединенного "
    "клиента.\r\n\r\nВы уверены в том, что необходимо закрыть указанное соединение?";
constexpr const char* AdminPropertiesLaterText =
    "Изменения вступят в силу при следующем открытии базы данных.";

// Item data: the index of the entry in its list, and for tree nodes whether
// the node is a database (top level) or a connection.
constexpr std::chrono::milliseconds AdminKeepConnectionInterval{10000};
// A connection that ended sooner after it was made was refused: it is not made again.
constexpr std::chrono::milliseconds AdminRefusedConnectionTime{500};
// Qt leaves the roles from UserRole upwards to the program; the three values must stay distinct,
// as all of them may be set on one item.
constexpr int AdminEntryRole = Qt::UserRole;
constexpr int AdminImageRole = Qt::UserRole + 1;
constexpr int AdminIsConnectionRole = Qt::UserRole + 2;

// The upper bound is inclusive. A row that is shorter than expected gives an empty string for the
// absent element instead of an error.
std::string AdminRowString(const Variant& row, int index) {
    return index <= row.HighBound(1) ? row.GetElementAt(index).AsString() : std::string();
}

// A parsed XML text; nil when it cannot be read.
ComPtr<TXmlDDocument> AdminParseXml(const std::string& text) {
    // One malformed text must not stop the building of a whole list, so the failure becomes a nil
    // document that the callers test for.
    try {
        return ParseXmlText(text);
    } catch (const std::exception&) {
        return {};
    }
}

// Gives a document that has a root but no content, for rows without usable extra information.
ComPtr<TXmlDDocument> AdminEmptyExtraInfo() {
    const ComPtr<TXmlDDocument> doc = NewXmlDocument("windows-1251");
    const ComPtr<TXmlDElement> root(new TXmlDElement("Extra"));
    doc->AppendChild(root.Get());
    return doc;
}

// Looks at direct children only and returns the first match, or null. The pointer is borrowed: it
// lives as long as the parent keeps the element.
TXmlDElement* AdminChildElement(const TXmlDElement& parent, std::string_view name) {
    for (TXmlDNode* node : *parent.ChildNodes())
        if (auto* element = dynamic_cast<TXmlDElement*>(node); element && element->TagName() == name)
            return element;
    return nullptr;
}

// The database pictures: closed (grey), open (green) and failed (red)
// cylinders, at their indexes of the program's image list.
QIcon AdminDbIcon(int index) {
    // An index that is neither opened nor failed falls through to grey.
    const QColor colour = index == adminmain::DbImageOpened   ? QColor(0x2e, 0x9d, 0x3a)
                          : index == adminmain::DbImageFailed ? QColor(0xc6, 0x28, 0x28)
                                                              : QColor(0x80, 0x80, 0x80);
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    // The body spans 4.5 to 12.5 vertically. The ellipses are centred on 12.5 and 3.5 and drawn
    // after it, so they cover its straight edges and give the cylinder its rims.
    painter.drawRect(QRectF(2.5, 4.5, 11, 8));
    painter.drawEllipse(QRectF(2.5, 10.5, 11, 4));
    painter.drawEllipse(QRectF(2.5, 1.5, 11, 4));
    return QIcon(image);
}

} // namespace

// ---- the entries

namespace adminmain {

// Reads a row by position: 0 identifier, 1 caption, 2 location, 4 opened, 5 bound server, 6
// opening time, 7 error text, 8 extra information. Each access is checked against the row's upper
// bound, so a short row leaves the later fields without a value rather than failing.
TDbInfo::TDbInfo(const Variant& row) {
    DbID = AdminRowString(row, 0);
    Caption = AdminRowString(row, 1);
    Location = AdminRowString(row, 2);
    Opened = row.HighBound(1) >= 4 && row.GetElementAt(4).AsBoolean();
    BoundServerID = AdminRowString(row, 5);
    // An empty or null time is skipped, so AsDate is asked only of an actual value.
    if (row.HighBound(1) >= 6 && !row.GetElementAt(6).IsEmptyOrNull())
        OpenedAt = row.GetElementAt(6).AsDate();
    // Trimmed here so that an error of blanks alone counts as none, both for the picture and for
    // the tip.
    ErrorText = Trim(AdminRowString(row, 7));
    if (row.HighBound(1) >= 8) ExtraInfo = AdminParseXml(row.GetElementAt(8).AsString());
    // After this line ExtraInfo has a root element. Properties depends on it and dereferences the
    // root without a test.
    if (!ExtraInfo || !ExtraInfo->GetDocumentElement()) ExtraInfo = AdminEmptyExtraInfo();
    try {
        // Read-only access has no element of its own in the row; it is the READONLY parameter of
        // the location text, and only the exact value 1 sets it.
        ReadOnly = StrToConnParams(Location)->GetValue("READONLY") == "1";
    } catch (const std::exception&) {
        ReadOnly = false; // an unreadable location is not read-only
    }
}

// The connection number in element 0 is read without a bounds check, so a row must have at least
// that element; the texts after it may be absent.
TConnectionInfo::TConnectionInfo(const Variant& row) {
    Connection = row.GetElementAt(0).AsInteger();
    DbID = AdminRowString(row, 1);
    UserID = AdminRowString(row, 2);
    UserName = AdminRowString(row, 3);
    // The host description is element 4. A row whose upper bound is 3 or less ends here, and its
    // tip then shows the user alone.
    if (row.HighBound(1) <= 3) return;
    const ComPtr<TXmlDDocument> doc = AdminParseXml(row.GetElementAt(4).AsString());
    // doc owns the tree and must outlive root, which is a plain pointer into it. An unreadable
    // text gives a null root and leaves the host unset.
    if (const TXmlDElement* root = doc ? doc->GetDocumentElement() : nullptr) {
        HasHost = true;
        Host = root->GetAttributeDef("host", "");
        Ip = root->GetAttributeDef("ip", "");
    }
}

// Opened is tested first, so an open database that still carries an error text is shown as open,
// in the same order as the states in DbInfoTip.
int DbImageIndex(const TDbInfo& db) {
    if (db.Opened) return DbImageOpened;
    return Trim(db.ErrorText).empty() ? DbImageClosed : DbImageFailed;
}

// Zero stands for no time and gives an empty text. A time of the current day is written without
// its date: with now at 45000.6 the day starts at 45000, so 45000.25 becomes 6:00:00, while
// 44999.75 is written with the date too.
std::string OpenedAtText(TDateTime openedAt, TDateTime now) {
    if (openedAt == 0) return {};
    const TDateTime today = DateOf(now);
    const bool isToday = today <= openedAt && openedAt < today + 1;
    return FormatDateTime(isToday ? "h:nn:ss" : "dd:mm:yyy hh:nn:ss", openedAt);
}

// The user count and the opening time appear only for an open database; for the other states the
// users argument is ignored.
std::string DbInfoTip(const TDbInfo& db, int users, TDateTime now) {
    std::string tip = "ID: " + db.DbID + "\r\nНазвание: " + db.Caption;
    if (db.Opened)
        tip += "\r\nСостояние: Открыта\r\nОткрыта: " + OpenedAtText(db.OpenedAt, now) +
               "\r\nПользователей: " + std::to_string(users);
    else if (!db.ErrorText.empty())
        tip += "\r\nСостояние: Ошибка\r\nОшибка: " + db.ErrorText;
    else
        tip += "\r\nСостояние: Закрыта";
    return tip;
}

std::string ConnectionInfoTip(const TConnectionInfo& connection) {
    std::string tip = "Пользователь: " + connection.UserName;
    if (!connection.HasHost) return tip;
    // The address goes into brackets only when it differs from the host, which avoids showing the
    // same text twice.
    if (connection.Host != connection.Ip)
        return tip + "\r\nХост: " + connection.Host + " (" + connection.Ip + ")";
    return tip + "\r\nХост: " + connection.Ip;
}

// The sending time becomes part of the message itself, below a rule of 45 underscores.
std::string BroadcastMessageText(const std::string& memo, TDateTime now) {
    return memo + "\r\n" + std::string(45, '_') + "\r\n" + DateTimeToStr(now);
}

// Depends on nothing but the selection passed in. UpdateCommandStates uses it to enable the
// actions and the click handlers ask it again before acting, so a rule changed here holds for
// both.
TAdminCommandStates AdminCommandStates(const TAdminSelection& selection) {
    TAdminCommandStates states;
    states.Connected = selection.Connected;
    // Without a connection the database is dropped, and the states that depend on it keep their
    // initial values.
    const TDbInfo* db = selection.Connected ? selection.Db : nullptr;
    if (db) {
        // Removing from the list needs a closed database and closing needs an open one, so the two
        // commands are never enabled together.
        states.DetachDb = !db->Opened;
        states.Properties = true;
        states.ChangeGenerator = !db->ReadOnly;
        // Only a binding to another server can be cleared. With server A, a database bound to B
        // shows the command, while one bound to A or to nothing hides it; a read-only database
        // bound to B shows it disabled.
        states.ClearBindVisible = !db->BoundServerID.empty() && db->BoundServerID != selection.ServerID;
        states.ClearBind = states.ClearBindVisible && !db->ReadOnly;
        states.CloseDb = db->Opened;
    }
    states.CloseConnection = selection.Connected && selection.ConnectionSelected;
    return states;
}

} // namespace adminmain

// ---- the window

TAdcAdminMainForm::TAdcAdminMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("AdcAdminMainForm");
    resize(720, 460);
    // Not where the window system would cascade it: wholly on the screen.
    CentreFormOnWorkArea(this);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* dbPane = new QGroupBox(QString::fromUtf8("Базы данных"), splitter);
    DbList = new QListWidget(dbPane);
    DbList->setObjectName("DbList");
    DbList->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(dbPane))->addWidget(DbList);
    auto* connectionPane = new QGroupBox(QString::fromUtf8("Соединения"), splitter);
    ConnectionTree = new QTreeWidget(connectionPane);
    ConnectionTree->setObjectName("ConnectionTree");
    ConnectionTree->setHeaderHidden(true);
    ConnectionTree->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(connectionPane))->addWidget(ConnectionTree);
    setCentralWidget(splitter);
    ToolBar = addToolBar(QString::fromUtf8("Панель инструментов"));
    ToolBar->setObjectName("ToolBar");
    statusBar()->setObjectName("StatusBar");

    // Must follow the creation of ToolBar, which it fills, and precede the handlers and the first
    // update, which use the actions and popups it makes.
    BuildMenus();

    // The filter tells which pane has the focus and catches the keys that stand for commands.
    for (QWidget* pane : {static_cast<QWidget*>(DbList), static_cast<QWidget*>(ConnectionTree)})
        pane->installEventFilter(this);
    // A new selection asks for a full refresh. RefreshLists blocks the signals of both widgets
    // while it restores the selection; otherwise every refresh would post the next one.
    connect(DbList, &QListWidget::currentItemChanged, this, [this] { PostUpdate(); });
    connect(ConnectionTree, &QTreeWidget::currentItemChanged, this, [this] { PostUpdate(); });
    // A double click obeys the same state as the menu command and does nothing while properties
    // are unavailable.
    connect(DbList, &QListWidget::itemDoubleClicked, this, [this] {
        if (PropertiesAction->isEnabled()) PropertiesClick();
    });
    DbList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget Qt gives the position in viewport coordinates, so it is mapped
    // through the viewport and not through the list itself.
    connect(DbList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { DbPopup->popup(DbList->viewport()->mapToGlobal(at)); });
    ConnectionTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ConnectionTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ConnectionPopup->popup(ConnectionTree->viewport()->mapToGlobal(at));
    });

    // The timer runs for the life of the window. KeepConnection returns at once when there is no
    // server, so connecting and disconnecting need not start or stop it.
    keeper_ = new QTimer(this);
    keeper_->setInterval(AdminKeepConnectionInterval);
    connect(keeper_, &QTimer::timeout, this, [this] { KeepConnection(); });
    keeper_->start();

    // Without an application object the thread's current queue is used. If there is none either,
    // window_ stays null and PostUpdate and PostConnectCommand do nothing.
    TMessageQueue* queue = ApplicationExists() ? &Application().MessageQueue() : TMessageQueue::Current();
    if (queue)
        window_ =
            std::make_unique<TMessageWindow>(*queue, [this](uint32_t msg, WPARAM wParam, LPARAM lParam) {
                return WindowProc(msg, wParam, lParam);
            });
    SetDisconnectedCaption();
    // Has to come after window_ is made, since a request without it is dropped. This first update
    // also brings the actions to their unconnected state.
    PostUpdate();
}

// The message window goes first, so that no posted refresh reaches a form that is being taken
// apart. Next the client's handlers are cleared, because they capture this and the client may be
// held elsewhere.
TAdcAdminMainForm::~TAdcAdminMainForm() {
    window_.reset();
    if (client_) {
        client_->Set_OnDisconnect({});
        client_->Set_OnMessage({});
    }
    // Released in the reverse of the order they were obtained: the administration object, the
    // server it came from, then the client.
    admin_ = nullptr;
    server_ = nullptr;
    client_ = nullptr;
    // Clearing the lists changes the current item; with signals blocked that does not run the
    // selection handlers during destruction.
    const QSignalBlocker blockList(DbList);
    const QSignalBlocker blockTree(ConnectionTree);
    DbList->clear();
    ConnectionTree->clear();
}

// The form owns the action through its parent. A null command leaves the action unconnected, for
// the caller to connect to something that is not a command of this form.
QAction* TAdcAdminMainForm::NewAction(const char* caption, void (TAdcAdminMainForm::*command)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    if (command) connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return action;
}

// Makes the actions first and then places them. Menus, toolbar and popups share the same action
// objects, so enabling one in UpdateCommandStates switches it everywhere it appears.
void TAdcAdminMainForm::BuildMenus() {
    ConnectAction = NewAction("&Соединиться...", &TAdcAdminMainForm::ConnectClick);
    DisconnectAction = NewAction("&Отсоединиться", &TAdcAdminMainForm::Disconnect);
    StopAction = NewAction("Ос&тановить", &TAdcAdminMainForm::StopClick);
    RefreshAction = NewAction("Об&новить...", &TAdcAdminMainForm::PostUpdate);
    RefreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    ParamsAction = NewAction("Параметры ...", &TAdcAdminMainForm::ParamsClick);
    BroadcastAction = NewAction("Сообщение пользователям...", &TAdcAdminMainForm::BroadcastClick);
    // Connected separately below, because QWidget::close returns bool and does not fit the command
    // pointer type of NewAction.
    ExitAction = NewAction("Вы&ход", nullptr);
    ExitAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(ExitAction, &QAction::triggered, this, &QWidget::close);
    HelpContentsAction = NewAction("&Содержание...", nullptr);
    HelpContentsAction->setShortcut(QKeySequence(Qt::Key_F1));
    // The help's start page, as the desktop program's help command opens it.
    connect(HelpContentsAction, &QAction::triggered, this, [] { RunHandlingErrors([] { WhatsThis().ShowTopic(""); }); });
    AboutAction = NewAction("&О программе...", &TAdcAdminMainForm::AboutClick);
    CreateDbAction = NewAction("Создать новую", &TAdcAdminMainForm::CreateDbClick);
    AttachDbAction = NewAction("Подключить существующую", &TAdcAdminMainForm::AttachDbClick);
    AddDbAction = NewAction("&Добавить в список...", &TAdcAdminMainForm::AddDbClick);
    AddDbAction->setShortcut(QKeySequence(Qt::Key_Insert));
    AddDbAction->setVisible(false);
    AddDbAction->setEnabled(false);
    DetachDbAction = NewAction("&Удалить из списка", &TAdcAdminMainForm::DetachDbClick);
    CloseDbAction = NewAction("&Закрыть базу", &TAdcAdminMainForm::CloseDbClick);
    ChangeGeneratorAction = NewAction("Сменить генератор", &TAdcAdminMainForm::ChangeGeneratorClick);
    ClearBindAction = NewAction("Удалить привязку к серверу", &TAdcAdminMainForm::ClearBindClick);
    PropertiesAction = NewAction("&Свойства...", &TAdcAdminMainForm::PropertiesClick);
    // A second action for the toolbar with the same command; its state has to be set along with
    // that of PropertiesAction.
    ToolbarPropertiesAction = NewAction("&Свойства...", &TAdcAdminMainForm::PropertiesClick);
    CloseConnectionAction = NewAction("&Закрыть", &TAdcAdminMainForm::CloseConnectionClick);

    ServerMenu = menuBar()->addMenu(QString::fromUtf8("&Сервер"));
    ServerMenu->addActions({ConnectAction, DisconnectAction, StopAction});
    ServerMenu->addSeparator();
    ServerMenu->addActions({RefreshAction, ParamsAction, BroadcastAction});
    ServerMenu->addSeparator();
    ServerMenu->addAction(ExitAction);
    DatabaseMenu = menuBar()->addMenu(QString::fromUtf8("&База данных"));
    DatabaseMenu->addActions({CreateDbAction, AttachDbAction, AddDbAction, DetachDbAction, CloseDbAction});
    DatabaseMenu->addSeparator();
    DatabaseMenu->addActions({ChangeGeneratorAction, ClearBindAction});
    DatabaseMenu->addSeparator();
    DatabaseMenu->addAction(PropertiesAction);
    ConnectionMenu = menuBar()->addMenu(QString::fromUtf8("С&оединение"));
    ConnectionMenu->addAction(CloseConnectionAction);
    HelpMenu = menuBar()->addMenu(QString::fromUtf8("&Помощь"));
    HelpMenu->addActions({HelpContentsAction, AboutAction});

    ToolBar->addActions({ConnectAction, DisconnectAction, StopAction, RefreshAction});
    ToolBar->addSeparator();
    ToolBar->addActions({ToolbarPropertiesAction, CloseConnectionAction});

    // The icon theme's image of each command.
    const std::pair<QAction*, const char*> images[] = {
        {ConnectAction, "network-connect"},
        {DisconnectAction, "network-disconnect"},
        {StopAction, "process-stop"},
        {RefreshAction, "view-refresh"},
        {ParamsAction, "configure"},
        {BroadcastAction, "mail-send"},
        {ExitAction, "application-exit"},
        {HelpContentsAction, "help-contents"},
        {AboutAction, "help-about"},
        {CreateDbAction, "document-new"},
        {AttachDbAction, "document-open"},
        {AddDbAction, "list-add"},
        {DetachDbAction, "list-remove"},
        {CloseDbAction, "document-close"},
        {ChangeGeneratorAction, "code-variable"},
        {ClearBindAction, "edit-clear"},
        {PropertiesAction, "document-properties"},
        {ToolbarPropertiesAction, "document-properties"},
        {CloseConnectionAction, "dialog-close"},
    };
    for (const auto& [action, name] : images) action->setIcon(ThemeIcon(name));

    DbPopup = new QMenu(this);
    DbPopup->addActions({PropertiesAction, DetachDbAction, CloseDbAction});
    // The default entry is the one a double click on the list runs, and Qt marks it in the menu.
    DbPopup->setDefaultAction(PropertiesAction);
    ConnectionPopup = new QMenu(this);
    ConnectionPopup->addAction(CloseConnectionAction);
}

// Exceptions end here, since Qt does not support them passing through its event dispatch. A return
// inside the command leaves only the lambda, so a handler must not put further steps after the
// Guarded call if they depend on its success.
template <class F> void TAdcAdminMainForm::Guarded(F&& command) {
    try {
        command();
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// ---- connection

void TAdcAdminMainForm::SetDisconnectedCaption() {
    setWindowTitle(QString::fromUtf8(AdminTitleNotConnected));
    if (ApplicationExists()) Application().SetTitle(AdminTitleNotConnected);
}

// The client and the server are both made before Attach is called. If either step throws, the
// window still holds its former connection, and the error goes to the caller.
void TAdcAdminMainForm::Connect(const std::string& host, bool startLocal) {
    ComPtr<IKorvoClient> client;
    CreateKorvoClient(host, AdminDefaultServerPort, {}, true, 30000, 10000, startLocal, client);
    const ComPtr<IKorvoServer> server = client->CreateKorvoServer();
    Attach(client, server, host);
}

void TAdcAdminMainForm::Attach(const ComPtr<IKorvoClient>& client, const ComPtr<IKorvoServer>& server,
                               const std::string& host) {
    // The former client must no longer call this form: a late disconnect or message from it would
    // otherwise be taken for an event of the new connection.
    if (client_) {
        client_->Set_OnDisconnect({});
        client_->Set_OnMessage({});
    }
    if (client) {
        // A plain pointer that serves only to recognise the client later. A counted reference
        // captured here would let the client keep itself alive through its own handler.
        IKorvoClient* const made = client.Get();
        client->Set_OnDisconnect([this, made](TClientSide&) {
            // Released after the client's own handler has returned.
            QMetaObject::invokeMethod(
                this,
                [this, made] {
                    // Between the event and this queued call the window may have attached another
                    // client or disconnected. The event is then out of date and is ignored.
                    if (client_.Get() == made) Reconnect();
                },
                Qt::QueuedConnection);
        });
        // Only the size of the data is passed on; the bytes are not copied or looked at.
        client->Set_OnMessage(
            [this](TClientSide&, int32_t receiver, int32_t command, const std::vector<uint8_t>& data) {
                ServerMessage(receiver, command, static_cast<int32_t>(data.size()));
            });
    }
    // The administration object belongs to the former server, so it cannot be kept. The next
    // command that needs one asks for it again.
    admin_ = nullptr;
    client_ = client;
    server_ = server;
    host_ = host;
    // Starts the time that Reconnect compares with AdminRefusedConnectionTime, so it has to be set
    // anew for each connection.
    connectedAt_ = std::chrono::steady_clock::now();
    // Needs server_ already set. It swallows its errors, so a server that does not give its
    // parameters still counts as attached.
    ReadServerParams();
    // An empty host stands for the local server.
    const std::string caption = host.empty() ? std::string(AdminTitleLocal) : AdminTitleRemotePrefix + host;
    setWindowTitle(QString::fromStdString(caption));
    if (ApplicationExists()) Application().SetTitle(caption);
    AddRecentHost(host);
    PostUpdate();
}

void TAdcAdminMainForm::ReadServerParams() {
    try {
        TAdminRequest request(server_.Get());
        const ComPtr<TXmlDElement> params = request.Requests.GetServerParams();
        if (params) {
            // Each value falls back on the one already held when its attribute is absent or
            // unreadable. The identifier matters beyond display: the selection carries it to
            // decide whether a database is bound to another server.
            serverId_ = params->GetAttributeDef("ID", serverId_);
            serverVersion_ = StrToIntDef(params->GetAttributeDef("Version", ""), serverVersion_);
            const std::string startTime = params->GetAttributeDef("StartTime", "");
            if (!startTime.empty()) serverStartTime_ = XStrToDateTime(startTime).AsDate();
        }
        ToolBar->setToolTip(QString());
    } catch (const std::exception&) {
        // read silently: the previous values stay
    }
}

void TAdcAdminMainForm::Disconnect() {
    // Cleared before the release, so that the disconnect caused by letting the client go does not
    // lead to Reconnect. With nothing connected the whole method does no harm and only sets the
    // caption and asks for a refresh.
    if (client_) {
        client_->Set_OnDisconnect({});
        client_->Set_OnMessage({});
    }
    admin_ = nullptr;
    server_ = nullptr;
    client_ = nullptr;
    SetDisconnectedCaption();
    PostUpdate();
}

// Tries once to make a lost connection again, and only if no administration object was held and
// the connection lasted at least 500 ms. One that ends 200 ms after Attach is given up, while one
// that ends after 3 s is tried again. Attach restarts the time, so a server that accepts and drops
// at once does not cause an endless loop.
void TAdcAdminMainForm::Reconnect() {
    if (!admin_ && std::chrono::steady_clock::now() - connectedAt_ >= AdminRefusedConnectionTime) {
        try {
            // The host goes by reference down to Attach, which then assigns host_ to itself;
            // std::string allows that. False is passed for startLocal, unlike a connection the
            // user asks for.
            Connect(host_, false);
            return;
        } catch (const std::exception&) {
            // The server is gone: the window is left unconnected.
        }
    }
    // Reached both when the connection is not to be made again and when the attempt failed.
    Disconnect();
}

void TAdcAdminMainForm::SetKeepConnectionInterval(std::chrono::milliseconds interval) {
    // Qt restarts the count when the interval of a running timer is set, so the next call comes a
    // full new interval from now.
    keeper_->setInterval(interval);
}

void TAdcAdminMainForm::KeepConnection() {
    // No call is made while an administration object is held, the same state in which Reconnect
    // does not connect again.
    if (!server_ || admin_) return;
    try {
        // The answer is not used; the call is made so that a broken connection comes to light
        // while the user is idle.
        server_->GetVersion();
    } catch (const std::exception&) {
        // A lost connection tells through its disconnect event.
    }
}

// True means that admin_ is set. The object is kept until Attach or Disconnect drops it, so one
// connection normally asks for it only once; a refusal returns false and the calling command ends
// without a message.
bool TAdcAdminMainForm::EnsureConnection() {
    if (admin_) return true;
    if (!server_) return false;
    // The local reference keeps the server alive while the dialog is open, even if Disconnect
    // clears server_. It also makes the comparison below reliable, because the address cannot be
    // taken by a new server meanwhile.
    const ComPtr<IKorvoServer> server = server_;
    ComPtr<IKorvoServerAdminObject> admin = QueryAdminObject(*server);
    if (!admin) return false;
    // The connection may have ended while the password was asked.
    if (server_.Get() != server.Get()) return false;
    admin_ = std::move(admin);
    return true;
}

// ---- updates

void TAdcAdminMainForm::PostUpdate() {
    // Requests made before the message is handled fold into one: the first posts it and the others
    // return here until WindowProc clears the flag.
    if (!window_ || updatePosted_) return;
    updatePosted_ = true;
    window_->Post(WM_KorvoServerAdminRefreshUi());
}

void TAdcAdminMainForm::PostConnectCommand() {
    // Posted rather than called, so the connection dialog opens from the message loop and not
    // inside the caller.
    if (window_) window_->Post(WM_KorvoServerAdminCommand());
}

// A message for receiver 0 means that the lists may have changed, whatever its command; those for
// other receivers are ignored.
void TAdcAdminMainForm::ServerMessage(int32_t receiver, int32_t, int32_t) {
    if (receiver == 0) PostUpdate();
}

LRESULT TAdcAdminMainForm::WindowProc(uint32_t msg, WPARAM, LPARAM) {
    if (msg == WM_KorvoServerAdminCommand()) {
        ConnectClick();
    } else if (msg == WM_KorvoServerAdminRefreshUi()) {
        // Cleared before the rebuild, so that a change that arrives while the lists are being read
        // posts another refresh and is not lost.
        updatePosted_ = false;
        ++refreshCount_;
        Guarded([this] { RefreshLists(); });
        // Runs even if the refresh failed, as Guarded has dealt with the error. By now rebuilding_
        // is false again, without which this call would return at once.
        UpdateCommandStates();
    }
    return 0;
}

// Rereads both lists from the server and puts the selection back. Every pointer obtained earlier
// from SelectedDb, SelectedConnection or Selection is invalid afterwards, so commands copy what
// they need before they open a dialog.
void TAdcAdminMainForm::RefreshLists() {
    const TDbInfo* selectedDb = SelectedDb();
    // Copied now, because selectedDb points into databases_, which is emptied below.
    const std::string keptDbId = selectedDb ? selectedDb->DbID : std::string();
    const int keptIndex =
        DbList->currentItem() && DbList->currentItem()->isSelected() ? DbList->currentRow() : -1;
    const TConnectionInfo* selectedConnection = SelectedConnection();
    // The number is copied for the same reason; -1 is used when no connection is selected.
    const int32_t keptConnection = selectedConnection ? selectedConnection->Connection : -1;

    // The destructor restores drawing and the flag on every way out, including a server call that
    // throws. It is declared before the signal blockers, so the signals are released first and the
    // flag is reset last.
    struct TRebuild {
        TAdcAdminMainForm& Form;
        explicit TRebuild(TAdcAdminMainForm& form) : Form(form) {
            Form.rebuilding_ = true;
            Form.DbList->setUpdatesEnabled(false);
            Form.ConnectionTree->setUpdatesEnabled(false);
        }
        ~TRebuild() {
            Form.DbList->setUpdatesEnabled(true);
            Form.ConnectionTree->setUpdatesEnabled(true);
            Form.rebuilding_ = false;
        }
    } rebuild(*this);
    const QSignalBlocker blockList(DbList);
    const QSignalBlocker blockTree(ConnectionTree);
    // Items and entries are emptied together, since the index kept in an item means nothing
    // without its entry.
    DbList->clear();
    ConnectionTree->clear();
    databases_.clear();
    connections_.clear();
    // Without a server both panes stay empty, which is how the window looks after Disconnect.
    if (!server_) return;

    const Variant databases = server_->GetDatabases();
    QListWidgetItem* chosen = nullptr;
    for (int64_t i = 0; i < databases.ElementCount(); ++i) {
        auto db = std::make_unique<TDbInfo>(databases.GetElementAt(i));
        auto* item = new QListWidgetItem(QString::fromStdString(db->Caption), DbList);
        const int image = adminmain::DbImageIndex(*db);
        // Taken before the entry is appended, so the size is the index the entry is about to get:
        // 0 for the first database, 1 for the second.
        item->setData(AdminEntryRole, int(databases_.size()));
        item->setData(AdminImageRole, image);
        item->setIcon(AdminDbIcon(image));
        if (!chosen && !keptDbId.empty() && db->DbID == keptDbId) chosen = item;
        databases_.push_back(std::move(db));
    }
    // The selected database has gone, so the selection goes to the entry now at its row, or to the
    // last one. With row 4 selected and three databases left, the clamp gives row 2. If nothing
    // was selected, nothing is chosen.
    if (!chosen && DbList->count() > 0 && keptIndex >= 0)
        chosen = DbList->item(std::clamp(keptIndex, 0, DbList->count() - 1));
    if (chosen) {
        DbList->setCurrentItem(chosen);
        chosen->setSelected(true);
        DbList->scrollToItem(chosen);
    }

    const Variant rows = server_->GetConnectionInfo();
    QTreeWidgetItem* chosenNode = nullptr;
    for (int64_t i = 0; i < rows.ElementCount(); ++i) {
        auto connection = std::make_unique<TConnectionInfo>(rows.GetElementAt(i));
        // The identifiers are compared without regard to case when a connection is matched to its
        // database.
        const auto db = std::find_if(databases_.begin(), databases_.end(), [&](const auto& entry) {
            return AnsiSameText(entry->DbID, connection->DbID);
        });
        // A connection whose database is not in the list has no node to hang under and is left out
        // of connections_ too.
        if (db == databases_.end()) continue;
        const int dbIndex = int(db - databases_.begin());
        QTreeWidgetItem* dbNode = nullptr;
        // A database node is made with its first connection. The tree therefore shows only
        // databases in use, in the order their connections arrive, and StopClick can take a
        // non-empty tree to mean that clients are connected.
        for (int n = 0; n < ConnectionTree->topLevelItemCount() && !dbNode; ++n)
            if (ConnectionTree->topLevelItem(n)->data(0, AdminEntryRole).toInt() == dbIndex)
                dbNode = ConnectionTree->topLevelItem(n);
        if (!dbNode) {
            dbNode = new QTreeWidgetItem(ConnectionTree, {QString::fromStdString((*db)->Caption)});
            dbNode->setData(0, AdminEntryRole, dbIndex);
            dbNode->setData(0, AdminIsConnectionRole, false);
            dbNode->setIcon(0, AdminDbIcon(adminmain::DbImageIndex(**db)));
            // Qt expands only an item that is already in a tree; the constructor above has put it
            // there.
            dbNode->setExpanded(true);
        }
        auto* node = new QTreeWidgetItem(dbNode, {QString::fromStdString(connection->UserName)});
        // This index refers to connections_, while that of a database node refers to databases_.
        // AdminIsConnectionRole tells them apart, so both must be set.
        node->setData(0, AdminEntryRole, int(connections_.size()));
        node->setData(0, AdminIsConnectionRole, true);
        node->setIcon(0, ThemeIcon("user-identity"));
        node->setToolTip(0, QString::fromStdString(adminmain::ConnectionInfoTip(*connection)));
        if (connection->Connection == keptConnection) chosenNode = node;
        connections_.push_back(std::move(connection));
    }
    // The kept connection has ended or there was none, so the first connection of the first
    // database is taken. Unlike the database list, a tree with entries thus gets a selection even
    // if it had none.
    if (!chosenNode && ConnectionTree->topLevelItemCount() > 0 &&
        ConnectionTree->topLevelItem(0)->childCount() > 0)
        chosenNode = ConnectionTree->topLevelItem(0)->child(0);
    if (chosenNode) {
        ConnectionTree->setCurrentItem(chosenNode);
        ConnectionTree->scrollToItem(chosenNode);
    }
    // The tips as they stand after the rebuild.
    for (int i = 0; i < DbList->count(); ++i)
        DbList->item(i)->setToolTip(QString::fromStdString(DbTip(DbList->item(i))));
    // The tip of a database node states the number of its children, which is complete only after
    // all connections have been added.
    for (int n = 0; n < ConnectionTree->topLevelItemCount(); ++n) {
        QTreeWidgetItem* dbNode = ConnectionTree->topLevelItem(n);
        dbNode->setToolTip(0, QString::fromStdString(ConnectionTip(dbNode)));
    }
}

// The current item may be unselected in Qt, so both are checked. The pointer belongs to databases_
// and is valid until the next refresh; null means no selection.
const TDbInfo* TAdcAdminMainForm::SelectedDb() const {
    const QListWidgetItem* item = DbList->currentItem();
    if (!item || !item->isSelected()) return nullptr;
    const int index = item->data(AdminEntryRole).toInt();
    return index >= 0 && size_t(index) < databases_.size() ? databases_[size_t(index)].get() : nullptr;
}

const TConnectionInfo* TAdcAdminMainForm::SelectedConnection() const {
    const QTreeWidgetItem* node = ConnectionTree->currentItem();
    // A database node is not a connection, and its index belongs to the other list, so it has to
    // be rejected before the index is used.
    if (!node || !node->data(0, AdminIsConnectionRole).toBool()) return nullptr;
    const int index = node->data(0, AdminEntryRole).toInt();
    return index >= 0 && size_t(index) < connections_.size() ? connections_[size_t(index)].get() : nullptr;
}

// Only the pane that last had the focus contributes. With the database pane active, the connection
// selected in the tree does not enable its closing, and the reverse holds for a database.
adminmain::TAdminSelection TAdcAdminMainForm::Selection() const {
    adminmain::TAdminSelection selection;
    selection.Connected = Connected();
    selection.ServerID = serverId_;
    if (!selection.Connected) return selection;
    if (activePane_ == TAdminPane::Databases) selection.Db = SelectedDb();
    if (activePane_ == TAdminPane::Connections)
        selection.ConnectionSelected = SelectedConnection() != nullptr;
    return selection;
}

void TAdcAdminMainForm::SetActivePane(TAdminPane pane) {
    activePane_ = pane;
    PostUpdate();
}

void TAdcAdminMainForm::UpdateCommandStates() {
    // During a rebuild items and entries do not match yet; WindowProc calls again when the lists
    // are complete.
    if (rebuilding_) return;
    const adminmain::TAdminCommandStates states = adminmain::AdminCommandStates(Selection());
    // These depend on the connection alone. ConnectAction is not among them and stays enabled, so
    // the user can go straight to another server.
    for (QAction* action : {DisconnectAction, StopAction, RefreshAction, ParamsAction, BroadcastAction,
                            CreateDbAction, AttachDbAction})
        action->setEnabled(states.Connected);
    AddDbAction->setEnabled(false);
    AddDbAction->setVisible(false);
    DetachDbAction->setEnabled(states.DetachDb);
    PropertiesAction->setEnabled(states.Properties);
    ToolbarPropertiesAction->setEnabled(states.Properties);
    ChangeGeneratorAction->setEnabled(states.ChangeGenerator);
    ClearBindAction->setEnabled(states.ClearBind);
    ClearBindAction->setVisible(states.ClearBindVisible);
    CloseDbAction->setEnabled(states.CloseDb);
    CloseConnectionAction->setEnabled(states.CloseConnection);
    // Taken from the list directly and not from Selection, so the error text of the selected
    // database stays in the status bar when the tree is the active pane.
    const TDbInfo* db = SelectedDb();
    statusBar()->showMessage(db ? QString::fromStdString(db->ErrorText) : QString());
}

// Needs connections_ to be complete for the count, so RefreshLists sets these tips last. A null
// item or an index outside the list gives an empty tip.
std::string TAdcAdminMainForm::DbTip(const QListWidgetItem* item) const {
    const int index = item ? item->data(AdminEntryRole).toInt() : -1;
    if (index < 0 || size_t(index) >= databases_.size()) return {};
    const TDbInfo& db = *databases_[size_t(index)];
    const auto users = std::count_if(connections_.begin(), connections_.end(),
                                     [&](const auto& connection) { return connection->DbID == db.DbID; });
    return adminmain::DbInfoTip(db, int(users), Now());
}

std::string TAdcAdminMainForm::ConnectionTip(const QTreeWidgetItem* node) const {
    if (!node) return {};
    // For a database node the children are its connections, so their number is the number of
    // users.
    if (!node->data(0, AdminIsConnectionRole).toBool())
        return "Пользователей: " + std::to_string(node->childCount());
    const int index = node->data(0, AdminEntryRole).toInt();
    if (index < 0 || size_t(index) >= connections_.size()) return {};
    return adminmain::ConnectionInfoTip(*connections_[size_t(index)]);
}

bool TAdcAdminMainForm::eventFilter(QObject* watched, QEvent* event) {
    const TAdminPane pane = watched == DbList           ? TAdminPane::Databases
                            : watched == ConnectionTree ? TAdminPane::Connections
                                                        : TAdminPane::None;
    if (pane != TAdminPane::None) {
        if (event->type() == QEvent::FocusIn) {
            SetActivePane(pane);
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus does not clear the active pane. Opening a menu takes the focus, and
            // its commands must still apply to the pane the user came from.
            PostUpdate();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            QAction* action = nullptr;
            if (pane == TAdminPane::Databases && key == Qt::Key_Delete) action = DetachDbAction;
            if (pane == TAdminPane::Databases && (key == Qt::Key_Return || key == Qt::Key_Enter))
                action = PropertiesAction;
            if (pane == TAdminPane::Connections && key == Qt::Key_Delete) action = CloseConnectionAction;
            if (action) {
                // The key is consumed even when the action is disabled, so the widget does not
                // handle Enter or Delete in its own way as well.
                if (action->isEnabled()) action->trigger();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- commands

void TAdcAdminMainForm::ConnectClick() {
    Guarded([this] {
        std::string host;
        if (!ShowConnectDialog("Присоединение к серверу данных", host)) return;
        // Begun only after the dialog has closed. If Connect throws, the operation ends during
        // unwinding, before Guarded shows the error.
        const TAdminLongOperation operation("Происходит присоединение к серверу данных");
        Connect(host);
    });
}

void TAdcAdminMainForm::StopClick() {
    Guarded([this] {
        if (!Connected()) return;
        // One question: the warning, when clients are connected, asks it too.
        if (!AskYesNo(ConnectionTree->topLevelItemCount() > 0 ? AdminStopWarning : AdminStopQuestion)) return;
        // The administration object is asked for only after the user has confirmed, so a refused
        // question does not lead to a password dialog.
        if (!EnsureConnection()) return;
        admin_->Shutdown(); // its answer is not awaited
        // Leaves the server at once and clears the handlers, so the end of its connection does not
        // start Reconnect.
        Disconnect();
    });
}

void TAdcAdminMainForm::ParamsClick() {
    Guarded([this] {
        // The order matters: with no connection the second test is not made and nothing is asked
        // of the user.
        if (!Connected() || !EnsureConnection()) return;
        TAdminRequest request(server_.Get());
        const ComPtr<TXmlDElement> params = request.Requests.GetServerParams();
        // The parameters go back in the same element they were read into, and only when the dialog
        // returns true.
        if (params && EditServerParams(admin_.Get(), params.Get()))
            request.Requests.SetServerParams(params.Get());
    });
}

void TAdcAdminMainForm::BroadcastClick() {
    Guarded([this] {
        if (!Connected() || !EnsureConnection()) return;
        std::string memo;
        if (!QueryBroadcastMessage(memo)) return;
        // Bound after the text has been entered, so the record is held only for the call itself.
        TAdminRequest request(server_.Get());
        request.Requests.BroadcastUserMessage(adminmain::BroadcastMessageText(memo, Now()));
    });
}

void TAdcAdminMainForm::AboutClick() {
    Guarded([] { ShowAboutBox(); });
}

void TAdcAdminMainForm::CreateDbClick() {
    Guarded([this] {
        // Both objects are passed on as counted references, which keeps them alive in the form
        // independently of this window.
        if (Connected() && EnsureConnection()) ShowCreateDbForm(server_, admin_);
    });
}

void TAdcAdminMainForm::AttachDbClick() {
    Guarded([this] {
        if (Connected() && EnsureConnection()) ShowAttachDbForm(server_, admin_);
    });
}

void TAdcAdminMainForm::AddDbClick() {
    Guarded([this] {
        if (AddDbAction->isEnabled() && EnsureConnection())
            RunAddDbLinkWizard(host_.empty(), server_, admin_);
    });
}

void TAdcAdminMainForm::DetachDbClick() {
    Guarded([this] {
        const adminmain::TAdminSelection selection = Selection();
        // The rule is checked again on the present selection, because the action shows the state
        // of the last update. A true DetachDb also proves that selection.Db is not null.
        if (!adminmain::AdminCommandStates(selection).DetachDb) return;
        const TDbInfo db = *selection.Db; // the lists may be rebuilt while a question is open
        if (!EnsureConnection()) return;
        if (!AskYesNo("Удалить базу данных " + db.Caption + " из списка. Вы уверены?")) return;
        admin_->DetachDatabase(db.DbID);
    });
}

void TAdcAdminMainForm::CloseDbClick() {
    Guarded([this] {
        const adminmain::TAdminSelection selection = Selection();
        if (!adminmain::AdminCommandStates(selection).CloseDb) return;
        // A full copy, since the password dialog and the question below run a message loop in
        // which a refresh may free the entry.
        const TDbInfo db = *selection.Db;
        // Counted before the dialogs, while connections_ still matches the selection. The warning
        // is asked only when someone uses the database; an unused one is closed without a
        // question.
        const bool used = std::any_of(connections_.begin(), connections_.end(),
                                      [&](const auto& connection) { return connection->DbID == db.DbID; });
        if (!EnsureConnection()) return;
        if (used && !AskYesNo(AdminCloseDbWarning)) return;
        TAdminRequest request(server_.Get());
        request.Requests.CloseDb(db.DbID);
    });
}

void TAdcAdminMainForm::ChangeGeneratorClick() {
    Guarded([this] {
        const adminmain::TAdminSelection selection = Selection();
        if (!adminmain::AdminCommandStates(selection).ChangeGenerator) return;
        // The identifier is all the request needs, and it must be copied before the dialogs, after
        // which selection.Db may point to a freed entry.
        const std::string dbId = selection.Db->DbID;
        if (!EnsureConnection()) return;
        // No is made the default button, so pressing Enter by habit does not change the generator.
        if (ShowMessageBox(AdminChangeGeneratorQuestion, "Предупреждение",
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return;
        TAdminRequest request(server_.Get());
        request.Requests.ChangeDbGenerator(dbId);
    });
}

void TAdcAdminMainForm::ClearBindClick() {
    Guarded([this] {
        const adminmain::TAdminSelection selection = Selection();
        // True only for a database that is bound to another server and is not read-only. No
        // question follows, so this test and the password are all that precede the request.
        if (!adminmain::AdminCommandStates(selection).ClearBind) return;
        const std::string dbId = selection.Db->DbID;
        if (!EnsureConnection()) return;
        TAdminRequest request(server_.Get());
        request.Requests.ClearBindDbToServer(dbId);
    });
}

void TAdcAdminMainForm::PropertiesClick() {
    Guarded([this] {
        const adminmain::TAdminSelection selection = Selection();
        if (!adminmain::AdminCommandStates(selection).Properties) return;
        // Properties keeps a reference for as long as its dialogs are open, so it is given this
        // copy and not the list's entry.
        const TDbInfo db = *selection.Db;
        if (!EnsureConnection()) return;
        Properties(db);
    });
}

// A KorvoDb element in the extra information selects the newer properties dialog; without one the
// location text and the extra information are edited and written back separately.
void TAdcAdminMainForm::Properties(const TDbInfo& db) {
    const TXmlDElement* extra = db.ExtraInfo->GetDocumentElement();
    if (const TXmlDElement* korvoDb = AdminChildElement(*extra, "KorvoDb")) {
        bool changed = false;
        // The notice concerns only a change to an open database, which goes on working with the
        // old properties until it is opened again.
        if (EditKorvoDbProperties(server_, admin_, db.DbID, changed, *korvoDb, db.Caption) && changed &&
            db.Opened)
            ShowMessageBox(AdminPropertiesLaterText, "Внимание", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // An older database: its location text, the journals and the attribute
    // location, edited on a copy of the extra information.
    const ComPtr<TXmlDDocument> copy = NewXmlDocument("windows-1251");
    // A deep clone is needed because copying a TDbInfo copies only the reference to its document.
    // Edits made in the original would show in the list's entry even after the dialog is
    // cancelled.
    const ComPtr<TXmlDNode> root = extra->CloneNode(true);
    copy->AppendChild(root.Get());
    // The clone of an element is an element, so the static cast holds.
    auto& copyRoot = static_cast<TXmlDElement&>(*root);
    TXmlDElement* semLocation = AdminChildElement(copyRoot, "sem-location");
    if (!semLocation) {
        const ComPtr<TXmlDElement> made(new TXmlDElement("sem-location"));
        copyRoot.AppendChild(made.Get());
        // The local reference ends with this block; the element lives on because copyRoot now
        // holds it.
        semLocation = made.Get();
    }
    // The vector refers to the elements in the copy, not to duplicates, so what the dialog changes
    // inside them is sent with the document below.
    std::vector<ComPtr<TXmlDElement>> logs;
    for (TXmlDNode* node : *copyRoot.ChildNodes())
        if (auto* element = dynamic_cast<TXmlDElement*>(node); element && element->TagName() == "log")
            logs.emplace_back(element);
    std::string caption = db.Caption;
    std::string location = db.Location;
    // A function rather than the object, because the connection may be replaced while the dialog
    // is open. It gives the administration object valid at the time of the call, or nil when it
    // cannot be had.
    const auto getAdmin = [this]() -> ComPtr<IKorvoServerAdminObject> {
        return EnsureConnection() ? admin_ : ComPtr<IKorvoServerAdminObject>();
    };
    if (!EditDbProperties(server_, db.DbID, caption, logs, *semLocation, location, getAdmin)) return;
    // Asked again because admin_ may have been dropped while the dialog was open.
    if (!EnsureConnection()) return;
    // Caption and location are written first and the extra information by a second call. The two
    // are not one step: if the second throws, the first has already taken effect.
    admin_->UpdateDatabase(db.DbID, caption, location);
    TAdminRequest request(server_.Get());
    request.Requests.SetExtraDbInformation(db.DbID, *copy);
}

void TAdcAdminMainForm::CloseConnectionClick() {
    Guarded([this] {
        if (!adminmain::AdminCommandStates(Selection()).CloseConnection) return;
        // The state just checked proves that a connection is selected, so the pointer is not null
        // here. The number is copied because a refresh during the dialogs frees the entry.
        const int32_t connection = SelectedConnection()->Connection;
        if (!EnsureConnection()) return;
        if (!AskYesNo(AdminCloseConnectionWarning)) return;
        admin_->CloseConnection(connection);
    });
}

} // namespace korvo
