// The user-interface wizard of script modules.
#include "scripting/ScriptingLoadUIWizards.h"

#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include "baseui/ScriptEdits.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingModules.h"
#include "scripting/SelectScriptingItems.h"
#include "scripting/SelectTargetSubMenu.h"

namespace korvo {

namespace {

// Builds the script lines that load a command set and a menu into a program window, and runs the
// modal dialog that collects the names for them. RunLoadUIWizard shows the form and, on OK, takes
// the result of its Code method, which hands the field texts to BuildLoadUICode. That function
// keeps no state and gets the menu's insertion point from LoadUITargetExpression. The pick buttons
// only fill in text fields, so typed and picked names reach the code the same way.
constexpr char kCrLf[] = "\r\n";

bool IsJavaScriptLanguage(const std::string& language) {
    return ScriptSyntaxOfLanguage(Trim(language)) == TScriptSyntax::JScript;
}

} // namespace

// QMainWindow::menuBar creates an empty bar when there is none, so a main window never gives null
// here and the call itself can change the window. Other windows are searched at every nesting
// depth, as findChild is recursive by default.
QWidget* ScriptingWindowMainMenu(QWidget* window) {
    if (!window) return nullptr;
    if (auto* const main = qobject_cast<QMainWindow*>(window)) return main->menuBar();
    return window->findChild<QMenuBar*>();
}

// The result can hold two script arguments, so it must stay last in the caller's list.
// "File.Export.Pdf" becomes Menu.Items("File").Items("Export").Items, "Pdf", while "File." gives
// Menu.Items("File").Items with no second argument.
std::string LoadUITargetExpression(const std::string& targetPath) {
    std::string target = "Menu.Items";
    size_t start = 0;
    for (size_t dot = targetPath.find('.'); dot != std::string::npos; dot = targetPath.find('.', start)) {
        const std::string part = targetPath.substr(start, dot - start);
        // Empty parts add nothing, so "File..Pdf" gives the same expression as "File.Pdf".
        if (!part.empty()) target += "(\"" + part + "\").Items";
        start = dot + 1;
    }
    if (start < targetPath.size()) target += ", \"" + targetPath.substr(start) + "\"";
    return target;
}

std::string BuildLoadUICode(const std::string& language, const std::string& actionListName,
                            const std::string& menuName, const std::string& targetPath,
                            const std::string& windowName) {
    const bool js = IsJavaScriptLanguage(language);
    std::string code;
    if (!Trim(actionListName).empty()) {
        const std::string args = "Script.ContextCard, \"" + actionListName + "\", " + windowName + ".Actions";
        // A VBScript call statement without Call cannot put parentheses around several arguments,
        // so only the JavaScript form has them.
        code += (js ? "Module.LoadActions(" + args + ")" : "Module.LoadActions " + args) + kCrLf;
    }
    if (!Trim(menuName).empty()) {
        // With window "Main", menu "Tools" and path "File.Pdf", the arguments end in "Tools",
        // Main.Menu.Items("File").Items, "Pdf".
        const std::string args = "Script.ContextCard, \"" + menuName + "\", " + windowName + "." +
                                 LoadUITargetExpression(targetPath);
        code += (js ? "Module.LoadMenu(" + args + ")" : "Module.LoadMenu " + args) + kCrLf;
    }
    return code;
}

// The form keeps its own copy of the window list, but the widget pointers in it are plain, so
// those windows must outlive the form.
TScriptingLoadUIWizardsForm::TScriptingLoadUIWizardsForm(TScriptingModule& module, std::string language,
                                                         std::vector<TScriptingUIWindow> windows, QWidget* parent)
    : TExForm(parent), module_(&module), language_(std::move(language)), windows_(std::move(windows)) {
    setObjectName("ScriptingLoadUIWizardsForm");
    setWindowTitle(QString::fromUtf8("Инициализация интерфейса пользователя"));
    SetFormPosition(this, poMainFormCenter);
    auto* const layout = new QVBoxLayout(this);
    auto* const intro = new QLabel(
        QString::fromUtf8(
            "Этот мастер поможет Вам сформировать код для внедрения набора команд и меню в интерфейс пользователя."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* const grid = new QGridLayout;
    const auto addRow = [&](const char* label, QWidget* field, QPushButton* button) {
        // Each call takes two grid rows, the label above the field. The row is read once, before
        // adding widgets makes the count grow.
        const int row = grid->rowCount();
        auto* const text = new QLabel(QString::fromUtf8(label), this);
        text->setWordWrap(true);
        grid->addWidget(text, row, 0, 1, 2);
        grid->addWidget(field, row + 1, 0);
        if (button) grid->addWidget(button, row + 1, 1);
    };
    const auto newEdit = [this](const char* name) {
        auto* const edit = new QLineEdit(this);
        edit->setObjectName(name);
        return edit;
    };
    actionListName_ = newEdit("ActionListName");
    menuName_ = newEdit("MenuName");
    targetMenuItem_ = newEdit("TargetMenuItem");
    selectActionList_ = NewNamedButton(this, "SelectActionList", "Выбрать...");
    selectMenu_ = NewNamedButton(this, "SelectMenu", "Выбрать...");
    selectTargetMenuItem_ = NewNamedButton(this, "SelectTargetMenuItem", "Выбрать...");
    uiWindows_ = new QComboBox(this);
    uiWindows_->setObjectName("UIWindows");
    addRow("Укажите название набора команд:", actionListName_, selectActionList_);
    addRow("Укажите название меню:", menuName_, selectMenu_);
    addRow("Укажите элемент меню, перед которым необходимо вставить новые элементы:", targetMenuItem_,
           selectTargetMenuItem_);
    addRow("Выберите окно, в интерфейс которого необходимо внедриться:", uiWindows_, nullptr);
    layout->addLayout(grid);
    layout->addStretch();
    // This call sets ok_ and cancel_, so naming and connecting them has to come after it.
    layout->addLayout(NewDialogButtons(this, ok_, &cancel_));
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");

    // Entries are added in the order of windows_, which lets the combo box index select the
    // matching window later.
    for (const TScriptingUIWindow& window : windows_) uiWindows_->addItem(QString::fromStdString(window.Name));
    if (uiWindows_->count() > 0) uiWindows_->setCurrentIndex(0);

    // The picker starts from the field's current text, and the field changes only when the picker
    // returns true.
    const auto pick = [this](QLineEdit* edit, bool (*picker)(TScriptingModule&, std::string&)) {
        std::string name = edit->text().toStdString();
        if (picker(*module_, name)) edit->setText(QString::fromStdString(name));
    };
    // The lambda copies pick, because the local is gone by the time a button is clicked.
    connect(selectActionList_, &QPushButton::clicked, this, [=, this] { pick(actionListName_, SelectScriptingActions); });
    connect(selectMenu_, &QPushButton::clicked, this, [=, this] { pick(menuName_, SelectScriptingMenu); });
    connect(selectTargetMenuItem_, &QPushButton::clicked, this, [this] {
        const int index = uiWindows_->currentIndex();
        // The index is -1 when the window list is empty, and the button then does nothing.
        if (index < 0 || index >= static_cast<int>(windows_.size())) return;
        std::string path = targetMenuItem_->text().toStdString();
        if (PickTargetSubMenu(ScriptingWindowMainMenu(windows_[static_cast<size_t>(index)].Window), path))
            targetMenuItem_->setText(QString::fromStdString(path));
    });
    connect(ok_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    resize(420, 320);
}

std::string TScriptingLoadUIWizardsForm::Code() const {
    return BuildLoadUICode(language_, actionListName_->text().toStdString(), menuName_->text().toStdString(),
                           targetMenuItem_->text().toStdString(), uiWindows_->currentText().toStdString());
}

bool RunLoadUIWizard(TScriptingModule& module, const std::string& language,
                     const std::vector<TScriptingUIWindow>& windows, std::string& text) {
    // Clearing first leaves text empty on cancel. True can also come with empty text, when both
    // names are blank.
    text.clear();
    TScriptingLoadUIWizardsForm form(module, language, windows, DefaultOwnerWnd());
    if (form.ShowModal() != mrOk) return false;
    text = form.Code();
    return true;
}

} // namespace korvo
