// The what's-this options form (see the header). Tab order: the controls in
// the order they are declared.
#include "baseui/WhatsThisOptions.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace korvo {

TWhatsThisOptionsForm::TWhatsThisOptionsForm(QWidget* parent) : QDialog(parent) {
    setObjectName("WhatsThisOptionsForm");
    setWindowTitle("WhatsThisOptionsForm");
    DesignMode = new QCheckBox(QString::fromUtf8("Режим разработчика"), this);
    DesignMode->setObjectName("DesignMode");
    Ok = new QPushButton(QString::fromUtf8("ОК"), this);
    Ok->setObjectName("Ok");
    Ok->setDefault(true);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    Cancel->setObjectName("Cancel");
    ProfileLabel = new QLabel(QString::fromUtf8("INI файл:"), this);
    Profile = new QLineEdit(this);
    Profile->setObjectName("Profile");
    ProfileLabel->setBuddy(Profile);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    auto* layout = new QGridLayout(this);
    layout->addWidget(DesignMode, 0, 0, 1, 2);
    layout->addWidget(ProfileLabel, 1, 0);
    layout->addWidget(Profile, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    setTabOrder(DesignMode, Ok);
    setTabOrder(Ok, Cancel);
    setTabOrder(Cancel, Profile);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace korvo
