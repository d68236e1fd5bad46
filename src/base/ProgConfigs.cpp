// Configuration files: reporting, the element tree, the configuration object
// with its file location, loading, saving and lock, the program's global
// configuration and the scrambled texts.
#include "base/ProgConfigs.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/Base64.h"
#include "base/LogFiles.h"
#include "base/SimpleXml.h"
#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/DynamicLibraries.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRootName = "config";
constexpr std::string_view kFileExtension = ".cfg";
constexpr std::string_view kLoadingName = "Loading...";
constexpr std::string_view kErrorCaption = "Ошибка";
constexpr std::string_view kLogLine = "ProgConfig: %s";
constexpr std::string_view kClosedError = "Ошибка чтения/записи: конфигурационный файл \"%s\" закрыт";
constexpr std::string_view kDetachedError = "Ошибка записи, конфигурационный файл закрыт.";
constexpr std::string_view kControlCharError = "Строковой атрибут \"%s\" не может содержать спец. символы.";
constexpr std::string_view kOpenError = "Ошибка при открытии конфигурационного файла \"%s\": %s";
constexpr std::string_view kConfigPathSwitch = "ConfigFilePath";

// The key takes 4 bytes and the length 1, so a block of 256 leaves 256 - 4 - 1 = 251 for text.
// These sizes depend on each other, and stored passwords become unreadable if one changes.
constexpr size_t kScrambleBlockSize = 256;
constexpr size_t kScrambleMaxLength = 251;
constexpr size_t kScrambleKeySize = 4;
constexpr size_t kScrambleLengthIndex = 4;

// ---- the message box hook

struct HookSlot {
    // Guards hook, which one thread may replace while another reports an error.
    std::mutex lock;
    TConfigMessageBoxHook hook;
};

// The slot is made on first use, so code that runs during static initialization can already
// install a hook or report.
HookSlot& MessageBoxHook() {
    static HookSlot slot;
    return slot;
}

void ShowInMessageBox(const std::string& text) {
    TConfigMessageBoxHook hook;
    {
        HookSlot& slot = MessageBoxHook();
        const std::lock_guard<std::mutex> guard(slot.lock);
        hook = slot.hook;
    }
    // The hook is called on a copy, after the lock is released. The mutex is not re-entrant, so a
    // hook that installs another hook would otherwise deadlock, and an open dialog would block
    // reports from other threads.
    if (hook)
        hook(text, std::string(kErrorCaption));
    else
        LogErrorFmt(kLogLine, {text});
}

void ReportMessage(const std::string& message, uint8_t mode) {
    switch (mode) {
    case 1:
        ShowInMessageBox(message);
        break;
    case 2:
        throw EConfigError(message);
    case 3:
        LogErrorFmt(kLogLine, {message});
        break;
    // Mode 0 and values above 3 are silent.
    default:
        break;
    }
}

// ---- the global configuration

struct GlobalConfigSlot {
    std::atomic<TProgConfig*> config{nullptr};
    // The program ends: the configuration goes without being saved.
    ~GlobalConfigSlot() { FreeGlobalProgConfig(); }
};

// At program end the destructor body reaches this same object by name through
// FreeGlobalProgConfig. That works because members are destroyed only after the body has run.
GlobalConfigSlot gGlobalConfig;

// ---- paths

std::string ConfigWithExtension(std::string_view name, std::string_view extension) {
    // An existing extension is replaced, not extended: "app" and "app.ini" both give "app.cfg",
    // and "my.app" gives "my.cfg".
    return fs::path(name).replace_extension(extension).string();
}

std::string WithTrailingSlash(std::string_view folder) {
    std::string result(folder);
    // An empty folder becomes "/", so SetFolder and GetFolder compare paths in the same form.
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // With the error code form, a path that cannot be examined counts as absent instead of
    // raising. A folder of that name counts as existing.
    return fs::exists(path, ec);
}

