// The add-on tree: nodes holding module copies, the buttons, the file dialog
// and the registration of module files.
#include "remote/forms/AddOnTrees.h"

#include <QApplication>
#include <QHeaderView>

#include <exception>
#include <memory>

#include "baseui/FileDialogs.h"
#include "remote/AddOnModules.h"
#include "remote/forms/AccountForms.h"

namespace korvo {
namespace {

// A node that holds one module, released when the node goes.
class TAddOnNode : public TXTreeNode {
public:
    // The node takes hold of the module through ComPtr, so a freshly created copy can be passed in
    // without a further owner.
    explicit TAddOnNode(TModuleInfo* module) : Module(module) {}
    ComPtr<TModuleInfo> Module;
};

// The folder the add button's dialog used last during this run.
QString& LastAddOnFolder() {
    // The string is created on the first call and starts empty, in which case Qt opens the dialog
    // in the current working directory.
    static QString folder;
    return folder;
}

// Passed to RegisterAddOnModule as its callback, so that windows keep repainting and reacting
// during a registration.
void ServeAddOnEvents() {
    QApplication::processEvents();
}

} // namespace

TAddOnTree::TAddOnTree(QWidget* parent) : TXTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetCheckboxes(cbmHierarchical);
    SetOnInfoTip([](QObject*, QTreeWidgetItem* node, std::string& infoTip) {
        // A node of another class fails the cast and leaves infoTip as it came.
        if (const auto* addOn = dynamic_cast<const TAddOnNode*>(node)) infoTip = ModuleInfoTip(*addOn->Module);
    });
}

void TAddOnTree::SetAddButton(QAbstractButton* button) {
    // Only the connection made by this tree is cut; other slots on the button stay. On the first
    // call the stored connection is empty and disconnect does nothing.
    disconnect(addConnection_);
    addButton_ = button;
    if (button) addConnection_ = connect(button, &QAbstractButton::clicked, this, [this] { AddClicked(); });
}

void TAddOnTree::SetDeleteButton(QAbstractButton* button) {
    disconnect(deleteConnection_);
    deleteButton_ = button;
    if (button) deleteConnection_ = connect(button, &QAbstractButton::clicked, this, [this] { DeleteClicked(); });
}

// The check box is set from the argument, not from the module, so a newly registered add-on can
// start checked whatever its Active says.
QTreeWidgetItem* TAddOnTree::AddModuleNode(TModuleInfo* module, bool checked) {
    auto* node = new TAddOnNode(module);
    node->setText(0, QString::fromStdString(module->Name));
    addTopLevelItem(node);
    SetNodeCheckState(node, checked ? NODE_CHECKED : NODE_UNCHECKED);
    return node;
}

void TAddOnTree::LoadModules(const TModuleList& list) {
    clear();
    for (int i = 0; i < list.Count(); ++i) {
        const TModuleInfo* module = list.GetItem(i);
        // The tree works on copies, so the caller's list stays unchanged until GetModules fills a
        // list again. The clear() above released the earlier copies with their nodes.
        AddModuleNode(new TModuleInfo(*module), module->Active);
    }
}

void TAddOnTree::GetModules(TModuleList& list) const {
    list.Clear();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const auto* node = dynamic_cast<const TAddOnNode*>(topLevelItem(i));
        if (!node) continue;
        auto* copy = new TModuleInfo(*node->Module);
        // The check mark is written into the outgoing copy alone. The node's own module keeps the
        // Active it was loaded with, and that is the state its info tip shows.
        copy->Active = GetCheckState(node) == NODE_CHECKED;
        list.Add(copy);
    }
}

// The pointer is borrowed from the node and ends with it, for example on a delete click or the
// next LoadModules.
TModuleInfo* TAddOnTree::GetSelectedModule() const {
    const auto* node = dynamic_cast<const TAddOnNode*>(Selected());
    return node ? node->Module.Get() : nullptr;
}

void TAddOnTree::RegisterModule(const std::string& fileName) {
    for (const ComPtr<TModuleInfo>& module : RegisterAddOnModule(fileName, ServeAddOnEvents))
        AddModuleNode(module.Get(), true);
}

std::string TAddOnTree::ModuleInfoTip(const TModuleInfo& module) {
    return "Модуль: " + module.Name + "\r\nСостояние: " + (module.Active ? "Запущен" : "Остановлен") +
           "\r\nРасположение: " + GetModuleLocation(module);
}

// The caller owns the dialog. AddClicked holds it in a unique_ptr, so it goes at the end of the
// click instead of living as long as its parent.
QFileDialog* TAddOnTree::NewModuleFileDialog(QWidget* parent, const QString& folder) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Выбор модуля расширения"), folder);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Выполняемые файлы (*.so *.exe)"), QStringLiteral("Все файлы (*)")});
    dialog->setDefaultSuffix(QStringLiteral("so"));
    ShowUserFileColumnsIn(*dialog);
    return dialog;
}

void TAddOnTree::AddClicked() {
    const std::unique_ptr<QFileDialog> dialog(NewModuleFileDialog(this, LastAddOnFolder()));
    if (dialog->exec() != QDialog::Accepted) return;
    // Stored before the registration, so the folder is remembered even if a file then fails.
    LastAddOnFolder() = dialog->directory().absolutePath();
    try {
        // Nodes added for the files before a failing one stay in the tree; the files after it are
        // not tried.
        for (const QString& file : dialog->selectedFiles())
            RegisterModule(file.toStdString());
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TAddOnTree::DeleteClicked() {
    // Destroying the item takes it out of the tree and releases its module. With nothing selected
    // this deletes a null pointer, which does nothing.
    delete Selected();
}

} // namespace korvo
