// The about box of the programs and of the map control's frame: the
// program's icon, its product name, description, "Версия: " with the file
// version and the rights notice, all from a version block (the running
// program's by default), and one button that closes it.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "base/Versions.h"
#include "baseui/FormUtils.h"

namespace korvo {

class TAboutForm : public TExForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr, const TFileVersionInfo& info = ProgramVersionInfo());

    QLabel* Image;
    QLabel* ProductName;
    QLabel* FileDescription;
    QLabel* FileVersion;
    QLabel* Copyright;
    QPushButton* CloseDialog;
};

// Shows the about box of the running program modally.
void ShowAboutBox();

} // namespace korvo
