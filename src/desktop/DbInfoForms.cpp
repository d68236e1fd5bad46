// The database description dialog (see the header).
#include "desktop/DbInfoForms.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QVBoxLayout>

#include "baseui/Prompter.h"
#include "desktop/ShellBrowseDialogs.h"
#include "editing/KorvoOptions.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/UIServices.h"
#include "remote/KorvoClient.h"
#include "remote/SimpleNet.h"
#include "remote/forms/AddOnTrees.h"

namespace korvo {
namespace {

// Runs the modal dialog that edits one database entry. EditDbInfo builds the form, fills its
// widgets with LoadDbInfo and, only after OK, reads them back with SaveDbInfo; in between, the
// edits live in the widgets alone. The database box and dbsLoaded_ change together: a new host
// empties the box and clears the flag, and the next opening of the box asks the server through
// RefreshDbsClick. Handlers that can raise in normal use, such as the server query and the OK
// check, are run through RunReportingErrors.
constexpr int32_t DbInfoFormKeepAliveTime = 30000;
constexpr int32_t DbInfoFormKeepAliveInterval = 10000;

QLabel* NewDbInfoFormLabel(QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // The page texts are whole sentences, which would otherwise force the dialog to their full
    // width.
    label->setWordWrap(true);
    return label;
}

QString DbInfoFormText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void TDropDownComboBox::showPopup() {
    // Runs first so that entries it adds are already there when the base class lays out and opens
    // the list.
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
}

std::vector<std::string> KnownDataServerHosts(const TDbInfoList* known) {
    // Because "localhost" is put in first, a known server spelt "LocalHost" counts as a repeat.
    // Servers "alpha", "", "ALPHA" and "LocalHost" give "localhost" and "alpha": the first
    // spelling met is kept.
    std::vector<std::string> hosts{"localhost"};
    const auto add = [&hosts](const std::string& host) {
        if (host.empty()) return;
        for (const std::string& present : hosts)
            if (AnsiSameText(present, host)) return;
        hosts.push_back(host);
    };
    if (known)
        for (int i = 0; i < known->Count(); ++i) add(known->GetItem(i)->Server);
    return hosts;
}

// Creates all widgets first and connects the signals last, so nothing done while building reaches
// a handler. The widgets belong to their Qt parents. known is kept as a pointer and read when the
// host picker opens, so it must outlive the form.
TDbInfoForm::TDbInfoForm(const TDbInfoList* known, QWidget* parent) : TExForm(parent), known_(known) {
    setObjectName("DbInfoForm");
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");

    // The database page.
    DbPage = new QWidget(Pages);
    DbPage->setObjectName("DbPage");
    Host = new QLineEdit(DbPage);
    Host->setObjectName("Host");
    SelectHost = NewNamedButton(DbPage, "SelectHost", "О&бзор...");
    Dbs = new TDropDownComboBox(DbPage);
    Dbs->setObjectName("Dbs");
    // Only listed entries can be chosen, so a choice comes with the identifier stored beside its
    // caption.
    Dbs->setEditable(false);
    RefreshDbs = NewNamedButton(DbPage, "RefreshDbs", "Обновить");
    auto* dbLayout = new QGridLayout(DbPage);
    dbLayout->addWidget(NewDbInfoFormLabel(DbPage, "Укажите имя компьютера, на котором выполняется сервер данных "
                                                   "Korvo, содержащий необходимую базу данных:"),
                        0, 0, 1, 2);
    dbLayout->addWidget(Host, 1, 0);
    dbLayout->addWidget(SelectHost, 1, 1);
    dbLayout->addWidget(NewDbInfoFormLabel(DbPage, "Выберите из списка нужную базу данных:"), 2, 0, 1, 2);
    dbLayout->addWidget(Dbs, 3, 0);
    dbLayout->addWidget(RefreshDbs, 3, 1);
    // The empty last row takes the spare height and keeps the fields at the top of the page.
    dbLayout->setRowStretch(4, 1);
    Pages->addTab(DbPage, QString::fromUtf8("База данных"));

    // The rasters page.
    RastersPage = new QWidget(Pages);
    RastersPage->setObjectName("RastersPage");
    RastersFolder = new QLineEdit(RastersPage);
    RastersFolder->setObjectName("RastersFolder");
    SelectRastersFolder = NewNamedButton(RastersPage, "SelectRastersFolder", "Об&зор...");
    auto* rastersLayout = new QGridLayout(RastersPage);
    rastersLayout->addWidget(
        NewDbInfoFormLabel(RastersPage, "Введите полное название папки, в которой расположены растровые данные:"), 0,
        0, 1, 2);
    rastersLayout->addWidget(RastersFolder, 1, 0);
    rastersLayout->addWidget(SelectRastersFolder, 1, 1);
    rastersLayout->setRowStretch(2, 1);
    Pages->addTab(RastersPage, QString::fromUtf8("Растры"));

    // The add-ons page: the tree without a border, its two buttons, the location.
    AddOnsPage = new QWidget(Pages);
    AddOnsPage->setObjectName("AddOnsPage");
    AddOnTreePanel = new QWidget(AddOnsPage);
    AddOnTreePanel->setObjectName("AddOnTreePanel");
    AddOnTree = new TAddOnTree(AddOnTreePanel);
    AddOnTree->setFrameShape(QFrame::NoFrame);
    auto* panelLayout = new QVBoxLayout(AddOnTreePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(AddOnTree);
    AddAddOnButton = NewNamedButton(AddOnsPage, "AddAddOnButton", "&Добавить...");
    DeleteAddOnButton = NewNamedButton(AddOnsPage, "DeleteAddOnButton", "&Удалить");
    // The tree is handed its two buttons; the form itself connects no handler to them.
    AddOnTree->SetAddButton(AddAddOnButton);
    AddOnTree->SetDeleteButton(DeleteAddOnButton);
    AddonLocationLabel = new QLabel(AddOnsPage);
    AddonLocationLabel->setObjectName("AddonLocationLabel");
    // Without this, Qt could take a location containing markup characters for rich text.
    AddonLocationLabel->setTextFormat(Qt::PlainText);
    auto* addOnButtons = new QVBoxLayout;
    addOnButtons->addWidget(AddAddOnButton);
    addOnButtons->addWidget(DeleteAddOnButton);
    addOnButtons->addStretch(1);
    auto* location = new QHBoxLayout;
    location->addWidget(new QLabel(QString::fromUtf8("Расположение:"), AddOnsPage));
    location->addWidget(AddonLocationLabel, 1);
    auto* addOnsLayout = new QGridLayout(AddOnsPage);
    addOnsLayout->addWidget(AddOnTreePanel, 0, 0);
    addOnsLayout->addLayout(addOnButtons, 0, 1);
    addOnsLayout->addLayout(location, 1, 0, 1, 2);
    Pages->addTab(AddOnsPage, QString::fromUtf8("Расширения"));

    RastersDirBrowse = new TShellBrowseDialog(this);
    RastersDirBrowse->setObjectName("RastersDirBrowse");
    RastersDirBrowse->SetTitle("Укажите местоположение растровых файлов");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    // Creates OkButton and CancelButton, so it has to come before the connection to OkButton
    // below.
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    resize(440, 300);

    Pages->setCurrentWidget(DbPage);
    // textChanged also fires when code sets a different text, so LoadDbInfo and SelectHostClick
    // empty the database list through it as well.
    connect(Host, &QLineEdit::textChanged, this, [this] { HostChange(); });
    connect(SelectHost, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { SelectHostClick(); }); });
    connect(RefreshDbs, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { RefreshDbsClick(); }); });
    Dbs->OnDropDown = [this] { RunReportingErrors([this] { DbsDropDown(); }); };
    connect(SelectRastersFolder, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { SelectRastersFolderClick(); }); });
    connect(AddOnTree, &QTreeWidget::itemSelectionChanged, this, [this] { OnAddOnSelected(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { OkButtonClick(); }); });
}

