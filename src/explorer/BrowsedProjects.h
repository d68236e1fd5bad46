// The project's explorer item and page. A project is a named selection of
// the maps of an area; its item has no children and its page shows the
// project's maps in a check-box tree driven by TProjectTreeViewModel. The
// page has two modes: viewing (0) lists the maps included in the project;
// editing (1) lists every map of every area with hierarchical check boxes.
// Applying renames the project and brings its content entries in line with
// the included maps (ApplyToProject).
//
// The list is built when the page is bound, when the mode changes and on
// revert; changes of areas and maps made elsewhere in between are not
// followed. The nodes keep their stored objects alive, so a map deleted
// meanwhile never leaves a node pointing at freed memory.
#pragma once

#include <functional>
#include <set>
#include <string>

#include <QFrame>
#include <QPointer>

#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/TreeViewModels.h"
#include "platform/ComBase.h"

class QAction;
class QLineEdit;
class QToolBar;

namespace korvo {

class TEditorHint;
class TGisDatabase;
class TProject;
class TXTreeView;

inline constexpr const char* ProjectNoEditRightsText = "У Вас нет прав на редактирование содержимого проекта";
inline constexpr const char* ProjectFilterPrompt = "Фильтр содержимого >";
inline constexpr const char* ProjectEditMapsCaption = "Изменить состав карт";

// Modes of the project page.
constexpr int ProjectPageViewing = 0;
constexpr int ProjectPageEditing = 1;

class TBrowsedProject final : public TBrowsedStoredObject {
public:
    TBrowsedProject(TObjectBrowser* browser, TStoredObject* project);
    int GetImageIndex() override { return ExplorerIconProject; }
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
};

// A node that holds a reference on its stored object.
class TStoredViewNode : public TTreeViewNode {
public:
    explicit TStoredViewNode(TStoredObject* stored);
    TStoredObject* Stored() const noexcept { return stored_.Get(); }

private:
    ComPtr<TStoredObject> stored_;
};

// An area: its name, icon 0, its maps in the area's map order.
class TAreaViewNode final : public TStoredViewNode {
public:
    using TStoredViewNode::TStoredViewNode;
    std::string GetText() const override;
    int GetImageIndex() const override { return ExplorerIconArea; }
    void GetChildren(std::vector<TObject*>& list) const override;
};

// A map: its name, icon 2 (raster) or 3 (vector) by its type, else none.
class TMapViewNode final : public TStoredViewNode {
public:
    using TStoredViewNode::TStoredViewNode;
    std::string GetText() const override;
    int GetImageIndex() const override;
};

// Hides the nodes of areas without maps.
class THideEmptyArea final : public TTreeViewFilter {
public:
    void Check(TTreeViewNode* node, uint8_t& verdict) override;
};

// Two map nodes: vector maps, then raster maps, then other maps; equal
// kinds and all other pairs by text in the user's locale, case-sensitive.
class TProjectComparer final : public TTreeViewComparer {
public:
    int Compare(const TTreeViewNode* node1, const TTreeViewNode* node2) override;
};

// The map list of a project over a TXTreeView. The filter is the group of
// words (the given filter, then THideEmptyArea).
class TProjectTreeViewModel final : public TTreeViewModel {
public:
    TProjectTreeViewModel(TXTreeView* view, TTreeViewFilter* words);

    TXTreeView* View() const noexcept { return view_; }
    TProject* Project() const noexcept { return project_.Get(); }
    // The database of the bound project; nullptr without one.
    TGisDatabase* Database() const;
    int Mode() const noexcept { return mode_; }
    // The identifiers of the maps taken as included.
    const std::set<std::string>& IncludedMaps() const noexcept { return includedMaps_; }

    // Binds (nullptr unbinds): the included maps are the maps of the
    // project's entries that exist; then the list is rebuilt.
    void SetProject(TProject* project, int mode);
    // Nothing when unchanged; leaving editing first takes the checked maps.
    void SetMode(int mode);
    // The included maps become the map nodes whose check state is not 0.
    void TakeCheckedMaps();
    // Excludes the entries not included (last to first), then includes the
    // missing maps in sorted order; a refusal stops after the changes made.
    void ApplyToProject();

protected:
    TTreeViewNode* CreateNode(TObject* data) override;
    TObject* GetParentData(TObject* data) override;

private:
    void Rebuild();

    TXTreeView* view_;
    ComPtr<TProject> project_;
    int mode_ = ProjectPageViewing;
    std::set<std::string> includedMaps_;
};

// The map list part of the project's page: the group " Карты, включенные в
// проект " with the tree, the filter box (Ctrl+E goes to it) and the tool bar
// with the edit-mode button. Owns the words filter and the model, which go
// before the tree they drive.
class TBrowsedProjectFrame final : public QFrame {
public:
    explicit TBrowsedProjectFrame(QWidget* parent = nullptr);
    ~TBrowsedProjectFrame() override;

    TXTreeView* MapsTreeView = nullptr;
    QFrame* FilterPanel = nullptr;
    QLineEdit* FilterEdit = nullptr;
    TEditorHint* FilterHint = nullptr;
    QToolBar* ToolBar = nullptr;
    QAction* ActionEditProjectState = nullptr;
    QAction* ActionGoToFilter = nullptr;
    // Fired after a check box of the tree changed.
    std::function<void()> OnMapChecked;

    TWordsTreeViewFilter& Words() const noexcept { return *words_; }
    TProjectTreeViewModel& Model() const noexcept { return *model_; }

private:
    TWordsTreeViewFilter* words_ = nullptr;
    std::unique_ptr<TProjectTreeViewModel> model_;
};

class TBrowsedProjectProperties final : public TBrowsedDbProperties {
public:
    TBrowsedProjectProperties() { InitFrame(); }

    QLineEdit* ProjectName = nullptr;
    TBrowsedProjectFrame* MapsFrame() const noexcept { return maps_; }
    // The edit-mode action's handler: needs a bound project; with the rights
    // to include and exclude maps the mode follows the action, else raises.
    void EditModeChanged();

protected:
    const char* Note() const override { return "Здесь Вы можете изменить название проекта"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

public:
    // Inherited, then the model is unbound.
    void Detach() override;

private:
    void MapChecked();

    QPointer<TBrowsedProjectFrame> maps_;
    bool editPending_ = false;
};

} // namespace korvo
