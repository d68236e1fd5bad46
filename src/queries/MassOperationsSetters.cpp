// The settings of the attribute setters: the value (a reference-book value
// or an entered text) and the precision dialog of area and perimeter.
#include <QFontMetrics>

#include "explorer/RefBookValueEditors.h"
#include "model/SemTables.h"
#include "platform/UIServices.h"
#include "queries/MassOperationsForms.h"

namespace korvo {

namespace {

// Lets the user set up an attribute setter through dialogs. Each Configure asks for one setting,
// stores it only after confirmation and returns false on cancel, which leaves the setter as it
// was. A value comes from the reference-book editor when the field has a reference book, otherwise
// from a text prompt. A precision comes from AskFloatPrecision, which runs the form modally and
// reads the chosen entry back.
constexpr int32_t kMaxFloatDecimals = 8;
constexpr int32_t kDefaultFloatDecimals = 2;

// Dialog units of a font: a quarter of the average letter width across, an
// eighth of the letter height down.
struct TDialogUnits {
    explicit TDialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Rounds the advance of the 52 letters to the nearest whole pixel per letter: 390 gives
        // 390 / 26 = 15, then (15 + 1) / 2 = 8 for a true average of 7.5.
        averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        height = metrics.height();
    }
    // Multiplying before the integer division keeps the fraction: with an average width of 7, 50
    // units give 350 / 4 = 87, while 7 / 4 first would give only 50.
    int X(int units) const { return units * averageWidth / 4; }
    int Y(int units) const { return units * height / 8; }
    int averageWidth;
    int height;
};

} // namespace

bool TSetFieldValue::Configure() {
    const TFieldInfo* field = Table->GetFieldInfos().FindByName(FieldName);
    // A field that is not found takes the text prompt too, so the code below must not use the
    // pointer there.
    if (field && field->HasRefBook()) {
        TRefBookValueEditor editor(*field, Table->GetNameSpace());
        // The editor works on a copy, so cancelling cannot alter the stored value.
        Variant value = Value;
        if (!editor.Edit(Table->GetNameSpace(), value)) return false;
        SetValue(value, Table->ValueToDisplayText(field, value));
        return true;
    }
    std::string text = Value.IsEmptyOrNull() ? std::string() : Value.AsString();
    if (!UIServices().InputBox(0, "Введите значение:", "Заполнение значением", text)) return false;
    SetValue(Variant(text), text);
    return true;
}

bool TSetFloatValue::Configure() {
    int32_t decimals = Decimals;
    if (!AskFloatPrecision(decimals)) return false;
    SetDecimals(decimals);
    return true;
}

TFloatPrecisionForm::TFloatPrecisionForm(QWidget* parent) : TExForm(parent) {
    setObjectName("FloatPrecisionForm");
    setWindowTitle(QStringLiteral("Настройка точности"));
    const TDialogUnits du(font());
    PromptLabel = new QLabel(QStringLiteral("Укажите точность"), this);
    PromptLabel->setWordWrap(true);
    PromptLabel->setGeometry(du.X(8), du.Y(8), du.X(164), PromptLabel->heightForWidth(du.X(164)));
    DecimalsBox = new QComboBox(this);
    DecimalsBox->setEditable(false);
    // The text shows as many zeros as decimals: entry 0 reads "0." and entry 3 reads "0.000". The
    // order matters, since AskFloatPrecision uses the index itself as the number.
    for (int32_t i = 0; i <= kMaxFloatDecimals; ++i)
        DecimalsBox->addItem(QStringLiteral("0.") + QString(i, QLatin1Char('0')));
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first free row and 5
    // is the gap.
    DecimalsBox->setGeometry(du.X(8), PromptLabel->geometry().bottom() + 1 + 5, du.X(164),
                             DecimalsBox->sizeHint().height());
    const int buttonsTop = DecimalsBox->geometry().bottom() + 1 + 15;
    OkButton = NewNamedButton(this, "OkButton", "Ok");
    CancelButton = NewNamedButton(this, "CancelButton", "Отмена");
    OkButton->setGeometry(du.X(38), buttonsTop, du.X(50), du.Y(14));
    CancelButton->setGeometry(du.X(92), buttonsTop, du.X(50), du.Y(14));
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    setFixedSize(du.X(180), OkButton->geometry().bottom() + 1 + 13);
    SetFormPosition(this, poScreenCenter);
}

bool AskFloatPrecision(int32_t& decimals) {
    TFloatPrecisionForm form;
    form.DecimalsBox->setCurrentIndex(decimals >= 0 && decimals <= kMaxFloatDecimals ? decimals
                                                                                       : kDefaultFloatDecimals);
    if (form.ShowModal() != mrOk) return false;
    // Written only after Ok; on cancel the caller's number stays untouched.
    decimals = form.DecimalsBox->currentIndex();
    return true;
}

} // namespace korvo