void TDbInfoForm::LoadDbInfo(const TDbInfo* info) {
    setWindowTitle(info ? QString::fromUtf8("Источник данных - ") + DbInfoFormText(info->Caption)
                        : QString::fromUtf8("Новый источник данных"));
    // The host goes in before the database, because changing it clears the box and would remove an
    // entry added earlier.
    Host->setText(info ? DbInfoFormText(info->Server) : QString());
    // Called directly too, since Qt sends no textChanged when the text stays the same, as with an
    // empty host in a new form.
    HostChange();
    if (info && !info->Caption.empty() && !info->ID.empty()) {
        // Shows the stored database without asking the server. dbsLoaded_ stays false, so the
        // first opening of the box still fetches the real list.
        Dbs->addItem(DbInfoFormText(info->Caption), DbInfoFormText(info->ID));
        Dbs->setCurrentIndex(0);
    }
    RastersFolder->setText(info ? DbInfoFormText(info->RastersLocation) : QString());
    if (info) AddOnTree->LoadModules(info->Modules());
}

void TDbInfoForm::SaveDbInfo(TDbInfo& info) const {
    info.Server = Host->text().toStdString();
    const int index = Dbs->currentIndex();
    // Qt gives -1 when nothing is chosen. Caption and identifier are then cleared together, so the
    // entry never keeps one without the other.
    if (index < 0 || index >= Dbs->count()) {
        info.Caption.clear();
        info.ID.clear();
    } else {
        info.Caption = Dbs->itemText(index).toStdString();
        info.ID = Dbs->itemData(index).toString().toStdString();
    }
    info.RastersLocation = RastersFolder->text().toStdString();
    AddOnTree->GetModules(info.Modules());
}

std::string TDbInfoForm::SelectedDbID() const {
    const int index = Dbs->currentIndex();
    return index < 0 ? std::string() : Dbs->itemData(index).toString().toStdString();
}

