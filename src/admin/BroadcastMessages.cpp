// The broadcast message form (see the header).
#include "admin/BroadcastMessages.h"

#include <QVBoxLayout>

#include <memory>

namespace korvo {

// Builds a small modal dialog with prefilled, editable text and hands that text to the caller. The
// buttons only set the modal result. QueryBroadcastMessage owns the form, runs it and reads the
// memo after an accepted close, while the form still exists.
TBroadcastMessageForm::TBroadcastMessageForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("BroadcastMessageForm");
    setWindowTitle(QString::fromUtf8("Разослать сообщение пользователям"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setPlainText(QString::fromUtf8("Сообщение от администратора:\n\nПросьба завершить работу с ГИС."));
    OkBtn = NewNamedButton(this, "OkButton", "Ок");
    CancelBtn = NewNamedButton(this, "CancelButton", "Отмена");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo);
    layout->addLayout(NewButtonRow({OkBtn, CancelBtn}));
    resize(420, 240);
    connect(OkBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

std::string TBroadcastMessageForm::MemoText() const {
    // toPlainText separates lines with a bare LF, so "a\nb" becomes "a\r\nb".
    return Memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

bool QueryBroadcastMessage(std::string& text) {
    const std::unique_ptr<TBroadcastMessageForm> form(new TBroadcastMessageForm(DefaultOwnerWnd()));
    // With any result other than mrOk the caller's text stays as it was.
    if (form->ShowModal() != mrOk) return false;
    text = form->MemoText();
    return true;
}

} // namespace korvo
