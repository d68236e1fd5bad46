// The project's explorer item and page (see the header).
#include "explorer/BrowsedProjects.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "baseui/Application.h"
#include "baseui/xTreeView.h"
#include "explorer/ControlMessageFilters.h"
#include "explorer/ExploreDb.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Order of map kinds in the project's list.
int ProjectMapRank(const TMapViewNode& node) {
    // Vector maps come first, then raster maps, then all other kinds together. Only the order of
    // the numbers matters to TProjectComparer. The cast needs a node that was made for a TMap.
    switch (static_cast<const TMap*>(node.Stored())->MapType) {
    case MapTypeVector: return 1;
    case MapTypeRaster: return 2;
    default: return 4;
    }
}

// The check state of an area from its maps: 1 all, 0 none, 2 mixed.
uint8_t ProjectAreaCheckState(const TTreeViewNode& area) {
    bool checked = false;
    bool unchecked = false;
    // Each map raises one of the two flags, and any state but 0 counts as checked. Two checked
    // maps out of three give 2, three out of three give 1, and an area without maps gives 0.
    for (const TTreeViewNode* map : area.Children()) (map->CheckState() != 0 ? checked : unchecked) = true;
    return checked && unchecked ? 2 : checked ? 1 : 0;
}

TGroupTreeViewFilter* MakeProjectTreeFilter(TTreeViewFilter* words) {
    auto* const group = new TGroupTreeViewFilter;
    // The word filter is optional; the one hiding empty areas is part of the group in either case.
    if (words) group->Add(words);
    group->Add(new THideEmptyArea);
    return group;
}

// The page's update lock for a scope: change events start no edit.
class TProjectPageUpdate {
public:
    // The lock is released by the destructor, so an exception thrown while the tree is being
    // rebuilt cannot leave the page deaf to changes.
    explicit TProjectPageUpdate(TBrowsedProperties& page) : page_(page) { page_.BeginUpdate(); }
    ~TProjectPageUpdate() { page_.EndUpdate(); }
    // A copy would call EndUpdate a second time for a single BeginUpdate.
    TProjectPageUpdate(const TProjectPageUpdate&) = delete;
    TProjectPageUpdate& operator=(const TProjectPageUpdate&) = delete;

private:
    TBrowsedProperties& page_;
};

} // namespace

// ---- TBrowsedProject

TBrowsedProject::TBrowsedProject(TObjectBrowser* browser, TStoredObject* project)
    : TBrowsedStoredObject(browser, project) {}

const TBrowsedPropertiesClass* TBrowsedProject::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedProjectProperties>();
}

// ---- nodes, filter and comparer

TStoredViewNode::TStoredViewNode(TStoredObject* stored) : TTreeViewNode(stored), stored_(stored) {}

std::string TAreaViewNode::GetText() const {
    // The unchecked cast holds because CreateNode makes this node only for a TArea.
    return static_cast<const TArea*>(Stored())->Name;
}

void TAreaViewNode::GetChildren(std::vector<TObject*>& list) const {
    // The list is that of the stored area, whether or not a map belongs to the project; in edit
    // mode the check boxes tell the included ones apart.
    const TStoredObjectList& maps = static_cast<const TArea*>(Stored())->Maps();
    for (int i = 0; i < maps.Count(); ++i) list.push_back(maps.GetItem(i));
}

std::string TMapViewNode::GetText() const {
    return static_cast<const TMap*>(Stored())->Name;
}

int TMapViewNode::GetImageIndex() const {
    switch (static_cast<const TMap*>(Stored())->MapType) {
    case MapTypeRaster: return ExplorerIconRasterMap;
    case MapTypeVector: return ExplorerIconVectMap;
    // Kinds other than raster and vector have no icon index of their own here.
    default: return -1;
    }
}

void THideEmptyArea::Check(TTreeViewNode* node, uint8_t& verdict) {
    auto* const area = dynamic_cast<TAreaViewNode*>(node);
    // Counts the area's stored maps, not the nodes currently visible, so an area whose maps are
    // all filtered out by words is not hidden by this rule. Map nodes get no verdict from it.
    if (area && static_cast<const TArea*>(area->Stored())->Maps().Count() == 0)
        verdict = TREE_VERDICT_HIDE;
    else
        verdict = TREE_VERDICT_NONE;
}

