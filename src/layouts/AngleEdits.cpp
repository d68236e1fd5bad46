// The angle edit (see the header).
#include "layouts/AngleEdits.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <cassert>
#include <numbers>

#include "geometry/GeometTexts.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {


// The list items in their order, with the notation each stands for.
struct TViewTypeItem {
    const char* Text;
    TAngleViewType Type;
};
// The type travels as item data, so this order need not follow the enum's. The constructor selects
// the last entry, which makes avtDegree the starting notation.
constexpr std::array<TViewTypeItem, 3> kViewTypeItems{{
    {"Градусы (дес.)", avtDecimalDegree},
    {"Радианы", avtRadian},
    {"Градусы", avtDegree},
}};

// The list's width: its widest item and 30 pixels (108 when it is empty).
int ViewTypeBoxWidth(const QComboBox& box) {
    if (box.count() == 0) return 108;
    const QFontMetrics metrics(box.font());
    int widest = 0;
    for (int i = 0; i < box.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box.itemText(i)));
    return widest + 30;
}

TFloatEdit* NewAngleNumberEdit(QWidget* parent, const char* name) {
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(name);
    edit->SetPrecision(14);
    return edit;
}

} // namespace

TCustomAngleEdit::TCustomAngleEdit(QWidget* parent)
    : QWidget(parent), decimalEdit_(NewAngleNumberEdit(this, "DecimalDegreeEdit")),
      degreeEdit_(new QLineEdit(this)), radianEdit_(NewAngleNumberEdit(this, "RadianEdit")),
      viewTypeBox_(new QComboBox(this)), editorColor_(clWindow) {
    degreeEdit_->setObjectName("DegreeEdit");
    degreeEdit_->setInputMask(QString::fromUtf8("#000°00'00\";0"));
    viewTypeBox_->setObjectName("ViewTypeBox");
    for (const TViewTypeItem& item : kViewTypeItems)
        viewTypeBox_->addItem(QString::fromUtf8(item.Text), int(item.Type));
    viewTypeBox_->setCurrentIndex(int(kViewTypeItems.size()) - 1);
    WriteEdits(0, true, true, true);

    for (TFloatEdit* edit : {decimalEdit_, radianEdit_})
        edit->SetOnChange([this](QObject*) { VisibleEditChanged(); });
    // textEdited reports typing but not setText, so filling this edit from code does not come back
    // as a change.
    connect(degreeEdit_, &QLineEdit::textEdited, this, [this] { VisibleEditChanged(); });
    connect(viewTypeBox_, &QComboBox::currentIndexChanged, this, [this] { ViewTypeChanged(); });
    // The index was set before the signal was connected, so the first hiding and placing of the
    // edits has to be asked for here.
    ViewTypeChanged();
    setFixedHeight(viewTypeBox_->sizeHint().height());
}

QLineEdit* TCustomAngleEdit::EditOf(TAngleViewType type) const {
    switch (type) {
    case avtDecimalDegree:
        return decimalEdit_;
    case avtRadian:
        return radianEdit_;
    default:
        return degreeEdit_;
    }
}

QLineEdit* TCustomAngleEdit::VisibleEdit() const {
    return EditOf(ViewType());
}

double TCustomAngleEdit::AsRadian() const {
    switch (ViewType()) {
    case avtDecimalDegree:
        // CheckValue comes first because VisibleEditValid relies on its exception to tell bad text
        // from a number.
        decimalEdit_->CheckValue();
        return decimalEdit_->Value() / Geomet::kDegreesPerRadian;
    case avtRadian:
        radianEdit_->CheckValue();
        return radianEdit_->Value();
    default: {
        // QLineEdit::text() drops characters equal to the mask's blank, which is '0' here, so the
        // digits 100 would come back as 1; displayText() keeps them.
        std::string text = degreeEdit_->displayText().toStdString();
        std::replace(text.begin(), text.end(), ' ', '0');
        return Geomet::StrToAngle(text);
    }
    }
}

void TCustomAngleEdit::SetAsRadian(double value) {
    WriteEdits(value, true, true, true);
    // WriteEdits mutes VisibleEditChanged, so a list disabled by earlier bad text has to be
    // enabled again here.
    UpdateBoxEnabled();
}

double TCustomAngleEdit::AsDegree() const {
    return AsRadian() * Geomet::kDegreesPerRadian;
}

void TCustomAngleEdit::SetAsDegree(double value) {
    SetAsRadian(value / Geomet::kDegreesPerRadian);
}

// The flag keeps VisibleEditChanged from answering these writes. Its old value is put back rather
// than cleared, so that a nested call does not end the muting of the outer one.
void TCustomAngleEdit::WriteEdits(double value, bool decimal, bool degree, bool radian) {
    const bool wasUpdating = updating_;
    updating_ = true;
    if (decimal) decimalEdit_->SetValue(value * Geomet::kDegreesPerRadian);
    if (degree)
        degreeEdit_->setText(QString::fromStdString(
            Geomet::AngleToDMSStr(true, Geomet::TAngleFormat(angleFormat_), value)));
    if (radian) radianEdit_->SetValue(value);
    updating_ = wasUpdating;
}

