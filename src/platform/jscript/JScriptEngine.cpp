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

// Keeps every parsed text in step with its compiled function: blocks_ holds the source, the
// stashed "code" object holds the function under the same index, and blocksRun_ marks how far
// execution has come. ParseScriptText adds a block, RunPendingCode runs those past the mark, and
// both send failures through ReportError, which turns a block index and a line into the position
// the site sees. Procedure names come by two routes: a token scan of blocks not run yet, and a
// loose word search, checked against the live globals, for the others. InitNew has to come first,
// since parsing, named items and type libraries are refused without a heap.
constexpr const char* CompileErrorSource = "JScript compilation error";
constexpr const char* RuntimeErrorSource = "JScript runtime error";

// Duktape does not allow its fatal handler to return, as the heap is unusable by then, so the
// process ends here.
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

// Bytes from 0x80 up count as letters, so a name with UTF-8 characters stays in one piece. The
// cast matters where char is signed, because such bytes would compare as negative.
bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// The names after each word "function" of a text: candidates for the
// script's global procedures.
void ScanFunctionNames(const std::string& text, std::vector<std::string>& names) {
    // Deliberately loose: it also finds words in comments and strings and names of nested
    // functions. GlobalFunctionNames sorts those out by asking the heap.
    static const std::string keyword = "function";
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        // Only the whole word counts: "myfunction" and "functions" fail on the character before or
        // after, and a keyword that ends the text has no name to follow.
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

// The names of the function declarations at the top level of a text: what
// its global code declares when it runs. Strings, comments and regular
// expressions are skipped; "function" opens a declaration where a statement
// may begin (not after an operator or a keyword that wants an expression).
class TDeclarationScanner {
public:
    explicit TDeclarationScanner(const std::string& text) : text_(text) {}

    // Each pass consumes one token or one blank. The order of the tests matters: comments are
    // recognised before a "/" is weighed as a regular expression, and what remains at the end is a
    // punctuator.
    void Scan(std::vector<std::string>& names) {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                newLine_ = true;
                ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
            } else if (c == '/' && Next() == '/') {
                // Stops on the line feed without consuming it, so the next pass still sees the
                // line end and sets newLine_.
                SkipTo("\n");
            } else if (c == '/' && Next() == '*') {
                at_ += 2;
                SkipTo("*/");
                // An unclosed comment leaves at_ at the end of the text, and the clamp keeps it
                // there.
                at_ = std::min(at_ + 2, text_.size());
            } else if (c == '"' || c == '\'' || c == '`') {
                SkipQuoted(c);
                Token(TKind::Value);
            } else if (c == '/' && ExpressionWanted()) {
                SkipRegExp();
                Token(TKind::Value);
            } else if (IsIdentStart(c)) {
                Word(names);
            } else if (c >= '0' && c <= '9') {
                while (at_ < text_.size() && IsIdentPart(text_[at_])) ++at_;
                Token(TKind::Value);
            } else {
                Punctuator(c);
            }
        }
    }

