// The choice of the computer whose data server the administration program
// manages: this machine, or a named computer. In place of browsing the
// network, "&Обзор" offers the hosts of earlier successful connections,
// which the program keeps in its configuration ("recent-hosts").
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <string_view>
#include <vector>

#include "baseui/FormUtils.h"

namespace korvo {

// The most recent hosts first; none without a configuration.
std::vector<std::string> RecentHosts();
// Puts host first in the list (once, compared ignoring letter case), keeping
// at most kMaxRecentHosts; an empty or blank host is not kept.
constexpr size_t kMaxRecentHosts = 10;
void AddRecentHost(std::string_view host);

class TConnectForm : public TExForm {
    Q_OBJECT
public:
    explicit TConnectForm(QWidget* parent = nullptr);

    QRadioButton* LocalRadio;
    QRadioButton* RemoteRadio;
    QComboBox* ComputerName; // editable; its list holds the recent hosts
    QPushButton* BrowseBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Checks the radio button for host and shows it in the field.
    void SetHost(const std::string& host);
    // The field's text; empty with "&Локально".
    std::string Host() const;
    // The field and "&Обзор" follow "&На указанном компьютере:".
    void UpdateControls();
    // Fills the field's list with RecentHosts and opens it.
    void Browse();
};

// Runs the dialog titled caption, starting from host; true with the chosen
// host ("" for this machine) on OK.
bool ShowConnectDialog(std::string_view caption, std::string& host);

} // namespace korvo
