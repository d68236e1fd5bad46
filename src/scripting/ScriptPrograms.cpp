// Script programs, their script engines' site and "Script" object, and the
// source-text services.
#include "scripting/ScriptPrograms.h"

#include "base/AutoUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "baseui/ScriptEdits.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

constexpr char kLanguageNotRegistered[] = "Указанный язык программирования (%s) не зарегистрирован в системе";
constexpr char kProgramNameTaken[] =
    "Ошибка изменения имени программы: модуль уже содержит программу с именем \"%s\"";
constexpr LCID kRussianLocale = 0x0419;
// The first half of both stop messages. OnEnterScript fills it in, and QueryContinue puts the
// result in front of the reason, as in: Модуль "A", программа "B": выполнение сценария прервано.
constexpr char kScriptRunOwner[] = "Модуль \"%s\", программа \"%s\"";
constexpr char kScriptRunTimedOut[] = "%s: превышено время выполнения сценария (%d мс)";
constexpr char kScriptRunStopped[] = "%s: выполнение сценария прервано";

bool developerMode = false;
int32_t scriptTimeout = DefaultScriptTimeout;

const TScriptingModuleItemClass kScriptClass{
    smkProgram,
    {"Программа", "Создать программу", "Удалить программу. Вы Уверены?"},
    [](TScriptingModule& module) -> TScriptingModuleItem* { return new TScript(module); }};

const TAutoIntfRefObjectInfo& ZeScriptInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeScript);
}

TApplicationTypes ScriptProgramTypes() {
    TInterfaceTable<TZeScript, IZeScript> table("IZeScript", IID_IZeScript);
    table
        .Get("Disp", 1, varDispatch,
             [](TZeScript& self, TDispatchCall& call) { call.Result = Variant(self.Program().GetDisp()); })
        .Get("ContextCard", 2, varDispatch, [](TZeScript& self, TDispatchCall& call) {
            call.Result = Variant(ComPtr<IDispatch>(self.RunCard().Get()));
        });
    return {{table.Desc()}, {}};
}

// ---- Source scanning

// Bytes that may continue an identifier: ASCII letters, digits, "_" and
// every byte of a non-ASCII letter.
bool IsProcedureNameByte(char c) {
    // Where plain char is signed, a byte such as 0xD0 is negative and would fail the test against
    // 0x80, so the comparison is made on the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// What follows a procedure header at the start of line ("sub" or "function"
// after blanks, then blanks, then the text returned); false when the line
// holds no header.
bool ProcedureHeaderRest(std::string_view line, std::string_view& rest) {
    // For "  Sub Main(a)" the blanks end at 2 and the word at 5, and rest becomes "Main(a)".
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t wordEnd = at;
    while (wordEnd < line.size() && IsProcedureNameByte(line[wordEnd])) ++wordEnd;
    // The whole word is compared, so "subtotal = 1" is read as SUBTOTAL and is no header. Only the
    // line's first word counts, which also rules out "end sub".
    const std::string word = AnsiUpperCase(line.substr(at, wordEnd - at));
    if (word != "SUB" && word != "FUNCTION") return false;
    // The keyword must be followed by a blank: a line holding just "sub", or "function(" without a
    // space, is passed over.
    if (wordEnd >= line.size() || !IsBlank(line[wordEnd])) return false;
    at = wordEnd;
    while (at < line.size() && IsBlank(line[at])) ++at;
    rest = line.substr(at);
    return true;
}

std::string LeadingIdentifier(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && IsProcedureNameByte(text[end])) ++end;
    return std::string(text.substr(0, end));
}

void SplitSourceLines(std::string_view source, TStringList& lines) {
    lines.SetText(source);
}

} // namespace

LCID UserDefaultLocale() {
    return kRussianLocale;
}

bool ScriptDeveloperMode() {
    return developerMode;
}

void SetScriptDeveloperMode(bool on) {
    developerMode = on;
}

int32_t ScriptTimeout() {
    return scriptTimeout;
}

void SetScriptTimeout(int32_t milliseconds) {
    scriptTimeout = milliseconds;
}

CLSID LanguageClsid(std::string_view language) {
    const std::string name = Trim(language);
    std::string text;
    TGUID clsid;
    // A blank name, a missing registry value and a text that is no GUID all end in the same
    // exception below, which quotes the language as the caller gave it, untrimmed.
    if (!name.empty() && RegReadString(name + "\\CLSID", text) && TryStringToGUID(Trim(text), clsid))
        return clsid;
    throw Exception(Format(kLanguageNotRegistered, {std::string(language)}));
}

