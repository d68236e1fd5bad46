// The value editors offscreen, driven by keys: the plain-text editor's
// results (null kept, an edit undone by hand still counts, Escape, the
// accepting keys), the bounds kept per editor kind, the formatted-text
// editor over the RTF reader and writer (round trips, hand-written RTF,
// content it cannot keep, bounds), the factory, and the reference-book
// editor's filter, focus and choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextListFormat>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "base/Prefs.h"
#include "explorer/RefBookValueEditors.h"
#include "explorer/RtfTexts.h"
#include "explorer/SemValueEditors.h"
#include "model/FieldInfos.h"
#include "model/MapObjectSemData.h"
#include "model/SemTables.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::WhenFormModal;

// Preferences kept in memory.
class TMemoryPrefs final : public TPrefs {
public:
    // Keyed by scope, id and name together, so equal names in different scopes or under different
    // ids stay apart.
    std::map<std::tuple<TPrefsScope, std::string, std::string>, std::string> Values;

    std::string DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                             std::string_view defaultValue) override {
        // A missing entry gives the default without being stored. An entry in Values therefore
        // proves a write, which the bounds test depends on.
        const auto it = Values.find({scope, std::string(id), std::string(name)});
        return it == Values.end() ? std::string(defaultValue) : it->second;
    }
    void DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                       std::string_view value) override {
        Values[{scope, std::string(id), std::string(name)}] = std::string(value);
    }
};

// Accepted is the editor's return value, which is false for a cancel and also for OK without a
// change. Value is the variant as the call left it.
struct TEditResult {
    bool Accepted;
    Variant Value;
};

// Runs a memo editor on start, driving its window with drive.
TEditResult EditMemo(const Variant& start, const std::function<void(TTextForm&)>& drive,
                     TPrefs* prefs = nullptr) {
    TMemoValueEditor editor;
    Variant value = start;
    // Must be set up before EditWithPrefs, which does not return until its window is closed. For
    // the same reason drive has to close the window itself, by a button or a key.
    WhenFormModal<TTextForm>([&](TTextForm& form) { drive(form); });
    const bool accepted = editor.EditWithPrefs(prefs, value);
    return {accepted, value};
}

TEST(SemValueEditorsTest, NullAndOkStaysNull) {
    const TEditResult r =
        EditMemo(Variant::Null(), [](TTextForm& form) { QTest::mouseClick(form.OkButton, Qt::LeftButton); });
    // OK on an untouched window reports no change, so a null is not silently turned into an empty
    // string.
    EXPECT_FALSE(r.Accepted);
    EXPECT_TRUE(r.Value.IsNull());
}

