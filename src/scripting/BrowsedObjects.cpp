// Items, pages and the browser that shows the focused item's page.
//
// Invariant of TObjectBrowser: CurrentPage is nullptr or a page of Pages,
// bound to Current and parented in PropertiesBox; pages are bound and
// parented only under their update lock, so loading never marks them modified.
#include "scripting/BrowsedObjects.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base/Envs.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Holds a page's update lock for a scope.
class TPageUpdate {
public:
    explicit TPageUpdate(TBrowsedProperties& page) : page_(page) { page_.BeginUpdate(); }
    ~TPageUpdate() { page_.EndUpdate(); }
    TPageUpdate(const TPageUpdate&) = delete;
    TPageUpdate& operator=(const TPageUpdate&) = delete;

private:
    TBrowsedProperties& page_;
};

} // namespace

bool TBrowsedPropertiesClass::IsClassOf(const TBrowsedProperties& page) const noexcept {
    return typeid(page) == Type();
}

// --- TBrowsedObject -------------------------------------------------------------

bool TBrowsedObject::CanDrag() {
    return false;
}

void TBrowsedObject::DragOver(TBrowsedObject*, TBrowsedObject*&, int& mode) {
    mode = BROWSE_DROP_NONE;
}

void TBrowsedObject::DragDrop(TBrowsedObject*, int) {}

bool TBrowsedObject::CanRename() {
    return false;
}

bool TBrowsedObject::CanDelete() {
    return true;
}

std::string TBrowsedObject::GetCaption() {
    return {};
}

void TBrowsedObject::Rename(const std::string&) {}

int TBrowsedObject::GetImageIndex() {
    return -1;
}

int TBrowsedObject::GetSelectedIndex() {
    return GetImageIndex();
}

void TBrowsedObject::FillContextMenu(TContextMenu& menu) {
    // The menu is refilled whenever the focus leaves this item, so the entry
    // never outlives the item it calls.
    menu.AddItem(
        "Удалить", QKeySequence(Qt::Key_Delete), [this](int32_t) { ConfirmDelete(); },
        CanDelete() ? 0 : CI_DISABLED);
}

const TBrowsedPropertiesClass* TBrowsedObject::GetPropertiesClass() {
    return nullptr;
}

std::string TBrowsedObject::GetID() {
    return {};
}

bool TBrowsedObject::HasChildren() {
    return false;
}

void TBrowsedObject::GetChildren(TRefObjectList&) {}

void TBrowsedObject::Delete() {}

void TBrowsedObject::ConfirmDelete() {
    const std::string text = Format("Удалить \"%s\". Вы уверены ?", {GetCaption()});
    if (AppMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES) Delete();
}

void TBrowsedObject::Changed() {
    if (browser_) browser_->UpdateObject(this);
}

void TBrowsedObject::RemoveFromBrowser(TBrowsedObject* obj) {
    if (browser_) browser_->RemoveObject(obj);
}

// --- TBrowsedProperties -----------------------------------------------------------

void TBrowsedProperties::SetParentControl(QWidget*) {}
void TBrowsedProperties::Attach() {}
bool TBrowsedProperties::Apply() {
    return true;
}
void TBrowsedProperties::Cancel() {}
void TBrowsedProperties::Detach() {}
void TBrowsedProperties::RemoveFromParent(QWidget*) {}
void TBrowsedProperties::SetFocus() {}
void TBrowsedProperties::Refresh() {}

void TBrowsedProperties::SetModified(bool value) {
    if (IsUpdating() || value == modified_) return;
    modified_ = value;
    if (onModified_) onModified_(this);
    DoModified();
}

void TBrowsedProperties::SetObject(TBrowsedObject* obj) {
    if (obj == browsed_) return;
    if (browsed_) Detach();
    browsed_ = obj;
    if (obj) Attach();
}

TObjectBrowser& TBrowsedProperties::GetBrowser() const {
    if (!browsed_) throw Exception("Внутренняя ошибка получения проводника: не задан просматриваемый объект");
    if (!browsed_->Browser()) throw Exception("Внутренняя ошибка получения проводника: проводник не задан");
    return *browsed_->Browser();
}

void TBrowsedProperties::CheckPropertyInput(bool condition, QWidget* control, const std::string& message) {
    if (!condition) throw EProperties(message, control);
}

// --- TPropertiesFrame ----------------------------------------------------------------

TPropertiesFrame::~TPropertiesFrame() {
    delete frame_.data();
}

void TPropertiesFrame::InitFrame() {
    frame_ = CreateFrame();
}

void TPropertiesFrame::SetParentControl(QWidget* parent) {
    if (!frame_) return;
    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
        scroll->setWidgetResizable(true);
        scroll->setWidget(frame_);
    } else {
        frame_->setParent(parent);
        if (parent) {
            if (!parent->layout()) {
                auto* layout = new QVBoxLayout(parent);
                layout->setContentsMargins(0, 0, 0, 0);
            }
            parent->layout()->addWidget(frame_);
        }
    }
    frame_->show();
}

void TPropertiesFrame::RemoveFromParent(QWidget* parent) {
    if (!frame_) return;
    auto* scroll = qobject_cast<QScrollArea*>(parent);
    if (scroll && scroll->widget() == frame_) scroll->takeWidget();
    frame_->hide();
    frame_->setParent(nullptr);
}

