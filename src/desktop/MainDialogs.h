// Small modal windows of the main window that hold no state of their own:
// going to coordinates, the about box and the empty debugging window of
// table synchronisation. Main thread only.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "base/Versions.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"

namespace korvo {

// "Поиск по координатам": two number fields for X and Y.
class TLocateXYForm : public TExForm {
    Q_OBJECT
public:
    TLocateXYForm(double x, double y, QWidget* parent = nullptr);

    QLabel* IntroLabel;
    QLabel* PromptLabel;
    QLabel* XLabel;
    TFloatEdit* XEdit;
    QLabel* YLabel;
    TFloatEdit* YEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

// Runs the window filled with x and y; on "ОК" they receive the fields'
// values and the result is true.
bool LocateXY(double& x, double& y);

// The about box's text from a version block: the product name, "Файл: " and
// the file description, "Версия: " and the file version (with ", " and extra
// when extra is not empty) and the legal notice, with an empty line between
// each two.
std::string AboutBoxText(const TFileVersionInfo& info, const std::string& extra);

// "О программе": the program's icon and AboutBoxText of the program.
class TAboutBox : public TExForm {
    Q_OBJECT
public:
    explicit TAboutBox(const std::string& extra, QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* TextLabel;
    QPushButton* OkButton;
};

void ShowAboutBox(const std::string& extra);

// The resource path of the program's main icon ("MAINICON").
inline constexpr const char* kMainIconResource = ":/icons/MAINICON";
// The program's main icon.
QIcon MainIcon();
// Registers the desktop program's resources (icons, bitmaps) once.
void EnsureDesktopResources();

// The empty modal window "SyncTableStructureForm".
void ShowSyncTableStructure();

} // namespace korvo
