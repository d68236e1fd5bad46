// The add-database wizard.
#include "admin/AddDbLinks.h"

#include <QFont>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "admin/SelectKorvoRemoteFolders.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "db/DbConnParams.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

namespace {

// Both upgrade pages show these two paragraphs and add a closing one of their own, which differs
// in whether a name is asked for.
constexpr const char* AddDbLinkUpgradeWarnings[] = {
    "Перед использованием этой базы данных в новой версии ГИС необходимо произвести обновление данных.",
    "После обновления данных станет невозможным использование базы данных в более ранних версиях ГИС. Поэтому "
    "перед обновлением рекомендуется сделать резервную копию базы данных.",
};
constexpr const char* AddDbLinkOldDbFound =
    "В указанном Вами каталоге обнаружена база данных, созданная более ранней версией ГИС.";
constexpr const char* AddDbLinkNewerDb =
    "Указанное Вами местоположение содержит базу данных Korvo более поздней версии чем сервер данных. Для работы "
    "с этой базой данных Вам необходимо обновить сервер данных Korvo.";
constexpr const char* AddDbLinkNoName = "ВНИМАНИЕ! Вы забыли ввести название базы данных.";
constexpr const char* AddDbLinkAttaching = "База данных добавляется в список сервера данных Korvo.";

// The states GetDatabaseState answers that the location page acts on.
constexpr int32_t AddDbLinkNoDatabase = 0;
constexpr int32_t AddDbLinkNeedsUpgrade = 2;
constexpr int32_t AddDbLinkNeedsUpgradeWithName = 3;
constexpr int32_t AddDbLinkCurrent = 4;
constexpr int32_t AddDbLinkNewer = 5;

// A page of the stack: its heading in bold, then what the caller adds.
QVBoxLayout* NewAddDbLinkPage(QStackedWidget* pages, const char* heading) {
    // A page's index in the stack is its place in the order of these calls, and ShowPage uses a
    // TAddDbLinkPage value as that index. Pages must therefore be created in the order of the
    // enum; inserting or moving one here without the other would show the wrong page.
    auto* page = new QWidget(pages);
    auto* layout = new QVBoxLayout(page);
    if (heading) {
        QLabel* label = NewAdminTextLabel(page, heading);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        layout->addWidget(label);
    }
    pages->addWidget(page);
    return layout;
}

// Each page layout is installed directly on its page widget, so the layout alone is enough to find
// the parent for new controls.
QWidget* AddDbLinkPageOf(QVBoxLayout* layout) {
    return layout->parentWidget();
}

void AddAddDbLinkTexts(QVBoxLayout* layout, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        layout->addWidget(NewAdminTextLabel(AddDbLinkPageOf(layout), text));
}

// Qt makes radio buttons with the same parent exclude one another. Since the parent is the page,
// the access choice and the raster choice stay independent without button groups.
QRadioButton* NewAddDbLinkRadio(QVBoxLayout* layout, const char* name, const char* caption) {
    auto* radio = new QRadioButton(QString::fromUtf8(caption), AddDbLinkPageOf(layout));
    radio->setObjectName(name);
    layout->addWidget(radio);
    return radio;
}

// The folder row of a page, with its to-do icon.
TAdminFolderRow NewAddDbLinkFolder(QVBoxLayout* layout, const char* name, const char* caption, TDialogIcon*& icon) {
    // The icon is handed back apart from the row because UpdateFolders switches its visibility
    // separately from the row's active state.
    QWidget* page = AddDbLinkPageOf(layout);
    TAdminFolderRow row;
    row.Label = new QLabel(QString::fromUtf8(caption), page);
    row.Edit = new QLineEdit(page);
    row.Edit->setObjectName(name);
    // The buddy makes the mnemonic marked by & in the caption move the focus to the edit field.
    row.Label->setBuddy(row.Edit);
    row.Browse = NewNamedButton(page, (std::string(name) + "Browse").c_str(), "&Обзор...");
    icon = new TDialogIcon(page);
    icon->SetIcon(diToDo);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(row.Label, 1);
    auto* line = new QHBoxLayout;
    line->addWidget(row.Edit, 1);
    line->addWidget(row.Browse);
    layout->addLayout(top);
    layout->addLayout(line);
    return row;
}

QLineEdit* NewAddDbLinkName(QVBoxLayout* layout, const char* name) {
    auto* edit = new QLineEdit(AddDbLinkPageOf(layout));
    edit->setObjectName(name);
    layout->addWidget(edit);
    return edit;
}

} // namespace

