// The database properties form.
#include "admin/DbProperties.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>
#include <memory>
#include <utility>

#include "admin/DbLocations.h"
#include "admin/SelectKorvoRemoteFolders.h"
#include "base/XStrUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// A read-only field of an engine panel and the parameter it shows.
struct TDbPropertiesField {
    // Key handed to IConnParams::GetValue when ShowEngine fills the panel.
    const char* Param;
    // Pointer to member, so one constant table can serve a form that does not exist yet; the
    // constructor must have assigned the member before ShowEngine follows it.
    QLineEdit* TDbPropertiesForm::*Edit;
};

// One engine as the form sees it: Name is compared with the ENGINE parameter, Line is displayed
// above the panel, Fields drives the copying of parameters into edits. Fields only refers to its
// array, which lives as long as the table because it is brace-initialized in place; an entry
// copied from a temporary would be left pointing at a dead array.
struct TDbPropertiesEngineDef {
    const char* Name;
    const char* Line;
    std::initializer_list<TDbPropertiesField> Fields;
};

// The order must match TDbPropertiesEngine, since the enum value is used as the index here, and
// also the order in which the constructor adds the panels. For example "PDOX" stands at index 2,
// which is dpeParadox, and its panel is stack page 3.
const std::array<TDbPropertiesEngineDef, 4> DbPropertiesEngines = {{
    {"OLEDB",
     "Доступ к базе данных осуществляется посредством Microsoft OLE DB.",
     {{"CONNECTIONSTRING", &TDbPropertiesForm::OleDbConnectionString},
      {"USER", &TDbPropertiesForm::OleDbUser},
      {"COMMAND_TIMEOUT", &TDbPropertiesForm::CommandTimeout}}},
    {"IB",
     "Доступ к базе данных осуществляется посредством соединения InterBase.",
     {{"SERVER", &TDbPropertiesForm::IbServer},
      {"PROTOCOL", &TDbPropertiesForm::IbProtocol},
      {"DATABASE", &TDbPropertiesForm::IbDatabase},
      {"CTYPE", &TDbPropertiesForm::IbCharset},
      {"USER", &TDbPropertiesForm::IbUser},
      {"SQLROLE", &TDbPropertiesForm::IbRole}}},
    {"PDOX",
     "Доступ к базе данных осуществляется посредством драйвера PARADOX.",
     {{"FOLDER", &TDbPropertiesForm::ParadoxFolder}}},
    {"BDE",
     "Доступ к базе данных осуществляется посредством псевдонима BDE.",
     {{"ALIAS", &TDbPropertiesForm::BdeAlias}, {"USER", &TDbPropertiesForm::BdeUser}}},
}};

constexpr const char* DbPropertiesPrefsPrompt = "Выберите папку, в которой следует хранить профили пользователей:";
constexpr const char* DbPropertiesRastersPrompt = "Выберите папку, в которой размещены растровые файлы:";

// Makes the edit read-only unless told otherwise; the fields the user may change pass false. A
// null parent is allowed for fields that NewDbPropertiesPanel or a layout adopts afterwards.
QLineEdit* NewDbPropertiesEdit(QWidget* parent, const char* name, bool readOnly = true) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

// A panel of labelled rows.
QWidget* NewDbPropertiesPanel(QStackedWidget* stack, std::initializer_list<std::pair<const char*, QWidget*>> rows) {
    auto* panel = new QWidget(stack);
    auto* layout = new QFormLayout(panel);
    for (const auto& [caption, field] : rows) {
        // Engine fields are created without a parent; from here on the panel owns them and deletes
        // them with itself.
        field->setParent(panel);
        layout->addRow(QString::fromUtf8(caption), field);
    }
    // The panel is appended, so the order of calls decides the page index that ShowEngine relies
    // on.
    stack->addWidget(panel);
    return panel;
}

