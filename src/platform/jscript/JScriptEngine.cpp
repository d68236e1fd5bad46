// The engine's COM side: state, parsing, named items, type libraries,
// errors as the site sees them, and the heap's life (see JScriptEngine.h).
#include "platform/jscript/JScriptEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/jscript/JScriptBridge.h"
#include "platform/jscript/JScriptDispatch.h"

namespace korvo {

namespace {

constexpr const char* CompileErrorSource = "JScript compilation error";
constexpr const char* RuntimeErrorSource = "JScript runtime error";

[[noreturn]] void FatalError(void*, const char* message) {
    std::fprintf(stderr, "JScript: fatal error: %s\n", message ? message : "");
    std::abort();
}

// Line number (from 1) of a text, or empty past its end.
std::string LineOf(const std::string& text, int32_t line) {
    size_t start = 0;
    for (int32_t i = 1; i < line; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// The names after each word "function" of a text: candidates for the
// script's global procedures.
void ScanFunctionNames(const std::string& text, std::vector<std::string>& names) {
    static const std::string keyword = "function";
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        if ((at > 0 && IsIdentPart(text[at - 1])) || at + keyword.size() >= text.size() ||
            IsIdentPart(text[at + keyword.size()]))
            continue;
        size_t p = at + keyword.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
        const size_t begin = p;
        if (p >= text.size() || !IsIdentStart(text[p])) continue;
        while (p < text.size() && IsIdentPart(text[p])) ++p;
        std::string name = text.substr(begin, p - begin);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
}

} // namespace

ComPtr<IUnknown> CreateJScriptEngine() {
    return ComPtr<IUnknown>(static_cast<TInterfacedObject*>(new TJScriptEngine()));
}


TJScriptEngine::~TJScriptEngine() { FreeScript(); }

HRESULT TJScriptEngine::InitNew() {
    if (heap_) return E_UNEXPECTED;
    heap_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalError);
    if (!heap_) return E_OUTOFMEMORY;
    jscript::SetUpHeap(heap_);
    ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
}

HRESULT TJScriptEngine::Close() {
    const ComPtr<IUnknown> keepAlive(static_cast<TInterfacedObject*>(this));
    const bool runningHere = gate_.DeferCloseToRunningCall();
    if (state_ != SCRIPTSTATE_CLOSED) ChangeState(SCRIPTSTATE_CLOSED);
    items_.clear();
    itemObjects_.clear();
    itemAsked_.clear();
    constants_.clear();
    if (!runningHere) FreeScript();
    site_.Reset();
    return S_OK;
}

void TJScriptEngine::FreeScript() {
    if (!heap_) return;
    destroying_ = true;
    duk_destroy_heap(heap_);
    heap_ = nullptr;
    auto refs = std::move(refs_);
    refs_.clear();
    refs.clear();
    blocks_.clear();
    blocksRun_ = 0;
    destroying_ = false;
}

HRESULT TJScriptEngine::AddNamedItem(const std::string& name, uint32_t flags) {
    if (!heap_) return E_UNEXPECTED;
    if (name.empty()) return E_INVALIDARG;
    for (const TNamedItem& item : items_)
        if (item.Name == name) return E_INVALIDARG;
    items_.push_back({name, flags});
    itemObjects_.emplace_back();
    itemAsked_.push_back(false);
    return S_OK;
}

ComPtr<IDispatch> TJScriptEngine::ItemDispatch(size_t index) {
    if (index >= items_.size() || !site_) return {};
    if (!itemAsked_[index]) {
        itemAsked_[index] = true;
        ComPtr<IUnknown> item;
        ComPtr<ITypeInfo> typeInfo;
        if (Succeeded(site_->GetItemInfo(items_[index].Name, SCRIPTINFO_IUNKNOWN, item.Put(), typeInfo.Put())))
            itemObjects_[index] = QueryInterfaceAs<IDispatch>(item);
    }
    return itemObjects_[index];
}

HRESULT TJScriptEngine::AddTypeLib(const TGUID& libId, uint16_t major, uint16_t minor, uint32_t) {
    if (!heap_) return E_UNEXPECTED;
    ComPtr<ITypeLib> lib;
    if (const HRESULT hr = LoadRegTypeLib(libId, major, minor, lib.Put()); Failed(hr)) return hr;
    for (uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TTypeAttr attr;
        if (Failed(lib->GetTypeInfo(i, info.Put())) || Failed(info->GetTypeAttr(&attr)) ||
            attr.Kind != TTypeKind::Enum)
            continue;
        for (uint32_t k = 0; k < attr.VarCount; ++k) {
            const TConstDesc* constant = nullptr;
            if (Succeeded(info->GetVarDesc(k, &constant))) constants_[constant->Name] = constant->Value;
        }
    }
    return S_OK;
}

const int32_t* TJScriptEngine::FindConstant(const std::string& name) const {
    const auto found = constants_.find(name);
    return found == constants_.end() ? nullptr : &found->second;
}

HRESULT TJScriptEngine::GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) {
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    if (!heap_) return E_UNEXPECTED;
    if (!itemName.empty()) {
        bool known = false;
        for (const TNamedItem& item : items_) known = known || item.Name == itemName;
        if (!known) return E_INVALIDARG;
    }
    *dispatch = jscript::CreateScriptDispatch(*this).Detach();
    return S_OK;
}

HRESULT TJScriptEngine::ParseScriptText(const std::string& code, const std::string&, IUnknown*, const std::string&,
                                        uint32_t sourceContext, uint32_t startingLine, uint32_t, Variant* result,
                                        EXCEPINFO* excepInfo) {
    if (!heap_) return E_UNEXPECTED;
    if (result) result->Clear();
    TCall call(*this);
    duk_context* ctx = heap_;
    const size_t block = blocks_.size();
    blocks_.push_back({code, sourceContext, startingLine});
    const std::string fileName = std::to_string(block);
    duk_push_lstring(ctx, fileName.data(), fileName.size());
    if (duk_pcompile_lstring_filename(ctx, 0, code.data(), code.size()) != 0) {
        EXCEPINFO fault = ReportError(true);
        duk_pop(ctx);
        blocks_.pop_back();
        if (excepInfo) *excepInfo = std::move(fault);
        return OLESCRIPT_E_SYNTAX;
    }
    jscript::PushStashed(ctx, "code");
    duk_swap_top(ctx, -2);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(block));
    duk_pop(ctx);
    if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED) {
        EXCEPINFO fault;
        if (!RunPendingCode(fault)) {
            if (excepInfo) *excepInfo = std::move(fault);
            return DISP_E_EXCEPTION;
        }
    }
    return S_OK;
}

