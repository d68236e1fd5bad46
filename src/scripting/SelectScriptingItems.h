// Pickers of script module items: a modal window that shows the module's
// folders with the items of one kind (commands under their command sets,
// command sets, menus or programs) and returns the name of the one picked.
//
// The tree follows the module's folders in order; a folder that receives no
// node of the kind is left out. Nodes that can be picked carry the item's
// name; folders, and command sets in the command picker, carry none, and OK
// is enabled only on a node that carries one. The node whose name equals the
// incoming name (any letter case) starts selected, the last one filled when
// several do. Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItem>

#include <string>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/xTreeView.h"

namespace korvo {

class TScriptingModule;

// What a picker shows and returns.
enum class TScriptingPickKind { Command, Actions, Menu, Program };

// The item's name as node data of a node that can be picked.
constexpr int PickedNameRole = Qt::UserRole + 0x710;

class TSelectScriptingItemsForm : public TExForm {
    Q_OBJECT
public:
    explicit TSelectScriptingItemsForm(QWidget* parent = nullptr);

    QLabel* InfoLabel() const { return infoLabel_; }
    TXTreeView* Items() const { return items_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    // Caption, info text and the tree of module's items of kind, with the node
    // of name selected.
    void Fill(TScriptingModule& module, TScriptingPickKind kind, const std::string& name);
    // The name carried by the selected node; false when it carries none.
    bool PickedName(std::string& name) const;

private:
    void UpdateOk();

    QLabel* infoLabel_;
    TXTreeView* items_;
    TImageList itemsImages_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Each: true on OK with name set to the picked item's name; false on cancel,
// name unchanged.
bool SelectScriptingCommand(TScriptingModule& module, std::string& name);
bool SelectScriptingActions(TScriptingModule& module, std::string& name);
bool SelectScriptingMenu(TScriptingModule& module, std::string& name);
bool SelectScriptingProgram(TScriptingModule& module, std::string& name);

} // namespace korvo
