// The small modal forms of the standard property editors: the text form
// (a memo of lines) and the date-time form (a date or time picker). Their OK
// buttons close them with the OK result. Main thread only.
#pragma once

#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "platform/Variant.h"

class QVBoxLayout;

namespace korvo {

// A row of the two buttons at the bottom right of layout: ok is the default
// button and ends the modal run with the OK result, cancel with Cancel.
void AddModalButtons(TExForm& form, QVBoxLayout& layout, QPushButton* ok, QPushButton* cancel);

// "Текст": TextMemo, "ОК" and "Отказ".
class TEditTextForm : public TExForm {
    Q_OBJECT
public:
    explicit TEditTextForm(QWidget* parent = nullptr);

    std::vector<std::string> Lines() const;
    void SetLines(const std::vector<std::string>& lines);

    QPlainTextEdit* TextMemo;
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

enum class TDateTimeKind { dtkDate, dtkTime };

// "Дата/Время": Picker, "&OK" and "&Отмена".
class TFormDateTime : public TExForm {
    Q_OBJECT
public:
    explicit TFormDateTime(QWidget* parent = nullptr);

    // The picker shows and edits the date or the time of its value.
    void SetKind(TDateTimeKind kind);
    TDateTimeKind Kind() const noexcept { return kind_; }
    // The picker's date and time (days since 30.12.1899).
    TDateTime Value() const;
    void SetValue(TDateTime value);

    QDateTimeEdit* Picker;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    TDateTimeKind kind_ = TDateTimeKind::dtkDate;
};

} // namespace korvo
