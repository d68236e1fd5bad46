// Explorer items of stored objects and their pages (see the header).
#include "explorer/BrowsedStoredObjects.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "explorer/StoredObjectSysInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Ties explorer nodes and properties pages to stored objects through notifications, rights checks
// and a lock. A node and a page each register their own notify client, so a save redraws the one
// and reloads the other. On a page, Attach binds the object, BeginEdit takes the lock at the first
// change, and Apply, Cancel or Detach gives it back. Viewing, deleting, administering and editing
// each pass through this rights test first.
bool StoredObjectHasRights(TStoredObject& object, uint32_t mask) {
    return object.GetAccessControl().HasRights(mask);
}

} // namespace

// ---- TBrowsedStoredObject

TBrowsedStoredObject::TBrowsedStoredObject(TObjectBrowser* browser, TStoredObject* stored)
    : TBrowsedObject(browser), stored_(stored) {
    notify_ = std::make_unique<TStoredObjectNotifyClient>(
        [this](TStoredObject* object, int32_t code, bool) { ObjectChanged(object, code); });
    stored_->NotifyList().AddClient(notify_.get());
}

TBrowsedStoredObject::~TBrowsedStoredObject() {
    // The client's callback holds a bare pointer to this item, so the client goes before the
    // item's other members.
    notify_.reset();
}

void TBrowsedStoredObject::ObjectChanged(TStoredObject*, int32_t code) {
    if (code == socSaved) {
        Changed();
    } else if (code == socDeleted) {
        // Removal may drop the last other reference to this item; this one keeps it alive until
        // the method returns.
        const ComPtr<TBrowsedStoredObject> keep(this);
        RemoveFromBrowser(this);
    }
}

std::string TBrowsedStoredObject::GetID() {
    return stored_->ID();
}

std::string TBrowsedStoredObject::GetCaption() {
    return stored_->GetCaption();
}

const TBrowsedPropertiesClass* TBrowsedStoredObject::GetPropertiesClass() {
    if (StoredObjectHasRights(*stored_, StoredObjectViewRight)) return GetStoredPropertiesClass();
    return PropertiesClassOf<TBrowsedNoRightsProperties>();
}

void TBrowsedStoredObject::Delete() {
    if (!StoredObjectHasRights(*stored_, StoredObjectDeleteRight))
        throw Exception(StoredObjectNoDeleteRightText);
    stored_->Delete();
}

void TBrowsedStoredObject::FillContextMenu(TContextMenu& menu) {
    TBrowsedObject::FillContextMenu(menu);
    menu.AddItem("Копировать", QKeySequence(Qt::CTRL | Qt::Key_C),
                 [this](int32_t) { CopyToClipboard(*this, false); });
    menu.AddItem("Копировать с вложенными объектами", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                 [this](int32_t) { CopyToClipboard(*this, true); });
    menu.AddItem("Вставить", QKeySequence(Qt::CTRL | Qt::Key_V),
                 [this](int32_t) { PasteFromClipboard(*this); });
    menu.AddSeparator();
    // Shown whatever the user's rights are: EditRights makes the check when the entry is chosen.
    menu.AddItem("Права доступа...", QKeySequence(), [this](int32_t) { EditRights(); });
    menu.AddItem("Системная информация...", QKeySequence(), [this](int32_t) { ShowSysInfo(); });
}

void TBrowsedStoredObject::EditRights() {
    if (!StoredObjectHasRights(*stored_, StoredObjectAdminRight))
        throw Exception(StoredObjectNoAdminRightText);
    if (TGisAccessProvider* const provider = stored_->GetAccessProvider())
        provider->EditObjectRights(stored_->ID(), stored_->GetAccessClass());
}

void TBrowsedStoredObject::ShowSysInfo() {
    TDbClient* const client = stored_->GetDbClient();
    if (!client) throw Exception("Нет соединения с базой данных");
    ShowStoredObjectSysInfo(*client, stored_->ID());
}

TSysObjectKind TBrowsedStoredObject::GetClipboardKind() {
    TStoredObjectProvider* const provider = stored_->Provider();
    if (!provider) return TSysObjectKind::None;
    switch (provider->Kind()) {
    case sokAreas:
        return TSysObjectKind::Area;
    case sokProjects:
        return TSysObjectKind::Project;
    case sokRefBooks:
        return TSysObjectKind::RefBook;
    case sokMaps:
        // The cast is unchecked and relies on a provider of kind sokMaps holding TMap objects. Any
        // map type other than raster counts as a vector map.
        return static_cast<TMap&>(*stored_).MapType == MapTypeRaster ? TSysObjectKind::RasterMap
                                                                     : TSysObjectKind::VectMap;
    case sokLayers:
        return TSysObjectKind::Layer;
    case sokSemTables:
        return TSysObjectKind::SemTable;
    case sokStyles:
        return TSysObjectKind::Style;
    case sokRelations:
        return TSysObjectKind::Relations;
    default:
        return TSysObjectKind::None;
    }
}

// ---- TStoredObjectProperties

TStoredObjectProperties::~TStoredObjectProperties() {
    if (stored_) {
        // An exception from Unlock must not leave the destructor, where it would end the program.
        try {
            ReleaseLock();
        } catch (...) {
        }
    }
}

