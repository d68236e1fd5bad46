// The map control's window: its creation and destruction, the setters that
// open and close the database and the project, the frame's actions by name,
// the database list of a server and the version text.
#include "mapcontrol/KorvoMapComps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "base/Versions.h"
#include "desktop/KorvoPrograms.h"
#include "editing/ProjectMapWindows.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "mapcontrol/MapCtlProperties.h"
#include "model/GisDatabases.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "remote/DbInfo.h"
#include "remote/KorvoClient.h"

namespace korvo {

namespace {

// Keeps the frame's database and project in step with the control's properties. Setters record a
// value and, outside loading, call ApplyDbActive or ApplyProjectActive, which act on the frame and
// then write back the state really reached; dbActive_ and projectActive_ thus serve as both
// request and result. Opening a project opens the database first. Notices from the project view
// show and hide the frame. Listing a server's databases uses a connection of its own and leaves
// the control's database alone.
constexpr size_t kControlProjectIDLength = 12;
constexpr uint8_t kLastProjectScope = 1;

// The elements of a row of the server's database list.
constexpr int kDbRowID = 0, kDbRowCaption = 1, kDbRowOpenState = 4, kDbRowLastError = 7;

} // namespace

TKorvoMapControl::TKorvoMapControl(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(kMapControlCaption));
    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName("ErrorLabel");
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Created before the frame, because its address is added to the project view's notify list
    // further down.
    projectViewClient_ = std::make_unique<TProjectViewNotifyClient>(
        [this](TProjectView* sender, TProjectViewOperation operation, bool param, const std::string& id) {
            ProjectViewChanged(sender, operation, param, id);
        });
    dbInfo_ = ComPtr<TDbInfo>(new TDbInfo(""));
    properties_ = ComPtr<TKorvoMapCtlProperties>(new TKorvoMapCtlProperties());

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    mapWindowMode_ = mmEdit;

    frame_ = new TMapWindowFrame(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ErrorLabel);
    layout->addWidget(frame_, 1);
    // The frame stays hidden until ProjectViewChanged hears that a project has finished opening;
    // until then ErrorLabel has the window to itself.
    frame_->hide();
    frame_->InitFrame();
    frame_->Database().SetDbInfo(dbInfo_.Get());
    frame_->ProjectView().NotifyList().AddClient(projectViewClient_.get());
    ConnectSinks();
}

TKorvoMapControl::~TKorvoMapControl() {
    // Detach empties the member first, so nothing can reach the properties object through it while
    // the reference is being freed.
    TKorvoMapCtlProperties* properties = properties_.Detach();
    FreeRef(properties);
    DisconnectSinks();
    // The client leaves the notify lists before DoneFrame, so closing the project there no longer
    // calls ProjectViewChanged on a control being destroyed.
    projectViewClient_->DetachAll();
    projectViewClient_.reset();
    frame_->DoneFrame();
    // The database lets go of the description before the control gives up its own reference to it.
    frame_->Database().SetDbInfo(nullptr);
    dbInfo_.Reset();
}

TKorvoProperties& TKorvoMapControl::Properties() const noexcept {
    return *properties_;
}

// ---- setters

void TKorvoMapControl::CloseUnlessLoading() {
    // Does nothing when dbActive_ is already false, since SetDbActive returns early on an equal
    // value.
    if (!loading_) SetDbActive(false);
}

void TKorvoMapControl::SetLinkText(std::string& field, const std::string& value) {
    // Assigning the value already stored must not drop an open connection. The field parameter is
    // one of the control's own members, changed in place.
    if (field == value) return;
    field = value;
    CloseUnlessLoading();
}

void TKorvoMapControl::SetSemDataLogonMode(TSemDataLogonMode value) {
    if (semDataLogonMode_ == value) return;
    semDataLogonMode_ = value;
    CloseUnlessLoading();
}

void TKorvoMapControl::SetDbActive(bool value) {
    if (dbActive_ == value) return;
    // The request is stored before it is applied, because ApplyDbActive reads dbActive_. A value
    // stored during loading needs a direct ApplyDbActive call afterwards: setting the same value
    // again returns above.
    dbActive_ = value;
    if (!loading_) ApplyDbActive();
}

void TKorvoMapControl::SetProjectActive(bool value) {
    if (projectActive_ == value) return;
    projectActive_ = value;
    if (!loading_) ApplyProjectActive();
}

void TKorvoMapControl::SetProjectID(const TID& value) {
    // Cut before comparing, so a 15-character value whose first 12 characters equal the current
    // identifier changes nothing.
    const TID id = value.substr(0, kControlProjectIDLength);
    if (id == projectID_) return;
    projectID_ = id;
    // A new identifier only closes the current project; opening the new one takes a separate
    // SetProjectActive(true).
    if (!loading_) SetProjectActive(false);
}

