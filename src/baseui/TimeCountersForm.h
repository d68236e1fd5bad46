// The time counters window: lists the counter tree of GetRootTimeCounter with
// count, total, average and share of the parent, and resets, deletes or
// copies counters. Deleting keeps counters that code holds (RemoveTimeCounter).
#pragma once

#include <string>
#include <vector>

#include "base/TimeCounters.h"
#include "baseui/FormUtils.h"

class QAction;
class QPushButton;

namespace korvo {

class TXListView;

// The texts of one row per counter below root, depth-first in list order:
// caption (four blanks per level, root's children at 0), count, total,
// average and the share of the parent's total ("" when that is 0).
struct TTimeCounterRow {
    TTimeCounter* Counter = nullptr;
    std::vector<std::string> Texts;
};
std::vector<TTimeCounterRow> TimeCounterRows(TTimeCounter& root);
// Each row in tab-delimited form (fields with blanks quoted), lines joined by CR LF.
std::string TimeCounterRowsText(const std::vector<TTimeCounterRow>& rows);

class TTimeCountersForm : public TExForm {
    Q_OBJECT
public:
    explicit TTimeCountersForm(QWidget* parent = nullptr);

    TXListView* CountersListView;
    QPushButton* ClearButton;
    QPushButton* ClearAllButton;
    QPushButton* DeleteButton;
    QPushButton* DeleteAllButton;
    QPushButton* CopyToClipBoardButton;
    QPushButton* CloseButton;
    QAction* DeleteCounter;
    QAction* ClearCounter;
    QAction* DeleteAll;
    QAction* ClearAll;
    QAction* CopyToClipBoard;

    // Refills the list from the root counter.
    void Fill();

private:
    // The counter of the selected row; nullptr without a selection.
    TTimeCounter* SelectedCounter() const;
    QAction* AddCounterAction(const char* caption, void (TTimeCountersForm::*handler)());
    void DeleteCounterExecute();
    void ClearCounterExecute();
    void DeleteAllExecute();
    void ClearAllExecute();
    void CopyToClipBoardExecute();

    std::vector<TTimeCounterRow> rows_;
};

// Shows the window modal.
void ShowTimeCountersForm();

} // namespace korvo
