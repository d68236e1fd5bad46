// The number edit and its error indicator (see GraphicComponents.h).
// Invariant: Value holds the last valid number, rounded to Precision, and
// nothing reacts to text changes while Updating is set.
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "base/ZeSysUtils.h"
#include "baseui/GraphicComponents.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// An absolute margin for the limit checks in Validate; it does not scale with the numbers
// compared.
constexpr double kFloatEditTolerance = 1e-14;
constexpr int kFloatEditMaxPrecision = 18;
// The edit's bevel and the frame around its text area.
constexpr int kFloatEditBevelWidth = 1;
constexpr int kFloatEditFrameWidth = 2;

// Sets a flag for a scope and restores the old value.
class TFloatEditUpdating {
public:
    // Keeping the old value, not just clearing the flag, means an inner guard cannot switch the
    // reactions back on while an outer one is still active.
    explicit TFloatEditUpdating(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TFloatEditUpdating() { flag_ = old_; }
    TFloatEditUpdating(const TFloatEditUpdating&) = delete;
    TFloatEditUpdating& operator=(const TFloatEditUpdating&) = delete;

private:
    bool& flag_;
    bool old_;
};

char FloatEditUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether text holds placeholder (upper-case ASCII) at pos, in any letter case.
bool FloatEditPlaceholderAt(std::string_view text, size_t pos, std::string_view placeholder) {
    // Needs pos <= text.size(); beyond that the unsigned subtraction would wrap and the loop would
    // read past the end.
    if (text.size() - pos < placeholder.size()) return false;
    for (size_t i = 0; i < placeholder.size(); ++i)
        if (FloatEditUpperAscii(text[pos + i]) != placeholder[i]) return false;
    return true;
}

QImage MakeFloatEditErrorImage() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0x20, 0x20));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 3, 2, 7));
    painter.drawRect(QRectF(7, 11, 2, 2));
    return image;
}

} // namespace

const QImage& FloatEditErrorImage() {
    static const QImage image = MakeFloatEditErrorImage();
    return image;
}

// ---- TFloatEditIndicator --------------------------------------------------------------

TFloatEditIndicator::TFloatEditIndicator(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::ArrowCursor);
    hide();
}

void TFloatEditIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), FloatEditErrorImage());
}

// ---- TFloatEdit ----------------------------------------------------------------------------

TFloatEdit::TFloatEdit(QWidget* parent) : QLineEdit(parent) {
    // The order must follow the codes of Validate, since ErrorText picks templates_[code - 1].
    templates_ = {"Введенное значение не является числом", "Число должно быть больше или равно нулю",
                  "Введенное число \"%TEXTVALUE%\" меньше допустимого значения \"%MINVALUE%\"",
                  "Введенное число \"%TEXTVALUE%\" больше допустимого значения \"%MAXVALUE%\""};
    const QColor text = palette().color(QPalette::Text);
    normalFontColor_ = RGB(uint8_t(text.red()), uint8_t(text.green()), uint8_t(text.blue()));
    indicator_ = new TFloatEditIndicator(this);
    // textChanged also fires for setText, so the flag is what tells the user's edits from the
    // control's own rewriting.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!updating_) Change();
    });
    PlaceIndicator();
    WriteTextUpdating();
}

// Parses the current text instead of returning value_, so it needs text that is a number; Change
// tests IsValid before calling it.
double TFloatEdit::Value() const {
    return RoundValue(StrToFloatInvariant(Trim(text().toStdString())));
}

// Does not reach onChange_, because the guard lasts for the whole call. The error state is
// therefore refreshed here by hand.
void TFloatEdit::SetValue(double value) {
    const TFloatEditUpdating updating(updating_);
    // Valid text is left as it is when the new value is within half a unit of the last digit. At
    // precision 2 the threshold is 0.005: with 1.23 held, 1.234 changes nothing and 1.236 is
    // written as 1.24. The negated comparison also makes a NaN return here.
    if (IsValid() && !(std::fabs(value - value_) > 0.5 * std::pow(10.0, -precision_))) return;
    value_ = RoundValue(value);
    setModified(false);
    WriteText();
    UpdateErrorState();
}

