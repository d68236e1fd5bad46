// The database explorer's browser (see the header).
#include "explorer/DbBrowsers.h"

#include <functional>
#include <vector>

#include "baseui/ZeControlUtils.h"
#include "explorer/BrowsedDbItems.h"
#include "figures/PicturePainters.h"
#include "geometry/Geomet.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Kind codes by the class of the stored object, in the order they are tested.
struct TExplorerKindTest {
    bool (*Is)(TStoredObject*);
    int Code;
};
// The cast also accepts classes derived from T, and a null object gives false, so an item without
// a stored object passes none of the tests.
template <class T> bool ExplorerStoredIs(TStoredObject* object) {
    return dynamic_cast<T*>(object) != nullptr;
}
// ExplorerKindCode takes the first match, so a class that derives from another one listed here has
// to stand before it.
constexpr TExplorerKindTest kExplorerKindTests[] = {
    {&ExplorerStoredIs<TRefBook>, ExplorerKindRefBook},     {&ExplorerStoredIs<TArea>, ExplorerKindArea},
    {&ExplorerStoredIs<TProject>, ExplorerKindProject},     {&ExplorerStoredIs<TRasterMap>, ExplorerKindRasterMap},
    {&ExplorerStoredIs<TVectMap>, ExplorerKindVectMap},     {&ExplorerStoredIs<TLayer>, ExplorerKindLayer},
    {&ExplorerStoredIs<TSemTable>, ExplorerKindSemTable},   {&ExplorerStoredIs<TStyle>, ExplorerKindStyle},
};

// The creation commands enabled while the kind code is below the bound.
struct TExplorerCreationBound {
    TExplorerCommand Command;
    // Exclusive bound: the command is enabled for codes 0 up to Below - 1.
    int Below;
};
// Each bound is one above the kind the command needs as parent, so the command is enabled on that
// parent and on the deeper kinds, from which FindFocusedKind climbs up to it. NewLayer needs a
// vector map (4), hence 5. The bound 8 for the area's children leaves out reference books (8) and
// ExplorerKindNone (12).
constexpr TExplorerCreationBound kExplorerCreationBounds[] = {
    {TExplorerCommand::NewRasterMap, 8},     {TExplorerCommand::NewVectMap, 8},
    {TExplorerCommand::NewProject, 8},       {TExplorerCommand::NewLayer, 5},
    {TExplorerCommand::NewTable, 4},         {TExplorerCommand::NewStyle, 4},
    {TExplorerCommand::NewStdPainter, 2},    {TExplorerCommand::NewSymbolPainter, 2},
    {TExplorerCommand::NewTextPainter, 2},
};

// The enum value is the array index, so Count must stay the last enumerator for the array to have
// a slot for every command.
void ExplorerSetCommand(TExplorerCommandStates& states, TExplorerCommand command, bool value) {
    states[static_cast<size_t>(command)] = value;
}

bool ExplorerHasRights(TStoredObject& object, uint32_t mask) {
    return object.GetAccessControl().HasRights(mask);
}

// Creating areas and reference books has no parent object to ask, so the right is looked up in the
// provider's access control for the database class.
bool ExplorerDbHasRights(TGisDatabase& database, uint32_t mask) {
    return database.AccessProvider().ClassControl(TClassControl::Database).HasRights(mask);
}

} // namespace

int ExplorerKindCode(TBrowsedObject* item) {
    auto* const stored = dynamic_cast<TBrowsedStoredObject*>(item);
    if (!stored) return ExplorerKindNone;
    // A relations item is a stored item too, so it has to be turned away before the class of its
    // stored object could give it a code.
    if (stored->GetClipboardKind() == TSysObjectKind::Relations) return ExplorerKindNone;
    // This goes before the class tests because a painter item carries a style as its stored object
    // and would otherwise come out as ExplorerKindStyle.
    if (stored->GetPainterIndex() >= 0) return ExplorerKindPainter;
    for (const TExplorerKindTest& test : kExplorerKindTests) {
        if (test.Is(stored->Stored())) return test.Code;
    }
    return ExplorerKindNone;
}

