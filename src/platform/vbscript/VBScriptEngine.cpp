// The VBScript engine's COM side: state, parsing, named items, type
// libraries, errors as the site sees them, and the script dispatch (see
// VBScriptEngine.h).
#include "platform/vbscript/VBScriptEngine.h"

#include "platform/CodePages.h"
#include "platform/vbscript/VBScriptParser.h"

namespace korvo {

namespace {

// Connects a scripting host to the interpreter. InitNew creates the interpreter that most other
// calls need; ParseScriptText stores and parses a text, and RunPendingCode runs it at once in a
// started or connected state, or later, before a call through the dispatch. Text and program share
// one index, so the two lists must grow in step for errors to find their line. Failures pass
// through ReportError, which tells the site and gives the caller the same details. Close gives up
// the script and the site.
constexpr const char* VbsCompileErrorSource = "VBScript compilation error";
constexpr const char* VbsRuntimeErrorSource = "VBScript runtime error";

// {3C8E5F21-7A14-4E0B-9B6D-51A2C3D4E5F6}: the interface of a script's globals.
constexpr IID IID_VBScriptGlobals{0x3C8E5F21, 0x7A14, 0x4E0B, {0x9B, 0x6D, 0x51, 0xA2, 0xC3, 0xD4, 0xE5, 0xF6}};

// Dispatch identifiers of global variables start here; procedures count from 1.
constexpr DISPID FirstGlobalId = 0x10000;

// Line number (from 1) of a text, or empty past its end.
std::string VbsLineOf(const std::string& text, uint32_t line) {
    size_t start = 0;
    for (uint32_t i = 1; i < line; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Takes off the carriage return of a CR LF ending; the first test keeps an empty line from
    // looking at the character before it.
    if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

// Gives other C++ exceptions the form ReportError takes: a type mismatch with the exception's own
// message and no position, so the report points to the first line of the text.
vbscript::EVBScriptError VbsErrorOf(const std::exception& error) {
    return vbscript::EVBScriptError{vbscript::ErrTypeMismatch, error.what(), {}, {}, false, 0};
}

// The object a host uses to reach the script's procedures and global variables. It asks the engine
// for the interpreter on each call instead of keeping it, so a dispatch that outlives the script
// answers E_UNEXPECTED.
class TVBScriptDispatch final : public TInterfacedObject, public IDispatch {
public:
    explicit TVBScriptDispatch(TVBScriptEngine& engine)
        : hold_(static_cast<TInterfacedObject*>(&engine)), engine_(engine) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** typeInfo) override {
        if (!typeInfo) return E_POINTER;
        *typeInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        TVBScriptEngine::TCall call(engine_);
        if (!engine_.Interpreter()) return E_UNEXPECTED;
        try {
            *typeInfo = CreateTypeInfo(GlobalsDesc()).Detach();
        } catch (const std::exception&) {
            return E_UNEXPECTED;
        }
        return S_OK;
    }

    // Looks up the first name, procedures before global variables, without regard to case. Global
    // slot 2 becomes 0x10002, and procedure 0 becomes 1.
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        TVBScriptEngine::TCall call(engine_);
        vbscript::TInterpreter* script = engine_.Interpreter();
        if (!script) return E_UNEXPECTED;
        for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const std::string folded = AnsiLowerCase(names[0]);
        const auto& procs = script->Procedures();
        for (size_t i = 0; i < procs.size(); ++i)
            if (procs[i]->Folded == folded) ids[0] = static_cast<DISPID>(i + 1);
        if (ids[0] == DISPID_UNKNOWN)
            if (const int32_t global = script->FindGlobal(folded); global >= 0) ids[0] = FirstGlobalId + global;
        // Further names would be those of arguments, which are not resolved here. They stay
        // DISPID_UNKNOWN and make the call fail, even when the first identifier was found.
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }

    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t*) override {
        TVBScriptEngine::TCall call(engine_);
        vbscript::TInterpreter* script = engine_.Interpreter();
        if (!script) return E_UNEXPECTED;
        EXCEPINFO fault;
        // Code still waiting runs first, because it may set the variables and objects that the
        // call relies on. Its failure has already been reported to the site, so it is just passed
        // on.
        if (!engine_.RunPendingCode(fault)) return Fail(fault, excepInfo);
        const uint32_t argCount = params ? params->cArgs - params->cNamedArgs : 0;
        const uint32_t named = params ? params->cNamedArgs : 0;
        if (id >= FirstGlobalId) {
            const int32_t slot = id - FirstGlobalId;
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
                // The new value of a property put is the first entry of rgvarg. Deref stores the
                // value itself, so the variable does not stay tied to the caller's storage. Put
                // and putref do the same here.
                script->Global(slot) = params->rgvarg[0].Deref();
                return S_OK;
            }
            if (result) *result = script->Global(slot);
            return S_OK;
        }
        const auto& procs = script->Procedures();
        // Identifier 0, the default member, and the negative standard ones end here too, as the
        // script offers none of them.
        if (id < 1 || static_cast<size_t>(id) > procs.size()) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        // The arguments in call order; by-reference variants stay so, and the
        // procedure writes through them.
        std::vector<Variant> args;
        // COM passes arguments last first, with the named ones in front. For three plain
        // arguments, i = 0 reads entry 2, the first in the call; named ones move this up by their
        // count and are not passed on.
        for (uint32_t i = 0; i < argCount; ++i) args.push_back(params->rgvarg[named + argCount - 1 - i]);
        try {
            Variant value = script->CallProcedure(*procs[static_cast<size_t>(id - 1)], args);
            if (result) *result = std::move(value);
        } catch (const vbscript::EVBScriptError& error) {
            fault = engine_.ReportError(error, script->CurrentText(), false);
            return Fail(fault, excepInfo);
        } catch (const std::exception& error) {
            // A C++ exception must not cross a COM method, so it is reported like a script error
            // and becomes a result code.
            fault = engine_.ReportError(VbsErrorOf(error), script->CurrentText(), false);
            return Fail(fault, excepInfo);
        }
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The private identifier gives the same pointer as IDispatch, so the object answers to the
        // interface that its own type information describes.
        if (iid == IID_IDispatch || iid == IID_VBScriptGlobals) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // The fault is moved out, so the caller must not use it afterwards. A caller that passes no
    // place for it still gets the result code.
    static HRESULT Fail(EXCEPINFO& fault, EXCEPINFO* excepInfo) {
        if (excepInfo) *excepInfo = std::move(fault);
        return DISP_E_EXCEPTION;
    }

