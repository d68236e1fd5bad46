// The program's configuration file: an XML document (root element "config")
// held in memory as a tree of TConfigElements under a TProgConfig, found in
// the program's folder or in the application data under
// "<company>/<product>", read on first use and written back when the
// outermost BeginUpdate/EndUpdate bracket closes after a change.
//
// File form: the declaration of version 1.0 with the encoding the file was
// read in ("windows-1251" by default); each element with its attributes in
// order, then its children, then its text as one CDATA section (also when
// empty; a text that no section can carry as plain text, see AppendCDataText).
// Attribute values are XStr texts; "{{null}}" reads as absent.
//
// Errors inside the tree are reported by the report mode of the element (or
// configuration) that meets them: 0 nothing, 1 a message box through the
// hook below, 2 EConfigError, 3 a line "ProgConfig: <message>" in the error
// log. The root element is made before its configuration takes a mode and
// keeps mode 0; other elements take the configuration's mode of the moment
// they are made, and 3 once detached from it.
//
// Ownership: the configuration owns the root, every element owns its
// children; each element holds a reference on its configuration until it is
// detached (removed, or the configuration closed by ReleaseLinks). Lists
// returned by the searches hold references but own nothing.
//
// Threads: BeginUpdate takes the configuration's re-entrant lock and the
// matching outermost EndUpdate gives it back; access outside a bracket is not
// locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/AXmlDom.h"
#include "base/BytesUtils.h"
#include "base/RefObjects.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

class TConfigElement;
class TProgConfig;

KORVO_DECLARE_EXCEPTION(EConfigError, Exception);

// ---- Reporting

// Shows text in a message box with caption (error icon, in front). The user
// interface installs one; the default writes "ProgConfig: <text>" to the
// error log.
using TConfigMessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;
// Installs hook (an empty one restores the default) and returns the previous one.
TConfigMessageBoxHook SetConfigMessageBoxHook(TConfigMessageBoxHook hook);

// Formats the message and reports it by mode (0 to 3, see above).
void ReportConfigError(std::string_view fmt, std::initializer_list<FormatArg> args, uint8_t mode);
// Reports the exception's message unchanged.
void ReportConfigException(const std::exception& error, uint8_t mode);

// ---- Element searches

// An attribute name and value that a selected element must carry.
struct TConfigAttrValue {
    std::string Name;
    std::string Value;
};
using TConfigAttrValues = std::vector<TConfigAttrValue>;

TConfigAttrValue MakeConfigAttrValue(std::string_view name, std::string_view value);
// The trimmed parts joined by "/", skipping blank parts after the first; a
// blank first part followed by a non-blank one raises ERangeError.
std::string JoinConfigPath(std::initializer_list<std::string_view> parts);

class TConfigElementList : public TRefObjectList {
public:
    explicit TConfigElementList(bool ownsObjects) : TRefObjectList(ownsObjects) {}

    // Raises EListError for an index out of range.
    TConfigElement* GetItem(int index) const;
};

// ---- TConfigElement

class TConfigElement : public TRefObject {
public:
    // config may be nil (a detached element).
    TConfigElement(TProgConfig* config, std::string_view name);

    // Detaches: mode 3, the configuration released, children freed,
    // attributes cleared.
    void ReleaseLinks() override;

    TProgConfig* Config() const noexcept { return config_; }
    uint8_t ReportMode() const noexcept { return reportMode_; }
    const std::string& Name() const noexcept { return name_; }
    const std::string& Text() const noexcept { return text_; }
    // Marks modified.
    void SetText(std::string_view text);

    // Tells the configuration that the tree changed; a detached element reports
    // "Ошибка записи, конфигурационный файл закрыт." instead.
    void MarkModified();
    // Marks modified; no attributes, children or text.
    void Clear();

    // Appends a new child; this alone does not mark the configuration modified.
    TConfigElement* AddChild(std::string_view name);
    // Marks modified; the child is freed (detached) and survives only where
    // somebody else holds it.
    void RemoveChild(TConfigElement* child);
    // Raises EListError for an index out of range.
    TConfigElement* GetChild(int index) const { return children_.GetItem(index); }
    int ChildCount() const noexcept { return children_.Count(); }

