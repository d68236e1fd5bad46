// The page setup dialog: its controls, the refresh that brings them in
// line with the page setup, and the handlers of the user's changes.
#include "layouts/PageSetupForms.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "base/ZeSysUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Kind does double duty: it is the button's slot in FormatRButtons and the "tag" that the click
// handler stores as the page format.
struct TFormatRadio {
    uint8_t Kind;
    const char* Name;
    const char* Text;
};

// In the order they are shown.
constexpr std::array<TFormatRadio, 6> kFormatRadios{{
    {zepfStandard, "FormatStandardRButton", "Стандартный"},
    {zepfMetric, "FormatMetricRButton", "Метрический (ISO)"},
    {zepfEngineering, "FormatEngineeringRButton", "Инженерный (ANSI)"},
    {zepfArchitectural, "FormatArchitecturalRButton", "Архитектурный (ANSI)"},
    {zepfFromPrinter, "FormatPrinterRButton", "По принтеру"},
    {zepfCustom, "FormatCustomRButton", "Произвольный"},
}};

QString PageSetupText(const char* text) { return QString::fromUtf8(text); }

// Millimetres in the user's float form.
QString MillimetresText(double metres) {
    // Lengths are kept in metres and shown in millimetres: 0.21 is shown as 210.
    return QString::fromStdString(FloatToStr(metres * 1000, UserFormatSettings()));
}

} // namespace

// The longer side gets the full half-height of the inset box and the other is scaled to it. For a
// 120 x 120 client and a 0.21 x 0.297 page the centre is 60 and h is 56; halfX rounds from 39.6 to
// 40, giving (20, 4, 100, 116).
TRect PageSampleRect(const TRect& client, double sizeX, double sizeY) {
    if (sizeX <= 0 || sizeY <= 0) return {};
    const TRect area{client.Left + 4, client.Top + 4, client.Right - 4, client.Bottom - 4};
    const int cx = (area.Left + area.Right) / 2, cy = (area.Top + area.Bottom) / 2;
    const int h = (area.Bottom - area.Top) / 2;
    const int halfX = sizeY > sizeX ? int(std::lround(sizeX * h / sizeY)) : h;
    const int halfY = sizeY > sizeX ? h : int(std::lround(sizeY * h / sizeX));
    // A box of 8 pixels or less leaves no half-height, and a very narrow page can round to
    // nothing: 1:1000 with h = 56 gives 0. The empty result tells SampleBoxPaint to draw nothing.
    if (halfX <= 0 || halfY <= 0) return {};
    return {cx - halfX, cy - halfY, cx + halfX, cy + halfY};
}

