// The system-information dialog of a stored object, user or group: its local
// identifier and its global identifier (the server's prefix and number), the
// number shown in decimal or as 8 upper-case hexadecimal digits.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;
class QRadioButton;
class QPushButton;

namespace korvo {

class TDbHelper;

class TStoredObjectSysInfosForm : public QDialog {
    Q_OBJECT
public:
    TStoredObjectSysInfosForm(std::string_view localID, std::string prefix, int32_t number,
                              QWidget* parent = nullptr);

    QLineEdit* LocalID = nullptr;
    QLineEdit* GlobalID = nullptr;
    QRadioButton* DecNumber = nullptr;
    QRadioButton* HexNumber = nullptr;
    QPushButton* CloseButton = nullptr;

private:
    void FormatGlobalID();

    std::string prefix_;
    int32_t number_ = 0;
};

// Asks the server for the object's global identifier and shows the dialog modally.
void ShowStoredObjectSysInfo(TDbHelper& dbClient, std::string_view objectID);

} // namespace korvo