// Builds all pages once; afterwards only the current index changes, so what the user typed
// survives going back and forth. The widgets belong to their Qt parents, and the pointers kept in
// the form are only for access.
TAddDbLinkForm::TAddDbLinkForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("AddDbLinkForm");
    setWindowTitle("Добавление базы данных");
    Pages = new QStackedWidget(this);
    Pages->setObjectName("Pages");

    QVBoxLayout* access = NewAddDbLinkPage(Pages, "Укажите режим доступа к данным");
    FullAccess = NewAddDbLinkRadio(access, "FullAccess", "Полный доступ");
    AddAddDbLinkTexts(access,
                      {"В этом режиме пользователи будут иметь полный доступ к данным (чтение, изменение, удаление)."});
    ReadOnlyAccess = NewAddDbLinkRadio(access, "ReadOnlyAccess", "Только для чтения");
    AddAddDbLinkTexts(access, {"В этом режиме пользователи смогут только просматривать содержимое базы данных.",
                               "Все попытки создания, удаления и внесение изменений будут приводить к ошибке "
                               "доступа.",
                               "При работе сервера данных в данном режиме профилипользователей будут записываться в "
                               "специальный файл."});
    PrefsFolder = NewAddDbLinkFolder(access, "PrefsFolder",
                                     "Укажите &папку, в которой следует размещать профили пользователей:", PrefsIcon);
    access->addStretch();
    // Checked before any toggled signal is connected: UpdateFolders reads the raster controls too,
    // and those do not exist yet at this point.
    FullAccess->setChecked(true);

    QVBoxLayout* rasters = NewAddDbLinkPage(Pages, "Укажите способ доступа к растровым файлам");
    DirectRasters = NewAddDbLinkRadio(rasters, "DirectRasters", "Прямой доступ");
    AddAddDbLinkTexts(rasters, {"ГИС Korvo будет самостоятельно открывать растровые файлы.",
                                "В этом режиме необходимо, чтобы каталог с растровыми файлами был доступен в сети."});
    ServerRasters = NewAddDbLinkRadio(rasters, "ServerRasters", "Через сервер данных Korvo");
    AddAddDbLinkTexts(rasters, {"ГИС Korvo будет осуществлять доступ к растровым файлам посредством обращения к "
                                "серверу данных Korvo.",
                                "В этом режиме нет необходимости открывать доступ к каталогу с растровыми файлами."});
    RastersFolder = NewAddDbLinkFolder(rasters, "RastersFolder",
                                       "Укажите &папку, в которой расположены растровые файлы:", RastersIcon);
    rasters->addStretch();
    DirectRasters->setChecked(true);

    // This page has no heading of its own; the location frame takes up all of it.
    QVBoxLayout* location = NewAddDbLinkPage(Pages, nullptr);
    Location = new TDbLocationFrame(AddDbLinkPageOf(location));
    Location->setObjectName("Location");
    location->addWidget(Location, 1);

    QVBoxLayout* newName = NewAddDbLinkPage(Pages, "В указанном Вами каталоге база данных не обнаружена.");
    AddAddDbLinkTexts(newName, {"Если Вы хотите создать новую базу данных, то введите название для новой базы данных "
                                "и нажмите кнопку \"Далее\"."});
    NewDbName = NewAddDbLinkName(newName, "NewDbName");
    newName->addStretch();

    QVBoxLayout* upgradeWithName = NewAddDbLinkPage(Pages, AddDbLinkOldDbFound);
    AddAddDbLinkTexts(upgradeWithName, {AddDbLinkUpgradeWarnings[0], AddDbLinkUpgradeWarnings[1],
                                        "Для того, что бы произвести обновление, введите любое название для базы "
                                        "данных и нажмите кнопку \"Далее\"."});
    UpgradeDbName = NewAddDbLinkName(upgradeWithName, "UpgradeDbName");
    upgradeWithName->addStretch();

    QVBoxLayout* upgrade = NewAddDbLinkPage(Pages, AddDbLinkOldDbFound);
    AddAddDbLinkTexts(upgrade, {AddDbLinkUpgradeWarnings[0], AddDbLinkUpgradeWarnings[1],
                                "Для того, что бы произвести обновление базы данных, нажмите кнопку \"Далее\"."});
    upgrade->addStretch();

    QVBoxLayout* sem = NewAddDbLinkPage(Pages, "Настройте параметры подключения к семантике");
    SemLocation = new TSemLocationParam(AddDbLinkPageOf(sem));
    SemLocation->setObjectName("SemLocation");
    sem->addWidget(SemLocation, 1);

    QVBoxLayout* finish = NewAddDbLinkPage(Pages, "База данных успешно добавлена в список баз данных сервера.");
    AddAddDbLinkTexts(finish, {"Для возврата в программу администрирования сервера данных Korvo нажмите кнопку "
                               "\"Закрыть\"."});
    finish->addStretch();

    BackBtn = NewNamedButton(this, "BackBtn", "< Назад");
    NextBtn = NewNamedButton(this, "NextBtn", "Далее >");
    CancelBtn = NewNamedButton(this, "CancelBtn", "Отмена");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {BackBtn, NextBtn, CancelBtn})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addLayout(buttons);
    setMinimumSize(480, 420);

    // Changing a choice toggles two buttons, the one going off and the one going on, so
    // UpdateFolders runs twice. It derives everything from the current state, so the repeat
    // changes nothing.
    for (QRadioButton* radio : {FullAccess, ReadOnlyAccess, DirectRasters, ServerRasters})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateFolders(); });
    connect(PrefsFolder.Browse, &QPushButton::clicked, this, [this] {
        BrowseFolder(PrefsFolder, "Выберите папку, в которой следует хранить профили пользователей:");
    });
    connect(RastersFolder.Browse, &QPushButton::clicked, this,
            [this] { BrowseFolder(RastersFolder, "Выберите папку, в которой размещены растровые файлы:"); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { BackClick(); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextClick(); });
    // The page is looked up at the click, not when connecting: the same button cancels the wizard
    // on earlier pages and closes it with mrOk on the last one.
    connect(CancelBtn, &QPushButton::clicked, this,
            [this] { SetModalResult(Page() == adpFinish ? mrOk : mrCancel); });
    // The default choices were set before the signals were connected, so the folder rows need this
    // first update by hand.
    UpdateFolders();
    ShowPage(adpAccessMode);
}

