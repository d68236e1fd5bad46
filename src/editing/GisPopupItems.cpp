// The run-time menu items of attribute tables and projects.
#include "editing/GisPopupItems.h"

#include <QActionGroup>

#include <algorithm>
#include <utility>
#include <vector>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Right on an attribute table to view its records.
constexpr uint32_t kSemTableViewRecordsRight = 128;

// The objects sorted by caption without case, stable among equal captions.
template <class T> void SortByCaptionIgnoringCase(std::vector<T*>& items) {
    // A stable sort keeps captions that differ only in case, such as "Roads" and "roads", in their
    // source order, so the menu does not vary between refills.
    std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) {
        return AnsiCompareText(a->GetCaption(), b->GetCaption()) < 0;
    });
}

TSemTableFormHook& SemTableFormHook() {
    // A local static exists from the first call on, so a start-up routine in another unit can
    // install the hook at any time.
    static TSemTableFormHook hook;
    return hook;
}

} // namespace

TSemTableFormHook SetSemTableFormHook(TSemTableFormHook hook) {
    // Returns the previous hook, which lets a caller put it back later. An empty hook switches the
    // opening of table windows off.
    return std::exchange(SemTableFormHook(), std::move(hook));
}

// ---- TSemTablePopupItem

TSemTablePopupItem::TSemTablePopupItem(TProjectMapWindow* mapWindow, TSemTable* semTable, QObject* parent)
    : QAction(QString::fromStdString(semTable->GetCaption()), parent), mapWindow_(mapWindow), semTable_(semTable) {
    // Errors are handled only on the way through the triggered signal; a direct call of Click
    // passes its exceptions on to the caller.
    connect(this, &QAction::triggered, this, [this] { RunHandlingErrors([this] { Click(); }); });
}

TSemTablePopupItem::~TSemTablePopupItem() = default;

void TSemTablePopupItem::Click() {
    // The right is tested at the click and not when the menu is filled, so the item appears for
    // every table and a change of rights in between takes effect.
    if (!semTable_->GetAccessControl().HasRights(kSemTableViewRecordsRight))
        throw Exception("У Вас нет прав на просмотр содержимого семантической таблицы");
    // Without an installed hook a permitted click does nothing.
    if (const TSemTableFormHook& show = SemTableFormHook()) show(mapWindow_, semTable_.Get());
}

void FillSemTablesMenu(QMenu* menu, TProjectMapWindow* mapWindow) {
    // Clearing comes before the early return, so a menu without an active layer ends up empty
    // rather than showing the tables of the former layer.
    ClearMenuItem(menu);
    TProjectView* view = mapWindow ? mapWindow->ProjectView() : nullptr;
    TLayerView* layerView = view ? view->ActiveLayerView() : nullptr;
    if (!layerView) return;
    const TSemTableList& tables = layerView->Layer().SemTables();
    std::vector<TSemTable*> sorted;
    for (int i = 0; i < tables.Count(); ++i) sorted.push_back(tables.GetItem(i));
    SortByCaptionIgnoringCase(sorted);
    // The menu is the parent and owns the items. They keep a plain pointer to the map window,
    // which must outlive them.
    for (TSemTable* table : sorted) menu->addAction(new TSemTablePopupItem(mapWindow, table, menu));
}

// ---- TProjectPopupItem

TProjectPopupItem::TProjectPopupItem(TProjectView* projectView, uint8_t kind, const TID& projectID)
    : projectView_(projectView), projectID_(projectID), kind_(kind) {
    connect(this, &QAction::triggered, this, [this] { RunHandlingErrors([this] { Click(); }); });
}

void TProjectPopupItem::Click() {
    switch (kind_) {
    case 0: projectView_->SetProjectID(projectID_); break;
    // The default TID names no project, so setting it closes the open one.
    case 1: projectView_->SetProjectID(TID()); break;
    default: break;
    }
}

std::unique_ptr<TProjectPopupItem> CreateProjectMenuItem(TProjectView* projectView, uint8_t kind,
                                                         TProject* project) {
    // A nil project gives the default TID; for kind 0 it also gives an empty text and an unchecked
    // item.
    auto item = std::make_unique<TProjectPopupItem>(projectView, kind, project ? project->ID() : TID());
    if (kind == 0) {
        item->setText(QString::fromStdString(project ? project->Name : std::string()));
        item->setCheckable(true);
        // The view must be active as well as hold the same ID, so no project is marked while none
        // is open.
        item->setChecked(project && projectView->Active() && projectView->ProjectID() == project->ID());
    } else if (kind == 1) {
        item->setText(QStringLiteral("Закрыть"));
        item->setEnabled(projectView->Active());
    }
    return item;
}

void FillProjectsMenu(QMenu* menu, TProjectView* projectView) {
    ClearMenuItem(menu);
    TGisDatabase* database = projectView->Database();
    std::vector<TProject*> projects;
    // Without an active database the list stays empty, but the closing item below still depends on
    // the view alone.
    if (database && database->Active()) {
        const TStoredObjectProvider& provider = database->GetProvider(sokProjects);
        for (int i = 0; i < provider.GetCount(); ++i) projects.push_back(static_cast<TProject*>(provider.Item(i)));
    }
    SortByCaptionIgnoringCase(projects);
    // The projects are one radio group, kept with the menu across refills.
    auto* group = menu->findChild<QActionGroup*>(QStringLiteral("ProjectItems"), Qt::FindDirectChildrenOnly);
    // The group is found again by its object name among the menu's direct children; without that
    // name each refill would add another group.
    if (!group) {
        group = new QActionGroup(menu);
        group->setObjectName(QStringLiteral("ProjectItems"));
    }
    for (TProject* project : projects) {
        std::unique_ptr<TProjectPopupItem> item = CreateProjectMenuItem(projectView, 0, project);
        // The menu becomes the parent while the unique_ptr still owns the item, and release
        // follows only once the menu has the action. An exception in between therefore leaves no
        // stray item.
        item->setParent(menu);
        group->addAction(item.get());
        menu->addAction(item.release());
    }
    // With three projects and one open, the menu gets three radio items, a separator and the
    // closing item; with none open it ends after the radio items.
    if (!projectView->Active()) return;
    if (!projects.empty()) menu->addSeparator();
    std::unique_ptr<TProjectPopupItem> close = CreateProjectMenuItem(projectView, 1, nullptr);
    close->setParent(menu);
    menu->addAction(close.release());
}

} // namespace korvo