void TKorvoMapControl::SetContextPaneVisible(bool value) {
    if (loading_) return;
    contextPaneVisible_ = value;
    frame_->ContextPagesPane->setVisible(value);
}

void TKorvoMapControl::SetMapWindowMode(TMapWindowMode value) {
    mapWindowMode_ = value;
    frame_->ProjectMapWindow->SetMapWindowMode(value);
}

// ---- database and project

void TKorvoMapControl::ApplyDbActive() {
    ErrorLabel->clear();
    TGisDatabase& database = frame_->Database();
    try {
        // Closing first makes an already open database reconnect with the current connection
        // values.
        database.SetActive(false);
        if (dbActive_) {
            dbInfo_->Server = spatialServer_;
            dbInfo_->ID = spatialDbID_;
            dbInfo_->RastersLocation = rastersLocation_;
            database.SetLogonName(spatialLogonName_);
            database.SetLogonPassword(spatialLogonPassword_);
            try {
                database.SetActive(true);
            } catch (Exception& error) {
                // The message is changed in place and the exception rethrown, which keeps its type
                // for the caller. Other standard exceptions cannot be altered this way and are
                // replaced by an Exception below.
                error.SetMessage(MapControlOpenErrorText(error.Message(), spatialLogonName_) + "\r\n" +
                                 GetVersionText());
                throw;
            } catch (const std::exception& error) {
                throw Exception(MapControlOpenErrorText(error.what(), spatialLogonName_) + "\r\n" +
                                GetVersionText());
            }
        }
    } catch (const std::exception& error) {
        try {
            database.SetActive(false);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        ErrorLabel->setText(QString::fromStdString(kMapControlErrorPrefix + std::string(error.what())));
        ErrorLabel->show();
        // Read back rather than assumed, so the property tells the truth before the error goes on
        // to the caller.
        dbActive_ = database.Active();
        throw;
    }
    dbActive_ = database.Active();
    // After a plain close the label is visible but blank, as its text was cleared at the start.
    ErrorLabel->setVisible(!dbActive_);
}

void TKorvoMapControl::ApplyProjectActive() {
    TProjectView& view = frame_->ProjectView();
    try {
        if (!projectActive_) {
            view.SetProjectID("");
        } else {
            // Returns at once when dbActive_ is already true, and during loading only stores the
            // flag; hence the check of the real state that follows.
            SetDbActive(true);
            if (frame_->Database().Active()) {
                // The empty identifier closes the project, so that setting the same identifier
                // again opens it afresh.
                view.SetProjectID("");
                // Without an identifier the user's last opened project is taken from the profile
                // and kept in projectID_. If the profile has none either, the view gets an empty
                // identifier and projectActive_ takes whatever state the view reports.
                if (projectID_.empty())
                    projectID_ =
                        frame_->Database()
                            .DbClient()
                            .UserManager.ReadProfileString(kLastProjectScope, "", kLastOpenedProjectPref, "")
                            .substr(0, kControlProjectIDLength);
                view.SetProjectID(projectID_);
            }
        }
    } catch (const std::exception&) {
        projectActive_ = view.Active();
        throw;
    }
    projectActive_ = view.Active();
}

void TKorvoMapControl::ProjectViewChanged(TProjectView*, TProjectViewOperation operation, bool,
                                          const std::string&) {
    if (operation == pvoOpenComplete) {
        // Showing the frame posts layout requests; they are delivered before the view is restored,
        // so that it sees the final size.
        frame_->show();
        // The frame was hidden while the project opened, so its view was fitted to
        // the hidden map window's size: fit it again to the size it takes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        frame_->ProjectMapWindow->RestoreViewState();
        // The flag is set directly: SetProjectActive would start another opening from within this
        // notice.
        projectActive_ = true;
    } else if (operation == pvoCloseComplete) {
        frame_->hide();
        projectActive_ = false;
    }
}

// ---- methods

void TKorvoMapControl::ExecuteKorvoAction(const std::string& name) {
    // The first action whose name matches wins, and the exception below is reached only when none
    // does.
    for (QAction* action : frame_->ActionItems())
        if (AnsiSameText(action->objectName().toStdString(), name)) {
            frame_->ExecuteAction(*action);
            return;
        }
    throw Exception(Format(kUnknownActionMessage, {name}));
}

std::string ExtractServerHost(const std::string& serverName) {
    // For "maps:6000" this gives "maps". Without a colon find returns npos, and substr then takes
    // the whole text.
    return serverName.substr(0, serverName.find(':'));
}

int32_t ExtractServerPort(const std::string& serverName) {
    const size_t colon = serverName.find(':');
    // For "maps:6000" this gives 6000.
    return colon == std::string::npos ? DataServerPort() : StrToInt(serverName.substr(colon + 1));
}

ComPtr<IKorvoClient> ConnectDbListServer(const std::string& serverName) {
    ComPtr<IKorvoClient> client;
    try {
        // No server is started for a list: an unreachable one answers nothing.
        CreateKorvoClient(ExtractServerHost(serverName), ExtractServerPort(serverName), ClientPortRange(),
                          false, 0, 0, false, client);
    } catch (const std::exception&) {
        // Clears whatever the failed call may have left. A malformed port ends here too, as it is
        // parsed inside the try block, so it reads as an unreachable server.
        client.Reset();
    }
    return client;
}

TKorvoDbState DbStateFromRow(const Variant& row) {
    // Only the low byte counts: 0x0101 gives 1, an opened database. The error text matters only
    // for state 0, where a non-blank one turns closed into error; values above 2 count as closed
    // whatever the text.
    const int32_t state = row.GetElementAt(kDbRowOpenState).AsInteger() & 0xFF;
    if (state == 0)
        return Trim(row.GetElementAt(kDbRowLastError).AsString()).empty() ? zedsClosed : zedsError;
    return state == 1 || state == 2 ? zedsOpened : zedsClosed;
}

ComPtr<IKorvoDbInfoList> TKorvoMapControl::QueryDbList(ITypeLib* typeLib, const std::string& serverName) {
    const ComPtr<TKorvoDbInfoList> list(new TKorvoDbInfoList(typeLib));
    const ComPtr<IKorvoClient> client = ConnectDbListServer(serverName);
    if (client) {
        // Failures past the connection, in this query or in reading the rows, reach the caller;
        // only a failed connection yields an empty list.
        const Variant rows = client->CreateKorvoServer()->GetDatabases();
        // HighBound is inclusive: three rows give 2, so i runs from 0 to 2. A result that is not
        // an array leaves the list empty.
        if (rows.IsArray())
            for (int32_t i = 0; i <= rows.HighBound(1); ++i) {
                const Variant row = rows.GetElementAt(i);
                list->Add(new TKorvoDbInfo(typeLib, row.GetElementAt(kDbRowID).AsString(),
                                           row.GetElementAt(kDbRowCaption).AsString(), DbStateFromRow(row),
                                           row.GetElementAt(kDbRowLastError).AsString()));
            }
    }
    // The returned pointer takes its own reference before the local one is released, which keeps
    // the list alive.
    return ComPtr<IKorvoDbInfoList>(static_cast<IKorvoDbInfoList*>(list.Get()));
}

std::string MapControlOpenErrorText(const std::string& message, const std::string& user) {
    // The refusal is recognised by a marker anywhere in the message, so surrounding text does not
    // matter.
    if (message.find(KorvoUserAttachedMarker) == std::string::npos) return message;
    return Format(kMapControlUserAttachedText, {user});
}

void TKorvoMapControl::SaveToDbInfo(TDbInfo& info) const {
    // The logon name and password are not part of the description; ApplyDbActive hands them to the
    // database separately.
    info.Server = spatialServer_;
    info.ID = spatialDbID_;
    info.RastersLocation = rastersLocation_;
}

void TKorvoMapControl::LoadFromDbInfo(const TDbInfo& info) {
    spatialServer_ = info.Server;
    spatialDbID_ = info.ID;
    rastersLocation_ = info.RastersLocation;
}

std::string TKorvoMapControl::GetVersionText() {
    // Standard exceptions, including the one thrown just below, end in the fallback text.
    // ApplyDbActive calls this while handling an error and relies on it not to replace that error.
    try {
        const std::string file = ModuleFileName();
        if (file.empty()) throw Exception("no module file");
        // The module holds the version it was built with.
        return "Версия MapCtl: " + TFileVersionInfo(file, ProgramVersionBlock()).GetFileVersion() +
               "\r\nРазмещение: " + file;
    } catch (const std::exception&) {
        return "Версия MapCtl: (неизвестна)";
    }
}

// ---- keys

void TKorvoMapControl::keyPressEvent(QKeyEvent* event) {
    QWidget::keyPressEvent(event);
    QWidget* const focused = QApplication::focusWidget();
    // Without this check the control would send the key back to itself.
    if (!focused || focused == this) return;
    TKeyPressNotifyEvent notify(event->key());
    QCoreApplication::sendEvent(focused, &notify);
    // sendEvent returns after delivery, so the answer is already known. Accepting the original
    // event keeps Qt from passing the key on to the parent widget.
    if (notify.isAccepted()) event->accept();
}

} // namespace korvo
