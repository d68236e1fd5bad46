// The database form: create, attach, properties.
#include "admin/FormKorvoDbConnection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <utility>

#include "admin/AdminForms.h"
#include "admin/SelectKorvoRemoteFolders.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/Exceptions.h"
#include "remote/KorvoServerXMLRequests.h"
#include "remote/forms/RemoteOpenDialogs.h"

namespace korvo {

namespace {

// Runs one dialog in three modes and turns its fields into a TKorvoDbDescription and back. The
// functions at the end make the form, have Init set the server, the administration object and the
// mode, and show it modally; properties mode fills the fields through Load in between. On OK the
// checks run first, then Describe gathers the fields, and the element the request returns is kept
// in sent_, which EditKorvoDbProperties compares with the old one. What is visible is derived: the
// driver index picks the fields inside a panel, the check boxes decide on the semantics panel and
// the folder rows, and the mode decides on the rest.
constexpr const char* KorvoDbFileFilter = "Базы данных Korvo (*.korvo)|*.korvo|Все файлы (*.*)|*.*";
constexpr const char* MsSqlServerHint =
    "Имя сервера.\r\nЧерез запятую можно указать номер порта TCP для подключения к серверу.";
constexpr const char* OracleServiceHint = "Имя службы в виде: server/service.";
constexpr int KorvoDbFormCaptionWidth = 90;

// The captions and the OK button of each mode.
struct TKorvoDbModeDef {
    const char* Title;
    const char* OkCaption;
    bool CaptionShown;
    bool IdShown;
    bool DbEnabled;
};
// Indexed by TKorvoDbFormMode, so the rows must stay in the order create, attach, properties. Init
// reads a row without a range check.
constexpr TKorvoDbModeDef KorvoDbModeDefs[] = {
    {"Создание новой базы Korvo", "Создать", true, false, true},
    {"Подключение существующей базы Korvo", "Подключить", false, false, true},
    {"Свойства базы Korvo", "Готово", true, true, false},
};

// Which fields each driver shows: server, database, login and password, folder, file.
struct TKorvoDbDriverItems {
    bool Server, Database, Login, Folder, File;
};
// Indexed by the driver combo box, so the rows must keep the order in which BuildDriverPanel adds
// the names: index 2, Paradox, shows only the folder, and index 3, SQLite, only the file.
constexpr TKorvoDbDriverItems KorvoDbDriverItems[] = {
    {true, true, true, false, false},
    {true, false, true, false, false},
    {false, false, false, true, false},
    {false, false, false, false, true},
};

// The row widget is the parent of the caption and the edit, so hiding Item hides the row as a
// whole and Qt deletes the parts with it; the struct holds bare pointers and frees nothing. The
// object names grow from name: "DbServer" gives "DbServerItem" and "DbServerEdit".
TKorvoDbFormItem NewKorvoDbFormItem(QWidget* parent, const char* name, const char* caption, bool browse = false) {
    TKorvoDbFormItem item;
    item.Item = new QWidget(parent);
    item.Item->setObjectName(QString::fromUtf8(name) + "Item");
    item.Caption = new QLabel(QString::fromUtf8(caption), item.Item);
    // One width for the captions lines up the edits of rows that lie in the same layout.
    item.Caption->setFixedWidth(KorvoDbFormCaptionWidth);
    item.Edit = new QLineEdit(item.Item);
    item.Edit->setObjectName(QString::fromUtf8(name) + "Edit");
    item.Caption->setBuddy(item.Edit);
    auto* layout = new QHBoxLayout(item.Item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(item.Caption);
    layout->addWidget(item.Edit, 1);
    if (browse) {
        item.Browse = NewNamedButton(item.Item, (std::string(name) + "Browse").c_str(), "...");
        layout->addWidget(item.Browse);
    }
    return item;
}

// A folder item: read-only, chosen with its button.
TKorvoDbFormItem NewKorvoDbFolderItem(QWidget* parent, const char* name) {
    TKorvoDbFormItem item = NewKorvoDbFormItem(parent, name, "Папка", true);
    // Read-only stops typing but not setText, which is how Load and the browse button fill the
    // edit.
    item.Edit->setReadOnly(true);
    return item;
}

QCheckBox* NewKorvoDbCheck(QWidget* parent, const char* name, const char* caption, bool checked) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

// A group of a check box, checked, and the folder item it hides.
QGroupBox* NewKorvoDbFolderGroup(QWidget* parent, const char* name, const char* title,
                                 std::pair<const char*, const char*> checkNameAndCaption, const char* folderName,
                                 QCheckBox*& check, TKorvoDbFormItem& folder) {
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    group->setObjectName(name);
    // check and folder refer to the caller's variables, here members of the form, so they are set
    // before the constructor connects the toggled signal. The folder row is still visible when
    // this returns; the form's UpdateItems hides it.
    check = NewKorvoDbCheck(group, checkNameAndCaption.first, checkNameAndCaption.second, true);
    folder = NewKorvoDbFolderItem(group, folderName);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(check);
    layout->addWidget(folder.Item);
    return group;
}

// Fills panel in place, because the lambda connected below keeps a reference to it: the struct
// must stay at its address as long as its combo box can signal. The prefix keeps the object names
// of the two panels apart, "Db" giving "DbDriver" and "Sem" giving "SemDriver".
void BuildDriverPanel(TKorvoDbDriverPanel& panel, QWidget* parent, const char* name) {
    const std::string prefix(name);
    panel.Panel = new QWidget(parent);
    panel.Panel->setObjectName(QString::fromStdString(prefix + "Panel"));
    panel.Driver = new QComboBox(panel.Panel);
    panel.Driver->setObjectName(QString::fromStdString(prefix + "Driver"));
    // The position in this list is the driver index that Fields and Load exchange with a
    // description. A new driver needs a row at the same position in KorvoDbDriverItems, and Oracle
    // must stay at the index dkOracle.
    for (const char* driver : {"Microsoft SQL Server", "Oracle Database", "Paradox", "SQLite"})
        panel.Driver->addItem(QString::fromUtf8(driver));
    panel.Driver->setCurrentIndex(0);
    panel.Server = NewKorvoDbFormItem(panel.Panel, (prefix + "Server").c_str(), "Сервер");
    panel.Database = NewKorvoDbFormItem(panel.Panel, (prefix + "Database").c_str(), "База");
    panel.Login = NewKorvoDbFormItem(panel.Panel, (prefix + "Login").c_str(), "Логин");
    panel.Password = NewKorvoDbFormItem(panel.Panel, (prefix + "Password").c_str(), "Пароль");
    panel.Password.Edit->setEchoMode(QLineEdit::Password);
    panel.Folder = NewKorvoDbFolderItem(panel.Panel, (prefix + "Folder").c_str());
    panel.File = NewKorvoDbFormItem(panel.Panel, (prefix + "File").c_str(), "Файл", true);
    auto* layout = new QVBoxLayout(panel.Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel.Driver);
    for (const TKorvoDbFormItem* item :
         {&panel.Server, &panel.Database, &panel.Login, &panel.Password, &panel.Folder, &panel.File})
        layout->addWidget(item->Item);
    // Connected only after the rows exist, since UpdateItems dereferences each of them and filling
    // the combo box already changes its index. The panel widget is the context object, so the
    // connection ends with it.
    QObject::connect(panel.Driver, &QComboBox::currentIndexChanged, panel.Panel, [&panel] { panel.UpdateItems(); });
    // The index was set before the connection was made, so the first state needs a direct call.
    panel.UpdateItems();
}

std::string KorvoDbEditText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

void TKorvoDbDriverPanel::UpdateItems() {
    const int index = Driver->currentIndex();
    // Without a choice the index is -1. That, or an index past the table, takes an all-false row
    // and hides the six fields instead of reading outside the array.
    const bool chosen = index >= 0 && index < int(std::size(KorvoDbDriverItems));
    const TKorvoDbDriverItems shown = chosen ? KorvoDbDriverItems[index] : TKorvoDbDriverItems{};
    Server.Item->setVisible(shown.Server);
    Database.Item->setVisible(shown.Database);
    Login.Item->setVisible(shown.Login);
    // The password has no flag of its own and follows the login.
    Password.Item->setVisible(shown.Login);
    Folder.Item->setVisible(shown.Folder);
    File.Item->setVisible(shown.File);
    // Caption and hint are set on each call, also while the row is hidden, so that leaving Oracle
    // brings the server wording back.
    const bool oracle = index == dkOracle;
    Server.Caption->setText(QString::fromUtf8(oracle ? "Служба" : "Сервер"));
    const QString hint = QString::fromUtf8(oracle ? OracleServiceHint : MsSqlServerHint);
    Server.Caption->setToolTip(hint);
    Server.Edit->setToolTip(hint);
}

// Hidden fields are read too: a server name typed for SQL Server is still in the result after the
// driver is switched to SQLite. DriverIndex tells which fields count.
TKorvoDbDriverFields TKorvoDbDriverPanel::Fields() const {
    TKorvoDbDriverFields fields;
    const int index = Driver->currentIndex();
    // The index is stored as uint8_t, which cannot hold -1. No choice is therefore given as the
    // number of driver names, one past their last index.
    fields.DriverIndex = index < 0 ? uint8_t(KorvoDbDriverNames.size()) : uint8_t(index);
    fields.Server = KorvoDbEditText(Server.Edit);
    fields.Login = KorvoDbEditText(Login.Edit);
    fields.Password = KorvoDbEditText(Password.Edit);
    fields.Database = KorvoDbEditText(Database.Edit);
    fields.Folder = KorvoDbEditText(Folder.Edit);
    fields.File = KorvoDbEditText(File.Edit);
    return fields;
}

void TKorvoDbDriverPanel::Load(const TKorvoDbDriverFields& fields) {
    // An index outside the list leaves the combo box without a choice, and then no field shows.
    Driver->setCurrentIndex(fields.DriverIndex);
    const std::pair<QLineEdit*, const std::string*> values[] = {
        {Server.Edit, &fields.Server},     {Login.Edit, &fields.Login}, {Password.Edit, &fields.Password},
        {Database.Edit, &fields.Database}, {Folder.Edit, &fields.Folder}, {File.Edit, &fields.File}};
    for (const auto& [edit, value] : values)
        edit->setText(QString::fromStdString(*value));
    // The combo box signals only when its index changes. Loading the driver that is already chosen
    // would otherwise not refresh the rows.
    UpdateItems();
}

// Builds the widgets once for the three modes; Init later shows, hides or disables parts of them.
// They are children of the form or of its groups, so Qt deletes them with the form and the members
// are plain pointers.
TKorvoDbConnectionFormDx::TKorvoDbConnectionFormDx(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("KorvoDbConnectionFormDx");
    CaptionItem = NewKorvoDbFormItem(this, "KorvoDbCaption", "Название");
    // Replaces the name "KorvoDbCaptionEdit" that the row builder gave, so a lookup by name has to
    // use this one.
    CaptionItem.Edit->setObjectName("KorvoDbCaptionTextEdit");
    IdItem = NewKorvoDbFormItem(this, "KorvoDbId", "Идентификатор");
    IdItem.Edit->setObjectName("KorvoDbIdTextEdit");
    // The identifier comes in through Load and goes back unchanged through Describe; on a form
    // that was not loaded it is empty.
    IdItem.Edit->setReadOnly(true);

    DbGroup = new QGroupBox("База", this);
    DbGroup->setObjectName("DbGroup");
    BuildDriverPanel(DbPanel, DbGroup, "Db");
    (new QVBoxLayout(DbGroup))->addWidget(DbPanel.Panel);

    SemGroup = new QGroupBox("Семантика", this);
    SemGroup->setObjectName("SemGroup");
    SemWithDb = NewKorvoDbCheck(SemGroup, "SemWithDb", "Там же, где база", true);
    BuildDriverPanel(SemPanel, SemGroup, "Sem");
    auto* semLayout = new QVBoxLayout(SemGroup);
    semLayout->addWidget(SemWithDb);
    semLayout->addWidget(SemPanel.Panel);

    RastersGroup = NewKorvoDbFolderGroup(this, "RastersGroup", "Растры", {"RastersDirect", "Прямой доступ"},
                                         "RastersFolder", RastersDirect, RastersFolder);
    AccessGroup = NewKorvoDbFolderGroup(this, "AccessGroup", "Режим доступа к данным",
                                        {"FullAccess", "Полный доступ"}, "PrefsFolder", FullAccess, PrefsFolder);

    LogsGroup = new QGroupBox("Журналы", this);
    LogsGroup->setObjectName("LogsGroup");
    SysObjectsLog = NewKorvoDbCheck(LogsGroup, "SysObjectsLog", "Журнал изменений метаданных", false);
    MapObjectsLog = NewKorvoDbCheck(LogsGroup, "MapObjectsLog", "Журнал изменений объектов", false);
    AuditLog = NewKorvoDbCheck(LogsGroup, "AuditLog", "Журнал аудита", false);
    auto* logsLayout = new QVBoxLayout(LogsGroup);
    for (QCheckBox* box : {SysObjectsLog, MapObjectsLog, AuditLog})
        logsLayout->addWidget(box);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CaptionItem.Item);
    layout->addWidget(IdItem.Item);
    for (QGroupBox* group : {DbGroup, SemGroup, RastersGroup, AccessGroup, LogsGroup})
        layout->addWidget(group);
    layout->addStretch();
    // The OK caption given here is provisional, as Init sets the one of the mode.
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn, KorvoDbModeDefs[0].OkCaption));
    setMinimumWidth(420);

