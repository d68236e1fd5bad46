// The HTML window's form, its window object and their share of "ZeScripting".
#include "automation/ZeHTMLWindowImpl.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "automation/KorvoApplicationImpl.h"
#include "explorer/MapObjectProperties.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// The types are registered before the lookup, so a window object can be constructed even if
// nothing has called RegisterZeHTMLWindowTypes yet. Later calls cost little, as the registration
// returns at once after its first run.
const TAutoIntfRefObjectInfo& ZeHTMLWindowDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    RegisterZeHTMLWindowTypes();
    return EnsureScriptingDispatchInfo(info, IID_IZeHTMLWindow);
}

} // namespace

// ---- The form

TZeHTMLWindowForm::TZeHTMLWindowForm(QObject* owner, QWidget* parentWnd) : TZeForm(owner, parentWnd) {
    setObjectName("ZeHTMLWindowForm");
    setWindowTitle(QString::fromUtf8("Окно HTML"));
    // The images must be loaded before the actions are made, because newAction takes each icon out
    // of Images.
    LoadMapObjectPropertiesIcons(Images);

    Actions = new TActionList(this);
    Actions->setObjectName("Actions");
    const auto newAction = [this](const char* name, const char* caption, const char* hint, int image) {
        auto* const action = new QAction(QIcon(Images.Image(image)), QString::fromUtf8(caption), Actions);
        action->setObjectName(name);
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(action->toolTip());
        // Enabled once the browser reports a page to go to.
        action->setEnabled(false);
        return action;
    };
    ActionsGoBack = newAction("ActionsGoBack", "Назад", "Вернуться к предыдущей странице", mopiLinksPrev);
    ActionsGoForward = newAction("ActionsGoForward", "Вперед", "Перейти к следующей странице", mopiLinksGo);

    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->addAction(ActionsGoBack);
    ToolBar->addAction(ActionsGoForward);
    // The tool bar has a button for an action only once the action was added, so the buttons are
    // fetched after both addAction calls.
    ButtonsGoBack = qobject_cast<QToolButton*>(ToolBar->widgetForAction(ActionsGoBack));
    ButtonsGoBack->setObjectName("ButtonsGoBack");
    ButtonsGoForward = qobject_cast<QToolButton*>(ToolBar->widgetForAction(ActionsGoForward));
    ButtonsGoForward->setObjectName("ButtonsGoForward");
    layout->addWidget(ToolBar);
    WebBrowser = new TXWebBrowser(this);
    WebBrowser->setObjectName("WebBrowser");
    // The stretch of 1 gives the browser all the height the tool bar leaves, including the tool
    // bar's own strip when that is hidden.
    layout->addWidget(WebBrowser, 1);

    // Control runs in a circle: the actions drive the browser, and the browser's reports switch
    // the actions on and off. The form keeps no page history of its own.
    connect(ActionsGoBack, &QAction::triggered, WebBrowser, &TXWebBrowser::GoBack);
    connect(ActionsGoForward, &QAction::triggered, WebBrowser, &TXWebBrowser::GoForward);
    connect(WebBrowser, &TXWebBrowser::CommandStateChange, this, &TZeHTMLWindowForm::WebBrowserCommandStateChange);
}

// Takes the ordinary constructor without a parent window. The flag is set only afterwards, so code
// run by the constructor still sees Overlapped() as false.
TZeHTMLWindowForm* TZeHTMLWindowForm::CreateOverlapped() {
    auto* const form = new TZeHTMLWindowForm(OwnerOrApplication(nullptr), nullptr);
    form->overlapped_ = true;
    return form;
}

void TZeHTMLWindowForm::WebBrowserCommandStateChange(int32_t command, bool enabled) {
    if (command == CSC_NAVIGATEFORWARD)
        ActionsGoForward->setEnabled(enabled);
    else if (command == CSC_NAVIGATEBACK)
        ActionsGoBack->setEnabled(enabled);
}

// The object gets no pointer to this form here; HTMLForm finds the form later through the base
// class's Form().
TZeWindow* TZeHTMLWindowForm::CreateWindowIntf() {
    return new TZeHTMLWindow();
}

// ---- The window object

TZeHTMLWindow::TZeHTMLWindow() : TZeWindow(ZeHTMLWindowDispatchInfo()) {}

