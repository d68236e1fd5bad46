// The table order dialog ("Порядок таблиц"): the user sets the order in which
// the attribute tables of one layer are shown, for himself or, as the
// database administrator, for all users. The order is a string list of table
// identifiers in the project preferences (TProjectPrefs::WriteStringList with
// the layer's identifier): scope 1 for the user's own order, scope 0 for all
// users; reading scope 1 falls back to scope 0.
//
// OrderedSemTables is the order rule shared with the properties window's
// attribute boxes. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "model/Layers.h"
#include "model/SemTables.h"

class QAction;
class QCheckBox;
class QMenu;
class QTreeWidget;

namespace korvo {

class TProjectPrefs;

inline constexpr const char* SemTableOrderAdminOnlyText =
    "Только администратор базы имеет права на выполнение данной функции";

// The identifiers of order that name a table of tables, followed by those of
// the other tables in the tables' own order.
std::vector<std::string> CompleteSemTableOrder(const TSemTableList& tables, std::vector<std::string> order);

class TSemTableOrderForm : public TExForm {
    Q_OBJECT
public:
    explicit TSemTableOrderForm(QWidget* owner = nullptr);

    // Reads the order with scope 1, keeps its text and fills the tree.
    void Init(TLayer& layer, TProjectPrefs& prefs, std::string listName, bool isAdmin);

    // The table identifiers of the nodes in order.
    std::vector<std::string> CurrentOrder() const;
    void UpdateActions();
    void MoveSelected(int delta);
    void ResetOrder();
    // Writes the order when it changed (or after a reset) and closes with OK;
    // closes with Cancel otherwise.
    void SaveChangesClick();
    // A non-administrator's tick is taken back with an error.
    void ForAllUsersClick();

    QTreeWidget* XTreeView = nullptr;
    QPushButton* SaveChanges = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Reset = nullptr;
    QPushButton* ButtonUp = nullptr;
    QPushButton* ButtonDown = nullptr;
    QCheckBox* ForAllUsers = nullptr;
    QAction* ActionUp = nullptr;
    QAction* ActionDown = nullptr;
    QAction* ActionReset = nullptr;
    QMenu* PopupMenu = nullptr;

private:
    void FillTree(std::vector<std::string> order);

    ComPtr<TLayer> layer_;
    TProjectPrefs* prefs_ = nullptr;
    std::string listName_;
    bool isAdmin_ = false;
    bool resetDone_ = false;
    std::vector<std::string> initialOrder_;
};

// Runs the dialog modally; true when it closed with OK (an order was written
// or deleted).
bool ShowSemTableOrderForm(QWidget* owner, const std::string& caption, TProjectPrefs& prefs, TLayer& layer,
                           const std::string& listName, bool isAdmin);

} // namespace korvo
