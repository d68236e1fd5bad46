// The XML pull reader over a windows-1251 character source with push-back.
//
// Sub-readers gather the name and value in windows-1251 (rawName_,
// rawValue_); Read converts them to UTF-8 once the node is complete. The
// element stack and the pending state carry the position inside a tag from
// one Read to the next.
#include "base/AXml.h"

#include <array>
#include <string_view>

#include "base/Parsers.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

// The character source: the stream as windows-1251 text, read through a
// text reader, with a push-back buffer in front of it. Pushed-back characters
// are taken from the buffer's end, so the last pushed is read first.
class TXmlReaderStream {
public:
    static constexpr int kEnd = -1; // GetChar at the end of the input
    static constexpr int32_t kBufferSize = 4096;

    explicit TXmlReaderStream(TStream& stream) : reader_(stream, kBufferSize, CP_1251) {}
    explicit TXmlReaderStream(std::unique_ptr<TStream> stream) : reader_(std::move(stream), kBufferSize, CP_1251) {}

    bool Eof() const noexcept { return pushBack_.empty() && reader_.Eof(); }

    // The next character as 0..255, or kEnd.
    int GetChar() {
        if (!pushBack_.empty()) {
            const auto ch = static_cast<uint8_t>(pushBack_.back());
            pushBack_.pop_back();
            return ch;
        }
        if (reader_.Eof()) return kEnd;
        return static_cast<uint8_t>(reader_.ReadChar());
    }

    void PushBack(int ch) { pushBack_ += static_cast<char>(ch); }
    // The text is read again in its order.
    void PushBackText(std::string_view text) { pushBack_.append(text.rbegin(), text.rend()); }

    // Reads the characters of text; on a mismatch or at the end everything
    // read is given back. A full match is given back unless consume.
    bool Match(std::string_view text, bool consume) {
        for (size_t i = 0; i < text.size(); ++i) {
            const int ch = GetChar();
            if (ch != static_cast<uint8_t>(text[i])) {
                if (ch != kEnd) PushBack(ch);
                PushBackText(text.substr(0, i));
                return false;
            }
        }
        if (!consume) PushBackText(text);
        return true;
    }

    static bool IsBlank(int ch) noexcept { return ch >= 0 && ch <= ' '; }

    void SkipBlanks() {
        int ch = GetChar();
        while (IsBlank(ch))
            ch = GetChar();
        if (ch != kEnd) PushBack(ch);
    }

    // ch itself, or when it is a blank the first character after the blanks
    // (kEnd at the end of the input).
    int SkipBlanksFrom(int ch) {
        if (!IsBlank(ch)) return ch;
        SkipBlanks();
        return GetChar();
    }

    // Appends characters to out up to the first one that stop accepts, which
    // is taken and returned; kEnd when the input ends first.
    template <class Stop> int Gather(std::string& out, Stop stop) {
        for (;;) {
            const int ch = GetChar();
            if (ch == kEnd || stop(ch)) return ch;
            out += static_cast<char>(ch);
        }
    }

private:
    TTextReader reader_;
    std::string pushBack_;
};