// Its own interface is tried first; whatever that does not answer goes on to the base class.
bool TZeHTMLWindow::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeHTMLWindow>(this, iid, object) || TZeWindow::GetInterface(iid, object);
}

// The unchecked cast holds because CreateWindowIntf of TZeHTMLWindowForm makes this object. A null
// form stays null, which the members below test for.
TZeHTMLWindowForm* TZeHTMLWindow::HTMLForm() const noexcept {
    return static_cast<TZeHTMLWindowForm*>(Form());
}

void TZeHTMLWindow::ShowModal() {
    if (TZeHTMLWindowForm* const form = HTMLForm()) form->ShowModal();
}

ComPtr<IDispatch> TZeHTMLWindow::External() const {
    const TZeHTMLWindowForm* const form = HTMLForm();
    return form ? form->WebBrowser->External() : ComPtr<IDispatch>();
}

void TZeHTMLWindow::SetExternal(ComPtr<IDispatch> external) {
    if (TZeHTMLWindowForm* const form = HTMLForm()) form->WebBrowser->SetExternal(std::move(external));
}

ComPtr<IDispatch> TZeHTMLWindow::Browser() {
    TZeHTMLWindowForm* const form = HTMLForm();
    return form ? form->WebBrowser->Automation() : ComPtr<IDispatch>();
}

bool TZeHTMLWindow::ToolbarVisible() const {
    const TZeHTMLWindowForm* const form = HTMLForm();
    // Asks for the tool bar's own state. isVisible() would also be false while the form itself is
    // not on screen, so a script reading the property before the first show would get the wrong
    // answer.
    return form && !form->ToolBar->isHidden();
}

void TZeHTMLWindow::SetToolbarVisible(bool visible) {
    if (TZeHTMLWindowForm* const form = HTMLForm()) form->ToolBar->setVisible(visible);
}

// ---- Tables

namespace {

// The object holds two IZeWindow parts, one inside IZeHTMLWindow and one inside TZeWindow. The
// cast goes down to the whole object and up again through TZeWindow to reach the base's part;
// instance must be an IZeHTMLWindow pointer.
void* HTMLWindowToParent(void* instance) {
    TZeWindow& window = static_cast<TZeHTMLWindow&>(*static_cast<IZeHTMLWindow*>(instance));
    return static_cast<IZeWindow*>(&window);
}

std::shared_ptr<const TInterfaceDesc> ZeHTMLWindowTable() {
    using Self = TZeHTMLWindow;
    TInterfaceTable<Self, IZeHTMLWindow> table("IZeHTMLWindow", IID_IZeHTMLWindow);
    // Members of IZeWindow are served by the base's own table, with the instance pointer converted
    // by HTMLWindowToParent.
    table.Extends(ZeWindowInterfaceDesc(), HTMLWindowToParent);
    table.Method("ShowModal", 1, {}, varEmpty, [](Self& self, TDispatchCall&) { self.ShowModal(); })
        .Get("External", 2, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.External(); })
        // Any empty value (null too) clears it.
        .Put("External", 2, varVariant,
             [](Self& self, TDispatchCall& call) {
                 // The script may pass its variable by reference, so the value behind it is
                 // tested.
                 const Variant& value = call.Arg(0).Deref();
                 self.SetExternal(value.IsEmptyOrNull() ? ComPtr<IDispatch>() : value.AsDispatch());
             })
        .Get("Browser", 3, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Browser(); })
        .Get("ToolbarVisible", 4, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.ToolbarVisible(); })
        .Put("ToolbarVisible", 4, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetToolbarVisible(call.Arg(0).AsBoolean()); });
    return table.Desc();
}

TApplicationTypes ZeHTMLWindowTypes() {
    // The window adds one interface and nothing else, so the second list stays empty.
    return {{ZeHTMLWindowTable()}, {}};
}

} // namespace

void RegisterZeHTMLWindowTypes() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a nested call during registration returns at once.
    done = true;
    AddScriptingTypes(ZeHTMLWindowTypes);
    // The application object's OpenHTMLWindow and OpenOverlappedHTMLWindow make these windows.
    SetHTMLWindowFactory([](QWidget* owner, bool overlapped) -> TZeForm* {
        // An overlapped window ignores the owner given by the caller.
        if (overlapped) return TZeHTMLWindowForm::CreateOverlapped();
        return TNonModalForm::Create<TZeHTMLWindowForm>(owner);
    });
}

} // namespace korvo
