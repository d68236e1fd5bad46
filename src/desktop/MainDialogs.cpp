// Going to coordinates, the about box and the table synchronisation window
// (see the header).
#include "desktop/MainDialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "baseui/FormUtils.h"
#include "platform/Exceptions.h"

// The resources are compiled into a static library: their initialiser must be
// called by name, or the linker leaves them out.
static void InitDesktopResources() {
    // The macro declares the initialiser as an extern function, so it must expand at global scope:
    // inside korvo the linker would look for a korvo:: function that does not exist.
    Q_INIT_RESOURCE(DesktopResources);
}

namespace korvo {

void EnsureDesktopResources() {
    // The local static makes the call run once, on the first pass; later calls only read the flag.
    // The comma expression is there to give the void call a value to store.
    static const bool initialised = (InitDesktopResources(), true);
    (void)initialised;
}

QIcon MainIcon() {
    // Registration comes before the path is used, so the icon can be asked for before anything
    // else has registered the resources.
    EnsureDesktopResources();
    return QIcon(QString::fromUtf8(kMainIconResource));
}

namespace {

TFloatEdit* NewCoordinateEdit(QWidget* parent, const char* name, double value) {
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(name);
    edit->SetPrecision(4);
    edit->SetTruncZeros(true);
    edit->SetValue(value);
    return edit;
}

} // namespace

// ---- going to coordinates

TLocateXYForm::TLocateXYForm(double x, double y, QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Поиск по координатам"));
    IntroLabel = new QLabel(
        QString::fromUtf8("Здесь Вы можете переместиться к участку карты по заданным координатам."), this);
    IntroLabel->setWordWrap(true);
    PromptLabel = new QLabel(QString::fromUtf8("Укажите координаты:"), this);
    XEdit = NewCoordinateEdit(this, "XEdit", x);
    YEdit = NewCoordinateEdit(this, "YEdit", y);
    XLabel = new QLabel(QString::fromUtf8("X:"), this);
    XLabel->setBuddy(XEdit);
    YLabel = new QLabel(QString::fromUtf8("Y:"), this);
    YLabel->setBuddy(YEdit);

    auto* fields = new QFormLayout;
    fields->addRow(XLabel, XEdit);
    fields->addRow(YLabel, YEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(IntroLabel);
    layout->addWidget(PromptLabel);
    layout->addLayout(fields);
    // This call fills in OkButton and CancelButton, so it must come before the connect below,
    // which uses OkButton.
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    resize(320, 180);
    // A field that holds no number is reported and keeps the window open.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        // X is checked before Y and the first failure ends the loop, so one message is shown at a
        // time and the focus lands on the field that caused it. mrOk is set only when both fields
        // pass.
        for (TFloatEdit* edit : {XEdit, YEdit}) {
            try {
                edit->CheckValue();
            } catch (const Exception& error) {
                ShowFormError(error);
                edit->setFocus();
                return;
            }
        }
        SetModalResult(mrOk);
    });
}

bool LocateXY(double& x, double& y) {
    TLocateXYForm form(x, y, DefaultOwnerWnd());
    // Any result other than mrOk leaves the caller's x and y as they were; the form was given them
    // by value.
    if (form.ShowModal() != mrOk) return false;
    x = form.XEdit->Value();
    y = form.YEdit->Value();
    return true;
}

// ---- the about box

std::string AboutBoxText(const TFileVersionInfo& info, const std::string& extra) {
    std::string version = info.GetFileVersion();
    if (!extra.empty()) version += ", " + extra;
    return info.GetProductName() + "\n\nФайл: " + info.GetFileDescription() + "\n\nВерсия: " + version + "\n\n" +
           info.GetLegalCopyright();
}

TAboutBox::TAboutBox(const std::string& extra, QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("О программе"));
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(MainIcon().pixmap(32, 32));
    TextLabel = new QLabel(QString::fromStdString(AboutBoxText(ProgramVersionInfo(), extra)), this);
    TextLabel->setObjectName("TextLabel");
    TextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* body = new QHBoxLayout;
    body->addWidget(ProgramIcon, 0, Qt::AlignTop);
    body->addWidget(TextLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    // nullptr stands where the coordinates window passes its CancelButton: this box keeps OK
    // alone.
    layout->addLayout(NewDialogButtons(this, OkButton, nullptr));
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void ShowAboutBox(const std::string& extra) {
    TAboutBox form(extra, DefaultOwnerWnd());
    form.ShowModal();
}

// ---- the table synchronisation window

void ShowSyncTableStructure() {
    TExForm form(DefaultOwnerWnd());
    form.setObjectName("SyncTableStructureForm");
    form.setWindowTitle(QString::fromUtf8("SyncTableStructureForm"));
    form.resize(400, 300);
    form.ShowModal();
}

} // namespace korvo
