// Picking a position in a window's main menu.
#include "scripting/SelectTargetSubMenu.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "platform/CodePages.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// Shows a window's main menu as a tree and returns the insertion position picked in it as a dotted
// path. The modal form is filled recursively, level by level; each node stores its path as data,
// and the node whose path equals the incoming one becomes current. After OK the path is read back
// from the current node. The caption below belongs to the extra node that closes each level, so
// even an empty submenu offers a position.
constexpr char kLevelEndCaption[] = "< в конец >";
// The node's path; absent on no node.
constexpr int TargetPathRole = Qt::UserRole + 0x711;

} // namespace

// Drops each ampersand and copies the character after it unseen, so "&File" gives "File" and "A &&
// B" gives "A & B".
std::string StripMenuAccelerators(const std::string& caption) {
    std::string text;
    text.reserve(caption.size());
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // An ampersand at the very end has no character to keep and is just dropped.
            if (++i == caption.size()) break;
        }
        text += caption[i];
    }
    return text;
}

TSelectTargetSubMenuForm::TSelectTargetSubMenuForm(QWidget* parent) : TExForm(parent) {
    setObjectName("SelectTargetSubMenuForm");
    setWindowTitle(QString::fromUtf8("Выбор подменю"));
    SetFormPosition(this, poMainFormCenter);
    auto* const layout = new QVBoxLayout(this);
    auto* const label =
        new QLabel(QString::fromUtf8("Выберите пункт меню, перед которым необходимо вставить новые элементы:"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    menuTree_ = new QTreeWidget(this);
    menuTree_->setObjectName("MenuTree");
    menuTree_->setHeaderHidden(true);
    layout->addWidget(menuTree_);
    layout->addLayout(NewDialogButtons(this, ok_, &cancel_));
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");
    connect(ok_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    resize(320, 400);
}

// levelPath is empty or ends in ".", so a name can be appended directly. An item File with a
// submenu holding Open yields "File", "File.Open" and the end node "File."; the top level then
// closes with an empty path.
void TSelectTargetSubMenuForm::FillLevel(QTreeWidgetItem* parent, const QList<QAction*>& items,
                                         const std::string& levelPath, const std::string& path) {
    const auto addNode = [&](const std::string& text, const std::string& nodePath) {
        auto* const node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(menuTree_);
        node->setText(0, QString::fromStdString(text));
        node->setData(0, TargetPathRole, QString::fromStdString(nodePath));
        // An empty incoming path equals that of the top level's end node, which is then selected.
        if (AnsiSameText(nodePath, path)) menuTree_->setCurrentItem(node);
        return node;
    };
    for (QAction* const item : items) {
        const std::string itemPath = levelPath + EffectiveName(item);
        QTreeWidgetItem* const node = addNode(StripMenuAccelerators(item->text().toStdString()), itemPath);
        // Holds a plain pointer to the action, which the tree does not own. End nodes carry no
        // such data.
        node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(item)));
        if (const QMenu* const submenu = item->menu()) {
            FillLevel(node, submenu->actions(), itemPath + ".", path);
            node->setExpanded(true);
        }
    }
    addNode(kLevelEndCaption, levelPath);
}

void TSelectTargetSubMenuForm::Fill(QWidget* mainMenu, const std::string& path) {
    menuTree_->clear();
    // Without a menu the tree stays empty, so SelectedPath finds no current node and the picker
    // returns false even on OK.
    if (mainMenu) FillLevel(nullptr, MenuHolderItems(mainMenu), std::string(), path);
}

bool TSelectTargetSubMenuForm::SelectedPath(std::string& path) const {
    const QTreeWidgetItem* const node = menuTree_->currentItem();
    if (!node) return false;
    path = node->data(0, TargetPathRole).toString().toStdString();
    return true;
}

bool PickTargetSubMenu(QWidget* mainMenu, std::string& path) {
    TSelectTargetSubMenuForm form(DefaultOwnerWnd());
    form.Fill(mainMenu, path);
    if (form.ShowModal() != mrOk) return false;
    return form.SelectedPath(path);
}

} // namespace korvo
