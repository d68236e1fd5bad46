// The database explorer's browser: TGisDbBrowser fills the tree with the
// areas and reference books of the open database, follows the two providers
// for new ones, and runs the explorer's commands on the focused item (create
// an object under it, include or exclude a map in the current project,
// delete). The kind code of the focused item decides which commands are
// enabled (ExplorerCommandStates); the window (ExploreDb) only shows them.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "model/StoredObjects.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo {

class TBrowsedStoredObject;
class TGisDatabase;
class TProjectView;
class TProjectPrefs;

// Kind codes of explorer items; lower codes sit deeper in the tree.
constexpr int ExplorerKindPainter = 0;
constexpr int ExplorerKindStyle = 1;
constexpr int ExplorerKindSemTable = 2;
constexpr int ExplorerKindLayer = 3;
constexpr int ExplorerKindVectMap = 4;
constexpr int ExplorerKindRasterMap = 5;
constexpr int ExplorerKindProject = 6;
constexpr int ExplorerKindArea = 7;
constexpr int ExplorerKindRefBook = 8;
constexpr int ExplorerKindNone = 12;

// The kind code of an item: tested by the class of its stored object in the
// order reference book, area, project, raster map, vector map, layer,
// attribute table, style (a painter item is a style item with a painter
// index); anything else (relations, nullptr) gives 12.
int ExplorerKindCode(TBrowsedObject* item);

// The explorer's commands whose enabling depends on the focused item.
enum class TExplorerCommand {
    NewProject,
    NewRasterMap,
    NewVectMap,
    NewLayer,
    NewTable,
    NewStyle,
    NewStdPainter,
    NewSymbolPainter,
    NewTextPainter,
    IncludeMap,
    ExcludeMap,
    Delete,
    Count
};
using TExplorerCommandStates = std::array<bool, static_cast<size_t>(TExplorerCommand::Count)>;

// What the enabling needs to know besides the kind code.
struct TExplorerFocus {
    bool Focused = false;
    int KindCode = ExplorerKindNone;
    bool CanDelete = false;
    bool ProjectViewActive = false;
    bool MapInProjectView = false;
};
TExplorerCommandStates ExplorerCommandStates(const TExplorerFocus& focus);
inline bool ExplorerCommandEnabled(const TExplorerCommandStates& states, TExplorerCommand command) {
    return states[static_cast<size_t>(command)];
}

// Database rights used by the explorer.
constexpr uint32_t DbRightUseExplorer = 1;
constexpr uint32_t DbRightAdmin = 2;
constexpr uint32_t DbRightCreateAreas = 4;
constexpr uint32_t DbRightCreateRefBooks = 8;

inline constexpr const char* ExplorerNoUseRightText = "У Вас нет прав использовать проводник базы данных";

// The answer of the add-reference-book dialog: false when cancelled.
struct TAddRefBookChoice {
    bool AddExisting = false;
    std::string TableName;
};
using TAddRefBookRunner = std::function<bool(TGisDatabase& database, TAddRefBookChoice& choice)>;

class TGisDbBrowser : public TTreeViewBrowser {
public:
    TGisDbBrowser();
    ~TGisDbBrowser() override;

    TGisDatabase* Database() const noexcept { return database_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    // Remembers the view and its database; follows the area and
    // reference-book providers.
    void SetProjectView(TProjectView* view);

    // Every area, then every reference book, at the top level.
    void Fill() override;

    // From the focused item up, the first item of exactly that class.
    TBrowsedObject* FindFocusedAncestor(const std::type_info& itemClass) const;
    // From the focused item up, the first item whose kind code is kind.
    TBrowsedStoredObject* FindFocusedKind(int kind) const;
    // Captions from the top level down to the focused item, joined by " / ".
    std::string GetFocusedPath() const;
    // Called when an item on the focused path (the focused item or an
    // ancestor) is shown anew, as after a rename.
    void SetOnFocusedPathChanged(std::function<void()> handler) { onFocusedPathChanged_ = std::move(handler); }
    void UpdateObject(TBrowsedObject* obj) override;
    // The enabling inputs of the focused item.
    TExplorerFocus FocusState() const;

    // Commands; missing rights raise their messages and change nothing.
    void NewArea();
    void NewRefBook();
    void NewProject();
    void NewRasterMap();
    void NewVectMap();
    void NewLayer();
    void NewStyle();
    void NewTable();
    void NewStdPainter();
    void NewSymbolPainter();
    void NewTextPainter();
    void IncludeMapToProject();
    void ExcludeMapFromProject();
    // Asks, then deletes the focused item.
    void DeleteFocused();

    // The add-reference-book dialog, replaceable for tests.
    void SetAddRefBookRunner(TAddRefBookRunner runner) { addRefBook_ = std::move(runner); }

private:
    void ProviderChanged(TStoredObjectKind kind, TStoredObject* object, int32_t code);
    void AddTopLevel(TStoredObject* object);
    // The focused map of kind 4 or 5 with an active project view, else nullptr.
    TStoredObject* FocusedMapForProject() const;
    void NewPainter(int painterKind);

    TGisDatabase* database_ = nullptr;
    TProjectView* projectView_ = nullptr;
    std::unique_ptr<TStoredObjectNotifyClient> areaNotify_;
    std::unique_ptr<TStoredObjectNotifyClient> refBookNotify_;
    TAddRefBookRunner addRefBook_;
    std::function<void()> onFocusedPathChanged_;
};

} // namespace korvo