namespace {

using enum TXmlReaderNodeKind;
constexpr int kEnd = TXmlReaderStream::kEnd;
// Texts, comments and CDATA sections are split into parts only at multiples of this.
constexpr size_t kBlockChars = 8191;

struct XmlError {
    const char* Text;
    bool General; // raised as Exception rather than EXmlReader
};

constexpr std::array<XmlError, 19> kXmlErrors{{
    {"неожидаемое завершение текста", true},
    {"неизвестная специальная инструкция", true},
    {"текст вне элемента", true},
    {"не задано имя в обрабатывающей инструкции", false},
    {"ожидается \"?>\"", false},
    {"не задано имя в типе документа", false},
    {"ожидается \">\" для типа документа", false},
    {"ожидается \"-->\"", false},
    {"ожидается \"]]>\"", true},
    {"ожидается \"]]\"", false},
    {"ожидается \">\" для открывающего тэга элемента", false},
    {"не задано имя открывающего тэга элемента", false},
    {"ожидается \"/>\"", false},
    {"ожидается \"=\" для атрибута элемента", false},
    {"не задано имя атрибута элемента", false},
    {"не задано значение атрибута элемента", false},
    {"ожидается атрибут элемента", false},
    {"несоответствие имени закрывающего тэга имени открывающему", true},
    {"ожидается \">\" для закрывающего тэга элемента", false},
}};

[[noreturn]] void RaiseXmlError(int number) {
    const XmlError& error = kXmlErrors[static_cast<size_t>(number - 1)];
    std::string message = std::string("Ошибка в XML-документе: ") + error.Text;
    if (error.General) throw Exception(std::move(message));
    throw EXmlReader(std::move(message));
}

bool IsBlank(int ch) {
    return TXmlReaderStream::IsBlank(ch);
}

// A name starts with a letter, '_', ':' or a byte of a non-ASCII character.
bool IsNameStart(int ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == ':' || ch >= 0x80;
}

} // namespace

TXmlReader::TXmlReader() = default;

TXmlReader::~TXmlReader() {
    Close();
}

void TXmlReader::Open(TStream& stream, uint32_t codePage) {
    if (codePage != CP_1251 && codePage != CP_UTF8)
        throw EInvalidArgument(Format("Code page %d is not supported", {static_cast<int64_t>(codePage)}));
    Close();
    OpenSource(std::make_unique<TXmlReaderStream>(stream), codePage);
}

void TXmlReader::Open(std::unique_ptr<TStream> stream) {
    Close();
    OpenSource(std::make_unique<TXmlReaderStream>(std::move(stream)), CP_1251);
}

// The source hands out the bytes unchanged (code page 1251 decodes one
// character per byte), so UTF-8 passes through to the raw texts.
void TXmlReader::OpenSource(std::unique_ptr<TXmlReaderStream> source, uint32_t codePage) {
    source_ = std::move(source);
    utf8_ = codePage == CP_UTF8;
    if (utf8_) source_->Match("\xEF\xBB\xBF", true);
    nodeType_ = xrNone;
    eof_ = source_->Eof();
    elements_.clear();
    pending_ = Pending::None;
}

void TXmlReader::Close() {
    source_.reset();
    nodeType_ = xrNone;
    eof_ = true;
    elements_.clear();
    pending_ = Pending::None;
}

std::string TXmlReader::GetPath() const {
    std::string path;
    for (const std::string& name : elements_) {
        if (!path.empty()) path += '\\';
        path += name;
    }
    return path;
}

TXmlReaderNodeKind TXmlReader::Read() {
    name_.clear();
    value_.clear();
    rawName_.clear();
    rawValue_.clear();
    isFirstPart_ = true;
    isLastPart_ = true;
    TXmlReaderNodeKind result = xrNone;
    if (!eof_ && source_ && !source_->Eof()) {
        switch (pending_) {
        case Pending::None: result = ReadNode(); break;
        case Pending::Text: result = ReadText(true); break;
        case Pending::Attributes: result = ReadAttribute(); break;
        case Pending::Comment: result = ReadComment(true); break;
        case Pending::CData: result = ReadCData(true); break;
        }
    }
    if (result == xrNone) eof_ = true;
    // Element names are converted (and checked) by their sub-readers.
    if (name_.empty() && !rawName_.empty()) name_ = ToUtf8(rawName_);
    if (!rawValue_.empty()) value_ = ToUtf8(rawValue_);
    nodeType_ = result;
    return result;
}

std::string TXmlReader::ToUtf8(const std::string& raw) const {
    if (!utf8_) return Cp1251ToUtf8(raw);
    if (IsValidUtf8(raw)) return raw;
    std::string out;
    for (size_t pos = 0; pos < raw.size();)
        AppendUtf8(out, NextCodePoint(raw, pos));
    return out;
}

