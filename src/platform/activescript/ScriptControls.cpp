// The script control: its site answers the engine's questions (named
// objects, the window, errors, whether a script runs too long) and keeps the
// last error.
#include "platform/activescript/ScriptControls.h"

#include <map>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "platform/activescript/ScriptEngines.h"
#include "platform/activescript/ScriptRunLimits.h"

namespace korvo {

namespace {

// Runs script text in an engine chosen by language name, with one site object answering the
// engine's callbacks. The control puts named objects, window settings and the time limit into the
// site, and the site records reported errors in LastError. SetLanguage has to succeed first, since
// Reset, AddObject, AddCode and CodeObject raise without an engine. A failed engine call in the
// last three ends in RaiseError, which throws EOleException.
constexpr char kControlTimedOut[] = "Превышено время выполнения сценария (%d мс)";

} // namespace

// TScriptControl works on the public fields directly. One site serves every engine the control
// creates, so the window, the UI switch and the time limit survive a change of language, while
// SetLanguage empties Items and LastError.
class TScriptControlSite final : public TInterfacedObject,
                                 public IActiveScriptSite,
                                 public IActiveScriptSiteWindow,
                                 public IActiveScriptSiteInterruptPoll {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetLCID(LCID* locale) override {
        *locale = LOCALE_SYSTEM_DEFAULT;
        return S_OK;
    }
    // Finds names whatever their case, because AddObject stores them upper-cased. An object
    // without type information still answers S_OK, with typeInfo left null.
    HRESULT GetItemInfo(const std::string& name, uint32_t mask, IUnknown** item,
                        ITypeInfo** typeInfo) override {
        if (item) *item = nullptr;
        if (typeInfo) *typeInfo = nullptr;
        const auto found = Items.find(AnsiUpperCase(name));
        if (found == Items.end()) return TYPE_E_ELEMENTNOTFOUND;
        // The temporary pointer adds a reference and Detach passes it to the caller, who has to
        // release it.
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) *item = ComPtr<IUnknown>(found->second).Detach();
        if ((mask & SCRIPTINFO_ITYPEINFO) && typeInfo) {
            uint32_t count = 0;
            if (found->second->GetTypeInfoCount(&count) == S_OK && count > 0)
                found->second->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, typeInfo);
        }
        return S_OK;
    }
    HRESULT GetDocVersionString(std::string*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const Variant*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* error) override {
        EXCEPINFO info;
        error->GetExceptionInfo(&info);
        uint32_t context = 0;
        uint32_t line = 0;
        int32_t column = 0;
        error->GetSourcePosition(&context, &line, &column);
        LastError.Number = NumberOfCode(info.scode);
        LastError.Line = static_cast<int32_t>(line);
        LastError.Column = column;
        LastError.Description = info.bstrDescription;
        LastError.Source = info.bstrSource;
        // Emptied first, so that a failing call for the line text cannot leave the previous
        // error's line here.
        LastError.Text.clear();
        error->GetSourceLineText(&LastError.Text);
        return S_OK;
    }
    HRESULT OnEnterScript() override {
        Limit.Enter();
        return S_OK;
    }
    HRESULT OnLeaveScript() override {
        Limit.Leave();
        return S_OK;
    }
    // Both stopping verdicts answer S_FALSE and differ in the reason left for the thread; the
    // time-out text includes the limit in milliseconds.
    HRESULT QueryContinue() override {
        switch (Limit.Verdict()) {
        case TScriptRunLimit::TVerdict::TimedOut:
            return StopScriptFor(Format(kControlTimedOut, {Limit.Timeout()}));
        case TScriptRunLimit::TVerdict::Stopped:
            return StopScriptFor(kScriptInterrupted);
        default:
            return S_OK;
        }
    }
    HRESULT GetWindow(HWND* window) override {
        // With UI switched off the engine gets a failure and no window; the output is not written.
        if (!AllowUI) return E_FAIL;
        *window = Window;
        return S_OK;
    }
    HRESULT EnableModeless(bool) override { return S_OK; }

    // A failure the engine did not report (its script was stopped after the
    // engine had been let go) becomes the last error all the same.
    void KeepUnreported(HRESULT hr, const EXCEPINFO& info) {
        // AddCode clears the record before parsing, so a number here was set during the same call
        // and its line and text are worth more than hr.
        if (LastError.Number != 0) return;
        // An scode that is not a failure, such as 0, gives way to the result of the call itself.
        const HRESULT code = Failed(info.scode) ? info.scode : hr;
        LastError.Number = NumberOfCode(code);
        LastError.Description = info.bstrDescription.empty() ? OleErrorMessage(code) : info.bstrDescription;
        LastError.Source = info.bstrSource.empty() ? "ScriptControl" : info.bstrSource;
    }

    // Errors of the control's facility give their own number, others the code.
    static int32_t NumberOfCode(HRESULT code) {
        // For example, 0x800A0005 gives 5, while 0x80020101 lies outside that facility and stays
        // whole, as -2147352319.
        const auto value = static_cast<uint32_t>(code);
        if ((value & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(value & 0xFFFFu);
        return static_cast<int32_t>(value);
    }

    std::map<std::string, ComPtr<IDispatch>> Items; // by upper-cased name
    TScriptControlError LastError;
    HWND Window = 0;
    bool AllowUI = true;
    TScriptRunLimit Limit;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IActiveScriptSite, IActiveScriptSiteWindow, IActiveScriptSiteInterruptPoll>(
                   this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }
};

TScriptControl::TScriptControl() : site_(new TScriptControlSite()) {
    // Has to happen before SetLanguage, which looks the engine up by its ProgID.
    RegisterScriptEngines();
}

TScriptControl::~TScriptControl() {
    // An explicit Close makes the engine let go of the site and the named objects even if someone
    // else still holds a reference to it.
    if (engine_) engine_->Close();
}

// Creates the new engine and checks it for both interfaces before touching the old one, so an
// unsupported language raises and leaves the control as it was.
void TScriptControl::SetLanguage(const std::string& language) {
    CLSID clsid;
    ComPtr<IUnknown> unknown;
    if (CLSIDFromProgID(language, &clsid) != S_OK ||
        CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())) != S_OK)
        throw EOleException(Format("Язык сценариев \"%s\" не поддерживается", {language}),
                            static_cast<int32_t>(REGDB_E_CLASSNOTREG), "ScriptControl", "", 0);
    ComPtr<IActiveScript> engine = QueryInterfaceAs<IActiveScript>(unknown);
    ComPtr<IActiveScriptParse> parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
    if (!engine || !parser)
        throw EOleException(Format("Язык сценариев \"%s\" не поддерживается", {language}),
                            static_cast<int32_t>(E_NOINTERFACE), "ScriptControl", "", 0);
    if (engine_) engine_->Close();
    engine_ = std::move(engine);
    parser_ = std::move(parser);
    // When called from Reset, language refers to language_ itself and this assignment changes
    // nothing.
    language_ = language;
    // Objects were named to the old engine and the new one knows none of them, so callers have to
    // add them again.
    site_->Items.clear();
    site_->LastError.Clear();
    // The site goes in before the script is initialised and connected, because the engine turns to
    // it for items, errors and the run limit.
    engine_->SetScriptSite(site_.Get());
    parser_->InitNew();
    engine_->SetScriptState(SCRIPTSTATE_CONNECTED);
}

