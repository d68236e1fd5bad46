// The dialog "Использовать справочник": which reference book an attribute
// field refers to, which of the book's fields is the key the attribute field
// stores, and which of them are shown instead of the key. The attribute-table
// page sets the book before the key and the display fields, because choosing
// a book empties both.
#pragma once

#include <string>
#include <vector>

#include "base/ArrayUtils.h"
#include "baseui/ControlGroups.h"
#include "baseui/FormUtils.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace korvo {

class TRefBook;
class TStoredObjectProvider;

class TFieldInfoForm : public TExForm {
    Q_OBJECT
public:
    explicit TFieldInfoForm(QWidget* parent = nullptr);

    QComboBox* RefBooks = nullptr;
    QLabel* KeyFieldsLabel = nullptr;
    QComboBox* KeyFields = nullptr;
    QLabel* AvailableFieldsLabel = nullptr;
    QListWidget* AvailableFields = nullptr;
    QLabel* SelectedFieldsLabel = nullptr;
    QListWidget* SelectedFields = nullptr;
    QPushButton* Add = nullptr;
    QPushButton* Remove = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;

    TRefBook* RefBook() const noexcept { return refBook_; }
    // The field names of the chosen book's table, in table order.
    const std::vector<std::string>& AllFields() const noexcept { return allFields_; }

    // Offers every reference book of the provider, in its order; no book chosen.
    void SetProvider(TStoredObjectProvider& provider);
    // Chooses a book (nil for none): reads its table's fields and empties the
    // key and display choices.
    void SetRefBook(TRefBook* book);
    std::string GetKeyField() const;
    void SetKeyField(const std::string& name);
    TStringDynArray GetDisplayFields() const;
    // Shown as given, whether or not the table has them.
    void SetDisplayFields(const TStringDynArray& names);
    void FillAvailable();
    void UpdateControls();

    void AddClick();
    void RemoveClick();

private:
    void ChooseRefBook(TRefBook* book);

    TRefBook* refBook_ = nullptr;
    std::vector<std::string> allFields_;
    TControlGroup listControls_;
    bool filling_ = false;
};

} // namespace korvo
