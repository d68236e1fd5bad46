// The main window, selection, task panel and user profile objects, with
// their share of the type library. See the header.
#include "automation/KorvoMainWindowImpl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <utility>
#include <vector>

#include "automation/KorvoMapWindowImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "baseui/FormUtils.h"
#include "baseui/VirtualKeys.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ZeEditors.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// WindowHandle throws this once the page or its content is gone. The other members of a task panel
// answer an empty value or do nothing in that state.
constexpr char kTaskPanelGone[] = "Объект не действителен";

// {6A0F6B1E-2C47-4E8B-9D53-71B0C2E4A915}
constexpr TGUID GUID_TKorvoUserProfileScope{
    0x6A0F6B1E, 0x2C47, 0x4E8B, {0x9D, 0x53, 0x71, 0xB0, 0xC2, 0xE4, 0xA9, 0x15}};

// The child windows of widget, in the order they were made.
std::vector<QWidget*> ChildWindowsOf(const QWidget* widget) {
    std::vector<QWidget*> windows;
    // Children that are windows of their own, such as dialogs and popups, are left out: they are
    // not laid out inside the parent, so they must be neither resized with it nor reached by Tab.
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            windows.push_back(static_cast<QWidget*>(child));
    return windows;
}

// The sibling made just before (step -1) or after (step 1) widget, or nil.
QWidget* SiblingWindow(QWidget* widget, int step) {
    QWidget* const parent = widget->parentWidget();
    // A top-level widget has no parent and so no siblings.
    if (!parent) return nullptr;
    const std::vector<QWidget*> siblings = ChildWindowsOf(parent);
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] != widget) continue;
        // The sum is signed so that stepping back from the first child gives -1, which the range
        // test refuses, instead of wrapping to a huge index. The ends do not join: with children
        // A, B, C, step 1 from B gives C and step 1 from C gives nil.
        const ptrdiff_t at = ptrdiff_t(i) + step;
        return at >= 0 && at < ptrdiff_t(siblings.size()) ? siblings[size_t(at)] : nullptr;
    }
    // Reached when widget has a parent but is itself a window, since ChildWindowsOf leaves such
    // widgets out.
    return nullptr;
}

bool IsTabStop(const QWidget* widget) {
    // Focus policies are bit sets: StrongFocus contains the TabFocus bit and passes, while
    // ClickFocus alone does not.
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// widget is a page of a tab control: its index there, else -1.
int TabIndexOf(QWidget* widget, QTabWidget*& tabs) {
    // QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is the stack and
    // its grandparent the tab control. tabs is set on each call and is nil unless both levels
    // match, so a result of 0 or more guarantees a usable tabs.
    auto* const stack = qobject_cast<QStackedWidget*>(widget->parentWidget());
    tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs ? tabs->indexOf(widget) : -1;
}

bool IsArrowKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

// Texts of the profile as windows-1251 holds them.
std::string ProfileText(const std::string& text) {
    // Get, Put, Exists and Delete pass their ids and keys through this same round trip, so a text
    // that the conversion alters is altered alike in all four and a key written by Put is still
    // found by Get. Dropping it in one of them would make their keys differ.
    return Cp1251ToUtf8(Utf8ToCp1251(text));
}

} // namespace

// Walks up from widget, itself included, to the nearest ancestor that is a tab page; with nested
// tab controls the innermost one wins. A page returned always comes with its control in tabs,
// which the callers use without a further test.
QWidget* EnclosingTabPage(QWidget* widget, QTabWidget*& tabs) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (TabIndexOf(w, tabs) >= 0) return w;
    // With a nil widget the loop never runs, so tabs has to be cleared here rather than left as
    // the caller had it.
    tabs = nullptr;
    return nullptr;
}

// ---- Task panels

