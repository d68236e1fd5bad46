// The standard font dialog over Qt widgets: the faces of the font database,
// the character sets from the writing systems a face covers.
#include "baseui/FontDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/gdi/Gdi.h"

namespace korvo {

namespace {

// Character sets by writing system, in the order the dialog lists them.
struct TFontScript {
    QFontDatabase::WritingSystem System;
    uint8_t Charset;
    const char* Name;
};

// The order matters twice: FontCharsets keeps it, and FillCharsets falls back to the first match.
// Latin stands in four rows, so a face covering Latin and Cyrillic yields the sets 0, 238, 162,
// 186 and 204. Each set appears once, so FontCharsetName can look a name up by it.
constexpr TFontScript kFontScripts[] = {
    {QFontDatabase::Latin, 0, "Западноевропейский"},
    {QFontDatabase::Latin, 238, "Центральноевропейский"},
    {QFontDatabase::Latin, 162, "Турецкий"},
    {QFontDatabase::Latin, 186, "Балтийский"},
    {QFontDatabase::Vietnamese, 163, "Вьетнамский"},
    {QFontDatabase::Cyrillic, 204, "Кириллица"},
    {QFontDatabase::Greek, 161, "Греческий"},
    {QFontDatabase::Hebrew, 177, "Иврит"},
    {QFontDatabase::Arabic, 178, "Арабский"},
    {QFontDatabase::Thai, 222, "Тайский"},
    {QFontDatabase::Japanese, 128, "Японский"},
    {QFontDatabase::Korean, 129, "Корейский"},
    {QFontDatabase::SimplifiedChinese, 134, "Китайский (GB2312)"},
    {QFontDatabase::TraditionalChinese, 136, "Китайский (Big5)"},
    {QFontDatabase::Symbol, 2, "Символьный"},
};

// Style list rows: bold is bit 0, italic bit 1 of the style.
const char* const kFontStyleNames[] = {"Обычный", "Полужирный", "Курсив", "Полужирный курсив"};
// The low two bits double as the row in styleList_, so kFontStyleNames must keep its order. Bold
// italic underlined is 1 + 2 + 4 = 7, which selects row 3 and ticks the underline box.
constexpr uint8_t kFontStyleBits = 3, kFontUnderline = 4, kFontStrikeOut = 8;
// The limits of the size validator, of the check in accept and of the sample. The message in
// accept spells them out as text and must change with them.
constexpr int kFontMinSize = 1, kFontMaxSize = 1638;
// Suggestions for the drop-down part only; the box is editable and takes other sizes too.
constexpr int kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

QString FontDialogText(const std::string& text) { return QString::fromStdString(text); }

// A label whose mnemonic focuses buddy.
QLabel* MnemonicLabel(const char* text, QWidget* buddy) {
    // Made without a parent; the layout the caller adds it to hands it over to the dialog or group
    // box.
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// Empty when the font database reports none of the table's writing systems for the family;
// FillCharsets relies on that to recognise a face without known sets.
std::vector<TFontCharset> FontCharsets(const std::string& family) {
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(FontDialogText(family));
    std::vector<TFontCharset> charsets;
    for (const TFontScript& script : kFontScripts)
        if (systems.contains(script.System)) charsets.push_back(TFontCharset{script.Charset, script.Name});
    return charsets;
}

// Asks Qt which face it really draws for the name. A face drawn under its own name, letter case
// aside, comes back as the caller spelled it; otherwise the substitution table is tried, then the
// face Qt drew. An empty result means no substitute.
std::string FontSubstitute(const std::string& family) {
    const QString requested = FontDialogText(family);
    const QString drawn = QFontInfo(QFont(requested)).family();
    if (drawn.compare(requested, Qt::CaseInsensitive) == 0) return family;
    // Qt's own table (lower case) first, as the system spells the face.
    for (const QString& substitute : QFont::substitutes(requested)) {
        // An entry of the table counts only if it is drawn as itself; one that is not installed
        // would resolve to yet another face.
        const QString family = QFontInfo(QFont(substitute)).family();
        if (family.compare(substitute, Qt::CaseInsensitive) == 0) return family.toStdString();
    }
    // Every unknown name gets the same fallback face, which is no substitute.
    const QString fallback = QFontInfo(QFont(QStringLiteral("korvo-no-such-face"))).family();
    return drawn == fallback ? std::string() : drawn.toStdString();
}

// A set outside the table still gets a readable name: 77 gives "Набор 77".
std::string FontCharsetName(uint8_t charset) {
    for (const TFontScript& script : kFontScripts)
        if (script.Charset == charset) return script.Name;
    return "Набор " + std::to_string(charset);
}

// The device has no influence on the list. The two option filters add up, and fdTrueTypeOnly is
// the stricter one: it also drops bitmap faces that are merely scaled.
std::vector<std::string> FontDialogFamilies(uint32_t options, TFontDialogDevice) {
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family)) continue;
        const bool outline = QFontDatabase::isScalable(family) && !QFontDatabase::isBitmapScalable(family);
        if ((options & fdTrueTypeOnly) && !outline) continue;
        if ((options & fdScalableOnly) && !QFontDatabase::isScalable(family)) continue;
        families.push_back(family.toStdString());
    }
    // Compares the UTF-8 bytes, not by the locale's rules: capitals come before small Latin
    // letters, and Latin names before Cyrillic ones.
    std::sort(families.begin(), families.end());
    return families;
}

