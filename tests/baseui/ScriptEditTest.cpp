#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "baseui/ScriptEdits.h"

namespace korvo {
namespace {

TEST(ScriptEditTest, LanguagesPickTheirHighlighter) {
    const std::pair<const char*, TScriptSyntax> cases[] = {{"VBScript", TScriptSyntax::VBScript},
                                                           {"vbscript", TScriptSyntax::VBScript},
                                                           {"jscript", TScriptSyntax::JScript},
                                                           {"JavaScript", TScriptSyntax::JScript},
                                                           {"Perl", TScriptSyntax::None}};
    for (const auto& [language, syntax] : cases) EXPECT_EQ(ScriptSyntaxOfLanguage(language), syntax) << language;

    TScriptEdit edit;
    edit.SetText("' comment\r\nsub convert\r\nend sub");
    edit.SetSyntax(TScriptSyntax::VBScript);
    EXPECT_EQ(edit.lineWrapMode(), QPlainTextEdit::NoWrap);
    const QTextBlock first = edit.document()->firstBlock();
    ASSERT_FALSE(first.layout()->formats().isEmpty());
    const QTextBlock second = first.next();
    ASSERT_FALSE(second.layout()->formats().isEmpty());
    EXPECT_EQ(second.layout()->formats().first().format.fontWeight(), QFont::Bold); // "sub"
    edit.SetSyntax(TScriptSyntax::None);
    EXPECT_EQ(edit.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(edit.Text(), "' comment\nsub convert\nend sub");
}

TEST(ScriptEditTest, EnterKeepsTheIndentTabsAreTypedAndUndoIsGrouped) {
    TScriptEdit edit;
    edit.show();
    edit.setFocus();
    edit.SetText("sub convert\n\tOutX = InX");
    edit.SetCaretPos(2, 11);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Tab);
    QTest::keyClicks(&edit, "y");
    EXPECT_EQ(edit.Text(), "sub convert\n\tOutX = InX\n\t\ty");
    EXPECT_EQ(edit.CaretLine(), 3);
    EXPECT_EQ(edit.CaretColumn(), 3);
    edit.SetCaretPos(99, 99);
    EXPECT_EQ(edit.CaretLine(), 3);
    EXPECT_EQ(edit.CaretColumn(), 3);
    EXPECT_GT(edit.GutterWidth(), 0);

    // What was typed since the new line goes with one undo; the new line
    // with its indent with the next.
    QTest::keyClicks(&edit, " abc");
    edit.undo();
    EXPECT_EQ(edit.Text(), "sub convert\n\tOutX = InX\n\t");
    edit.undo();
    EXPECT_EQ(edit.Text(), "sub convert\n\tOutX = InX");
}

} // namespace
} // namespace korvo
