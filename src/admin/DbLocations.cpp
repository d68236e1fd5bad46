// The database location panel and the connection string editor.
#include "admin/DbLocations.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "admin/SelectKorvoRemoteFolders.h"
#include "base/ProgConfigs.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

// Collects the settings of a database connection for one of four engines and turns them into an
// IConnParams object. The engine buttons lead through ChooseEngine to ShowEngine, which keeps
// engine_ and the visible page in step; GetParams then checks and reads only that engine's fields.
// Bind supplies the administration object, which must be there before folders are browsed or
// aliases refreshed on the server's machine. A separate editor splits a connection string into
// rows and joins them again.
constexpr const char* InterBasePasswordSetting = "interbase-default-password";
// The password the InterBase vendor publishes for "SYSDBA" on a new server.
constexpr const char* InterBaseVendorPassword = "masterkey";
constexpr const char* RemoteConnectionStringWarning =
    "ВНИМАНИЕ! Настройка строки соединения производилась для удаленного сервера данных.\r\n"
    "Возможно, что со стороны сервера данных не удастся подключится к данным, используя заданную строку "
    "соединения.";

QLineEdit* NewDbLocationEdit(QWidget* parent, const char* name, bool masked = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QComboBox* NewDbLocationList(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    for (const char* item : items)
        list->addItem(QString::fromUtf8(item));
    return list;
}

// A row of an edit and its button.
QHBoxLayout* DbLocationEditRow(QWidget* edit, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

std::string DbLocationText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::string DbLocationTrimmed(const QLineEdit* edit) {
    return Trim(DbLocationText(edit));
}

// One check of GetParams: when failed, field gets the focus and message is raised.
struct TDbLocationCheck {
    // true means the field is wrong, so the conditions are written as the error case.
    bool Failed;
    QWidget* Field;
    const char* Message;
};

// The confirmation field must repeat the password.
TDbLocationCheck DbLocationPasswordCheck(const QLineEdit* password, QLineEdit* confirm) {
    // Both texts are compared untrimmed, as GetParams also passes the password untrimmed. On a
    // mismatch the confirmation field gets the focus.
    return {confirm->text() != password->text(), confirm, "Подтверждение пароля не совпадает с паролем"};
}

// Splits a connection string at the ";" outside quoted values.
std::vector<std::string> SplitConnectionStringParts(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    // Holds the quote character that opened the current value, or 0 outside quotes. Only the same
    // character closes it, so an apostrophe inside double quotes is plain text. For example,
    // A=1;B="x;y";C=2 gives A=1, B="x;y" and C=2, with the quotes kept.
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            // A doubled quote inside a value closes it and opens it again at once, so a ";" after
            // it is still protected.
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            parts.push_back(std::move(part));
            // A moved-from string has an unspecified content, so it is cleared before the next
            // part is gathered.
            part.clear();
            continue;
        }
        part += c;
    }
    // The last part has no ";" after it and is added here; with an unclosed quote it runs to the
    // end of the text.
    parts.push_back(std::move(part));
    // Drops the blank parts that ";;" or a ";" at the end leaves behind.
    std::erase_if(parts, [](const std::string& each) { return Trim(each).empty(); });
    return parts;
}

} // namespace

std::string InterBaseDefaultPassword() {
    const TGlobalConfigUpdate update;
    // The test is for the attribute's presence, not its content; the constant is returned only
    // without a configuration or without the attribute.
    if (update.Root && update.Root->HasAttr(InterBasePasswordSetting))
        return update.Root->GetPassword(InterBasePasswordSetting);
    return InterBaseVendorPassword;
}

