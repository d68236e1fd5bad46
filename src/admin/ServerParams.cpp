// The server parameters form.
#include "admin/ServerParams.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <memory>

#include "admin/ChangeAdminPasswords.h"
#include "base/XStrUtils.h"
#include "platform/Exceptions.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

namespace {

// Edits the server's keep-alive settings, held as three XML attributes, in a modal form that also
// opens the password change. EditServerParams keeps a copy of the element, Init loads the
// attributes into the controls, and OkClick checks the fields before writing them back into the
// caller's element. Comparing the element with the copy then tells whether anything changed. Init
// must come before the form is shown, because OkClick asserts that it has an element.
constexpr const char* KeepAliveAttr = "keep-alive";
constexpr const char* KeepAliveTimeAttr = "keep-alive-time";
constexpr const char* KeepAliveIntervalAttr = "keep-alive-interval";

// Builds a field for whole, unsigned milliseconds. Its upper limit matches the int32_t that
// IntAttr and MillisecondsOf work with.
TFloatEdit* NewMillisecondsEdit(QWidget* parent, const char* name) {
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(name);
    edit->SetPrecision(0);
    edit->SetTruncZeros(false);
    edit->SetIsSigned(false);
    // The largest value the server keeps; above it the field shows its error.
    edit->SetMaxValue(double(INT32_MAX));
    edit->SetOptions(
        FloatEditorOptions({feoCheckMaxValue, feoShowErrorIndicatorOnError, feoChangeTextColorOnError}));
    edit->SetErrorFontColor(clRed);
    return edit;
}

// The attribute read by parse; the read default (false, 0) when it is absent or unreadable.
template <class T, class Parse> T AttrValue(const TXmlDElement& element, const char* name, Parse parse) {
    if (!element.GetAttributeNode(name)) return T{};
    try {
        return parse(element.GetAttributeDef(name, ""), T{});
    } catch (const Exception&) {
        return T{};
    }
}

bool BoolAttr(const TXmlDElement& element, const char* name) {
    return AttrValue<bool>(element, name, XStrToBoolDef);
}

int32_t IntAttr(const TXmlDElement& element, const char* name) {
    return AttrValue<int32_t>(element, name, XStrToIntDef);
}

// The attribute is written only when its value changes, so that a text the
// server wrote in another form ("true" for "1") is not taken for a change.
void SetBoolAttr(TXmlDElement& element, const char* name, bool value) {
    // A missing attribute reads as false, so without the first test an unticked box would never be
    // written. Pressing OK on an element without "keep-alive" therefore adds it, which counts as a
    // change.
    if (!element.GetAttributeNode(name) || BoolAttr(element, name) != value)
        element.SetAttribute(name, BoolToXStr(Variant(value)));
}

// Follows the same rule: a stored number equal to value keeps its text, while an absent one is
// written even for 0.
void SetIntAttr(TXmlDElement& element, const char* name, int32_t value) {
    if (!element.GetAttributeNode(name) || IntAttr(element, name) != value)
        element.SetAttribute(name, std::to_string(value));
}

// The field's value as a whole number; the field's error when it holds none.
int32_t MillisecondsOf(const TFloatEdit& edit) {
    // The check has to come before the conversion, as a number above INT32_MAX would not fit the
    // cast.
    edit.CheckValue();
    return int32_t(std::lround(edit.Value()));
}

} // namespace