// Depends on nothing but the focus record. The states start out false, so without a focused item
// every command is disabled.
TExplorerCommandStates ExplorerCommandStates(const TExplorerFocus& focus) {
    TExplorerCommandStates states{};
    if (!focus.Focused) return states;
    const int code = focus.KindCode;
    const bool isMap = code == ExplorerKindVectMap || code == ExplorerKindRasterMap;
    // For a map in an active project view exactly one of the two commands is enabled; in all other
    // cases both stay false.
    if (focus.ProjectViewActive && isMap) {
        ExplorerSetCommand(states, TExplorerCommand::IncludeMap, !focus.MapInProjectView);
        ExplorerSetCommand(states, TExplorerCommand::ExcludeMap, focus.MapInProjectView);
    }
    // With a vector map focused (4), the commands for raster map, vector map and project (4 < 8)
    // and layer (4 < 5) are enabled, while table and style (4 < 4) and the painters (4 < 2) are
    // not.
    for (const TExplorerCreationBound& bound : kExplorerCreationBounds)
        ExplorerSetCommand(states, bound.Command, code < bound.Below);
    ExplorerSetCommand(states, TExplorerCommand::Delete, focus.CanDelete);
    return states;
}

// ---- TGisDbBrowser

TGisDbBrowser::TGisDbBrowser() : TTreeViewBrowser(nullptr) {
    areaNotify_ = std::make_unique<TStoredObjectNotifyClient>(
        [this](TStoredObject* object, int32_t code, bool) { ProviderChanged(sokAreas, object, code); });
    refBookNotify_ = std::make_unique<TStoredObjectNotifyClient>(
        [this](TStoredObject* object, int32_t code, bool) { ProviderChanged(sokRefBooks, object, code); });
}

TGisDbBrowser::~TGisDbBrowser() {
    // Both callbacks capture this and use the tree, so their clients go before the tree is
    // detached.
    areaNotify_.reset();
    refBookNotify_.reset();
    SetTree(nullptr);
}

// Has to run before Fill, which reads database_. A null view clears the database as well, and
// Fill, NewArea and NewRefBook then return at once. Subscribing adds no items by itself: objects
// already in the providers come in through Fill, later ones through ProviderChanged.
void TGisDbBrowser::SetProjectView(TProjectView* view) {
    projectView_ = view;
    database_ = view ? view->Database() : nullptr;
    if (!database_) return;
    database_->GetProvider(sokAreas).NotifyList().AddClient(areaNotify_.get());
    database_->GetProvider(sokRefBooks).NotifyList().AddClient(refBookNotify_.get());
}

void TGisDbBrowser::AddTopLevel(TStoredObject* object) {
    AddObject(CreateBrowsedDbItem(this, object), nullptr, BROWSE_ADD_CHILD);
}

void TGisDbBrowser::Fill() {
    if (!database_) return;
    for (const TStoredObjectKind kind : {sokAreas, sokRefBooks}) {
        const TStoredObjectProvider& provider = database_->GetProvider(kind);
        for (int i = 0; i < provider.GetCount(); ++i) AddTopLevel(provider.Item(i));
    }
}

void TGisDbBrowser::ProviderChanged(TStoredObjectKind, TStoredObject* object, int32_t code) {
    // Codes other than an append are ignored here. Without a tree nothing is added either; Fill
    // reads the whole provider and picks such objects up.
    if (code == socAppended && Tree()) AddTopLevel(object);
}

TBrowsedObject* TGisDbBrowser::FindFocusedAncestor(const std::type_info& itemClass) const {
    for (TBrowsedObject* item = Current(); item;
         item = const_cast<TGisDbBrowser*>(this)->GetParentObject(item)) {
        // Compares the exact dynamic type: an item of a class derived from itemClass doesn't match
        // and the climb goes on.
        if (typeid(*item) == itemClass) return item;
    }
    return nullptr;
}