bool TCustomAngleEdit::VisibleEditValid() const {
    try {
        AsRadian();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The list is locked while the visible text is unreadable: the hidden edits still hold the last
// readable angle, and switching would show that one in place of what was typed.
void TCustomAngleEdit::UpdateBoxEnabled() {
    viewTypeBox_->setEnabled(isEnabled() && VisibleEditValid());
}

// With 180 typed into the decimal edit the flags are false, true, true: the radian edit gets about
// 3.14159, and the edit being typed in is left alone, so its text is not reformatted under the
// cursor.
void TCustomAngleEdit::VisibleEditChanged() {
    if (updating_) return;
    const bool valid = VisibleEditValid();
    viewTypeBox_->setEnabled(isEnabled() && valid);
    if (valid) {
        const TAngleViewType type = ViewType();
        WriteEdits(AsRadian(), type != avtDecimalDegree, type != avtDegree, type != avtRadian);
    }
    // Runs for unreadable text too, so a handler that calls AsRadian must expect its exception.
    if (onChange_) onChange_(this);
}

TAngleViewType TCustomAngleEdit::ViewType() const {
    const int index = viewTypeBox_->currentIndex();
    return index < 0 ? avtDegree : TAngleViewType(viewTypeBox_->itemData(index).toInt());
}

// A value missing from the list makes findData return -1, which clears the selection, and ViewType
// then reports avtDegree.
void TCustomAngleEdit::SetViewType(TAngleViewType value) {
    viewTypeBox_->setCurrentIndex(viewTypeBox_->findData(int(value)));
}

void TCustomAngleEdit::ViewTypeChanged() {
    const QLineEdit* visible = VisibleEdit();
    for (QLineEdit* edit : Edits())
        edit->setVisible(edit == visible);
    // PlaceChildren sizes just the visible edit, so the one newly shown needs its geometry after a
    // switch.
    PlaceChildren();
    if (!updating_ && onViewChange_) onViewChange_(this);
}

void TCustomAngleEdit::SetAngleFormat(uint8_t value) {
    angleFormat_ = value;
    try {
        // AsRadian is evaluated before anything is written, so a failure leaves the three edits as
        // they were, while the new format stays stored for the next rewrite.
        WriteEdits(AsRadian(), false, true, false);
    } catch (const Exception&) {
        // The visible edit holds no angle: nothing to rewrite from.
    }
}

void TCustomAngleEdit::SetPrecision(int value) {
    decimalEdit_->SetPrecision(value);
    radianEdit_->SetPrecision(value);
}

void TCustomAngleEdit::SetDistance(int32_t value) {
    assert(value >= 0 && "the gap of an angle edit is never negative");
    distance_ = value;
    PlaceChildren();
}

void TCustomAngleEdit::SetViewTypeBoxVisible(bool value) {
    boxVisible_ = value;
    viewTypeBox_->setVisible(value);
    PlaceChildren();
}

void TCustomAngleEdit::SetReadOnly(bool value) {
    for (QLineEdit* edit : Edits())
        edit->setReadOnly(value);
}

void TCustomAngleEdit::SetEditorColor(TColor value) {
    editorColor_ = value;
    const auto paint = [value](QWidget* child) {
        QPalette palette = child->palette();
        palette.setColor(QPalette::Base, QColorOf(value));
        child->setPalette(palette);
    };
    for (QLineEdit* edit : Edits())
        paint(edit);
    paint(viewTypeBox_);
}

void TCustomAngleEdit::SetErrorTemplate(const std::string& value) {
    decimalEdit_->SetErrorTemplateNotNumber(value);
    radianEdit_->SetErrorTemplateNotNumber(value);
}

QSize TCustomAngleEdit::sizeHint() const {
    return {160, viewTypeBox_->sizeHint().height()};
}

// In a widget 160 pixels wide whose widest item takes 60, the list gets 90 and, with a gap of 3,
// the edit 67. A widget too narrow for both gives the edit width 0, not a negative one. A hidden
// list takes its gap away with it.
void TCustomAngleEdit::PlaceChildren() {
    const int boxWidth = boxVisible_ ? ViewTypeBoxWidth(*viewTypeBox_) : 0;
    const int editWidth = std::max(0, width() - (boxVisible_ ? boxWidth + distance_ : 0));
    VisibleEdit()->setGeometry(0, 0, editWidth, height());
    viewTypeBox_->setGeometry(width() - boxWidth, 0, boxWidth, height());
}

void TCustomAngleEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
}

void TCustomAngleEdit::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The list's height and item widths follow the font. The widths can change without a
        // resize event, so the children are placed explicitly.
        setFixedHeight(viewTypeBox_->sizeHint().height());
        PlaceChildren();
    } else if (event->type() == QEvent::EnabledChange) {
        UpdateBoxEnabled();
    }
}

} // namespace korvo
