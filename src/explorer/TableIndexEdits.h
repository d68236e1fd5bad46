// The dialog "Индексируемые поля": the ordered field list of one index of a
// table structure being edited. The left list offers the indexable fields
// not in the index, in structure order; the right list holds the index's
// fields in index order. Every item carries its field's position in the
// structure, so that a field put back returns between its neighbours.
#pragma once

#include <string>

#include "baseui/FormUtils.h"

class QAction;
class QPushButton;
class QTreeWidget;

namespace korvo {

class TDbIndexInfo;
class TDbTableInfo;

class TTableIndexEdit : public TExForm {
    Q_OBJECT
public:
    explicit TTableIndexEdit(QWidget* owner = nullptr);

    QTreeWidget* TableFields = nullptr;
    QTreeWidget* IndexFields = nullptr;
    QAction* ActionInclude = nullptr;
    QAction* ActionExclude = nullptr;
    QPushButton* IncludeButton = nullptr;
    QPushButton* ExcludeButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    TDbTableInfo* Structure() const noexcept { return structure_; }
    // Fills both lists from the structure and the index's field list.
    void Init(TDbTableInfo& structure, const TDbIndexInfo& index);
    // The names of the fields in IndexFields, joined with ";".
    std::string IndexFieldsText() const;
    // Writes IndexFieldsText into the index.
    void Store(TDbIndexInfo& index) const;
    void UpdateActions();

    void ActionIncludeExecute();
    void ActionExcludeExecute();

private:
    // Moves the selected item of source into target: appended, or before the
    // first item with a greater field position when ordered.
    void MoveItem(QTreeWidget& source, QTreeWidget& target, bool ordered);

    TDbTableInfo* structure_ = nullptr;
};

} // namespace korvo