int TProjectComparer::Compare(const TTreeViewNode* node1, const TTreeViewNode* node2) {
    const auto* const map1 = dynamic_cast<const TMapViewNode*>(node1);
    const auto* const map2 = dynamic_cast<const TMapViewNode*>(node2);
    // The kind is decisive only between two maps: a vector map named "Z" comes before a raster map
    // named "A". Areas, and maps of equal rank, go by their text.
    if (map1 && map2) {
        const int rank1 = ProjectMapRank(*map1);
        const int rank2 = ProjectMapRank(*map2);
        if (rank1 != rank2) return rank1 < rank2 ? -1 : 1;
    }
    return AnsiCompareStr(node1->GetText(), node2->GetText());
}

// ---- TProjectTreeViewModel

TProjectTreeViewModel::TProjectTreeViewModel(TXTreeView* view, TTreeViewFilter* words)
    : TTreeViewModel(new TXTreeViewControl(view), MakeProjectTreeFilter(words), new TProjectComparer),
      view_(view) {
    // An area's own state follows its maps, hidden ones included, so that
    // showing its item again shows the right box.
    TTreeViewControl* const control = Control();
    // The earlier handler is captured before the new one replaces it, and is called first, so the
    // map already has its new state when the area's is worked out. In the viewing list maps have
    // no parent node, and nothing more happens.
    control->OnCheck = [this, check = control->OnCheck](TTreeViewNode* node, uint8_t state) {
        check(node, state);
        TTreeViewNode* const area = dynamic_cast<TMapViewNode*>(node) ? node->Parent() : nullptr;
        if (area && project_) area->SetCheckState(ProjectAreaCheckState(*area));
    };
}

TGisDatabase* TProjectTreeViewModel::Database() const {
    // Null both without a project and for a project that is in no name space, so callers have to
    // test the answer.
    TNameSpace* const nameSpace = project_ ? project_->GetNameSpace() : nullptr;
    return nameSpace ? TGisDatabase::FromNameSpace(*nameSpace) : nullptr;
}

void TProjectTreeViewModel::SetProject(TProject* project, int mode) {
    project_ = project;
    mode_ = mode;
    // The set must be complete before Rebuild, since CreateNode reads it for the check marks and
    // the viewing list is made from it. A null project leaves it empty and clears the tree.
    includedMaps_.clear();
    if (project) {
        const TStoredObjectProvider& maps = project->GetProvider(sokMaps);
        for (int i = 0; i < project->Contents().Count(); ++i) {
            const std::string& mapID = project->GetContent(i)->MapID;
            // Entries whose map the provider cannot find are left out of the set. As
            // ApplyToProject removes whatever is not in the set, applying the page also drops such
            // entries from the project.
            if (maps.FindObject(mapID)) includedMaps_.insert(mapID);
        }
    }
    Rebuild();
}

void TProjectTreeViewModel::SetMode(int mode) {
    if (mode == mode_) return;
    // Check marks live only in the nodes, which Rebuild is about to clear, so they are gathered
    // first. In this way changes not yet applied survive a switch to viewing and back. The viewing
    // list has no check boxes to read.
    if (mode_ == ProjectPageEditing) TakeCheckedMaps();
    mode_ = mode;
    Rebuild();
}

void TProjectTreeViewModel::TakeCheckedMaps() {
    // The set is built anew and not added to, so that unchecked maps drop out of it. Area nodes
    // are passed over: their state is only a summary of their maps.
    includedMaps_.clear();
    TDelegateTreeViewNodeVisitor visitor(
        [this](TTreeViewNode* node, intptr_t, int&) {
            auto* const map = dynamic_cast<TMapViewNode*>(node);
            if (map && map->CheckState() != 0) includedMaps_.insert(map->Stored()->ID());
        },
        0);
    Walk(visitor);
}

void TProjectTreeViewModel::ApplyToProject() {
    if (!project_) throw Exception("Не задан проект");
    // This reference keeps the project alive to the end of the method, even if a notification sets
    // the model to another project or to none.
    const ComPtr<TProject> project = project_;
    // In viewing mode the set is already current, because SetMode gathered the marks on leaving
    // the edit mode.
    if (mode_ == ProjectPageEditing) TakeCheckedMaps();
    // A copy: a notification may rebind the model while the project changes.
    const std::set<std::string> included = includedMaps_;
    // Removals come first and run from the end, so removing an entry does not shift those still to
    // be visited. With maps A and B in the project and B and C in the set, A is removed, B is left
    // alone and C is added.
    for (int i = project->Contents().Count(); i-- > 0;) {
        // A removal may set off further changes that shorten the list by more than one entry, so
        // the index is tested again.
        if (i >= project->Contents().Count()) continue;
        // A copy of the ID, not a reference, because the entry holding it goes away during
        // RemoveMap.
        const std::string mapID = project->GetContent(i)->MapID;
        if (!included.count(mapID)) project->RemoveMap(mapID);
    }
    // Maps already in the project are skipped, which avoids duplicates and leaves their existing
    // entries as they are.
    for (const std::string& mapID : included)
        if (!project->FindMapContent(mapID)) project->AddMap(mapID);
}

