// The form in which the administrator writes a message that the data server
// sends to every connected user: a memo prefilled with a polite request to
// end the work, "Ок" and "Отмена".
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"

namespace korvo {

class TBroadcastMessageForm : public TExForm {
    Q_OBJECT
public:
    explicit TBroadcastMessageForm(QWidget* parent = nullptr);

    QPlainTextEdit* Memo;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // The memo's lines joined by CR LF.
    std::string MemoText() const;
};

// Shows the form; true with the memo's text on "Ок".
bool QueryBroadcastMessage(std::string& text);

} // namespace korvo
