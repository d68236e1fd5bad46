// The RTF reader and writer of formatted attribute texts; see RtfTexts.h.
#include "explorer/RtfTexts.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTextListFormat>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/CodePages.h"

namespace korvo {

namespace {

// Twips per point: indents are kept in points in the document.
constexpr double kRtfTwipsPerPoint = 20.0;
// Font sizes are counted in half points, so 24 is 12 points. The reader starts from it, and the
// writer falls back to it when the document's font has no point size.
constexpr int kRtfDefaultHalfPoints = 24;
// Further digits are consumed but not added, so the 64-bit sum in ControlWord cannot overflow.
constexpr int kRtfMaxParamDigits = 10;

// Says where the characters of the current group go: into the document, into a table being built,
// or nowhere.
enum class TRtfDest : uint8_t { Text, Skip, FontTable, ColorTable, ListNumbering };
enum class TRtfList : uint8_t { None, Bullet, Decimal };

// Everything that a group inherits and gives back: an opening brace pushes a copy and the closing
// brace drops it, so bold set inside a group ends with it. Font -1 stands for the default font,
// and colour 0 leaves the text without a colour of its own.
struct TRtfGroupState {
    TRtfDest Dest = TRtfDest::Text;
    int Font = -1;
    int HalfPoints = kRtfDefaultHalfPoints;
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int SkipAfterUnicode = 1;
};

// Paragraph settings in twips. They are kept outside the group stack, so a closing brace does not
// undo them; \pard does.
struct TRtfParagraph {
    Qt::Alignment Align = Qt::AlignLeft;
    int Left = 0;
    int Right = 0;
    int First = 0;
    TRtfList List = TRtfList::None;
};

// Destinations whose content is skipped without losing anything shown.
const char* const kRtfSkippedDestinations[] = {
    "stylesheet",
    "info",
    "header",
    "footer",
    "headerl",
    "headerr",
    "footerl",
    "footerr",
    "listtable",
    "listoverridetable",
    "generator",
    "themedata",
    "colorschememapping",
    "latentstyles",
    "datastore",
    "xmlnstbl",
    "rsidtbl",
    "mmathPr",
    "pgdsctbl",
    "fldinst",
    "pntext",
    "pntxtb",
    "pntxta",
    "footnote",
    "annotation",
    "bkmkstart",
    "bkmkend",
};
// Content the document cannot hold: the value opens read-only.
const char* const kRtfUnkeptWords[] = {"pict", "object", "objdata",  "shp",     "shppict", "trowd", "cell",
                                       "row",  "intbl",  "nestcell", "nestrow", "sv",      "result"};

int RtfHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The match is exact and minds the case, as RTF control words do.
template <size_t N> bool RtfWordIn(const std::string& word, const char* const (&list)[N]) {
    for (const char* item : list)
        if (word == item) return true;
    return false;
}

// Reads the text in one pass. Characters gather in pending_ and are inserted as one run with the
// format of the current group, so whatever changes that format, the destination or the group has
// to call FlushText first; otherwise text already read would take the new look.
class TRtfReader {
public:
    TRtfReader(std::string_view rtf, QTextDocument& document)
        : rtf_(rtf), document_(document), cursor_(&document) {}

    TRtfReadResult Run() {
        document_.clear();
        cursor_ = QTextCursor(&document_);
        // The bottom entry is never popped, so State() has something to return even with
        // unbalanced braces.
        stack_.push_back({});
        while (pos_ < rtf_.size() && !stopped_)
            Step();
        FlushText();
        // A closing \par has already opened one more block, which would show as an extra empty
        // line: "a\par" leaves the blocks "a" and "". That block is removed; otherwise the last
        // paragraph had no \par and still needs its format.
        if (lastWasPar_ && cursor_.block().text().isEmpty() && cursor_.block().previous().isValid()) {
            cursor_.deletePreviousChar();
        } else {
            ApplyParagraph();
        }
        return result_;
    }

private:
    TRtfGroupState& State() { return stack_.back(); }

    void Unkept() { result_.Kept = false; }
    // Ends the loop in Run after the current step. The text read up to then stays in the document,
    // and the result is marked as not kept.
    void Stop() {
        Unkept();
        stopped_ = true;
    }

