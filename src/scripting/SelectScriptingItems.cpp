// Pickers of script module items.
#include "scripting/SelectScriptingItems.h"

#include <QFrame>
#include <QVBoxLayout>

#include "platform/CodePages.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEnginesRes.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ScriptingModuleMenus.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

namespace {

// Image numbers of the picker's nodes.
constexpr int kPickProgramImage = 0;
constexpr int kPickFolderImage = 2;
// Menus in the menu picker use this image too, not just command sets.
constexpr int kPickSetImage = 5;
constexpr int kPickCommandImage = 6;

// Both pointers refer to string literals, so a returned copy stays valid for the whole run. Fill
// decodes them as UTF-8.
struct TPickerTexts {
    const char* Caption;
    const char* Info;
};

TPickerTexts PickerTexts(TScriptingPickKind kind) {
    switch (kind) {
    case TScriptingPickKind::Command:
        return {"Выбор команды", "Выделите необходимую Вам команду и нажмите кнопку \"ОК\""};
    case TScriptingPickKind::Actions:
        return {"Выбор набора команд", "Выделите необходимуй Вам набор команд и нажмите кнопку \"ОК\""};
    case TScriptingPickKind::Menu:
        return {"Выбор меню", "Выделите необходимое Вам меню и нажмите кнопку \"ОК\""};
    // Leaves the switch for the return below, which also covers a value outside the enumeration,
    // so every path returns texts.
    case TScriptingPickKind::Program:
        break;
    }
    return {"Выбор программы", "Выделите необходимую Вам программу и нажмите кнопку \"ОК\""};
}

// Builds the nodes of one folder's items under parent (nullptr: the top level).
class TPickerFiller {
public:
    // Keeps references to tree and name, so the filler must not outlive either. Fill uses it as a
    // local and reads Match before it goes.
    TPickerFiller(TXTreeView& tree, TScriptingPickKind kind, const std::string& name)
        : tree_(tree), kind_(kind), name_(name) {}

    // Walks the folder depth first in item order. Subfolders recurse here; other items go to
    // FillItem, which adds a node only if the item suits the kind.
    void FillFolder(QTreeWidgetItem* parent, const TScriptingModuleFolder& folder) {
        const TScriptingModuleItemList& items = folder.Items();
        for (int i = 0; i < items.Count(); ++i) {
            TScriptingModuleItem* const item = items.Item(i);
            if (const auto* const sub = dynamic_cast<const TScriptingModuleFolder*>(item)) {
                // The node has to exist before its contents are known, because the children are
                // added under it.
                QTreeWidgetItem* const node = AddNode(parent, sub->Name(), kPickFolderImage, false);
                FillFolder(node, *sub);
                // A folder left without children is removed again, innermost first: if A holds
                // only B and B holds nothing of the kind, B goes, then A has no children and goes
                // too. Folder nodes are not pickable and a removed one has no children, so match_
                // cannot point to a deleted node.
                if (node->childCount() > 0)
                    node->setExpanded(true);
                else
                    delete node;
                // A folder is itself a module item, so it must not also be tested against the
                // kinds in FillItem.
                continue;
            }
            FillItem(parent, *item);
        }
    }

    QTreeWidgetItem* Match() const { return match_; }

private:
    void FillItem(QTreeWidgetItem* parent, TScriptingModuleItem& item) {
        switch (kind_) {
        case TScriptingPickKind::Command:
            if (const auto* const set = dynamic_cast<const TScriptingModuleActions*>(&item)) {
                // The set's node is not pickable and only groups its commands. A set without
                // commands still gets a node, which also keeps the folder above it in the tree.
                QTreeWidgetItem* const node = AddNode(parent, set->Name(), kPickSetImage, false);
                for (const ComPtr<TScriptingActionInfo>& info : set->Infos())
                    AddNode(node, info->ActionName(), kPickCommandImage, true);
                node->setExpanded(true);
            }
            break;
        case TScriptingPickKind::Actions:
            // The cast is only a type test; the name comes from the common item interface. Items
            // of other types add nothing.
            if (dynamic_cast<const TScriptingModuleActions*>(&item))
                AddNode(parent, item.Name(), kPickSetImage, true)->setExpanded(true);
            break;
        case TScriptingPickKind::Menu:
            if (dynamic_cast<const TScriptingModuleMenu*>(&item))
                AddNode(parent, item.Name(), kPickSetImage, true)->setExpanded(true);
            break;
        case TScriptingPickKind::Program:
            if (dynamic_cast<const TScript*>(&item)) AddNode(parent, item.Name(), kPickProgramImage, true);
            break;
        }
    }