TTreeViewNode* TProjectTreeViewModel::CreateNode(TObject* data) {
    if (auto* const area = dynamic_cast<TArea*>(data)) return new TAreaViewNode(area);
    if (auto* const map = dynamic_cast<TMap*>(data)) {
        auto* const node = new TMapViewNode(map);
        // The mark comes from the set and not from the project, so choices that are not yet
        // applied reappear when the tree is rebuilt.
        if (includedMaps_.count(map->ID())) node->SetCheckState(1);
        return node;
    }
    // Only areas and maps can appear in this tree; an object of another class raises an error with
    // its class name.
    throw Exception(Format("Ошибка добавления объекта класса %s", {data->ClassName()}));
}

TObject* TProjectTreeViewModel::GetParentData(TObject* data) {
    auto* const map = dynamic_cast<TMap*>(data);
    // Without a parent the maps form a flat list, which is what the viewing mode shows. In edit
    // mode each map goes under the area that its AreaID names.
    if (mode_ != ProjectPageEditing || !map) return nullptr;
    return map->GetProvider(sokAreas).FindObject(map->AreaID);
}

void TProjectTreeViewModel::Rebuild() {
    // Matched by an EndUpdate on both ways out: the handler below calls it before passing the
    // exception on.
    BeginUpdate();
    try {
        Clear();
        // Set after the old nodes are gone and before new ones appear, so no node is shown with
        // the check boxes of the other mode.
        view_->SetCheckboxes(mode_ == ProjectPageEditing ? cbmHierarchical : cbmNone);
        if (project_ && mode_ == ProjectPageEditing) {
            project_->GetProvider(sokAreas).ForEach([this](TStoredObject* area) {
                TTreeViewNode* const node = AddNode(area);
                // Worked out from the area's child nodes, so it has to come after AddNode.
                // CreateNode gives marks to maps only, and the area's own box is filled in here.
                node->SetCheckState(ProjectAreaCheckState(*node));
                node->SetExpanded(true);
            });
        } else if (project_) {
            const TStoredObjectProvider& maps = project_->GetProvider(sokMaps);
            // Looked up again because a map may have been deleted since the set was made; such IDs
            // are passed over. The set runs in ID order, while the order shown is up to the
            // comparer.
            for (const std::string& mapID : includedMaps_)
                if (TStoredObject* const map = maps.FindObject(mapID)) AddNode(map);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- TBrowsedProjectFrame

TBrowsedProjectFrame::TBrowsedProjectFrame(QWidget* parent) : QFrame(parent) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const group = new QGroupBox(" Карты, включенные в проект ", this);
    layout->addWidget(group);
    auto* const groupLayout = new QVBoxLayout(group);

    auto* const bar = new QHBoxLayout;
    FilterPanel = new QFrame(group);
    FilterPanel->setObjectName("FilterPanel");
    auto* const filterLayout = new QHBoxLayout(FilterPanel);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(new QLabel("Фильтр:", FilterPanel));
    FilterEdit = new QLineEdit(FilterPanel);
    FilterEdit->setObjectName("FilterEdit");
    filterLayout->addWidget(FilterEdit, 1);
    FilterHint = new TEditorHint(this);
    FilterHint->SetEdit(FilterEdit);
    FilterHint->SetHint(QString::fromUtf8(ProjectFilterPrompt));
    bar->addWidget(FilterPanel, 1);

    ToolBar = new QToolBar(group);
    // Captioned beside its icon: the list shows only the included maps until it is pressed.
    ActionEditProjectState = new QAction(QString::fromUtf8(ProjectEditMapsCaption), ToolBar);
    ActionEditProjectState->setObjectName("ActionEditProjectState");
    ActionEditProjectState->setCheckable(true);
    ActionEditProjectState->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ActionEditProjectState->setToolTip("Включить/выключить режим редактирования проекта");
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->addAction(ActionEditProjectState);
    bar->addWidget(ToolBar);
    groupLayout->addLayout(bar);

    MapsTreeView = new TXTreeView(group);
    MapsTreeView->setObjectName("MapsTreeView");
    MapsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MapsTreeView->SetImages(&ExplorerTreeImages());
    MapsTreeView->SetOnNodeChecked([this](TXCustomTreeView*, QTreeWidgetItem*) {
        // OnMapChecked is tested at each event because the page assigns it only after this
        // constructor has finished.
        if (OnMapChecked) OnMapChecked();
    });
    groupLayout->addWidget(MapsTreeView, 1);

    ActionGoToFilter = new QAction("Перейти к фильтру", this);
    ActionGoToFilter->setObjectName("ActionGoToFilter");
    ActionGoToFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // The shortcut works only while the focus is in this frame or one of its children, and only
    // because the action is added to the frame on the next line.
    ActionGoToFilter->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ActionGoToFilter);
    connect(ActionGoToFilter, &QAction::triggered, this, [this] { FilterEdit->setFocus(Qt::ShortcutFocusReason); });

    // The model's control chains the tree's checked handler set above.
    TakeRef(words_, new TWordsTreeViewFilter);
    model_ = std::make_unique<TProjectTreeViewModel>(MapsTreeView, words_);
    // Each change of the text goes straight to the word filter, including the clearing done when a
    // project is loaded.
    connect(FilterEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { words_->SetText(text.toStdString()); });
}

TBrowsedProjectFrame::~TBrowsedProjectFrame() {
    // The model goes first because it was built on the filter and on the tree view. The view is a
    // child widget and is deleted later, by the QWidget destructor.
    model_.reset();
    ReleaseRef(words_);
}

// ---- TBrowsedProjectProperties

void TBrowsedProjectProperties::Build(TBrowsedDbFrame& frame) {
    ProjectName = Edit("Название проекта:", 128);
    maps_ = new TBrowsedProjectFrame(&frame);
    frame.AddWidget(maps_, 1);
    maps_->OnMapChecked = [this] { MapChecked(); };
    // QAction emits triggered when the user activates it but not for setChecked, so resetting the
    // button during a load does not run EditModeChanged. That method can throw, and
    // RunHandlingErrors keeps the exception from passing through Qt's signal delivery.
    QObject::connect(maps_->ActionEditProjectState, &QAction::triggered, maps_,
                     [this] { RunHandlingErrors([this] { EditModeChanged(); }); });
}

void TBrowsedProjectProperties::LoadFromObject() {
    auto& project = static_cast<TProject&>(*Stored());
    DbFrame()->Caption->setText(QString::fromStdString(project.Name));
    ProjectName->setText(QString::fromStdString(project.Name));
    // The button is reset together with the viewing mode given to the model below, so the two
    // agree after each load and after a revert.
    maps_->ActionEditProjectState->setChecked(false);
    maps_->FilterEdit->clear();
    maps_->Model().SetProject(&project, ProjectPageViewing);
}

bool TBrowsedProjectProperties::SaveToObject() {
    auto& project = static_cast<TProject&>(*Stored());
    project.Name = ProjectName->text().toStdString();
    // The model reads the check marks itself when it is in edit mode, so the page can be applied
    // without switching back to viewing.
    maps_->Model().ApplyToProject();
    return true;
}

void TBrowsedProjectProperties::Detach() {
    TBrowsedDbProperties::Detach();
    // The frame outlives the detached object, so the model has to let go of the project and empty
    // its tree. maps_ is tested because it becomes null once the frame is gone.
    if (maps_) maps_->Model().SetProject(nullptr, ProjectPageViewing);
}

void TBrowsedProjectProperties::EditModeChanged() {
    TProjectTreeViewModel& model = maps_->Model();
    TProject* const project = model.Project();
    if (!project) return;
    // The mode needs the rights both to include and to exclude maps. The test comes before any
    // change to the model, so a refusal leaves the list in its present mode.
    if (!project->GetAccessControl().HasRights(zeaoProjectIncludeMaps | zeaoProjectExcludeMaps))
        throw Exception(ProjectNoEditRightsText);
    // Rebuilding sets check states, which must not be taken for the user's changes; switching the
    // mode by itself does not make the page modified.
    const TProjectPageUpdate update(*this);
    model.SetMode(maps_->ActionEditProjectState->isChecked() ? ProjectPageEditing : ProjectPageViewing);
}

void TBrowsedProjectProperties::MapChecked() {
    // The edit starts once the check event is over: a refused edit reloads
    // the page, which rebuilds the tree the event is walking.
    if (IsUpdating() || LockHeld() || editPending_ || !Stored()) return;
    // Checking an area can report many maps in one go; the flag lets only the first of them queue
    // a call.
    editPending_ = true;
    // maps_ is the context of the queued call, so the call is dropped if the frame is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        maps_.data(),
        [this] {
            // Cleared before ControlChanged, so that a later check can queue again even if this
            // call fails.
            editPending_ = false;
            ControlChanged();
        },
        Qt::QueuedConnection);
}

} // namespace korvo
