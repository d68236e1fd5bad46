// Module files and the window that exports chosen modules of an engine into
// one and imports chosen modules of one into an engine.
//
// Module file (*.kvm): UInt16 stream format version (written as the
// current one, 284), then the simple storage's store stream. Module content
// read from a file is read under the file's version.
//
// In the window the user marks module nodes; the mark is the node's image:
// 10 open not marked, 11 closed not marked, 12 marked open, 13 marked
// closed. Marked modules (and the folders above them) are copied through
// their store records into the destination, each module with a new
// identifier of the destination's storage.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/xTreeView.h"
#include "scripting/ScriptingEngines.h"

namespace korvo {

// The file dialogs' filter of module files.
inline constexpr char kScriptingModuleFileFilter[] = "Программные модули (*.kvm)|*.kvm|Все файлы (*.*)|*.*";

// Reads a module file into engine's simple storage under the file's version.
void LoadScriptingModuleFile(TScriptingEngine& engine, const std::string& fileName);
// Writes engine's simple storage into a module file (replacing it).
void SaveScriptingModuleFile(TScriptingEngine& engine, const std::string& fileName);

// A copy of source (name, content, closed flag) for engine, with a new
// identifier of engine's storage; not yet added.
ComPtr<TScriptingEngineModule> CopyScriptingEngineModule(const TScriptingEngineModule& source,
                                                         TScriptingEngine& engine);
// Copies the marked modules below node (node itself when it is a module
// node), and the folders holding them, into folder of another engine.
void CopyMarkedScriptingItems(QTreeWidgetItem* node, TScriptingEngineFolder& folder);
// Whether node or a node below it carries mark 12 or 13.
bool HasMarkedScriptingNode(const QTreeWidgetItem* node);

class TImportExportScriptingModulesForm : public TExForm {
    Q_OBJECT
public:
    enum class TMode { Export, Import };

    explicit TImportExportScriptingModulesForm(QWidget* parent = nullptr);
    ~TImportExportScriptingModulesForm() override;

    void InitExport(TScriptingEngine& engine);
    // Reads the file into a temporary engine; a failure raises and leaves
    // the window without a tree.
    void InitImport(TScriptingEngine& engine, const std::string& fileName);

    TMode Mode() const noexcept { return mode_; }
    TXTreeView* Modules() const noexcept { return modules_; }
    QPushButton* Ok() const noexcept { return ok_; }
    QLabel* Info() const noexcept { return info_; }
    QMenu* MenusMark() const noexcept { return menusMark_; }
    QAction* MenusMarkNone() const noexcept { return markNone_; }
    QAction* MenusMarkNormal() const noexcept { return markNormal_; }
    QAction* MenusMarkClosed() const noexcept { return markClosed_; }
    // The engine whose modules the tree shows.
    TScriptingEngine* SourceEngine() const noexcept { return tempEngine_ ? tempEngine_.Get() : engine_.Get(); }

    // A click on a module node's icon or Space on it: toggles the mark, or
    // in export mode for an open module opens the marking menu.
    void MarkNode(QTreeWidgetItem* node);
    // Prepares the marking menu for node (images, check, enabled items).
    void PrepareMarkMenu(QTreeWidgetItem* node);
    // The choice of a marking menu item for the prepared node; "У Вас нет
    // прав на экспорт данного модуля" without the view right.
    void MarkMenuChosen(QAction* item);
    // Export: asks for the file, writes it and closes with OK; import:
    // copies into the engine's root and closes with OK.
    void OkClick();
    void ExportToFile(const std::string& fileName);

private:
    void FillTree(TScriptingEngine& engine);
    void UpdateOk();
    TScriptingEngineModule* NodeModule(const QTreeWidgetItem* node) const;

    TMode mode_ = TMode::Export;
    ComPtr<TScriptingEngine> engine_;
    ComPtr<TScriptingEngine> tempEngine_;
    QTreeWidgetItem* markNode_ = nullptr;
    TImageList images_;
    QLabel* info_;
    TXTreeView* modules_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QMenu* menusMark_;
    QAction* markNone_;
    QAction* markNormal_;
    QAction* markClosed_;
    QAction* find_;
};

} // namespace korvo