TEST(SemValueEditorsTest, TypedAndDeletedCountsAsChanged) {
    const TEditResult r = EditMemo(Variant::Null(), [](TTextForm& form) {
        EXPECT_TRUE(form.ModalModePanel->isVisible());
        QTest::keyClick(form.Memo, Qt::Key_A);
        // The text is empty again, just as it was at the start, but the editing itself counts.
        // This is how a user turns a null into an empty string.
        QTest::keyClick(form.Memo, Qt::Key_Backspace);
        QTest::keyClick(form.Memo, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(r.Accepted);
    // The type is checked as well as the text, because null and an empty string would both look
    // empty in the window.
    EXPECT_TRUE(r.Value.IsString());
    EXPECT_EQ(r.Value.AsString(), "");
}

TEST(SemValueEditorsTest, EscapeCancelsAndCtrlShiftEnterDoesNotAccept) {
    const TEditResult escaped = EditMemo(Variant("было"), [](TTextForm& form) {
        QTest::keyClicks(form.Memo, "x");
        QTest::keyClick(form.Memo, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        // Checked between the two keys: if Ctrl+Shift+Enter had closed the window, the later
        // Escape could not show the difference.
        EXPECT_TRUE(form.isVisible());
        QTest::keyClick(form.Memo, Qt::Key_Escape);
    });
    EXPECT_FALSE(escaped.Accepted);
    // The typed x is dropped, and the caller's value keeps its starting text.
    EXPECT_EQ(escaped.Value.AsString(), "было");

    const TEditResult accepted = EditMemo(Variant("было"), [](TTextForm& form) {
        // The typed character has to land after the existing text for the expected result; without
        // the move it would depend on where the editor places the cursor.
        form.Memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo, "!");
        // Key_Enter is the keypad key, while the earlier tests press Key_Return, so both accept
        // with Ctrl.
        QTest::keyClick(form.Memo, Qt::Key_Enter, Qt::ControlModifier);
    });
    EXPECT_TRUE(accepted.Accepted);
    EXPECT_EQ(accepted.Value.AsString(), "было!");
}

TEST(SemValueEditorsTest, BoundsAreKeptPerEditorKind) {
    TMemoryPrefs prefs;
    const QRect placed(40, 50, 321, 234);
    EditMemo(
        Variant("текст"),
        [&](TTextForm& form) {
            form.setGeometry(placed);
            // The window is cancelled, yet its bounds are expected in the preferences: saving them
            // does not depend on accepting the text.
            QTest::keyClick(form.Memo, Qt::Key_Escape);
        },
        &prefs);
    // The entry is in the user scope with an empty id, and its name starts with the editor kind.
    const auto key = std::make_tuple(psUser, std::string(), std::string("MemoValueEditor.Bounds"));
    ASSERT_EQ(prefs.Values.count(key), 1u);
    QRect seen;
    EditMemo(
        Variant("текст"),
        [&](TTextForm& form) {
            // A second editor, created anew inside EditMemo, shares only prefs with the first, so
            // the size it shows can come from nowhere else.
            seen = form.geometry();
            QTest::keyClick(form.Memo, Qt::Key_Escape);
        },
        &prefs);
    // Only the size is compared; the position is left out.
    EXPECT_EQ(seen.size(), placed.size());
    // The formatted editor has a name of its own, so resizing one kind of window does not affect
    // the other.
    EXPECT_EQ(TFmtMemoValueEditor().BoundsKey(), "FmtMemoValueEditor.Bounds");
}

TEST(SemValueEditorsTest, FactoryByFieldType) {
    // The factory returns an owning pointer. The temporary lives until the end of the full
    // expression, so the raw pointer from get() is still valid in the comparison.
    EXPECT_NE(dynamic_cast<TMemoValueEditor*>(
                  CreateValueEditorForType(TSemFieldType::FindByName("Memo"), nullptr).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<TFmtMemoValueEditor*>(
                  CreateValueEditorForType(TSemFieldType::FindByName("RtfMemo"), nullptr).get()),
              nullptr);
    // A type without a window editor and a null type both give a null result instead of an
    // exception, so callers have to test for it.
    EXPECT_EQ(CreateValueEditorForType(TSemFieldType::FindByName("Integer"), nullptr), nullptr);
    EXPECT_EQ(CreateValueEditorForType(nullptr, nullptr), nullptr);

    TSemValueEditorList list;
    // The list takes ownership of the editor, along with the table id and field name it serves.
    list.Add("000800000001", "NOTE", std::make_unique<TMemoValueEditor>());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FieldName(0), "NOTE");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(SemValueEditorsTest, PopupMenuFollowsSelectionAndUndo) {
    TMemoValueEditor editor;
    editor.SetValue(Variant("abc"));
    TTextForm& form = *editor.Form();
    // The handler is called directly, without opening a menu. It refreshes the enabled states, so
    // it has to run again after each change before the items are checked.
    form.EditPopupMenuPopup();
    // Loading a value leaves no undo step, so a user cannot undo back past the text that was
    // loaded.
    EXPECT_FALSE(form.UndoMenuItem->isEnabled());
    EXPECT_FALSE(form.CopyMenuItem->isEnabled());
    EXPECT_FALSE(form.DeleteMenuItem->isEnabled());
    form.SelectAllMenuItem->trigger();
    form.EditPopupMenuPopup();
    EXPECT_TRUE(form.CopyMenuItem->isEnabled());
    EXPECT_TRUE(form.CutMenuItem->isEnabled());
    // Deletes the selection made by Select All. The single undo below brings back the whole text,
    // so the deletion is one step.
    form.DeleteMenuItem->trigger();
    EXPECT_EQ(form.Memo->toPlainText(), "");
    EXPECT_TRUE(editor.Modified());
    form.EditPopupMenuPopup();
    EXPECT_TRUE(form.UndoMenuItem->isEnabled());
    form.UndoMenuItem->trigger();
    EXPECT_EQ(form.Memo->toPlainText(), "abc");
    // Shown without modality: no OK and Cancel.
    form.Show();
    EXPECT_FALSE(form.ModalModePanel->isVisible());
    form.close();
    editor.SetReadOnly(true);
    // Selecting still works in a read-only window. With text selected, Cut is disabled because of
    // the read-only state and not for lack of a selection.
    form.SelectAllMenuItem->trigger();
    form.EditPopupMenuPopup();
    EXPECT_FALSE(form.CutMenuItem->isEnabled());
    EXPECT_FALSE(form.PasteMenuItem->isEnabled());
}

TEST(SemValueEditorsTest, RegisteredEditorsEditAttributeColumns) {
    // The column editor is a global hook that InitSemValueEditorsUnit replaces. It is kept here
    // and put back on the last line so that other tests see the earlier one.
    const TSemColumnValueEditor saved = SemColumnValueEditor();
    InitSemValueEditorsUnit();
    ComPtr<TSemTable> table(new TSemTable(nullptr, "000800000001"));
    table->GetFieldInfos().Add(
        TFieldInfo::CreateField("NOTE", "", TSemFieldType::FindByName("Memo"), 0).Get());
    TMapObjectSemTableData data;
    // The column asked for below is column 0, the NOTE field, so the field is added before the
    // table is bound and the row after it.
    data.BindTable(table.Get());
    data.AddRow("");
    Variant value("старое");
    // The table grants no rights: the text window opens read-only.
    WhenFormModal<TTextForm>([](TTextForm& form) {
        EXPECT_TRUE(form.Memo->isReadOnly());
        QTest::keyClick(form.Memo, Qt::Key_Escape);
    });
    // The call reaches the text window through the registered hook. Escape gives false and leaves
    // the value alone.
    EXPECT_FALSE(data.GetSemColumn(0)->EditValue(value, "", data, 0));
    EXPECT_EQ(value.AsString(), "старое");
    SetSemColumnValueEditor(saved);
}

// ---- RTF

// A document: a bold red word, a plain word, then two bulleted paragraphs.
void BuildFormattedDocument(QTextDocument& document) {
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(200, 0, 0));
    bold.setFontPointSize(14);
    cursor.insertText(QString::fromUtf8("Жирный"), bold);
    QTextCharFormat plain;
    plain.setFontPointSize(10);
    plain.setFontItalic(true);
    cursor.insertText(QString::fromUtf8(" курсив €"), plain);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLeftMargin(18);
    // Applies to the block under the cursor, which is the first paragraph. The next block is
    // inserted with an empty format, as otherwise it would inherit the centring and the margin of
    // 18.
    cursor.setBlockFormat(centred);
    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    cursor.createList(bullets);
    cursor.insertText("one");
    // Without a format argument the new block takes over the current one's, list membership
    // included, so both bulleted paragraphs belong to one list.
    cursor.insertBlock();
    cursor.insertText("two");
}

TEST(SemValueEditorsTest, RtfRoundTripKeepsBoldColourAndList) {
    QTextDocument original;
    BuildFormattedDocument(original);
    const std::string rtf = WriteRtf(original);
    EXPECT_TRUE(IsRtfText(rtf));
    EXPECT_NE(rtf.find("\\'c6"), std::string::npos); // "Ж" in windows-1251
    EXPECT_NE(rtf.find("\\'88"), std::string::npos); // "€" in windows-1251

    QTextDocument read;
    EXPECT_TRUE(ReadRtf(rtf, read).Kept);
    // One formatted paragraph and two list items. The count is asserted because the checks below
    // walk from block to block.
    ASSERT_EQ(read.blockCount(), 3);
    const QTextBlock first = read.firstBlock();
    EXPECT_EQ(first.text(), QString::fromUtf8("Жирный курсив €"));
    // The mask drops the vertical alignment bits, which share the same flags value.
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 18.0);
    const QTextCharFormat boldRead = first.begin().fragment().charFormat();
    EXPECT_EQ(boldRead.fontWeight(), QFont::Bold);
    EXPECT_EQ(boldRead.foreground().color(), QColor(200, 0, 0));
    EXPECT_DOUBLE_EQ(boldRead.fontPointSize(), 14.0);
    // A fragment ends where the character format changes, so the second one starts right after the
    // bold word.
    const QTextCharFormat italicRead = (++first.begin()).fragment().charFormat();
    EXPECT_TRUE(italicRead.fontItalic());
    // Bold has to end with its own run: a reader that failed to restore the state would carry it
    // into the italic text.
    EXPECT_NE(italicRead.fontWeight(), QFont::Bold);
    const QTextBlock one = first.next();
    ASSERT_NE(one.textList(), nullptr);
    EXPECT_EQ(one.textList()->format().style(), QTextListFormat::ListDisc);
    // The same list object is expected, not just an equal style; two lists of one item each would
    // fail here.
    EXPECT_EQ(one.next().textList(), one.textList());
    EXPECT_EQ(one.next().text(), "two");
    // Written again: the same text.
    EXPECT_EQ(WriteRtf(read), rtf);
}

TEST(SemValueEditorsTest, RtfReaderTable) {
    struct TCase {
        // Names the case in a failure message, since all cases run through the same two checks.
        const char* What;
        std::string Rtf;
        const char* Text;
        bool Kept;
    };
    const std::vector<TCase> cases{
        {"code page escapes and \\u", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\u1074?\\u-3913?}", "Привh",
         true},
        {"\\uc0 skips nothing", "{\\rtf1{\\uc0\\u1040 b}}", "Аb", true},
        {"escaped braces", "{\\rtf1 a\\{b\\}c\\\\}", "a{b}c\\", true},
        {"a picture cannot be kept", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", "ab", false},
        {"an object cannot be kept", "{\\rtf1 a{\\object{\\*\\objdata 0102}}b}", "ab", false},
        {"a table cannot be kept", "{\\rtf1\\trowd\\cellx100 a\\cell\\row}", "a", false},
        {"a field shows its result only",
         "{\\rtf1{\\field{\\*\\fldinst INCLUDETEXT \"x\"}{\\fldrslt shown}}}", "shown", true},
        {"unknown ignorable destination", "{\\rtf1 a{\\*\\unknownthing xyz}b}", "ab", true},
        {"too deep", "{\\rtf1 " + std::string(RtfMaxGroupDepth + 1, '{') + "x}", "", false},
        {"binary bytes beyond the end", "{\\rtf1 a\\bin99999 b}", "a", false},
        {"plain text", "просто текст", "просто текст", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTextDocument document;
        const TRtfReadResult result = ReadRtf(c.Rtf, document);
        // U+F0B7 is a private-use character, so it is swapped for a plain h to keep the expected
        // text readable. This is where the h ending the first case comes from.
        EXPECT_EQ(document.toPlainText().replace(QChar(0xF0B7), 'h'), QString::fromUtf8(c.Text));
        EXPECT_EQ(result.Kept, c.Kept);
    }
}

TEST(SemValueEditorsTest, FormattedTextEditorOpensUnkeptValuesReadOnly) {
    TFmtMemoValueEditor editor;
    // Read-only is switched off explicitly, so the locked state seen below can come only from the
    // value.
    editor.SetReadOnly(false);
    editor.SetValue(Variant("{\\rtf1 a{\\pict 00}b}"));
    // The picture would be lost on writing the text back, so the editor refuses changes instead of
    // letting an edit destroy it.
    EXPECT_TRUE(editor.ValueNotKept());
    EXPECT_TRUE(editor.Form()->FmtMemo->isReadOnly());
    // The lock belongs to the value and not to the editor: a value that can be kept makes the same
    // editor writable again.
    editor.SetValue(Variant("{\\rtf1 {\\b a}}"));
    EXPECT_FALSE(editor.Form()->FmtMemo->isReadOnly());

    // Bold typed through the toolbar reaches the value.
    Variant value = Variant::Null();
    WhenFormModal<TFmtMemoForm>([](TFmtMemoForm& form) {
        // Nothing is selected, so the action sets the format for the text typed next. It has to
        // come before the typing.
        form.BoldAction->trigger();
        QTest::keyClicks(form.FmtMemo, "bold");
        QTest::keyClick(form.FmtMemo, Qt::Key_Return, Qt::ControlModifier);
    });
    TFmtMemoValueEditor fresh;
    ASSERT_TRUE(fresh.EditWithPrefs(nullptr, value));
    QTextDocument read;
    // The stored value is RTF, so it is read back into a document before its text and weight are
    // compared.
    ReadRtf(value.AsString(), read);
    EXPECT_EQ(read.toPlainText(), "bold");
    EXPECT_EQ(read.firstBlock().begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

// ---- reference book

TVariantTable LandUseRows() {
    // Rows 0, 1 and 2 hold the keys 1, 2 and 3. The tests below use three different numbers: the
    // key, the row index in VisibleRows, and the position among the visible rows in FocusedRow.
    return {{Variant(int32_t{1}), Variant("Пашня")},
            {Variant(int32_t{2}), Variant("Сенокос")},
            {Variant(int32_t{3}), Variant("Лес")}};
}

TEST(SemValueEditorsTest, RefBookKeyHiddenByTheFilterIsShownAndFocused) {
    TRefBookValueEditor editor({"CODE", "NAME"}, LandUseRows());
    // The filter matches without regard to case, so this lower-case word leaves only row 0
    // visible.
    editor.SetFilter("пашня");
    editor.GetForm();
    editor.SetValue(Variant(int32_t{3}));
    // Key 3 is row 2, which the filter hides. Setting it adds that row to the visible ones, and
    // the focus lands on position 1 of {0, 2}.
    EXPECT_EQ(editor.VisibleRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(editor.Form()->FocusedRow(), 1);
    EXPECT_EQ(editor.Value().AsInteger(), 3);
    // A value set by code does not count as a user's change, even though it moved the focus.
    EXPECT_FALSE(editor.Modified());

    // Typing a word chooses the first matching row; clearing shows all again.
    editor.Form()->Filter->setText(QString::fromUtf8("лес"));
    EXPECT_EQ(editor.VisibleRows(), (std::vector<int>{2}));
    EXPECT_EQ(editor.Value().AsInteger(), 3);
    // This hides row 2, which was chosen, so the choice moves to the first match, row 1 with key
    // 2, and that does count as a change.
    editor.Form()->Filter->setText(QString::fromUtf8("сен"));
    EXPECT_EQ(editor.Value().AsInteger(), 2);
    EXPECT_TRUE(editor.Modified());
    editor.Form()->Filter->clear();
    EXPECT_EQ(editor.VisibleRows().size(), 3u);
    // Clearing the filter chooses the first row again, key 1, rather than returning to key 2 or to
    // the starting key 3.
    EXPECT_EQ(editor.Value().AsInteger(), 1);
}

TEST(SemValueEditorsTest, RefBookNullStartChoosesTheFirstRow) {
    TRefBookValueEditor editor({"CODE", "NAME"}, LandUseRows());
    Variant value = Variant::Null();
    WhenFormModal<TRefBookValueForm>([](TRefBookValueForm& form) {
        // Null matches no key, so the first row is focused. OK then counts as a change, because
        // the value goes from null to 1.
        EXPECT_EQ(form.FocusedRow(), 0);
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    EXPECT_TRUE(editor.EditWithPrefs(nullptr, value));
    EXPECT_EQ(value.AsInteger(), 1);
}

TEST(SemValueEditorsTest, RefBookStartingKeyAndOkIsNoChange) {
    TRefBookValueEditor editor({"CODE", "NAME"}, LandUseRows());
    Variant value(int32_t{2});
    WhenFormModal<TRefBookValueForm>([](TRefBookValueForm& form) {
        // Key 2 sits in row 1, and OK on the row where the editing began returns false.
        EXPECT_EQ(form.FocusedRow(), 1);
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    EXPECT_FALSE(editor.EditWithPrefs(nullptr, value));
    EXPECT_EQ(value.AsInteger(), 2);

    // Down from the filter moves the list; OK then gives the new key.
    WhenFormModal<TRefBookValueForm>([](TRefBookValueForm& form) {
        // The key goes to the filter box, which passes it on to the list, so the focus moves from
        // position 1 to 2 without leaving the box. The same editor is used again and starts from
        // key 2, which makes key 3 a change.
        QTest::keyClick(form.Filter, Qt::Key_Down);
        EXPECT_EQ(form.FocusedRow(), 2);
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    EXPECT_TRUE(editor.EditWithPrefs(nullptr, value));
    EXPECT_EQ(value.AsInteger(), 3);
}

TEST(SemValueEditorsTest, RefBookFieldsLeaveBlobsOut) {
    const ComPtr<TFieldInfo> field =
        TFieldInfo::CreateField("KOD", "", TSemFieldType::FindByName("Integer"), 0);
    field->RefBookID = "000B00000001";
    field->KeyField = "CODE";
    // AREA is named neither here nor as the key, but is still expected in the result.
    field->DisplayFields = {"NAME"};
    TSemTableDef book;
    book.Fields = {{"code", TSemFieldType::FindByName("Integer")},
                   {"PHOTO", TSemFieldType::FindByName("Picture")},
                   {"NOTE", TSemFieldType::FindByName("Memo")},
                   {"Name", TSemFieldType::FindByName("String"), 40},
                   {"AREA", TSemFieldType::FindByName("Float")}};
    // The key comes first, then the display field, then the remaining fields of the book. The
    // spelling is that of the field info, CODE and NAME for the book's code and Name, so the names
    // are matched without regard to case and neither appears twice. The picture and the memo are
    // dropped.
    EXPECT_EQ(RefBookEditorFieldNames(*field, book), (TStringDynArray{"CODE", "NAME", "AREA"}));
}

} // namespace
} // namespace korvo