void ForceFolderOf(const std::string& path) {
    ForceFolder(fs::path(path).parent_path().string());
}

// The parent path and the last name of a "/"-separated element path.
std::pair<std::string_view, std::string_view> SplitElementPath(std::string_view path) {
    // "a/b/c" gives "a/b" and "c"; a path without a slash gives an empty parent, which
    // ElementByPath resolves to the starting element. Both views point into the caller's text and
    // must not outlive it.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop advances
// by what arrived and repeats until the span is full. Other failures raise.
void FillRandom(std::span<uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = getrandom(bytes.data(), bytes.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError();
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
}

} // namespace

// ---- Reporting

TConfigMessageBoxHook SetConfigMessageBoxHook(TConfigMessageBoxHook hook) {
    HookSlot& slot = MessageBoxHook();
    const std::lock_guard<std::mutex> guard(slot.lock);
    // After the swap the parameter holds the previous hook, which is then returned.
    std::swap(slot.hook, hook);
    return hook;
}

void ReportConfigError(std::string_view fmt, std::initializer_list<FormatArg> args, uint8_t mode) {
    // Leaves before Format runs, so silent modes do not pay for building the message.
    if (mode == 0 || mode > 3) return;
    ReportMessage(Format(fmt, args), mode);
}

void ReportConfigException(const std::exception& error, uint8_t mode) {
    // In mode 2 the error goes on as an EConfigError carrying the same message; its original type
    // is lost to the caller.
    ReportMessage(error.what(), mode);
}

// ---- Element searches

TConfigAttrValue MakeConfigAttrValue(std::string_view name, std::string_view value) {
    return {std::string(name), std::string(value)};
}

// {" a ", "", "b/", "c"} gives "a/b/c": the blank is skipped, and no second slash is added after
// "b/".
std::string JoinConfigPath(std::initializer_list<std::string_view> parts) {
    std::string result;
    bool first = true;
    for (const std::string_view part : parts) {
        const std::string trimmed = Trim(part);
        if (first) {
            result = trimmed;
            first = false;
            continue;
        }
        if (trimmed.empty()) continue;
        if (result.empty()) RaiseRangeError(); // the first part was blank
        if (result.back() != '/') result += '/';
        result += trimmed;
    }
    return result;
}

TConfigElement* TConfigElementList::GetItem(int index) const {
    return static_cast<TConfigElement*>(Get(index));
}

// ---- TConfigElement

TConfigElement::TConfigElement(TProgConfig* config, std::string_view name)
    : reportMode_(config ? config->ReportMode() : 0), name_(name) {
    // The element counts a reference on the configuration while the configuration owns the root,
    // which makes a cycle. It is broken by ReleaseLinks, not by the destructors.
    TakeRef(config_, config);
}

TConfigElement::~TConfigElement() {
    children_.Clear();
    ReleaseRef(config_);
}

// The name and text stay readable for anyone who still holds the element. With mode 3 set and the
// configuration gone, later writes change only this object and leave a line in the log.
void TConfigElement::ReleaseLinks() {
    reportMode_ = 3;
    ReleaseRef(config_);
    children_.Clear();
    attributes_.clear();
}

void TConfigElement::Report(std::string_view fmt, std::initializer_list<FormatArg> args) const {
    ReportConfigError(fmt, args, reportMode_);
}

void TConfigElement::SetText(std::string_view text) {
    MarkModified();
    text_ = text;
}

// Without a configuration the mode is either 0 (made without one) or 3 (detached), so this report
// does not raise and the calling setter goes on to change the element in memory.
void TConfigElement::MarkModified() {
    if (config_)
        config_->SetModified(true);
    else
        Report(kDetachedError, {});
}

void TConfigElement::Clear() {
    MarkModified();
    attributes_.clear();
    children_.Clear();
    text_.clear();
}

TConfigElement* TConfigElement::AddChild(std::string_view name) {
    // The ComPtr keeps the new element until the list has taken it, so a failing Add does not leak
    // it. The returned plain pointer lives on through the list's ownership.
    const ComPtr<TConfigElement> child(new TConfigElement(config_, name));
    children_.Add(child.Get());
    return child.Get();
}

void TConfigElement::RemoveChild(TConfigElement* child) {
    MarkModified();
    children_.Remove(child);
}

// Names are compared exactly, including letter case, unlike attribute names.
TConfigElement* TConfigElement::ChildByName(std::string_view name, bool canCreate) {
    for (int i = 0; i < children_.Count(); ++i)
        if (TConfigElement* const child = children_.GetItem(i); child->name_ == name) return child;
    return canCreate ? AddChild(name) : nullptr;
}

// For "a/b" the first pass takes "a" and leaves "b"; the second finds no slash, takes all of "b"
// and returns it. With canCreate, each missing step is made on the way.
TConfigElement* TConfigElement::ElementByPath(std::string_view path, bool canCreate) {
    TConfigElement* element = this;
    for (;;) {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty()) return element;
        element = element->ChildByName(name, canCreate);
        if (!element || slash == std::string_view::npos) return element;
        path.remove_prefix(slash + 1);
    }
}