// Builds one page for each engine and the quote fields they share, then connects the controls. No
// engine is shown at first: page 0 stays in front until Bind or a click on an engine button.
TDbLocationFrame::TDbLocationFrame(QWidget* parent) : QWidget(parent) {
    setObjectName("DbLocationFrame");
    OleDbRadio = new QRadioButton("Microsoft &OLE DB", this);
    OleDbRadio->setObjectName("OleDbRadio");
    InterBaseRadio = new QRadioButton("&InterBase", this);
    InterBaseRadio->setObjectName("InterBaseRadio");
    ParadoxRadio = new QRadioButton("Драйвер &PARADOX", this);
    ParadoxRadio->setObjectName("ParadoxRadio");
    BdeRadio = new QRadioButton("Псевдоним &BDE", this);
    BdeRadio->setObjectName("BdeRadio");
    Pages = new QStackedWidget(this);
    Pages->setObjectName("Pages");

    auto* oleDbPage = new QWidget(Pages);
    ConnectionString = new QPlainTextEdit(oleDbPage);
    ConnectionString->setObjectName("ConnectionString");
    // Tab moves to the next control instead of putting a tab character into the string.
    ConnectionString->setTabChangesFocus(true);
    // Routes the memo's key presses through eventFilter, which handles Enter.
    ConnectionString->installEventFilter(this);
    BuildBtn = NewNamedButton(oleDbPage, "BuildBtn", "&Построить...");
    OleDbUser = NewDbLocationEdit(oleDbPage, "OleDbUser");
    OleDbPassword = NewDbLocationEdit(oleDbPage, "OleDbPassword", true);
    OleDbConfirm = NewDbLocationEdit(oleDbPage, "OleDbConfirm", true);
    CommandTimeout = NewDbLocationEdit(oleDbPage, "CommandTimeout");
    auto* oleDbLayout = new QFormLayout(oleDbPage);
    oleDbLayout->addRow(ConnectionString);
    oleDbLayout->addRow(BuildBtn);
    oleDbLayout->addRow(QString::fromUtf8("Пользователь:"), OleDbUser);
    oleDbLayout->addRow(QString::fromUtf8("Пароль:"), OleDbPassword);
    oleDbLayout->addRow(QString::fromUtf8("Подтверждение:"), OleDbConfirm);
    oleDbLayout->addRow(QString::fromUtf8("Command-timeout:"), CommandTimeout);

    auto* ibPage = new QWidget(Pages);
    IbServer = NewDbLocationEdit(ibPage, "IbServer");
    IbProtocol = NewDbLocationList(ibPage, "IbProtocol", {"TCP", "NamedPipe", "SPX"});
    IbDatabase = NewDbLocationEdit(ibPage, "IbDatabase");
    IbBrowseBtn = NewNamedButton(ibPage, "IbBrowseBtn", "&Обзор...");
    IbUser = NewDbLocationEdit(ibPage, "IbUser");
    IbUser->setText("SYSDBA");
    // The same default goes into the password and its confirmation, so an untouched pair passes
    // the check in GetParams.
    const QString ibPassword = QString::fromStdString(InterBaseDefaultPassword());
    IbPassword = NewDbLocationEdit(ibPage, "IbPassword", true);
    IbPassword->setText(ibPassword);
    IbConfirm = NewDbLocationEdit(ibPage, "IbConfirm", true);
    IbConfirm->setText(ibPassword);
    IbRole = NewDbLocationEdit(ibPage, "IbRole");
    IbCharset = NewDbLocationList(
        ibPage, "IbCharset",
        {"NONE",    "ASCII",     "BIG_5",   "CYRL",   "DOS437",    "DOS850",      "DOS852",  "DOS857",  "DOS860",
         "DOS861",  "DOS863",    "DOS865",  "EUCJ_0208", "GB_2312", "ISO8859",   "KSC_5601", "NEXT",   "OCTETS",
         "SJIS_0208", "UNICODE_FSS", "WIN1250", "WIN1251", "WIN1252", "WIN1253", "WIN1254"});
    IbCharset->setCurrentText("WIN1251");
    auto* ibLayout = new QFormLayout(ibPage);
    ibLayout->addRow(QString::fromUtf8("Сервер:"), IbServer);
    ibLayout->addRow(QString::fromUtf8("Протокол:"), IbProtocol);
    ibLayout->addRow(QString::fromUtf8("База данных:"), DbLocationEditRow(IbDatabase, IbBrowseBtn));
    ibLayout->addRow(QString::fromUtf8("Пользователь:"), IbUser);
    ibLayout->addRow(QString::fromUtf8("Пароль:"), IbPassword);
    ibLayout->addRow(QString::fromUtf8("Подтверждение:"), IbConfirm);
    ibLayout->addRow(QString::fromUtf8("Роль SQL:"), IbRole);
    ibLayout->addRow(QString::fromUtf8("Кодировка:"), IbCharset);

    auto* paradoxPage = new QWidget(Pages);
    ParadoxFolder = NewDbLocationEdit(paradoxPage, "ParadoxFolder");
    ParadoxBrowseBtn = NewNamedButton(paradoxPage, "ParadoxBrowseBtn", "Об&зор...");
    auto* paradoxLayout = new QVBoxLayout(paradoxPage);
    paradoxLayout->addLayout(DbLocationEditRow(ParadoxFolder, ParadoxBrowseBtn));
    paradoxLayout->addStretch();

    auto* bdePage = new QWidget(Pages);
    BdeAlias = new QComboBox(bdePage);
    BdeAlias->setObjectName("BdeAlias");
    BdeAlias->setEditable(true);
    // A typed alias stays in the edit field only; the list holds just what RefreshAliases put
    // there.
    BdeAlias->setInsertPolicy(QComboBox::NoInsert);
    BdeRefreshBtn = NewNamedButton(bdePage, "BdeRefreshBtn", "Об&новить");
    BdeUser = NewDbLocationEdit(bdePage, "BdeUser");
    BdePassword = NewDbLocationEdit(bdePage, "BdePassword", true);
    BdeConfirm = NewDbLocationEdit(bdePage, "BdeConfirm", true);
    auto* bdeLayout = new QFormLayout(bdePage);
    bdeLayout->addRow(DbLocationEditRow(BdeAlias, BdeRefreshBtn));
    bdeLayout->addRow(QString::fromUtf8("Пользователь:"), BdeUser);
    bdeLayout->addRow(QString::fromUtf8("Пароль:"), BdePassword);
    bdeLayout->addRow(QString::fromUtf8("Подтверждение:"), BdeConfirm);

    // Page 0 stands for no engine chosen.
    Pages->addWidget(new QWidget(Pages));
    // The order must follow the values of TDbLocationEngine, because ShowEngine computes the page
    // number from the engine. A new engine needs its page at the matching place.
    for (QWidget* page : {oleDbPage, ibPage, paradoxPage, bdePage})
        Pages->addWidget(page);

    QuotesLabel = new QLabel(QString::fromUtf8("Заключать имена в кавычки:"), this);
    LeftQuote = NewDbLocationEdit(this, "LeftQuote");
    LeftQuote->setText("[");
    RightQuote = NewDbLocationEdit(this, "RightQuote");
    RightQuote->setText("]");
    auto* quotes = new QHBoxLayout;
    quotes->addWidget(QuotesLabel);
    quotes->addWidget(new QLabel(QString::fromUtf8("Левая кавычка:"), this));
    quotes->addWidget(LeftQuote);
    quotes->addWidget(new QLabel(QString::fromUtf8("Правая кавычка:"), this));
    quotes->addWidget(RightQuote);

    auto* radios = new QGridLayout;
    radios->addWidget(OleDbRadio, 0, 0);
    radios->addWidget(InterBaseRadio, 0, 1);
    radios->addWidget(ParadoxRadio, 1, 0);
    radios->addWidget(BdeRadio, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(radios);
    layout->addWidget(Pages, 1);
    layout->addLayout(quotes);

    const std::pair<QRadioButton*, TDbLocationEngine> engines[] = {
        {OleDbRadio, dleOleDb}, {InterBaseRadio, dleInterBase}, {ParadoxRadio, dleParadox}, {BdeRadio, dleBde}};
    // clicked, unlike toggled, comes only from the user's action, so setChecked in Bind does not
    // reset the quote marks through ChooseEngine.
    for (const auto& [radio, engine] : engines)
        connect(radio, &QRadioButton::clicked, this, [this, engine = engine] { ChooseEngine(engine); });
    connect(IbServer, &QLineEdit::textChanged, this, [this] { IbServerChange(); });
    // Wraps a method as a slot that shows a std::exception to the user, since an exception must
    // not leave a slot into Qt's event loop. The method pointer is captured by value because the
    // slot outlives the constructor.
    const auto guarded = [this](void (TDbLocationFrame::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& error) {
                ShowFormError(error);
            }
        };
    };
    connect(IbBrowseBtn, &QPushButton::clicked, this, guarded(&TDbLocationFrame::IbBrowseClick));
    connect(ParadoxBrowseBtn, &QPushButton::clicked, this, guarded(&TDbLocationFrame::ParadoxBrowseClick));
    connect(BdeRefreshBtn, &QPushButton::clicked, this, guarded(&TDbLocationFrame::RefreshAliases));
    connect(BuildBtn, &QPushButton::clicked, this, guarded(&TDbLocationFrame::BuildClick));
    // The server field is still empty and has sent no signal, so the state for a local database is
    // set here.
    IbServerChange();
}

