// The text format dialog and the table window's action icons (see TextFormatForms.h).
#include "layouts/TextFormatForms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "baseui/ImageLists.h"
#include "figures/StdFigures.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Button ids equal the item index, 0 to 2, and are the very values stored in the format. Without
// explicit ids Qt would assign negative ones. The button group belongs to the box and goes with
// it.
QGroupBox* TextFormatRadioGroup(QWidget* parent, const char* caption, const std::array<const char*, 3>& items,
                                QButtonGroup*& group) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(items[size_t(i)]), box);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

// A value beyond the last button selects the last one: 7 checks button 2. Callers mask to four
// bits, so it is never negative.
void CheckTextFormatButton(QButtonGroup* group, int32_t nibble) {
    const int last = int(group->buttons().size()) - 1;
    group->button(std::min(int(nibble), last))->setChecked(true);
}

int32_t CheckedTextFormatButton(const QButtonGroup* group) {
    // checkedId is -1 when no button is checked; that counts as the first item.
    return std::max(group->checkedId(), 0);
}

} // namespace

TTextFormatForm::TTextFormatForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Формат текста"));
    HorAlignment = TextFormatRadioGroup(this, " Выравнивание по горизонтали: ", {"Слева", "По центру", "Справа"},
                                        HorGroup);
    HorAlignment->setObjectName("HorAlignment");
    VerAlignment = TextFormatRadioGroup(this, " Выравнивание по вертикали: ", {"Сверху", "По центру", "Снизу"},
                                        VerGroup);
    VerAlignment->setObjectName("VerAlignment");
    WordBreak = new QCheckBox(QString::fromUtf8("Переносить слова"), this);
    WordBreak->setObjectName("WordBreak");
    OK = new QPushButton("OK", this);
    OK->setDefault(true);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    auto* groups = new QHBoxLayout;
    groups->addWidget(HorAlignment);
    groups->addWidget(VerAlignment);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    // Takes over the nested layouts, which were created without a parent.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(WordBreak);
    layout->addLayout(buttons);
    // Comes last because it needs all the controls; it leaves one button checked in each group.
    LoadFormat(0);
}

// Bits 0-3 hold the horizontal choice, bits 4-7 the vertical one and bit 8 the word break. 274 =
// 256 + 16 + 2 means right, centred vertically, with word break.
void TTextFormatForm::LoadFormat(int32_t format) {
    CheckTextFormatButton(HorGroup, format & 15);
    CheckTextFormatButton(VerGroup, (format >> 4) & 15);
    WordBreak->setChecked((format & 256) != 0);
}

// Built from zero, so bits above 8 of a loaded format are not carried over, and a choice clamped
// on loading is saved as clamped.
int32_t TTextFormatForm::SaveFormat() const {
    int32_t format = CheckedTextFormatButton(HorGroup) | (CheckedTextFormatButton(VerGroup) << 4);
    if (WordBreak->isChecked()) format |= 256;
    return format;
}

// format is written only after OK; any other way of closing leaves it untouched and returns false.
bool EditTextFormat(int32_t& format) {
    TTextFormatForm form(DefaultOwnerWnd());
    form.LoadFormat(format);
    if (form.ShowModal() != mrOk) return false;
    format = form.SaveFormat();
    return true;
}

bool LoadTableFigureActionIcons(TImageList& images) {
    InitLayoutsResources();
    QImage bitmap;
    try {
        // Loaded before the list is cleared, so a failed load leaves images as it was. Only
        // EInvalidOperation turns into false; other exceptions reach the caller.
        bitmap = LoadBitmapResource("GRIDFIGURES_ACTION_ICONS");
    } catch (const EInvalidOperation&) {
        return false;
    }
    images.Clear();
    images.AddMasked(bitmap, QColor(128, 128, 0));
    return true;
}

} // namespace korvo