// Replaces the engine with a fresh one of the same language: added code, objects and the last
// error are gone, while the time-out and window settings stay.
void TScriptControl::Reset() {
    CheckEngine();
    SetLanguage(language_);
}

int32_t TScriptControl::Timeout() const {
    return site_->Limit.Timeout();
}
void TScriptControl::SetTimeout(int32_t milliseconds) {
    site_->Limit.SetTimeout(milliseconds);
}

bool TScriptControl::AllowUI() const {
    return site_->AllowUI;
}
void TScriptControl::SetAllowUI(bool allow) {
    site_->AllowUI = allow;
}
HWND TScriptControl::SitehWnd() const {
    return site_->Window;
}
void TScriptControl::SetSitehWnd(HWND window) {
    site_->Window = window;
}

void TScriptControl::AddObject(const std::string& name, ComPtr<IDispatch> object, bool addMembers) {
    CheckEngine();
    // The duplicate test works on the upper-cased key, so "App" is refused once "APP" has been
    // added.
    const std::string key = AnsiUpperCase(name);
    if (site_->Items.count(key))
        throw EOleException(Format("Объект \"%s\" уже добавлен", {name}), static_cast<int32_t>(E_INVALIDARG),
                            "ScriptControl", "", 0);
    // Stored before the engine hears of the name, so that GetItemInfo can already answer if the
    // engine asks during AddNamedItem.
    site_->Items[key] = std::move(object);
    const HRESULT hr =
        engine_->AddNamedItem(name, SCRIPTITEM_ISVISIBLE | (addMembers ? SCRIPTITEM_GLOBALMEMBERS : 0u));
    if (hr != S_OK) {
        // Left in place, the entry would make a second attempt with this name fail as a duplicate.
        site_->Items.erase(key);
        RaiseError(hr, EXCEPINFO());
    }
}