std::unique_ptr<TConfigElementList> TConfigElement::FindChildren(std::string_view path,
                                                                 const TConfigAttrValues& values) {
    auto found = std::make_unique<TConfigElementList>(false);
    // The split is at the last slash, so "a//b" searches for "b" below "a", whereas ElementByPath
    // stops at "a" for the same text. A path without a slash searches this element's own children.
    const auto [parentPath, name] = SplitElementPath(path);
    if (const TConfigElement* const parent = ElementByPath(parentPath, false)) {
        for (int i = 0; i < parent->ChildCount(); ++i)
            if (TConfigElement* const child = parent->GetChild(i); Matches(*child, name, values))
                found->Add(child);
    }
    return found;
}

TConfigElement* TConfigElement::FindChild(std::string_view path, const TConfigAttrValues& values,
                                          bool canCreate) {
    if (const auto found = FindChildren(path, values); found->Count() > 0) return found->GetItem(0);
    if (!canCreate) return nullptr;
    const auto [parentPath, name] = SplitElementPath(path);
    // A new child is appended even when others of that name exist, since none of them carried the
    // values. An empty value stores no attribute, yet the child still matches it later, because
    // Matches reads an absent attribute as "".
    TConfigElement* const child = ElementByPath(parentPath, true)->AddChild(name);
    for (const TConfigAttrValue& value : values)
        child->SetStr(value.Name, value.Value);
    return child;
}

void TConfigElement::RemoveChildren(std::string_view path, const TConfigAttrValues& values) {
    const auto found = FindChildren(path, values);
    if (found->Count() == 0) return;
    // The parent exists here, because FindChildren found something below it by the same split. The
    // list's references keep the elements valid while they are taken out of the tree.
    TConfigElement* const parent = ElementByPath(SplitElementPath(path).first, false);
    for (int i = found->Count() - 1; i >= 0; --i)
        parent->RemoveChild(found->GetItem(i));
}

bool TConfigElement::Matches(const TConfigElement& element, std::string_view name,
                             const TConfigAttrValues& values) {
    return element.name_ == name &&
           std::all_of(values.begin(), values.end(), [&](const TConfigAttrValue& value) {
               return element.GetStr(value.Name, "") == value.Value;
           });
}

const TConfigElement::Attribute* TConfigElement::FindAttr(std::string_view name) const {
    for (const Attribute& attribute : attributes_)
        if (AnsiSameText(attribute.first, name)) return &attribute;
    return nullptr;
}

bool TConfigElement::HasAttr(std::string_view name) const {
    return FindAttr(name) != nullptr;
}