void TDbLocationFrame::Bind(const ComPtr<IKorvoServerAdminObject>& admin) {
    admin_ = admin;
    IbServerChange();
    // setChecked does not emit clicked, so ChooseEngine does not run and the page has to be opened
    // by ShowEngine.
    OleDbRadio->setChecked(true);
    ShowEngine(dleOleDb);
}

// Change the engine only through here: GetParams reads engine_ while the user sees the page, and
// the two must agree. Page 0 is the blank one, hence the shift by one; an engine value of 0 opens
// page 1.
void TDbLocationFrame::ShowEngine(TDbLocationEngine engine) {
    engine_ = engine;
    Pages->setCurrentIndex(int(engine) + 1);
}

// Puts the engine's usual quote marks in place, replacing marks the user typed; this also happens
// on a click on the button already chosen. Brackets are for OLE DB, double quotes for the others.
void TDbLocationFrame::ChooseEngine(TDbLocationEngine engine) {
    LeftQuote->setText("\"");
    RightQuote->setText("\"");
    if (engine == dleOleDb) {
        LeftQuote->setText("[");
        RightQuote->setText("]");
    }
    ShowEngine(engine);
    // The aliases are fetched at the first choice of BDE and then kept while the list has items;
    // the refresh button asks again.
    if (engine == dleBde && BdeAlias->count() == 0) RefreshAliases();
}