TXmlReaderNodeKind TXmlReader::ReadNode() {
    TXmlReaderStream& src = *source_;
    if (elements_.empty()) {
        src.SkipBlanks();
        if (src.Eof()) return xrNone;
    }
    const int ch = src.GetChar();
    if (ch != '<') {
        src.PushBack(ch);
        if (elements_.empty()) RaiseXmlError(3);
        return ReadText(false);
    }
    const int next = src.GetChar();
    switch (next) {
    case kEnd: RaiseXmlError(1);
    case '!':
        if (src.Match("--", true)) return ReadComment(false);
        if (src.Match("[CDATA[", true)) return ReadCData(false);
        if (src.Match("DOCTYPE", true)) return ReadDocType();
        RaiseXmlError(2);
    case '/': return ReadEndTag();
    case '?': return ReadProcessingInstruction();
    default: src.PushBack(next); return ReadStartTag();
    }
}

bool TXmlReader::EndsPart(size_t keep, Pending continuation) {
    const size_t size = rawValue_.size();
    if (utf8_ || size % kBlockChars != 0 || maxValueLength_ <= 0 || size < static_cast<size_t>(maxValueLength_))
        return false;
    source_->PushBackText(std::string_view(rawValue_).substr(size - keep));
    rawValue_.resize(size - keep);
    isLastPart_ = false;
    pending_ = continuation;
    return true;
}

// After "<?".
TXmlReaderNodeKind TXmlReader::ReadProcessingInstruction() {
    TXmlReaderStream& src = *source_;
    src.SkipBlanks();
    const int stop = src.Gather(rawName_, [](int ch) { return IsBlank(ch) || ch == '>' || ch == '?'; });
    if (stop == kEnd || rawName_.empty()) RaiseXmlError(4);
    if (!IsBlank(stop)) src.PushBack(stop);
    src.SkipBlanks();
    for (;;) {
        const int ch = src.GetChar();
        if (ch == kEnd) RaiseXmlError(5);
        if (ch == '?') {
            const int next = src.GetChar();
            if (next == '>') break;
            if (next != kEnd) src.PushBack(next);
        }
        rawValue_ += static_cast<char>(ch);
    }
    return xrProcessingInstruction;
}

// After "<!DOCTYPE". Brackets nest, also inside quotes.
TXmlReaderNodeKind TXmlReader::ReadDocType() {
    TXmlReaderStream& src = *source_;
    src.SkipBlanks();
    const int stop = src.Gather(rawName_, [](int ch) { return IsBlank(ch) || ch == '>'; });
    if (stop == kEnd || rawName_.empty()) RaiseXmlError(6);
    if (stop == '>') src.PushBack(stop);
    src.SkipBlanks();
    int depth = 1;
    for (;;) {
        const int ch = src.GetChar();
        if (ch == kEnd) RaiseXmlError(7);
        if (ch == '<') ++depth;
        if (ch == '>' && --depth == 0) break;
        rawValue_ += static_cast<char>(ch);
    }
    return xrDocType;
}

// After "<!--", or continuing one.
TXmlReaderNodeKind TXmlReader::ReadComment(bool continued) {
    TXmlReaderStream& src = *source_;
    isFirstPart_ = !continued;
    for (;;) {
        const int ch = src.GetChar();
        if (ch == kEnd) RaiseXmlError(8);
        if (ch == '>' && rawValue_.ends_with("--")) {
            rawValue_.resize(rawValue_.size() - 2);
            break;
        }
        rawValue_ += static_cast<char>(ch);
        // The last two may begin the closing "-->".
        if (EndsPart(2, Pending::Comment)) return xrComment;
    }
    pending_ = Pending::None;
    return xrComment;
}

// After "<![CDATA[", or continuing one. The section ends at the first "]]>";
// brackets not followed by '>' are data, so the split form of data holding
// "]]>" ("]]]]><![CDATA[>") reads back. The end of the input first is error 9
// right after "]]", else error 10.
TXmlReaderNodeKind TXmlReader::ReadCData(bool continued) {
    TXmlReaderStream& src = *source_;
    isFirstPart_ = !continued;
    for (;;) {
        const int ch = src.GetChar();
        if (ch == kEnd) RaiseXmlError(rawValue_.ends_with("]]") ? 9 : 10);
        if (ch == ']' && src.Match("]>", true)) break;
        rawValue_ += static_cast<char>(ch);
        if (EndsPart(1, Pending::CData)) return xrCData;
    }
    pending_ = Pending::None;
    return xrCData;
}

