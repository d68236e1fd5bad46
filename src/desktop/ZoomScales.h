// The main window's list of zoom scales: scale denominators as texts
// ("10000" for 1:10000), kept in the user's profile, shown as a menu of
// scales and edited in the modal grid "Список масштабов". Only texts that
// read as numbers ("," or "." as decimal point) count as entries anywhere.
// Main thread only.
#pragma once

#include <QAbstractItemDelegate>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <functional>
#include <string>
#include <string_view>

#include "base/Prefs.h"
#include "baseui/FormUtils.h"
#include "platform/Lists.h"

namespace korvo {

// The profile names: the count and, per entry, "Масштаб " + its index from 0;
// scope UserAndProject, empty object identifier.
inline constexpr std::string_view kZoomScaleCountName = "Кол.масштабов";
inline constexpr std::string_view kZoomScaleItemName = "Масштаб ";

inline constexpr const char* ZoomScaleErrorText = "Ошибка изменения масштаба: масштаб должен быть больше нуля.";

// The scale box's text for scale: empty for 0, "2:1" above 1, else "1:1000".
std::string ZoomScaleBoxText(double scale);
// The scale a box text names, "," or "." as decimal point: a number x is
// 1/x, "a:b" is a/b; false unless every number read is above 0.
bool ParseZoomScaleBoxText(std::string_view text, double& scale);

// Empties list and adds the numeric entries of the profile in index order.
void LoadZoomScaleList(TPrefs& prefs, TStringList& list);
// Writes the numeric entries of list under the indexes 0, 1, ... and then
// their count; entries of the profile beyond the count stay as they are.
void SaveZoomScaleList(TPrefs& prefs, const TStringList& list);

// A menu item for one scale.
class TZoomScaleItem : public QAction {
    Q_OBJECT
public:
    explicit TZoomScaleItem(QObject* parent = nullptr) : QAction(parent) {}

    double ZoomScale() const noexcept { return zoomScale_; }
    void SetZoomScale(double value) noexcept { zoomScale_ = value; }

private:
    double zoomScale_ = 0;
};

using TZoomScaleClick = std::function<void(TZoomScaleItem* item)>;

// Frees the items of menu and adds one TZoomScaleItem per numeric entry of
// list: caption "1:" + the entry, ZoomScale the entry's value; a click calls
// onClick with the item.
void FillZoomScalesMenu(QMenu* menu, const TStringList& list, const TZoomScaleClick& onClick);

// The grid of the window: column 0 holds the fixed "1:", column 1 the
// editable denominator. Ins inserts a row, Del deletes one, Enter goes to the
// next row or, on the last one, appends a row; Enter inside the cell editor
// does the same after keeping the text.
class TZoomScaleGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TZoomScaleGrid(QWidget* parent = nullptr);

    // Appends a row and makes it current.
    void AddRow();
    // Inserts an empty row at the current one (the rows from it move down).
    void InsertRow();
    // Deletes the current row unless it is the only one; from the last row
    // the row above becomes current.
    void DeleteRow();
    // The next row, or AddRow on the last one.
    void EnterPressed();
    // Keeps the text of an open cell editor in its cell.
    void CommitEdit();
    // CommitEdit and closes the editor; false when none was open.
    bool FinishEdit();

    // The denominator of row.
    std::string Denominator(int row) const;
    void SetDenominator(int row, const std::string& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives row its fixed cell and an empty denominator.
    void InitRow(int row);
    void FitColumns();
    void Reedit(bool wasEditing);

    class TDelegate;
    TDelegate* delegate_;
};

// The window "Список масштабов" over a copy of the list.
class TZoomScaleListForm : public TExForm {
    Q_OBJECT
public:
    explicit TZoomScaleListForm(const TStringList& list, QWidget* parent = nullptr);

    QAction* AddAction;
    QAction* InsertAction;
    QAction* DeleteAction;
    QToolButton* AddButton;
    QToolButton* InsertButton;
    QToolButton* DeleteButton;
    TZoomScaleGrid* Grid;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // The numeric denominators of the grid in row order.
    void GetList(TStringList& list) const;
};

// Runs the window; on "ОК" list is replaced by the grid's numeric entries and
// the result is true.
bool EditZoomScaleList(TStringList& list);

} // namespace korvo