    void Step() {
        const char c = rtf_[pos_++];
        switch (c) {
        case '{':
            FlushText();
            // Checked before the push, so the stack never grows past the limit however deeply the
            // braces nest.
            if (static_cast<int>(stack_.size()) >= RtfMaxGroupDepth) return Stop();
            stack_.push_back(State());
            ignorableNext_ = false;
            break;
        case '}':
            FlushText();
            EndGroup();
            break;
        case '\\':
            ControlWord();
            break;
        // Bare line breaks only wrap the RTF source and are not part of the text.
        case '\r':
        case '\n':
            break;
        default:
            Character(static_cast<uint8_t>(c));
            break;
        }
    }

    // Finishes what the group was collecting before its state goes: a font name without its
    // closing semicolon is still stored, and the list kind found in a \pn group passes to the
    // paragraph.
    void EndGroup() {
        if (State().Dest == TRtfDest::FontTable && !fontName_.isEmpty()) StoreFont();
        if (State().Dest == TRtfDest::ListNumbering) paragraph_.List = pendingList_;
        if (stack_.size() > 1) stack_.pop_back();
    }

    void Character(uint8_t byte) {
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        // Bytes from 0x80 up are always read as Windows-1251; a code page named in the header is
        // not looked at.
        const QChar ch(static_cast<char16_t>(byte < 0x80 ? byte : Cp1251ToCodePoint(byte)));
        switch (State().Dest) {
        case TRtfDest::Text:
            AddChar(ch);
            break;
        case TRtfDest::FontTable:
            if (ch == ';')
                StoreFont();
            else
                fontName_ += ch;
            break;
        case TRtfDest::ColorTable:
            // A semicolon closes an entry. One without components is stored as an invalid colour
            // to hold its place: ";\red255\green0\blue0;" gives an empty entry 0 and red as entry
            // 1, which \cf1 then finds.
            if (ch == ';') {
                colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
                red_ = green_ = blue_ = 0;
                colorSet_ = false;
            }
            break;
        default:
            break;
        }
    }

    void AddChar(QChar ch) {
        // Counts UTF-16 units over the whole text, so a character outside the basic plane takes
        // two.
        if (textLength_ >= RtfMaxTextLength) return Stop();
        ++textLength_;
        pending_ += ch;
        lastWasPar_ = false;
    }

    void StoreFont() {
        fonts_[fontIndex_] = fontName_.trimmed();
        fontName_.clear();
    }

    // Works out the format from the innermost group. A font number missing from the table sets no
    // family, and a colour number that is 0, out of range or an empty entry sets no colour.
    QTextCharFormat CharFormat() const {
        const TRtfGroupState& s = stack_.back();
        QTextCharFormat format;
        const int font = s.Font >= 0 ? s.Font : defaultFont_;
        if (const auto it = fonts_.find(font); it != fonts_.end() && !it->second.isEmpty())
            format.setFontFamilies(QStringList{it->second});
        format.setFontPointSize(s.HalfPoints / 2.0);
        if (s.Bold) format.setFontWeight(QFont::Bold);
        format.setFontItalic(s.Italic);
        format.setFontUnderline(s.Underline);
        if (s.Color > 0 && static_cast<size_t>(s.Color) < colors_.size() &&
            colors_[static_cast<size_t>(s.Color)].isValid())
            format.setForeground(colors_[static_cast<size_t>(s.Color)]);
        return format;
    }

    void FlushText() {
        if (pending_.isEmpty()) return;
        cursor_.insertText(pending_, CharFormat());
        pending_.clear();
    }

    // Gives the current block the settings in force now. Twips become points, so \li720 is a
    // margin of 36.
    void ApplyParagraph() {
        QTextBlockFormat format;
        format.setAlignment(paragraph_.Align);
        format.setLeftMargin(paragraph_.Left / kRtfTwipsPerPoint);
        format.setRightMargin(paragraph_.Right / kRtfTwipsPerPoint);
        format.setTextIndent(paragraph_.First / kRtfTwipsPerPoint);
        cursor_.setBlockFormat(format);
        if (paragraph_.List == TRtfList::None) {
            // Forgetting the list here makes a list after an ordinary paragraph start anew.
            list_ = nullptr;
            return;
        }
        const QTextListFormat::Style style =
            paragraph_.List == TRtfList::Bullet ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal;
        // Neighbouring paragraphs of one style join the same list, so a numbered list goes on
        // counting instead of starting at 1 each time.
        if (list_ && list_->format().style() == style) {
            list_->add(cursor_.block());
        } else {
            QTextListFormat listFormat;
            listFormat.setStyle(style);
            list_ = cursor_.createList(listFormat);
        }
    }

    // \par ends a paragraph, so the settings go to the block being finished before the next block
    // is opened.
    void Paragraph() {
        FlushText();
        ApplyParagraph();
        cursor_.insertBlock();
        lastWasPar_ = true;
    }