// Gives the stored text as it is, so a null marker comes back literally; GetStr turns it into the
// default.
std::string TConfigElement::GetAttr(std::string_view name) const {
    const Attribute* const found = FindAttr(name);
    return found ? found->second : std::string();
}

// The search ignores letter case just as FindAttr does, so setting "NAME" over "name" replaces the
// value, keeps the old spelling and position, and adds no second attribute.
void TConfigElement::SetAttr(std::string_view name, std::string_view value) {
    MarkModified();
    const auto it = std::find_if(attributes_.begin(), attributes_.end(), [name](const Attribute& attribute) {
        return AnsiSameText(attribute.first, name);
    });
    if (value.empty()) {
        if (it != attributes_.end()) attributes_.erase(it);
    } else if (it != attributes_.end()) {
        it->second = value;
    } else {
        attributes_.emplace_back(name, value);
    }
}

const std::string& TConfigElement::AttrName(int index) const {
    if (index < 0 || index >= AttrCount())
        RaiseListIndexError(index);
    return attributes_[static_cast<size_t>(index)].first;
}

std::string TConfigElement::GetStr(std::string_view name, std::string_view defaultValue) const {
    const Attribute* const found = FindAttr(name);
    return std::string(found && found->second != XStrNull ? std::string_view(found->second) : defaultValue);
}

void TConfigElement::SetStr(std::string_view name, std::string_view value) {
    // The cast matters where char is signed: UTF-8 bytes of Cyrillic letters, such as 0xD0, would
    // be negative and count as control characters. In mode 2 the first report raises before
    // SetAttr, so the old value stays.
    for (const char ch : value)
        if (static_cast<unsigned char>(ch) < 32) Report(kControlCharError, {name});
    SetAttr(name, value);
}

// The attribute read by parse (an XStrTo*Def); a parse error is reported.
template <class T, class Parse>
T TConfigElement::GetParsed(std::string_view name, T defaultValue, Parse parse) const {
    const Attribute* const found = FindAttr(name);
    if (!found) return defaultValue;
    try {
        return parse(found->second, defaultValue);
    } catch (const Exception& error) {
        // In mode 2 this raises and the default below is not reached; in the other modes the
        // caller gets the default.
        ReportConfigException(error, reportMode_);
        return defaultValue;
    }
}

int32_t TConfigElement::GetInt(std::string_view name, int32_t defaultValue) const {
    return GetParsed(name, defaultValue, XStrToIntDef);
}

void TConfigElement::SetInt(std::string_view name, int32_t value) {
    SetAttr(name, IntToStr(value));
}

bool TConfigElement::GetBool(std::string_view name, bool defaultValue) const {
    return GetParsed(name, defaultValue, XStrToBoolDef);
}

void TConfigElement::SetBool(std::string_view name, bool value) {
    // False is stored as "0" instead of being removed, so it overrides a default of true on the
    // next read.
    SetAttr(name, value ? "1" : "0");
}

std::string TConfigElement::GetPassword(std::string_view name) const {
    std::vector<uint8_t> block;
    std::string password;
    // An absent attribute passes through as "" and ends in the same result, since UnscrambleText
    // refuses a block that is not 256 bytes long.
    if (!TryBase64Decode(GetStr(name, ""), block) || !UnscrambleText(block, password)) return {};
    return password;
}

void TConfigElement::SetPassword(std::string_view name, std::string_view password) {
    // Each call draws a new random key, so the same password gives a different text every time. An
    // empty password is stored as a full block too and does not remove the attribute.
    SetAttr(name, Base64Encode(ScrambleText(password)));
}

ComPtr<TXmlDElement> TConfigElement::ToXml() const {
    ComPtr<TXmlDElement> element(new TXmlDElement(name_));
    // Reading through GetStr writes a null marker as an empty value. The next load drops that
    // attribute, because SetAttr treats empty as removal, so it reads as absent both before and
    // after.
    for (const Attribute& attribute : attributes_)
        element->SetAttribute(attribute.first, GetStr(attribute.first, ""));
    for (int i = 0; i < ChildCount(); ++i)
        element->AppendChild(GetChild(i)->ToXml().Get());
    AppendCDataText(*element, text_);
    return element;
}