TServerParamForm::TServerParamForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("ServerParamForm");
    setWindowTitle("Параметры ");
    NetGroup = new QGroupBox("Сеть", this);
    NetGroup->setObjectName("NetGroup");
    KeepAlive = new QCheckBox("Посылать сообщения подтверждающие активность", NetGroup);
    KeepAlive->setObjectName("KeepAlive");
    KeepAliveTime = NewMillisecondsEdit(NetGroup, "KeepAliveTime");
    KeepAliveTimeLabel = new QLabel("Интервал посылки сообщений (в мсек.)", NetGroup);
    KeepAliveTimeLabel->setBuddy(KeepAliveTime);
    KeepAliveInterval = NewMillisecondsEdit(NetGroup, "KeepAliveInterval");
    KeepAliveIntervalLabel =
        new QLabel("В случае ошибки посылать собщения с периодичностью  (в мсек.)", NetGroup);
    KeepAliveIntervalLabel->setBuddy(KeepAliveInterval);
    PasswordBtn = new QPushButton("Пароль администрирования сервера ...", this);
    PasswordBtn->setObjectName("PasswordBtn");
    OkBtn = new QPushButton("Ok", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* group = new QFormLayout(NetGroup);
    group->addRow(KeepAlive);
    group->addRow(KeepAliveTimeLabel, KeepAliveTime);
    group->addRow(KeepAliveIntervalLabel, KeepAliveInterval);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PasswordBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NetGroup);
    layout->addLayout(buttons);

    // clicked is emitted for the user's clicks but not for setChecked, so Init calls
    // UpdateControls itself.
    connect(KeepAlive, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    connect(PasswordBtn, &QPushButton::clicked, this, [this] {
        try {
            // admin_ is empty until Init. The password dialog opens at once, independently of OK
            // and of the parameters being edited.
            if (admin_) ChangeAdminPassword(*admin_);
        } catch (const std::exception& error) {
            ShowFormError(error);
        }
    });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    UpdateControls();
}

// Absent or unreadable attributes appear as an unticked box and 0. The element passed here is the
// one OkClick writes to, so it must outlive the form's use.
void TServerParamForm::Init(IKorvoServerAdminObject& admin, TXmlDElement& params) {
    admin_ = &admin;
    params_ = &params;
    KeepAlive->setChecked(BoolAttr(params, KeepAliveAttr));
    KeepAliveTime->SetValue(IntAttr(params, KeepAliveTimeAttr));
    KeepAliveInterval->SetValue(IntAttr(params, KeepAliveIntervalAttr));
    UpdateControls();
}

void TServerParamForm::UpdateControls() {
    const bool on = KeepAlive->isChecked();
    KeepAliveTime->setEnabled(on);
    KeepAliveInterval->setEnabled(on);
}

// Reads both numbers before the first write: if the interval is wrong, the element is still
// untouched and the form stays open with the error shown.
void TServerParamForm::OkClick() {
    KORVO_ASSERT(params_ != nullptr);
    const bool on = KeepAlive->isChecked();
    int32_t time = 0, interval = 0;
    if (on) {
        try {
            time = MillisecondsOf(*KeepAliveTime);
            interval = MillisecondsOf(*KeepAliveInterval);
        } catch (const std::exception& error) {
            ShowFormError(error);
            return;
        }
    }
    SetBoolAttr(*params_, KeepAliveAttr, on);
    // With keep-alive off the two intervals are neither checked nor written, so a stored 5000 is
    // still there when it is switched on again.
    if (on) {
        SetIntAttr(*params_, KeepAliveTimeAttr, time);
        SetIntAttr(*params_, KeepAliveIntervalAttr, interval);
    }
    SetModalResult(mrOk);
}

// True only when OK changed the XML; Cancel leaves params as they were, since OkClick is what
// writes them.
bool EditServerParams(IKorvoServerAdminObject* admin, TXmlDElement* params) {
    KORVO_ASSERT(admin != nullptr && params != nullptr);
    // A deep copy serves as the state to compare with; the form edits params itself.
    const ComPtr<TXmlDNode> copy = params->CloneNode(true);
    // Deleting the form here is compatible with its having a parent, because a QObject removes
    // itself from its parent when destroyed.
    const std::unique_ptr<TServerParamForm> form(new TServerParamForm(DefaultOwnerWnd()));
    form->Init(*admin, *params);
    if (form->ShowModal() != mrOk) return false;
    return params->GetXml() != copy->GetXml();
}

} // namespace korvo
