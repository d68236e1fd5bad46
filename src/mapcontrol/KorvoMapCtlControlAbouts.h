// The control's about box TKorvoMapCtlControlAbout: an image of the
// control, its name, the maker's rights notice, a description and "OK".
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace korvo {

inline constexpr const char* kMapCtlRightsNotice = "© Zendrax. Все права защищены.";

class TKorvoMapCtlControlAbout final : public QDialog {
public:
    explicit TKorvoMapCtlControlAbout(QWidget* parent = nullptr);

    QLabel* CtlImage;
    QLabel* NameLabel;
    QLabel* CopyrightLabel;
    QLabel* DescriptionLabel;
    QPushButton* OkButton;
};

} // namespace korvo
