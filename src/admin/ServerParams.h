// The data server's network parameters: the keep-alive trio held as
// attributes of the root element of the "GetServerParams" answer. The form
// edits the element in place; other attributes and children pass through
// unchanged. A button opens the administration password form.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "base/AXmlDom.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

class TServerParamForm : public TExForm {
    Q_OBJECT
public:
    explicit TServerParamForm(QWidget* parent = nullptr);

    QGroupBox* NetGroup;
    QCheckBox* KeepAlive;
    QLabel* KeepAliveTimeLabel;
    TFloatEdit* KeepAliveTime;
    QLabel* KeepAliveIntervalLabel;
    TFloatEdit* KeepAliveInterval;
    QPushButton* PasswordBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Takes the element to edit and the administration object of the
    // password button, and fills the controls.
    void Init(IKorvoServerAdminObject& admin, TXmlDElement& params);
    // The two fields follow the check box.
    void UpdateControls();
    // Writes the controls into the element and closes with OK; a field that
    // holds no valid number is shown and keeps the form open.
    void OkClick();

private:
    IKorvoServerAdminObject* admin_ = nullptr;
    TXmlDElement* params_ = nullptr;
};

// Edits params; true when confirmed and its XML text changed.
bool EditServerParams(IKorvoServerAdminObject* admin, TXmlDElement* params);

} // namespace korvo