void TConfigElement::LoadFromXml(const TXmlDElement* element, bool takeName) {
    KORVO_ASSERT(element != nullptr);
    Clear();
    if (takeName) name_ = element->TagName();
    for (const TXmlDNode* attribute : *element->Attributes())
        SetAttr(attribute->NodeName(), attribute->GetNodeValue());
    for (const TXmlDNode* node : *element->ChildNodes()) {
        switch (node->NodeType()) {
        case TXmlDNodeType::dnElement: {
            // The child needs a name before its element is read; the load replaces this
            // placeholder with the tag name. If the load raises, the child is taken out again so
            // that no half-read element stays in the tree.
            TConfigElement* const child = AddChild(kLoadingName);
            try {
                child->LoadFromXml(static_cast<const TXmlDElement*>(node), true);
            } catch (...) {
                RemoveChild(child);
                throw;
            }
            break;
        }
        case TXmlDNodeType::dnText:
        case TXmlDNodeType::dnCDataSection:
            // Text pieces are joined without their positions among the children: "x", a child,
            // then "y" becomes "xy", which ToXml writes after the children.
            text_ += node->GetNodeValue();
            break;
        default:
            break;
        }
    }
}

// ---- TProgConfig

// The file is located before the root is made, so that nothing after the root
// (which holds a reference on this object) can fail. The root is made while
// the report mode is still 0 and keeps it.
TProgConfig::TProgConfig(std::string_view folder, std::string_view company, std::string_view product,
                         std::string_view fileName, bool common)
    : company_(company), product_(product), fileName_(fileName), common_(common),
      encoding_(DefaultXmlEncoding) {
    // Runs while root_ is still nil, so the ClearRoot calls inside do nothing.
    LocateFile(folder);
    TakeRef(root_, new TConfigElement(this, kRootName));
    reportMode_ = 2;
}

TProgConfig::~TProgConfig() {
    FreeRef(root_);
}

void TProgConfig::ReleaseLinks() {
    // The root holds a counted reference on this object, so the object could not go away while the
    // root stays attached. Freeing the root ends that cycle.
    FreeRef(root_);
}

void TProgConfig::LocateFile(std::string_view folder) {
    ClearRoot();
    SetFolder(folder);
    // When no application data folder can be found below, filePath_ keeps the path in folder that
    // SetFolder has just set.
    if (!folder.empty() && FileExists(filePath_)) return;
    std::string base;
    if (common_) {
        if (GetAppDataFolder(true, base)) {
            filePath_ = MakeFilePath(base);
            ForceFolderOf(filePath_);
        }
        return;
    }
    if (!GetAppDataFolder(false, base)) return;
    filePath_ = MakeFilePath(base);
    ForceFolderOf(filePath_);
    std::string commonBase;
    if (!GetAppDataFolder(true, commonBase)) return;
    const std::string commonFile = MakeFilePath(commonBase);
    // The common file only seeds a missing user file, so settings the user already has are not
    // overwritten.
    if (FileExists(commonFile) && !FileExists(filePath_)) {
        std::error_code ec; // a copy that fails leaves the user without a file
        fs::copy_file(commonFile, filePath_, fs::copy_options::none, ec);
    }
}

std::string TProgConfig::MakeFilePath(std::string_view baseFolder) const {
    return JoinPath({baseFolder, company_, product_, ConfigWithExtension(fileName_, kFileExtension)});
}