// ---- TScript

TScript::TScript(TScriptingModule& module) : TScriptingModuleItem(module), locale_(UserDefaultLocale()) {}

// Only drops the run's objects; the module gets no closing notifications from a program being
// destroyed.
TScript::~TScript() {
    DropRun();
}

const TScriptingModuleItemClass& TScript::ClassInfo() {
    return kScriptClass;
}

void TScript::SetName(const std::string& newName) {
    if (newName == Name()) return;
    // Closing comes before the rename, so the module is told of the closing while the program
    // still has its old name.
    Close();
    TScriptingModuleItem::SetName(newName);
}

void TScript::InitNew() {
    TScriptingModuleItem::InitNew();
    engineClsid_ = LanguageClsid(DefaultScriptLanguage);
    language_ = DefaultScriptLanguage;
}

void TScript::Open() {
    if (opened_) return;
    TScriptingModule& module = Module();
    // Keeps the program alive until the method returns, whatever the calls into the module and the
    // engine release.
    const ComPtr<TScript> hold(this);
    // Called outside the try block: if the module refuses by raising, nothing of the run exists
    // yet and nothing has to be dropped.
    module.ProgramOpening(*this);
    try {
        // Each opening gets a new site, and with it a new TZeScript and context card. The
        // TZeScript holds a counted reference back to this program, so the two keep each other
        // alive until DropRun lets the site go.
        site_ = ComPtr<TActiveScriptSite>(new TActiveScriptSite(*this));
        ComPtr<IUnknown> engine;
        OleCheck(CoCreateInstance(engineClsid_, nullptr, IID_IUnknown, reinterpret_cast<void**>(engine.Put())));
        engine_ = QueryInterfaceAs<IActiveScript>(engine);
        parser_ = QueryInterfaceAs<IActiveScriptParse>(engine);
        if (!engine_ || !parser_) OleError(E_NOINTERFACE);
        // The engine needs its site before it is initialised and given text, since it asks the
        // site for the locale and reports to it. Parsing here does not yet run the global code;
        // that waits for the started state set in RunGlobalCode.
        OleCheck(engine_->SetScriptSite(static_cast<IActiveScriptSite*>(site_.Get())));
        OleCheck(parser_->InitNew());
        Variant result;
        EXCEPINFO fault;
        if (Failed(parser_->ParseScriptText(source_, std::string(), nullptr, std::string(), 0, 1,
                                            SCRIPTTEXT_ISVISIBLE, &result, &fault)))
            throw Exception(Format("%s, %s", {fault.bstrSource, fault.bstrDescription}));
    } catch (...) {
        // opened_ is still false here, so Close would return at once; the half-made run has to be
        // dropped directly before the error goes on.
        DropRun();
        throw;
    }
    // Set before the module is told and before AddNamedItems and RunGlobalCode, both of which do
    // nothing for a program that is not open.
    opened_ = true;
    module.ProgramOpened(*this);
    // In a module already started the program catches up by itself. Otherwise the global code has
    // to wait, because it may use names of programs that are not open yet.
    if (module.Started()) {
        AddNamedItems();
        RunGlobalCode();
    }
}

void TScript::AddNamedItems() {
    if (!opened_) return;
    TScriptingModule& module = Module();
    // Global members can be used without the item's name in front: a script may write ContextCard
    // as well as Script.ContextCard. The engine gets only names here and asks the site's
    // GetItemInfo for the objects behind them.
    constexpr uint32_t global = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS;
    OleCheck(engine_->AddNamedItem("Script", global));
    for (const ComPtr<TNamedItem>& item : module.NameSpace().NamedItems())
        OleCheck(engine_->AddNamedItem(item->ItemName(),
                                       (item->ItemFlags() & snfGlobalMembers) ? global : SCRIPTITEM_ISVISIBLE));
    // Programs are added as visible names without global members, so a script reaches another
    // program's procedures only through that program's name.
    const TStringList& running = module.RunningPrograms();
    for (int i = 0; i < running.Count(); ++i) OleCheck(engine_->AddNamedItem(running.Strings(i), SCRIPTITEM_ISVISIBLE));
    const TStringList& libraries = module.NameSpace().TypeLibs();
    for (int i = 0; i < libraries.Count(); ++i)
        OleCheck(engine_->AddTypeLib(StringToGUID(libraries.Strings(i)), 1, 0, 0));
}

