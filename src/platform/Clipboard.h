// The system clipboard as the programs see it: numbered formats, each holding
// one block of bytes, opened by one owner at a time and emptied and filled
// while open. The standard formats keep their numbers; a named format gets
// its number from RegisterClipboardFormat (0xC000 and up, the same number for
// the same name during the whole run, names compared without case).
//
// The installed clipboard is an in-memory one unless a program installs
// another (the GUI programs install one over the desktop's clipboard), so
// tests and programs without windows work the same way. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo {

constexpr uint32_t CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_PALETTE = 9, CF_UNICODETEXT = 13,
                   CF_ENHMETAFILE = 14, CF_LOCALE = 16;

// The number of a named format (0 for an empty name).
uint32_t RegisterClipboardFormat(std::string_view name);
// The name a format was registered under; empty for the standard and unknown ones.
std::string GetClipboardFormatName(uint32_t format);

using TClipboardBlock = std::vector<uint8_t>;

// Formats with their blocks in the order they were first set.
using TClipboardEntries = std::vector<std::pair<uint32_t, TClipboardBlock>>;
// Replaces the block of the format, or appends the format.
void SetClipboardEntry(TClipboardEntries& entries, uint32_t format, TClipboardBlock block);
// The block of the format, none when it is not there.
std::optional<TClipboardBlock> FindClipboardEntry(const TClipboardEntries& entries, uint32_t format);
// The UTF-8 text of a CF_TEXT block (windows-1251) or a CF_UNICODETEXT block
// (UTF-16), up to its terminating zero.
std::string ClipboardAnsiText(const TClipboardBlock& block);
std::string ClipboardUnicodeText(const TClipboardBlock& block);

class TClipboardStore {
public:
    virtual ~TClipboardStore() = default;
    // Takes the clipboard; false when another owner holds it.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // While open: drops every format.
    virtual void Empty() = 0;
    // While open: the block of a format, replacing what it held.
    virtual void SetData(uint32_t format, TClipboardBlock block) = 0;
    // While open: the block of a format, none when it is not offered.
    virtual std::optional<TClipboardBlock> GetData(uint32_t format) = 0;
    // The formats offered, in the order they are enumerated (open or not).
    virtual std::vector<uint32_t> Formats() = 0;
    bool IsFormatAvailable(uint32_t format);
};

// Formats kept in memory in the order they were first set.
class TMemoryClipboard : public TClipboardStore {
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    void SetData(uint32_t format, TClipboardBlock block) override;
    std::optional<TClipboardBlock> GetData(uint32_t format) override;
    std::vector<uint32_t> Formats() override;

    bool IsOpen() const { return open_; }
    // While set, Open fails as if another program held the clipboard.
    bool Locked = false;
    // How many times the clipboard was taken.
    int OpenCalls = 0;

private:
    void RequireOpen() const;

    bool open_ = false;
    TClipboardEntries formats_;
};

// The installed clipboard (an in-memory one when none was installed).
TClipboardStore& Clipboard();
// Installs a clipboard (nullptr restores the in-memory one, emptied) and
// returns the previous one (nullptr for the in-memory one).
std::shared_ptr<TClipboardStore> SetClipboard(std::shared_ptr<TClipboardStore> clipboard);

} // namespace korvo