// Must run before the user can pass the location page, since Next asserts admin_ and Attach
// asserts both interfaces. It clears the names and the result and goes back to the first page, but
// leaves the access choices and folder texts as they are.
void TAddDbLinkForm::Init(bool local, const ComPtr<IKorvoServer>& server,
                          const ComPtr<IKorvoServerAdminObject>& admin) {
    server_ = server;
    admin_ = admin;
    local_ = local;
    Location->Bind(admin);
    Location->SetLocalServer(local);
    SemLocation->Load(nullptr, server, nullptr, admin);
    name_.clear();
    dbId_.clear();
    NewDbName->clear();
    UpgradeDbName->clear();
    ShowPage(adpAccessMode);
}

// The index has to change first, because UpdateButtons works from the current page.
void TAddDbLinkForm::ShowPage(TAddDbLinkPage page) {
    Pages->setCurrentIndex(page);
    UpdateButtons();
}

// Once the finish page is reached the database is already attached, so there is no way back or
// forward: Back and Next are disabled, and the cancel button becomes the default one and is
// renamed to close.
void TAddDbLinkForm::UpdateButtons() {
    const TAddDbLinkPage page = Page();
    BackBtn->setEnabled(page != adpAccessMode && page != adpFinish);
    const bool next = page != adpFinish;
    NextBtn->setEnabled(next);
    NextBtn->setDefault(next);
    CancelBtn->setDefault(!next);
    CancelBtn->setText(QString::fromUtf8(page == adpFinish ? "Закрыть" : "Отмена"));
}

