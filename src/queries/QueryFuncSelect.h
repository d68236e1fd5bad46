// "Выбор функции": the functions of a function space by category, for the
// query builder to insert. A line shows the function's name and its
// parameter names in parentheses; after OK that line is the chosen text.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"

namespace korvo {

class TFunctionSpace;

class TSelectFunctionForm : public TExForm {
    Q_OBJECT
public:
    explicit TSelectFunctionForm(QWidget* parent = nullptr);

    QListWidget* CategoryLbx;
    QListWidget* FunctionLbx;
    QLabel* FuncDescLabel;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Lists "[Все]" and the categories of space (not owned; outlives the form).
    void Init(TFunctionSpace* space);
    // The picked line after a modal OK; empty otherwise.
    const std::string& ChosenText() const noexcept { return chosen_; }

    // The reactions of the lists.
    void CategoryChanged();
    void FunctionChanged();
    void done(int result) override;

private:
    TFunctionSpace* space_ = nullptr;
    std::string chosen_;
};

} // namespace korvo