    // Describes the procedures known at the time of the call; global variables are not listed. The
    // identifiers must follow the same index + 1 rule as GetIDsOfNames and Invoke, or calls would
    // reach the wrong procedure.
    std::shared_ptr<TInterfaceDesc> GlobalsDesc() {
        auto desc = std::make_shared<TInterfaceDesc>();
        desc->Name = "ScriptGlobals";
        desc->Iid = IID_VBScriptGlobals;
        const auto& procs = engine_.Interpreter()->Procedures();
        for (size_t i = 0; i < procs.size(); ++i) {
            TMemberDesc member{procs[i]->Name, static_cast<DISPID>(i + 1), TMemberKind::Method, {},
                               procs[i]->IsFunction ? varVariant : varEmpty, ForwardThunk()};
            for (const vbscript::TParam& param : procs[i]->Params)
                member.Params.push_back({param.Name, varVariant, false, !param.ByVal, std::nullopt});
            desc->Members.push_back(std::move(member));
        }
        return desc;
    }

    // Calls through the type information reach Invoke of the dispatch.
    static TDispatchThunk ForwardThunk() {
        return [](void* instance, TDispatchCall& call) -> HRESULT {
            std::vector<Variant> args;
            // Fills the array from the last argument to the first, the order Invoke expects.
            for (size_t i = call.ArgCount(); i-- > 0;) args.push_back(call.Arg(i));
            DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
            EXCEPINFO excepInfo;
            const HRESULT hr = static_cast<IDispatch*>(instance)->Invoke(
                call.Member().DispId, IID_IDispatch, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &call.Result,
                &excepInfo, nullptr);
            // The result code alone would lose the description and source, so they travel in the
            // exception.
            if (hr == DISP_E_EXCEPTION)
                throw EOleException(excepInfo.bstrDescription, excepInfo.scode, excepInfo.bstrSource,
                                    excepInfo.bstrHelpFile, 0);
            // Undoes the reversal when handing the arguments back: of three, args[0] belongs to
            // argument 2.
            for (size_t i = 0; i < args.size(); ++i) call.Arg(args.size() - 1 - i) = args[i];
            return hr;
        };
    }