// A row that is switched off keeps its text, so changing the mode back restores the folder.
// ConnectionText checks the radio buttons itself and ignores the folder of a mode not chosen.
void TAddDbLinkForm::UpdateFolders() {
    const bool readOnly = ReadOnlyAccess->isChecked();
    PrefsFolder.SetActive(readOnly);
    PrefsIcon->setVisible(readOnly);
    const bool server = ServerRasters->isChecked();
    RastersFolder.SetActive(server);
    RastersIcon->setVisible(server);
}

// The three pages that depend on the database state all return to the location page, so going
// forward again asks the server for the state anew.
void TAddDbLinkForm::BackClick() {
    switch (Page()) {
    case adpNewName:
    case adpUpgradeWithName:
    case adpUpgrade: ShowPage(adpLocation); break;
    case adpLocation: ShowPage(adpRasterAccess); break;
    case adpRasterAccess: ShowPage(adpAccessMode); break;
    // The semantics page can be entered from the location page or from any of the three name and
    // upgrade pages, so the way back is remembered rather than fixed.
    case adpSemLocation: ShowPage(semEnteredFrom_); break;
    case adpAccessMode:
    case adpFinish: break;
    }
}

// The errors of every step end here, shown to the user, since an exception must not leave a Qt
// slot. Steps change the page only after their work succeeds, so a failure leaves the user on the
// page where it happened.
void TAddDbLinkForm::NextClick() {
    try {
        Next();
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// Chooses the next page from the current one. Nothing is created or attached on the server until
// the semantics page calls Attach; before that the server is only asked for the database state.
void TAddDbLinkForm::Next() {
    const TAddDbLinkPage page = Page();
    // Uses the page noted on entry, before ShowPage changes it; otherwise Back on the semantics
    // page would lead to itself.
    const auto toSemLocation = [&] {
        semEnteredFrom_ = page;
        ShowPage(adpSemLocation);
    };
    switch (page) {
    case adpAccessMode: ShowPage(adpRasterAccess); break;
    case adpRasterAccess: ShowPage(adpLocation); break;
    case adpLocation:
        KORVO_ASSERT(admin_);
        // The answer decides the branch: 0 asks for a new name, 2 only confirms an upgrade, 3 asks
        // for a name and upgrades, 4 goes straight to the semantics. For 5 a warning is shown and
        // the page stays, so another location can be chosen.
        switch (admin_->GetDatabaseState(ConnectionText())) {
        case AddDbLinkNoDatabase: ShowPage(adpNewName); break;
        case AddDbLinkNeedsUpgrade: ShowPage(adpUpgrade); break;
        case AddDbLinkNeedsUpgradeWithName: ShowPage(adpUpgradeWithName); break;
        case AddDbLinkCurrent: toSemLocation(); break;
        case AddDbLinkNewer: AppMessageBox(AddDbLinkNewerDb, MB_OK | MB_ICONWARNING); break;
        default: break;
        }
        break;
    case adpNewName:
    case adpUpgradeWithName:
        // Throws on a blank name, and then the move to the semantics page below is not reached.
        NameNext(page == adpNewName ? NewDbName : UpgradeDbName);
        toSemLocation();
        break;
    case adpUpgrade:
        // A name may remain from a name page visited earlier, before the user went back and chose
        // another location. This branch asks for none, so the old one must not reach
        // AttachDatabase.
        name_.clear();
        toSemLocation();
        break;
    case adpSemLocation: Attach(); break;
    case adpFinish: break;
    }
}

// Stores the trimmed name, or refuses one that is empty or only spaces and leaves name_ as it was.
// The focus is set before the throw so that the user can type at once after the message.
void TAddDbLinkForm::NameNext(QLineEdit* field) {
    const std::string name = Trim(field->text().toStdString());
    if (name.empty()) {
        field->setFocus();
        throw Exception(AddDbLinkNoName);
    }
    name_ = name;
}

// Put together from the controls at each call, once for the state query and again for attaching.
// Both describe the same database, because the pages that feed it can be changed only by going
// back, and the way forward passes the state query again.
std::string TAddDbLinkForm::ConnectionText() {
    const ComPtr<IConnParams> params = Location->GetParams();
    if (ReadOnlyAccess->isChecked()) {
        params->SetValue("READONLY", "1");
        params->SetValue("LOCALFOLDER", PrefsFolder.Edit->text().toStdString());
    }
    const std::string rasters = RastersFolder.Edit->text().toStdString();
    // Trim serves only the test: a text of blanks adds no parameter, while any other folder is
    // passed on exactly as typed.
    if (ServerRasters->isChecked() && !Trim(rasters).empty()) params->SetValue("RASTERSFOLDER", rasters);
    return ConnParamsToStr(*params);
}

// Two server calls that should succeed or fail together: attaching the database, then storing
// where its semantics are. If the second part fails, the database is detached again and the wizard
// stays on the semantics page, where Next can be pressed once more.
void TAddDbLinkForm::Attach() {
    KORVO_ASSERT(admin_ && server_);
    // Lives to the end of the method, so it spans the attaching, the extra information and a
    // possible undo.
    const TAdminLongOperation operation(AddDbLinkAttaching);
    // Stands outside the try block: if attaching itself fails there is no ID to detach. The ID is
    // also needed to store the extra information.
    const std::string dbId = admin_->AttachDatabase(ConnectionText(), name_);
    try {
        TXmlDElement* root = nullptr;
        const ComPtr<TXmlDDocument> extra = NewXmlRequest("ExtraDbInformation", root);
        const ComPtr<TXmlDElement> location(new TXmlDElement("sem-location"));
        root->AppendChild(location.Get());
        SemLocation->Save(*location);
        TAdminRequest request(server_.Get());
        request.Requests.SetExtraDbInformation(dbId, *extra);
    } catch (...) {
        // A failing detach is swallowed here, so that the plain throw below passes on the first
        // exception and not this one.
        try {
            admin_->DetachDatabase(dbId);
        } catch (const std::exception&) {
            // The failure that made the undo necessary is the one to report.
        }
        throw;
    }
    // Set only when both calls have succeeded, since a non-empty ID is what RunAddDbLinkWizard
    // reports as success.
    dbId_ = dbId;
    ShowPage(adpFinish);
}

// Called straight from click handlers, so it shows its own errors instead of letting them out. The
// folder already typed is passed in as the starting value, and the field changes only if the
// selection is confirmed.
void TAddDbLinkForm::BrowseFolder(const TAdminFolderRow& row, const char* prompt) {
    try {
        KORVO_ASSERT(admin_);
        std::string folder = row.Edit->text().toStdString();
        if (SelectRemoteFolder(admin_->GetRemoteComputer(), prompt, folder))
            row.Edit->setText(QString::fromStdString(folder));
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// Success is judged by the ID, not by the modal result: closing the last page with the window's
// own button still returns true, because the database has been attached by then. Cancelling on an
// earlier page leaves the ID empty and returns false.
bool RunAddDbLinkWizard(bool local, const ComPtr<IKorvoServer>& server,
                        const ComPtr<IKorvoServerAdminObject>& admin) {
    const auto form = std::make_unique<TAddDbLinkForm>(DefaultOwnerWnd());
    form->Init(local, server, admin);
    form->FullAccess->setFocus();
    form->ShowModal();
    return !form->DbId().empty();
}

} // namespace korvo