void TStoredObjectProperties::LoadUpdating() {
    BeginUpdate();
    try {
        LoadFromObject();
    } catch (...) {
        // EndUpdate has to run on failure too; while IsUpdating stays true, BeginEdit returns at
        // once and the page could not be edited.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStoredObjectProperties::Attach() {
    auto* const item = dynamic_cast<TBrowsedStoredObject*>(Browsed());
    // An item of another class gives a null object; the page then loads nothing and BeginEdit does
    // nothing.
    stored_ = item ? ComPtr<TStoredObject>(item->Stored()) : ComPtr<TStoredObject>();
    notify_.reset();
    if (stored_) {
        notify_ = std::make_unique<TStoredObjectNotifyClient>(
            [this](TStoredObject* object, int32_t code, bool) { ObjectNotify(object, code); });
        stored_->NotifyList().AddClient(notify_.get());
    }
    SetModified(false);
    // Only the flag is cleared and no Unlock is sent, so a page holding a lock must go through
    // Detach before it is attached again.
    lockHeld_ = false;
    if (stored_) LoadUpdating();
}

void TStoredObjectProperties::ReleaseLock() {
    if (!lockHeld_) return;
    // Cleared before the call, so a repeated or nested release does nothing. A held lock implies
    // that stored_ is set, which is why it is not tested here.
    lockHeld_ = false;
    stored_->Unlock();
}

void TStoredObjectProperties::BeginEdit() {
    if (lockHeld_ || IsUpdating() || !stored_) return;
    // Set before the lock is really taken, so that a change event arriving meanwhile returns at
    // the first test instead of locking twice.
    lockHeld_ = true;
    try {
        if (!StoredObjectHasRights(*stored_, StoredObjectChangeRight))
            throw Exception(StoredObjectNoChangeRightText);
        stored_->Lock();
    } catch (...) {
        // Reset before Cancel, whose ReleaseLock would otherwise unlock an object that was never
        // locked. Cancel then puts the stored values back into the controls, and the caller still
        // gets the exception.
        lockHeld_ = false;
        Cancel();
        throw;
    }
    SetModified(true);
}

void TStoredObjectProperties::ControlChanged() noexcept {
    RunHandlingErrors([this] { BeginEdit(); });
}

bool TStoredObjectProperties::Apply() {
    if (!stored_) return true;
    bool result = false;
    try {
        result = SaveToObject();
    } catch (...) {
        Application().HandleException(std::current_exception());
        // A failed or refused write returns with the lock held and the page still modified, so the
        // user can correct the values and apply again.
        return false;
    }
    if (!result) return false;
    // Save can notify this page, and handlers may even detach it, which clears stored_. The local
    // reference keeps the object alive through the call, and stored_ is tested again afterwards.
    const ComPtr<TStoredObject> keep = stored_;
    keep->Save();
    if (stored_) ReleaseLock();
    SetModified(false);
    return result;
}

void TStoredObjectProperties::Cancel() {
    if (stored_) {
        // Released before the reload, so a failing load does not leave the object locked.
        ReleaseLock();
        LoadUpdating();
    }
    SetModified(false);
}

void TStoredObjectProperties::Detach() {
    // Unlocking needs stored_, so it comes before the reference is dropped. The controls keep
    // their contents, as nothing is reloaded here.
    if (stored_) ReleaseLock();
    notify_.reset();
    stored_ = nullptr;
}

void TStoredObjectProperties::ObjectNotify(TStoredObject*, int32_t code) {
    // The page's own Apply comes through here as well: Cancel releases the lock and reloads the
    // controls, and the ReleaseLock that follows in Apply then finds nothing to do. Edits not yet
    // applied are replaced by the saved values.
    if (code == socSaved) Cancel();
}

// ---- the no-rights page

TBrowsedNoRightsFrame::TBrowsedNoRightsFrame(QWidget* parent) : QFrame(parent) {
    auto* const layout = new QVBoxLayout(this);
    auto* const caption = new QFrame(this);
    caption->setFrameShape(QFrame::StyledPanel);
    auto* const captionLayout = new QHBoxLayout(caption);
    Image = new QLabel(caption);
    Image->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* const texts = new QVBoxLayout;
    Title = new QLabel(QString::fromUtf8(BrowsedNoRightsTitle), caption);
    QFont bold = Title->font();
    bold.setBold(true);
    Title->setFont(bold);
    Text = new QLabel(QString::fromUtf8(BrowsedNoRightsText), caption);
    Text->setWordWrap(true);
    texts->addWidget(Title);
    texts->addWidget(Text);
    captionLayout->addWidget(Image);
    captionLayout->addLayout(texts, 1);
    layout->addWidget(caption);
    layout->addStretch(1);
}

TBrowsedNoRightsProperties::TBrowsedNoRightsProperties() {
    // Called from this constructor because a virtual call made in a base constructor would not
    // reach the CreateFrame override below.
    InitFrame();
}

QWidget* TBrowsedNoRightsProperties::CreateFrame() {
    return new TBrowsedNoRightsFrame;
}

} // namespace korvo