// Red is the low byte of a colour, as 0x0000FF for "Красный" shows. The list is built on the first
// call and lives until the program ends, so the reference may be kept.
const std::vector<TFontDialogColor>& FontDialogColors() {
    static const std::vector<TFontDialogColor> colors = {
        {0x000000, "Черный"},     {0x000080, "Темно-бордовый"}, {0x008000, "Зеленый"},  {0x008080, "Оливковый"},
        {0x800000, "Темно-синий"}, {0x800080, "Фиолетовый"},    {0x808000, "Морской волны"}, {0x808080, "Серый"},
        {0xC0C0C0, "Серебристый"}, {0x0000FF, "Красный"},       {0x00FF00, "Лайм"},     {0x00FFFF, "Желтый"},
        {0xFF0000, "Синий"},       {0xFF00FF, "Фуксия"},        {0xFFFF00, "Голубой"},  {0xFFFFFF, "Белый"},
    };
    return colors;
}

// Builds the widgets, then puts the start values in, and connects the signals last, so that
// half-filled controls do not run the handlers. The start choice is kept because Choice begins
// from it.
TFontDialog::TFontDialog(const TFontChoice& start, QWidget* parent) : QDialog(parent), start_(start) {
    setWindowTitle("Шрифт");
    faceEdit_ = new QLineEdit;
    faceList_ = new QListWidget;
    for (const std::string& family : FontDialogFamilies(start.Options, start.Device))
        faceList_->addItem(FontDialogText(family));
    styleList_ = new QListWidget;
    for (const char* name : kFontStyleNames) styleList_->addItem(name);
    sizeBox_ = new QComboBox;
    sizeBox_->setEditable(true);
    // The validator restrains typing only. An empty field, or a start size outside the limits set
    // by code, still gets through, so accept checks again.
    sizeBox_->setValidator(new QIntValidator(kFontMinSize, kFontMaxSize, sizeBox_));
    for (int size : kFontSizes) sizeBox_->addItem(QString::number(size));
    colorBox_ = new QComboBox;
    charsetBox_ = new QComboBox;
    auto* grid = new QGridLayout;
    grid->addWidget(MnemonicLabel("&Шрифт:", faceEdit_), 0, 0);
    grid->addWidget(MnemonicLabel("&Начертание:", styleList_), 0, 1);
    grid->addWidget(MnemonicLabel("&Размер:", sizeBox_), 0, 2);
    auto* faceColumn = new QVBoxLayout;
    faceColumn->addWidget(faceEdit_);
    faceColumn->addWidget(faceList_);
    grid->addLayout(faceColumn, 1, 0);
    grid->addWidget(styleList_, 1, 1);
    grid->addWidget(sizeBox_, 1, 2, Qt::AlignTop);

    effectsBox_ = new QGroupBox("Видоизменение");
    strikeOutBox_ = new QCheckBox("&Зачеркнутый");
    underlineBox_ = new QCheckBox("&Подчеркнутый");
    for (const TFontDialogColor& color : FontDialogColors())
        colorBox_->addItem(FontDialogText(color.Name), color.Color);
    auto* effects = new QVBoxLayout(effectsBox_);
    effects->addWidget(strikeOutBox_);
    effects->addWidget(underlineBox_);
    effects->addWidget(MnemonicLabel("&Цвет:", colorBox_));
    effects->addWidget(colorBox_);
    effectsBox_->setVisible(start.Options & fdEffects);
    grid->addWidget(effectsBox_, 2, 0);

    auto* sampleBox = new QGroupBox("Образец");
    sample_ = new QLabel("АаБбВв AaBbYyZz");
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setMinimumHeight(48);
    (new QVBoxLayout(sampleBox))->addWidget(sample_);
    auto* sampleColumn = new QVBoxLayout;
    sampleColumn->addWidget(sampleBox);
    sampleColumn->addWidget(MnemonicLabel("Н&абор символов:", charsetBox_));
    sampleColumn->addWidget(charsetBox_);
    grid->addLayout(sampleColumn, 2, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFontDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFontDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 3);
    setLayout(grid);

    // The start: face, style, size, effects, colour. A face the system draws
    // another in place of (Arial as Liberation Sans) starts as that one.
    faceEdit_->setText(FontDialogText(start.Name));
    // With neither a listed face nor a substitute, the requested name stays in the edit and no
    // list row is selected for it.
    if (ListedFace().isEmpty()) {
        const std::string substitute = FontSubstitute(start.Name);
        if (!substitute.empty()) faceEdit_->setText(FontDialogText(substitute));
    }
    const QString face = ListedFace();
    if (!face.isEmpty()) {
        // Takes over the list's spelling, since the match ignores case.
        faceEdit_->setText(face);
        faceList_->setCurrentItem(faceList_->findItems(face, Qt::MatchFixedString).value(0));
    }
    styleList_->setCurrentRow(start.Style & kFontStyleBits);
    sizeBox_->setCurrentText(QString::number(start.Size));
    strikeOutBox_->setChecked(start.Style & kFontStrikeOut);
    underlineBox_->setChecked(start.Style & kFontUnderline);
    const uint32_t rgb = ColorToRGB(start.Color);
    int colorRow = colorBox_->findData(rgb);
    // A colour outside the palette gets a row of its own, so that it is not lost on OK: the 16
    // palette colours fill rows 0 to 15, and this one becomes row 16.
    if (colorRow < 0) {
        colorBox_->addItem("Другой", rgb);
        colorRow = colorBox_->count() - 1;
    }
    colorBox_->setCurrentIndex(colorRow);
    // Has to follow the face, because the sets are read for the name now in faceEdit_.
    FillCharsets(start.Charset);

    // List and edit follow each other, and the comparison ends the circle. When "arial" is typed,
    // FaceChanged selects "Arial"; the names differ only in case, so the edit is not rewritten
    // under the user's cursor.
    connect(faceList_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty() && text.compare(faceEdit_->text(), Qt::CaseInsensitive) != 0) faceEdit_->setText(text);
    });
    connect(faceEdit_, &QLineEdit::textChanged, this, [this] { FaceChanged(); });
    connect(styleList_, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
    connect(sizeBox_, &QComboBox::currentTextChanged, this, [this] { UpdateSample(); });
    connect(strikeOutBox_, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(underlineBox_, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(colorBox_, &QComboBox::currentIndexChanged, this, [this] { UpdateSample(); });
    UpdateSample();
}

// The edit's text as the list spells it, matched whole and without regard to case; empty when the
// face is not listed.
QString TFontDialog::ListedFace() const {
    const QList<QListWidgetItem*> found = faceList_->findItems(faceEdit_->text(), Qt::MatchFixedString);
    return found.isEmpty() ? QString() : found.front()->text();
}

// Runs on each change of the edit, by typing or from the list. An unlisted name leaves the list's
// selection alone.
void TFontDialog::FaceChanged() {
    const QString face = ListedFace();
    if (!face.isEmpty() && (!faceList_->currentItem() || faceList_->currentItem()->text() != face))
        faceList_->setCurrentItem(faceList_->findItems(face, Qt::MatchFixedString).value(0));
    // The current set is read before FillCharsets clears the box, so the user's choice survives a
    // change of face if the new one has it.
    FillCharsets(uint8_t(charsetBox_->currentData().toUInt()));
    UpdateSample();
}

void TFontDialog::FillCharsets(uint8_t wanted) {
    const QString face = ListedFace();
    std::vector<TFontCharset> charsets = FontCharsets(face.toStdString());
    // A face the list does not know keeps the character set it came with.
    if (charsets.empty()) charsets.push_back(TFontCharset{wanted, FontCharsetName(wanted)});
    charsetBox_->clear();
    for (const TFontCharset& charset : charsets) charsetBox_->addItem(FontDialogText(charset.Name), charset.Charset);
    // If 204 was wanted and the new face covers just Latin, findData gives -1 and the first row,
    // set 0, is selected.
    charsetBox_->setCurrentIndex(std::max(0, charsetBox_->findData(wanted)));
}

// Draws from Choice, so the sample shows the values OK would return. The character set plays no
// part, which is why charsetBox_ has no connection here.
void TFontDialog::UpdateSample() {
    const TFontChoice choice = Choice();
    QFont font(FontDialogText(choice.Name));
    // The size may lie outside the limits while it is being edited; 0 is drawn as 1, as Qt refuses
    // point sizes of 0 or less.
    font.setPointSize(std::clamp(choice.Size, kFontMinSize, kFontMaxSize));
    font.setBold(choice.Style & 1);
    font.setItalic(choice.Style & 2);
    font.setUnderline(choice.Style & kFontUnderline);
    font.setStrikeOut(choice.Style & kFontStrikeOut);
    sample_->setFont(font);
    const uint32_t rgb = ColorToRGB(choice.Color);
    sample_->setStyleSheet(QString("color: rgb(%1, %2, %3)").arg(GetRValue(rgb)).arg(GetGValue(rgb)).arg(GetBValue(rgb)));
}

// Starts from a copy of start_, so whatever the dialog does not edit comes back unchanged. It may
// be called at any time, even with unfinished input.
TFontChoice TFontDialog::Choice() const {
    TFontChoice choice = start_;
    const QString face = ListedFace();
    choice.Name = (face.isEmpty() ? faceEdit_->text() : face).toStdString();
    bool number = false;
    const int size = sizeBox_->currentText().toInt(&number);
    // Text that is no number, such as an empty field, keeps the start size; the range is left to
    // accept.
    if (number) choice.Size = size;
    // No selected row is -1 and counts as the regular style, 0.
    uint8_t style = uint8_t(std::max(0, styleList_->currentRow()) & kFontStyleBits);
    if (start_.Options & fdEffects) {
        style |= (strikeOutBox_->isChecked() ? kFontStrikeOut : 0) | (underlineBox_->isChecked() ? kFontUnderline : 0);
        choice.Color = colorBox_->currentData().toUInt();
    } else {
        // Without fdEffects the user has no say in the effects, so underline, strikeout and colour
        // stay as they came.
        style |= start_.Style & (kFontStrikeOut | kFontUnderline);
    }
    choice.Style = style;
    // Worked out anew, since the start's pitch belongs to the start's face.
    choice.Pitch = QFontInfo(QFont(FontDialogText(choice.Name))).fixedPitch() ? 2 : 1;
    choice.Charset = uint8_t(charsetBox_->currentData().toUInt());
    return choice;
}

// OK ends here. A failed check reports, moves the focus to the field at fault and returns, which
// keeps the dialog open; the base class closes it after both have passed.
void TFontDialog::accept() {
    // Without fdForceFontExist an unlisted name is accepted and returned as typed.
    if ((start_.Options & fdForceFontExist) && ListedFace().isEmpty()) {
        AppMessageBox("Шрифт с таким именем не найден. Выберите шрифт из списка.", MB_OK | MB_ICONWARNING);
        faceEdit_->setFocus();
        return;
    }
    bool number = false;
    const int size = sizeBox_->currentText().toInt(&number);
    if (!number || size < kFontMinSize || size > kFontMaxSize) {
        AppMessageBox("Размер шрифта должен лежать в пределах от 1 до 1638.", MB_OK | MB_ICONWARNING);
        sizeBox_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace korvo