void TScript::RunGlobalCode() {
    // An error in the code reaches the site as any script error does; the
    // program stays open.
    if (opened_) engine_->SetScriptState(SCRIPTSTATE_STARTED);
}

void TScript::Close() {
    if (!opened_) return;
    TScriptingModule& module = Module();
    const ComPtr<TScript> hold(this);
    // The module hears of the closing while the engine and its dispatch still exist, and
    // ProgramClosed follows when they are gone.
    module.ProgramClosing(*this);
    // Cleared before DropRun, so a call to Close that comes back while the engine shuts down
    // returns at once instead of closing twice.
    opened_ = false;
    DropRun();
    module.ProgramClosed(*this);
}

void TScript::DropRun() noexcept {
    // A script still running goes no further than its next loop or call.
    if (site_) site_->StopRunningScript();
    scriptDisp_.Reset();
    parser_.Reset();
    // Closing the engine tells the site, which lets the run's card go.
    if (const ComPtr<IActiveScript> engine = std::move(engine_)) engine->Close();
    // The site is let go only after the engine has closed, because the engine's last state change
    // still calls into it.
    site_.Reset();
    // Covers a run that failed before it had an engine: no closed state was reported then, so the
    // card reference is still held here.
    cardRef_.Reset();
}

void TScript::LoadFromStream(TStream& stream) {
    TScriptingModuleItem::LoadFromStream(stream);
    std::string source = StreamReadStr(stream);
    std::string language = StreamReadStr(stream);
    const uint32_t locale = StreamReadLongWord(stream);
    // The language is looked up before any of the three fields is assigned, so an unregistered one
    // raises and leaves the source, language and locale as they were.
    engineClsid_ = LanguageClsid(language);
    source_ = std::move(source);
    language_ = std::move(language);
    locale_ = locale;
}

void TScript::SaveToStream(TStream& stream) const {
    TScriptingModuleItem::SaveToStream(stream);
    StreamWriteStr(stream, source_);
    StreamWriteStr(stream, language_);
    StreamWriteLongWord(stream, locale_);
}

void TScript::CheckNewName(TScriptingModuleItem& item, const std::string& newName) {
    // The item being renamed does not clash with itself, and items of other classes may share a
    // program's name. Between programs letter case is ignored, so "main" is refused beside "Main".
    if (&item == this || !dynamic_cast<TScript*>(&item)) return;
    if (AnsiSameText(newName, Name())) throw Exception(Format(kProgramNameTaken, {newName}));
}

void TScript::SetSource(const std::string& text) {
    if (text == source_) return;
    // The engine has already parsed the old text, so the run ends before the source is replaced;
    // the next opening parses the new one.
    Close();
    source_ = text;
    Module().ItemChanged(*this);
}

void TScript::SetLanguage(const std::string& name) {
    if (name == language_) return;
    Close();
    // When this raises, the old language and class identifier remain, but the program has already
    // been closed.
    engineClsid_ = LanguageClsid(name);
    language_ = name;
    Module().ItemChanged(*this);
}

ComPtr<IDispatch> TScript::GetDisp() {
    if (!opened_) {
        const ComPtr<TScript> hold(this);
        Module().Start();
        // Starting the module may have opened this program already, so the flag is asked again
        // before opening it here.
        if (!opened_) {
            // Open gives a started module's engine its named items itself.
            Open();
            if (!Module().Started()) {
                AddNamedItems();
                RunGlobalCode();
            }
        }
    }
    // Fetched once per run and kept; DropRun clears it, so the next run asks its own engine.
    if (!scriptDisp_) OleCheck(engine_->GetScriptDispatch(std::string(), scriptDisp_.Put()));
    return scriptDisp_;
}

void TScript::CallProcedure(const std::string& name) {
    // This local reference keeps the dispatch valid through the call even if the procedure closes
    // its own program, which resets scriptDisp_.
    const ComPtr<IDispatch> dispatch = GetDisp();
    DispCallByName(dispatch.Get(), name);
}

void TScript::ReportError(int32_t line, int32_t column, const std::string& text) {
    Module().ReportProgramError(*this, line, text, column);
}