// Each case only gathers checks and values; the common code below judges them and builds the
// result. A failed check therefore raises before a parameter object exists. Fields of the other
// engines are neither checked nor passed on.
ComPtr<IConnParams> TDbLocationFrame::GetParams() {
    std::vector<TDbLocationCheck> checks;
    std::vector<std::pair<const char*, std::string>> values;
    switch (engine_) {
    case dleOleDb:
        // The order of the checks decides which message comes first when several fail: a missing
        // connection string is reported before a differing password.
        checks = {{Trim(ConnectionString->toPlainText().toStdString()).empty(), ConnectionString,
                   "Не задана строка соединения"},
                  DbLocationPasswordCheck(OleDbPassword, OleDbConfirm)};
        // Names and numbers are trimmed, but the password goes out as typed, since blanks may
        // belong to it.
        values = {{"ENGINE", "OLEDB"},
                  {"CONNECTIONSTRING", Trim(ConnectionString->toPlainText().toStdString())},
                  {"USER", DbLocationTrimmed(OleDbUser)},
                  {"PASSWORD", DbLocationText(OleDbPassword)},
                  {"COMMAND_TIMEOUT", DbLocationTrimmed(CommandTimeout)}};
        break;
    case dleInterBase:
        checks = {{DbLocationTrimmed(IbDatabase).empty(), IbDatabase, "Не задана база данных"},
                  DbLocationPasswordCheck(IbPassword, IbConfirm)};
        // Without a server the protocol list has no current item, so PROTOCOL is empty together
        // with SERVER.
        values = {{"ENGINE", "IB"},
                  {"SERVER", DbLocationTrimmed(IbServer)},
                  {"PROTOCOL", Trim(IbProtocol->currentText().toStdString())},
                  {"DATABASE", DbLocationTrimmed(IbDatabase)},
                  {"USER", DbLocationTrimmed(IbUser)},
                  {"PASSWORD", DbLocationText(IbPassword)},
                  {"SQLROLE", DbLocationTrimmed(IbRole)},
                  {"CTYPE", Trim(IbCharset->currentText().toStdString())}};
        break;
    case dleParadox:
        checks = {{DbLocationTrimmed(ParadoxFolder).empty(), ParadoxFolder,
                   "Не задана папка, в которой расположена база данных."}};
        values = {{"ENGINE", "PDOX"}, {"FOLDER", DbLocationTrimmed(ParadoxFolder)}};
        break;
    case dleBde:
        checks = {{Trim(BdeAlias->currentText().toStdString()).empty(), BdeAlias,
                   "Не выбран псевдоним BDE, который следует использовать для доступа к базе данных."},
                  DbLocationPasswordCheck(BdePassword, BdeConfirm)};
        values = {{"ENGINE", "BDE"},
                  {"ALIAS", Trim(BdeAlias->currentText().toStdString())},
                  {"USER", DbLocationTrimmed(BdeUser)},
                  {"PASSWORD", DbLocationText(BdePassword)}};
        break;
    // Reached when engine_ is none of the four, that is, while no engine has been chosen.
    default:
        throw Exception("ВНИМАНИЕ! Не задан тип доступа к данным");
    }
    for (const TDbLocationCheck& check : checks) {
        if (!check.Failed) continue;
        // The focus is set before the exception, so the user is already in the wrong field when
        // the message closes.
        check.Field->setFocus();
        throw Exception(std::string("ВНИМАНИЕ! ") + check.Message);
    }
    // The quote marks apply to each engine and are passed untrimmed.
    values.emplace_back("LEFTQUOTEMARK", DbLocationText(LeftQuote));
    values.emplace_back("RIGHTQUOTEMARK", DbLocationText(RightQuote));
    const ComPtr<IConnParams> params = CreateConnParams({});
    // Empty values are set as well, not left out, so the names of the chosen engine are the same
    // whatever the user filled in.
    for (const auto& [name, value] : values)
        params->SetValue(name, value);
    return params;
}