bool TJScriptEngine::RunPendingCode(EXCEPINFO& fault) {
    duk_context* ctx = heap_;
    while (ctx && blocksRun_ < blocks_.size()) {
        const size_t block = blocksRun_++;
        jscript::PushStashed(ctx, "code");
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(block));
        duk_remove(ctx, -2);
        if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
            fault = ReportError(false);
            duk_pop(ctx);
            return false;
        }
        duk_pop(ctx);
    }
    return true;
}

EXCEPINFO TJScriptEngine::ReportError(bool syntax) {
    const jscript::TErrorFacts facts = jscript::FactsOfError(heap_, -1);
    EXCEPINFO info;
    info.bstrSource = syntax ? CompileErrorSource : RuntimeErrorSource;
    info.bstrDescription = facts.Description;
    info.scode = syntax ? OLESCRIPT_E_SYNTAX : facts.Code;
    // Duktape reports lines only: the position is the line's first character
    // that is not blank.
    uint32_t sourceContext = 0;
    uint32_t line = 0;
    std::string lineText;
    const size_t block = facts.Block >= 0 ? static_cast<size_t>(facts.Block) : blocks_.size();
    if (block < blocks_.size()) {
        const int32_t number = facts.Line > 0 ? facts.Line : 1;
        sourceContext = blocks_[block].SourceContext;
        line = blocks_[block].StartingLine + static_cast<uint32_t>(number - 1);
        lineText = LineOf(blocks_[block].Source, number);
    }
    const size_t first = lineText.find_first_not_of(" \t");
    const int32_t column = first == std::string::npos ? 0 : static_cast<int32_t>(first);
    if (const ComPtr<IActiveScriptSite> site = site_) {
        const ComPtr<IActiveScriptError> error(
            new TActiveScriptError(info, sourceContext, line, column, std::move(lineText)));
        site->OnScriptError(error.Get());
    }
    return info;
}

std::vector<std::string> TJScriptEngine::GlobalFunctionNames() {
    std::vector<std::string> candidates;
    for (size_t i = 0; i < blocksRun_ && i < blocks_.size(); ++i) ScanFunctionNames(blocks_[i].Source, candidates);
    std::vector<std::string> names;
    duk_context* ctx = heap_;
    if (!ctx) return names;
    jscript::PushStashed(ctx, "global");
    for (std::string& name : candidates) {
        duk_push_lstring(ctx, name.data(), name.size());
        duk_get_prop_desc(ctx, -2, 0);
        bool function = false;
        if (duk_is_object(ctx, -1)) {
            duk_get_prop_string(ctx, -1, "value");
            function = duk_is_function(ctx, -1);
            duk_pop(ctx);
        }
        duk_pop(ctx);
        if (function) names.push_back(std::move(name));
    }
    duk_pop(ctx);
    return names;
}

void TJScriptEngine::Keep(std::unique_ptr<jscript::THeapRef> ref) {
    jscript::THeapRef* key = ref.get();
    refs_.emplace(key, std::move(ref));
}

void TJScriptEngine::Drop(jscript::THeapRef* ref) {
    const auto found = refs_.find(ref);
    if (found == refs_.end()) return;
    // The object's release may come back here; it is out of the table first.
    std::unique_ptr<jscript::THeapRef> owned = std::move(found->second);
    refs_.erase(found);
}

} // namespace korvo