int32_t TScript::RunCardNumber() const {
    return cardRef_ ? cardRef_->GetCardNumber() : 0;
}

void TScript::ReleaseLinks() {
    try {
        Close();
    } catch (const std::exception&) {
        // Close tells the module and may raise half-way; dropping the run here still frees the
        // engine, the site and the references they hold.
        DropRun();
    }
    TScriptingModuleItem::ReleaseLinks();
}

// ---- TZeScript

TZeScript::TZeScript(TScript& program) : TAutoIntfRefObject(ZeScriptInfo()), program_(&program) {
    if (TContextCards* const cards = program.Module().ContextCards()) {
        runCard_ = CreateContextCard(cards);
        // The card now has two holders, this object for the script's ContextCard and the program
        // for its card number. OnStateChange has to clear both for the run to let the card go.
        program.SetRunCard(QueryInterfaceAs<IZeContextCardInternal>(runCard_));
    }
}

void TZeScript::ReleaseLinks() {
    runCard_.Reset();
    program_.Reset();
    TAutoIntfRefObject::ReleaseLinks();
}

bool TZeScript::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeScript>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

// ---- TActiveScriptSite

TActiveScriptSite::TActiveScriptSite(TScript& program) : zeScript_(new TZeScript(program)), program_(&program) {}

bool TActiveScriptSite::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IActiveScriptSite, IActiveScriptSiteWindow, IActiveScriptSiteInterruptPoll>(this, iid,
                                                                                                       object) ||
           TInterfacedObject::GetInterface(iid, object);
}

HRESULT TActiveScriptSite::GetLCID(LCID* locale) {
    if (!locale) return E_POINTER;
    *locale = program_->Locale();
    return S_OK;
}

HRESULT TActiveScriptSite::GetItemInfo(const std::string& name, uint32_t mask, IUnknown** item,
                                       ITypeInfo** typeInfo) {
    if (item) *item = nullptr;
    // No named item supplies type information.
    if (typeInfo) *typeInfo = nullptr;
    // A caller asking only for type information gets success with the null pointer set above.
    if (!(mask & SCRIPTINFO_IUNKNOWN)) return S_OK;
    if (!item) return E_POINTER;
    try {
        ComPtr<IUnknown> object;
        // This match is exact, so "script" in another letter case goes on to the name space. The
        // name space is asked before the programs and wins when both know a name.
        if (name == "Script") {
            // The cast through IZeScript settles which of the object's base interfaces supplies
            // the IUnknown pointer.
            object = ComPtr<IUnknown>(static_cast<IZeScript*>(zeScript_.Get()));
        } else if (!program_->Module().NameSpace().Find(name, object)) {
            object = program_->Module().GetProgramDisp(name);
        }
        if (!object) return TYPE_E_ELEMENTNOTFOUND;
        *item = object.Detach();
        return S_OK;
    } catch (const std::exception& e) {
        // No exception may cross into the engine, so a failure, for example while a program is
        // being opened on demand, goes back as an HRESULT.
        return HandleSafeCallException(e, IID_IActiveScriptSite, std::string(), std::string());
    }
}

HRESULT TActiveScriptSite::GetDocVersionString(std::string*) {
    return E_NOTIMPL;
}

HRESULT TActiveScriptSite::OnScriptTerminate(const Variant*, const EXCEPINFO*) {
    return E_NOTIMPL;
}

HRESULT TActiveScriptSite::OnStateChange(SCRIPTSTATE state) {
    if (state == SCRIPTSTATE_CLOSED) {
        program_->ReleaseRunCard();
        zeScript_->ReleaseRunCard();
    }
    return S_OK;
}

HRESULT TActiveScriptSite::OnScriptError(IActiveScriptError* error) {
    // Every path of this method returns E_NOTIMPL, so the error is never marked as handled and the
    // engine passes it on whether or not it was reported.
    if (!error || !ScriptDeveloperMode()) return E_NOTIMPL;
    uint32_t sourceContext = 0;
    uint32_t line = 0;
    int32_t column = 0;
    if (Failed(error->GetSourcePosition(&sourceContext, &line, &column))) return E_NOTIMPL;
    EXCEPINFO info;
    error->GetExceptionInfo(&info);
    try {
        program_->ReportError(static_cast<int32_t>(line), column, info.bstrDescription);
    } catch (const std::exception&) {
        // The report is a courtesy: the engine goes on with its error.
    }
    return E_NOTIMPL;
}