// Watches the page's client area for resizes and the application's key
// messages for arrow keys of windows hosted in the page.
class TKorvoTaskPanel::TEvents final : public QObject {
public:
    // Holds a plain reference to the panel, so it must not outlive it; ReleaseLinks destroys this
    // object while the panel still stands.
    explicit TEvents(TKorvoTaskPanel& panel) : panel_(panel) {}

    // The type first: events come here while the page is being destroyed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The application-wide filter brings the resizes of other widgets here too, hence the
        // comparison with the panel's own host. FillPage only sets a geometry again, so it does no
        // harm that a host resize can arrive through both installed filters.
        if (type == QEvent::Resize) {
            if (watched == panel_.host_.data()) panel_.FillPage();
        } else if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !dispatching_ &&
                   watched->isWidgetType() && IsArrowKey(static_cast<QKeyEvent*>(event)->key()) &&
                   !QWidget::mouseGrabber()) {
            // The cast holds because isWidgetType was tested above; an application filter also
            // sees objects that are not widgets. The key type was likewise tested before the event
            // was read as a QKeyEvent. While a widget grabs the mouse, arrow keys take their
            // normal way.
            auto* const target = static_cast<QWidget*>(watched);
            QWidget* const host = panel_.host_.data();
            // Only the host and widgets inside it get the direct delivery; arrow keys for the rest
            // of the program fall through to the base class.
            if (host && (target == host || host->isAncestorOf(target))) {
                // Delivered at once, so that no dialog-key navigation takes it.
                dispatching_ = true;
                // sendEvent runs the application's filters again, so this very event comes back
                // into eventFilter. dispatching_ lets that second pass through to the target;
                // without it the call would recurse without end. Returning true afterwards stops
                // the first delivery, so the target sees the key once.
                QCoreApplication::sendEvent(target, event);
                dispatching_ = false;
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TKorvoTaskPanel& panel_;
    bool dispatching_ = false;
};

// A panel is built on TAutoIntfRefObject with neither registry nor owner, unlike the other objects
// here, so its life hangs on the page and not on the database. The page must have its content
// widget already, since the content becomes host_ and gets the filter at once.
TKorvoTaskPanel::TKorvoTaskPanel(std::string name, TReleaseContextPage releasePage, TContextPage& page)
    : TAutoIntfRefObject(ApplicationDispatchInfo<IID_IKorvoTaskPanel>()), name_(std::move(name)),
      releasePage_(std::move(releasePage)), page_(&page), host_(page.Content()),
      events_(std::make_unique<TEvents>(*this)) {
    page.setFocusPolicy(Qt::StrongFocus);
    page.Content()->installEventFilter(events_.get());
    // Handles Tab alone or with Shift; with Ctrl or Alt the key is left as it is, and bits of
    // shift outside kModifierKeys do not count. The key is set to 0, meaning used up, only when
    // StepFocus did move the focus; otherwise the page goes on with it. The handler captures this,
    // so ReleaseLinks must take it off.
    page.SetOnPageKey([this](TContextPage&, uint16_t& key, TShiftState shift) {
        const TShiftState modifiers = shift & kModifierKeys;
        if (key != VK_TAB || (modifiers != 0 && modifiers != ssShift)) return;
        if (StepFocus(modifiers == ssShift)) key = 0;
    });
    // The last of the child windows is the one just made, and it is fitted to the content area at
    // once, without waiting for the next resize. The handler works on sender alone and captures
    // nothing.
    page.SetOnChildCreated([](TContextPage& sender) {
        const std::vector<QWidget*> windows = ChildWindowsOf(sender.Content());
        if (!windows.empty()) windows.back()->setGeometry(sender.Content()->rect());
    });
    // Keys go to the hosted window that has the focus and not to the page, so a filter on the host
    // alone would miss them; the arrow keys have to be watched for the whole application.
    qApp->installEventFilter(events_.get());
}

TKorvoTaskPanel::~TKorvoTaskPanel() {
    // Named with its class because virtual dispatch no longer reaches derived classes in a
    // destructor. After an earlier ReleaseLinks the page is nil, so the page is not given back
    // twice.
    TKorvoTaskPanel::ReleaseLinks();
}

bool TKorvoTaskPanel::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoTaskPanel>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

std::string TKorvoTaskPanel::Caption() const {
    QTabWidget* tabs = nullptr;
    // The search starts at the page's parent, so the page may lie any number of levels below the
    // tab page. The same lookup serves SetCaption, Active and Activate; without a page or a tab
    // control the caption is empty and the setters do nothing.
    QWidget* const tab = page_ ? EnclosingTabPage(page_->parentWidget(), tabs) : nullptr;
    return tab ? tabs->tabText(tabs->indexOf(tab)).toStdString() : std::string();
}

void TKorvoTaskPanel::SetCaption(const std::string& caption) {
    QTabWidget* tabs = nullptr;
    if (QWidget* const tab = page_ ? EnclosingTabPage(page_->parentWidget(), tabs) : nullptr)
        tabs->setTabText(tabs->indexOf(tab), QString::fromStdString(caption));
}

bool TKorvoTaskPanel::Active() const {
    QTabWidget* tabs = nullptr;
    QWidget* const tab = page_ ? EnclosingTabPage(page_->parentWidget(), tabs) : nullptr;
    // True only for the selected tab of the innermost tab control; it says nothing of the keyboard
    // focus.
    return tab && tabs->currentWidget() == tab;
}

void TKorvoTaskPanel::Activate() {
    QTabWidget* tabs = nullptr;
    if (QWidget* const tab = page_ ? EnclosingTabPage(page_->parentWidget(), tabs) : nullptr)
        tabs->setCurrentWidget(tab);
}

int32_t TKorvoTaskPanel::WindowHandle() {
    if (!page_ || !host_) throw Exception(kTaskPanelGone);
    // winId makes Qt create the native window if there is none yet, so reading the handle can have
    // that effect. The result keeps the low 32 bits, and a handle with the top bit set comes out
    // negative.
    return int32_t(uint32_t(host_->winId()));
}

bool TKorvoTaskPanel::Visible() const {
    if (!page_) return false;
    QTabWidget* tabs = nullptr;
    // Only the direct parent is tried as a tab page here and in SetVisible, with no walk up
    // through further ancestors as in Caption.
    const int index = page_->parentWidget() ? TabIndexOf(page_->parentWidget(), tabs) : -1;
    // A live page that is not directly in a tab page has no tab to hide and counts as visible; a
    // panel whose page is gone answered false above.
    return index < 0 || tabs->isTabVisible(index);
}

void TKorvoTaskPanel::SetVisible(bool visible) {
    QTabWidget* tabs = nullptr;
    const int index = page_ && page_->parentWidget() ? TabIndexOf(page_->parentWidget(), tabs) : -1;
    if (index >= 0) tabs->setTabVisible(index, visible);
}

// Moves the focus to a neighbouring tab stop among the hosted windows and tells whether it did.
// False leaves the Tab key to the page, as when nothing has the focus, the host is empty or no
// candidate accepts Tab.
bool TKorvoTaskPanel::StepFocus(bool shiftTab) {
    QWidget* const host = host_.data();
    if (!page_ || !host) return false;
    QWidget* const focused = QApplication::focusWidget();
    if (!focused) return false;
    QWidget* start = focused;
    // With the focus on the page or its content there is no hosted window to step from, so the
    // first one hosted stands in.
    if (focused == page_ || focused == host) {
        const std::vector<QWidget*> first = ChildWindowsOf(host);
        if (first.empty()) return false;
        start = first.front();
    }
    const int step = shiftTab ? 1 : -1;
    // If the starting window has children the search goes one level down into them; otherwise it
    // runs along its siblings. It then passes over those that take no Tab focus, and it neither
    // wraps round nor climbs to the parent.
    const std::vector<QWidget*> children = ChildWindowsOf(start);
    QWidget* candidate =
        children.empty() ? SiblingWindow(start, step) : (shiftTab ? children.front() : children.back());
    while (candidate && !IsTabStop(candidate)) candidate = SiblingWindow(candidate, step);
    if (!candidate) return false;
    candidate->setFocus(shiftTab ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void TKorvoTaskPanel::FillPage() {
    QWidget* const host = host_.data();
    if (!host) return;
    const std::vector<QWidget*> windows = ChildWindowsOf(host);
    if (windows.empty()) return;
    // Only the first hosted window is stretched over the content area; later ones keep the size
    // they got when they were made.
    windows.front()->setGeometry(host->rect());
    windows.front()->update();
}

// Cuts the panel off from its page and gives the page back. It may run more than once: the
// destructor calls it again, and by then everything it would touch is nil.
void TKorvoTaskPanel::ReleaseLinks() {
    if (TContextPage* const page = page_.data()) {
        // Both handlers come off before the page is released, because the key handler captures
        // this and the page can live on without the panel.
        page->SetOnPageKey(nullptr);
        page->SetOnChildCreated(nullptr);
        if (events_ && host_) host_->removeEventFilter(events_.get());
        // The function is taken out of the member before it is called, so a nested ReleaseLinks
        // during the call cannot release the page a second time.
        if (const TReleaseContextPage release = std::exchange(releasePage_, nullptr)) release(page);
    }
    releasePage_ = nullptr;
    page_ = nullptr;
    host_ = nullptr;
    // Destroying the filter object also removes it from the application, since Qt drops a
    // destroyed filter by itself; hence no removeEventFilter for qApp.
    events_.reset();
    TAutoIntfRefObject::ReleaseLinks();
}

// ---- The main window

TKorvoMainWindow::TKorvoMainWindow(TDbIntfs& registry, ComPtr<IUnknown> owner, QWidget* mainForm, QWidget* mainMenu,
                                   TActionList* actions, TProjectMapWindow* mapWindow)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoMainWindow>(), registry, std::move(owner)), mainForm_(mainForm),
      mainMenu_(mainMenu), actions_(actions), mapWindow_(mapWindow) {}

TKorvoMainWindow::~TKorvoMainWindow() = default;

bool TKorvoMainWindow::GetInterface(const IID& iid, void** object) {
    // Children are handed only an IUnknown of this object; answering IChildOwner lets that
    // interface be asked for through it.
    return AnswerInterfaces<IKorvoMainWindow, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

int32_t TKorvoMainWindow::Handle() {
    CheckValid();
    // Without a main form the handle is 0, not an error.
    return mainForm_ ? int32_t(uint32_t(mainForm_->winId())) : 0;
}

ComPtr<IDispatch> TKorvoMainWindow::MapWindow() {
    CheckValid();
    if (!mapWindow_) return {};
    // Made on the first call and then served from the slot, so repeated calls give the same object
    // while it lives. Menu and Actions work the same way. The slot is a plain pointer, which is
    // why ChildGoingAway has to clear it.
    if (!mapWindowIntf_) mapWindowIntf_ = new TKorvoMapWindow(Registry(), ComPtr<IUnknown>(AsOwner()), *mapWindow_);
    return OwnDispatch(mapWindowIntf_);
}

ComPtr<IDispatch> TKorvoMainWindow::Menu() {
    CheckValid();
    if (!mainMenu_) return {};
    if (!menuIntf_) menuIntf_ = new TZeUIMenu(ComPtr<IUnknown>(AsOwner()), mainMenu_, actions_);
    return OwnDispatch(menuIntf_);
}

ComPtr<IDispatch> TKorvoMainWindow::Actions() {
    CheckValid();
    if (!actions_) return {};
    if (!actionsIntf_) actionsIntf_ = new TZeUIActions(ComPtr<IUnknown>(AsOwner()), actions_);
    return OwnDispatch(actionsIntf_);
}

void TKorvoMainWindow::SetStatusText(const std::string& text) {
    CheckValid();
    // Without a map window the text is dropped silently.
    if (mapWindow_) mapWindow_->ShowStatus(nullptr, text);
}

ComPtr<IDispatch> TKorvoMainWindow::CreateTaskPanel(const std::string& name, const std::string& caption) {
    CheckValid();
    TContextPage* const page = mapWindow_ ? mapWindow_->RequestContextPage(caption) : nullptr;
    // Raised both without a map window and when the window has no page to give, so a panel never
    // exists without a page.
    if (!page) throw Exception(kNoTaskPanelPage);
    // The release function captures a guarded pointer to the window and not this object, since a
    // panel may outlive the main window object. If the window is destroyed first, the pointer
    // turns nil and the release does nothing.
    const QPointer<TProjectMapWindow> window = mapWindow_;
    TReleaseContextPage release = [window](TContextPage* released) {
        if (window) window->ReleaseContextPage(released);
    };
    // Panels are not cached: each call asks for a page of its own, even for a name already used.
    return OwnDispatch(new TKorvoTaskPanel(name, std::move(release), *page));
}

void TKorvoMainWindow::ChildGoingAway(TChildIntf* child) {
    // Without this a later call to MapWindow, Menu or Actions would hand out a pointer to a
    // destroyed object. A child that is in none of the slots is ignored.
    for (TChildIntf** slot : {&mapWindowIntf_, &menuIntf_, &actionsIntf_})
        if (*slot == child) *slot = nullptr;
}

void TKorvoMainWindow::ReleaseLinks() {
    for (TChildIntf** slot : {&mapWindowIntf_, &menuIntf_, &actionsIntf_})
        if (TChildIntf* const child = std::exchange(*slot, nullptr)) child->Detach();
    TKorvoIntf::ReleaseLinks();
}

// ---- The selection

TKorvoSelection::TKorvoSelection(TDbIntfs& registry, ComPtr<IUnknown> owner, TSelectedObjectList& list)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoSelection>(), registry, std::move(owner)), list_(&list) {}

bool TKorvoSelection::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSelection>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

TSelectedObjectList& TKorvoSelection::List() {
    // All members in the selection's table reach the list through here, so this one check covers
    // them all before list_ is used.
    CheckValid();
    return *list_;
}

// ---- The user profile

TKorvoUserProfile::TKorvoUserProfile(TDbIntfs& registry, ComPtr<IUnknown> owner, TProjectView& view)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoUserProfile>(), registry, std::move(owner)), view_(&view) {}

bool TKorvoUserProfile::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoUserProfile>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// operation is the index into failures, so the texts must stay in the order of the TOperation
// values. A write to zeupProject with no project open gives "Ошибка записи профиля пользователя:
// не открыт проект."
void TKorvoUserProfile::CheckReady(TOperation operation, int32_t scope) {
    static const char* const failures[] = {"Ошибка чтения профиля пользователя",
                                           "Ошибка записи профиля пользователя",
                                           "Ошибка удаления элемента профиля пользователя"};
    // Validity comes first because the database and the view are used right after it.
    CheckValid();
    if (!Database().Active()) throw Exception(std::string(failures[operation]) + ": не открыта база данных.");
    // Only the two scopes tied to a project need an open one; zeupGlobal and zeupUser work with
    // just the database open.
    if ((scope == zeupProject || scope == zeupUserAndProject) && !view_->Active())
        throw Exception(std::string(failures[operation]) + ": не открыт проект.");
}

std::string TKorvoUserProfile::Get(int32_t scope, const std::string& objectID, const std::string& key,
                                   const std::string& defaultValue) {
    CheckReady(opRead, scope);
    // The default is converted like the key, so a default that comes back holds the same
    // characters as a stored value would.
    return Database().DbClient().UserManager.ReadProfileString(uint8_t(scope), ProfileText(objectID),
                                                               ProfileText(key), ProfileText(defaultValue));
}

void TKorvoUserProfile::Put(int32_t scope, const std::string& objectID, const std::string& key,
                            const std::string& value) {
    CheckReady(opWrite, scope);
    Database().DbClient().UserManager.WriteProfileString(uint8_t(scope), ProfileText(objectID), ProfileText(key),
                                                         ProfileText(value));
}

bool TKorvoUserProfile::Exists(int32_t scope, const std::string& objectID, const std::string& key) {
    // Asks as a read, so a failure here carries the text for reading the profile.
    CheckReady(opRead, scope);
    return Database().DbClient().UserManager.ProfileKeyExists(uint8_t(scope), ProfileText(objectID),
                                                              ProfileText(key));
}

void TKorvoUserProfile::Delete(int32_t scope, const std::string& objectID, const std::string& key) {
    CheckReady(opDelete, scope);
    Database().DbClient().UserManager.RemoveProfileKey(uint8_t(scope), ProfileText(objectID), ProfileText(key));
}

// ---- The type library

namespace {

std::shared_ptr<const TInterfaceDesc> KorvoMainWindowTable() {
    using Self = TKorvoMainWindow;
    // Each entry ties a name and number to a lambda that unpacks the arguments and calls the C++
    // member. Early-bound clients call by number, so existing numbers must not be changed or
    // reused.
    TInterfaceTable<Self, IKorvoMainWindow> table("IKorvoMainWindow", IID_IKorvoMainWindow);
    table.Get("Menu", 1, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Menu()); })
        .Get("Handle", 2, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Handle(); })
        .Get("MapWindow", 3, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.MapWindow()); })
        .Get("Actions", 4, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Actions()); })
        .Method("SetStatusText", 5, {InParam("Text", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.SetStatusText(call.Arg(0).AsString()); })
        .Method("CreateTaskPanel", 6, {InParam("Name", varOleStr), InParam("Caption", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.CreateTaskPanel(call.Arg(0).AsString(), call.Arg(1).AsString()));
                });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSelectionTable() {
    using Self = TKorvoSelection;
    TInterfaceTable<Self, IKorvoSelection> table("IKorvoSelection", IID_IKorvoSelection);
    // IDs and ShapeIndexes share this parameter: the same anIndex in both speaks of the same list
    // item. The index goes to GetItem as it came.
    const std::vector<TParamDesc> index{InParam("anIndex", varInteger)};
    const std::vector<TParamDesc> id{InParam("anObjectID", varOleStr)};
    const std::vector<TParamDesc> idAndShape{InParam("anObjectID", varOleStr), InParam("aShapeIndex", varInteger)};
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.List().GetCount(); })
        .Get(
            "IDs", 2, varOleStr,
            [](Self& self, TDispatchCall& call) {
                call.Result = std::string(self.List().GetItem(call.Arg(0).AsInteger()).ObjectID);
            },
            index)
        .Method("BeginUpdate", 3, {}, varEmpty, [](Self& self, TDispatchCall&) { self.List().BeginUpdate(); })
        .Method("EndUpdate", 4, {}, varEmpty, [](Self& self, TDispatchCall&) { self.List().EndUpdate(); })
        .Method("Select", 5, idAndShape, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.List().Add(call.Arg(0).AsString(), call.Arg(1).AsInteger(), 0);
                })
        .Method("Deselect", 6, id, varEmpty,
                [](Self& self, TDispatchCall& call) { self.List().Remove(call.Arg(0).AsString(), 0); })
        .Method("IsSelected", 7, id, varBoolean,
                [](Self& self, TDispatchCall& call) { call.Result = self.List().IsSelected(call.Arg(0).AsString()); })
        .Get(
            "ShapeIndexes", 8, varInteger,
            [](Self& self, TDispatchCall& call) {
                call.Result = self.List().GetItem(call.Arg(0).AsInteger()).ShapeIndex;
            },
            index)
        .Method("DeselectAll", 9, {}, varEmpty, [](Self& self, TDispatchCall&) { self.List().Clear(0); })
        .Method("SelectAlone", 10, idAndShape, varEmpty, [](Self& self, TDispatchCall& call) {
            self.List().SelectOnly(call.Arg(0).AsString(), call.Arg(1).AsInteger(), 0);
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoTaskPanelTable() {
    using Self = TKorvoTaskPanel;
    TInterfaceTable<Self, IKorvoTaskPanel> table("IKorvoTaskPanel", IID_IKorvoTaskPanel);
    // Reading and writing Caption share number 2, and Visible shares 5, since a COM property has
    // one dispatch id for both directions.
    table.Method("Activate", 1, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Activate(); })
        .Get("Caption", 2, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Caption(); })
        .Put("Caption", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { self.SetCaption(call.Arg(0).AsString()); })
        .Get("Name", 3, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name(); })
        .Get("WindowHandle", 4, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.WindowHandle(); })
        .Get("Visible", 5, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Visible(); })
        .Put("Visible", 5, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetVisible(call.Arg(0).AsBoolean()); })
        .Get("Active", 6, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Active(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoUserProfileTable() {
    using Self = TKorvoUserProfile;
    TInterfaceTable<Self, IKorvoUserProfile> table("IKorvoUserProfile", IID_IKorvoUserProfile);
    // Parameter names are part of the interface for callers that pass arguments by name; Get and
    // Put use aScope where Exists and Delete use Scope, so making them uniform would break such
    // calls.
    table
        .Method("Get", 1,
                {InParam("aScope", varInteger), InParam("anObjectID", varOleStr), InParam("aKey", varOleStr),
                 InParam("aDefault", varOleStr)},
                varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Get(call.Arg(0).AsInteger(), call.Arg(1).AsString(), call.Arg(2).AsString(),
                                           call.Arg(3).AsString());
                })
        .Method("Put", 2,
                {InParam("aScope", varInteger), InParam("anObjectID", varOleStr), InParam("aKey", varOleStr),
                 InParam("aValue", varOleStr)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.Put(call.Arg(0).AsInteger(), call.Arg(1).AsString(), call.Arg(2).AsString(),
                             call.Arg(3).AsString());
                })
        .Method("Exists", 3,
                {InParam("Scope", varInteger), InParam("ObjectID", varOleStr), InParam("Key", varOleStr)},
                varBoolean,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Exists(call.Arg(0).AsInteger(), call.Arg(1).AsString(), call.Arg(2).AsString());
                })
        .Method("Delete", 4,
                {InParam("Scope", varInteger), InParam("ObjectID", varOleStr), InParam("Key", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.Delete(call.Arg(0).AsInteger(), call.Arg(1).AsString(), call.Arg(2).AsString());
                });
    return table.Desc();
}

TApplicationTypes KorvoMainWindowTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoMainWindowTable(), KorvoSelectionTable(), KorvoTaskPanelTable(),
                        KorvoUserProfileTable()};
    // Publishes the scopes by name, so scripts can write zeupUser instead of a number; the values
    // are the same constants that CheckReady compares.
    types.Enums = {MakeEnumDesc("TKorvoUserProfileScope", GUID_TKorvoUserProfileScope,
                                {{"zeupGlobal", zeupGlobal},
                                 {"zeupUser", zeupUser},
                                 {"zeupProject", zeupProject},
                                 {"zeupUserAndProject", zeupUserAndProject}})};
    return types;
}

} // namespace

void RegisterKorvoMainWindowTypes() {
    // Hands over the function itself and not its result, so the tables are not built by this line.
    AddApplicationTypes(KorvoMainWindowTypes);
}

} // namespace korvo
