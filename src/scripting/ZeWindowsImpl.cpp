// The tool-window base, its window object and this unit's share of the
// "ZeScripting" library.
#include "scripting/ZeWindowsImpl.h"

#include <QCoreApplication>

#include <utility>

#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// A message posted to a form: handled on the next pass of the event loop.
class TZeFormMessageEvent final : public QEvent {
public:
    TZeFormMessageEvent(uint32_t msg, WPARAM wParam) : QEvent(EventType()), Msg(msg), WParam(wParam) {}

    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    const uint32_t Msg;
    const WPARAM WParam;
};

// {8D3A4F61-2C07-4B95-A1E8-6F4B2D9C0E73}
constexpr TGUID GUID_TZeWindowState{
    0x8D3A4F61, 0x2C07, 0x4B95, {0xA1, 0xE8, 0x6F, 0x4B, 0x2D, 0x9C, 0x0E, 0x73}};

const TAutoIntfRefObjectInfo& ZeWindowDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeWindow);
}

TZeWindowState ZeStateOfWindow(Qt::WindowStates states) {
    if (states & Qt::WindowMinimized) return zewsMinimized;
    if (states & Qt::WindowMaximized) return zewsMaximized;
    return zewsNormal;
}

Qt::WindowStates WindowOfZeState(int32_t state) {
    switch (state) {
    case zewsMinimized: return Qt::WindowMinimized;
    case zewsMaximized: return Qt::WindowMaximized;
    default: return Qt::WindowNoState;
    }
}

} // namespace

// ---- TZeForm

TZeForm::TZeForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {}

TZeForm::~TZeForm() {
    cardClient_.reset();
    DetachWindowIntf();
}

ComPtr<IZeWindow> TZeForm::GetWindowIntf() {
    if (!windowIntf_) {
        TZeWindow* const window = CreateWindowIntf();
        window->form_ = this;
        windowIntf_ = window;
    }
    return ComPtr<IZeWindow>(static_cast<IZeWindow*>(windowIntf_));
}

TZeWindow* TZeForm::CreateWindowIntf() {
    return new TZeWindow();
}

void TZeForm::ForgetWindowIntf(const TZeWindow* window) noexcept {
    if (windowIntf_ == window) windowIntf_ = nullptr;
}

void TZeForm::DetachWindowIntf() noexcept {
    if (windowIntf_) windowIntf_->form_ = nullptr;
    windowIntf_ = nullptr;
}

void TZeForm::PostShow() {
    QCoreApplication::postEvent(this, new TZeFormMessageEvent(WM_ZE_SHOWHIDE, 1));
}

void TZeForm::WMUserShowHide(WPARAM wParam) {
    if (skipShowHide_) {
        skipShowHide_ = false;
        return;
    }
    if (wParam == 1)
        Show();
    else
        hide();
}

bool TZeForm::event(QEvent* event) {
    if (event->type() == TZeFormMessageEvent::EventType()) {
        const auto* const message = static_cast<const TZeFormMessageEvent*>(event);
        if (message->Msg == WM_ZE_SHOWHIDE) WMUserShowHide(message->WParam);
        return true;
    }
    return TNonModalForm::event(event);
}

void TZeForm::BindContextCard(TContextCards* cards, int32_t cardNumber) {
    if (cardClient_)
        cardClient_->DetachAll();
    else
        cardClient_ =
            std::make_unique<TContextCardsNotifyClient>([this](int32_t number) { CardReleased(number); });
    cardNumber_ = cardNumber;
    if (cards) cards->CardListeners().AddClient(cardClient_.get());
}

void TZeForm::CardReleased(int32_t cardNumber) {
    if (cardNumber == 0 || cardNumber != cardNumber_) return;
    if (cardClient_) cardClient_->DetachAll();
    cardNumber_ = 0;
    // The card may go while this form runs code of its own (a script it
    // started): the form is freed by the event loop, and scripts lose it now.
    DetachWindowIntf();
    hide();
    deleteLater();
}

void TZeForm::CloseAndRelease() {
    if (testAttribute(Qt::WA_ShowModal) && isVisible()) SetModalResult(mrCancel);
    deleteLater();
}

// ---- TZeWindow

TZeWindow::TZeWindow() : TAutoIntfRefObject(ZeWindowDispatchInfo()) {}

TZeWindow::TZeWindow(const TAutoIntfRefObjectInfo& info) : TAutoIntfRefObject(info) {}

TZeWindow::~TZeWindow() {
    TZeWindow::ReleaseLinks();
}

void TZeWindow::ReleaseLinks() {
    if (TZeForm* const form = std::exchange(form_, nullptr)) form->ForgetWindowIntf(this);
    TAutoIntfRefObject::ReleaseLinks();
}

bool TZeWindow::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeWindow>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

TZeForm* TZeWindow::Reach() const {
    if (!form_) FormGone();
    return form_;
}

