// The strong yes/no confirmation that guards operations over many objects:
// "Нет" has the focus at start, so that Enter does not confirm by chance.
#pragma once

#include <QLabel>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"

namespace korvo {

class TStrongWarningForm : public TExForm {
    Q_OBJECT
public:
    explicit TStrongWarningForm(QWidget* parent = nullptr);

    QLabel* WarningLabel;
    QPushButton* YesButton;
    QPushButton* NoButton;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the warning modally; true only when "Да" was pressed.
bool ShowStrongWarning(const std::string& caption, const std::string& text);

} // namespace korvo
