// The framework behind every browser of the program: a tree of items on the
// left, the properties page of the focused item on the right, a context menu
// for the focused item and the apply / revert protocol of a page's edits.
//
// TObjectBrowser holds the focused item and shows its page inside a scroll
// area given by its owner, keeping one page object per page class; the item
// tree itself is abstract here (TTreeViewBrowser builds it over a virtual
// tree). TBrowsedObject is one item; TBrowsedProperties (and the widget-based
// TPropertiesFrame) a page, bound to one item at a time, with a modified flag
// that cannot change under its update lock. EProperties reports invalid
// input on a page together with the control to focus. Main thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/RefObjects.h"
#include "platform/Exceptions.h"

namespace korvo {

class TContextMenu;
class TEnv;
class TNameSpace;
class TObjectBrowser;
class TBrowsedObject;
class TBrowsedProperties;

// Invalid input on a page: the message and the control holding it (may be nullptr).
class EProperties : public Exception {
public:
    EProperties(std::string message, QWidget* control) : Exception(std::move(message)), control_(control) {}
    QWidget* Control() const { return control_; }
    const char* ClassName() const noexcept override { return "EProperties"; }

private:
    QPointer<QWidget> control_;
};

// A page class: makes its pages and tells them apart from other classes' by
// exact class identity.
class TBrowsedPropertiesClass {
public:
    virtual ~TBrowsedPropertiesClass() = default;
    virtual std::unique_ptr<TBrowsedProperties> Create() const = 0;
    virtual const std::type_info& Type() const noexcept = 0;
    bool IsClassOf(const TBrowsedProperties& page) const noexcept;
};

// The class of page type Page (default-constructible).
template <class Page> const TBrowsedPropertiesClass* PropertiesClassOf() {
    struct TClass final : TBrowsedPropertiesClass {
        std::unique_ptr<TBrowsedProperties> Create() const override { return std::make_unique<Page>(); }
        const std::type_info& Type() const noexcept override { return typeid(Page); }
    };
    static const TClass cls;
    return &cls;
}

// Drop positions of a dragged item: refused, onto the item, above it, below it.
constexpr int BROWSE_DROP_NONE = 0;
constexpr int BROWSE_DROP_ONTO = 1;
constexpr int BROWSE_DROP_ABOVE = 2;
constexpr int BROWSE_DROP_BELOW = 3;

// Insertion modes of TObjectBrowser::AddObject.
constexpr int BROWSE_ADD_CHILD = 1;
constexpr int BROWSE_ADD_BEFORE = 2;
constexpr int BROWSE_ADD_AFTER = 3;

// One item of a browser (one tree node).
class TBrowsedObject : public TRefObject {
public:
    explicit TBrowsedObject(TObjectBrowser* browser = nullptr) : browser_(browser) {}

    // The owning browser (not counted; nullptr while the item is built or after it left).
    TObjectBrowser* Browser() const noexcept { return browser_; }
    void SetBrowser(TObjectBrowser* browser) noexcept { browser_ = browser; }

    virtual bool CanDrag();
    // mode comes in as BROWSE_DROP_ABOVE, _ONTO or _BELOW; the item sets it to
    // BROWSE_DROP_NONE to refuse or to the mode it accepts, and may change target.
    virtual void DragOver(TBrowsedObject* source, TBrowsedObject*& target, int& mode);
    virtual void DragDrop(TBrowsedObject* source, int mode);
    virtual bool CanRename();
    virtual bool CanDelete();
    virtual std::string GetCaption();
    virtual void Rename(const std::string& newCaption);
    virtual int GetImageIndex();
    virtual int GetSelectedIndex();
    // Base: one entry "Удалить" (Del), enabled exactly when CanDelete, calling ConfirmDelete.
    virtual void FillContextMenu(TContextMenu& menu);
    virtual const TBrowsedPropertiesClass* GetPropertiesClass();
    virtual std::string GetID();
    virtual bool HasChildren();
    // Appends newly made child items; the browser takes them over.
    virtual void GetChildren(TRefObjectList& list);
    virtual void Delete();

