// The standard font dialog driven through its widgets: the start, the
// character sets of the faces, the effects and colours, the refusals.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

#include "baseui/FontDialogs.h"
#include "baseui/ScriptedPrompter.h"

namespace korvo {
namespace {

constexpr uint32_t kAllFontOptions = fdTrueTypeOnly | fdEffects | fdForceFontExist | fdNoVectorFonts | fdScalableOnly;

TFontChoice FontDialogStart(uint32_t options = kAllFontOptions) {
    TFontChoice start{"Liberation Sans", 12, 1 | 4, 0x0000FF, 1, 204};
    start.Options = options;
    return start;
}

std::vector<uint8_t> FontDialogCharsetsListed(const TFontDialog& dialog) {
    std::vector<uint8_t> charsets;
    for (int i = 0; i < dialog.CharsetBox()->count(); ++i)
        charsets.push_back(uint8_t(dialog.CharsetBox()->itemData(i).toUInt()));
    return charsets;
}

TEST(FontDialogsTest, TheDialogStartsFromTheChoiceAndGivesItBackUnchanged) {
    TFontDialog dialog(FontDialogStart());
    EXPECT_EQ(dialog.FaceEdit()->text(), "Liberation Sans");
    ASSERT_NE(dialog.FaceList()->currentItem(), nullptr);
    EXPECT_EQ(dialog.FaceList()->currentItem()->text(), "Liberation Sans");
    EXPECT_EQ(dialog.StyleList()->currentItem()->text(), "Полужирный");
    EXPECT_EQ(dialog.SizeBox()->currentText(), "12");
    EXPECT_TRUE(dialog.UnderlineBox()->isChecked());
    EXPECT_FALSE(dialog.StrikeOutBox()->isChecked());
    EXPECT_EQ(dialog.ColorBox()->currentText(), "Красный");
    EXPECT_EQ(dialog.CharsetBox()->currentText(), "Кириллица");
    const TFontChoice choice = dialog.Choice();
    EXPECT_EQ(choice.Name, "Liberation Sans");
    EXPECT_EQ(choice.Size, 12);
    EXPECT_EQ(choice.Style, 1 | 4);
    EXPECT_EQ(choice.Color, 0x0000FFu);
    EXPECT_EQ(choice.Pitch, 1);
    EXPECT_EQ(choice.Charset, 204);
}

TEST(FontDialogsTest, CharacterSetAndColourComeBackFromTheDialog) {
    TFontDialog dialog(FontDialogStart());
    // Liberation Mono covers Latin and Cyrillic: the Latin sets come first.
    dialog.FaceEdit()->setText("liberation mono");
    const std::vector<uint8_t> listed = FontDialogCharsetsListed(dialog);
    ASSERT_GE(listed.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(listed.begin(), listed.begin() + 4), (std::vector<uint8_t>{0, 238, 162, 186}));
    EXPECT_NE(std::find(listed.begin(), listed.end(), uint8_t(204)), listed.end());
    // The character set chosen before stays chosen where the new face covers it.
    EXPECT_EQ(dialog.CharsetBox()->currentData().toUInt(), 204u);
    dialog.CharsetBox()->setCurrentIndex(dialog.CharsetBox()->findData(238));
    dialog.ColorBox()->setCurrentIndex(dialog.ColorBox()->findData(0x808000u));
    dialog.StrikeOutBox()->setChecked(true);
    dialog.UnderlineBox()->setChecked(false);
    dialog.StyleList()->setCurrentRow(2);
    const TFontChoice choice = dialog.Choice();
    EXPECT_EQ(choice.Name, "Liberation Mono");
    EXPECT_EQ(choice.Charset, 238);
    EXPECT_EQ(choice.Color, 0x808000u);
    EXPECT_EQ(choice.Style, 2 | 8);
    EXPECT_EQ(choice.Pitch, 2);
}

TEST(FontDialogsTest, AColourOutsideTheSixteenIsOfferedAsItIs) {
    TFontChoice start = FontDialogStart();
    start.Color = 0x123456;
    TFontDialog dialog(start);
    EXPECT_EQ(dialog.ColorBox()->count(), 17);
    EXPECT_EQ(dialog.ColorBox()->currentText(), "Другой");
    EXPECT_EQ(dialog.Choice().Color, 0x123456u);
    // A system colour is offered resolved: window text is black.
    start.Color = 0xFF000008;
    TFontDialog system(start);
    EXPECT_EQ(system.ColorBox()->currentText(), "Черный");
}

TEST(FontDialogsTest, WithoutEffectsTheyStayAsTheyStarted) {
    TFontDialog dialog(FontDialogStart(fdScalableOnly));
    EXPECT_TRUE(dialog.EffectsBox()->isHidden());
    dialog.UnderlineBox()->setChecked(false);
    dialog.ColorBox()->setCurrentIndex(0);
    const TFontChoice choice = dialog.Choice();
    EXPECT_EQ(choice.Style, 1 | 4);
    EXPECT_EQ(choice.Color, 0x0000FFu);
}

TEST(FontDialogsTest, AnUnknownFaceOrABadSizeIsRefused) {
    test::ScopedPrompter prompts;
    TFontDialog dialog(FontDialogStart());
    dialog.FaceEdit()->setText("Нет такого шрифта");
    // The face the list does not know keeps its character set.
    EXPECT_EQ(FontDialogCharsetsListed(dialog), (std::vector<uint8_t>{204}));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Шрифт с таким именем не найден. Выберите шрифт из списка.");

    dialog.FaceEdit()->setText("DejaVu Sans");
    dialog.SizeBox()->setCurrentText("");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(prompts.prompter->asked.size(), 2u);
    dialog.SizeBox()->setCurrentText("9");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().Size, 9);