void TScriptControl::AddCode(const std::string& code) {
    CheckEngine();
    // An older error left here would keep KeepUnreported from recording this call's failure, and
    // RaiseError would throw the older text.
    site_->LastError.Clear();
    EXCEPINFO excepInfo;
    // The code may reset the control: the parser lives until its call returns.
    const ComPtr<IActiveScriptParse> parser = parser_;
    // The 1 is the starting line, so reported positions count from 1 within this piece of code and
    // not across earlier pieces.
    const HRESULT hr =
        parser->ParseScriptText(code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
    if (hr == S_OK) return;
    // Has to precede RaiseError, which does not return; this way Error() shows the failure after
    // the exception too.
    site_->KeepUnreported(hr, excepInfo);
    RaiseError(hr, excepInfo);
}

// The dispatch belongs to the current engine. SetLanguage and Reset close that engine, so fetch it
// again after either.
ComPtr<IDispatch> TScriptControl::CodeObject() {
    CheckEngine();
    ComPtr<IDispatch> dispatch;
    const HRESULT hr = engine_->GetScriptDispatch("", dispatch.Put());
    if (hr != S_OK) RaiseError(hr, EXCEPINFO());
    return dispatch;
}

const TScriptControlError& TScriptControl::Error() const {
    return site_->LastError;
}
void TScriptControl::ClearError() {
    site_->LastError.Clear();
}

void TScriptControl::CheckEngine() const {
    if (!engine_)
        throw EOleException("Не задан язык сценариев", static_cast<int32_t>(E_UNEXPECTED), "ScriptControl",
                            "", 0);
}

// Takes the text from the first source that has one: the site's last error, then the call's own
// exception information, then the system message for hr. In the first two cases the code thrown is
// scode, or hr when scode is 0. It throws on every path, and callers rely on that.
void TScriptControl::RaiseError(HRESULT hr, const EXCEPINFO& excepInfo) const {
    const TScriptControlError& error = site_->LastError;
    if (error.Number != 0)
        throw EOleException(error.Description, static_cast<int32_t>(excepInfo.scode ? excepInfo.scode : hr),
                            error.Source, "", 0);
    if (!excepInfo.bstrDescription.empty())
        throw EOleException(excepInfo.bstrDescription,
                            static_cast<int32_t>(excepInfo.scode ? excepInfo.scode : hr),
                            excepInfo.bstrSource, "", 0);
    throw EOleException(OleErrorMessage(hr), static_cast<int32_t>(hr), "ScriptControl", "", 0);
}

} // namespace korvo
