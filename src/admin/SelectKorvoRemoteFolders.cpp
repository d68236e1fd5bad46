// The remote folder choice: drives, folders read on expansion, new folders.
#include "admin/SelectKorvoRemoteFolders.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "admin/AdminVariants.h"
#include "admin/CreateFolderForms.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "remote/forms/RemoteServerPaths.h"

namespace korvo {

namespace {

// The drive-type mask of GetDrives: fixed drives.
constexpr int32_t FixedDrivesMask = 8;
// GetDrives fields: type, letter, volume name, file-system name.
constexpr int32_t DriveFields[] = {2, 1, 3, 7};
// GetFolderContent fields: name, flags (value 2: the folder has subfolders).
constexpr int32_t FolderFields[] = {1, 2};
constexpr int32_t HasSubfoldersFlag = 2;
// The text of the dummy child that gives an unread node its expansion arrow. Windows does not
// allow an asterisk in a folder name, so a real folder there cannot be taken for it.
constexpr const char* PlaceholderText = "*";

// The wait cursor while it lives.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack and each set needs one restore; a copy would restore
    // twice.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

Variant FieldCodes(std::span<const int32_t> codes) {
    // The second argument is the last index and not the count: four codes pass 3.
    return IntArrayToVariant(codes, int32_t(codes.size()) - 1);
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void AddPlaceholder(QTreeWidgetItem* node) {
    new QTreeWidgetItem(node, QStringList{PlaceholderText});
}

struct TFolderRow {
    std::string Name;
    bool HasSubfolders = false;
};

} // namespace

// Builds the form with an empty tree. Init must follow before it is shown, as it sets computer_,
// through which the folders are read and created.
TSelectRemoteFolderForm::TSelectRemoteFolderForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("SelectRemoteFolderForm");
    setWindowTitle("Выбор папки");
    // Loaded before the tree is made, because the icon size below is taken from the images.
    LoadRemoteOpenImages(Images);
    PromptLabel = new QLabel(this);
    PromptLabel->setObjectName("PromptLabel");
    PromptLabel->setWordWrap(true);
    Tree = new QTreeWidget(this);
    Tree->setObjectName("Tree");
    Tree->setHeaderHidden(true);
    Tree->setColumnCount(1);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setIconSize(QSize(Images.Width(), Images.Height()));
    OkBtn = new QPushButton("ОК", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");
    CreateFolderBtn = new QPushButton("Создать папку...", this);
    CreateFolderBtn->setObjectName("CreateFolderBtn");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CreateFolderBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PromptLabel);
    layout->addWidget(Tree, 1);
    layout->addLayout(buttons);
    resize(360, 400);

