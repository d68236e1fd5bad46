// The new-folder name dialog.
#include "admin/CreateFolderForms.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "platform/SysUtils.h"

namespace korvo {

// Asks for a folder name and offers the "Создать" button only while the name is usable. Each
// change of the text runs UpdateButtons, which applies IsUsableFolderName, and the button's state
// in turn guards the closing with mrOk. QueryFolderName prefills the field and returns the typed
// text.
bool IsUsableFolderName(std::string_view name) {
    // Trimming serves only the test for emptiness: " a " passes and is later returned with its
    // blanks, while "a*b" and "   " fail.
    return !Trim(name).empty() && name.find_first_of("*?") == std::string_view::npos;
}

TCreateFolderForm::TCreateFolderForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("CreateFolderForm");
    setWindowTitle("Создание папки");
    Label1 = new QLabel("Введите название новой папки:", this);
    Label1->setObjectName("Label1");
    FolderName = new QLineEdit(this);
    FolderName->setObjectName("FolderName");
    Label1->setBuddy(FolderName);
    CreateBtn = new QPushButton("Создать", this);
    CreateBtn->setObjectName("CreateBtn");
    CreateBtn->setDefault(true);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CreateBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(FolderName);
    layout->addLayout(buttons);
    setMinimumWidth(300);

    connect(FolderName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(CreateBtn, &QPushButton::clicked, this, [this] {
        // Repeats the button's own condition, so mrOk is never set here for an unusable name.
        if (CreateBtn->isEnabled()) SetModalResult(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The new field is empty and has sent no signal yet, so the button is disabled here.
    UpdateButtons();
}

void TCreateFolderForm::UpdateButtons() {
    CreateBtn->setEnabled(IsUsableFolderName(FolderName->text().toStdString()));
}

bool QueryFolderName(std::string& name) {
    const std::unique_ptr<TCreateFolderForm> form(new TCreateFolderForm(DefaultOwnerWnd()));
    form->FolderName->setText(QString::fromStdString(name));
    // setText emits textChanged only when the text differs, so the state is set here whatever name
    // holds.
    form->UpdateButtons();
    if (form->ShowModal() != mrOk) return false;
    name = form->FolderName->text().toStdString();
    return true;
}

} // namespace korvo
