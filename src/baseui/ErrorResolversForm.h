// What the user sees of an error manager (base/ErrorResolvers.h):
//   - the indicator: a small red panel in the corner of a window with the
//     number of errors, hidden while there are none; a click opens the list;
//   - TErrorResolversForm, the non-modal list of the errors grouped by their
//     category paths, with the description of the selected error and a menu
//     of the actions that may resolve it.
// TErrorIndicator is the manager's view that keeps both;
// TErrorManager::SetIndicatorForm (defined here) attaches it to a manager. The list window is made on first show and freed
// when it is closed or the last error goes; it is then closed at once but
// freed only after the running event handler returned, so that its own
// buttons and menu may empty the list. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "base/ErrorResolvers.h"
#include "baseui/FormUtils.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidgetItem;

namespace korvo {

class TXTreeView;
class TErrorResolversForm;

class TErrorIndicator final : public QObject, public TErrorManagerView {
    Q_OBJECT
public:
    explicit TErrorIndicator(TErrorManager& manager);
    // Frees the list window and the panel (while the application object of Qt exists).
    ~TErrorIndicator() override;

    // Frees the panel of the previous form; with a form, puts a new panel on
    // it: at (0, 200), 120 x 44, red, hand cursor, 8 pixels inside, its label
    // in white underlined Tahoma of height -16. The panel shows at once when
    // the manager holds errors, else it is hidden.
    void SetForm(QWidget* form);
    QWidget* Form() const { return form_; }
    // Nil while there is no indicator (no form, or destroyed with it).
    QWidget* Panel() const { return panel_; }
    QLabel* Label() const { return label_; }
    // Nil when the list window is not open.
    TErrorResolversForm* ListForm() const;

    void ShowErrorCount(int32_t count) override;
    void NoErrorsLeft() override;
    void ShowList() override;
    void ShowMessage(const std::string& text) override;

protected:
    // A click on the panel or the label runs IndicatorClick.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list when there are errors.
    void IndicatorClick();
    void ShowCountOnLabel(int32_t count);

    TErrorManager& manager_;
    QPointer<QWidget> form_;
    QPointer<QWidget> panel_;
    QPointer<QLabel> label_;
    QPointer<TErrorResolversForm> listForm_;
};

// The manager's indicator view; nullptr before its SetIndicatorForm.
TErrorIndicator* ErrorIndicatorOf(const TErrorManager& manager);

class TErrorResolversForm : public TNonModalForm {
    Q_OBJECT
public:
    TErrorResolversForm(QObject* owner, QWidget* parentWnd);
    ~TErrorResolversForm() override;

    QLabel* Label1;
    TXTreeView* ErrorTree;
    QPlainTextEdit* ErrorTextMemo;
    QPushButton* ActionsButton;
    QPushButton* CloseButton;
    QPushButton* ClearListButton;
    QMenu* ActionsPopup;

    // Leaves the old manager's notify list and drops its nodes; with a
    // manager, listens to it and adds a node for every error it holds.
    void SetManager(TErrorManager* manager);
    TErrorManager* Manager() const noexcept { return manager_; }
    TErrorResolver* SelectedResolver() const noexcept { return selected_; }

    // The node of the last part of path ("\"-separated), made where missing;
    // nil (the top level) for an empty path.
    QTreeWidgetItem* GetPathNode(const std::string& path);
    // The first path node among parent's children (nil: the top level) whose
    // text equals name without regard to case; error nodes are passed over.
    // Made and appended when none matches.
    QTreeWidgetItem* FindOrAddPathNode(QTreeWidgetItem* parent, const std::string& name);
    void AddResolverNode(TErrorResolver* resolver);
    // Path nodes stay.
    void RemoveResolverNode(TErrorResolver* resolver);
    // The memo, the action menu and ActionsButton follow resolver (nil: none).
    void SelectResolver(TErrorResolver* resolver);
    // The error of a node; nil for a path node or nil.
    static TErrorResolver* NodeResolver(const QTreeWidgetItem* node);

    // Closes the window now and frees it once control is back in the event
    // loop; it leaves its manager at once. Closing it does the same.
    void Release();
    bool Released() const noexcept { return released_; }
    void done(int result) override;

private:
    void ManagerChanged(uint8_t action, TErrorResolver* resolver);
    void ErrorTreeChange();
    // Resolve of the selected error; true removes it from the manager. An
    // exception goes to the application's report; the error stays.
    void ActionItemClick(int32_t index);
    void ActionsButtonClick();
    void ErrorTreeContextMenu(const QPoint& point);
    void ClearActionItems();

    TErrorManagerNotifyClient notifyClient_;
    TErrorManager* manager_ = nullptr;
    // Held by the manager; its node's removal clears this first.
    TErrorResolver* selected_ = nullptr;
    bool released_ = false;
};

} // namespace korvo