    // Keeps the engine alive for as long as a host holds the dispatch, since engine_ is a plain
    // reference that counts nothing.
    ComPtr<IUnknown> hold_;
    TVBScriptEngine& engine_;
};

} // namespace

// The cast picks one of the engine's several paths to IUnknown. The new engine has no interpreter
// until InitNew.
ComPtr<IUnknown> CreateVBScriptEngine() {
    return ComPtr<IUnknown>(static_cast<TInterfacedObject*>(new TVBScriptEngine()));
}


// After a Close that freed the script this finds everything empty and does nothing more.
TVBScriptEngine::~TVBScriptEngine() { FreeScript(); }

HRESULT TVBScriptEngine::InitNew() {
    // A second call is refused while an interpreter exists, so a loaded script is not replaced by
    // accident.
    if (interpreter_) return E_UNEXPECTED;
    interpreter_ = std::make_unique<vbscript::TInterpreter>(*this);
    ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
}

HRESULT TVBScriptEngine::Close() {
    // Letting go of the script and the site may drop the last outside reference, so the engine
    // holds itself until the method ends.
    const ComPtr<IUnknown> keepAlive(static_cast<TInterfacedObject*>(this));
    const bool runningHere = DeferCloseToRunningCall();
    if (state_ != SCRIPTSTATE_CLOSED) ChangeState(SCRIPTSTATE_CLOSED);
    // While a call is still running here, the interpreter stays in place, because that call is
    // still using it.
    if (!runningHere) FreeScript();
    site_.Reset();
    return S_OK;
}

void TVBScriptEngine::FreeScript() {
    // The interpreter's values may call back into the engine as they go.
    std::unique_ptr<vbscript::TInterpreter> interpreter = std::move(interpreter_);
    // The member is already empty at this point, so a call that comes back into the engine finds
    // no interpreter and is turned away.
    if (interpreter) interpreter->Clear();
    interpreter.reset();
    // The items are moved out for the same reason: objects released here see an empty list, not
    // one half destroyed.
    auto items = std::move(items_);
    items_.clear();
    items.clear();
    constants_.clear();
    texts_.clear();
    // Must go back to zero together with texts_, because the next interpreter counts its programs
    // from zero.
    textsRun_ = 0;
    regional_.reset();
}

const TFormatSettings& TVBScriptEngine::Regional() {
    // The site is asked once and the forms are kept until FreeScript. Without a site, or when it
    // gives no locale, 0 leads to the forms used for locales other than Russian. The returned
    // reference ends with the script.
    if (!regional_) {
        LCID locale = 0;
        if (const ComPtr<IActiveScriptSite> site = site_; !site || Failed(site->GetLCID(&locale))) locale = 0;
        regional_ = vbscript::RegionalFormsOf(locale);
    }
    return *regional_;
}

HWND TVBScriptEngine::OwnerWindow() {
    HWND window = 0;
    const ComPtr<IActiveScriptSiteWindow> siteWindow = QueryInterfaceAs<IActiveScriptSiteWindow>(site_);
    if (!siteWindow || Failed(siteWindow->GetWindow(&window))) return 0;
    return window;
}

