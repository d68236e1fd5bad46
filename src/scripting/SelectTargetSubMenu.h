// Picking a position in a window's main menu: a modal window that shows the
// menu's items as a tree, each level closed by a node "< в конец >" (the end
// of that level), and returns the chosen position as a menu path.
//
// A menu path is the component names of an item's parents and of the item
// joined by "."; the end of a level is the path of that level followed by
// "." (for the top level, the empty text). Main thread only.
#pragma once

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

#include <string>

#include "baseui/FormUtils.h"

namespace korvo {

// The caption with its accelerator ampersands taken out: the character
// after a removed "&" stays, so "&&" shows as "&".
std::string StripMenuAccelerators(const std::string& caption);

class TSelectTargetSubMenuForm : public TExForm {
    Q_OBJECT
public:
    explicit TSelectTargetSubMenuForm(QWidget* parent = nullptr);

    QTreeWidget* MenuTree() const { return menuTree_; }
    QPushButton* OkButton() const { return ok_; }

    // The items of mainMenu (a QMenuBar or a QMenu), with the node of path
    // (any letter case) selected.
    void Fill(QWidget* mainMenu, const std::string& path);
    // The path of the selected node; false when none is selected.
    bool SelectedPath(std::string& path) const;

private:
    void FillLevel(QTreeWidgetItem* parent, const QList<QAction*>& items, const std::string& levelPath,
                   const std::string& path);

    QTreeWidget* menuTree_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// True on OK with path set to the chosen position; false on cancel, path
// unchanged.
bool PickTargetSubMenu(QWidget* mainMenu, std::string& path);

} // namespace korvo