    // These three boxes have dependent items; the log boxes have none and are only read by
    // Describe.
    for (QCheckBox* box : {SemWithDb, RastersDirect, FullAccess})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateItems(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    const std::pair<QPushButton*, std::function<void()>> browses[] = {
        {DbPanel.Folder.Browse,
         [this] { BrowseFolder(DbPanel.Folder.Edit, "Выберите папку, в которой расположена база данных:"); }},
        {SemPanel.Folder.Browse,
         [this] { BrowseFolder(SemPanel.Folder.Edit, "Выберите папку, в которой расположена семантика"); }},
        {PrefsFolder.Browse, [this] { BrowseFolder(PrefsFolder.Edit, "Выберите папку с профилями"); }},
        {RastersFolder.Browse, [this] { BrowseFolder(RastersFolder.Edit, "Выберите папку с растрами"); }},
        {DbPanel.File.Browse,
         [this] { BrowseFile(DbPanel.File.Edit, "Выберите файл, в котором расположена база данных:"); }},
        {SemPanel.File.Browse,
         [this] { BrowseFile(SemPanel.File.Edit, "Выберите файл, в котором расположены семантические данные:"); }},
    };
    // connect stores its own copy of each function, so the local array may go when the constructor
    // returns.
    for (const auto& [button, browse] : browses)
        connect(button, &QPushButton::clicked, this, browse);
    // Gives a form made without arguments the complete create-mode look. It has no server yet, so
    // a request or a browse button stops at its KORVO_ASSERT until Init is called with real
    // objects.
    Init(nullptr, nullptr, kfmCreate);
}

// May be called again: the title, the OK caption, both visibilities and the enabled state are set
// in each mode, so nothing of the earlier mode remains. The contents of the fields are left alone.
void TKorvoDbConnectionFormDx::Init(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin,
                                    TKorvoDbFormMode mode) {
    server_ = server;
    admin_ = admin;
    mode_ = mode;
    const TKorvoDbModeDef& def = KorvoDbModeDefs[mode];
    setWindowTitle(QString::fromUtf8(def.Title));
    OkBtn->setText(QString::fromUtf8(def.OkCaption));
    CaptionItem.Item->setVisible(def.CaptionShown);
    IdItem.Item->setVisible(def.IdShown);
    // Disabling the group also disables the driver, the edits and the browse buttons inside it.
    // Their values still take part in Load and Describe, so properties mode sends the database
    // location back as it was loaded.
    DbGroup->setEnabled(def.DbEnabled);
    UpdateItems();
}

// Hiding keeps the text, so checking a box and clearing it again loses nothing. Describe therefore
// goes by the boxes and not by whether an edit has text.
void TKorvoDbConnectionFormDx::UpdateItems() {
    SemPanel.Panel->setVisible(!SemWithDb->isChecked());
    RastersFolder.Item->setVisible(!RastersDirect->isChecked());
    PrefsFolder.Item->setVisible(!FullAccess->isChecked());
}

void TKorvoDbConnectionFormDx::Load(const TKorvoDbDescription& description) {
    IdItem.Edit->setText(QString::fromStdString(description.Id));
    CaptionItem.Edit->setText(QString::fromStdString(description.Caption));
    DbPanel.Load(description.Db);
    // An unset Sem means the same place as the database. The semantics panel then keeps its
    // earlier contents, out of sight while the box is checked.
    SemWithDb->setChecked(!description.Sem);
    if (description.Sem) SemPanel.Load(*description.Sem);
    FullAccess->setChecked(!description.PrefsFolder);
    if (description.PrefsFolder) PrefsFolder.Edit->setText(QString::fromStdString(*description.PrefsFolder));
    RastersDirect->setChecked(!description.RastersFolder);
    if (description.RastersFolder) RastersFolder.Edit->setText(QString::fromStdString(*description.RastersFolder));
    SysObjectsLog->setChecked(description.SysObjectsLog);
    MapObjectsLog->setChecked(description.MapObjectsLog);
    AuditLog->setChecked(description.AuditLog);
    // toggled is emitted only on a change, so boxes that already had the loaded state would not
    // trigger the update.
    UpdateItems();
}

// A checked box leaves its optional part unset, which differs from an empty string: Load reads
// unset as direct or full access. With RastersDirect clear and "D:\Rasters" in the edit,
// RastersFolder holds that text; with the box checked it is unset, though the edit still has the
// text.
TKorvoDbDescription TKorvoDbConnectionFormDx::Describe() const {
    TKorvoDbDescription description;
    description.Id = KorvoDbEditText(IdItem.Edit);
    description.Caption = KorvoDbEditText(CaptionItem.Edit);
    description.Db = DbPanel.Fields();
    if (!SemWithDb->isChecked()) description.Sem = SemPanel.Fields();
    if (!FullAccess->isChecked()) description.PrefsFolder = KorvoDbEditText(PrefsFolder.Edit);
    if (!RastersDirect->isChecked()) description.RastersFolder = KorvoDbEditText(RastersFolder.Edit);
    description.SysObjectsLog = SysObjectsLog->isChecked();
    description.MapObjectsLog = MapObjectsLog->isChecked();
    description.AuditLog = AuditLog->isChecked();
    return description;
}

std::string TKorvoDbConnectionFormDx::OperationText() const {
    if (mode_ == kfmProperties) return "Изменение параметров";
    // An empty caption stands for attaching: that mode hides the row and OkClick does not ask for
    // it, while creation cannot get past the checks without one.
    return CaptionItem.Edit->text().isEmpty() ? "Подключение базы Korvo" : "Создание базы Korvo";
}

uint8_t TKorvoDbConnectionFormDx::FileDialogOptions() const {
    // Indexed by the mode. Creation may name a file that does not exist yet, so only its folder
    // must exist and overwriting is confirmed; attaching needs an existing file; properties mode
    // sets no option.
    constexpr uint8_t options[] = {roFolderMustExist | roConfirmOverwrite, roFileMustExist, 0};
    return options[mode_];
}

void TKorvoDbConnectionFormDx::OkClick() {
    // The conditions are evaluated together, but only the first failed one is shown, in this
    // order. A folder counts only while its box is clear, and the caption is not required when
    // attaching, where its row is hidden.
    const std::pair<bool, const char*> checks[] = {
        {!RastersDirect->isChecked() && RastersFolder.Edit->text().isEmpty(),
         "Не указана папка для размещения растров"},
        {!FullAccess->isChecked() && PrefsFolder.Edit->text().isEmpty(),
         "Не указана папка для размещения пользовательских профилей"},
        {mode_ != kfmAttach && CaptionItem.Edit->text().isEmpty(), "Не задано название базы"},
    };
    for (const auto& [failed, message] : checks) {
        if (!failed) continue;
        AppMessageBox(message, MB_OK | MB_ICONWARNING);
        return;
    }
    try {
        KORVO_ASSERT(server_);
        TAdminRequest request(server_.Get());
        TServerXMLRequest& requests = request.Requests;
        // Lives to the end of the try block, so it spans the description and the request. When the
        // request throws, it is destroyed before the handler shows the error.
        const TAdminLongOperation operation(OperationText());
        const TKorvoDbDescription description = Describe();
        // Assigned only after the request has returned, so a failure leaves sent_ as it was.
        sent_ = mode_ == kfmProperties ? requests.ChangeDbParams(description) : requests.EnsureDb(description);
    } catch (const std::exception& error) {
        ShowFormError(error);
        return;
    }
    // Reached only after a successful request; both failure paths return earlier and leave the
    // typed values in place for another try.
    SetModalResult(mrOk);
}

// The edit changes only when the choice is confirmed. Errors from the remote computer are caught
// here because Qt does not support an exception leaving a slot.
void TKorvoDbConnectionFormDx::BrowseFolder(QLineEdit* edit, const char* prompt) {
    try {
        KORVO_ASSERT(admin_);
        std::string folder = KorvoDbEditText(edit);
        if (SelectRemoteFolder(admin_->GetRemoteComputer(), prompt, folder))
            edit->setText(QString::fromStdString(folder));
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TKorvoDbConnectionFormDx::BrowseFile(QLineEdit* edit, const char* prompt) {
    try {
        KORVO_ASSERT(admin_);
        // Goes in as the current text and comes back as the chosen file; the edit takes it only
        // when the dialog returns true.
        std::string file = KorvoDbEditText(edit);
        if (ExecuteRemoteOpenDialog(admin_->GetRemoteComputer(), "", "", prompt, KorvoDbFileFilter,
                                    FileDialogOptions(), file))
            edit->setText(QString::fromStdString(file));
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

namespace {

std::unique_ptr<TKorvoDbConnectionFormDx> NewKorvoDbForm(const ComPtr<IKorvoServer>& server,
                                                         const ComPtr<IKorvoServerAdminObject>& admin,
                                                         TKorvoDbFormMode mode) {
    // The form has both a Qt parent and a unique_ptr. The pointer deletes it first, and the
    // QObject destructor removes it from its parent, so it is not deleted twice.
    auto form = std::make_unique<TKorvoDbConnectionFormDx>(DefaultOwnerWnd());
    form->Init(server, admin, mode);
    return form;
}

} // namespace

bool ShowCreateDbForm(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin) {
    // The temporary pointer lives to the end of the full expression, so the form outlasts the
    // modal loop and is gone before the caller gets the result.
    return NewKorvoDbForm(server, admin, kfmCreate)->ShowModal() == mrOk;
}

bool ShowAttachDbForm(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin) {
    return NewKorvoDbForm(server, admin, kfmAttach)->ShowModal() == mrOk;
}

bool EditKorvoDbProperties(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin,
                           std::string_view dbId, bool& changed, const TXmlDElement& korvoDb,
                           std::string_view caption) {
    // Set first, so that a cancelled form or an exception leaves it false.
    changed = false;
    const auto form = NewKorvoDbForm(server, admin, kfmProperties);
    TKorvoDbDescription description = ReadKorvoDbElement(korvoDb);
    // The identifier and the caption come from the caller and replace whatever the element gave
    // for them.
    description.Id = dbId;
    description.Caption = caption;
    form->Load(description);
    if (form->ShowModal() != mrOk) return false;
    // OkClick stores the sent element before it sets mrOk, so Sent is filled here. The texts are
    // compared, not their meaning: another order of attributes counts as a change.
    changed = form->Sent()->GetXml() != korvoDb.GetXml();
    return true;
}

} // namespace korvo