void TPropertiesFrame::SetFocus() {
    if (!frame_) return;
    for (QWidget* widget = frame_->nextInFocusChain(); widget && widget != frame_;
         widget = widget->nextInFocusChain()) {
        if (frame_->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// --- TObjectBrowser -----------------------------------------------------------------

TObjectBrowser::TObjectBrowser(TNameSpace* nameSpace)
    : nameSpace_(nameSpace), contextMenu_(std::make_unique<TContextMenu>()) {
    TakeRef(env_, new TEnv([this] { EnvChanged(); }));
}

TObjectBrowser::~TObjectBrowser() {
    onChange_ = nullptr;
    env_->SetOnChange({});
    FreeRef(env_);
    // The descendant's destructor has cleared its own state; this drops the page.
    TObjectBrowser::Clear();
    pages_.clear();
    contextMenu_.reset();
}

void TObjectBrowser::SetPropertiesBox(QScrollArea* box) {
    propertiesBox_ = box;
}

void TObjectBrowser::FireChange(int kind) {
    if (onChange_) onChange_(this, kind);
}

void TObjectBrowser::PageModified() {
    FireChange(BROWSER_CHANGE_MODIFIED);
}

void TObjectBrowser::ResetScroll() {
    if (propertiesBox_) propertiesBox_->verticalScrollBar()->setValue(0);
}

TBrowsedProperties* TObjectBrowser::GetPropertiesPage(TBrowsedObject* obj) {
    const TBrowsedPropertiesClass* const cls = obj ? obj->GetPropertiesClass() : nullptr;
    if (!cls) return nullptr;
    for (const auto& info : pages_) {
        if (cls->IsClassOf(*info->Page())) return info->Page();
    }
    auto info = std::make_unique<TPropertiesInfo>(this, cls->Create());
    info->Page()->SetOnModified([this](TBrowsedProperties*) { PageModified(); });
    pages_.push_back(std::move(info));
    return pages_.back()->Page();
}

void TObjectBrowser::SetCurrent(TBrowsedObject* obj) {
    if (obj == current_) return;
    TBrowsedProperties* const newPage = GetPropertiesPage(obj);
    if (currentPage_) {
        TPageUpdate lock(*currentPage_);
        currentPage_->SetObject(nullptr);
        if (newPage != currentPage_) {
            ResetScroll();
            currentPage_->RemoveFromParent(propertiesBox_);
            currentPage_ = nullptr;
        }
    }
    current_ = obj;
    if (newPage) {
        TPageUpdate lock(*newPage);
        try {
            if (newPage != currentPage_) newPage->SetParentControl(propertiesBox_);
            newPage->SetObject(obj);
        } catch (...) {
            // A page that cannot load leaves the browser without a focused item.
            DropFailedPage(*newPage);
            throw;
        }
    }
    currentPage_ = newPage;
    if (currentPage_) currentPage_->Refresh();
    UpdateContextMenu();
    FireChange(BROWSER_CHANGE_FOCUS);
}

void TObjectBrowser::DropFailedPage(TBrowsedProperties& page) noexcept {
    try {
        page.RemoveFromParent(propertiesBox_);
        page.SetObject(nullptr);
    } catch (...) {
        // The first failure is the one reported.
    }
    currentPage_ = nullptr;
    current_ = nullptr;
    try {
        UpdateContextMenu();
        FireChange(BROWSER_CHANGE_FOCUS);
    } catch (...) {
    }
}

void TObjectBrowser::Clear() {
    if (!current_) return;
    if (currentPage_) {
        TPageUpdate lock(*currentPage_);
        ResetScroll();
        currentPage_->RemoveFromParent(propertiesBox_);
        currentPage_->SetObject(nullptr);
        currentPage_ = nullptr;
    }
    current_ = nullptr;
    UpdateContextMenu();
    FireChange(BROWSER_CHANGE_FOCUS);
}

void TObjectBrowser::ShowPropertiesError(const EProperties& error) {
    if (QWidget* control = error.Control()) control->setFocus(Qt::OtherFocusReason);
    AppMessageBox(error.Message(), MB_OK);
}

bool TObjectBrowser::ApplyProperties() {
    if (!currentPage_) return true;
    try {
        return currentPage_->Apply();
    } catch (const EProperties& error) {
        ShowPropertiesError(error);
        return false;
    }
}

bool TObjectBrowser::ApplyModifiedProperties() {
    if (!currentPage_ || !currentPage_->Modified()) return true;
    try {
        return currentPage_->Apply();
    } catch (const EProperties& error) {
        ShowPropertiesError(error);
        return false;
    } catch (...) {
        Application().HandleException(std::current_exception());
        return false;
    }
}

bool TObjectBrowser::IsPropertiesModified() const {
    return currentPage_ && currentPage_->Modified();
}

void TObjectBrowser::CancelProperties() {
    if (currentPage_) currentPage_->Cancel();
}

void TObjectBrowser::UpdateContextMenu() {
    if (!contextMenu_) return;
    contextMenu_->Clear();
    if (current_) current_->FillContextMenu(*contextMenu_);
    // Before the owner binds its popup menu there is nothing to rebuild.
    if (contextMenu_->RootItem()) contextMenu_->Rebuild();
}

bool TObjectBrowser::ExecuteDefaultAction() {
    if (!current_ || !contextMenu_->RootItem()) return false;
    return contextMenu_->ExecuteDefault();
}

} // namespace korvo
