// The desktop's clipboard (QClipboard) as the platform clipboard of the GUI
// programs. Text formats map to the text of the clipboard (CF_UNICODETEXT
// and CF_TEXT, with CF_LOCALE beside them); a named format maps to the MIME
// type of its name when the name holds a "/", else to
// "application/x-korvo.<name>"; other numbers to "application/x-korvo.cf<n>".
// What an opening puts is gathered and handed to QClipboard when it closes.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/Clipboard.h"

namespace korvo {

// The MIME type that carries a format.
QString ClipboardFormatMimeType(uint32_t format);

class TQtClipboard : public TClipboardStore {
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    void SetData(uint32_t format, TClipboardBlock block) override;
    std::optional<TClipboardBlock> GetData(uint32_t format) override;
    std::vector<uint32_t> Formats() override;

private:
    void RequireOpen() const;
    // The pending formats start from what the clipboard holds now.
    void BeginChange();

    bool open_ = false;
    bool changed_ = false;
    TClipboardEntries pending_;
};

} // namespace korvo
