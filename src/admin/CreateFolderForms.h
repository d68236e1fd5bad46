// The name of a new folder on the server machine: a small dialog whose
// "Создать" button is enabled only for a usable name.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <string_view>

#include "baseui/FormUtils.h"

namespace korvo {

// The name, trimmed, is not empty and holds neither "*" nor "?".
bool IsUsableFolderName(std::string_view name);

class TCreateFolderForm : public TExForm {
    Q_OBJECT
public:
    explicit TCreateFolderForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* FolderName;
    QPushButton* CreateBtn;
    QPushButton* CancelBtn;

    // Enables CreateBtn by IsUsableFolderName; runs at opening and on every change.
    void UpdateButtons();
};

// Runs the dialog starting with name; true with the typed name on "Создать".
bool QueryFolderName(std::string& name);

} // namespace korvo