// Keeps Enter from adding a line to the connection string and gives the key to the window instead,
// where a dialog can press its default button. Returning true stops the event; returning false
// lets the memo handle other keys as usual.
bool TDbLocationFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ConnectionString || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // When the frame is itself the top-level window there is no form to pass the key to, and it is
    // just swallowed.
    if (window() != this) {
        // sendEvent delivers at once and does not take ownership, so a copy on the stack is
        // enough.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(window(), &copy);
    }
    return true;
}

// An empty or blank server name means a local database: no protocol, and browsing allowed. With a
// name, TCP is selected at each change of the text, so code that fills both fields must set the
// server before the protocol.
void TDbLocationFrame::IbServerChange() {
    const bool remote = !DbLocationTrimmed(IbServer).empty();
    IbProtocol->setCurrentIndex(remote ? IbProtocol->findText("TCP") : -1);
    IbProtocol->setEnabled(remote);
    // The browse button opens a file dialog on this machine, which cannot name a file on another
    // server.
    IbBrowseBtn->setEnabled(!remote);
}

// The request carries the path both ways: the current text goes in as the starting file, and the
// chosen one comes back in FileName. On cancel the field is left alone.
void TDbLocationFrame::IbBrowseClick() {
    TOpenFileRequest request;
    request.Filter = "Базы данных InterBase (*.gdb)|*.gdb|Все файлы (*.*)|*.*";
    request.FileName = DbLocationText(IbDatabase);
    request.FileMustExist = true;
    request.DefaultExt = "gdb";
    if (UIServices().OpenFileDialog(request)) IbDatabase->setText(QString::fromStdString(request.FileName));
}

ComPtr<IKorvoServerRemoteComputer> TDbLocationFrame::RemoteComputer() const {
    // Bind must have been given an administration object before folders or aliases are asked for.
    KORVO_ASSERT(admin_);
    return admin_->GetRemoteComputer();
}

void TDbLocationFrame::ParadoxBrowseClick() {
    // The field's text is the starting folder and is replaced only when the selection is
    // confirmed.
    std::string folder = DbLocationText(ParadoxFolder);
    if (SelectRemoteFolder(RemoteComputer(), "Выберите папку, в которой расположена база данных:", folder))
        ParadoxFolder->setText(QString::fromStdString(folder));
}

