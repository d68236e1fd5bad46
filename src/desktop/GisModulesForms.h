// The window "Модули расширения": the program-wide add-on modules on the page
// "Системные" and those of the open database on "Прикладные", each page an
// add-on tree with its add and delete buttons and the file of the selected
// module's server. Filling the trees and writing them back belong to the
// main window's action. Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "baseui/FormUtils.h"
#include "remote/forms/AddOnTrees.h"

namespace korvo {

// One page: "Расположение:", the location label, the tree and its buttons.
struct TGisModulesPage {
    QWidget* Page = nullptr;
    QLabel* LocationCaption = nullptr;
    QLabel* Location = nullptr;
    QWidget* TreePanel = nullptr;
    TAddOnTree* Tree = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* DeleteButton = nullptr;
};

class TGisModulesForm : public TExForm {
    Q_OBJECT
public:
    explicit TGisModulesForm(QWidget* parent = nullptr);

    QTabWidget* Pages;
    TGisModulesPage SystemPage;      // "Системные"
    TGisModulesPage ApplicationPage; // "Прикладные"
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void CreatePage(TGisModulesPage& page, const char* name, const char* caption);
    // The add-on tree in the page's panel, bound to the page's buttons.
    void CreateModuleTree(TGisModulesPage& page);
    // The page's location label shows the file of the selected module's server.
    static void TreeChange(TGisModulesPage& page);
};

} // namespace korvo