int32_t TZeWindow::Left() const {
    const TZeForm* form = Reach();
    return form ? form->x() : 0;
}
void TZeWindow::SetLeft(int32_t value) {
    if (TZeForm* form = Reach()) form->move(value, form->y());
}
int32_t TZeWindow::Top() const {
    const TZeForm* form = Reach();
    return form ? form->y() : 0;
}
void TZeWindow::SetTop(int32_t value) {
    if (TZeForm* form = Reach()) form->move(form->x(), value);
}
int32_t TZeWindow::Width() const {
    const TZeForm* form = Reach();
    return form ? form->width() : 0;
}
void TZeWindow::SetWidth(int32_t value) {
    if (TZeForm* form = Reach()) form->resize(value, form->height());
}
int32_t TZeWindow::Height() const {
    const TZeForm* form = Reach();
    return form ? form->height() : 0;
}
void TZeWindow::SetHeight(int32_t value) {
    if (TZeForm* form = Reach()) form->resize(form->width(), value);
}
TZeWindowState TZeWindow::WindowState() const {
    const TZeForm* form = Reach();
    return form ? ZeStateOfWindow(form->windowState()) : zewsNormal;
}
void TZeWindow::SetWindowState(int32_t value) {
    if (TZeForm* form = Reach()) form->setWindowState(WindowOfZeState(value));
}
std::string TZeWindow::Name() const {
    const TZeForm* form = Reach();
    return form ? form->WindowName() : std::string();
}
void TZeWindow::Close() {
    if (TZeForm* form = Reach()) form->CloseAndRelease();
}
bool TZeWindow::Visible() const {
    const TZeForm* form = Reach();
    return form && form->isVisible();
}
void TZeWindow::SetVisible(bool value) {
    TZeForm* form = Reach();
    if (!form) return;
    form->SetSkipShowHide(true);
    form->setVisible(value);
}
std::string TZeWindow::Caption() const {
    const TZeForm* form = Reach();
    return form ? form->windowTitle().toStdString() : std::string();
}
void TZeWindow::SetCaption(const std::string& value) {
    if (TZeForm* form = Reach()) form->setWindowTitle(QString::fromStdString(value));
}

// ---- Tables

namespace {

// An integer property of the window object (get and put).
void AddZeWindowInt(TInterfaceTable<TZeWindow, IZeWindow>& table, const char* name, DISPID id,
                    int32_t (TZeWindow::*get)() const, void (TZeWindow::*put)(int32_t)) {
    table.Get(name, id, varInteger, [get](TZeWindow& self, TDispatchCall& call) { call.Result = (self.*get)(); })
        .Put(name, id, varInteger,
             [put](TZeWindow& self, TDispatchCall& call) { (self.*put)(call.Arg(0).AsInteger()); });
}

// The window members take identifiers from 201 up, so that the window
// interfaces extending IZeWindow keep their own low identifiers.
constexpr DISPID kZeWindowFirstId = 201;

std::shared_ptr<const TInterfaceDesc> ZeWindowTable() {
    using Self = TZeWindow;
    TInterfaceTable<Self, IZeWindow> table("IZeWindow", IID_IZeWindow);
    AddZeWindowInt(table, "Left", kZeWindowFirstId, &Self::Left, &Self::SetLeft);
    AddZeWindowInt(table, "Top", kZeWindowFirstId + 1, &Self::Top, &Self::SetTop);
    AddZeWindowInt(table, "Width", kZeWindowFirstId + 2, &Self::Width, &Self::SetWidth);
    AddZeWindowInt(table, "Height", kZeWindowFirstId + 3, &Self::Height, &Self::SetHeight);
    table
        .Get("WindowState", kZeWindowFirstId + 4, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = int32_t(self.WindowState()); })
        .Put("WindowState", kZeWindowFirstId + 4, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetWindowState(call.Arg(0).AsInteger()); })
        .Get("Name", kZeWindowFirstId + 5, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name(); })
        .Method("Close", kZeWindowFirstId + 6, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Close(); })
        .Get("Visible", kZeWindowFirstId + 7, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Visible(); })
        .Put("Visible", kZeWindowFirstId + 7, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetVisible(call.Arg(0).AsBoolean()); })
        .Get("Caption", kZeWindowFirstId + 8, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Caption(); })
        .Put("Caption", kZeWindowFirstId + 8, varOleStr,
             [](Self& self, TDispatchCall& call) { self.SetCaption(call.Arg(0).AsString()); });
    return table.Desc();
}

TApplicationTypes ZeWindowTypes() {
    return {{ZeWindowInterfaceDesc()},
            {MakeEnumDesc("TZeWindowState", GUID_TZeWindowState,
                          {{"zewsNormal", zewsNormal}, {"zewsMinimized", zewsMinimized},
                           {"zewsMaximized", zewsMaximized}})}};
}

} // namespace

std::shared_ptr<const TInterfaceDesc> ZeWindowInterfaceDesc() {
    static const std::shared_ptr<const TInterfaceDesc> desc = ZeWindowTable();
    return desc;
}

void RegisterZeWindowTypes() {
    AddScriptingTypes(ZeWindowTypes);
}

} // namespace korvo