    // The first child of exactly that name; when none, a new one when
    // canCreate, else nil.
    TConfigElement* ChildByName(std::string_view name, bool canCreate);
    // Follows the "/"-separated names from this element, stopping at an empty
    // name ("" and "/x" give this element, "a//b" gives a); nil when a step fails.
    TConfigElement* ElementByPath(std::string_view path, bool canCreate);
    // The children named by the last part of path, below the element the rest
    // names, that carry values; empty when that element does not exist.
    std::unique_ptr<TConfigElementList> FindChildren(std::string_view path,
                                                     const TConfigAttrValues& values = {});
    // The first of FindChildren; when none and canCreate, it is made (with the
    // elements on its path) and given values through SetStr.
    TConfigElement* FindChild(std::string_view path, const TConfigAttrValues& values, bool canCreate);
    TConfigElement* FindChild(std::string_view path, bool canCreate) {
        return FindChild(path, {}, canCreate);
    }
    // Removes every element FindChildren gives, from the last to the first.
    void RemoveChildren(std::string_view path, const TConfigAttrValues& values = {});
    // The name is exactly name and GetStr(pair name, "") equals each pair's
    // value exactly (an absent attribute matches an empty value).
    static bool Matches(const TConfigElement& element, std::string_view name,
                        const TConfigAttrValues& values);

    // Raw attributes; names compare without regard to letter case.
    bool HasAttr(std::string_view name) const;
    std::string GetAttr(std::string_view name) const;
    // Marks modified; an empty value removes the attribute.
    void SetAttr(std::string_view name, std::string_view value);
    int AttrCount() const noexcept { return static_cast<int>(attributes_.size()); }
    // Raises EListError for an index out of range.
    const std::string& AttrName(int index) const;

    // Typed attributes. The getters give defaultValue for an absent attribute
    // and for "{{null}}"; a text that is not an integer or boolean is reported
    // and gives defaultValue unless the report raises.
    std::string GetStr(std::string_view name, std::string_view defaultValue) const;
    // Every character below code 32 in value is reported once; the value is
    // stored unless a report raised.
    void SetStr(std::string_view name, std::string_view value);
    int32_t GetInt(std::string_view name, int32_t defaultValue) const;
    void SetInt(std::string_view name, int32_t value);
    // "1"/"true" and "0"/"false" in any letter case.
    bool GetBool(std::string_view name, bool defaultValue) const;
    void SetBool(std::string_view name, bool value);
    // A password kept as a ScrambleText block in base64, never in plain form;
    // "" when the attribute is absent or is not such a block.
    std::string GetPassword(std::string_view name) const;
    void SetPassword(std::string_view name, std::string_view password);

    // The element with attributes (through GetStr), children and the text as
    // one CDATA section (see AppendCDataText for the texts one cannot carry).
    ComPtr<TXmlDElement> ToXml() const;
    // Clear, then the name (when takeName), the attributes in document order,
    // a child for every element child (removed again when its load raises) and
    // the data of every text and CDATA child appended to the text. A nil
    // element fails an assertion.
    void LoadFromXml(const TXmlDElement* element, bool takeName);

protected:
    ~TConfigElement() override;

private:
    using Attribute = std::pair<std::string, std::string>;

    const Attribute* FindAttr(std::string_view name) const;
    template <class T, class Parse> T GetParsed(std::string_view name, T defaultValue, Parse parse) const;
    void Report(std::string_view fmt, std::initializer_list<FormatArg> args) const;

    TProgConfig* config_ = nullptr; // a counted reference; nil once detached
    uint8_t reportMode_ = 0;
    std::string name_;
    std::vector<Attribute> attributes_;
    TConfigElementList children_{true};
    std::string text_;
};

// ---- TProgConfig

class TProgConfig : public TRefObject {
public:
    // Makes the root and locates the file (LocateFile); nothing is read yet.
    TProgConfig(std::string_view folder, std::string_view company, std::string_view product,
                std::string_view fileName, bool common);

    // Frees the root; afterwards every access to the tree raises (CheckOpen).
    void ReleaseLinks() override;

    const std::string& Company() const noexcept { return company_; }
    const std::string& Product() const noexcept { return product_; }
    const std::string& FileName() const noexcept { return fileName_; }
    bool Common() const noexcept { return common_; }
    const std::string& FilePath() const noexcept { return filePath_; }
    const std::string& Encoding() const noexcept { return encoding_; }
    uint8_t ReportMode() const noexcept { return reportMode_; }
    void SetReportMode(uint8_t mode) noexcept { reportMode_ = mode; }
    // The tree reflects the file (or there was no file).
    bool Loaded() const noexcept { return loaded_; }
    // Set by every change of the tree; cleared when a load starts and by
    // SetFolder, never by a save.
    bool Modified() const noexcept { return modified_; }
    void SetModified(bool modified) noexcept { modified_ = modified; }
    int32_t UpdateCount() const noexcept { return updateCount_; }

