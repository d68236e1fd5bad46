// The program's windows as the main window's window menu sees them: one
// program-wide order of the visible top-level windows (the order in which
// they were first seen, so that cycling is stable), activation of a window,
// cycling through them and the modal list "Список окон" to pick one.
// Main thread only.
#pragma once

#include <QPushButton>
#include <QWidget>

#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/XListView.h"

namespace korvo {

// The program's visible top-level windows except except, in the order of
// first sight: windows gone or hidden since the last call drop out, new ones
// are appended in the order of their creation.
std::vector<QWidget*> GetWindowList(const QWidget* except = nullptr);

// Restores a minimised form to its normal state, then gives it the focus.
void ActivateWindow(QWidget* form);

// The index of the window to go to among count windows when the active one
// is at active (-1: not among them): the first when active is -1 or count is
// 1, else the next (forward) or the previous one, wrapping around; -1 for
// an empty list.
int CycleWindowIndex(int count, int active, bool forward);
// Activates the window CycleWindowIndex picks in GetWindowList for the
// application's active window; nothing without windows.
void CycleWindows(bool forward);

// One row per window of GetWindowList (without the dialog itself): its
// caption, with " (свернуто)" for a minimised one. "Перейти" is enabled
// only while a row is selected.
class TWindowListForm : public TExForm {
    Q_OBJECT
public:
    explicit TWindowListForm(QWidget* parent = nullptr);

    TXListView* Windows;
    QPushButton* GoButton;
    QPushButton* CancelButton;

    // The window of the selected row; nullptr when none is selected or it is gone.
    QWidget* SelectedWindow() const;

private:
    std::vector<QPointer<QWidget>> windows_;
};

// Shows the list modal; after "Перейти" the chosen window is activated.
void ShowWindowListDialog();

} // namespace korvo