HRESULT TActiveScriptSite::OnEnterScript() {
    // Calls into the script can nest. Only an entry made when no run is under way takes the
    // time-out and the owner's name, so a changed time-out applies from the next run and inner
    // calls share the outer limit.
    if (!limit_.Running()) {
        limit_.SetTimeout(ScriptTimeout());
        runOwner_ = Format(kScriptRunOwner, {program_->Module().ModuleName(), program_->Name()});
    }
    limit_.Enter();
    return S_OK;
}

HRESULT TActiveScriptSite::OnLeaveScript() {
    limit_.Leave();
    return S_OK;
}

HRESULT TActiveScriptSite::QueryContinue() {
    switch (limit_.Verdict()) {
    case TScriptRunLimit::TVerdict::TimedOut:
        return StopScriptFor(Format(kScriptRunTimedOut, {runOwner_, limit_.Timeout()}));
    case TScriptRunLimit::TVerdict::Stopped:
        return StopScriptFor(Format(kScriptRunStopped, {runOwner_}));
    default:
        return S_OK;
    }
}

HRESULT TActiveScriptSite::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    // A module without a site gives a null window and still reports success.
    IScriptingModuleSite* const site = program_->Module().Site();
    *window = site ? site->GetWindowHandle() : HWND{};
    return S_OK;
}

HRESULT TActiveScriptSite::EnableModeless(bool) {
    return S_OK;
}

// ---- Source scanning and templates

int FindProcedure(std::string_view source, std::string_view name) {
    TStringList lines;
    SplitSourceLines(source, lines);
    const std::string wanted = AnsiUpperCase(name);
    for (int i = 0; i < lines.Count(); ++i) {
        std::string_view rest;
        // The length test must come first: it keeps the prefix and the character after it, read
        // below, within the line.
        if (!ProcedureHeaderRest(lines.Strings(i), rest) || rest.size() < wanted.size()) continue;
        if (AnsiUpperCase(rest.substr(0, wanted.size())) != wanted) continue;
        // The name has to end here. Looking for "Main", "sub MainLoop()" is rejected because "L"
        // continues the identifier, while "sub main(x)" matches.
        if (rest.size() == wanted.size() || !IsProcedureNameByte(rest[wanted.size()])) return i;
    }
    return -1;
}

void ListProcedures(std::string_view source, std::vector<std::string>& list) {
    TStringList lines;
    SplitSourceLines(source, lines);
    for (int i = 0; i < lines.Count(); ++i) {
        std::string_view rest;
        // Appends to whatever list already holds and keeps duplicates; a header followed by no
        // identifier adds an empty string.
        if (ProcedureHeaderRest(lines.Strings(i), rest)) list.push_back(LeadingIdentifier(rest));
    }
}

std::string ProcedureAtLine(std::string_view source, int line) {
    TStringList lines;
    SplitSourceLines(source, lines);
    // An empty source starts the loop at -1 and finds nothing, as does a negative line. The end of
    // a procedure is not looked for, so a line between two procedures belongs to the one above it.
    for (int i = std::min(line, lines.Count() - 1); i >= 0; --i) {
        std::string_view rest;
        if (ProcedureHeaderRest(lines.Strings(i), rest)) return LeadingIdentifier(rest);
    }
    return {};
}

std::string ProcedureTemplate(std::string_view language, std::string_view comment, std::string_view name,
                              std::string_view params) {
    // JScript programs get the JScript form too (both names select its syntax).
    const bool js = ScriptSyntaxOfLanguage(Trim(language)) == TScriptSyntax::JScript;
    // Both forms take the comment, name and parameters in the same order. For VBScript, name "Run"
    // and parameters "a" give the comment line, "sub Run(a)", an empty line and "end sub", with a
    // carriage return ending each line.
    const char* const format = js ? "//\t%s\rfunction %s(%s)\r{\r\r}\r" : "' %s\rsub %s(%s)\r\rend sub\r";
    return Format(format, {std::string(comment), std::string(name), std::string(params)});
}

// ---- Start-up

void RegisterScriptPrograms() {
    RegisterScriptingModuleItemClass(kScriptClass);
    // Hands over the function itself, not its result, so the type table is built when the function
    // is called.
    AddScriptingTypes(ScriptProgramTypes);
}

} // namespace korvo
