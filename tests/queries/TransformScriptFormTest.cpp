/*
 * Drives the transform script editor and its test window as a user would, by clicking buttons and
 * reading back text, caret and messages. For each test the fixture installs UI services that
 * answer file dialogs with a preset name, and a scripted prompter that answers message boxes and
 * records them. Where a modal form is expected, its handler is registered with WhenFormModal
 * before the call that opens it, since that call returns only when the form closes. Prompter
 * answers must also be set beforehand, and loops clear the recorded questions after each pass so
 * that the counts start again from zero.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "baseui/ScriptedPrompter.h"
#include "platform/Lists.h"
#include "platform/UIServices.h"
#include "queries/TransformScriptForms.h"
#include "queries/TransformScriptTestForms.h"
#include "queries/TransformScripts.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// File dialogs answer with a chosen name.
class TFileChoiceServices final : public TUIServices {
public:
    // An empty choice acts as a cancelled dialog. Saving is answered from here too, as the save
    // test sets Choice to the name of the new file.
    std::string Choice;
    TOpenFileRequest Last;
    bool OpenFileDialog(TOpenFileRequest& request) override {
        // The request is copied before the name is filled in, so Last shows what the form asked
        // for, not the answer.
        Last = request;
        if (Choice.empty()) return false;
        request.FileName = Choice;
        return true;
    }
};

class TransformScriptEditorTest : public ::testing::Test {
protected:
    TransformScriptEditorTest() : previous_(SetUIServices(services_)) {}
    ~TransformScriptEditorTest() override { SetUIServices(previous_); }

    // Declared before previous_, because the constructor passes it to SetUIServices while
    // initialising previous_, and members are initialised in order of declaration.
    std::shared_ptr<TFileChoiceServices> services_ = std::make_shared<TFileChoiceServices>();
    std::shared_ptr<TUIServices> previous_;
    ScopedPrompter prompter_;
    TempDir temp_;
};

const char* const VbsTemplate =
    "' процедура трансформации координат\nsub convert\n\tOutX = InX\n\tOutY = InY\n"
    "\tOutConvexity = InConvexity\nend sub";
const char* const JsTemplate = "// для вывода сообщений доступна функция alert(Msg)\n"
                               "// процедура трансформации координат\nfunction convert()\n{\n\tOutX = InX\n"
                               "\tOutY = InY\n\tOutConvexity = InConvexity\n}";

TEST_F(TransformScriptEditorTest, AnEmptyScriptGetsTheTemplateOfItsLanguage) {
    // The lower-case "javascript" shows that the language name is matched without regard to case.
    const std::pair<const char*, const char*> cases[] = {{"VBScript", VbsTemplate},
                                                         {"javascript", JsTemplate}};
    for (const auto& entry : cases) {
        const char* const language = entry.first;
        const char* const expected = entry.second;
        TTransformScript script(language);
        std::string shown;
        WhenFormModal<TTransformScriptForm>([&](TTransformScriptForm& form) {
            shown = form.Edit->Text();
            EXPECT_EQ(form.Edit->Syntax(), ScriptSyntaxOfLanguage(language));
            form.OkButton->click();
        });
        // Answering No still makes EditTransformScript return true and the script take the text,
        // so the question is not about accepting the edit.
        prompter_.prompter->answers = {IDNO};
        EXPECT_TRUE(EditTransformScript(script));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(script.Script(), expected);
        // Nothing was typed, yet the question comes once: the inserted template itself counts as a
        // change.
        ASSERT_EQ(prompter_.prompter->asked.size(), 1u);
        EXPECT_EQ(prompter_.prompter->asked[0].text, "Скрипт был изменен. Сохранить ?");
        EXPECT_EQ(prompter_.prompter->asked[0].caption, "Предупреждение");
        prompter_.prompter->asked.clear();
    }
}

TEST_F(TransformScriptEditorTest, CancelOnTheQuestionKeepsTheEditorOpen) {
    TTransformScript script("VBScript");
    script.SetScript("sub convert\r\nend sub");
    // The answers are used in order: the first close attempt is cancelled and leaves the form
    // visible, the second is answered No and lets it close.
    prompter_.prompter->answers = {IDCANCEL, IDNO};
    WhenFormModal<TTransformScriptForm>([&](TTransformScriptForm& form) {
        form.Edit->appendPlainText("' changed");
        form.CancelButton->click();
        EXPECT_TRUE(form.isVisible());
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditTransformScript(script));
    EXPECT_EQ(prompter_.prompter->asked.size(), 2u);
    // The text keeps its "\r\n" line ends, so nothing from the editor was written back.
    EXPECT_EQ(script.Script(), "sub convert\r\nend sub");
}

TEST_F(TransformScriptEditorTest, OpeningAJsFileSwitchesTheLanguageAndSavingKeepsTheText) {
    const std::string fileName = temp_ / "shift.js";
    TStringList lines;
    lines.SetText("function convert() { OutX = InX + 1; }");
    lines.SaveToFile(fileName);
    TTransformScriptForm form;
    services_->Choice = fileName;
    ASSERT_TRUE(form.Open());
    EXPECT_EQ(
        services_->Last.Filter,
        "ScriptFiles (*.vbs, *.js)|*.vbs;*.js|VBScript files (*.vbs)|*.vbs|JavaScripts files (*.js)|*.js|"
        "All Files|*.*");
    // The language list has VBScript at 0 and JavaScript at 1; the extension of the opened file
    // picks the entry.
    EXPECT_EQ(form.Languages->currentIndex(), 1);
    EXPECT_EQ(form.SelectedLanguage(), "JavaScript");
    EXPECT_EQ(form.Edit->Syntax(), TScriptSyntax::JScript);
    EXPECT_EQ(form.SavedText, "function convert() { OutX = InX + 1; }");

    services_->Choice = temp_ / "copy.js";
    form.Edit->appendPlainText("// more");
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(services_->Last.DefaultExt, "js");
    // The editor's line breaks become "\r\n" in the file, and the last line gets one too.
    EXPECT_EQ(ReadFileBytes(services_->Choice), "function convert() { OutX = InX + 1; }\r\n// more\r\n");
    EXPECT_EQ(form.SavedText, form.Edit->Text());
}

TEST_F(TransformScriptEditorTest, ASyntaxErrorPutsTheCaretOnItsLine) {
    // In both texts the broken expression stands on the fourth line, counted from 1.
    const std::pair<int, const char*> cases[] = {
        {0, "sub convert\n  OutX = InX\n  OutY = InY\n  OutX = (\nend sub"},
        {1, "function convert() {\n  OutX = InX;\n  OutY = InY;\n  OutX = (;\n}"},
    };
    for (const auto& [language, text] : cases) {
        TTransformScriptForm form;
        form.Languages->setCurrentIndex(language);
        form.Edit->SetText(text);
        form.Edit->SetCaretPos(1, 0);
        // No modal handler is set: with a syntax error Test must report and return without opening
        // the test window.
        form.Test();
        EXPECT_EQ(form.Edit->CaretLine(), 4) << text;
        ASSERT_EQ(prompter_.prompter->asked.size(), 1u);
        EXPECT_EQ(
            prompter_.prompter->asked[0].text.rfind("Ошибка скрипта трансформации\r\nError number: ", 0), 0u);
        EXPECT_NE(prompter_.prompter->asked[0].text.find("\r\nLine: 4, Column: "), std::string::npos);
        prompter_.prompter->asked.clear();
    }
}

TEST_F(TransformScriptEditorTest, TheTestWindowListsValuesBeforeAndAfter) {
    TTransformScriptForm form;
    // The template copies each In value to its Out value, so the lines before and after show the
    // same three numbers.
    form.CreateTemplate();
    std::string memo;
    WhenFormModal<TTransformScriptTestForm>([&](TTransformScriptTestForm& test) {
        test.XEdit->SetValue(1);
        test.YEdit->SetValue(2);
        test.ConvexityEdit->SetValue(0.5);
        test.TestButton->click();
        // Read inside the handler, while the test window still exists.
        memo = test.ResultMemo->toPlainText().toStdString();
        test.reject();
    });
    form.Test();
    EXPECT_EQ(memo, "До преобразования:\nX := 1.00000000 Y := 2.00000000 Convexity := 0.50000000\n"
                    "После преобразования:\nX := 1.00000000 Y := 2.00000000 Convexity := 0.50000000");
    EXPECT_TRUE(prompter_.prompter->asked.empty());
}

} // namespace
} // namespace korvo::test
