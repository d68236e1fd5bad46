// The program's window order, window cycling and the window list dialog (see
// the header).
#include "desktop/WindowLists.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "baseui/ZeControlUtils.h"
#include "baseui/FormUtils.h"

namespace korvo {

namespace {

// The order of first sight; entries of windows that were destroyed turn null.
std::vector<QPointer<QWidget>>& WindowOrder() {
    // Kept between calls, which is what gives a window a steady place in the list. GetWindowList
    // prunes and extends it each time it runs.
    static std::vector<QPointer<QWidget>> order;
    return order;
}

// Popups, tips, splash screens and the desktop are no windows of the list.
bool IsListedWindowType(const QWidget* widget) {
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

// The visible top-level windows except except, in the order their platform
// windows were made.
std::vector<QWidget*> VisibleWindows(const QWidget* except) {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != except && widget->isVisible() && IsListedWindowType(widget)) windows.push_back(widget);
    const QWindowList platformOrder = QGuiApplication::topLevelWindows();
    const auto rank = [&platformOrder](const QWidget* widget) {
        const QWindow* handle = widget->windowHandle();
        // A widget without a platform window, or with one not in the list, ranks last: among 3
        // platform windows the known ones get 0 to 2 and this one 3. The stable sort keeps such
        // ties in the order they were collected.
        const qsizetype index = handle ? platformOrder.indexOf(handle) : -1;
        return index < 0 ? platformOrder.size() : index;
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&rank](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
    return windows;
}

} // namespace

std::vector<QWidget*> GetWindowList(const QWidget* except) {
    const std::vector<QWidget*> visible = VisibleWindows(except);
    std::vector<QPointer<QWidget>>& order = WindowOrder();
    // Windows that are hidden, destroyed or excluded lose their place and join at the end when
    // next seen: A, B, C becomes A, C while B is hidden, then A, C, B. Minimized windows still
    // count as visible and keep theirs. After this no entry is null.
    std::erase_if(order, [&visible](const QPointer<QWidget>& window) {
        return !window || std::find(visible.begin(), visible.end(), window.data()) == visible.end();
    });
    for (QWidget* window : visible)
        if (std::find(order.begin(), order.end(), window) == order.end()) order.emplace_back(window);
    std::vector<QWidget*> result;
    result.reserve(order.size());
    for (const QPointer<QWidget>& window : order) result.push_back(window.data());
    return result;
}

void ActivateWindow(QWidget* form) {
    if (!form) return;
    // Raising and activating alone would leave a minimized window minimized.
    if (form->isMinimized()) form->showNormal();
    form->raise();
    form->activateWindow();
}

int CycleWindowIndex(int count, int active, bool forward) {
    if (count <= 0) return -1;
    if (active < 0 || active >= count || count == 1) return 0;
    // Adding count before subtracting keeps the left side of % from going negative. With 3
    // windows, forward from 2 gives 3 % 3 = 0, and back from 0 gives 2 % 3 = 2.
    return forward ? (active + 1) % count : (active + count - 1) % count;
}

void CycleWindows(bool forward) {
    const std::vector<QWidget*> windows = GetWindowList();
    const auto found = std::find(windows.begin(), windows.end(), QApplication::activeWindow());
    // No active window, or one that is not listed, gives -1, and cycling then starts at the first
    // window.
    const int active = found == windows.end() ? -1 : static_cast<int>(found - windows.begin());
    const int next = CycleWindowIndex(static_cast<int>(windows.size()), active, forward);
    if (next >= 0) ActivateWindow(windows[static_cast<size_t>(next)]);
}

// ---- TWindowListForm

TWindowListForm::TWindowListForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Список окон"));
    Windows = new TXListView(this);
    Windows->setObjectName("Windows");
    Windows->AddColumn("", 300);
    Windows->setHeaderHidden(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Windows);
    layout->addLayout(NewDialogButtons(this, GoButton, &CancelButton, "Перейти"));
    GoButton->setObjectName("GoButton");
    resize(360, 280);

    // Read while the dialog is still being built and not yet shown, so it names the window the
    // user came from.
    const QWidget* const active = QApplication::activeWindow();
    for (QWidget* window : GetWindowList(this)) {
        std::string caption = window->windowTitle().toStdString();
        if (window->isMinimized()) caption += " (свернуто)";
        QTreeWidgetItem* const item = Windows->AddItem({caption});
        // One entry per row in the same order: SelectedWindow uses the row number as the index
        // here, so sorting or removing rows would pick the wrong window.
        windows_.emplace_back(window);
        if (window == active) Windows->SetItemFocused(item);
    }
    if (Windows->ItemFocused()) SelectFocusedListItem(Windows);

    const auto selectionChanged = [this] { GoButton->setEnabled(Windows->Selected() != nullptr); };
    connect(Windows, &QTreeWidget::itemSelectionChanged, this, selectionChanged);
    connect(GoButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // Called once by hand, because the selection made above came before the connect and the button
    // would not have followed it.
    selectionChanged();
}

QWidget* TWindowListForm::SelectedWindow() const {
    QTreeWidgetItem* const item = Windows->Selected();
    if (!item) return nullptr;
    const int row = Windows->indexOfTopLevelItem(item);
    return row >= 0 && static_cast<size_t>(row) < windows_.size() ? windows_[static_cast<size_t>(row)].data()
                                                                  : nullptr;
}

void ShowWindowListDialog() {
    // Outlives the inner block, so the dialog is already destroyed when the chosen window is
    // activated and cannot disturb the activation by closing. The guarded pointer turns null if
    // that window is destroyed in the meantime.
    QPointer<QWidget> chosen;
    {
        TWindowListForm form(DefaultOwnerWnd());
        if (form.ShowModal() != mrOk) return;
        chosen = form.SelectedWindow();
    }
    if (chosen) ActivateWindow(chosen);
}

} // namespace korvo