void TProgConfig::SetFolder(std::string_view folder) {
    if (!filePath_.empty() && WithTrailingSlash(folder) == GetFolder()) return;
    ClearRoot();
    filePath_ = JoinPath({folder, ConfigWithExtension(fileName_, kFileExtension)});
    // The flags are reset after ClearRoot, which sets modified_ itself when it removes children.
    // Clearing loaded_ makes the next GetRoot read the new file.
    loaded_ = false;
    modified_ = false;
}

std::string TProgConfig::GetFolder() const {
    return WithTrailingSlash(fs::path(filePath_).parent_path().string());
}

void TProgConfig::ClearRoot() {
    if (!root_) return;
    // Taken before the loop, which empties the tree. Removing from the last child to the first
    // keeps the remaining indexes valid.
    modified_ = root_->ChildCount() > 0;
    for (int i = root_->ChildCount() - 1; i >= 0; --i)
        root_->RemoveChild(root_->GetChild(i));
}

void TProgConfig::CheckOpen() const {
    if (!root_) throw EConfigError(Format(kClosedError, {filePath_}));
}

TConfigElement* TProgConfig::GetRoot() {
    CheckOpen();
    // After a failed load that did not raise, the caller still gets the root, but Save will not
    // write it while loaded_ is false.
    if (!loaded_) Load();
    return root_;
}

bool TProgConfig::Load() {
    CheckOpen();
    modified_ = false;
    ClearRoot();
    // A missing file counts as loaded with an empty tree, so that a later Save can create it.
    loaded_ = true;
    try {
        if (FileExists(filePath_)) {
            // Stays false until the whole document has been read. If reading fails halfway, Save
            // refuses to replace the file with a partial tree, and encoding_ keeps its former
            // value.
            loaded_ = false;
            std::string encoding;
            const ComPtr<TXmlDDocument> doc = LoadXmlDocumentFile(filePath_, encoding);
            if (const TXmlDElement* const element = doc->GetDocumentElement())
                root_->LoadFromXml(element, true);
            encoding_ = std::move(encoding);
            loaded_ = true;
        }
    } catch (const std::exception& error) {
        ReportConfigException(error, reportMode_);
    }
    return loaded_;
}

void TProgConfig::Save() {
    CheckOpen();
    if (!loaded_ || !modified_) return;
    try {
        const ComPtr<TXmlDDocument> doc = NewXmlDocument(encoding_);
        doc->AppendChild(root_->ToXml().Get());
        SaveXmlDocumentFile(*doc, filePath_, encoding_);
    } catch (const std::exception& error) {
        ReportConfigException(error, reportMode_);
    }
}

TConfigElement* TProgConfig::BeginUpdate() {
    lock_.lock();
    // Set only while the lock is held. EndUpdate reads it without the lock, hence the atomic.
    owner_.store(std::this_thread::get_id());
    ++updateCount_;
    try {
        return GetRoot();
    } catch (...) {
        EndUpdate();
        throw;
    }
}

void TProgConfig::EndUpdate() {
    // The owner is tested first, so a thread outside the bracket returns without touching
    // updateCount_, which belongs to the lock holder.
    if (owner_.load() != std::this_thread::get_id() || updateCount_ == 0) return;
    // After two nested BeginUpdate calls the count is 2. The first EndUpdate makes it 1 and
    // releases one lock level; the second makes it 0, saves, then releases the last.
    if (--updateCount_ > 0) {
        lock_.unlock();
        return;
    }
    // The destructor runs after Save, also when Save raises. It clears the owner before unlocking;
    // in the other order it could wipe the id of a thread that had just taken the lock.
    struct Leave {
        TProgConfig& config;
        ~Leave() {
            config.owner_.store(std::thread::id());
            config.lock_.unlock();
        }
    } leave{*this};
    Save();
}

// ---- The program's configuration

void InitProgConfig(std::string_view company, std::string_view product, std::string_view fileName,
                    uint8_t reportMode, bool common) {
    // CreateProgConfig takes common before reportMode, the reverse of the order here. Both types
    // convert to each other silently, so a swapped call would still compile.
    CreateProgConfig(ProgramFolder(), company, product, fileName, common, reportMode);
}

