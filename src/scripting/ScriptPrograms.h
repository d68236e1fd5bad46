// Script programs: the items of a module that hold script text, and the host
// side of the script engines that run them.
//
// A program (TScript) is a named source text in a registered scripting
// language. While its module runs, the program has its own engine: it parses
// its source into it, gives it the module's named items and type libraries
// and, once every program of the module has them, starts it (its global code
// runs with every name there); from then on the module, actions and events
// call the script's procedures by name through the script dispatch (GetDisp). The engine talks
// back through TActiveScriptSite; the script sees its own program as "Script"
// (TZeScript), which carries the run's context card: when the run closes the
// card goes, and with it everything the run made under it.
//
// Stream form after the item's name: Source and Language as strings, Locale
// as a uint32 (little-endian).
//
// Also here: the language's class identifier from the registry, the scanner
// of procedure headers and the procedure templates the editors use, and the
// program-wide developer mode (off at start) in which script errors reach the
// module's OnProgramError.
//
// A call into a program's script that runs longer than the program-wide
// script time-out without the program waiting for the user stops with an
// error naming the module, the program and the line reached
// (ScriptRunLimits.h); so does a script still running when its program
// closes (its module stopped from a window the script keeps usable). Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/activescript/ActiveScript.h"
#include "platform/activescript/ScriptRunLimits.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

// {E91B4C27-5A36-4F8D-8C02-7B3D1A6E9F48}
constexpr IID IID_IZeScript{0xE91B4C27, 0x5A36, 0x4F8D, {0x8C, 0x02, 0x7B, 0x3D, 0x1A, 0x6E, 0x9F, 0x48}};

// The running program as its script sees it: 1 Disp, 2 ContextCard.
struct IZeScript : IDispatch {
protected:
    ~IZeScript() = default;
};
KORVO_INTERFACE_ID(IZeScript, IID_IZeScript);

// The language a new program gets.
inline constexpr char DefaultScriptLanguage[] = "VBScript";

// The user's locale (Russian), stored with every new program.
LCID UserDefaultLocale();

// The program-wide developer mode.
bool ScriptDeveloperMode();
void SetScriptDeveloperMode(bool on);

// Milliseconds a call into a program's script may run (DefaultScriptTimeout
// at start); a negative value for no limit. Program-wide.
int32_t ScriptTimeout();
void SetScriptTimeout(int32_t milliseconds);

// The class identifier of the language's engine (registry value
// "<language>\CLSID"); the language is trimmed. A blank or unregistered
// language raises "Указанный язык программирования (%s) не зарегистрирован в системе".
CLSID LanguageClsid(std::string_view language);

class TActiveScriptSite;

class TScript : public TScriptingModuleItem {
public:
    explicit TScript(TScriptingModule& module);

    static const TScriptingModuleItemClass& ClassInfo();
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }

    // A changed name closes the program first.
    void SetName(const std::string& newName) override;
    // Default name, then the default language.
    void InitNew() override;
    void Open() override;
    void AddNamedItems() override;
    // Starts the engine: the global code runs (once the program's and its
    // module's names are all there).
    void RunGlobalCode();
    void Close() override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Refuses newName for another program when it is this program's name.
    void CheckNewName(TScriptingModuleItem& item, const std::string& newName) override;

    const std::string& Source() const noexcept { return source_; }
    const std::string& Language() const noexcept { return language_; }
    const CLSID& EngineClsid() const noexcept { return engineClsid_; }
    LCID Locale() const noexcept { return locale_; }
    bool Opened() const noexcept { return opened_; }
    // Nothing when equal; otherwise the program closes and the module hears of the change.
    void SetSource(const std::string& text);
    // As SetSource; an unregistered language raises and the old one stays.
    void SetLanguage(const std::string& name);

    // The script dispatch, opening the program (by starting its module) when needed.
    ComPtr<IDispatch> GetDisp();
    // Calls a procedure without arguments.
    void CallProcedure(const std::string& name);
    // Passes a script error to the module.
    void ReportError(int32_t line, int32_t column, const std::string& text);

    // The number of the run's context card; 0 without one.
    int32_t RunCardNumber() const;
    // The engine of the current run; nil while closed.
    IActiveScript* Engine() const noexcept { return engine_.Get(); }

    // The site's end of a run: the card reference the program holds goes.
    void ReleaseRunCard() noexcept { cardRef_.Reset(); }
    void SetRunCard(ComPtr<IZeContextCardInternal> card) noexcept { cardRef_ = std::move(card); }

    // Closes the program.
    void ReleaseLinks() override;

    // Where the source page left the caret (kept while the program lives, not stored).
    struct TEditorCaret {
        int Line = 1;   // 1-based
        int Column = 0; // 0-based
        int TopLine = 1;
    };
    TEditorCaret& EditorCaret() noexcept { return editorCaret_; }