// Builds a caption with an edit and a browse button beneath it, and appends both to layout. The
// button's object name is derived from the edit's: "PrefsFolder" gives "PrefsFolderBrowse". The
// button does nothing until the constructor connects it to BrowseFolder.
TAdminFolderRow NewDbPropertiesFolderRow(QWidget* parent, QVBoxLayout* layout, const char* name,
                                         const char* caption) {
    TAdminFolderRow row;
    row.Label = new QLabel(QString::fromUtf8(caption), parent);
    row.Edit = NewDbPropertiesEdit(parent, name, false);
    row.Label->setBuddy(row.Edit);
    row.Browse = NewNamedButton(parent, (std::string(name) + "Browse").c_str(), "&Обзор...");
    auto* line = new QHBoxLayout;
    line->addWidget(row.Edit, 1);
    line->addWidget(row.Browse);
    layout->addWidget(row.Label);
    layout->addLayout(line);
    return row;
}

std::string DbPropertiesText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The journal's "name" attribute is the fallback for its "caption", so a journal without a caption
// can still be told apart in the tree and in the tips.
std::string DbLogCaption(const TXmlDElement& log) {
    const std::string name = log.GetAttributeDef("name", "");
    return log.GetAttributeDef("caption", name);
}

// "1" or "true" in any case; anything else, absence included, is off.
bool DbLogEnabled(const TXmlDElement& log) {
    const std::string value = log.GetAttributeDef("enabled", "");
    return value == "1" || SameText(value, "true");
}

const char* DbLogState(const TXmlDElement& log) {
    return DbLogEnabled(log) ? "Включен" : "Выключен";
}

} // namespace

// Searches the table in order and turns the index found into the enum value: "ib" matches "IB" at
// index 1 and gives dpeInterBase.
TDbPropertiesEngine DbPropertiesEngineOf(std::string_view engine) {
    for (size_t i = 0; i < DbPropertiesEngines.size(); ++i)
        if (SameText(engine, DbPropertiesEngines[i].Name)) return TDbPropertiesEngine(i);
    // An empty or unknown name ends here; ShowEngine then shows the blank page and fills no engine
    // field.
    return dpeNone;
}

std::string DbPropertiesEngineLine(TDbPropertiesEngine engine) {
    // dpeNone is -1 and has to be caught before the cast, which would turn it into a huge index
    // beyond the table.
    return engine == dpeNone ? std::string() : DbPropertiesEngines[size_t(engine)].Line;
}

// A journal captioned "Edits" with enabled="1" and no description gives two lines, "Журнал: Edits"
// and "Состояние: Включен"; a description adds a third.
std::string DbLogTip(const TXmlDElement& log) {
    std::string tip = "Журнал: " + DbLogCaption(log) + "\r\nСостояние: " + DbLogState(log);
    const std::string description = log.GetAttributeDef("description", "");
    if (!description.empty()) tip += "\r\nОписание: " + description;
    return tip;
}

std::string DbLogsTip(const std::vector<ComPtr<TXmlDElement>>& logs) {
    std::string tip;
    for (const ComPtr<TXmlDElement>& log : logs) {
        // The break goes before every entry but the first, so the tip has no trailing empty line
        // and an empty list yields "".
        if (!tip.empty()) tip += "\r\n";
        tip += "Журнал: " + DbLogCaption(*log) + "(" + DbLogState(*log) + ")";
    }
    return tip;
}