void TDbInfoForm::HostChange() {
    // The listed identifiers came from the previous host and mean nothing on another one.
    Dbs->clear();
    dbsLoaded_ = false;
}

void TDbInfoForm::RefreshDbsClick() {
    const TUIWaitCursor waitCursor;
    Dbs->clear();
    // Stays false if anything below raises, so the next opening of the box tries again.
    dbsLoaded_ = false;
    const TKorvoOptions& options = KorvoOptions();
    ComPtr<IKorvoClient> client;
    CreateKorvoClient(Host->text().toStdString(), DataServerPort(),
                      MakePortRange(options.ClientPortMin, options.ClientPortMax), false, DbInfoFormKeepAliveTime,
                      DbInfoFormKeepAliveInterval, true, client);
    const Variant rows = client->CreateKorvoServer()->GetDatabases();
    // All rows are read before the box is touched: a row that fails to convert leaves it empty,
    // not half filled.
    std::vector<std::pair<QString, QString>> entries;
    // Any answer but a one-dimensional array counts as no databases. The loop index starts at 0
    // whatever the array's lower bound: bounds 1 to 3 give i from 0 to 2, and an upper bound below
    // the lower one gives no rows.
    if (rows.DimCount() == 1)
        for (int32_t i = 0; i <= rows.HighBound(1) - rows.LowBound(1); ++i) {
            const Variant row = rows.GetElementAt(i);
            // A row holds the identifier at 0 and the caption at 1; the pair turns them round to
            // suit addItem.
            entries.emplace_back(DbInfoFormText(row.GetElementAt(1).AsString()),
                                 DbInfoFormText(row.GetElementAt(0).AsString()));
        }
    // Holds back the box's own signals while it is filled and its index moves.
    const QSignalBlocker blocker(Dbs);
    for (const auto& [caption, id] : entries) Dbs->addItem(caption, id);
    // Qt selects the first item added to an empty box. Undoing that makes the user choose, and
    // OkButtonClick can then tell that no choice was made.
    Dbs->setCurrentIndex(-1);
    dbsLoaded_ = true;
}

void TDbInfoForm::DbsDropDown() {
    // An empty answer counts as loaded too, so a server without databases is not asked at every
    // opening; the refresh button always asks.
    if (!dbsLoaded_) RefreshDbsClick();
}

void TDbInfoForm::SelectHostClick() {
    QInputDialog picker(this);
    picker.setObjectName("SelectHostPicker");
    picker.setWindowTitle(QString::fromUtf8("Обзор"));
    picker.setLabelText(QString::fromUtf8("Выберите компьютер, на котором расположен сервер данных:"));
    QStringList hosts;
    for (const std::string& host : KnownDataServerHosts(known_)) hosts << DbInfoFormText(host);
    picker.setComboBoxItems(hosts);
    picker.setComboBoxEditable(false);
    // This comparison is case-sensitive: with "alpha" in the list, a typed "ALPHA" is not
    // preselected.
    if (!Host->text().isEmpty() && hosts.contains(Host->text())) picker.setTextValue(Host->text());
    if (picker.exec() != QDialog::Accepted) return;
    // Picking the host already in the field sends no textChanged, so a loaded database list
    // survives.
    Host->setText(picker.textValue());
}

void TDbInfoForm::SelectRastersFolderClick() {
    RastersDirBrowse->SetFolder(RastersFolder->text().toStdString());
    // A cancelled browse leaves the field as it was.
    if (RastersDirBrowse->Execute()) RastersFolder->setText(DbInfoFormText(RastersDirBrowse->Folder()));
}

void TDbInfoForm::OnAddOnSelected() {
    const TModuleInfo* module = AddOnTree->GetSelectedModule();
    // Losing the selection clears the label, so it does not go on showing the last module's
    // location.
    AddonLocationLabel->setText(module ? DbInfoFormText(GetModuleLocation(*module)) : QString());
}

void TDbInfoForm::OkButtonClick() {
    const int index = Dbs->currentIndex();
    if (index < 0 || index >= Dbs->count()) {
        // The user may be on another page, and the box must be visible before it can take the
        // focus.
        Pages->setCurrentWidget(DbPage);
        Dbs->setFocus();
        // Raising before SetModalResult keeps the dialog open.
        throw Exception("ВНИМАНИЕ! Необходимо выбрать базу данных.");
    }
    SetModalResult(mrOk);
}

bool EditDbInfo(const std::string& caption, TDbInfo& info, const TDbInfoList* known) {
    TDbInfoForm form(known, DefaultOwnerWnd());
    form.LoadDbInfo(&info);
    // Has to follow LoadDbInfo, which sets a title of its own.
    form.setWindowTitle(DbInfoFormText(caption));
    // Every result but OK leaves here, with info as it was.
    if (form.ShowModal() != mrOk) return false;
    form.SaveDbInfo(info);
    return true;
}

} // namespace korvo