TBrowsedStoredObject* TGisDbBrowser::FindFocusedKind(int kind) const {
    for (TBrowsedObject* item = Current(); item;
         item = const_cast<TGisDbBrowser*>(this)->GetParentObject(item)) {
        // The cast holds because ExplorerKindCode gives a code other than ExplorerKindNone only to
        // stored items. Don't pass ExplorerKindNone as kind: it also matches items of other
        // classes.
        if (ExplorerKindCode(item) == kind) return static_cast<TBrowsedStoredObject*>(item);
    }
    return nullptr;
}

std::string TGisDbBrowser::GetFocusedPath() const {
    // Collected from the focused item upwards and joined in reverse: captions "Roads", "City",
    // "North" become "North / City / Roads". Without a focused item the path is empty.
    std::vector<std::string> captions;
    for (TBrowsedObject* item = Current(); item;
         item = const_cast<TGisDbBrowser*>(this)->GetParentObject(item))
        captions.push_back(item->GetCaption());
    std::string path;
    for (auto it = captions.rbegin(); it != captions.rend(); ++it) {
        if (!path.empty()) path += " / ";
        path += *it;
    }
    return path;
}

void TGisDbBrowser::UpdateObject(TBrowsedObject* obj) {
    TTreeViewBrowser::UpdateObject(obj);
    if (!onFocusedPathChanged_) return;
    // An item off the focused path can't change the path's text, so the handler is called only
    // when obj is the focused item or one of its ancestors, and then once.
    for (TBrowsedObject* item = Current(); item; item = GetParentObject(item))
        if (item == obj) {
            onFocusedPathChanged_();
            return;
        }
}

TExplorerFocus TGisDbBrowser::FocusState() const {
    TExplorerFocus focus;
    TBrowsedObject* const item = Current();
    if (!item) return focus;
    focus.Focused = true;
    focus.KindCode = ExplorerKindCode(item);
    focus.CanDelete = item->CanDelete();
    focus.ProjectViewActive = projectView_ && projectView_->Active();
    // The map is looked up by the item's ID only while the view is active; that test also covers a
    // null projectView_.
    if (focus.ProjectViewActive) focus.MapInProjectView = projectView_->FindMapView(item->GetID()) != nullptr;
    return focus;
}

// ---- creation

