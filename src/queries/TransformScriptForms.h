// "Редактирование скрипта для трансформации объектов": the editor of a
// transformation script with its language, file open and save, a template
// and a test run (TransformScriptTestForms.h).
#pragma once

#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"
#include "baseui/ScriptEdits.h"

namespace korvo {

class TTransformScript;
class TTransformScriptTestForm;

class TTransformScriptForm : public TExForm {
    Q_OBJECT
public:
    explicit TTransformScriptForm(QWidget* parent = nullptr);

    QComboBox* Languages;
    TScriptEdit* Edit;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QMenuBar* MainMenu;
    QAction* ActionOpen;
    QAction* ActionSave;
    QAction* ActionTest;
    QAction* ActionCreateTemplate;
    TTransformScriptTestForm* TestForm;
    std::string SavedText;

    // "VBScript" or "JavaScript", as the list shows.
    std::string SelectedLanguage() const;
    void CreateTemplate();
    // False when no file was chosen.
    bool Open();
    bool Save();
    void Test();

    void done(int result) override;

private:
    void LanguageChanged();
    // Whether the window may close: unchanged, or the question answered.
    bool CanClose();
};

// Edits script's text and language; true when the user confirmed.
bool EditTransformScript(TTransformScript& script, QWidget* owner = nullptr);

} // namespace korvo