    // Without fdForceFontExist any name is taken.
    TFontDialog free(FontDialogStart(fdScalableOnly));
    free.FaceEdit()->setText("Нет такого шрифта");
    free.accept();
    EXPECT_EQ(free.result(), QDialog::Accepted);
    EXPECT_EQ(free.Choice().Name, "Нет такого шрифта");
}

TEST(FontDialogsTest, AFaceTheSystemSubstitutesStartsAsItsSubstitute) {
    // fonts-liberation2 draws Arial as its metric-compatible Liberation Sans,
    // also once the drawing code has put its faces into Qt's table.
    EXPECT_EQ(FontSubstitute("Arial"), "Liberation Sans");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
    EXPECT_EQ(FontSubstitute("Courier New"), "Liberation Mono");
    EXPECT_EQ(FontSubstitute("Liberation Mono"), "Liberation Mono");
    EXPECT_EQ(FontSubstitute("Нет такого шрифта"), "");
    test::ScopedPrompter prompts;
    TFontChoice start = FontDialogStart();
    start.Name = "Arial";
    TFontDialog dialog(start);
    EXPECT_EQ(dialog.FaceEdit()->text(), "Liberation Sans");
    ASSERT_NE(dialog.FaceList()->currentItem(), nullptr);
    EXPECT_EQ(dialog.FaceList()->currentItem()->text(), "Liberation Sans");
    EXPECT_EQ(dialog.CharsetBox()->currentText(), "Кириллица");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts.prompter->asked.empty());
    EXPECT_EQ(dialog.Choice().Name, "Liberation Sans");
}

TEST(FontDialogsTest, EveryLabelsMnemonicLeadsToItsField) {
    TFontDialog dialog(FontDialogStart());
    int mnemonics = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().contains('&')) continue;
        ++mnemonics;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString() << " shows its ampersand";
    }
    EXPECT_EQ(mnemonics, 5);
}

TEST(FontDialogsTest, OnlyOutlineFontsAreListedAndPrintersAddNone) {
    const std::vector<std::string> screen = FontDialogFamilies(kAllFontOptions, TFontDialogDevice::fdScreen);
    EXPECT_EQ(FontDialogFamilies(kAllFontOptions, TFontDialogDevice::fdBoth), screen);
    EXPECT_TRUE(std::is_sorted(screen.begin(), screen.end()));
    ASSERT_FALSE(screen.empty());
    for (const std::string& family : screen) {
        SCOPED_TRACE(family);
        EXPECT_TRUE(QFontDatabase::isScalable(QString::fromStdString(family)));
        EXPECT_FALSE(QFontDatabase::isBitmapScalable(QString::fromStdString(family)));
    }
    EXPECT_NE(std::find(screen.begin(), screen.end(), "DejaVu Sans"), screen.end());
    EXPECT_EQ(FontCharsetName(204), "Кириллица");
    EXPECT_EQ(FontCharsetName(77), "Набор 77");
}

} // namespace
} // namespace korvo