namespace {

// One creation under a focused parent: the parent's kind, the right on it,
// the refusal and the creator.
struct TExplorerCreation {
    int ParentKind;
    // Mask checked on the parent object itself, not on the database.
    uint32_t Right;
    const char* Refusal;
    std::function<TStoredObject*(TGisDatabase&, TStoredObject& parent)> Create;
};

TStoredObject* CreateExplorerRasterMap(TGisDatabase& database, TStoredObject& parent) {
    const Geomet::TDRect& bounds = static_cast<TArea&>(parent).Bounds;
    // Half the area's extent on each axis: X from 0 to 1000 and Y from 200 to 800 give a cell of
    // 500 by 300. The cast to TArea relies on kExplorerNewRasterMap asking for an area as parent.
    const Geomet::TDPoint cellSize{(bounds.X2 - bounds.X1) / 2, (bounds.Y2 - bounds.Y1) / 2};
    return database.CreateRasterMap(parent.ID(), "Новая карта", 0, 0, Geomet::TDPoint{0, 0}, cellSize, TPoint{1, 1},
                                    TPoint{1, 1}, TPoint{0, 0}, 2, 1, 0);
}

const TExplorerCreation kExplorerNewProject{
    ExplorerKindArea, 64, "У Вас нет прав на создание проектов для данной территории",
    [](TGisDatabase& db, TStoredObject& parent) -> TStoredObject* {
        return db.CreateProject(parent.ID(), "Новый проект");
    }};
const TExplorerCreation kExplorerNewRasterMap{
    ExplorerKindArea, 16, "У Вас нет прав на создание растровых карт для данной территории", &CreateExplorerRasterMap};
const TExplorerCreation kExplorerNewVectMap{
    ExplorerKindArea, 32, "У Вас нет прав на создание векторных карт для данной территории",
    [](TGisDatabase& db, TStoredObject& parent) -> TStoredObject* {
        return db.CreateVectMap(parent.ID(), "Новая карта", 0, 0);
    }};
// The parent must be a vector map; with a raster map focused the search finds none on that item
// and climbs on.
const TExplorerCreation kExplorerNewLayer{
    ExplorerKindVectMap, 32, "У Вас нет прав на создание слоев для данной карты",
    [](TGisDatabase& db, TStoredObject& parent) -> TStoredObject* {
        return db.CreateLayer(parent.ID(), "Новый слой", 0, 0);
    }};
const TExplorerCreation kExplorerNewStyle{
    ExplorerKindLayer, 64, "У Вас нет прав на создание стилей для данного слоя",
    [](TGisDatabase& db, TStoredObject& parent) -> TStoredObject* {
        return db.CreateStyle(parent.ID(), "Новый стиль", 1, TShapeOptions{1, 0, 0, 0, 0, 1});
    }};
const TExplorerCreation kExplorerNewTable{
    ExplorerKindLayer, 128, "У Вас нет прав на создание семантических таблиц для данного слоя",
    [](TGisDatabase& db, TStoredObject& parent) -> TStoredObject* {
        return db.CreateSemTable(parent.ID(), "Новая таблица", "", 0);
    }};

// Shared path of the creation commands that need a parent: find it from the focus up, check the
// right, apply pending properties, create, select. The right is checked before ApplyProperties, so
// a refusal leaves the pending edits as they were.
void RunExplorerCreation(TGisDbBrowser& browser, const TExplorerCreation& creation) {
    TBrowsedStoredObject* const parent = browser.FindFocusedKind(creation.ParentKind);
    if (!parent || !browser.Database()) return;
    // Holds a reference through ApplyProperties and the creation, whatever becomes of the tree
    // item meanwhile. The item pointer isn't used after this line.
    const ComPtr<TStoredObject> stored(parent->Stored());
    if (!ExplorerHasRights(*stored, creation.Right)) throw Exception(creation.Refusal);
    // A false result stops the command before anything is created.
    if (!browser.ApplyProperties()) return;
    TStoredObject* const created = creation.Create(*browser.Database(), *stored);
    if (created) browser.SelectObject(created->ID());
}

constexpr const char* kExplorerNoAreaRightText = "У Вас нет прав создавать территории";
constexpr const char* kExplorerNoRefBookRightText = "У Вас нет прав создавать справочники";
constexpr const char* kExplorerNoStyleRightText = "У Вас нет прав изменять данный стиль";

} // namespace

void TGisDbBrowser::NewProject() { RunExplorerCreation(*this, kExplorerNewProject); }
void TGisDbBrowser::NewRasterMap() { RunExplorerCreation(*this, kExplorerNewRasterMap); }
void TGisDbBrowser::NewVectMap() { RunExplorerCreation(*this, kExplorerNewVectMap); }
void TGisDbBrowser::NewLayer() { RunExplorerCreation(*this, kExplorerNewLayer); }
void TGisDbBrowser::NewStyle() { RunExplorerCreation(*this, kExplorerNewStyle); }
void TGisDbBrowser::NewTable() { RunExplorerCreation(*this, kExplorerNewTable); }

void TGisDbBrowser::NewArea() {
    if (!database_ || !ApplyProperties()) return;
    if (!ExplorerDbHasRights(*database_, DbRightCreateAreas)) throw Exception(kExplorerNoAreaRightText);
    TArea* const area = database_->CreateArea("Новая территория", Geomet::TDRect{0, 0, 1000, 1000}, 0, 0);
    if (area) SelectObject(area->ID());
}