    // The file in folder when it exists there; else in the common (common) or
    // the user's application data, whose folder is made, the user's file
    // seeded from the common one when only that exists.
    void LocateFile(std::string_view folder);
    // <baseFolder>/<company>/<product>/<file name>.cfg
    std::string MakeFilePath(std::string_view baseFolder) const;
    // Moves to <folder>/<file name>.cfg, emptying the tree to be read again;
    // nothing when the file is already in folder (compared exactly: letter
    // case counts in file names here).
    void SetFolder(std::string_view folder);
    std::string GetFolder() const;
    // Removes the root's children; Modified tells whether there were any.
    void ClearRoot();
    // Raises EConfigError "Ошибка чтения/записи: конфигурационный файл "<path>" закрыт"
    // once the root is gone.
    void CheckOpen() const;
    // Loads first when not Loaded, so a file that failed is tried again.
    TConfigElement* GetRoot();
    // Reads the file when it exists; failures are reported and leave Loaded
    // false (and the file is then never written). Returns Loaded.
    bool Load();
    // Writes the file when Loaded and Modified (replacing it whole); failures
    // are reported.
    void Save();
    // Takes the lock, counts one level and returns GetRoot; when GetRoot
    // raises, the level is closed again (EndUpdate) before the error goes on.
    TConfigElement* BeginUpdate();
    // Closes one level of the calling thread's bracket (nothing without one);
    // the outermost saves and gives the lock back, also when Save raises.
    void EndUpdate();

protected:
    ~TProgConfig() override;

private:
    TConfigElement* root_ = nullptr; // owned
    std::string company_;
    std::string product_;
    std::string fileName_;
    bool common_;
    std::string filePath_;
    std::string encoding_;
    uint8_t reportMode_ = 0; // 2 once the root is made
    bool loaded_ = false;
    bool modified_ = false;
    int32_t updateCount_ = 0;
    std::recursive_mutex lock_;
    std::atomic<std::thread::id> owner_{}; // the thread inside the bracket
};

// ---- The program's configuration

// CreateProgConfig with the program's own folder.
void InitProgConfig(std::string_view company, std::string_view product, std::string_view fileName,
                    uint8_t reportMode, bool common);
// Replaces GlobalProgConfig by a new configuration, moved to the folder of the
// command-line switch "ConfigFilePath" when given, with reportMode, loaded.
// Any failure is shown by the message box hook as "Ошибка при открытии
// конфигурационного файла "<path>": <message>" and leaves GlobalProgConfig nil.
void CreateProgConfig(std::string_view folder, std::string_view company, std::string_view product,
                      std::string_view fileName, bool common, uint8_t reportMode);
// The program's configuration, or nil.
TProgConfig* GlobalProgConfig();
// Frees GlobalProgConfig without saving (also done when the program ends).
void FreeGlobalProgConfig();

// One BeginUpdate/EndUpdate bracket of GlobalProgConfig, which it keeps alive
// meanwhile; Root is nil when the program has no configuration.
class TGlobalConfigUpdate {
public:
    TGlobalConfigUpdate() : config_(GlobalProgConfig()) {
        if (config_) Root = config_->BeginUpdate();
    }
    ~TGlobalConfigUpdate() {
        if (Root) config_->EndUpdate();
    }
    TGlobalConfigUpdate(const TGlobalConfigUpdate&) = delete;
    TGlobalConfigUpdate& operator=(const TGlobalConfigUpdate&) = delete;

    TConfigElement* Root = nullptr;

private:
    ComPtr<TProgConfig> config_;
};

// ---- Scrambled texts
//
// Obfuscation, not encryption: the 256-byte block carries its own key. Bytes
// 0..3 are a random non-negative 31-bit key (little-endian), byte 4 the text's
// length in windows-1251 bytes (at most 251), then the text and random
// filling; bytes 4..255 are xor-ed with the key bytes in turn.

// Texts longer than 251 bytes keep their first 251.
TBytes ScrambleText(std::string_view s);
// False and "" unless block is 256 bytes with a length of at most 251.
bool UnscrambleText(std::span<const uint8_t> block, std::string& s);

} // namespace korvo