    // A control word with its optional parameter, or a control symbol.
    void ControlWord() {
        if (pos_ >= rtf_.size()) return;
        const char c = rtf_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        std::string word;
        // At most 32 letters make one word, which bounds its length on malformed input; letters
        // beyond that are read as what follows.
        while (pos_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[pos_])) && word.size() < 32)
            word += rtf_[pos_++];
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        if (pos_ < rtf_.size() && rtf_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[pos_]))) {
            if (digits++ < kRtfMaxParamDigits) param = param * 10 + (rtf_[pos_] - '0');
            hasParam = true;
            ++pos_;
        }
        // Ten digits can exceed an int: 9999999999 becomes 2147483647, so the cast below keeps the
        // value.
        param = std::min<int64_t>(param, INT32_MAX);
        if (negative) param = -param;
        // One space after a control word belongs to the word; a second one is text.
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
        Word(word, hasParam, static_cast<int>(param));
    }

    void ControlSymbol(char c) {
        switch (c) {
        case '\'': {
            if (pos_ + 2 > rtf_.size()) return Stop();
            const int high = RtfHexDigit(rtf_[pos_]);
            const int low = RtfHexDigit(rtf_[pos_ + 1]);
            // Both characters are consumed even when they are not hex digits, so a bad escape
            // leaves nothing behind in the text. A good one such as \'cf gives 12 * 16 + 15 = 207.
            pos_ += 2;
            if (high < 0 || low < 0) return Unkept();
            Character(static_cast<uint8_t>(high * 16 + low));
            break;
        }
        case '\\':
        case '{':
        case '}':
            Character(static_cast<uint8_t>(c));
            break;
        case '~':
            if (State().Dest == TRtfDest::Text) AddChar(QChar(0x00A0));
            break;
        case '_':
            if (State().Dest == TRtfDest::Text) AddChar(QChar(0x2011));
            break;
        case '*':
            // Marks the next control word as optional: if Word does not know it, the whole group
            // is skipped instead of showing its content as text.
            ignorableNext_ = true;
            break;
        // A backslash before a line break means the same as \par.
        case '\r':
        case '\n':
            if (State().Dest == TRtfDest::Text) Paragraph();
            break;
        default:
            break;
        }
    }

    // Changes only the current group; the closing brace brings back the destination of the outer
    // one.
    void SetDest(TRtfDest dest) {
        FlushText();
        State().Dest = dest;
    }

    void Word(const std::string& word, bool hasParam, int param) {
        // Read and cleared at once, so the mark covers this word and no later one.
        const bool ignorable = ignorableNext_;
        ignorableNext_ = false;
        TRtfGroupState& s = State();
        if (s.Dest == TRtfDest::Skip) {
            // Even in skipped content \bin counts, because its raw bytes may contain braces that
            // would upset the nesting.
            if (word == "bin" && hasParam) SkipBinary(param);
            return;
        }
        // These words mark the text as not kept. Only pictures, objects and shapes lose their
        // content as well; the text of table cells is still read.
        if (RtfWordIn(word, kRtfUnkeptWords)) {
            Unkept();
            if (word == "pict" || word == "object" || word == "objdata" || word == "shp")
                SetDest(TRtfDest::Skip);
            return;
        }
        if (s.Dest == TRtfDest::FontTable) {
            if (word == "f") fontIndex_ = param;
            return;
        }
        if (s.Dest == TRtfDest::ColorTable) {
            const int value = std::clamp(param, 0, 255);
            int* component = word == "red"     ? &red_
                             : word == "green" ? &green_
                             : word == "blue"  ? &blue_
                                               : nullptr;
            if (component) {
                *component = value;
                // Tells black, given as three zeros, from an entry with no components.
                colorSet_ = true;
            }
            return;
        }
        if (s.Dest == TRtfDest::ListNumbering) {
            if (word == "pnlvlblt") pendingList_ = TRtfList::Bullet;
            if (word == "pndec" || word == "pnlvlbody") pendingList_ = TRtfList::Decimal;
            if (word == "pntxtb" || word == "pntxta") SetDest(TRtfDest::Skip);
            return;
        }
        if (word == "fonttbl") return SetDest(TRtfDest::FontTable);
        if (word == "colortbl") return SetDest(TRtfDest::ColorTable);
        if (word == "pn") {
            // A bullet is assumed until a word inside the group names another kind.
            pendingList_ = TRtfList::Bullet;
            return SetDest(TRtfDest::ListNumbering);
        }
        if (RtfWordIn(word, kRtfSkippedDestinations)) return SetDest(TRtfDest::Skip);
        if (word == "bin" && hasParam) return SkipBinary(param);
        // The parameter is a signed 16-bit number, so -10179 stands for 55357. This comes before
        // the flush below because the format does not change, and a run of such characters stays
        // in one piece.
        if (word == "u" && hasParam) {
            if (s.Dest == TRtfDest::Text)
                AddChar(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
            skipChars_ = s.SkipAfterUnicode;
            return;
        }
        // The words from here on may change the format or end the paragraph, so the text before
        // them is inserted with the old one.
        FlushText();
        if (word == "par") return Paragraph();
        if (word == "line") return AddChar(QChar(QChar::LineSeparator));
        if (word == "tab") return AddChar(QChar('\t'));
        if (word == "pard") {
            paragraph_ = {};
            return;
        }
        if (word == "plain") {
            // \plain resets the character format only. The fallback count and the destination
            // belong to the group and have to survive it.
            const int uc = s.SkipAfterUnicode;
            const TRtfDest dest = s.Dest;
            s = {};
            s.SkipAfterUnicode = uc;
            s.Dest = dest;
            return;
        }
        // A switch without a parameter or with a nonzero one turns on, and zero turns it off: \b
        // and \b1 against \b0.
        const bool on = !hasParam || param != 0;
        if (word == "b")
            s.Bold = on;
        else if (word == "i")
            s.Italic = on;
        else if (word == "ul")
            s.Underline = on;
        else if (word == "ulnone")
            s.Underline = false;
        else if (word == "fs" && hasParam)
            s.HalfPoints = std::clamp(param, 2, 3276);
        else if (word == "f" && hasParam)
            s.Font = param;
        else if (word == "cf" && hasParam)
            s.Color = param;
        else if (word == "uc" && hasParam)
            s.SkipAfterUnicode = std::clamp(param, 0, 8);
        else if (word == "deff" && hasParam)
            defaultFont_ = param;
        else if (word == "ql")
            paragraph_.Align = Qt::AlignLeft;
        else if (word == "qc")
            paragraph_.Align = Qt::AlignHCenter;
        else if (word == "qr")
            paragraph_.Align = Qt::AlignRight;
        else if (word == "qj")
            paragraph_.Align = Qt::AlignJustify;
        else if (word == "li")
            paragraph_.Left = param;
        else if (word == "ri")
            paragraph_.Right = param;
        else if (word == "fi")
            paragraph_.First = param;
        else if (word == "ls" && paragraph_.List == TRtfList::None)
            paragraph_.List = TRtfList::Bullet;
        else if (ignorable)
            SetDest(TRtfDest::Skip);
    }

    void SkipBinary(int count) {
        // The count is compared with what is left of the input before pos_ moves, so pos_ never
        // passes the end.
        if (count < 0 || static_cast<size_t>(count) > rtf_.size() - pos_) return Stop();
        pos_ += static_cast<size_t>(count);
    }

    std::string_view rtf_;
    size_t pos_ = 0;
    QTextDocument& document_;
    QTextCursor cursor_;
    std::vector<TRtfGroupState> stack_;
    TRtfParagraph paragraph_;
    // The list kind read inside a \pn group, waiting for the group to close.
    TRtfList pendingList_ = TRtfList::None;
    // The list that the next paragraph of the same style joins; null after an ordinary paragraph.
    QTextList* list_ = nullptr;
    QString pending_;
    size_t textLength_ = 0;
    int skipChars_ = 0;
    bool ignorableNext_ = false;
    // True from a \par until the next character; Run uses it to spot the empty last block.
    bool lastWasPar_ = false;
    bool stopped_ = false;
    std::map<int, QString> fonts_;
    int fontIndex_ = 0;
    int defaultFont_ = 0;
    QString fontName_;
    std::vector<QColor> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;
    TRtfReadResult result_;
};