    connect(Tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { NodeExpanded(node); });
    connect(Tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { NodeCollapsed(node); });
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        try {
            // Called for its exception alone: with nothing selected the hint is shown and the form
            // stays open.
            SelectedFolder();
        } catch (const std::exception& error) {
            ShowFormError(error);
            return;
        }
        SetModalResult(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(CreateFolderBtn, &QPushButton::clicked, this, [this] {
        try {
            CreateFolder();
        } catch (const std::exception& error) {
            ShowFormError(error);
        }
    });
    UpdateButtons();
}

void TSelectRemoteFolderForm::Init(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view prompt) {
    computer_ = computer;
    PromptLabel->setText(Text(prompt));
    Tree->clear();
    const Variant drives = computer_->GetDrives(FixedDrivesMask, FieldCodes(DriveFields));
    for (const Variant& row : RemoteRows(drives)) {
        const Variant type = RemoteRowField(row, 0);
        const int32_t driveType = type.IsOrdinal() ? type.AsInteger() : 0;
        // Rows of other types are dropped, and so is a row whose type is not a number, since that
        // counts as 0.
        if (driveType != 3 && driveType != 4) continue;
        // The letter must stay first in this text, because NodePath cuts the drive out of it.
        const std::string text = Format("%s - %s (%s)", {VarToStrSafe(RemoteRowField(row, 1)),
                                                         VarToStrSafe(RemoteRowField(row, 2)),
                                                         VarToStrSafe(RemoteRowField(row, 3))});
        auto* node = new QTreeWidgetItem(Tree, QStringList{Text(text)});
        node->setIcon(0, Images.Image(driveType == 3 ? kRemoteImageFixed : kRemoteImageNetwork));
        AddPlaceholder(node);
    }
    UpdateButtons();
}

// Climbs to the drive and joins the names on the way back. "Maps" under "Data" under "C - System
// (NTFS)" gives "C:\Data\Maps"; the drive alone gives "C:", without a backslash.
std::string TSelectRemoteFolderForm::NodePath(const QTreeWidgetItem* node) {
    const std::string text = node->text(0).toStdString();
    if (!node->parent()) return text.substr(0, 1) + ":";
    return NodePath(node->parent()) + "\\" + text;
}

bool TSelectRemoteFolderForm::HasPlaceholder(const QTreeWidgetItem* node) {
    return node->childCount() == 1 && node->child(0)->text(0) == PlaceholderText;
}

std::string TSelectRemoteFolderForm::SelectedFolder() const {
    const QList<QTreeWidgetItem*> selected = Tree->selectedItems();
    if (selected.isEmpty()) throw Exception(SelectRemoteFolderHint);
    return NodePath(selected.front());
}

// Replaces the children of node with the folders the server lists. The old children go only after
// a non-empty answer, so an exception or an empty list leaves the node untouched, placeholder
// included.
bool TSelectRemoteFolderForm::ReadFolders(QTreeWidgetItem* node) {
    std::vector<TFolderRow> folders;
    {
        // The inner block ends the wait cursor as soon as the rows are copied, and also when the
        // call throws, before the caller shows the error.
        const TWaitCursor wait;
        const Variant rows = computer_->GetFolderContent(NodePath(node), FieldCodes(FolderFields));
        for (const Variant& row : RemoteRows(rows)) {
            const Variant flags = RemoteRowField(row, 1);
            folders.push_back({VarToStrSafe(RemoteRowField(row, 0)),
                               flags.IsOrdinal() && (flags.AsInteger() & HasSubfoldersFlag) != 0});
        }
    }
    if (folders.empty()) return false;
    // Names that compare equal keep the order in which the server gave them.
    std::stable_sort(folders.begin(), folders.end(), [](const TFolderRow& a, const TFolderRow& b) {
        return AnsiCompareText(a.Name, b.Name) < 0;
    });
    // takeChildren only detaches the items and hands over their ownership, so they have to be
    // deleted here.
    qDeleteAll(node->takeChildren());
    for (const TFolderRow& folder : folders) {
        auto* child = new QTreeWidgetItem(node, QStringList{Text(folder.Name)});
        child->setIcon(0, Images.Image(kRemoteImageFolder));
        if (folder.HasSubfolders) AddPlaceholder(child);
    }
    return true;
}

void TSelectRemoteFolderForm::NodeExpanded(QTreeWidgetItem* node) {
    // The first expansion reads from the server; later ones show the children already there.
    if (HasPlaceholder(node)) {
        bool read = false;
        try {
            read = ReadFolders(node);
        } catch (const std::exception& error) {
            ShowFormError(error);
        }
        if (!read) {
            // The placeholder is still in place, so the next expansion asks the server again.
            node->setExpanded(false);
            return;
        }
    }
    // Drives have no parent and keep their drive icon.
    if (node->parent()) node->setIcon(0, Images.Image(kRemoteImageOpenFolder));
}

void TSelectRemoteFolderForm::NodeCollapsed(QTreeWidgetItem* node) {
    if (node->parent()) node->setIcon(0, Images.Image(kRemoteImageFolder));
}

void TSelectRemoteFolderForm::CreateFolder() {
    const QList<QTreeWidgetItem*> selected = Tree->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* node = selected.front();
    std::string name;
    if (!QueryFolderName(name)) return;
    // A failure here or in the reading below goes to the button's handler, which shows it.
    computer_->CreateFolder(NodePath(node) + "\\" + name);
    // Reads the whole level again, so the new folder appears in sorted order. Subfolders opened
    // earlier below this node are rebuilt as unread ones.
    ReadFolders(node);
}

void TSelectRemoteFolderForm::UpdateButtons() {
    CreateFolderBtn->setEnabled(!Tree->selectedItems().isEmpty());
}

bool SelectRemoteFolder(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view prompt,
                        std::string& folder) {
    const std::unique_ptr<TSelectRemoteFolderForm> form(new TSelectRemoteFolderForm(DefaultOwnerWnd()));
    form->Init(computer, prompt);
    if (form->ShowModal() != mrOk) return false;
    // Written only on OK, which the form gives after the same call has succeeded; a cancel leaves
    // the caller's text alone.
    folder = form->SelectedFolder();
    return true;
}

} // namespace korvo
