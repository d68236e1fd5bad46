// The transformation script editor.
#include "queries/TransformScriptForms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>

#include "baseui/Prompter.h"
#include "platform/CodePages.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "queries/TransformScriptTestForms.h"
#include "queries/TransformScripts.h"

namespace korvo {

namespace {

// Edits a transformation script in a modal window, with a choice of language, file open and save,
// a template and a trial run. EditTransformScript loads the script into the form and writes the
// text and language back only after mrOk. Before that result is set, OK checks that the language
// has an engine, and done asks about text that differs from SavedText. The position in this list
// is what the form's code tests: 0 is VBScript, 1 is JavaScript, so the order must not change.
const char* const TransformScriptLanguages[] = {"VBScript", "JavaScript"};

const char* const VBScriptTemplate[] = {
    "' процедура трансформации координат", "sub convert", "\tOutX = InX", "\tOutY = InY",
    "\tOutConvexity = InConvexity",        "end sub"};
const char* const JScriptTemplate[] = {"// для вывода сообщений доступна функция alert(Msg)",
                                       "// процедура трансформации координат",
                                       "function convert()",
                                       "{",
                                       "\tOutX = InX",
                                       "\tOutY = InY",
                                       "\tOutConvexity = InConvexity",
                                       "}"};

const char* const ScriptOpenFilter = "ScriptFiles (*.vbs, *.js)|*.vbs;*.js|VBScript files "
                                     "(*.vbs)|*.vbs|JavaScripts files (*.js)|*.js|All Files|*.*";
const char* const ScriptSaveFilter =
    "VBScript files (*.vbs)|*.vbs|JavaScripts files (*.js)|*.js|All Files (*.*)|*.*";

} // namespace

TTransformScriptForm::TTransformScriptForm(QWidget* parent) : TExForm(parent) {
    setObjectName("TransformScriptForm");
    setWindowTitle(QString::fromStdString("Редактирование скрипта для трансформации объектов"));
    setSizeGripEnabled(true);
    SetFormPosition(this, poOwnerFormCenter);
    auto* layout = new QVBoxLayout(this);
    MainMenu = new QMenuBar(this);
    layout->setMenuBar(MainMenu);
    ActionOpen = new QAction(QString::fromStdString("Открыть"), this);
    ActionOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActionSave = new QAction(QString::fromStdString("Сохранить"), this);
    ActionSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ActionTest = new QAction(QString::fromStdString("Тестирование"), this);
    ActionTest->setShortcut(QKeySequence(Qt::Key_F5));
    ActionCreateTemplate = new QAction(QString::fromStdString("Создать шаблон"), this);
    QMenu* fileMenu = MainMenu->addMenu(QString::fromStdString("Файл"));
    fileMenu->addAction(ActionOpen);
    fileMenu->addAction(ActionSave);
    MainMenu->addAction(ActionCreateTemplate);
    MainMenu->addAction(ActionTest);
    for (QAction* action : {ActionOpen, ActionSave, ActionTest, ActionCreateTemplate})
        addAction(action);

    auto* languageRow = new QHBoxLayout();
    languageRow->addWidget(new QLabel(QString::fromStdString("Язык:"), this));
    Languages = new QComboBox(this);
    Languages->setObjectName("Languages");
    for (const char* language : TransformScriptLanguages)
        Languages->addItem(language);
    languageRow->addWidget(Languages);
    languageRow->addStretch(1);
    layout->addLayout(languageRow);
    Edit = new TScriptEdit(this);
    Edit->setObjectName("Edit");
    Edit->SetSyntax(TScriptSyntax::VBScript);
    layout->addWidget(Edit, 1);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    TestForm = new TTransformScriptTestForm(this);
    resize(560, 420);

    // Connected after the list is filled, so adding the first item, which makes it current, does
    // not call LanguageChanged; the constructor sets the matching VBScript syntax itself.
    connect(Languages, &QComboBox::currentIndexChanged, this, [this] { LanguageChanged(); });
    connect(ActionOpen, &QAction::triggered, this, [this] { Open(); });
    connect(ActionSave, &QAction::triggered, this, [this] { Save(); });
    connect(ActionTest, &QAction::triggered, this, [this] { Test(); });
    connect(ActionCreateTemplate, &QAction::triggered, this, [this] { CreateTemplate(); });
    // Only an exception from the probe's constructor matters here. The script text is not passed
    // to it, so an error in the text does not stop OK; Test is what finds it.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        try {
            // A language without an engine keeps the window open.
            TTransformScript probe(SelectedLanguage());
        } catch (const std::exception& error) {
            ShowFormError(error);
            return;
        }
        SetModalResult(mrOk);
    });
}

// Any index but 1, even -1 for no selection, gives VBScript.
std::string TTransformScriptForm::SelectedLanguage() const {
    return Languages->currentIndex() == 1 ? "JavaScript" : "VBScript";
}

