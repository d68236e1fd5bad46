// The tree in which a user picks add-on modules and registers new ones: one
// top-level node per module with a check box (checked: active), read-only
// labels, the selection shown also without focus and an info tip per node.
// Each node holds its own copy of a module and releases it when it goes. An
// add button chooses module files and registers them (RegisterAddOnModule),
// adding one checked node per add-on a file brings; a delete button frees the
// selected node. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QFileDialog>
#include <QPointer>

#include <string>

#include "baseui/xTreeView.h"
#include "remote/DbInfo.h"

namespace korvo {

class TAddOnTree : public TXTreeView {
    Q_OBJECT
public:
    explicit TAddOnTree(QWidget* parent = nullptr);

    // Binds button's click to adding (deleting); a button bound before is
    // unbound. nullptr only unbinds.
    void SetAddButton(QAbstractButton* button);
    void SetDeleteButton(QAbstractButton* button);

    // One node per module (a copy), checked when the module is active.
    void LoadModules(const TModuleList& list);
    // Copies of the nodes' modules in node order, Active = the node is checked.
    void GetModules(TModuleList& list) const;
    // The module of the selected node; nullptr when none is selected.
    TModuleInfo* GetSelectedModule() const;
    // Registers the file and adds a checked node per add-on it registers
    // (while a registering program runs, the event loop is served).
    void RegisterModule(const std::string& fileName);

    // "Модуль: <name>\r\nСостояние: Запущен|Остановлен\r\nРасположение: <file>".
    static std::string ModuleInfoTip(const TModuleInfo& module);
    // The add button's file dialog, started in folder.
    static QFileDialog* NewModuleFileDialog(QWidget* parent, const QString& folder);

private:
    // The file dialog, then RegisterModule per chosen file in order; the
    // first failure is reported and ends the run.
    void AddClicked();
    void DeleteClicked();
    QTreeWidgetItem* AddModuleNode(TModuleInfo* module, bool checked);

    QPointer<QAbstractButton> addButton_;
    QPointer<QAbstractButton> deleteButton_;
    QMetaObject::Connection addConnection_;
    QMetaObject::Connection deleteConnection_;
};

} // namespace korvo
