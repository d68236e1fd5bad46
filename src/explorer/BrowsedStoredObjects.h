// Explorer items that stand for stored objects, and their properties pages.
//
// TBrowsedStoredObject holds one counted reference to its stored object and
// follows its notifications: a save (code 3) redraws the node, a deletion
// (code 5) removes it. Whether the kind's page or the no-rights page is shown
// is decided from the view right each time the item gets the focus.
//
// TStoredObjectProperties binds a page to such an item: the first accepted
// edit needs the change right and takes the object's server lock (LockHeld);
// Apply saves and releases it, Cancel and Detach release it and reload.
// Loading runs under the page's update lock, so the change events of the
// controls it fills never start an edit. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <QFrame>

#include "base/RefObjects.h"
#include "explorer/SysObjectsClipboards.h"
#include "model/StoredObjects.h"
#include "scripting/BrowsedObjects.h"

class QLabel;

namespace korvo {

// Rights on every kind of stored object.
constexpr uint32_t StoredObjectViewRight = 1;
constexpr uint32_t StoredObjectChangeRight = 2;
constexpr uint32_t StoredObjectDeleteRight = 4;
constexpr uint32_t StoredObjectAdminRight = 8;

inline constexpr const char* StoredObjectNoDeleteRightText = "У Вас нет прав на удаление данного объекта.";
inline constexpr const char* StoredObjectNoAdminRightText =
    "У Вас нет прав на администрирование данного объекта.";
inline constexpr const char* StoredObjectNoChangeRightText =
    "У Вас нет прав на изменение параметров данного объекта";

class TBrowsedStoredObject : public TBrowsedObject {
public:
    TBrowsedStoredObject(TObjectBrowser* browser, TStoredObject* stored);

    TStoredObject* Stored() const noexcept { return stored_.Get(); }

    // Code 3 redraws the node, code 5 removes it; kinds may extend it.
    virtual void ObjectChanged(TStoredObject* object, int32_t code);

    std::string GetID() override;
    std::string GetCaption() override;
    // With the view right the kind's page, else the no-rights page.
    const TBrowsedPropertiesClass* GetPropertiesClass() override;
    bool CanDelete() override { return true; }
    // Needs the delete right; the deletion's code 5 removes the node.
    void Delete() override;
    // The base entry, then copy, copy with sub-objects, paste, a separator,
    // access rights and system information.
    void FillContextMenu(TContextMenu& menu) override;
    // Needs the administration right; the access provider's rights window.
    void EditRights();
    void ShowSysInfo();

    // What copy and paste take this item for: by default the kind of the
    // stored object; a painter item (its Stored being the style) and the
    // relations item of a layer (its Stored being the layer) say otherwise.
    virtual TSysObjectKind GetClipboardKind();
    // The painter of a painter item within its style; -1 for other items.
    virtual int GetPainterIndex() { return -1; }

    // The kind's page class.
    virtual const TBrowsedPropertiesClass* GetStoredPropertiesClass() = 0;

protected:
    ~TBrowsedStoredObject() override;

private:
    ComPtr<TStoredObject> stored_;
    std::unique_ptr<TStoredObjectNotifyClient> notify_;
};

class TStoredObjectProperties : public TPropertiesFrame {
public:
    TStoredObjectProperties() = default;
    ~TStoredObjectProperties() override;

    TStoredObject* Stored() const noexcept { return stored_.Get(); }
    bool LockHeld() const noexcept { return lockHeld_; }

    void Attach() override;
    bool Apply() override;
    void Cancel() override;
    void Detach() override;

    // Called by every change event of a control: the first edit needs the
    // change right and takes the server lock; a refusal reverts the page and
    // raises again.
    void BeginEdit();
    // BeginEdit for a control's change event: a refusal goes to the
    // application's exception handler.
    void ControlChanged() noexcept;
    // Code 3 reloads the page.
    virtual void ObjectNotify(TStoredObject* object, int32_t code);

protected:
    // Validates the controls and writes them into the object; true when it may be saved.
    virtual bool SaveToObject() { return true; }
    // Fills the controls from the object.
    virtual void LoadFromObject() {}

private:
    void ReleaseLock();
    void LoadUpdating();

    ComPtr<TStoredObject> stored_;
    std::unique_ptr<TStoredObjectNotifyClient> notify_;
    bool lockHeld_ = false;
};

inline constexpr const char* BrowsedNoRightsTitle = "Ограничение прав доступа";
inline constexpr const char* BrowsedNoRightsText = "У Вас нет прав на просмотр параметров данного объекта";

// A caption panel with an image, the title and the text of the refusal.
class TBrowsedNoRightsFrame : public QFrame {
public:
    explicit TBrowsedNoRightsFrame(QWidget* parent = nullptr);

    QLabel* Image = nullptr;
    QLabel* Title = nullptr;
    QLabel* Text = nullptr;
};

// The page of an item whose object the user may not see.
class TBrowsedNoRightsProperties : public TPropertiesFrame {
public:
    TBrowsedNoRightsProperties();

protected:
    QWidget* CreateFrame() override;
};

} // namespace korvo
