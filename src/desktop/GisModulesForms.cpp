// The add-on modules window (see the header).
#include "desktop/GisModulesForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/FormUtils.h"
#include "remote/DbInfo.h"

namespace korvo {

// Builds a window with two tabs, each described by a TGisModulesPage record owned by the form.
// CreatePage fills the record with the labels, buttons and an empty panel; CreateModuleTree then
// puts the tree into that panel and binds it to those buttons, so it must run second for each
// page. From then on a selection change in a tree goes to TreeChange, which rewrites the location
// label of the same page. OK only closes the window with mrOk and stores nothing itself.
TGisModulesForm::TGisModulesForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Модули расширения"));
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    CreatePage(SystemPage, "SystemPage", "Системные");
    CreatePage(ApplicationPage, "ApplicationPage", "Прикладные");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });

    CreateModuleTree(SystemPage);
    CreateModuleTree(ApplicationPage);
    // The design size is the least size; the window is sizeable.
    resize(460, 360);
    // Must follow resize: size() returns the 460 by 360 just set, and called earlier it would fix
    // some other size as the minimum.
    setMinimumSize(size());
    setSizeGripEnabled(true);
    Pages->setCurrentWidget(SystemPage.Page);
}

void TGisModulesForm::CreatePage(TGisModulesPage& page, const char* name, const char* caption) {
    page.Page = new QWidget(Pages);
    page.Page->setObjectName(name);
    page.LocationCaption = new QLabel(QString::fromUtf8("Расположение:"), page.Page);
    page.Location = new QLabel(page.Page);
    page.Location->setObjectName("Location");
    page.Location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page.TreePanel = new QWidget(page.Page);
    page.TreePanel->setObjectName("TreePanel");
    page.AddButton = new QPushButton(QString::fromUtf8("&Добавить..."), page.Page);
    page.AddButton->setObjectName("AddButton");
    // Qt makes push buttons in a dialog auto-default; with that left on, Enter could press this
    // button instead of OK.
    page.AddButton->setAutoDefault(false);
    page.DeleteButton = new QPushButton(QString::fromUtf8("&Удалить"), page.Page);
    page.DeleteButton->setObjectName("DeleteButton");
    page.DeleteButton->setAutoDefault(false);

    auto* location = new QHBoxLayout;
    location->addWidget(page.LocationCaption);
    location->addWidget(page.Location, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(page.AddButton);
    buttons->addWidget(page.DeleteButton);
    buttons->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(page.TreePanel, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(page.Page);
    layout->addLayout(body, 1);
    layout->addLayout(location);
    Pages->addTab(page.Page, QString::fromUtf8(caption));
}

void TGisModulesForm::CreateModuleTree(TGisModulesPage& page) {
    page.Tree = new TAddOnTree(page.TreePanel);
    page.Tree->setObjectName("Tree");
    auto* layout = new QVBoxLayout(page.TreePanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.Tree);
    page.Tree->SetAddButton(page.AddButton);
    page.Tree->SetDeleteButton(page.DeleteButton);
    // The lambda keeps a reference to the page record, so the record has to live as long as the
    // form, as the two member pages do; a local record would dangle.
    connect(page.Tree, &QTreeWidget::itemSelectionChanged, this, [&page] { TreeChange(page); });
    TreeChange(page);
}

// With no module selected the pointer is null and the label is cleared, so no stale path stays
// behind.
void TGisModulesForm::TreeChange(TGisModulesPage& page) {
    const TModuleInfo* const module = page.Tree->GetSelectedModule();
    page.Location->setText(module ? QString::fromStdString(GetModuleLocation(*module)) : QString());
}

} // namespace korvo