    // Asks "Удалить "<caption>". Вы уверены ?" and deletes on Yes.
    void ConfirmDelete();
    // Caption, icon or children changed: the browser shows them again.
    void Changed();
    // The browser removes obj's node.
    void RemoveFromBrowser(TBrowsedObject* obj);

private:
    TObjectBrowser* browser_;
};

// A properties page.
class TBrowsedProperties {
public:
    using TModifiedEvent = std::function<void(TBrowsedProperties* sender)>;

    TBrowsedProperties() = default;
    virtual ~TBrowsedProperties() = default;
    TBrowsedProperties(const TBrowsedProperties&) = delete;
    TBrowsedProperties& operator=(const TBrowsedProperties&) = delete;

    virtual void SetParentControl(QWidget* parent);
    // Called after the page was bound to an item: loads its values.
    virtual void Attach();
    // Writes the edits back; true when done.
    virtual bool Apply();
    // Drops the edits and reloads.
    virtual void Cancel();
    // Called before the page is unbound from its item.
    virtual void Detach();
    virtual void RemoveFromParent(QWidget* parent);
    virtual void SetFocus();
    // Called each time the page is shown for an item.
    virtual void Refresh();

    bool Modified() const noexcept { return modified_; }
    // Ignored while updating or when value equals Modified; else stores it,
    // fires OnModified, then DoModified.
    void SetModified(bool value);
    int UpdateCount() const noexcept { return updateCount_; }
    void BeginUpdate() noexcept { ++updateCount_; }
    void EndUpdate() noexcept { --updateCount_; }
    bool IsUpdating() const noexcept { return updateCount_ != 0; }
    const TModifiedEvent& OnModified() const noexcept { return onModified_; }
    void SetOnModified(TModifiedEvent handler) { onModified_ = std::move(handler); }

    TBrowsedObject* Browsed() const noexcept { return browsed_; }
    // Binds the page: Detach from the old item, then Attach to obj (when not nullptr).
    void SetObject(TBrowsedObject* obj);
    // The bound item's browser; raises without an item or without its browser.
    TObjectBrowser& GetBrowser() const;
    // Raises EProperties (message, control) when condition is false.
    static void CheckPropertyInput(bool condition, QWidget* control, const std::string& message);

protected:
    // After every change of Modified.
    virtual void DoModified() {}

private:
    bool modified_ = false;
    int updateCount_ = 0;
    TModifiedEvent onModified_;
    TBrowsedObject* browsed_ = nullptr;
};

// A page whose controls live on a frame that fills the browser's area.
// Descendants call InitFrame from their constructor.
class TPropertiesFrame : public TBrowsedProperties {
public:
    TPropertiesFrame() = default;
    ~TPropertiesFrame() override;

    QWidget* Frame() const { return frame_; }
    // A scroll area shows the frame as its widget, resized with it; another
    // parent gets it in its layout.
    void SetParentControl(QWidget* parent) override;
    void RemoveFromParent(QWidget* parent) override;
    // The first control of the frame that takes the focus by tab, in tab order.
    void SetFocus() override;

protected:
    // Makes the page's frame.
    virtual QWidget* CreateFrame() = 0;
    // CreateFrame, kept as the page's frame.
    void InitFrame();

private:
    QPointer<QWidget> frame_;
};

// A cached page of a browser.
class TPropertiesInfo {
public:
    TPropertiesInfo(TObjectBrowser* browser, std::unique_ptr<TBrowsedProperties> page)
        : browser_(browser), page_(std::move(page)) {}
    TObjectBrowser* Browser() const noexcept { return browser_; }
    TBrowsedProperties* Page() const noexcept { return page_.get(); }

private:
    TObjectBrowser* browser_;
    std::unique_ptr<TBrowsedProperties> page_;
};

// Kinds of TObjectBrowser::OnChange.
constexpr int BROWSER_CHANGE_MODIFIED = 0;
constexpr int BROWSER_CHANGE_FOCUS = 1;

class TObjectBrowser {
public:
    using TChangeEvent = std::function<void(TObjectBrowser* sender, int kind)>;

