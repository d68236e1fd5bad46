// The small modal window "Статистика" that shows the summary figures of a
// grid column (computed by TSemDataTableView::ShowColumnStatistics): nine
// read-only texts with their labels and an OK button.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <string>

#include "baseui/FormUtils.h"

namespace korvo {

class TStatisticsForm : public TExForm {
    Q_OBJECT
public:
    explicit TStatisticsForm(QWidget* parent = nullptr);

    QLineEdit* TotalEdit;
    QLineEdit* CountEdit;
    QLineEdit* MinEdit;
    QLineEdit* MaxEdit;
    QLineEdit* RangeEdit;
    QLineEdit* SumEdit;
    QLineEdit* MeanEdit;
    QLineEdit* VarianceEdit;
    QLineEdit* StdDevEdit;
    QPushButton* OkBtn;

    // The nine edits top to bottom.
    std::array<QLineEdit*, 9> Edits() const;
};

// Total, Count, Min, Max, Range, Sum, Mean, Variance, StdDev.
using TStatisticsTexts = std::array<std::string, 9>;

// Shows the texts in the form, modally, and frees it.
void ShowStatistics(const TStatisticsTexts& texts);

} // namespace korvo
