// The label field picker: builds one field reference of a text painter's
// template from a tree of the layer's attribute tables and their fields (and
// the object's perimeter and area), the row of a one-to-many table and the
// number format. The reference syntax is the one the label formatter reads:
// Table.Field[.Row] or .Perimeter / .Square, then ":" width and ":" decimals.
#pragma once

#include <string>

#include "baseui/FormUtils.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TLayer;

class TSelectTextPainterFieldForm final : public TExForm {
    Q_OBJECT
public:
    explicit TSelectTextPainterFieldForm(QWidget* parent = nullptr);

    QTreeWidget* FieldsTreeView;
    QGroupBox* RecNumGroupBox;
    QRadioButton* RecNumAllRadioButton;
    QRadioButton* RecNumRadioButton;
    QLineEdit* RecNumEdit;
    QGroupBox* FormatGroupBox;
    QLabel* PrecLabel;
    QLineEdit* PrecEdit;
    QLabel* ScaleLabel;
    QLineEdit* ScaleEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QStatusBar* StatusBar;

    // Builds the tree and selects the node the reference names (scale and
    // prec negative: absent; row empty: every row).
    void Init(TLayer& layer, const std::string& table, int scale, int prec, const std::string& row,
              const std::string& field);
    // 0: nothing or a top-level node; 1: perimeter or area; 2: a field.
    int SelectionKind() const;
    // The reference without braces; empty for kind 0.
    std::string GetReference() const;
    void UpdateControls();
};

// Opens the picker on reference (with or without braces); on OK reference
// becomes "{" + the new reference + "}" and the result is true.
bool ShowSelectTextPainterField(TLayer& layer, std::string& reference);

} // namespace korvo
