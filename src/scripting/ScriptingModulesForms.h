// The modal window "Программные модули": the tree of one engine's folders and
// modules, where the user creates, renames, deletes and moves them, starts
// and stops modules, sets their automatic start, imports and exports module
// files, edits a module's access rights and searches the tree.
//
// The window's nodes carry the store items (EngineItemRole); the root folder
// has no node. Every operation goes through the engine, so the store's
// rights checks and errors apply; a refused operation leaves the tree and the
// store as they were. ShowScriptingModules is the opener: after the window
// closes with "yes" the selected module's editor opens.
//
// TChangeGetObjectAccessInfo answers the access provider's object-information
// query for one module while the rights dialog runs; it restores the
// previous query when it goes, so hooks nest. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <optional>
#include <string>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/xTreeView.h"
#include "model/GisAccessProviders.h"
#include "scripting/ScriptingEngines.h"

namespace korvo {

// Captions of the window for the engines that open it.
inline constexpr char kModulesCaptionApplication[] = "Программные модули";
inline constexpr char kModulesCaptionDatabase[] = "Программные модули (база данных)";
inline constexpr char kModulesCaptionProject[] = "Программные модули (проект)";
inline constexpr char kModulesCaptionLayout[] = "Программные модули (макет печати)";

// The window's modal result when it closes for the editor ("yes").
constexpr int kModulesEditResult = 6;

// While it lives, the provider of control answers every object-information
// query with kind and the object IDs of control's parents, nearest first.
class TChangeGetObjectAccessInfo {
public:
    // Nothing happens for a control without a provider.
    TChangeGetObjectAccessInfo(TAccessControl& control, std::string kind);
    ~TChangeGetObjectAccessInfo();
    TChangeGetObjectAccessInfo(const TChangeGetObjectAccessInfo&) = delete;
    TChangeGetObjectAccessInfo& operator=(const TChangeGetObjectAccessInfo&) = delete;

private:
    TGisAccessProvider* provider_;
    TGisAccessProvider::TObjectLookup previous_;
};

// Where a dragged item would go.
struct TModuleDropPlace {
    TScriptingEngineFolder* Folder = nullptr; // destination folder
    QTreeWidgetItem* ParentNode = nullptr;    // its node (nil: the root)
    QTreeWidgetItem* TargetNode = nullptr;    // nil: into an empty folder
    TScriptingEngineItem* TargetItem = nullptr;
    bool After = false;
};

class TScriptingModulesTree;

class TScriptingModulesForm : public TExForm {
    Q_OBJECT
public:
    explicit TScriptingModulesForm(QWidget* parent = nullptr);
    ~TScriptingModulesForm() override;

    void Init(TScriptingEngine& engine, const std::string& caption);
    // The selected node's module; nil for none or a folder.
    TScriptingEngineModule* GetSelectedModule() const;

    TScriptingEngine* Engine() const noexcept { return engine_.Get(); }
    TXTreeView* ModulesTreeView() const noexcept;
    QMenu* PopupMenu() const noexcept { return popupMenu_; }
    QTreeWidgetItem* SelectedNode() const noexcept { return selected_; }
    // The action of objectName name ("EditModuleAction", ...); nil when none.
    QAction* Action(const char* name) const;

    void SelectNode(QTreeWidgetItem* node);
    void UpdateActions();
    void NewModule();
    void NewFolder();
    // After a question; the previous sibling, else the next one is selected.
    void DeleteSelected();
    // Starts a stopped module, stops a running one; folders: nothing.
    void ToggleModuleRun(QTreeWidgetItem* node);
    // "Редактор": ends a label edit, else checks and closes with "yes".
    void EditModule();
    // true, false or Null; nothing when that choice is already checked.
    void ChangeAutostart(const Variant& value);
    void ImportModules();
    void ExportModules();
    void EditPermissions();
    void Search();
    // The popup menu's items for the selection.
    void BuildPopupMenu();
    // The tree's typed character: Space toggles a selected module and is consumed.
    void TreeKeyPress(char16_t& key);
    // The cursor shown over node's icon (nil node: not over an icon).
    void MouseOverIcon(QTreeWidgetItem* node);

    // Drag and drop of the tree's own nodes: the place, or none when the
    // drop is refused.
    std::optional<TModuleDropPlace> DropPlace(QTreeWidgetItem* dragged, QTreeWidgetItem* target,
                                              bool shift) const;
    // Sets (or clears) the insert mark and answers whether a drop is allowed.
    bool DragOver(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool shift);
    void ClearInsertMark();
    // Moves the item; refused drops do nothing.
    void DropNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool shift);
    QTreeWidgetItem* InsertMarkNode() const noexcept { return markNode_; }
    bool InsertMarkAfter() const noexcept { return markAfter_; }

private:
    friend class TScriptingModulesTree;
    void FillTree();
    void AddNewItem(TScriptingEngineItem* item);
    void RefreshNode(QTreeWidgetItem* node);
    void LabelEdited(QTreeWidgetItem* node);
    void EditingChanged(bool editing);
    void Guarded(const std::function<void()>& work);
    QAction* NewAction(const char* name, const char* caption, const std::function<void()>& work);

    ComPtr<TScriptingEngine> engine_;
    TImageList images_;
    TScriptingModulesTree* tree_;
    QMenu* popupMenu_;
    QTreeWidgetItem* selected_ = nullptr;
    QTreeWidgetItem* markNode_ = nullptr;
    bool markAfter_ = false;
    bool editing_ = false;
    bool filling_ = false;
    QAction* editModule_;
    QAction* newModule_;
    QAction* newFolder_;
    QAction* deleteModule_;
    QAction* importModule_;
    QAction* exportModule_;
    QAction* editPermissions_;
    QAction* enableStartup_;
    QAction* disableStartup_;
    QAction* setDefStartup_;
    QAction* search_;
};

// Runs the window for engine with caption; on "yes" opens the selected
// module's editor after the window has closed.
void ShowScriptingModules(TScriptingEngine& engine, const std::string& caption);

} // namespace korvo
