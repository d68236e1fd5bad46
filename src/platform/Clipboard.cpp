// The clipboard formats, the in-memory clipboard and the installed one (see the header).
#include "platform/Clipboard.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// A number is this base plus the name's index in NamedFormats, so the first name registered gets
// 0xC000 and the second 0xC001.
constexpr uint32_t kFirstNamedFormat = 0xC000;

// Names in order of registration. The index is part of the number handed out, so entries may only
// be appended, never removed or reordered.
std::vector<std::string>& NamedFormats() {
    static std::vector<std::string> names;
    return names;
}

std::string FormatNameKey(std::string_view name) {
    return AnsiUpperCase(std::string(name));
}

} // namespace

uint32_t RegisterClipboardFormat(std::string_view name) {
    if (name.empty()) return 0;
    std::vector<std::string>& names = NamedFormats();
    const std::string key = FormatNameKey(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (FormatNameKey(names[i]) == key) return kFirstNamedFormat + uint32_t(i);
    // Checked after the search, so names already known still resolve when the list is full. The
    // last index is 0x3FFE, which makes 0xFFFE the highest number given out.
    if (names.size() >= 0x3FFF) throw EInvalidOperation("Too many clipboard formats");
    names.emplace_back(name);
    return kFirstNamedFormat + uint32_t(names.size() - 1);
}

std::string GetClipboardFormatName(uint32_t format) {
    const std::vector<std::string>& names = NamedFormats();
    if (format < kFirstNamedFormat || format - kFirstNamedFormat >= names.size()) return {};
    return names[format - kFirstNamedFormat];
}

void SetClipboardEntry(TClipboardEntries& entries, uint32_t format, TClipboardBlock block) {
    for (auto& entry : entries)
        if (entry.first == format) {
            // Replacing in place keeps the format's position, which Formats reports as the
            // enumeration order.
            entry.second = std::move(block);
            return;
        }
    entries.emplace_back(format, std::move(block));
}

std::optional<TClipboardBlock> FindClipboardEntry(const TClipboardEntries& entries, uint32_t format) {
    for (const auto& entry : entries)
        if (entry.first == format) return entry.second;
    return std::nullopt;
}

std::string ClipboardAnsiText(const TClipboardBlock& block) {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    // Without a zero, find gives npos and substr takes the whole block.
    return Cp1251ToUtf8(bytes.substr(0, bytes.find('\0')));
}

std::string ClipboardUnicodeText(const TClipboardBlock& block) {
    // Halving the size drops an odd last byte. The units are copied as they lie in memory, so they
    // are read in the machine's own byte order.
    std::u16string wide(block.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), block.data(), wide.size() * 2);
    // npos is the largest size_t, so min keeps the full length when the block has no terminating
    // zero.
    wide.resize(std::min(wide.size(), wide.find(u'\0')));
    return Utf16ToUtf8(wide);
}

bool TClipboardStore::IsFormatAvailable(uint32_t format) {
    const std::vector<uint32_t> formats = Formats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool TMemoryClipboard::Open() {
    // Opening is not nested: a second Open before Close fails even for the same caller, and
    // OpenCalls counts successes only.
    if (Locked || open_) return false;
    open_ = true;
    ++OpenCalls;
    return true;
}

void TMemoryClipboard::Close() {
    open_ = false;
}

void TMemoryClipboard::RequireOpen() const {
    if (!open_) throw EInvalidOperation("The clipboard is not open");
}

void TMemoryClipboard::Empty() {
    RequireOpen();
    formats_.clear();
}

void TMemoryClipboard::SetData(uint32_t format, TClipboardBlock block) {
    RequireOpen();
    SetClipboardEntry(formats_, format, std::move(block));
}

std::optional<TClipboardBlock> TMemoryClipboard::GetData(uint32_t format) {
    RequireOpen();
    return FindClipboardEntry(formats_, format);
}

std::vector<uint32_t> TMemoryClipboard::Formats() {
    std::vector<uint32_t> formats;
    for (const auto& entry : formats_) formats.push_back(entry.first);
    return formats;
}

namespace {

std::shared_ptr<TClipboardStore>& InstalledClipboard() {
    static std::shared_ptr<TClipboardStore> installed;
    return installed;
}

TMemoryClipboard& DefaultClipboard() {
    static TMemoryClipboard clipboard;
    return clipboard;
}

} // namespace

TClipboardStore& Clipboard() {
    const std::shared_ptr<TClipboardStore>& installed = InstalledClipboard();
    // The reference carries no ownership. SetClipboard moves the installed share out to its
    // caller, and a reference obtained here ends with the last share.
    return installed ? *installed : DefaultClipboard();
}

std::shared_ptr<TClipboardStore> SetClipboard(std::shared_ptr<TClipboardStore> clipboard) {
    // Assigning a fresh object clears the formats and also resets Locked, OpenCalls and the open
    // state. The object stays at its address, so earlier references to it still hold.
    if (!clipboard) DefaultClipboard() = TMemoryClipboard();
    return std::exchange(InstalledClipboard(), std::move(clipboard));
}

} // namespace korvo