private:
    enum class TKind : uint8_t { None, Value, Keyword, Close, StatementEnd, Operator };

    char Next() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }

    void SkipTo(const char* end) {
        const size_t found = text_.find(end, at_);
        at_ = found == std::string::npos ? text_.size() : found;
    }

    void SkipQuoted(char quote) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. In an unclosed string at_ may pass the end, which the bounds tests in the
        // callers allow for.
        for (++at_; at_ < text_.size() && text_[at_] != quote; ++at_)
            if (text_[at_] == '\\') ++at_;
        ++at_;
    }

    void SkipRegExp() {
        // Inside a character class a "/" is an ordinary character: "/[/]/" ends at its third
        // slash, not its second. After the end the flags are skipped as identifier characters.
        bool inClass = false;
        for (++at_; at_ < text_.size() && text_[at_] != '\n'; ++at_) {
            const char c = text_[at_];
            if (c == '\\') ++at_;
            else if (c == '[') inClass = true;
            else if (c == ']') inClass = false;
            else if (c == '/' && !inClass) break;
        }
        ++at_;
        while (at_ < text_.size() && IsIdentPart(text_[at_])) ++at_;
    }

    // A "/" after a value or a closing bracket divides; elsewhere it opens a
    // regular expression.
    bool ExpressionWanted() const { return last_ != TKind::Value && last_ != TKind::Close; }

    // Where a statement may begin: at the start, after ";", "{" or "}", or on
    // a new line after a complete expression.
    bool StatementStart() const {
        // Tells "x = 1", line feed, "function f" (a declaration, as a value came before the new
        // line) from "x =", line feed, "function f" (an expression, as an operator did).
        return last_ == TKind::None || last_ == TKind::StatementEnd ||
               (newLine_ && (last_ == TKind::Value || last_ == TKind::Close));
    }

    void Token(TKind kind) {
        last_ = kind;
        newLine_ = false;
    }

    void Word(std::vector<std::string>& names) {
        const size_t begin = at_;
        while (at_ < text_.size() && IsIdentPart(text_[at_])) ++at_;
        const std::string word = text_.substr(begin, at_ - begin);
        static const char* const expressionKeywords[] = {"return", "typeof", "new",  "void",  "delete", "in",
                                                        "instanceof", "case", "throw", "else", "do"};
        // Uses last_ and newLine_ as the previous token left them, so this test has to come before
        // the Token call below. In "var f = function g() {}" the "=" leaves Operator, and g is not
        // collected.
        if (word == "function" && depth_ == 0 && StatementStart()) {
            size_t p = at_;
            while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r' || text_[p] == '\n'))
                ++p;
            const size_t nameBegin = p;
            while (p < text_.size() && IsIdentPart(text_[p])) ++p;
            // Only looks ahead: at_ stays behind the keyword, and Scan reads the name again as an
            // ordinary word. An anonymous function has "(" here and adds nothing.
            if (p > nameBegin && IsIdentStart(text_[nameBegin])) {
                std::string name = text_.substr(nameBegin, p - nameBegin);
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
            }
        }
        const bool keyword = std::any_of(std::begin(expressionKeywords), std::end(expressionKeywords),
                                         [&](const char* k) { return word == k; });
        // After these keywords an expression is expected, so the "/" in "return /x/" opens a
        // regular expression, whereas after any other word it divides.
        Token(keyword || word == "function" ? TKind::Keyword : TKind::Value);
    }

    void Punctuator(char c) {
        ++at_;
        switch (c) {
        case '(':
        case '[':
        case '{':
            // All three bracket kinds share one depth, so a function within parentheses or another
            // function's body is never at depth 0.
            ++depth_;
            Token(c == '{' ? TKind::StatementEnd : TKind::Operator);
            break;
        case ')':
        case ']':
            if (depth_ > 0) --depth_;
            Token(TKind::Close);
            break;
        case '}':
            // A stray closing bracket must not take the depth below 0, or no later declaration
            // would be found at depth 0.
            if (depth_ > 0) --depth_;
            Token(TKind::StatementEnd);
            break;
        case ';':
            Token(TKind::StatementEnd);
            break;
        default:
            Token(TKind::Operator);
            break;
        }
    }

    const std::string& text_;
    size_t at_ = 0;
    int depth_ = 0;
    TKind last_ = TKind::None;
    bool newLine_ = false;
};

} // namespace

// Duktape's execution time-out check, asked by its executor now and then
// (DUK_USE_EXEC_TIMEOUT_CHECK): true while the running script is to stop.
extern "C" duk_bool_t korvo_duk_exec_timeout(void* udata) {
    // udata is the engine that InitNew hands to duk_create_heap; without one the script is never
    // told to stop.
    return udata && static_cast<TJScriptEngine*>(udata)->QueryStop() ? 1 : 0;
}

ComPtr<IUnknown> CreateJScriptEngine() {
    return ComPtr<IUnknown>(static_cast<TInterfacedObject*>(new TJScriptEngine()));
}


// Does nothing more when Close has already freed the heap, since FreeScript returns at once
// without one.
TJScriptEngine::~TJScriptEngine() { FreeScript(); }

// A second call while a heap exists is refused. The heap gets this engine as its user data, which
// the time-out check casts back, and the state changes only once the heap is set up.
HRESULT TJScriptEngine::InitNew() {
    if (heap_) return E_UNEXPECTED;
    heap_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalError);
    if (!heap_) return E_OUTOFMEMORY;
    jscript::SetUpHeap(heap_);
    ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
}

HRESULT TJScriptEngine::Close() {
    // Dropping items and the site may release the last outside reference to this engine, so it
    // holds one on itself until the end.
    const ComPtr<IUnknown> keepAlive(static_cast<TInterfacedObject*>(this));
    const bool runningHere = DeferCloseToRunningCall();
    if (state_ != SCRIPTSTATE_CLOSED) ChangeState(SCRIPTSTATE_CLOSED);
    items_.clear();
    itemObjects_.clear();
    itemAsked_.clear();
    constants_.clear();
    // When a call is running here its Duktape frames are still on the stack, so the heap must
    // outlive them and is left for that call to finish.
    if (!runningHere) FreeScript();
    site_.Reset();
    return S_OK;
}