    // Adds a node under parent. Only a pickable node gets PickedNameRole data and can become the
    // match; callers use the returned node to expand it or add children.
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& text, int image, bool pickable) {
        QTreeWidgetItem* const node = tree_.AddNode(parent, text);
        SetNodeImage(node, image);
        if (pickable) {
            // PickedName and UpdateOk test whether this data is present, not its text, so an item
            // with an empty name can still be picked.
            node->setData(0, PickedNameRole, QString::fromStdString(text));
            // A later match overwrites an earlier one. Only the name is returned, so two commands
            // called "Open" in different sets look the same to the caller, and reopening the
            // picker with that name selects the later one.
            if (AnsiSameText(text, name_)) match_ = node;
        }
        return node;
    }

    TXTreeView& tree_;
    TScriptingPickKind kind_;
    // Refers to the caller's string, which is not written until PickedName runs, after the filling
    // is over.
    const std::string& name_;
    // Owned by the tree; stays null when no pickable node has the name.
    QTreeWidgetItem* match_ = nullptr;
};

// name is both input and output: Fill reads it for the starting selection, and only PickedName
// writes it, after OK.
bool RunScriptingPicker(TScriptingModule& module, TScriptingPickKind kind, std::string& name) {
    TSelectScriptingItemsForm form(DefaultOwnerWnd());
    form.Fill(module, kind, name);
    if (form.ShowModal() != mrOk) return false;
    // If the selected node carries no name, OK gives the same result as cancel: false, with name
    // untouched.
    return form.PickedName(name);
}

} // namespace

TSelectScriptingItemsForm::TSelectScriptingItemsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("SelectScriptingItemsForm");
    SetFormPosition(this, poMainFormCenter);
    auto* const layout = new QVBoxLayout(this);
    infoLabel_ = new QLabel(this);
    infoLabel_->setObjectName("InfoLabel");
    infoLabel_->setWordWrap(true);
    layout->addWidget(infoLabel_);
    auto* const bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setFrameShape(QFrame::HLine);
    layout->addWidget(bevel);
    items_ = new TXTreeView(this);
    items_->setObjectName("Items");
    items_->setHeaderHidden(true);
    LoadScriptingModuleItemImages(itemsImages_);
    items_->SetImages(&itemsImages_);
    layout->addWidget(items_);
    // Sets ok_ and cancel_, so it must come before the lines below that use them.
    layout->addLayout(NewDialogButtons(this, ok_, &cancel_));
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");
    connect(ok_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(items_, &QTreeWidget::currentItemChanged, this, [this] { UpdateOk(); });
    // Goes by the button's state, so a double click on a folder, or on a set in the command
    // picker, does not close the window.
    connect(items_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ok_->isEnabled()) SetModalResult(mrOk);
    });
    resize(320, 360);
    // Needs both items_ and ok_. Nothing is selected yet, so the button starts disabled.
    UpdateOk();
}

// Clears the tree first, so the form can be filled again for another kind or module.
void TSelectScriptingItemsForm::Fill(TScriptingModule& module, TScriptingPickKind kind, const std::string& name) {
    const TPickerTexts texts = PickerTexts(kind);
    setWindowTitle(QString::fromUtf8(texts.Caption));
    infoLabel_->setText(QString::fromUtf8(texts.Info));
    items_->clear();
    TPickerFiller filler(*items_, kind, name);
    filler.FillFolder(nullptr, module.Root());
    if (QTreeWidgetItem* const match = filler.Match()) {
        items_->setCurrentItem(match);
        items_->scrollToItem(match);
    }
    // Without a match the current item may stay unset and no change signal comes, so the button is
    // refreshed here in any case.
    UpdateOk();
}

bool TSelectScriptingItemsForm::PickedName(std::string& name) const {
    const QTreeWidgetItem* const node = items_->currentItem();
    if (!node || !node->data(0, PickedNameRole).isValid()) return false;
    name = node->data(0, PickedNameRole).toString().toStdString();
    return true;
}

void TSelectScriptingItemsForm::UpdateOk() {
    const QTreeWidgetItem* const node = items_->currentItem();
    ok_->setEnabled(node && node->data(0, PickedNameRole).isValid());
}

// Only the command's own name goes in and out; the set it belongs to is not reported.
bool SelectScriptingCommand(TScriptingModule& module, std::string& name) {
    return RunScriptingPicker(module, TScriptingPickKind::Command, name);
}

bool SelectScriptingActions(TScriptingModule& module, std::string& name) {
    return RunScriptingPicker(module, TScriptingPickKind::Actions, name);
}

bool SelectScriptingMenu(TScriptingModule& module, std::string& name) {
    return RunScriptingPicker(module, TScriptingPickKind::Menu, name);
}

bool SelectScriptingProgram(TScriptingModule& module, std::string& name) {
    return RunScriptingPicker(module, TScriptingPickKind::Program, name);
}

} // namespace korvo