void CreateProgConfig(std::string_view folder, std::string_view company, std::string_view product,
                      std::string_view fileName, bool common, uint8_t reportMode) {
    FreeGlobalProgConfig();
    TProgConfig* config = nullptr;
    try {
        TakeRef(config, new TProgConfig(folder, company, product, fileName, common));
        std::string switchFolder;
        if (GetCmdLineSwitchValue(kConfigPathSwitch, switchFolder)) config->SetFolder(switchFolder);
        // Set before Load so that a load failure follows the caller's mode. Only mode 2 raises
        // into the handler below; in other modes the configuration is still published, with Loaded
        // false.
        config->SetReportMode(reportMode);
        config->Load();
        // Published last, so other code does not see a configuration that is still being located
        // or loaded.
        gGlobalConfig.config.store(config);
    } catch (const std::exception& error) {
        // The path is copied before FreeRef, since it is read from the configuration. When the
        // constructor itself failed there is none, and the bare file name is shown.
        const std::string path = config ? config->FilePath() : std::string(fileName);
        FreeRef(config);
        ReportConfigError(kOpenError, {path, error.what()}, 1);
    }
}

TProgConfig* GlobalProgConfig() {
    // No reference is taken for the caller. Code that uses the pointer while the configuration may
    // be replaced must hold its own, as TGlobalConfigUpdate does.
    return gGlobalConfig.config.load();
}

void FreeGlobalProgConfig() {
    // The exchange hands the pointer to one caller only, so two simultaneous calls cannot free it
    // twice.
    TProgConfig* config = gGlobalConfig.config.exchange(nullptr);
    FreeRef(config);
}

// ---- Scrambled texts

TBytes ScrambleText(std::string_view s) {
    TBytes block(kScrambleBlockSize);
    // The whole block is filled, not just the key, so the bytes after a short text are random
    // instead of a repeating key pattern.
    FillRandom(block);
    block[kScrambleKeySize - 1] &= 0x7F; // a non-negative 31-bit key
    const std::string text = Utf8ToCp1251(s);
    // The cut is made after conversion to a code page with one byte per character, so it cannot
    // split a character as a cut in UTF-8 could.
    const size_t length = std::min(text.size(), kScrambleMaxLength);
    block[kScrambleLengthIndex] = static_cast<uint8_t>(length);
    std::copy_n(text.begin(), length, block.begin() + kScrambleLengthIndex + 1);
    // Byte 4 uses key byte 0, byte 5 key byte 1, and byte 8 key byte 0 again. With key byte 1
    // equal to 0x10, a first letter "A" (0x41) is stored as 0x51.
    for (size_t i = kScrambleLengthIndex; i < kScrambleBlockSize; ++i)
        block[i] ^= block[(i - kScrambleLengthIndex) % kScrambleKeySize];
    return block;
}

bool UnscrambleText(std::span<const uint8_t> block, std::string& s) {
    s.clear();
    if (block.size() != kScrambleBlockSize) return false;
    // Applying the same xor again restores the byte. The index must be at least 4, or the unsigned
    // subtraction wraps, and the size check above must have passed.
    const auto plain = [block](size_t i) {
        return static_cast<uint8_t>(block[i] ^ block[(i - kScrambleLengthIndex) % kScrambleKeySize]);
    };
    const size_t length = plain(kScrambleLengthIndex);
    // With at most 251 characters the last index read is 4 + 1 + 250 = 255, the end of the block.
    // A larger length, possible in a foreign or damaged block, would read past it.
    if (length > kScrambleMaxLength) return false;
    std::string text(length, '\0');
    for (size_t k = 0; k < length; ++k)
        text[k] = static_cast<char>(plain(kScrambleLengthIndex + 1 + k));
    s = Cp1251ToUtf8(text);
    return true;
}

} // namespace korvo