bool TVBScriptEngine::ShouldStop() {
    if (Stopping()) return true;
    // A stop already requested is seen at every call, but QueryStop runs at every 16th, when the
    // low four bits of the counter are zero, to keep its cost low in tight loops.
    return (++ticks_ & 15) == 0 && QueryStop();
}

HRESULT TVBScriptEngine::AddNamedItem(const std::string& name, uint32_t flags) {
    if (!interpreter_) return E_UNEXPECTED;
    if (name.empty()) return E_INVALIDARG;
    // Names are compared without regard to case, as scripts do, so "App" and "app" cannot both
    // exist. The object is not fetched yet; ItemObject does that at first use.
    for (const TNamedItem& item : items_)
        if (AnsiSameText(item.Name, name)) return E_INVALIDARG;
    items_.push_back({name, flags, {}, false});
    return S_OK;
}

ComPtr<IDispatch> TVBScriptEngine::ItemObject(size_t index) {
    if (index >= items_.size() || !site_) return {};
    TNamedItem& item = items_[index];
    if (!item.Asked) {
        // Set before the site is called, so a failed or nested request is not repeated and the
        // item simply stays without an object. Without a site the method returns earlier, and the
        // item can still be asked for later.
        item.Asked = true;
        ComPtr<IUnknown> object;
        ComPtr<ITypeInfo> typeInfo;
        if (Succeeded(site_->GetItemInfo(item.Name, SCRIPTINFO_IUNKNOWN, object.Put(), typeInfo.Put())))
            item.Object = QueryInterfaceAs<IDispatch>(object);
    }
    return item.Object;
}

HRESULT TVBScriptEngine::AddTypeLib(const TGUID& libId, uint16_t major, uint16_t minor, uint32_t) {
    if (!interpreter_) return E_UNEXPECTED;
    ComPtr<ITypeLib> lib;
    if (const HRESULT hr = LoadRegTypeLib(libId, major, minor, lib.Put()); Failed(hr)) return hr;
    for (uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TTypeAttr attr;
        // Members come from enumerations alone; other kinds of type, and entries that cannot be
        // read, are passed over without failing the call.
        if (Failed(lib->GetTypeInfo(i, info.Put())) || Failed(info->GetTypeAttr(&attr)) ||
            attr.Kind != TTypeKind::Enum)
            continue;
        for (uint32_t k = 0; k < attr.VarCount; ++k) {
            const TConstDesc* constant = nullptr;
            // Stored by folded name for Constant to find. A name that occurs again, also in a
            // later library, replaces the earlier value.
            if (Succeeded(info->GetVarDesc(k, &constant))) constants_[AnsiLowerCase(constant->Name)] = constant->Value;
        }
    }
    return S_OK;
}

const int32_t* TVBScriptEngine::Constant(const std::string& folded) const {
    const auto found = constants_.find(folded);
    // The pointer leads into the table, so it must not be kept beyond FreeScript.
    return found == constants_.end() ? nullptr : &found->second;
}

HRESULT TVBScriptEngine::GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) {
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    if (!interpreter_) return E_UNEXPECTED;
    if (!itemName.empty()) {
        bool known = false;
        // The name is checked but does not change the result: each known item gets a dispatch over
        // the same global procedures and variables.
        for (const TNamedItem& item : items_) known = known || AnsiSameText(item.Name, itemName);
        if (!known) return E_INVALIDARG;
    }
    *dispatch = ComPtr<IDispatch>(new TVBScriptDispatch(*this)).Detach();
    return S_OK;
}

