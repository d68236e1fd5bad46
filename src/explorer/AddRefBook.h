// The dialog that asks how a new reference book is made: with a new table,
// or over a table of the attribute database that no attribute table and no
// reference book uses yet. The candidate tables and the name matching are
// free functions, so that they can be checked without the dialog.
#pragma once

#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

#include "baseui/FormUtils.h"
#include "explorer/DbBrowsers.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace korvo {

class TGisDatabase;

inline constexpr const char* AddRefBookNoTableText = "Необходимо выбрать таблицу.";
inline constexpr const char* AddRefBookNoSuchTableText = "Указанная таблица не существует.";

// Equal without case; else each is split at its last "." into base and
// extension, an empty extension takes the other's, and base plus extension
// are compared without case.
bool RefBookTableNamesMatch(std::string_view a, std::string_view b);
// The names (sorted, without duplicates) that match none of used.
std::vector<std::string> FreeRefBookTables(const std::vector<std::string>& names,
                                           const std::vector<std::string>& used);
// The table names of every attribute table, then of every reference book.
std::vector<std::string> UsedRefBookTables(TGisDatabase& database);

class TAddRefBookForm : public TExForm {
    Q_OBJECT
public:
    explicit TAddRefBookForm(QWidget* parent = nullptr);

    // Fills the candidates from the database.
    void Init(TGisDatabase& database);

    const std::vector<std::string>& FreeTables() const noexcept { return freeTables_; }
    QRadioButton* CreateNew = nullptr;
    QRadioButton* AddExisting = nullptr;
    QListWidget* TableList = nullptr;
    QLineEdit* RefBookNameEdit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;

    // Closing with OK and AddExisting checked checks the table name first.
    void done(int result) override;

private:
    void ModeChangeClick();
    void TableListClick();

    TGisDatabase* database_ = nullptr;
    std::vector<std::string> freeTables_;
};

// The dialog run modally; the explorer's default runner.
bool RunAddRefBookForm(TGisDatabase& database, TAddRefBookChoice& choice);

} // namespace korvo