void TTransformScriptForm::LanguageChanged() {
    Edit->SetSyntax(ScriptSyntaxOfLanguage(SelectedLanguage()));
}

// Adds the template after the text already in the editor and leaves SavedText alone, so the added
// lines count as a change.
void TTransformScriptForm::CreateTemplate() {
    const bool js = Languages->currentIndex() == 1;
    const auto append = [this](const auto& lines) {
        for (const char* line : lines)
            Edit->appendPlainText(QString::fromStdString(line));
    };
    if (js)
        append(JScriptTemplate);
    else
        append(VBScriptTemplate);
}

bool TTransformScriptForm::Open() {
    TOpenFileRequest request;
    request.Filter = ScriptOpenFilter;
    request.FileMustExist = true;
    if (!UIServices().OpenFileDialog(request)) return false;
    TStringList lines;
    lines.LoadFromFile(request.FileName);
    std::string text;
    // Puts line breaks between lines but none after the last: "a" and "b" become "a\nb".
    for (int i = 0; i < lines.Count(); ++i)
        text += (i ? "\n" : "") + lines.Strings(i);
    Edit->SetText(text);
    // Lower case lets "X.JS" select JavaScript too; an extension other than these two keeps the
    // language already chosen.
    const std::string ext = LowerCase(std::filesystem::path(request.FileName).extension().string());
    if (ext == ".js")
        Languages->setCurrentIndex(1);
    else if (ext == ".vbs")
        Languages->setCurrentIndex(0);
    // Read back from the editor, not taken from the file's text, because CanClose compares it with
    // what the editor returns.
    SavedText = Edit->Text();
    // The list signals only a real change of index, so opening a .vbs file with VBScript already
    // selected would not get here through the signal.
    LanguageChanged();
    return true;
}

// False means the dialog was cancelled, and CanClose then keeps the window open.
bool TTransformScriptForm::Save() {
    TOpenFileRequest request;
    request.Filter = ScriptSaveFilter;
    request.FileMustExist = false;
    request.DefaultExt = Languages->currentIndex() == 1 ? "js" : "vbs";
    if (!UIServices().OpenFileDialog(request)) return false;
    TStringList lines;
    lines.SetText(Edit->Text());
    lines.SaveToFile(request.FileName);
    // Updated only after the write, so if saving throws, the text still counts as changed.
    SavedText = Edit->Text();
    return true;
}

// The inner handler needs the script still alive, to ask its engine where the error is. The outer
// one takes what has no such position, such as a failure to create the script for the chosen
// language.
void TTransformScriptForm::Test() {
    try {
        TTransformScript script(SelectedLanguage());
        try {
            script.SetScript(Edit->Text());
            script.SetWindow(static_cast<HWND>(Edit->winId()));
            script.Prepare();
            TestForm->Execute(script);
        } catch (const ETransformScriptError& error) {
            const TScriptControlError& engineError = script.Engine().Error();
            // Number 0 means the engine recorded no error, so there is no position to go to and
            // the caret stays where it was.
            if (engineError.Number != 0) Edit->SetCaretPos(engineError.Line, engineError.Column);
            Edit->setFocus();
            Edit->ensureCursorVisible();
            ShowFormError(error);
        }
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// "Yes" closes only if Save succeeds, and any answer but Yes or No keeps the window open. "No"
// gives up only the file: after OK, EditTransformScript still takes the editor's text.
bool TTransformScriptForm::CanClose() {
    if (Edit->Text() == SavedText) return true;
    switch (ShowMessageBox("Скрипт был изменен. Сохранить ?", "Предупреждение",
                           MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return Save();
    case IDNO:
        return true;
    default:
        return false;
    }
}

// Qt's accept and reject both end in done, so one check covers them; returning before the base
// call leaves the dialog open.
void TTransformScriptForm::done(int result) {
    if (!CanClose()) return;
    TExForm::done(result);
}

bool EditTransformScript(TTransformScript& script, QWidget* owner) {
    TTransformScriptForm form(OwnerWndOrDefault(owner));
    form.Edit->SetText(script.Script());
    // Taken before a template may be added, so a template put into an empty script counts as an
    // unsaved change.
    form.SavedText = form.Edit->Text();
    // The name is compared without regard to case, and anything but JavaScript selects VBScript.
    form.Languages->setCurrentIndex(AnsiUpperCase(script.Language()) == "JAVASCRIPT" ? 1 : 0);
    // A script of nothing but white space counts as empty and gets the template of its language,
    // so the language must be selected first.
    if (Trim(form.Edit->Text()).empty()) form.CreateTemplate();
    // Set directly because selecting index 0, already current in a new form, sends no change
    // signal.
    form.Edit->SetSyntax(ScriptSyntaxOfLanguage(form.SelectedLanguage()));
    if (form.ShowModal() != mrOk) return false;
    script.SetLanguage(form.SelectedLanguage());
    script.SetScript(form.Edit->Text());
    return true;
}

} // namespace korvo
