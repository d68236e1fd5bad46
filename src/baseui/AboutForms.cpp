// The about box (see the header).
#include "baseui/AboutForms.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

namespace korvo {

namespace {

QLabel* NewAboutLabel(QWidget* parent, const char* name, const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName(name);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget* parent, const TFileVersionInfo& info)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("AboutForm");
    setWindowTitle(QString::fromUtf8("О программе"));
    Image = new QLabel(this);
    Image->setObjectName("ProgramIcon");
    Image->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    ProductName = NewAboutLabel(this, "ProductName", info.GetProductName());
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    FileDescription = NewAboutLabel(this, "FileDescription", info.GetFileDescription());
    FileVersion = NewAboutLabel(this, "FileVersion", "Версия: " + info.GetFileVersion());
    Copyright = NewAboutLabel(this, "Copyright", info.GetLegalCopyright());
    CloseDialog = NewNamedButton(this, "CloseDialog", "ОК");

    auto* texts = new QVBoxLayout;
    for (QLabel* label : {ProductName, FileDescription, FileVersion, Copyright})
        texts->addWidget(label);
    auto* top = new QHBoxLayout;
    top->addWidget(Image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(NewButtonRow({CloseDialog}));
    connect(CloseDialog, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void ShowAboutBox() {
    const std::unique_ptr<TAboutForm> form(new TAboutForm(DefaultOwnerWnd()));
    form->ShowModal();
}

} // namespace korvo
