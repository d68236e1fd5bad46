// "Тестирование скрипта": runs a prepared transformation script on one
// vertex typed in by hand and lists the values before and after.
#pragma once

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"

namespace korvo {

class TTransformScript;

class TTransformScriptTestForm : public TExForm {
    Q_OBJECT
public:
    explicit TTransformScriptTestForm(QWidget* parent = nullptr);

    TFloatEdit* XEdit;
    TFloatEdit* YEdit;
    TFloatEdit* ConvexityEdit;
    QPushButton* TestButton;
    QPlainTextEdit* ResultMemo;
    QAction* ActionTest;
    QAction* ActionClear;

    // The script's windows belong to this form; the memo is cleared; modal.
    int Execute(TTransformScript& script);
    // Runs the script on the edits' values and lists the result.
    void Test();

private:
    TTransformScript* script_ = nullptr;
};

} // namespace korvo