void TGisDbBrowser::NewRefBook() {
    if (!database_ || !ApplyProperties()) return;
    if (!ExplorerDbHasRights(*database_, DbRightCreateRefBooks)) throw Exception(kExplorerNoRefBookRightText);
    TAddRefBookChoice choice;
    // Without a runner, or when the dialog is cancelled, nothing is created.
    if (!addRefBook_ || !addRefBook_(*database_, choice)) return;
    // The table name counts only for an existing table; a name left in the choice without
    // AddExisting is dropped.
    const std::string tableName = choice.AddExisting ? choice.TableName : std::string();
    TRefBook* const book = database_->CreateRefBook("Новый справочник", tableName, choice.AddExisting);
    if (book) SelectObject(book->ID());
}

// Painters live inside a style and are no stored objects of their own, so this adds one to the
// style's list and saves the style, instead of going through RunExplorerCreation. The right needed
// is the one to change the style.
void TGisDbBrowser::NewPainter(int painterKind) {
    TBrowsedStoredObject* const item = FindFocusedKind(ExplorerKindStyle);
    if (!item) return;
    const ComPtr<TStoredObject> keep(item->Stored());
    auto& style = static_cast<TStyle&>(*keep);
    if (!ExplorerHasRights(style, StoredObjectChangeRight)) throw Exception(kExplorerNoStyleRightText);
    if (!ApplyProperties()) return;
    ComPtr<TPainter> painter;
    switch (painterKind) {
    case ExplorerIconSymbolPainter: painter = CreateDefaultSymbolPainter(); break;
    case ExplorerIconTextPainter: painter = CreateDefaultTextPainter(); break;
    // Any other kind code, not just ExplorerIconStdPainter, gives the standard painter.
    default: painter = CreateDefaultStdPainter(); break;
    }
    style.Painters().Add(painter.Get());
    style.Save();
    // A painter is addressed by its style's ID and its zero-based index. Add is taken to append,
    // so the new one is last: with two painters before, Count is 3 and the suffix is "[2]".
    SelectObject(style.ID() + "[" + std::to_string(style.Painters().Count() - 1) + "]");
}

void TGisDbBrowser::NewStdPainter() { NewPainter(ExplorerIconStdPainter); }
void TGisDbBrowser::NewSymbolPainter() { NewPainter(ExplorerIconSymbolPainter); }
void TGisDbBrowser::NewTextPainter() { NewPainter(ExplorerIconTextPainter); }

// ---- include, exclude, delete

TStoredObject* TGisDbBrowser::FocusedMapForProject() const {
    TBrowsedObject* const item = Current();
    // A non-null result therefore also guarantees the callers a project view with a project, which
    // they use without checking again.
    if (!item || !projectView_ || !projectView_->Active() || !projectView_->Project()) return nullptr;
    const int code = ExplorerKindCode(item);
    if (code != ExplorerKindVectMap && code != ExplorerKindRasterMap) return nullptr;
    return static_cast<TBrowsedStoredObject*>(item)->Stored();
}

void TGisDbBrowser::IncludeMapToProject() {
    if (TStoredObject* const map = FocusedMapForProject()) projectView_->Project()->AddMap(map->ID());
}

void TGisDbBrowser::ExcludeMapFromProject() {
    if (TStoredObject* const map = FocusedMapForProject()) projectView_->Project()->RemoveMap(map->ID());
}

void TGisDbBrowser::DeleteFocused() {
    if (TBrowsedObject* const item = Current()) {
        // Keeps the item alive until ConfirmDelete returns, even if the deletion takes it out of
        // the tree.
        const ComPtr<TBrowsedObject> keep(item);
        item->ConfirmDelete();
    }
}

} // namespace korvo