// Builds the four pages first and connects the signals last, so the initial setChecked calls
// cannot reach UpdateFolders while a folder row is still missing. The form holds no database until
// Load is called.
TDbPropertiesForm::TDbPropertiesForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("DbPropertiesForm");
    setWindowTitle("Свойства базы данных");
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");

    // "База данных"
    auto* dbPage = new QWidget(Pages);
    DbId = NewDbPropertiesEdit(dbPage, "DbId");
    auto* idLabel = new QLabel(QString::fromUtf8("&Идентификатор базы данных:"), dbPage);
    idLabel->setBuddy(DbId);
    EngineLine = new QLabel(dbPage);
    EngineLine->setObjectName("EngineLine");
    EngineLine->setWordWrap(true);
    EnginePanels = new QStackedWidget(dbPage);
    // Blank page 0 stands for dpeNone and shifts the engine panels by one; ShowEngine adds 1 to
    // the enum value for this reason.
    EnginePanels->addWidget(new QWidget(EnginePanels));
    OleDbConnectionString = NewDbPropertiesEdit(nullptr, "OleDbConnectionString");
    OleDbUser = NewDbPropertiesEdit(nullptr, "OleDbUser");
    // Unlike the other engine fields this one can be edited, and OkClick writes it back for OLE
    // DB.
    CommandTimeout = NewDbPropertiesEdit(nullptr, "CommandTimeout", false);
    // Shown while the field is empty: the server's own timeout then applies.
    CommandTimeout->setPlaceholderText("30");
    // A form row takes a single widget, so the edit and its unit label are wrapped in one; the
    // wrapper becomes the edit's parent.
    auto* timeout = new QWidget;
    auto* timeoutLayout = new QHBoxLayout(timeout);
    timeoutLayout->setContentsMargins(0, 0, 0, 0);
    timeoutLayout->addWidget(CommandTimeout);
    timeoutLayout->addWidget(new QLabel(QString::fromUtf8("(в секундах)"), timeout));
    // The four panels have to be added in the order OLE DB, InterBase, Paradox, BDE to agree with
    // TDbPropertiesEngine.
    NewDbPropertiesPanel(EnginePanels,
                         {{"Строка соединения:", OleDbConnectionString}, {"Пользователь:", OleDbUser},
                          {"Command-timeout:", timeout}});
    IbServer = NewDbPropertiesEdit(nullptr, "IbServer");
    IbProtocol = NewDbPropertiesEdit(nullptr, "IbProtocol");
    IbDatabase = NewDbPropertiesEdit(nullptr, "IbDatabase");
    IbUser = NewDbPropertiesEdit(nullptr, "IbUser");
    IbRole = NewDbPropertiesEdit(nullptr, "IbRole");
    IbCharset = NewDbPropertiesEdit(nullptr, "IbCharset");
    NewDbPropertiesPanel(EnginePanels, {{"Сервер:", IbServer},
                                        {"Протокол:", IbProtocol},
                                        {"База данных:", IbDatabase},
                                        {"Пользователь:", IbUser},
                                        {"Роль SQL:", IbRole},
                                        {"Кодировка:", IbCharset}});
    ParadoxFolder = NewDbPropertiesEdit(nullptr, "ParadoxFolder");
    NewDbPropertiesPanel(EnginePanels, {{"Папка размещения данных:", ParadoxFolder}});
    BdeAlias = NewDbPropertiesEdit(nullptr, "BdeAlias");
    BdeUser = NewDbPropertiesEdit(nullptr, "BdeUser");
    NewDbPropertiesPanel(EnginePanels, {{"Псевдоним:", BdeAlias}, {"Пользователь:", BdeUser}});
    auto* quotes = new QGroupBox(QString::fromUtf8("Заключать имена в кавычки:"), dbPage);
    LeftQuote = NewDbPropertiesEdit(quotes, "LeftQuote", false);
    // The brackets are only a starting value; ShowEngine replaces both marks during Load.
    LeftQuote->setText("[");
    RightQuote = NewDbPropertiesEdit(quotes, "RightQuote", false);
    RightQuote->setText("]");
    auto* quotesLayout = new QFormLayout(quotes);
    quotesLayout->addRow(QString::fromUtf8("Левая кавычка:"), LeftQuote);
    quotesLayout->addRow(QString::fromUtf8("Правая кавычка:"), RightQuote);
    auto* dbLayout = new QVBoxLayout(dbPage);
    dbLayout->addWidget(idLabel);
    dbLayout->addWidget(DbId);
    dbLayout->addWidget(EngineLine);
    dbLayout->addWidget(EnginePanels);
    dbLayout->addWidget(quotes);
    dbLayout->addStretch();
    Pages->addTab(dbPage, QString::fromUtf8("База данных"));

    // "Семантика"
    SemLocation = new TSemLocationParam(Pages);
    SemLocation->setObjectName("SemLocation");
    Pages->addTab(SemLocation, QString::fromUtf8("Семантика"));

    // "Свойства"
    auto* propsPage = new QWidget(Pages);
    auto* propsLayout = new QVBoxLayout(propsPage);
    DbCaption = NewDbPropertiesEdit(propsPage, "DbCaption", false);
    auto* captionLabel = new QLabel(QString::fromUtf8("Название базы данных:"), propsPage);
    captionLabel->setBuddy(DbCaption);
    propsLayout->addWidget(captionLabel);
    propsLayout->addWidget(DbCaption);
    // Radio buttons exclude one another among siblings of the same parent. The separate group
    // boxes therefore keep the access pair and the raster pair independent; a common parent would
    // let only one of the four be checked.
    auto* access = new QGroupBox(QString::fromUtf8("Режим доступа к данным:"), propsPage);
    auto* accessLayout = new QVBoxLayout(access);
    FullAccess = new QRadioButton(QString::fromUtf8("Полный доступ"), access);
    FullAccess->setObjectName("FullAccess");
    ReadOnlyAccess = new QRadioButton(QString::fromUtf8("Только для чтения"), access);
    ReadOnlyAccess->setObjectName("ReadOnlyAccess");
    accessLayout->addWidget(FullAccess);
    accessLayout->addWidget(ReadOnlyAccess);
    PrefsFolder = NewDbPropertiesFolderRow(access, accessLayout, "PrefsFolder",
                                           "Папка для размещения профилей пользователей:");
    FullAccess->setChecked(true);
    propsLayout->addWidget(access);
    auto* rasters = new QGroupBox(QString::fromUtf8("Доступ к растровым файлам:"), propsPage);
    auto* rastersLayout = new QVBoxLayout(rasters);
    DirectRasters = new QRadioButton(QString::fromUtf8("Прямой доступ"), rasters);
    DirectRasters->setObjectName("DirectRasters");
    ServerRasters = new QRadioButton(QString::fromUtf8("Через сервер данных Korvo"), rasters);
    ServerRasters->setObjectName("ServerRasters");
    rastersLayout->addWidget(DirectRasters);
    rastersLayout->addWidget(ServerRasters);
    RastersFolder = NewDbPropertiesFolderRow(rasters, rastersLayout, "RastersFolder",
                                             "Местоположение растровых файлов:");
    DirectRasters->setChecked(true);
    propsLayout->addWidget(rasters);
    propsLayout->addStretch();
    Pages->addTab(propsPage, QString::fromUtf8("Свойства"));

    // "Журналы"
    auto* logsPage = new QWidget(Pages);
    LogTree = new QTreeWidget(logsPage);
    LogTree->setObjectName("LogTree");
    LogTree->setHeaderHidden(true);
    auto* logsLayout = new QVBoxLayout(logsPage);
    logsLayout->addWidget(LogTree, 1);
    for (const char* note : {"В базах данных на Paradox-е журнал сохраняется в файле KorvoDbLogs.log, который "
                             "располагается в папке с пространственной базой данных.",
                             "В SQL-х базах данных журнал сохраняется в таблице \"KORVO_LOGS\"."})
        logsLayout->addWidget(NewAdminTextLabel(logsPage, note));
    Pages->addTab(logsPage, QString::fromUtf8("Журналы"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn));
    setMinimumSize(420, 420);

    // Switching a pair emits toggled twice, once for the button going off and once for the one
    // going on. UpdateFolders just reads the current states, so the repeated call does no harm.
    for (QRadioButton* radio : {FullAccess, ReadOnlyAccess, DirectRasters, ServerRasters})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateFolders(); });
    connect(PrefsFolder.Browse, &QPushButton::clicked, this,
            [this] { BrowseFolder(PrefsFolder, DbPropertiesPrefsPrompt); });
    connect(RastersFolder.Browse, &QPushButton::clicked, this,
            [this] { BrowseFolder(RastersFolder, DbPropertiesRastersPrompt); });
    // Qt emits itemChanged for changes of any item data, not only the check box. LogOf filters out
    // the root, and UpdateLogTips blocks signals so that setting tips does not come back here.
    connect(LogTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (TXmlDElement* log = LogOf(item)) {
            // The element is shared with the caller, so the switch takes effect at once and
            // closing the form with Cancel does not undo it.
            log->SetAttribute("enabled", BoolToXStr(Variant(item->checkState(0) == Qt::Checked), true));
            UpdateLogTips();
        }
    });
    // The root carries a summary tip only while collapsed, so the tips are rebuilt whenever it
    // opens or closes.
    connect(LogTree, &QTreeWidget::itemExpanded, this, [this] { UpdateLogTips(); });
    connect(LogTree, &QTreeWidget::itemCollapsed, this, [this] { UpdateLogTips(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    UpdateFolders();
}

void TDbPropertiesForm::Load(const ComPtr<IKorvoServer>& server, std::string_view dbId, const std::string& caption,
                             const std::vector<ComPtr<TXmlDElement>>& logs, TXmlDElement& semLocation,
                             const std::string& location, TSemLocationParam::TGetAdmin getAdmin) {
    // Parsed before any member or widget is touched: if the text cannot be read, the exception
    // leaves the form as it was.
    const ComPtr<IConnParams> params = StrToConnParams(location);
    server_ = server;
    getAdmin_ = std::move(getAdmin);
    // Copies the pointers, not the elements: the form keeps the journals alive and edits the same
    // ones the caller holds.
    logs_ = logs;
    caption_ = caption;
    location_ = location;
    // Kept as a plain pointer for OkClick to write into, so the caller's element must outlive the
    // form's use of it.
    semLocation_ = &semLocation;
    DbId->setText(QString::fromStdString(std::string(dbId)));
    ShowEngine(DbPropertiesEngineOf(params->GetValue("ENGINE")), *params);

    DbCaption->setText(QString::fromStdString(caption));
    (params->GetValue("READONLY") == "1" ? ReadOnlyAccess : FullAccess)->setChecked(true);
    PrefsFolder.Edit->setText(QString::fromStdString(params->GetValue("LOCALFOLDER")));
    // The raster mode has no parameter of its own: a non-empty folder means access through the
    // server, an empty one direct access. OkClick stores "" for direct access to match.
    const std::string rasters = params->GetValue("RASTERSFOLDER");
    RastersFolder.Edit->setText(QString::fromStdString(rasters));
    (rasters.empty() ? DirectRasters : ServerRasters)->setChecked(true);
    // Needed even after the setChecked calls, because a button that is already checked emits no
    // toggled signal.
    UpdateFolders();

    SemLocation->Load(&semLocation, server, getAdmin_, nullptr);
    SemLocation->Grid->Columns().Items(0).SetCaption("Параметр");
    SemLocation->Grid->Columns().Items(0).SetWidth(150);
    SemLocation->Grid->Columns().Items(1).SetCaption("Значение");
    SemLocation->Grid->Columns().Items(1).SetWidth(135);

    FillLogs();
    // Snapshot of the journals' XML that OkClick compares with the state at confirmation; it has
    // to be taken before the user can switch anything.
    logsText_ = LogsText();
    Pages->setCurrentIndex(0);
}

// Selects the engine's page and copies its parameters into the edits through the table's member
// pointers. Fields of the other engines are not touched.
void TDbPropertiesForm::ShowEngine(TDbPropertiesEngine engine, IConnParams& params) {
    engine_ = engine;
    EngineLine->setText(QString::fromStdString(DbPropertiesEngineLine(engine)));
    // dpeNone (-1) maps to blank page 0 and dpeBde (3) to page 4.
    EnginePanels->setCurrentIndex(int(engine) + 1);
    const bool oleDb = engine == dpeOleDb;
    if (engine != dpeNone)
        for (const TDbPropertiesField& field : DbPropertiesEngines[size_t(engine)].Fields)
            (this->*field.Edit)->setText(QString::fromStdString(params.GetValue(field.Param)));
    // A text without stored marks gets "[" and "]" for OLE DB and a double quote on both sides
    // otherwise, an unknown engine included.
    LeftQuote->setText(QString::fromStdString(GetConnParamOrDefault(params, "LEFTQUOTEMARK", oleDb ? "[" : "\"")));
    RightQuote->setText(QString::fromStdString(GetConnParamOrDefault(params, "RIGHTQUOTEMARK", oleDb ? "]" : "\"")));
}

void TDbPropertiesForm::FillLogs() {
    // Setting data and check states emits itemChanged; unblocked, the handler would write
    // "enabled" into the journals while the tree is merely being filled.
    const QSignalBlocker blocker(LogTree);
    LogTree->clear();
    auto* root = new QTreeWidgetItem(LogTree, QStringList(QString::fromUtf8("Журналы")));
    for (size_t i = 0; i < logs_.size(); ++i) {
        auto* child = new QTreeWidgetItem(root, QStringList(QString::fromStdString(DbLogCaption(*logs_[i]))));
        // The position in logs_ links the item to its journal for LogOf, so logs_ must not be
        // reordered or shortened without refilling the tree.
        child->setData(0, Qt::UserRole, int(i));
        child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
        child->setCheckState(0, DbLogEnabled(*logs_[i]) ? Qt::Checked : Qt::Unchecked);
    }
    root->setExpanded(true);
    if (root->childCount() > 0) LogTree->setCurrentItem(root->child(0));
    // Called explicitly because the expansion above was made with signals blocked and so did not
    // trigger it.
    UpdateLogTips();
}

TXmlDElement* TDbPropertiesForm::LogOf(const QTreeWidgetItem* item) const {
    // The root has no parent and stands for no journal; a null item is accepted too.
    if (!item || !item->parent()) return nullptr;
    const int index = item->data(0, Qt::UserRole).toInt();
    // The pointer is borrowed from logs_, which keeps the ownership.
    return index >= 0 && size_t(index) < logs_.size() ? logs_[size_t(index)].Get() : nullptr;
}

void TDbPropertiesForm::UpdateLogTips() {
    // A tool tip is item data as well: without the blocker each setToolTip would emit itemChanged,
    // whose handler writes the journal and calls this method again.
    const QSignalBlocker blocker(LogTree);
    QTreeWidgetItem* root = LogTree->topLevelItem(0);
    // The tree has no root until FillLogs has run.
    if (!root) return;
    // While the root is open the journals show their own tips; collapsed, they are hidden and the
    // root's tip lists them instead.
    root->setToolTip(0, root->isExpanded() ? QString() : QString::fromStdString(DbLogsTip(logs_)));
    for (int i = 0; i < root->childCount(); ++i)
        if (const TXmlDElement* log = LogOf(root->child(i)))
            root->child(i)->setToolTip(0, QString::fromStdString(DbLogTip(*log)));
}

// Joins the XML of the journals in list order, serving purely as a value to compare before and
// after editing.
std::string TDbPropertiesForm::LogsText() const {
    std::string text;
    for (const ComPtr<TXmlDElement>& log : logs_)
        text += log->GetXml();
    return text;
}

// Ties the profile folder to read-only access and the raster folder to access through the server,
// the same conditions under which OkClick stores their text.
void TDbPropertiesForm::UpdateFolders() {
    PrefsFolder.SetActive(ReadOnlyAccess->isChecked());
    RastersFolder.SetActive(ServerRasters->isChecked());
}

void TDbPropertiesForm::BrowseFolder(const TAdminFolderRow& row, const char* prompt) {
    try {
        // The administration object is requested on demand at each click. Without a callback, or
        // when it returns null, the click ends quietly and the field stays as it is.
        const ComPtr<IKorvoServerAdminObject> admin = getAdmin_ ? getAdmin_() : nullptr;
        if (!admin) return;
        // Goes in as the current folder and comes back as the chosen one; the edit is updated only
        // when the selection reports success.
        std::string folder = DbPropertiesText(row.Edit);
        if (SelectRemoteFolder(admin->GetRemoteComputer(), prompt, folder))
            row.Edit->setText(QString::fromStdString(folder));
    } catch (const std::exception& error) {
        // Runs as a slot, and exceptions must not pass through Qt's event loop, so the error is
        // displayed here.
        ShowFormError(error);
    }
}

void TDbPropertiesForm::OkClick() {
    try {
        // Starts from the original text rather than an empty list, so parameters the form does not
        // edit, such as ENGINE or DATABASE, are carried over.
        const ComPtr<IConnParams> params = StrToConnParams(location_);
        params->SetValue("LEFTQUOTEMARK", DbPropertiesText(LeftQuote));
        params->SetValue("RIGHTQUOTEMARK", DbPropertiesText(RightQuote));
        const bool readOnly = ReadOnlyAccess->isChecked();
        // Load takes exactly "1" as read-only, so the empty value reads back as full access.
        params->SetValue("READONLY", readOnly ? "1" : "");
        // The folder is stored only for read-only access; text left in the inactive field is
        // dropped.
        params->SetValue("LOCALFOLDER", readOnly ? DbPropertiesText(PrefsFolder.Edit) : "");
        params->SetValue("RASTERSFOLDER", DirectRasters->isChecked() ? "" : DbPropertiesText(RastersFolder.Edit));
        // The timeout field is filled for OLE DB alone. Writing it for another engine would
        // overwrite that text's COMMAND_TIMEOUT with a field the user never saw.
        if (engine_ == dpeOleDb) params->SetValue("COMMAND_TIMEOUT", Trim(DbPropertiesText(CommandTimeout)));
        newCaption_ = DbPropertiesText(DbCaption);
        newLocation_ = ConnParamsToStr(*params);
        // Save has a result variable of its own because it must run whatever else changed: inside
        // the condition below, a new caption would short-circuit it and the element would not be
        // rewritten. It also comes after the connection text is built, so a failure there leaves
        // the element alone.
        const bool semChanged = semLocation_ && SemLocation->Save(*semLocation_);
        changed_ = newCaption_ != caption_ || newLocation_ != location_ || semChanged || LogsText() != logsText_;
    } catch (const std::exception& error) {
        ShowFormError(error);
        // The form stays open with the user's input, and no modal result is set.
        return;
    }
    // Set even when nothing changed; EditDbProperties tells the two cases apart through Changed().
    SetModalResult(mrOk);
}

bool EditDbProperties(const ComPtr<IKorvoServer>& server, std::string_view dbId, std::string& caption,
                      const std::vector<ComPtr<TXmlDElement>>& logs, TXmlDElement& semLocation,
                      std::string& location, TSemLocationParam::TGetAdmin getAdmin) {
    const auto form = std::make_unique<TDbPropertiesForm>(DefaultOwnerWnd());
    // An unreadable location raises here, before the form is shown; the exception goes on to the
    // caller, whose caption and location are still unaltered.
    form->Load(server, dbId, caption, logs, semLocation, location, std::move(getAdmin));
    // Returning before the assignments leaves caption and location untouched on Cancel or an
    // unchanged OK. A journal switch alone counts as a change, so the result can be true with the
    // caption the same as before.
    if (form->ShowModal() != mrOk || !form->Changed()) return false;
    caption = form->NewCaption();
    location = form->NewLocation();
    return true;
}

} // namespace korvo