// Reloads the list while keeping the user's choice: first the same alias by name, then the same
// position, and at last the bare typed text.
void TDbLocationFrame::RefreshAliases() {
    const QString typed = BdeAlias->currentText();
    const int position = BdeAlias->currentIndex();
    // Fetched before the list is cleared, so a failing call leaves the old list and text in place.
    const Variant aliases = RemoteComputer()->GetShares();
    BdeAlias->clear();
    int matched = -1;
    // A result that is not an array leaves the list empty.
    if (aliases.IsArray()) {
        for (int64_t i = 0; i < aliases.ElementCount(); ++i) {
            const std::string alias = aliases.GetElementAt(i).AsString();
            BdeAlias->addItem(QString::fromStdString(alias));
            // The first match ignoring letter case wins. The item has just been added at the end,
            // so its index is the count less one.
            if (matched < 0 && AnsiCompareText(alias, typed.toStdString()) == 0) matched = BdeAlias->count() - 1;
        }
    }
    // If the old text is gone but position was 2 and the new list has four items, item 2 is
    // selected. With two items, or a position of -1, the typed text is restored instead.
    const int selected = matched >= 0 ? matched : position;
    if (selected >= 0 && selected < BdeAlias->count()) {
        BdeAlias->setCurrentIndex(selected);
    } else {
        // The first item added became current by itself, so it is deselected before the text is
        // put back.
        BdeAlias->setCurrentIndex(-1);
        BdeAlias->setEditText(typed);
    }
}

// Opens the string in the row editor and takes the result over only on OK and only when it
// differs.
void TDbLocationFrame::BuildClick() {
    const std::string old = ConnectionString->toPlainText().toStdString();
    TConnectionStringForm form(this);
    form.SetConnectionString(Trim(old));
    if (form.ShowModal() != mrOk) return;
    const std::string result = Trim(form.ConnectionString());
    // The editor rejoins the parts, so "A=1; B=2;" comes back as "A=1;B=2" and counts as a change
    // even when no row was edited.
    if (result == old) return;
    ConnectionString->setPlainText(QString::fromStdString(result));
    // The string was set up on this machine, while the server that will use it may run elsewhere.
    if (!localServer_) AppMessageBox(RemoteConnectionStringWarning, MB_OK | MB_ICONWARNING);
}

TConnectionStringForm::TConnectionStringForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("ConnectionStringForm");
    setWindowTitle(QString::fromUtf8("Строка соединения"));
    Rows = new QPlainTextEdit(this);
    Rows->setObjectName("Rows");
    // Without wrapping, one visible line is exactly one parameter, however long its value.
    Rows->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("Параметры соединения (имя=значение, по одному в строке):"), this));
    layout->addWidget(Rows, 1);
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn));
    // NewDialogButtons must run first, as it supplies the button connected here.
    connect(OkBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    resize(480, 300);
}

// Shows each part on its own row; a ";" inside quotes does not split. Provider=X;Data Source="a;b"
// gives two rows, the second with its quotes.
void TConnectionStringForm::SetConnectionString(const std::string& text) {
    std::string rows;
    for (const std::string& part : SplitConnectionStringParts(text))
        rows += Trim(part) + "\n";
    Rows->setPlainText(QString::fromStdString(rows));
}

// The reverse of SetConnectionString: rows are trimmed, blank ones skipped, and the rest joined by
// ";". The rows "A=1", "" and " B=2 " give "A=1;B=2".
std::string TConnectionStringForm::ConnectionString() const {
    std::string text;
    for (const QString& row : Rows->toPlainText().split('\n')) {
        const std::string part = Trim(row.toStdString());
        if (part.empty()) continue;
        // The separator goes before each part but the first, so none is left at the end.
        text += (text.empty() ? "" : ";") + part;
    }
    return text;
}

// The default stands in only for a missing name; a parameter that exists with an empty value
// returns that empty value.
std::string GetConnParamOrDefault(IConnParams& params, const std::string& name, const std::string& defaultValue) {
    return params.Exists(name) ? params.GetValue(name) : defaultValue;
}

} // namespace korvo
