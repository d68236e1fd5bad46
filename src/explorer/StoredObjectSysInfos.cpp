// The system-information dialog (see the header).
#include "explorer/StoredObjectSysInfos.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "explorer/SysObjectsClipboards.h"
#include "remote/ProxyHelpers.h"

namespace korvo {

// Shows an object's local identifier next to its global one and lets the user switch the number's
// notation. ShowStoredObjectSysInfo gets prefix and number from the database helper once and hands
// them to the form, which keeps them. FormatGlobalID then rebuilds the text from these kept values
// on each radio button click, so switching needs no further request.
TStoredObjectSysInfosForm::TStoredObjectSysInfosForm(std::string_view localID, std::string prefix, int32_t number,
                                                     QWidget* parent)
    : QDialog(parent), prefix_(std::move(prefix)), number_(number) {
    setWindowTitle(QStringLiteral("Системная информация"));
    auto* const layout = new QVBoxLayout(this);
    auto* const form = new QFormLayout;
    LocalID = new QLineEdit(QString::fromStdString(std::string(localID)), this);
    LocalID->setReadOnly(true);
    GlobalID = new QLineEdit(this);
    GlobalID->setReadOnly(true);
    auto* const localLabel = new QLabel(QStringLiteral("&Локальный идентификатор:"), this);
    localLabel->setBuddy(LocalID);
    auto* const globalLabel = new QLabel(QStringLiteral("&Глобальный идентификатор:"), this);
    globalLabel->setBuddy(GlobalID);
    form->addRow(localLabel, LocalID);
    form->addRow(globalLabel, GlobalID);
    layout->addLayout(form);
    auto* const radix = new QHBoxLayout;
    DecNumber = new QRadioButton(QStringLiteral("Десятичный"), this);
    HexNumber = new QRadioButton(QStringLiteral("Шестнадцатиричный"), this);
    DecNumber->setChecked(true);
    radix->addWidget(DecNumber);
    radix->addWidget(HexNumber);
    layout->addLayout(radix);
    auto* const buttons = new QDialogButtonBox(this);
    CloseButton = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    CloseButton->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(DecNumber, &QRadioButton::clicked, this, [this] { FormatGlobalID(); });
    connect(HexNumber, &QRadioButton::clicked, this, [this] { FormatGlobalID(); });
    // The first text has to be set by hand: setChecked above does not emit clicked. The call must
    // also follow the creation of GlobalID and HexNumber, which it uses.
    FormatGlobalID();
}

void TStoredObjectSysInfosForm::FormatGlobalID() {
    GlobalID->setText(QString::fromStdString(FormatStoredObjectGlobalID(prefix_, number_, HexNumber->isChecked())));
}

void ShowStoredObjectSysInfo(TDbHelper& dbClient, std::string_view objectID) {
    std::string prefix;
    int32_t number = 0;
    dbClient.LocalIDToGlobalID(objectID, prefix, number);
    TStoredObjectSysInfosForm form(objectID, std::move(prefix), number);
    // The size must be settled before centring, because the offset is computed from the form's
    // rectangle. With an available area of 1920 by 1040 and a form of 400 by 200, the centres
    // (959, 519) and (199, 99) give the position (760, 420).
    form.adjustSize();
    if (const QScreen* const screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.exec();
}

} // namespace korvo