// ---- writer

void AppendRtfEscaped(std::string& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            // The space ends the control word and is eaten by the reader, so it adds nothing to
            // the text.
            out += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            // A question mark here means that the code page has no such character, since a real
            // one was written by the branch above. Control characters are sent the same way.
            const uint8_t byte = u < 0x20 ? '?' : CodePointToCp1251(u);
            if (byte != '?') {
                static const char digits[] = "0123456789abcdef";
                // Written as two hex digits: U+042F is byte 0xDF and comes out as \'df.
                out += "\\'";
                out += digits[byte >> 4];
                out += digits[byte & 15];
            } else {
                out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
            }
        }
    }
}

QString RtfFontFamily(const QTextCharFormat& format, const QTextDocument& document) {
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.front().isEmpty()) return families.front();
    return document.defaultFont().family();
}

// Returns the place of item and appends it when new, so fonts are numbered from 0 in the order of
// first use.
int RtfIndexOf(std::vector<QString>& list, const QString& item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item) return static_cast<int>(i);
    list.push_back(item);
    return static_cast<int>(list.size() - 1);
}

// Rounds to the nearest twip and keeps the sign, so a hanging indent of -18 points is written as
// -360.
int RtfTwips(double points) {
    return static_cast<int>(std::lround(points * kRtfTwipsPerPoint));
}

} // namespace

