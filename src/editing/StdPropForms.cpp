// The text and date-time forms of the standard property editors.
#include "editing/StdPropForms.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/DateTime.h"

namespace korvo {

// Builds two modal dialogs in code, one for editing a list of strings and one for a date or a
// time, both ending in a shared OK and cancel row. The caller fills a dialog through its setter,
// runs it, and reads the value back once the modal result is OK. Values live in the Qt widgets
// themselves, so each getter converts whatever the widget holds at that moment.
void AddModalButtons(TExForm& form, QVBoxLayout& layout, QPushButton* ok, QPushButton* cancel) {
    layout.addLayout(NewButtonRow({ok, cancel}));
    QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.SetModalResult(mrOk); });
    QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.SetModalResult(mrCancel); });
}

TEditTextForm::TEditTextForm(QWidget* parent)
    : TExForm(parent), TextMemo(new QPlainTextEdit(this)), OkButton(new QPushButton(QString::fromUtf8("ОК"), this)),
      CancelButton(new QPushButton(QString::fromUtf8("Отказ"), this)) {
    setWindowTitle(QString::fromUtf8("Текст"));
    TextMemo->setObjectName("TextMemo");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextMemo);
    AddModalButtons(*this, *layout, OkButton, CancelButton);
    resize(360, 240);
}

std::vector<std::string> TEditTextForm::Lines() const {
    std::vector<std::string> lines;
    const QString text = TextMemo->toPlainText();
    // Splitting an empty text would give one empty string, so an empty memo is answered as no
    // lines. A list holding just one empty line therefore comes back empty.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

void TEditTextForm::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    // A line that itself contains a line break comes back from Lines as two.
    TextMemo->setPlainText(list.join('\n'));
}

TFormDateTime::TFormDateTime(QWidget* parent)
    : TExForm(parent), Picker(new QDateTimeEdit(this)), OkButton(new QPushButton(QString::fromUtf8("&OK"), this)),
      CancelButton(new QPushButton(QString::fromUtf8("&Отмена"), this)) {
    setWindowTitle(QString::fromUtf8("Дата/Время"));
    Picker->setObjectName("Picker");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Picker);
    AddModalButtons(*this, *layout, OkButton, CancelButton);
    // Goes through SetKind so that the picker's format and popup agree with kind_ from the start.
    SetKind(TDateTimeKind::dtkDate);
}

void TFormDateTime::SetKind(TDateTimeKind kind) {
    kind_ = kind;
    // Only the display changes: the picker keeps its whole date and time, so Value still includes
    // the part not shown.
    Picker->setDisplayFormat(kind == TDateTimeKind::dtkDate ? "dd.MM.yyyy" : "HH:mm:ss");
    Picker->setCalendarPopup(kind == TDateTimeKind::dtkDate);
}

TDateTime TFormDateTime::Value() const {
    const QDateTime value = Picker->dateTime();
    const QDate date = value.date();
    const QTime time = value.time();
    return EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                          time.msec());
}

void TFormDateTime::SetValue(TDateTime value) {
    DateParts date;
    TimeParts time;
    DecodeDateTime(value, date, time);
    Picker->setDateTime(QDateTime(QDate(date.Year, date.Month, date.Day),
                                  QTime(time.Hour, time.Minute, time.Second, time.Millisecond)));
}

} // namespace korvo