    explicit TObjectBrowser(TNameSpace* nameSpace = nullptr);
    virtual ~TObjectBrowser();
    TObjectBrowser(const TObjectBrowser&) = delete;
    TObjectBrowser& operator=(const TObjectBrowser&) = delete;

    TEnv* Env() const noexcept { return env_; }
    TNameSpace* NameSpace() const noexcept { return nameSpace_; }
    void SetNameSpace(TNameSpace* nameSpace) noexcept { nameSpace_ = nameSpace; }
    QScrollArea* PropertiesBox() const { return propertiesBox_; }
    void SetPropertiesBox(QScrollArea* box);
    TContextMenu& ContextMenu() const noexcept { return *contextMenu_; }
    const std::vector<std::unique_ptr<TPropertiesInfo>>& Pages() const noexcept { return pages_; }
    TBrowsedProperties* CurrentPage() const noexcept { return currentPage_; }
    TBrowsedObject* Current() const noexcept { return current_; }
    const TChangeEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TChangeEvent handler) { onChange_ = std::move(handler); }

    virtual void EnvChanged() {}
    // Drops the focused item: its page leaves the area, OnChange (1).
    virtual void Clear();
    virtual TBrowsedObject* GetParentObject(TBrowsedObject* obj) = 0;
    // mode: BROWSE_ADD_CHILD (relative nullptr: top level), _BEFORE, _AFTER.
    virtual void AddObject(TBrowsedObject* obj, TBrowsedObject* relative, int mode) = 0;
    virtual void ReplaceObject(TBrowsedObject* oldObj, TBrowsedObject* newObj) = 0;
    virtual void RemoveObject(TBrowsedObject* obj) = 0;
    virtual void UpdateObject(TBrowsedObject* obj) = 0;
    virtual void BeginRename() = 0;
    virtual void EndRename(bool accept) = 0;
    virtual TBrowsedObject* FindObject(const std::string& id) = 0;
    virtual void SelectObject(const std::string& id) = 0;

    // Focuses obj and shows its page.
    void SetCurrent(TBrowsedObject* obj);
    // The cached page for obj's page class, made on first use; nullptr for none.
    TBrowsedProperties* GetPropertiesPage(TBrowsedObject* obj);
    // The page's Apply; an EProperties focuses its control, shows its message
    // and gives false; other exceptions reach the caller.
    bool ApplyProperties();
    // True without a modified page; else as ApplyProperties, with other
    // exceptions reported by the application and giving false.
    bool ApplyModifiedProperties();
    bool IsPropertiesModified() const;
    void CancelProperties();
    // The focused item fills the context menu anew; the bound popup menu is rebuilt.
    void UpdateContextMenu();
    // Clicks the first default entry of the context menu; false when none or
    // without a focused item or a bound popup menu.
    bool ExecuteDefaultAction();

private:
    void PageModified();
    // After page failed to bind: it leaves the area, nothing is focused.
    void DropFailedPage(TBrowsedProperties& page) noexcept;
    void ShowPropertiesError(const EProperties& error);
    void FireChange(int kind);
    // The properties area scrolled back to its top.
    void ResetScroll();

    TEnv* env_ = nullptr;
    TNameSpace* nameSpace_;
    QPointer<QScrollArea> propertiesBox_;
    std::unique_ptr<TContextMenu> contextMenu_;
    std::vector<std::unique_ptr<TPropertiesInfo>> pages_;
    TBrowsedProperties* currentPage_ = nullptr;
    TBrowsedObject* current_ = nullptr;
    TChangeEvent onChange_;
};

} // namespace korvo
