// The options of the what's-this mode: design mode on or off and the help
// map file. Opened by F1 while the mode is on.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvo {

class TWhatsThisOptionsForm final : public QDialog {
    Q_OBJECT
public:
    explicit TWhatsThisOptionsForm(QWidget* parent = nullptr);

    QCheckBox* DesignMode;
    QPushButton* Ok;
    QPushButton* Cancel;
    QLabel* ProfileLabel;
    QLineEdit* Profile;
};

} // namespace korvo
