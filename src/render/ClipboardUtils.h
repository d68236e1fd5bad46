// One small wrapper of the clipboard for copy and paste of stored objects,
// picture figures, transformation data, text and metafiles. Openings nest:
// a caller that puts several formats opens once, puts each and closes; the
// first put of an opening empties the clipboard, the others add to it.
// Binary data travels as a block of a 32-bit signed length N followed by N
// bytes, which other instances read back, so that layout is fixed.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

class TStream;

// The language of CF_TEXT that SetText announces under CF_LOCALE: Russian,
// whose code page is the one CF_TEXT is written in.
constexpr int32_t kClipboardTextLocale = 0x0419;
// The name under which PutMetafile puts an enhanced metafile's bytes.
constexpr std::string_view kClipboardMetafileFormat = "image/x-emf";

class TWinClipboard {
public:
    TWinClipboard() = default;
    TWinClipboard(const TWinClipboard&) = delete;
    TWinClipboard& operator=(const TWinClipboard&) = delete;

    // The first opening takes the clipboard ("Cannot open clipboard" when it
    // cannot) and forgets an earlier emptying; the last closing gives it back.
    void Open();
    void Close();
    // Empties the clipboard (opening it for the time of the call).
    void Clear();
    // Clear unless the clipboard was emptied since it was opened.
    void EmptyOnce();

    void PutBuffer(uint32_t format, const void* buffer, size_t size);
    void PutInteger(uint32_t format, int32_t value);
    // The stream's bytes from its beginning as one block; with clearFirst
    // whatever this opening put before goes.
    void PutStream(uint32_t format, TStream& stream, bool clearFirst);
    // The stream emptied and filled with the block's bytes, position 0.
    // Raises "Буфер обмена не содержит данных в необходимом формате" before
    // opening when the format is not offered, and refuses a block whose
    // length does not fit it.
    void GetStream(uint32_t format, TStream& stream);
    void PutText(std::string_view text, bool clearFirst);
    // CF_TEXT (windows-1251 with its terminating zero), then CF_LOCALE.
    void SetText(std::string_view text);
    // The Unicode text when it is enumerated before CF_TEXT (through the ANSI
    // code page), else the CF_TEXT text; empty without text.
    std::string GetText();
    // An enhanced metafile's bytes under the format kClipboardMetafileFormat.
    void PutMetafile(std::string_view metafile);
    bool HasFormat(uint32_t format);

    int32_t OpenCount() const { return openCount_; }
    bool Emptied() const { return emptied_; }

private:
    void PutBlock(uint32_t format, const void* buffer, size_t size, size_t prefix, bool clearFirst);

    int32_t openCount_ = 0;
    bool emptied_ = false;
};

// The shared instance, made on first use.
TWinClipboard& WinClipboard();

// Opens a clipboard wrapper and closes it when it goes, also on errors.
class TClipboardOpening {
public:
    explicit TClipboardOpening(TWinClipboard& clipboard) : clipboard_(clipboard) { clipboard_.Open(); }
    ~TClipboardOpening() { clipboard_.Close(); }
    TClipboardOpening(const TClipboardOpening&) = delete;
    TClipboardOpening& operator=(const TClipboardOpening&) = delete;

private:
    TWinClipboard& clipboard_;
};

} // namespace korvo