TPageSetupForm::TPageSetupForm(QWidget* parent) : TExForm(parent) {
    setObjectName("PageSetupForm");
    setWindowTitle(PageSetupText("Параметры макетного листа"));

    OrientationRGroup = new QGroupBox(PageSetupText(" &Ориентация"), this);
    PortraitRButton = new QRadioButton(PageSetupText("Книжная"), OrientationRGroup);
    LandscapeRButton = new QRadioButton(PageSetupText("Альбомная"), OrientationRGroup);
    auto* orientationLayout = new QVBoxLayout(OrientationRGroup);
    orientationLayout->addWidget(PortraitRButton);
    orientationLayout->addWidget(LandscapeRButton);

    SizeGroup = new QGroupBox(PageSetupText(" &Размер"), this);
    auto* sizeLayout = new QGridLayout(SizeGroup);
    int row = 0;
    // The loop follows the display order, but each button is filed under its kind, so Refresh can
    // find it by page format.
    for (const TFormatRadio& radio : kFormatRadios) {
        auto* button = new QRadioButton(PageSetupText(radio.Text), SizeGroup);
        button->setObjectName(radio.Name);
        button->setProperty("tag", int(radio.Kind));
        FormatRButtons[radio.Kind] = button;
        sizeLayout->addWidget(button, row++, 0, 1, 2);
        // The clicked signal comes from the user's action and not from setChecked, so Refresh can
        // check a button without starting this handler.
        connect(button, &QRadioButton::clicked, this, [this, button] { FormatStandardRButtonClick(button); });
    }
    FormatCombo = new QComboBox(SizeGroup);
    sizeLayout->addWidget(FormatCombo, row++, 0, 1, 2);
    SizeXLabel = new QLabel(PageSetupText("Ширина:"), SizeGroup);
    SizeXEdit = new QLineEdit(SizeGroup);
    SizeYLabel = new QLabel(PageSetupText("Высота:"), SizeGroup);
    SizeYEdit = new QLineEdit(SizeGroup);
    sizeLayout->addWidget(SizeXLabel, row, 0);
    sizeLayout->addWidget(SizeXEdit, row++, 1);
    sizeLayout->addWidget(SizeYLabel, row, 0);
    sizeLayout->addWidget(SizeYEdit, row++, 1);

    SampleGroup = new QGroupBox(PageSetupText(" Пример"), this);
    SampleBox = new QWidget(SampleGroup);
    SampleBox->setMinimumSize(120, 120);
    // The form paints the sample itself by catching the box's paint event in eventFilter, so a
    // plain QWidget is enough.
    SampleBox->installEventFilter(this);
    auto* sampleLayout = new QVBoxLayout(SampleGroup);
    sampleLayout->addWidget(SampleBox);

    OKButton = new QPushButton(PageSetupText("OK"), this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(PageSetupText("Отмена"), this);
    connect(OKButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    auto* left = new QVBoxLayout;
    left->addWidget(OrientationRGroup);
    left->addWidget(SampleGroup, 1);
    auto* groups = new QHBoxLayout;
    groups->addLayout(left);
    groups->addWidget(SizeGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(PortraitRButton, &QRadioButton::clicked, this, [this] { OrientationRGroupClick(); });
    connect(LandscapeRButton, &QRadioButton::clicked, this, [this] { OrientationRGroupClick(); });
    // Unlike clicked and textEdited, currentIndexChanged is also emitted when code fills or clears
    // the list; the updating_ flag is what keeps Refresh from re-entering through it.
    connect(FormatCombo, &QComboBox::currentIndexChanged, this, [this] { FormatComboChange(); });
    connect(SizeXEdit, &QLineEdit::textEdited, this, [this] { SizeXEditChange(); });
    connect(SizeYEdit, &QLineEdit::textEdited, this, [this] { SizeYEditChange(); });
    // Leaving a field runs a full Refresh, which replaces the typed expression with its value:
    // "210*2" becomes 420.
    connect(SizeXEdit, &QLineEdit::editingFinished, this, [this] { SizeXEditExit(); });
    connect(SizeYEdit, &QLineEdit::editingFinished, this, [this] { SizeYEditExit(); });

    // Comes last because it ends in Refresh, which uses nearly all the controls made above.
    FormCreate();
}

TPageSetupForm::~TPageSetupForm() { FormDestroy(); }

void TPageSetupForm::FormCreate() {
    // The fixed kinds are taken as consecutive numbers from architectural to standard. The custom
    // kind gets no entries.
    for (uint8_t kind = zepfArchitectural; kind <= zepfStandard; ++kind) lists_[kind] = FixedPageFormats(kind);
    // The papers are read once and kept for the life of the form. With no current printer the list
    // is empty and its button is disabled below.
    lists_[zepfFromPrinter] = PrinterPageFormats(GetPrinterList().Current());
    FormatRButtons[zepfFromPrinter]->setEnabled(!lists_[zepfFromPrinter].empty());
    Refresh();
}

void TPageSetupForm::FormDestroy() {
    for (TPageFormatList& list : lists_) list.clear();
}

void TPageSetupForm::SetPageSetup(const TLayoutPrintParams& params) {
    CopyPageSetup(params, setup_);
    // The params hold the oriented size, while base_ is portrait. A landscape page of 0.297 x 0.21
    // gives a base of 0.21 x 0.297, which Refresh then orients again.
    base_ = OrientedPageSize({params.PageSizeX, params.PageSizeY}, params.PageOrientation);
    Refresh();
}

bool TPageSetupForm::GetPageSetup(TLayoutPrintParams& params) const {
    if (PageSetupBytes(params) == PageSetupBytes(setup_)) return false;
    CopyPageSetup(setup_, params);
    return true;
}

// Brings the controls and the derived size in line with setup_ and base_; the handlers change
// those two and then call this. typing is the field the user is in: its text is left alone, so
// that a half-typed expression is not overwritten.
void TPageSetupForm::Refresh(QLineEdit* typing) {
    if (updating_) return;
    // Filling the combo below emits change signals; while the flag is set the handlers return at
    // once and leave setup_ as it is.
    const bool wasUpdating = std::exchange(updating_, true);
    SampleBox->update();
    (setup_.PageOrientation == zepoLandscape ? LandscapeRButton : PortraitRButton)->setChecked(true);
    // A format number beyond the button array is shown as custom, which also keeps the array
    // accesses below in range; setup_ itself keeps its number.
    const uint8_t kind = setup_.PageFormat < FormatRButtons.size() ? setup_.PageFormat : uint8_t(zepfCustom);
    FormatRButtons[kind]->setChecked(true);
    // base_ is not touched for a custom page, so switching to custom starts from the size of the
    // format shown before.
    if (kind == zepfCustom) {
        FormatCombo->hide();
        FormatCombo->clear();
    } else {
        // Refilled only for another kind or an empty combo, so picking an entry does not rebuild
        // the list it was picked from.
        if (shownKind_ != kind || FormatCombo->count() == 0) {
            FormatCombo->clear();
            for (const TPageFormatEntry& entry : lists_[kind]) FormatCombo->addItem(QString::fromStdString(entry.Text));
        }
        FormatCombo->show();
        const TPageFormatList& list = lists_[kind];
        const int32_t index = setup_.PageFormatIndex;
        if (index >= 0 && size_t(index) < list.size()) {
            FormatCombo->setCurrentIndex(index);
            // The list entry wins over the size that came with the setup, so a listed format has
            // the list's dimensions.
            base_ = {list[size_t(index)].Width, list[size_t(index)].Height};
        } else {
            // An index the list lacks, such as a paper the current printer does not have, selects
            // nothing, and base_ keeps the size it had.
            FormatCombo->setCurrentIndex(-1);
        }
    }
    shownKind_ = kind;
    // Has to follow the branch above, which may have replaced base_. This is where the stored page
    // size is derived.
    const Geomet::TDPoint size = OrientedPageSize(base_, setup_.PageOrientation);
    setup_.PageSizeX = size.X;
    setup_.PageSizeY = size.Y;
    // The fields show the portrait base, so turning an A4 page to landscape leaves 210 and 297 in
    // place while the stored size is swapped.
    if (typing != SizeXEdit) SizeXEdit->setText(MillimetresText(base_.X));
    if (typing != SizeYEdit) SizeYEdit->setText(MillimetresText(base_.Y));
    updating_ = wasUpdating;
}

void TPageSetupForm::FormatStandardRButtonClick(QRadioButton* sender) {
    if (updating_) return;
    setup_.PageFormat = uint8_t(sender->property("tag").toInt());
    // An index has meaning only within its own kind's list, so a new kind starts at its first
    // entry.
    setup_.PageFormatIndex = 0;
    Refresh();
}

void TPageSetupForm::FormatComboChange() {
    // A negative index means no selection and must not be stored as a format.
    if (updating_ || FormatCombo->currentIndex() < 0) return;
    setup_.PageFormatIndex = FormatCombo->currentIndex();
    Refresh();
}

// baseLength refers to base_.X or base_.Y, so the assignment below changes the form's own state.
void TPageSetupForm::SizeEditChange(QLineEdit* edit, double& baseLength) {
    if (updating_) return;
    double value = 0;
    // Text that does not evaluate, as may happen in the middle of typing, leaves the last good
    // length in force.
    if (!EvalExpression(edit->text().toStdString(), value)) return;
    baseLength = value / 1000;
    // Custom must be set before Refresh; with a listed format still in place, Refresh would
    // overwrite the typed length with the list's. "210*2" gives 420 and so 0.42 metres.
    setup_.PageFormat = zepfCustom;
    Refresh(edit);
}

void TPageSetupForm::OrientationRGroupClick() {
    if (updating_) return;
    // Radio buttons with one parent exclude each other, so checking the portrait one is enough.
    // base_ is left alone; Refresh does the swap.
    setup_.PageOrientation = PortraitRButton->isChecked() ? zepoPortrait : zepoLandscape;
    Refresh();
}

void TPageSetupForm::SampleBoxPaint() {
    const QRect client = SampleBox->rect();
    // QRect's right and bottom are the last pixels inside, whereas TRect's edges lie one past
    // them: a 120-pixel box has right() = 119 and is passed as 120. The drawing below converts
    // back by subtracting 1.
    const TRect sample = PageSampleRect({client.left(), client.top(), client.right() + 1, client.bottom() + 1},
                                        setup_.PageSizeX, setup_.PageSizeY);
    if (sample.Right <= sample.Left || sample.Bottom <= sample.Top) return;
    QPainter painter(SampleBox);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(sample.Left, sample.Top), QPoint(sample.Right - 1, sample.Bottom - 1)));
}

bool TPageSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SampleBox && event->type() == QEvent::Paint) {
        SampleBoxPaint();
        // Returning true ends the event here, so the box does not go on to paint itself.
        return true;
    }
    return TExForm::eventFilter(watched, event);
}

} // namespace korvo
