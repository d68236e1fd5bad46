// The connection dialog and the list of recent hosts.
#include "admin/ConnectForms.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <memory>

#include "base/ProgConfigs.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Lets the user pick the local machine or a named computer, and keeps a list of recent hosts in
// the global configuration. An empty host string stands for the local machine throughout.
// ShowConnectDialog passes the starting host to SetHost and reads the choice back with Host.
// Browse fills the field's list from RecentHosts, while AddRecentHost rewrites the stored list and
// is not called by the dialog itself.
constexpr const char* RecentHostsElement = "recent-hosts";
constexpr const char* RecentHostElement = "host";

std::vector<std::string> ReadRecentHosts(TConfigElement& root) {
    std::vector<std::string> hosts;
    // false asks only for an existing element, so reading does not add an empty list to the
    // configuration.
    TConfigElement* list = root.ChildByName(RecentHostsElement, false);
    if (!list) return hosts;
    for (int i = 0; i < list->ChildCount(); ++i) {
        const TConfigElement* item = list->GetChild(i);
        // A child with another element name yields an empty host and is dropped by the next test,
        // as is a blank name.
        const std::string host = item->Name() == RecentHostElement ? item->GetStr("name", "") : std::string();
        if (!Trim(host).empty()) hosts.push_back(host);
    }
    return hosts;
}

} // namespace

std::vector<std::string> RecentHosts() {
    const TGlobalConfigUpdate update;
    if (!update.Root) return {};
    return ReadRecentHosts(*update.Root);
}

void AddRecentHost(std::string_view host) {
    if (Trim(host).empty()) return;
    const TGlobalConfigUpdate update;
    if (!update.Root) return;
    std::vector<std::string> hosts = ReadRecentHosts(*update.Root);
    // The old entry goes before the new one is put in front, so a host is listed once, in its
    // latest spelling: adding "b" to {A, B} gives {b, A}.
    std::erase_if(hosts, [&](const std::string& known) { return AnsiCompareText(known, host) == 0; });
    hosts.insert(hosts.begin(), std::string(host));
    // The newest host is at the front, so the cut drops the oldest ones.
    if (hosts.size() > kMaxRecentHosts) hosts.resize(kMaxRecentHosts);
    TConfigElement* list = update.Root->ChildByName(RecentHostsElement, true);
    // The list is written anew from hosts; without Clear the old entries would remain beside the
    // new ones.
    list->Clear();
    for (const std::string& known : hosts)
        list->AddChild(RecentHostElement)->SetStr("name", known);
}

TConnectForm::TConnectForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("ConnectForm");
    LocalRadio = new QRadioButton("&Локально", this);
    LocalRadio->setObjectName("LocalRadio");
    RemoteRadio = new QRadioButton("&На указанном компьютере:", this);
    RemoteRadio->setObjectName("RemoteRadio");
    ComputerName = new QComboBox(this);
    ComputerName->setObjectName("ComputerName");
    ComputerName->setEditable(true);
    ComputerName->setInsertPolicy(QComboBox::NoInsert);
    BrowseBtn = new QPushButton("&Обзор", this);
    BrowseBtn->setObjectName("BrowseBtn");
    OkBtn = new QPushButton("ОК", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* layout = new QGridLayout(this);
    layout->addWidget(LocalRadio, 0, 0, 1, 2);
    layout->addWidget(RemoteRadio, 1, 0, 1, 2);
    layout->addWidget(ComputerName, 2, 0);
    layout->addWidget(BrowseBtn, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    setMinimumWidth(360);

    connect(LocalRadio, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(RemoteRadio, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { Browse(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        // The field may still hold a name typed before the switch to the local machine; it is
        // emptied so that it agrees with the choice.
        if (LocalRadio->isChecked()) ComputerName->setEditText({});
        SetModalResult(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // Gives the form a definite start: the local machine, an empty field and disabled remote
    // controls.
    SetHost({});
}

void TConnectForm::SetHost(const std::string& host) {
    (host.empty() ? LocalRadio : RemoteRadio)->setChecked(true);
    ComputerName->setEditText(QString::fromStdString(host));
    // Called directly because setChecked emits no toggled signal when the button is already
    // checked.
    UpdateControls();
}

std::string TConnectForm::Host() const {
    return LocalRadio->isChecked() ? std::string() : ComputerName->currentText().toStdString();
}

void TConnectForm::UpdateControls() {
    const bool remote = RemoteRadio->isChecked();
    ComputerName->setEnabled(remote);
    BrowseBtn->setEnabled(remote);
}

void TConnectForm::Browse() {
    // Kept because clear also empties the edit text, and the first item added to an empty list
    // becomes the current one.
    const QString text = ComputerName->currentText();
    ComputerName->clear();
    for (const std::string& host : RecentHosts())
        ComputerName->addItem(QString::fromStdString(host));
    // Deselects that first item before the typed text is put back, so the text belongs to no list
    // entry.
    ComputerName->setCurrentIndex(-1);
    ComputerName->setEditText(text);
    if (ComputerName->count() > 0) ComputerName->showPopup();
}

bool ShowConnectDialog(std::string_view caption, std::string& host) {
    const std::unique_ptr<TConnectForm> form(new TConnectForm(DefaultOwnerWnd()));
    form->setWindowTitle(QString::fromUtf8(caption.data(), qsizetype(caption.size())));
    form->SetHost(host);
    // On cancel host keeps the value it came with.
    if (form->ShowModal() != mrOk) return false;
    host = form->Host();
    return true;
}

} // namespace korvo