void TFloatEdit::SetMinValue(double value) {
    minValue_ = value;
    UpdateErrorState();
}

void TFloatEdit::SetMaxValue(double value) {
    maxValue_ = value;
    UpdateErrorState();
}

void TFloatEdit::SetOptions(TFloatEditorOptions options) {
    options_ = options;
    // UpdateErrorState touches the indicator and the colour only while their options are on, so
    // switching an option off has to undo its effect here. The colour is reset only if it is still
    // the error colour, which spares one set by other means.
    if (!HasOption(feoShowErrorIndicatorOnError)) indicator_->hide();
    if (!HasOption(feoChangeTextColorOnError) && FontColor() == ColorToRGB(errorFontColor_))
        SetFontColor(normalFontColor_);
    UpdateErrorState();
}

void TFloatEdit::SetPrecision(int value) {
    value = std::clamp(value, 0, kFloatEditMaxPrecision);
    if (value == precision_) return;
    precision_ = value;
    // Digits dropped here do not come back: 1.2346 cut to precision 2 becomes 1.23, and raising
    // the precision to 4 again keeps 1.23.
    value_ = RoundValue(value_);
    // Text that is not a number stays for the user to correct. Text that is a number but breaks a
    // limit is replaced by value_, the last valid one.
    if (Validate() != kFloatNotNumber) WriteTextUpdating();
}

void TFloatEdit::SetTruncZeros(bool value) {
    if (value == truncZeros_) return;
    truncZeros_ = value;
    if (Validate() != kFloatNotNumber) WriteTextUpdating();
}

void TFloatEdit::SetIsSigned(bool value) {
    if (value == isSigned_) return;
    isSigned_ = value;
    if (Validate() != kFloatNotNumber) WriteTextUpdating();
}

TColor TFloatEdit::FontColor() const {
    const QColor text = palette().color(QPalette::Text);
    return RGB(uint8_t(text.red()), uint8_t(text.green()), uint8_t(text.blue()));
}

void TFloatEdit::SetFontColor(TColor color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Text, QColorOf(color));
    setPalette(colors);
}

// The first failed test decides the code: number, sign, then the limits. The tests use the rounded
// number, so at precision 2 an unsigned edit accepts -0.004, which rounds to zero.
int TFloatEdit::Validate() const {
    double number = 0;
    if (!TryStrToFloatInvariant(Trim(text().toStdString()), number)) return kFloatNotNumber;
    const double v = RoundValue(number);
    if (!isSigned_ && v < 0 && std::fabs(v) > kFloatEditTolerance) return kFloatSigned;
    // The plain checks forgive a difference within the tolerance, while the strict ones below
    // demand a distance from the limit. With a maximum of 10, the plain check accepts 10 and the
    // strict one rejects it.
    if (HasOption(feoCheckMinValue) && std::fabs(v - minValue_) > kFloatEditTolerance && v < minValue_)
        return kFloatLessMin;
    if (HasOption(feoCheckMaxValue) && std::fabs(v - maxValue_) > kFloatEditTolerance && v > maxValue_)
        return kFloatLargeMax;
    if (HasOption(feoStrictCheckMinValue) && v < minValue_ + kFloatEditTolerance) return kFloatLessMin;
    if (HasOption(feoStrictCheckMaxValue) && v > maxValue_ - kFloatEditTolerance) return kFloatLargeMax;
    return kFloatValid;
}