void TJScriptEngine::FreeScript() {
    if (!heap_) return;
    // Finalizers run inside duk_destroy_heap; the flag lets them see through Destroying that the
    // heap is going.
    destroying_ = true;
    duk_destroy_heap(heap_);
    heap_ = nullptr;
    // The table is emptied before its objects are destroyed: a release that comes back into Drop
    // then finds nothing, instead of changing a map in the middle of its clearing.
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
    // items_, itemObjects_ and itemAsked_ are parallel and share one index, so they grow together
    // here and are cleared together in Close. Names are compared exactly, with letter case.
    items_.push_back({name, flags});
    itemObjects_.emplace_back();
    itemAsked_.push_back(false);
    return S_OK;
}

ComPtr<IDispatch> TJScriptEngine::ItemDispatch(size_t index) {
    if (index >= items_.size() || !site_) return {};
    if (!itemAsked_[index]) {
        // Set before the site is asked, so a failure is remembered as an empty object, and a call
        // that comes back in from GetItemInfo does not ask again.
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
        // Only enumerations supply constants; a type that cannot be read is passed over and does
        // not fail the library. When a name occurs twice, the later value replaces the earlier.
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

// The pointer leads into constants_ itself, so it must not be kept beyond Close, which clears the
// map, and null means the name is unknown.
const int32_t* TJScriptEngine::FindConstant(const std::string& name) const {
    const auto found = constants_.find(name);
    return found == constants_.end() ? nullptr : &found->second;
}

HRESULT TJScriptEngine::GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) {
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    if (!heap_) return E_UNEXPECTED;
    if (!itemName.empty()) {
        // The item name is only checked for being known; whichever name is given, the dispatch is
        // made for the whole engine.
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
    // Stored before compiling, so that ReportError can quote the faulty line of this very text. On
    // failure it is taken off again, which keeps the block indices equal to those of the stashed
    // functions.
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
    // The stack holds the function and then the "code" object. The swap puts the function on top,
    // where duk_put_prop_index takes its value, and the last pop leaves the stack as it was.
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
        // Counted as run before the call, so a block that fails is not tried again, and a nested
        // call made by the block goes on with the next one. After a failure the later blocks stay
        // pending.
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
    const bool stopped = !syntax && Stopping();
    // Duktape reports lines only: the position is the line's first character
    // that is not blank.
    uint32_t sourceContext = 0;
    uint32_t line = 0;
    std::string lineText;
    // An error without a block gets an index past the end, so the test below fails and line,
    // source context and text stay empty.
    const size_t block = facts.Block >= 0 ? static_cast<size_t>(facts.Block) : blocks_.size();
    if (block < blocks_.size()) {
        const int32_t number = facts.Line > 0 ? facts.Line : 1;
        sourceContext = blocks_[block].SourceContext;
        line = blocks_[block].StartingLine + static_cast<uint32_t>(number - 1);
        lineText = LineOf(blocks_[block].Source, number);
    }
    const size_t first = lineText.find_first_not_of(" \t");
    const int32_t column = first == std::string::npos ? 0 : static_cast<int32_t>(first);
    // A stop replaces the script's own error, and only here, because its description needs the
    // line worked out above.
    if (stopped) {
        info.bstrDescription = StopDescription(line);
        info.scode = SCRIPT_E_STOPPED;
    }
    // The local reference keeps the site alive through the callback, even if the host calls Close
    // from it and site_ is reset.
    if (const ComPtr<IActiveScriptSite> site = site_) {
        const ComPtr<IActiveScriptError> error(
            new TActiveScriptError(info, sourceContext, line, column, std::move(lineText)));
        site->OnScriptError(error.Get());
    }
    return info;
}

std::vector<std::string> TJScriptEngine::PendingFunctionNames() const {
    std::vector<std::string> names;
    // Each block gets a new scanner, so an unbalanced bracket in one text does not hide
    // declarations in the next. The shared list keeps a repeated name once, at its first place.
    for (size_t i = blocksRun_; i < blocks_.size(); ++i) TDeclarationScanner(blocks_[i].Source).Scan(names);
    return names;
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
        // Reads the property's descriptor instead of its value, so no getter runs. A candidate
        // such as "old" from the comment "// function old" drops out here when no such global
        // exists, as does one whose value is no longer a function.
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
    // Taken before the move, because the order in which the arguments of emplace are evaluated is
    // not fixed.
    jscript::THeapRef* key = ref.get();
    refs_.emplace(key, std::move(ref));
}

void TJScriptEngine::Drop(jscript::THeapRef* ref) {
    // A pointer that is not in the table is ignored, which covers calls arriving after FreeScript
    // has emptied it.
    const auto found = refs_.find(ref);
    if (found == refs_.end()) return;
    // The object's release may come back here; it is out of the table first.
    std::unique_ptr<jscript::THeapRef> owned = std::move(found->second);
    refs_.erase(found);
}

} // namespace korvo