// A text shorter than the mark is simply not RTF.
bool IsRtfText(std::string_view text) {
    return text.substr(0, 5) == "{\\rtf";
}

TRtfReadResult ReadRtf(std::string_view rtf, QTextDocument& document) {
    // Anything without the RTF mark is shown as plain UTF-8 text.
    if (!IsRtfText(rtf)) {
        document.setPlainText(QString::fromUtf8(rtf.data(), static_cast<qsizetype>(rtf.size())));
        return {};
    }
    return TRtfReader(rtf, document).Run();
}

// The body is written first, because the font and colour tables stand before it in the output but
// are known only once every run has been seen. One block gives one paragraph, and the parts are
// joined at the end.
std::string WriteRtf(const QTextDocument& document) {
    std::vector<QString> fonts;
    std::vector<QColor> colors;
    std::string body;
    const double defaultPoints = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF()
                                                                         : kRtfDefaultHalfPoints / 2.0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Starts each paragraph from the defaults, so zero margins and the absence of a list need
        // not be written.
        body += "\\pard";
        const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            body += "\\qc";
        else if (align & Qt::AlignRight)
            body += "\\qr";
        else if (align & Qt::AlignJustify)
            body += "\\qj";
        else
            body += "\\ql";
        if (const int li = RtfTwips(format.leftMargin())) body += "\\li" + std::to_string(li);
        if (const int ri = RtfTwips(format.rightMargin())) body += "\\ri" + std::to_string(ri);
        if (const int fi = RtfTwips(format.textIndent())) body += "\\fi" + std::to_string(fi);
        if (const QTextList* list = block.textList()) {
            if (list->format().style() == QTextListFormat::ListDecimal)
                body += "{\\*\\pn\\pnlvlbody\\pndec\\pnstart1}";
            else
                body += "{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'95}}";
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat cf = fragment.charFormat();
            // Each run sits in its own group, so its format ends at the brace and need not be
            // switched off.
            body += "{\\f" + std::to_string(RtfIndexOf(fonts, RtfFontFamily(cf, document)));
            const double points = cf.fontPointSize() > 0 ? cf.fontPointSize() : defaultPoints;
            // Half points keep sizes such as 10.5, written as 21.
            body += "\\fs" + std::to_string(static_cast<int>(std::lround(points * 2)));
            if (cf.fontWeight() >= QFont::Bold) body += "\\b";
            if (cf.fontItalic()) body += "\\i";
            if (cf.fontUnderline()) body += "\\ul";
            // A run without a brush has no colour of its own and gets no \cf.
            if (cf.foreground().style() != Qt::NoBrush) {
                const QColor color = cf.foreground().color();
                size_t index = 0;
                while (index < colors.size() && colors[index] != color)
                    ++index;
                if (index == colors.size()) colors.push_back(color);
                // Numbers start at 1 because entry 0 is the empty one that opens the colour table
                // below.
                body += "\\cf" + std::to_string(index + 1);
            }
            body += ' ';
            AppendRtfEscaped(body, fragment.text());
            body += '}';
        }
        // The last block ends with \par too; Run removes the empty block that this would add on
        // reading. The line break after it is ignored there.
        body += "\\par\n";
    }
    // \deff0 in the header refers to font 0, so the table needs one even when the document has no
    // text.
    if (fonts.empty()) fonts.push_back(document.defaultFont().family());
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i) {
        // The semicolon after the name is what makes the reader store the font under this number.
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset204 ";
        AppendRtfEscaped(out, fonts[i]);
        out += ";}";
    }
    out += "}";
    if (!colors.empty()) {
        out += "{\\colortbl ;";
        for (const QColor& c : colors)
            out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
                   std::to_string(c.blue()) + ";";
        out += "}";
    }
    out += "\n" + body + "}";
    return out;
}

} // namespace korvo
