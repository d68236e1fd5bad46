// The control's property page.
#include "mapcontrol/PropPage.h"

#include <QVBoxLayout>

#include "desktop/DbInfoForms.h"
#include "desktop/OpenDbForms.h"
#include "mapcontrol/KorvoMapComps.h"
#include "mapcontrol/KorvoMapCtlTLB.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "model/GisDatabases.h"
#include "remote/DbInfo.h"

namespace korvo {

// Puts up a page with two buttons and wraps it in an object that a host drives through
// IPropertyPage. SetObjects keeps the first object it is given and passes it to the window if
// there is one; otherwise Activate passes it on after making the window. A click asks that object
// for its control each time and raises when there is none, so a page can be shown before it has an
// object. Both handlers then work on the control directly.
TMapCtlPropPage::TMapCtlPropPage(QWidget* parent)
    : QWidget(parent), DbLinks(new QPushButton("Источники данных...", this)),
      SetManually(new QPushButton("Задать вручную...", this)) {
    setWindowTitle(kMapCtlPropPageCaption);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(DbLinks);
    layout->addWidget(SetManually);
    layout->addStretch();
    connect(DbLinks, &QPushButton::clicked, this, [this] { DbLinksClick(); });
    connect(SetManually, &QPushButton::clicked, this, [this] { SetManuallyClick(); });
}

TKorvoMapControl& TMapCtlPropPage::Control() const {
    const ComPtr<IKorvoMapCtlControlAccess> access = QueryInterfaceAs<IKorvoMapCtlControlAccess>(object_);
    TKorvoMapControl* const control = access ? access->GetControl() : nullptr;
    if (!control) throw EInvalidOperation("KorvoMapCtl: the page has no control");
    return *control;
}

void TMapCtlPropPage::DbLinksClick() {
    TKorvoMapControl& control = Control();
    TDbLogon logon = ReadLastDbLogon();
    TGisDatabase& database = control.Frame().Database();
    TDbInfoList& known = database.DbInfoList();
    const int found = known.IndexOf(logon.ID, logon.Server);
    TOpenDbChoice choice;
    if (!ExecuteOpenDbForm(&database, known, logon.User, found >= 0 ? known.GetItem(found) : nullptr, choice))
        return;
    // The control is made inactive before its description and logon change, and active again only
    // when all of them are set, so that activation works with the complete new choice.
    control.SetDbActive(false);
    control.LoadFromDbInfo(*choice.DbInfo);
    control.SetSpatialLogonName(choice.UserName);
    control.SetSpatialLogonPassword(choice.Password);
    control.SetDbActive(true);
    // Reached only when activation has not thrown, so a failed opening leaves the stored last
    // logon as it was. The chosen password is not copied into it.
    logon.ID = choice.DbInfo->ID;
    logon.Server = choice.DbInfo->Server;
    logon.User = choice.UserName;
    WriteLastDbLogon(logon);
}

void TMapCtlPropPage::SetManuallyClick() {
    TKorvoMapControl& control = Control();
    // The control's current settings go into its description first, so that the editor starts from
    // them; they are loaded back only when EditDbInfo returns true.
    control.SaveToDbInfo(control.DbInfo());
    if (EditDbInfo(kMapCtlSetManuallyCaption, control.DbInfo())) control.LoadFromDbInfo(control.DbInfo());
}

TMapCtlPropPageObject::~TMapCtlPropPageObject() {
    // The page may have been destroyed already by its parent widget; the QPointer is null then,
    // and the delete does nothing.
    delete page_.data();
    --objectCount_;
}

bool TMapCtlPropPageObject::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IPropertyPage>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
}

HRESULT TMapCtlPropPageObject::SetObjects(uint32_t count, IUnknown* const* objects) {
    if (count > 0 && !objects) return E_POINTER;
    object_ = count > 0 ? ComPtr<IUnknown>(objects[0]) : ComPtr<IUnknown>();
    if (page_) page_->SetObject(object_);
    return S_OK;
}

HRESULT TMapCtlPropPageObject::Activate(OLE_WINDOW parent) {
    // A zero parent makes the page a top-level window. Any other handle must belong to a widget of
    // this process, or the call fails before a page is made.
    QWidget* const container = parent ? QWidget::find(static_cast<WId>(parent)) : nullptr;
    if (parent && !container) return E_INVALIDARG;
    if (!page_) page_ = new TMapCtlPropPage(container);
    page_->SetObject(object_);
    page_->show();
    return S_OK;
}

HRESULT TMapCtlPropPageObject::Deactivate() {
    // Deleting the window clears the QPointer, so a later Activate builds a new page; object_
    // stays and is handed to it.
    delete page_.data();
    return S_OK;
}

HRESULT TMapCtlPropPageObject::GetTitle(std::string* title) {
    if (!title) return E_POINTER;
    *title = kMapCtlPropPageCaption;
    return S_OK;
}

// The buttons act at once: nothing is left to apply.
HRESULT TMapCtlPropPageObject::Apply() {
    return S_OK;
}

IClassFactory& MapCtlPropPageFactory() {
    static const ComPtr<TClassFactory> factory(new TClassFactory(
        [] { return ComPtr<IUnknown>(static_cast<IPropertyPage*>(new TMapCtlPropPageObject())); }));
    return *factory;
}

} // namespace korvo
