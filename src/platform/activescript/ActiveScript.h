// The Active Scripting interfaces: a host (the site) gives an engine named
// objects and type libraries, parses script text into it and calls the
// script's procedures through the engine's script dispatch. Engines are COM
// classes found by language name (ProgID); RegisterScriptEngines makes the
// engines of this program known to the class registry and the registry file.
//
// TActiveScriptError is the error object every engine hands to the site's
// OnScriptError: the exception information, the position and the line text.
//
// A site may bound how long its scripts run (IActiveScriptSiteInterruptPoll):
// a script it stops ends, with every call of it under way, in the failure
// SCRIPT_E_STOPPED whose description names the site's reason and the line
// the script had reached.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Com.h"
#include "platform/MessageQueue.h"

namespace korvo {

enum SCRIPTSTATE : uint32_t {
    SCRIPTSTATE_UNINITIALIZED = 0,
    SCRIPTSTATE_STARTED = 1,
    SCRIPTSTATE_CONNECTED = 2,
    SCRIPTSTATE_DISCONNECTED = 3,
    SCRIPTSTATE_CLOSED = 4,
    SCRIPTSTATE_INITIALIZED = 5,
};

// AddNamedItem flags.
constexpr uint32_t SCRIPTITEM_ISVISIBLE = 0x0002;
constexpr uint32_t SCRIPTITEM_ISSOURCE = 0x0004;
constexpr uint32_t SCRIPTITEM_GLOBALMEMBERS = 0x0008;
// ParseScriptText flags.
constexpr uint32_t SCRIPTTEXT_ISVISIBLE = 0x0002;
// GetItemInfo return mask.
constexpr uint32_t SCRIPTINFO_IUNKNOWN = 0x0001;
constexpr uint32_t SCRIPTINFO_ITYPEINFO = 0x0002;

constexpr HRESULT OLESCRIPT_E_SYNTAX = static_cast<HRESULT>(0x80020101u);
// A failure already reported to the site's OnScriptError.
constexpr HRESULT SCRIPT_E_REPORTED = static_cast<HRESULT>(0x80020101u);

struct IActiveScriptError : IUnknown {
    virtual HRESULT GetExceptionInfo(EXCEPINFO* excepInfo) = 0;
    // line counts from the starting line the text was parsed with;
    // charPosition is 0-based.
    virtual HRESULT GetSourcePosition(uint32_t* sourceContext, uint32_t* line, int32_t* charPosition) = 0;
    virtual HRESULT GetSourceLineText(std::string* text) = 0;

protected:
    ~IActiveScriptError() = default;
};

struct IActiveScriptSite : IUnknown {
    virtual HRESULT GetLCID(LCID* locale) = 0;
    // mask: SCRIPTINFO_*; the outputs are cleared first.
    virtual HRESULT GetItemInfo(const std::string& name, uint32_t mask, IUnknown** item, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetDocVersionString(std::string* version) = 0;
    virtual HRESULT OnScriptTerminate(const Variant* result, const EXCEPINFO* excepInfo) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

protected:
    ~IActiveScriptSite() = default;
};

// Asked now and then by an engine that runs a script (in its loops and
// calls): S_OK lets the script go on; S_FALSE stops it, with the reason as
// the thread's error information (StopScriptFor). The question comes from
// inside the engine's interpreter: the site answers from its own state and
// calls nothing of the engine and no window.
struct IActiveScriptSiteInterruptPoll : IUnknown {
    virtual HRESULT QueryContinue() = 0;

protected:
    ~IActiveScriptSiteInterruptPoll() = default;
};

struct IActiveScriptSiteWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT EnableModeless(bool enable) = 0;

protected:
    ~IActiveScriptSiteWindow() = default;
};

struct IActiveScript : IUnknown {
    virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    virtual HRESULT GetScriptSite(const IID& iid, void** object) = 0;
    virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
    virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
    // Releases the site, the named items and the script; a call of the
    // engine that is still running finishes first.
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(const std::string& name, uint32_t flags) = 0;
    // Every constant of the library's enumerations becomes a script global.
    virtual HRESULT AddTypeLib(const TGUID& libId, uint16_t major, uint16_t minor, uint32_t flags) = 0;
    // The dispatch of the script's global procedures (itemName empty).
    virtual HRESULT GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) = 0;

protected:
    ~IActiveScript() = default;
};

struct IActiveScriptParse : IUnknown {
    virtual HRESULT InitNew() = 0;
    // A syntax error answers OLESCRIPT_E_SYNTAX with excepInfo filled and
    // is reported to the site. startingLine is the number of the text's
    // first line in positions the engine reports.
    virtual HRESULT ParseScriptText(const std::string& code, const std::string& itemName, IUnknown* context,
                                    const std::string& delimiter, uint32_t sourceContext, uint32_t startingLine,
                                    uint32_t flags, Variant* result, EXCEPINFO* excepInfo) = 0;

protected:
    ~IActiveScriptParse() = default;
};

constexpr IID IID_IActiveScript{0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
constexpr IID IID_IActiveScriptParse{
    0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
constexpr IID IID_IActiveScriptSite{0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
constexpr IID IID_IActiveScriptSiteWindow{
    0xD10F6761, 0x83E9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
constexpr IID IID_IActiveScriptSiteInterruptPoll{
    0x539698A0, 0xCDCA, 0x11CF, {0xA5, 0xEB, 0x00, 0xAA, 0x00, 0x47, 0xA0, 0x63}};
constexpr IID IID_IActiveScriptError{
    0xEAE1BA61, 0xA4ED, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
KORVO_INTERFACE_ID(IActiveScript, IID_IActiveScript);
KORVO_INTERFACE_ID(IActiveScriptParse, IID_IActiveScriptParse);
KORVO_INTERFACE_ID(IActiveScriptSite, IID_IActiveScriptSite);
KORVO_INTERFACE_ID(IActiveScriptSiteWindow, IID_IActiveScriptSiteWindow);
KORVO_INTERFACE_ID(IActiveScriptError, IID_IActiveScriptError);
KORVO_INTERFACE_ID(IActiveScriptSiteInterruptPoll, IID_IActiveScriptSiteInterruptPoll);

// The failure of a script its site stopped.
constexpr HRESULT SCRIPT_E_STOPPED = E_ABORT;

// The reason of a script its host stops (or closes) while it runs.
inline constexpr char kScriptInterrupted[] = "Выполнение сценария прервано";
// The site's answer that stops a script: S_FALSE, with reason as the
// thread's error information.
HRESULT StopScriptFor(const std::string& reason);
// The reason a site gave with its S_FALSE (taken from the thread's error
// information), or a plain time-out text.
std::string TakeScriptStopReason();
// The description of a stopped script's failure: the reason and the line.
std::string ScriptStopDescription(const std::string& reason, uint32_t line);

// One script error as the site sees it.
class TActiveScriptError : public TInterfacedObject, public IActiveScriptError {
public:
    TActiveScriptError(EXCEPINFO excepInfo, uint32_t sourceContext, uint32_t line, int32_t charPosition,
                       std::string lineText)
        : excepInfo_(std::move(excepInfo)), sourceContext_(sourceContext), line_(line),
          charPosition_(charPosition), lineText_(std::move(lineText)) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetExceptionInfo(EXCEPINFO* excepInfo) override;
    HRESULT GetSourcePosition(uint32_t* sourceContext, uint32_t* line, int32_t* charPosition) override;
    HRESULT GetSourceLineText(std::string* text) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    EXCEPINFO excepInfo_;
    uint32_t sourceContext_;
    uint32_t line_;
    int32_t charPosition_;
    std::string lineText_;
};

} // namespace korvo