protected:
    ~TScript() override;

private:
    // Drops the run's objects without telling anyone.
    void DropRun() noexcept;

    std::string source_;
    std::string language_;
    CLSID engineClsid_{};
    LCID locale_;
    ComPtr<TActiveScriptSite> site_;
    ComPtr<IActiveScript> engine_;
    ComPtr<IActiveScriptParse> parser_;
    ComPtr<IDispatch> scriptDisp_;
    ComPtr<IZeContextCardInternal> cardRef_;
    bool opened_ = false;
    TEditorCaret editorCaret_;
};

// The script's "Script" object of one run. Its constructor makes the run's
// context card (none when the module's site gives no card list) and hands
// the card's internal interface to the program too.
class TZeScript final : public TAutoIntfRefObject, public IZeScript {
public:
    explicit TZeScript(TScript& program);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    TScript& Program() const noexcept { return *program_; }
    const ComPtr<IZeContextCard>& RunCard() const noexcept { return runCard_; }
    void ReleaseRunCard() noexcept { runCard_.Reset(); }

    void ReleaseLinks() override;

protected:
    ~TZeScript() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TScript> program_;
    ComPtr<IZeContextCard> runCard_;
};

// What an engine asks its host, answered for one run of one program.
class TActiveScriptSite final : public TInterfacedObject,
                                public IActiveScriptSite,
                                public IActiveScriptSiteWindow,
                                public IActiveScriptSiteInterruptPoll {
public:
    // Makes the run's TZeScript (and with it the run's card).
    explicit TActiveScriptSite(TScript& program);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetLCID(LCID* locale) override;
    // "Script" (exact): the run's object; then the module's name space, then
    // its running programs (both without regard to case).
    HRESULT GetItemInfo(const std::string& name, uint32_t mask, IUnknown** item, ITypeInfo** typeInfo) override;
    HRESULT GetDocVersionString(std::string* version) override;
    HRESULT OnScriptTerminate(const Variant* result, const EXCEPINFO* excepInfo) override;
    // The closed state releases the run's card.
    HRESULT OnStateChange(SCRIPTSTATE state) override;
    // In developer mode passes the error's position and text to the program.
    HRESULT OnScriptError(IActiveScriptError* error) override;
    // The bounds of the running time: entering and leaving the script, and
    // the engine's question whether to go on.
    HRESULT OnEnterScript() override;
    HRESULT OnLeaveScript() override;
    HRESULT QueryContinue() override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT EnableModeless(bool enable) override;

    TZeScript& ZeScript() const noexcept { return *zeScript_; }
    // The script running now stops at its engine's next question.
    void StopRunningScript() noexcept { limit_.RequestStop(); }

protected:
    ~TActiveScriptSite() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TZeScript> zeScript_;
    TScript* program_; // not counted: the run's TZeScript holds it
    TScriptRunLimit limit_;
    std::string runOwner_; // the module and the program, named when the run began
};

// ---- Source scanning and templates --------------------------------------------------

// The 0-based index of the first line whose procedure header ("sub" or
// "function" after blanks, then blanks) goes on with name (without regard to
// case) followed by a character that cannot continue an identifier; -1 when none.
int FindProcedure(std::string_view source, std::string_view name);
// The identifier after every procedure header, in text order.
void ListProcedures(std::string_view source, std::vector<std::string>& list);
// From line (lowered to the last line) upwards, the identifier of the first
// header; empty when none.
std::string ProcedureAtLine(std::string_view source, int line);
// An empty procedure with a comment line: the JavaScript form when language
// is "JavaScript" in any letter case, otherwise the VBScript form.
std::string ProcedureTemplate(std::string_view language, std::string_view comment, std::string_view name,
                              std::string_view params);

// The unit's start-up: the program class and IZeScript of the "ZeScripting" library.
void RegisterScriptPrograms();

} // namespace korvo
