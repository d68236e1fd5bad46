// The clipboard wrapper (see the header) over the installed clipboard of the platform.
#include "render/ClipboardUtils.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {

namespace {

const char* const kNoMemoryText = "Недостаточно памяти для копирования";
const char* const kNoFormatText = "Буфер обмена не содержит данных в необходимом формате";

// A block of size bytes, "Недостаточно памяти для копирования" when it cannot be had.
TClipboardBlock AllocateClipboardBlock(size_t size) {
    // Running out of memory and a size beyond what the container accepts both end in the same
    // Exception, so callers handle one kind of failure.
    try {
        return TClipboardBlock(size);
    } catch (const std::bad_alloc&) {
        throw Exception(kNoMemoryText);
    } catch (const std::length_error&) {
        throw Exception(kNoMemoryText);
    }
}

} // namespace

void TWinClipboard::Open() {
    // The count rises last, so when the platform refuses, openCount_ stays 0 and no Close is owed.
    // TClipboardOpening relies on that: its destructor does not run when its constructor throws.
    if (openCount_ == 0) {
        if (!Clipboard().Open()) throw Exception("Cannot open clipboard");
        emptied_ = false;
    }
    ++openCount_;
}

void TWinClipboard::Close() {
    // A Close without a matching Open is ignored, which keeps the count from going negative.
    if (openCount_ <= 0) return;
    if (--openCount_ == 0) Clipboard().Close();
}

void TWinClipboard::Clear() {
    // Inside a caller's opening this merely nests, say from 1 to 2 and back to 1, so emptied_
    // still holds for that opening's later puts.
    TClipboardOpening opening(*this);
    Clipboard().Empty();
    emptied_ = true;
}

void TWinClipboard::EmptyOnce() {
    // The flag is reset by the first Open and not by the last Close, so it is meaningful just
    // while an opening is held, as the put methods here do.
    if (!emptied_) Clear();
}

void TWinClipboard::PutBlock(uint32_t format, const void* buffer, size_t size, size_t prefix, bool clearFirst) {
    TClipboardOpening opening(*this);
    // The block is allocated and filled before EmptyOnce, so a failed allocation throws before
    // this call has emptied anything.
    TClipboardBlock block = AllocateClipboardBlock(prefix + size);
    if (prefix) {
        // PutStream, which asks for the prefix, has already bounded the size, so the cast keeps
        // the value. Five bytes of data make a block of nine: the length 5, then the data.
        const int32_t n = int32_t(size);
        std::memcpy(block.data(), &n, sizeof n);
    }
    if (size) std::memcpy(block.data() + prefix, buffer, size);
    EmptyOnce();
    // Needed besides EmptyOnce, which does nothing once an earlier put of this opening has emptied
    // the clipboard.
    if (clearFirst) Clipboard().Empty();
    Clipboard().SetData(format, std::move(block));
}

void TWinClipboard::PutBuffer(uint32_t format, const void* buffer, size_t size) {
    PutBlock(format, buffer, size, 0, false);
}

void TWinClipboard::PutInteger(uint32_t format, int32_t value) {
    PutBuffer(format, &value, sizeof value);
}

void TWinClipboard::PutStream(uint32_t format, TStream& stream, bool clearFirst) {
    TClipboardOpening opening(*this);
    EmptyOnce();
    const int64_t size = stream.Size();
    // The length field holds what a signed 32-bit count can.
    if (size < 0 || size > INT32_MAX - 4) throw Exception(kNoMemoryText);
    TClipboardBlock bytes = AllocateClipboardBlock(size_t(size));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), size);
    PutBlock(format, bytes.data(), bytes.size(), sizeof(int32_t), clearFirst);
}

void TWinClipboard::GetStream(uint32_t format, TStream& stream) {
    if (!HasFormat(format)) throw Exception(kNoFormatText);
    TClipboardOpening opening(*this);
    // The stream is emptied before the block is checked, so a refused or absent block leaves it
    // empty.
    stream.SetSize(0);
    stream.SetPosition(0);
    const std::optional<TClipboardBlock> block = Clipboard().GetData(format);
    if (!block) return;
    int32_t n = 0;
    if (block->size() < sizeof n) throw Exception(kNoFormatText);
    std::memcpy(&n, block->data(), sizeof n);
    // Subtracting on the right avoids an overflow of n plus four. A block of 12 bytes may announce
    // up to 8; surplus bytes are ignored.
    if (n < 0 || size_t(n) > block->size() - sizeof n) throw Exception(kNoFormatText);
    stream.WriteBuffer(block->data() + sizeof n, n);
    stream.SetPosition(0);
}

void TWinClipboard::PutText(std::string_view text, bool clearFirst) {
    TClipboardOpening opening(*this);
    EmptyOnce();
    if (clearFirst) Clipboard().Empty();
    SetText(text);
}

void TWinClipboard::SetText(std::string_view text) {
    TClipboardOpening opening(*this);
    const std::string ansi = Utf8ToCp1251(text);
    // The extra byte is the terminating zero that c_str() supplies. This put may empty the
    // clipboard; the CF_LOCALE put after it then adds to it.
    PutBuffer(CF_TEXT, ansi.c_str(), ansi.size() + 1);
    PutInteger(CF_LOCALE, kClipboardTextLocale);
}

std::string TWinClipboard::GetText() {
    TClipboardOpening opening(*this);
    TClipboardStore& clipboard = Clipboard();
    for (uint32_t format : clipboard.Formats()) {
        if (format != CF_TEXT && format != CF_UNICODETEXT) continue;
        const std::optional<TClipboardBlock> block = clipboard.GetData(format);
        // The first text format listed decides: when its data cannot be had, no other format is
        // tried.
        if (!block) return {};
        if (format == CF_TEXT) return ClipboardAnsiText(*block);
        // Through the ANSI code page, as a program of that code page reads it.
        return Cp1251ToUtf8(Utf8ToCp1251(ClipboardUnicodeText(*block)));
    }
    return {};
}

void TWinClipboard::PutMetafile(std::string_view metafile) {
    TClipboardOpening opening(*this);
    EmptyOnce();
    PutBuffer(RegisterClipboardFormat(kClipboardMetafileFormat), metafile.data(), metafile.size());
}

bool TWinClipboard::HasFormat(uint32_t format) {
    return Clipboard().IsFormatAvailable(format);
}

TWinClipboard& WinClipboard() {
    static TWinClipboard clipboard;
    return clipboard;
}

} // namespace korvo