std::string TFloatEdit::ErrorText() const {
    const int code = Validate();
    // The empty result also clears the indicator's tooltip in UpdateErrorState.
    if (code == kFloatValid) return {};
    const std::string& pattern = templates_[size_t(code - 1)];
    // One pass, so that a replacement is never searched again.
    const struct {
        std::string_view Name;
        std::string Value;
    } placeholders[] = {{"%TEXTVALUE%", Trim(text().toStdString())},
                        {"%VALUE%", FormatValue(value_)},
                        {"%MINVALUE%", FormatValue(minValue_)},
                        {"%MAXVALUE%", FormatValue(maxValue_)}};
    std::string result;
    for (size_t pos = 0; pos < pattern.size();) {
        bool replaced = false;
        if (pattern[pos] == '%') {
            for (const auto& placeholder : placeholders) {
                if (!FloatEditPlaceholderAt(pattern, pos, placeholder.Name)) continue;
                result += placeholder.Value;
                pos += placeholder.Name.size();
                replaced = true;
                break;
            }
        }
        // A percent sign that starts no known placeholder is copied like any other character, so
        // "100%" in a template survives.
        if (!replaced) result += pattern[pos++];
    }
    return result;
}

void TFloatEdit::CheckValue() const {
    if (!IsValid()) throw EConvertError(ErrorText());
}

double TFloatEdit::RoundValue(double value) const {
    return RoundFraction(precision_, value);
}

// With truncZeros_ the general format drops trailing zeros, otherwise the fixed format pads to the
// precision. At precision 3, and with a point as separator, 2.5 gives "2.5" or "2.500".
std::string TFloatEdit::FormatValue(double value) const {
    if (truncZeros_)
        return FloatToStrF(RoundValue(value), TFloatFormat::ffGeneral, 18, std::max(precision_, 1),
                           UserFormatSettings());
    return FloatToStrF(value, TFloatFormat::ffFixed, 18, precision_, UserFormatSettings());
}

void TFloatEdit::WriteText() {
    setText(QString::fromStdString(FormatValue(value_)));
}

// The guard keeps the new text from reaching Change, so the error state is updated here instead,
// after the text is in place because Validate reads it.
void TFloatEdit::WriteTextUpdating() {
    {
        const TFloatEditUpdating updating(updating_);
        WriteText();
    }
    UpdateErrorState();
}

void TFloatEdit::UpdateErrorState() {
    const bool valid = IsValid();
    if (HasOption(feoShowErrorIndicatorOnError)) {
        indicator_->setToolTip(QString::fromStdString(ErrorText()));
        indicator_->setVisible(!valid);
    }
    // Written in both cases so that a corrected text gets its normal colour back. While the option
    // is on, a different colour given to SetFontColor lasts only until the next call.
    if (HasOption(feoChangeTextColorOnError)) SetFontColor(valid ? normalFontColor_ : errorFontColor_);
}

// Fits a square at the right end, sized by the height. For an edit of 100 by 24, side is 20, left
// 78 and top 1, so the indicator lands at (80, 3) with a size of 18 by 18.
void TFloatEdit::PlaceIndicator() {
    const int side = height() - 4 * kFloatEditBevelWidth;
    const int left = width() - height() + 2;
    const int top = height() / 2 - side / 2 - kFloatEditBevelWidth;
    indicator_->setGeometry(left + kFloatEditFrameWidth, top + kFloatEditFrameWidth, side - 2, side - 2);
}

// Invalid text leaves value_ at the last valid number, yet onChange_ still runs. A handler should
// test IsValid before it calls Value. The error state is already current by then.
void TFloatEdit::Change() {
    if (IsValid()) value_ = Value();
    UpdateErrorState();
    if (onChange_) onChange_(this);
}

void TFloatEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Focus that leaves the window or goes to a popup has not left the field.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    const TFloatEditUpdating updating(updating_);
    // Brings the typed text into the standard format on leaving, for example "2" to "2.00" at
    // precision 2 without truncZeros_. Invalid text stays visible, and the guard keeps onChange_
    // quiet.
    if (IsValid()) WriteText();
}

void TFloatEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceIndicator();
}

} // namespace korvo