// After '<': the name, which starts right there; the attributes follow in
// later Reads.
TXmlReaderNodeKind TXmlReader::ReadStartTag() {
    TXmlReaderStream& src = *source_;
    const int first = src.GetChar();
    if (first == kEnd) RaiseXmlError(11);
    if (!IsNameStart(first)) RaiseXmlError(12);
    src.PushBack(first);
    int stop = src.Gather(rawName_, [](int ch) { return IsBlank(ch) || ch == '/' || ch == '>'; });
    if (stop == kEnd) RaiseXmlError(11);
    if (rawName_.empty()) RaiseXmlError(12);
    stop = src.SkipBlanksFrom(stop);
    if (stop == kEnd) RaiseXmlError(11);
    if (stop == '>') {
        pending_ = Pending::None;
    } else {
        src.PushBack(stop);
        pending_ = Pending::Attributes;
    }
    name_ = ToUtf8(rawName_);
    elements_.push_back(name_);
    return xrElementStart;
}

// Inside a start tag: one attribute, or the "/>" of an empty element.
TXmlReaderNodeKind TXmlReader::ReadAttribute() {
    TXmlReaderStream& src = *source_;
    src.SkipBlanks();
    const int first = src.GetChar();
    if (first == '/') {
        if (src.GetChar() != '>') RaiseXmlError(13);
        name_ = std::move(elements_.back());
        elements_.pop_back();
        pending_ = Pending::None;
        return xrElementEnd;
    }
    if (first != kEnd) src.PushBack(first);

    int stop = src.Gather(rawName_, [](int ch) { return IsBlank(ch) || ch == '=' || ch == '>'; });
    if (stop == kEnd || rawName_.empty()) RaiseXmlError(15);
    stop = src.SkipBlanksFrom(stop);
    if (stop != '=') RaiseXmlError(14);
    src.SkipBlanks();
    if (src.Eof()) RaiseXmlError(16);

    const int quote = src.GetChar();
    if (quote == '"' || quote == '\'') {
        if (src.Gather(rawValue_, [quote](int ch) { return ch == quote; }) == kEnd) RaiseXmlError(17);
        stop = src.GetChar();
    } else {
        src.PushBack(quote);
        stop = src.Gather(rawValue_, [](int ch) { return IsBlank(ch) || ch == '/' || ch == '>'; });
    }
    stop = src.SkipBlanksFrom(stop);
    if (stop == kEnd) RaiseXmlError(17);
    if (stop == '>') {
        pending_ = Pending::None;
    } else {
        src.PushBack(stop);
        pending_ = Pending::Attributes;
    }
    return xrAttribute;
}

// After "</".
TXmlReaderNodeKind TXmlReader::ReadEndTag() {
    TXmlReaderStream& src = *source_;
    src.SkipBlanks();
    int stop = src.Gather(rawName_, [](int ch) { return IsBlank(ch) || ch == '>'; });
    stop = src.SkipBlanksFrom(stop);
    if (stop != '>') RaiseXmlError(19);
    name_ = ToUtf8(rawName_);
    if (elements_.empty() || elements_.back() != name_) RaiseXmlError(18);
    elements_.pop_back();
    pending_ = Pending::None;
    return xrElementEnd;
}

// Up to the next '<' or the end of the input.
TXmlReaderNodeKind TXmlReader::ReadText(bool continued) {
    TXmlReaderStream& src = *source_;
    isFirstPart_ = !continued;
    for (;;) {
        const int ch = src.GetChar();
        if (ch == kEnd) break;
        if (ch == '<') {
            src.PushBack(ch);
            break;
        }
        rawValue_ += static_cast<char>(ch);
        if (EndsPart(1, Pending::Text)) return xrText;
    }
    pending_ = Pending::None;
    return xrText;
}

} // namespace korvo
