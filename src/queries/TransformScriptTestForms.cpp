// The script test window.
#include "queries/TransformScriptTestForms.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "platform/SysUtils.h"
#include "queries/TransformScripts.h"

namespace korvo {

namespace {

// Runs a transformation script on one vertex typed in by hand and lists its three values before
// and after. Execute lends the form a script for one modal run; the F5 action and the button both
// lead to Test, which copies the edits into local values, passes them to Transform and appends to
// the memo. The script has to be prepared by the caller, since nothing here calls Prepare and
// Transform leaves the values unchanged without it.
std::string TransformTestLine(double x, double y, double convexity) {
    return Format("X := %.8f Y := %.8f Convexity := %.8f", {x, y, convexity});
}

} // namespace

TTransformScriptTestForm::TTransformScriptTestForm(QWidget* parent) : TExForm(parent) {
    setObjectName("TransformScriptTestForm");
    setWindowTitle(QString::fromStdString("Тестирование скрипта"));
    SetFormPosition(this, poOwnerFormCenter);
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout();
    const auto newEdit = [this](const char* name) {
        auto* edit = new TFloatEdit(this);
        edit->setObjectName(name);
        edit->SetIsSigned(true);
        edit->SetPrecision(8);
        edit->SetValue(0);
        return edit;
    };
    XEdit = newEdit("XEdit");
    YEdit = newEdit("YEdit");
    ConvexityEdit = newEdit("ConvexityEdit");
    fields->addRow("X:", XEdit);
    fields->addRow("Y:", YEdit);
    fields->addRow(QString::fromStdString("Кривизна:"), ConvexityEdit);
    layout->addLayout(fields);
    ActionTest = new QAction(QString::fromStdString("Тестирование"), this);
    ActionTest->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(ActionTest);
    TestButton = NewNamedButton(this, "TestButton", "Тестирование (F5)");
    layout->addWidget(TestButton);
    ResultMemo = new QPlainTextEdit(this);
    ResultMemo->setObjectName("ResultMemo");
    ResultMemo->setReadOnly(true);
    ResultMemo->setContextMenuPolicy(Qt::ActionsContextMenu);
    ActionClear = new QAction(QString::fromStdString("Очистить"), ResultMemo);
    ActionClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // The shortcut works only while the memo has the focus, so Ctrl+C keeps its usual meaning in
    // the edits.
    ActionClear->setShortcutContext(Qt::WidgetShortcut);
    ResultMemo->addAction(ActionClear);
    layout->addWidget(ResultMemo, 1);
    connect(ActionTest, &QAction::triggered, this, [this] { Test(); });
    connect(TestButton, &QPushButton::clicked, this, [this] { Test(); });
    connect(ActionClear, &QAction::triggered, ResultMemo, &QPlainTextEdit::clear);
}

int TTransformScriptTestForm::Execute(TTransformScript& script) {
    script_ = &script;
    script.SetWindow(static_cast<HWND>(winId()));
    ResultMemo->clear();
    const int result = ShowModal();
    // The form does not own the script. With the pointer dropped, a later Test returns at once
    // instead of using a script that may be gone.
    script_ = nullptr;
    return result;
}

void TTransformScriptTestForm::Test() {
    if (!script_) return;
    try {
        double x = XEdit->Value(), y = YEdit->Value(), convexity = ConvexityEdit->Value();
        ResultMemo->setUpdatesEnabled(false);
        ResultMemo->appendPlainText(QString::fromStdString("До преобразования:"));
        ResultMemo->appendPlainText(QString::fromStdString(TransformTestLine(x, y, convexity)));
        // Painting is on again before the script runs, so the input lines can show while it works
        // or displays a message.
        ResultMemo->setUpdatesEnabled(true);
        script_->Transform(x, y, convexity);
        ResultMemo->setUpdatesEnabled(false);
        ResultMemo->appendPlainText(QString::fromStdString("После преобразования:"));
        ResultMemo->appendPlainText(QString::fromStdString(TransformTestLine(x, y, convexity)));
        ResultMemo->setUpdatesEnabled(true);
    } catch (const std::exception& error) {
        // The exception may have come while updates were off, and the memo would then stay frozen.
        ResultMemo->setUpdatesEnabled(true);
        // The engine's own description is preferred; the exception text serves errors that left
        // none there.
        const std::string& description = script_->Engine().Error().Description;
        ResultMemo->appendPlainText(QString::fromStdString(
            "Ошибка: " + (description.empty() ? std::string(error.what()) : description)));
        ShowFormError(error);
    }
}

} // namespace korvo
