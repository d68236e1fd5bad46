// The platform clipboard over QClipboard (see the header).
#include "baseui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Presents the desktop clipboard as sessions over numbered formats. Within an open session reads
// come from the live MIME data until the first change, after which the pending entries alone
// answer GetData and Formats. Close turns those entries into one QMimeData and hands it over, so
// nothing reaches the desktop earlier. Empty, SetData and GetData throw outside a session, while
// Formats also answers without one.
const QString kMimePrefix = QStringLiteral("application/x-korvo.");
const QString kLocaleMime = QStringLiteral("application/x-korvo.locale");

QClipboard& QtClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw Exception("Cannot open clipboard");
    return *clipboard;
}

TClipboardBlock BlockOf(const QByteArray& bytes) {
    return TClipboardBlock(bytes.begin(), bytes.end());
}

QByteArray BytesOf(const TClipboardBlock& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

} // namespace

QString ClipboardFormatMimeType(uint32_t format) {
    if (format == CF_LOCALE) return kLocaleMime;
    const std::string name = GetClipboardFormatName(format);
    // A format without a name, say 8, becomes "application/x-korvo.cf8", and Formats parses the 8
    // back out of that type.
    if (name.empty()) return kMimePrefix + QStringLiteral("cf%1").arg(format);
    const QString text = QString::fromStdString(name);
    return name.find('/') != std::string::npos ? text : kMimePrefix + text;
}

bool TQtClipboard::Open() {
    if (open_) return false;
    // Called only for its exception: without a clipboard the session does not start and open_
    // stays false.
    QtClipboard();
    open_ = true;
    changed_ = false;
    pending_.clear();
    return true;
}

void TQtClipboard::Close() {
    if (!open_) return;
    open_ = false;
    // A session that only read leaves the desktop's data alone.
    if (!changed_) return;
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, block] : pending_) {
        if (format == CF_TEXT) {
            // CF_TEXT fills the text only while there is none, whereas CF_UNICODETEXT overwrites
            // it, so the Unicode text wins in either order of entries.
            if (!mime->hasText()) mime->setText(QString::fromStdString(ClipboardAnsiText(block)));
        } else if (format == CF_UNICODETEXT) {
            mime->setText(QString::fromStdString(ClipboardUnicodeText(block)));
        } else {
            mime->setData(ClipboardFormatMimeType(format), BytesOf(block));
        }
    }
    pending_.clear();
    // QClipboard takes ownership of the data, hence the release. After Empty with no SetData this
    // is an empty object, which replaces what the clipboard held.
    QtClipboard().setMimeData(mime.release());
}

void TQtClipboard::RequireOpen() const {
    if (!open_) throw EInvalidOperation("The clipboard is not open");
}

void TQtClipboard::BeginChange() {
    if (changed_) return;
    changed_ = true;
    for (uint32_t format : Formats())
        if (std::optional<TClipboardBlock> block = GetData(format)) pending_.emplace_back(format, std::move(*block));
}

void TQtClipboard::Empty() {
    RequireOpen();
    // Set even though nothing is pending, since Close hands over only changed sessions.
    changed_ = true;
    pending_.clear();
}

void TQtClipboard::SetData(uint32_t format, TClipboardBlock block) {
    RequireOpen();
    BeginChange();
    SetClipboardEntry(pending_, format, std::move(block));
}

std::optional<TClipboardBlock> TQtClipboard::GetData(uint32_t format) {
    RequireOpen();
    if (changed_) return FindClipboardEntry(pending_, format);
    const QMimeData* mime = QtClipboard().mimeData();
    if (!mime) return std::nullopt;
    if (format == CF_TEXT || format == CF_UNICODETEXT) {
        if (!mime->hasText()) return std::nullopt;
        const std::string text = mime->text().toStdString();
        if (format == CF_TEXT) {
            const std::string ansi = Utf8ToCp1251(text);
            // The extra byte takes in the terminating zero of c_str(): "abc" gives a block of 4
            // bytes.
            return TClipboardBlock(ansi.c_str(), ansi.c_str() + ansi.size() + 1);
        }
        // UTF-16 text ends with a two-byte zero: "ab" takes 4 bytes and the block 6.
        const std::string wide = Utf8ToUtf16Bytes(text, false) + std::string(2, '\0');
        return TClipboardBlock(wide.begin(), wide.end());
    }
    const QString type = ClipboardFormatMimeType(format);
    // An absent type gives no value, which callers can tell from a type that is present with empty
    // data.
    if (!mime->hasFormat(type)) return std::nullopt;
    return BlockOf(mime->data(type));
}

std::vector<uint32_t> TQtClipboard::Formats() {
    std::vector<uint32_t> formats;
    if (open_ && changed_) {
        for (const auto& entry : pending_) formats.push_back(entry.first);
        return formats;
    }
    const QMimeData* mime = QtClipboard().mimeData();
    if (!mime) return formats;
    if (mime->hasText()) formats.insert(formats.end(), {CF_UNICODETEXT, CF_TEXT});
    for (const QString& type : mime->formats()) {
        if (type == kLocaleMime) {
            formats.push_back(CF_LOCALE);
            continue;
        }
        if (!type.startsWith(kMimePrefix)) {
            // Other programs' types under "text/", such as text/html, are not listed. The rest,
            // such as image/png, are registered under their whole MIME name.
            if (!type.startsWith(QStringLiteral("text/"))) formats.push_back(RegisterClipboardFormat(type.toStdString()));
            continue;
        }
        const QString name = type.mid(kMimePrefix.size());
        bool numbered = false;
        // "cf8" yields 8. A name such as "cfData" fails the conversion, leaves numbered false and
        // is registered as a name.
        const uint32_t number = name.startsWith(QStringLiteral("cf")) ? name.mid(2).toUInt(&numbered) : 0;
        formats.push_back(numbered ? number : RegisterClipboardFormat(name.toStdString()));
    }
    return formats;
}

} // namespace korvo