HRESULT TVBScriptEngine::ParseScriptText(const std::string& code, const std::string&, IUnknown*,
                                         const std::string&, uint32_t sourceContext, uint32_t startingLine, uint32_t,
                                         Variant* result, EXCEPINFO* excepInfo) {
    if (!interpreter_) return E_UNEXPECTED;
    if (result) result->Clear();
    TCall call(*this);
    // Stored before parsing so that ReportError can quote the faulty line of a text that does not
    // parse.
    texts_.push_back({code, sourceContext, startingLine});
    std::unique_ptr<vbscript::TProgram> program;
    try {
        program = std::make_unique<vbscript::TProgram>(vbscript::ParseProgram(code));
        // Compares with the procedures of texts added earlier, so a repeated name is reported as a
        // compile error at the new procedure before any of this text is added.
        for (const auto& proc : program->Procedures)
            for (const vbscript::TProcedure* known : interpreter_->Procedures())
                if (known->Folded == proc->Folded) vbscript::Raise(vbscript::ErrRedefined, proc->Pos);
    } catch (const vbscript::EVBScriptError& error) {
        EXCEPINFO fault = ReportError(error, texts_.size() - 1, true);
        // Comes after the report, which still needs the text. Leaving it in place would shift the
        // index of each later text against its program.
        texts_.pop_back();
        if (excepInfo) *excepInfo = std::move(fault);
        return OLESCRIPT_E_SYNTAX;
    }
    interpreter_->AddProgram(std::move(program));
    // In other states the code waits until a later parse in one of these states or an Invoke runs
    // it.
    if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED) {
        EXCEPINFO fault;
        if (!RunPendingCode(fault)) {
            if (excepInfo) *excepInfo = std::move(fault);
            return DISP_E_EXCEPTION;
        }
    }
    return S_OK;
}

bool TVBScriptEngine::RunPendingCode(EXCEPINFO& fault) {
    while (interpreter_ && textsRun_ < interpreter_->ProgramCount()) {
        // Counted before it runs, so a text that fails, or that calls back into the engine, is not
        // started a second time. Later texts stay pending after a failure. The loop tests the
        // interpreter again because the code just run may have led to its release.
        const size_t text = textsRun_++;
        try {
            interpreter_->RunProgram(text);
        } catch (const vbscript::EVBScriptError& error) {
            fault = ReportError(error, interpreter_->CurrentText(), false);
            return false;
        } catch (const std::exception& error) {
            fault = ReportError(VbsErrorOf(error), interpreter_->CurrentText(), false);
            return false;
        }
    }
    return true;
}

EXCEPINFO TVBScriptEngine::ReportError(const vbscript::EVBScriptError& error, size_t text, bool syntax) {
    EXCEPINFO info;
    info.bstrSource = !error.Source.empty() ? error.Source : syntax ? VbsCompileErrorSource : VbsRuntimeErrorSource;
    info.bstrDescription = error.Description;
    // A code carried by the error wins; otherwise it is derived from the error number.
    info.scode = error.Code ? error.Code : vbscript::CodeOfError(error.Number);
    uint32_t sourceContext = 0;
    uint32_t line = 0;
    int32_t column = 0;
    std::string lineText;
    if (text < texts_.size()) {
        const uint32_t number = error.HasPos ? error.Pos.Line : 1;
        sourceContext = texts_[text].SourceContext;
        line = texts_[text].StartingLine + number - 1;
        lineText = VbsLineOf(texts_[text].Source, number);
        column = error.HasPos ? error.Pos.Column : 0;
    }
    // A requested stop surfaces as a runtime error, so its description and code replace those of
    // whatever the script was doing.
    if (!syntax && Stopping()) {
        info.bstrDescription = StopDescription(line);
        info.scode = SCRIPT_E_STOPPED;
    }
    // The local copy keeps the site alive if it closes the engine from within OnScriptError. Its
    // answer is not used, and the caller gets the details either way.
    if (const ComPtr<IActiveScriptSite> site = site_) {
        const ComPtr<IActiveScriptError> reported(
            new TActiveScriptError(info, sourceContext, line, column, std::move(lineText)));
        site->OnScriptError(reported.Get());
    }
    return info;
}

} // namespace korvo
