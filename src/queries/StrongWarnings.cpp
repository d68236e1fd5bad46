// The strong warning dialog.
#include "queries/StrongWarnings.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace korvo {

// Builds a modal yes/no warning and reduces its answer to a bool. Each button sets a modal result,
// and ShowStrongWarning accepts only mrOk, so closing the window in another way counts as a
// refusal.
TStrongWarningForm::TStrongWarningForm(QWidget* parent) : TExForm(parent) {
    setObjectName("StrongWarningForm");
    auto* layout = new QVBoxLayout(this);
    WarningLabel = new QLabel(this);
    WarningLabel->setObjectName("WarningLabel");
    WarningLabel->setWordWrap(true);
    layout->addWidget(WarningLabel);
    YesButton = NewNamedButton(this, "YesButton", "Да");
    NoButton = NewNamedButton(this, "NoButton", "Нет");
    // With auto-default off, moving the focus to "Да" does not make it the default button: Enter
    // still goes to "Нет", and "Да" needs Space or a click.
    YesButton->setAutoDefault(false);
    NoButton->setDefault(true);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(YesButton);
    row->addWidget(NoButton);
    layout->addLayout(row);
    connect(YesButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(NoButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    SetFormPosition(this, poMainFormCenter);
}

void TStrongWarningForm::showEvent(QShowEvent* event) {
    TExForm::showEvent(event);
    NoButton->setFocus();
}

bool ShowStrongWarning(const std::string& caption, const std::string& text) {
    TStrongWarningForm form;
    form.setWindowTitle(QString::fromStdString(caption));
    form.WarningLabel->setText(QString::fromStdString(text));
    return form.ShowModal() == mrOk;
}

} // namespace korvo
