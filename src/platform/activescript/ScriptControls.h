// A host of one script engine with the shape of the script control: the
// language picks the engine by name, objects are added under names (their
// members optionally global), code is added and run, the script's global
// procedures are reached through the code object, and the last script error
// is kept with its number, position, description and source. A call into
// the script that runs longer than Timeout milliseconds without the program
// waiting for the user (ScriptRunLimits.h) stops with the time-out error at
// the line it had reached. Main thread only; the engine closes with the
// control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Com.h"
#include "platform/MessageQueue.h"
#include "platform/activescript/ActiveScript.h"

namespace korvo {

// The last error the engine reported; Number 0 when there is none.
struct TScriptControlError {
    int32_t Number = 0;
    int32_t Line = 0;   // 1-based line of the added code
    int32_t Column = 0; // 0-based character position in the line
    std::string Description;
    std::string Source;
    std::string Text; // the line's text
    void Clear() { *this = TScriptControlError(); }
};

class TScriptControlSite;

class TScriptControl {
public:
    TScriptControl();
    ~TScriptControl();
    TScriptControl(const TScriptControl&) = delete;
    TScriptControl& operator=(const TScriptControl&) = delete;

    const std::string& Language() const { return language_; }
    // Makes a new engine of that language (added objects and code are
    // dropped); EOleException when no engine has that name. Made from inside
    // a call of the script, it stops that script at once: the call fails with
    // "Выполнение сценария прервано".
    void SetLanguage(const std::string& language);
    // Drops the added objects and code; the language stays. As SetLanguage
    // from inside a call of the script.
    void Reset();

    // Milliseconds a call may run (DefaultScriptTimeout at first); a
    // negative value for no limit.
    int32_t Timeout() const;
    void SetTimeout(int32_t milliseconds);
    // Whether the script may show windows (message boxes).
    bool AllowUI() const;
    void SetAllowUI(bool allow);
    // The window the script's windows belong to.
    HWND SitehWnd() const;
    void SetSitehWnd(HWND window);

    // object becomes the script's global name; with addMembers its members
    // are global names as well.
    void AddObject(const std::string& name, ComPtr<IDispatch> object, bool addMembers);
    // Adds the code and runs its global statements; a failure raises
    // EOleException with Error() filled.
    void AddCode(const std::string& code);
    // The script's global procedures and variables.
    ComPtr<IDispatch> CodeObject();

    const TScriptControlError& Error() const;
    void ClearError();

private:
    void CheckEngine() const;
    [[noreturn]] void RaiseError(HRESULT hr, const EXCEPINFO& excepInfo) const;

    std::string language_;
    ComPtr<TScriptControlSite> site_;
    ComPtr<IActiveScript> engine_;
    ComPtr<IActiveScriptParse> parser_;
};

} // namespace korvo
