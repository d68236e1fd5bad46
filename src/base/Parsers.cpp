// The text scanners and the stream character decoder.
#include "base/Parsers.h"

#include <algorithm>
#include <cstring>

#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr const char* kUnterminatedString = "Незавершенная строка.";
constexpr const char* kUnterminatedComment = "Незавершенный комментарий SQL.";
constexpr const char* kCompoundPartExpected = "Ожидается часть составного имени";
constexpr const char* kNameExpected = "Ожидается имя.";
// Characters that ReadOperator joins into one operator. The quotes, the underscore and "!" are not
// among them.
constexpr std::string_view kOperatorChars = "~@#$%^&*()-+=[]{}\\|;:<>?,./";

std::string Utf8Of(char32_t ch) {
    std::string s;
    AppendUtf8(s, ch);
    return s;
}

bool IsOperatorChar(char32_t ch) {
    // The range check comes first because narrowing a larger code point to char could hit an
    // operator character by accident.
    return ch < 0x80 && kOperatorChars.find(static_cast<char>(ch)) != std::string_view::npos;
}

// The position after n characters from pos; npos when the text is shorter.
size_t SkipChars(std::string_view text, size_t pos, size_t n) {
    for (; n > 0; --n) {
        // Running out of text is reported as npos, so a caller can tell it from a match that ends
        // exactly at the end of the text.
        if (pos >= text.size()) return std::string_view::npos;
        NextCodePoint(text, pos);
    }
    return pos;
}

} // namespace

// ---- TStrParser --------------------------------------------------------------

EStrParser::EStrParser(const TStrParser& parser, std::string message)
    : Exception(std::move(message)), position_(parser.CharPosition()) {}

TStrParser::TStrParser(std::string_view text) {
    SetText(text);
    skipLineBreaks_ = true;
}

void TStrParser::SetText(std::string_view text) {
    text_ = text;
    Reset();
}

void TStrParser::Reset() {
    pos_ = 0;
    SkipBlanks();
}

int32_t TStrParser::CharPosition() const {
    // pos_ counts bytes, while messages need characters. After one Cyrillic letter pos_ is 2 and
    // the result is 1.
    return static_cast<int32_t>(Utf8Length(text_.substr(0, pos_)));
}

char32_t TStrParser::Current() const {
    // 0 stands for the end of the text, so callers can compare the result with a character without
    // testing Eof first.
    if (Eof()) return 0;
    size_t p = pos_;
    return NextCodePoint(text_, p);
}

size_t TStrParser::NextPos() const {
    size_t p = pos_;
    // At the end of the text the position stays where it is.
    if (p < text_.size()) NextCodePoint(text_, p);
    return p;
}

void TStrParser::SkipBlanks() {
    while (pos_ < text_.size()) {
        // Testing single bytes is enough: in UTF-8 no byte of a longer character equals a blank, a
        // tab or a line break.
        const char ch = text_[pos_];
        if (ch == ' ' || ch == '\t' || (skipLineBreaks_ && (ch == '\r' || ch == '\n')))
            ++pos_;
        else
            break;
    }
}

void TStrParser::SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n')
        ++pos_;
    if (pos_ < text_.size()) {
        const char first = text_[pos_++];
        // CR LF, or LF CR, is taken as one line end, but two equal characters are two line ends,
        // so an empty line after "\n" is not swallowed here.
        if (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n') && text_[pos_] != first) ++pos_;
    }
    SkipBlanks();
}

void TStrParser::BeginToken() {
    // Each read method starts here and finishes with EndToken, which uses tokenStart_ to go back
    // after a failure.
    tokenStart_ = pos_;
    token_.clear();
}

bool TStrParser::TakeChar() {
    if (Eof()) return false;
    const size_t next = NextPos();
    // Takes one whole character with all its bytes, so token_ never ends in the middle of one.
    token_.append(text_.substr(pos_, next - pos_));
    pos_ = next;
    return true;
}

bool TStrParser::EndToken(bool success) {
    // On success the blanks after the token are skipped, so the next read starts on a token. On
    // failure the position returns to the start, but token_ keeps what was collected.
    if (success)
        SkipBlanks();
    else
        pos_ = tokenStart_;
    return success;
}

bool TStrParser::MatchText(std::string_view text, TStrMatchCase caseMode) {
    BeginToken();
    // Takes as many characters as text has, whatever they are, and compares them afterwards. Too
    // little text left is a failure.
    for (size_t n = Utf8Length(text); n > 0; --n)
        if (!TakeChar()) return EndToken(false);
    bool equal = false;
    switch (caseMode) {
    case TStrMatchCase::Exact: equal = token_ == text; break;
    // Only the text that was read is converted, so for Upper the argument must already be in upper
    // case, and for Lower in lower case.
    case TStrMatchCase::Upper: equal = AnsiUpperCase(token_) == text; break;
    case TStrMatchCase::Lower: equal = AnsiLowerCase(token_) == text; break;
    case TStrMatchCase::IgnoreCase: equal = AnsiSameText(token_, text); break;
    }
    return EndToken(equal);
}

int TStrParser::FindKeyword(std::span<const TStrParserKeyword> table) const {
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string_view word = table[i].Word;
        // The length is counted in characters because a letter and its other case may differ in
        // bytes.
        const size_t end = SkipChars(text_, pos_, Utf8Length(word));
        if (end == std::string_view::npos || !AnsiSameText(text_.substr(pos_, end - pos_), word)) continue;
        if (end < text_.size()) {
            size_t p = end;
            const char32_t next = NextCodePoint(text_, p);
            // A keyword must end where the word ends: "IN" is not found at the start of "INNER".
            // An entry that fails here does not stop the search.
            if (IsLetterChar(next) || IsDigitChar(next)) continue;
        }
        // The first fitting entry wins, so the order of the table matters. With "<" ahead of "<=",
        // the text "<=" would be read as "<".
        return static_cast<int>(i);
    }
    return -1;
}

bool TStrParser::ReadKeyword(std::span<const TStrParserKeyword> table, int32_t& value) {
    BeginToken();
    const int found = FindKeyword(table);
    if (found < 0) return EndToken(false);
    // FindKeyword does not move the position, so the word is taken again here. This puts it into
    // token_ as the text spells it, not as the table does.
    for (size_t n = Utf8Length(table[found].Word); n > 0; --n)
        TakeChar();
    value = table[found].Value;
    return EndToken(true);
}

bool TStrParser::MatchKeyword(std::span<const TStrParserKeyword> table, int32_t expected) {
    int32_t value = 0;
    const size_t start = pos_;
    if (!ReadKeyword(table, value)) return false;
    // -1 accepts whichever keyword of the table was found.
    if (expected == -1 || expected == value) return true;
    // ReadKeyword has already passed the word and the blanks after it; going back to start leaves
    // the text unread for another attempt.
    tokenStart_ = start;
    return EndToken(false);
}

bool TStrParser::ReadIdent() {
    BeginToken();
    const char32_t first = Current();
    // A digit cannot start a name; from the second character on IsIdentChar decides.
    if (!IsLetterChar(first) && first != '_') return EndToken(false);
    TakeChar();
    while (!Eof() && IsIdentChar(Current()))
        TakeChar();
    return EndToken(true);
}

bool TStrParser::ReadFunctionName() {
    const size_t start = pos_;
    if (!ReadIdent()) return false; // skips the blanks after the name
    // ReadIdent has skipped the blanks, so "Sum (" is accepted as well as "Sum(". The bracket is
    // consumed but not added to token_, which holds just the name.
    if (Current() == '(') {
        ++pos_;
        return EndToken(true);
    }
    // A name without a bracket is given back whole, so that it can still be read as a plain
    // identifier.
    tokenStart_ = start;
    return EndToken(false);
}

void TStrParser::TakeDigits(bool hex) {
    while (!Eof() && (hex ? IsHexDigitChar(Current()) : IsDigitChar(text_[pos_])))
        TakeChar();
}

bool TStrParser::ReadNumber(bool& isInteger) {
    BeginToken();
    isInteger = true;
    if (Current() == '+' || Current() == '-') {
        TakeChar();
        // Blanks between sign and digits are passed over without entering token_: "- 5" gives
        // "-5".
        SkipBlanks();
    }
    // "$" starts a hexadecimal integer. The sign and the "$" stay in token_, and TryStrToInt
    // decides whether the whole fits an int32_t.
    if (Current() == '$') {
        TakeChar();
        TakeDigits(true);
        int32_t value = 0;
        return EndToken(TryStrToInt(token_, value));
    }
    TakeDigits(false);
    if (IsDecimalSeparator(Current())) {
        isInteger = false;
        ++pos_;
        // Whichever separator the text uses, token_ gets a point, because the invariant conversion
        // below expects one.
        token_ += '.';
        TakeDigits(false);
    }
    if (Current() == 'e' || Current() == 'E') {
        isInteger = false;
        TakeChar();
        if (Current() == '+' || Current() == '-') TakeChar();
        TakeDigits(false);
    }
    double value = 0;
    // The converted number is only a check that the collected text is valid; the caller takes the
    // number from token_. isInteger is false as soon as a separator or an exponent was seen, so
    // "1e3" is not an integer.
    return EndToken(!token_.empty() && TryStrToFloatInvariant(token_, value));
}

bool TStrParser::ReadQuoted(char32_t open, char32_t close, bool doubled) {
    BeginToken();
    if (Eof() || Current() != open) return EndToken(false);
    // The opening character is stepped over without TakeChar, so token_ holds only the content.
    pos_ = NextPos();
    while (!Eof()) {
        const size_t next = NextPos();
        if (Current() == close) {
            pos_ = next;
            // With doubled set, two closing characters in a row stand for one inside the text:
            // 'it''s' gives it's. The first is dropped, the second is added and reading goes on.
            if (doubled && !Eof() && Current() == close) {
                TakeChar();
                continue;
            }
            break;
        }
        token_.append(text_.substr(pos_, next - pos_));
        pos_ = next;
    }
    return EndToken(true);
}

void TStrParser::RequireText(std::string_view text, TStrMatchCase caseMode) {
    // The failed match has put the position back, so the exception reports where the expected text
    // should have started.
    if (!MatchText(text, caseMode)) throw EStrParser(*this, "Ожидается: '" + std::string(text) + "'");
}

void TStrParser::RequireKeyword(std::span<const TStrParserKeyword> table, int32_t& value) {
    if (ReadKeyword(table, value)) return;
    // All the words of the table are listed, separated by commas, as any of them would have been
    // accepted.
    std::string words;
    for (const TStrParserKeyword& entry : table) {
        if (!words.empty()) words += ", ";
        words += entry.Word;
    }
    throw EStrParser(*this, "Ожидается: " + words);
}

// ---- TParser -------------------------------------------------------------------

bool TParser::IsIdentStart(char32_t ch) {
    return IsLetterChar(ch) || ch == '_';
}

bool TParser::IsIdentNext(char32_t ch) {
    return IsIdentChar(ch);
}

char32_t TParser::Peek(size_t& next) const {
    // next starts at the current byte and is moved past the character by NextCodePoint. At the end
    // of the text it stays put and the result is 0.
    next = Index();
    if (next >= Text.size()) return 0;
    return NextCodePoint(Text, next);
}

void TParser::Init(std::string_view text, uint8_t options) {
    Text = text;
    // Pos is a 1-based byte position; the methods below work with 0-based indexes and add 1 when
    // they store one back.
    Pos = 1;
    SkipBlanksIf(options);
}

void TParser::SkipBlanks() {
    // Blanks here are all bytes up to 32, line breaks and other control characters included.
    // Without the cast, a signed char would make the bytes of Cyrillic letters negative and skip
    // them too.
    while (!Eof() && static_cast<uint8_t>(Text[Index()]) <= ' ')
        ++Pos;
}

bool TParser::MatchChar(char32_t ch, uint8_t options) {
    size_t next = 0;
    if (Eof()) return false;
    const char32_t current = Peek(next);
    if (current != ch && !((options & poIgnoreCase) && UpperChar(current) == UpperChar(ch))) return false;
    Pos = static_cast<int32_t>(next) + 1;
    SkipBlanksIf(options);
    return true;
}

bool TParser::MatchText(std::string_view text, uint8_t options) {
    const int32_t start = Pos;
    for (size_t i = 0; i < text.size();) {
        // Blank skipping is switched off between the characters, so "a b" does not match "ab"; the
        // caller's wish is honoured once, after the last character.
        if (!MatchChar(NextCodePoint(text, i), options & ~poSkipBlanks)) {
            // A partial match gives everything back, so the caller can try another text from the
            // same place.
            Pos = start;
            return false;
        }
    }
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadWhile(std::string& s, TCharTest test, uint8_t options) {
    const int32_t start = Pos;
    size_t next = 0;
    while (!Eof() && test(Peek(next))) {
        // Appends to s and does not clear it: ReadWord relies on this to join the two parts of a
        // word.
        s.append(Text, Index(), next - Index());
        Pos = static_cast<int32_t>(next) + 1;
    }
    // At least one character must pass the test; otherwise s and Pos are as they were.
    if (Pos == start) return false;
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadWord(std::string& s, TCharTest firstTest, uint8_t options, TCharTest nextTest) {
    s.clear();
    if (!ReadWhile(s, firstTest)) return false;
    // The result is ignored, because a word may consist of nothing but characters that pass
    // firstTest.
    ReadWhile(s, nextTest);
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadNumber(double& x, uint8_t options) {
    const std::string& t = Text;
    const auto digitAt = [&t](size_t i) { return i < t.size() && IsDigitChar(t[i]); };
    const auto skipDigits = [&digitAt](size_t& i) {
        while (digitAt(i))
            ++i;
    };
    // Works on a local index and sets Pos only at the end, so a failure needs no going back. For
    // "-12.5e-3" at Pos 1 the index runs 1, 3, 5, 8 and Pos becomes 9.
    const size_t start = Index();
    size_t i = start;
    if (i < t.size() && t[i] == '-') ++i;
    if (digitAt(i)) {
        skipDigits(i);
        // Digits after the point are optional when some stand before it: "5." is a number.
        if (i < t.size() && t[i] == '.') skipDigits(++i);
    } else if (i < t.size() && t[i] == '.' && digitAt(i + 1)) {
        skipDigits(++i);
    } else {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && t[i] == '-') ++i;
        skipDigits(i);
    }
    x = XStrToFloatVar(std::string_view(t).substr(start, i - start)).AsDouble();
    Pos = static_cast<int32_t>(i) + 1;
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadQuoted(std::string& s, char32_t open, uint8_t options, char32_t close) {
    size_t i = 0;
    if (Eof() || Peek(i) != open) return false;
    const std::string closeText = Utf8Of(close);
    std::string text;
    for (;;) {
        // Searching bytes is enough, since the UTF-8 form of one character cannot begin inside
        // another.
        const size_t found = Text.find(closeText, i);
        if (found == std::string::npos) throw Exception(kUnterminatedString);
        text.append(Text, i, found - i);
        i = found + closeText.size();
        // Unless poDoubledCloseEnds is set, a closing character followed by another one belongs to
        // the text. For 'a''b' at Pos 1 the first piece is a, then one quote is added, then b
        // follows, and Pos becomes 7.
        if ((options & poDoubledCloseEnds) || Text.compare(i, closeText.size(), closeText) != 0) break;
        text += closeText;
        i += closeText.size();
    }
    // s and Pos change only now, so an unterminated string raises with both untouched.
    s = std::move(text);
    Pos = static_cast<int32_t>(i) + 1;
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadValue(Variant& v, uint8_t options) {
    std::string s;
    // The option is masked out because a doubled quote inside an SQL string stands for one quote.
    if (ReadQuoted(s, '\'', options & ~poDoubledCloseEnds, '\'')) {
        v = Variant(std::move(s));
        return true;
    }
    double x = 0;
    if (ReadNumber(x, options)) {
        v = Variant(x);
        return true;
    }
    const int32_t start = Pos;
    if (ReadWord(s, IsIdentStart, 0, IsIdentNext)) {
        if (AnsiSameText(s, "NULL")) {
            v = Variant::Null();
            SkipBlanksIf(options);
            return true;
        }
        // Any word other than NULL is given back, and v keeps its old value.
        Pos = start;
    }
    return false;
}

bool TParser::ReadSqlComment(std::string& s, uint8_t options) {
    const size_t start = Index();
    size_t end = 0;
    if (Text.compare(start, 2, "--") == 0) {
        // The comment ends before the line break, which stays in the text. At the end of the text
        // no line break is needed.
        end = Text.find_first_of("\r\n", start + 2);
        if (end == std::string::npos) end = Text.size();
    } else if (Text.compare(start, 2, "/*") == 0) {
        end = Text.find("*/", start + 2);
        if (end == std::string::npos) throw Exception(kUnterminatedComment);
        end += 2;
    } else {
        return false;
    }
    s = Text.substr(start + 2, end - start - 2);
    Pos = static_cast<int32_t>(end) + 1;
    SkipBlanksIf(options);
    return true;
}

bool TParser::ReadOperator(std::string& s, uint8_t options) {
    s.clear();
    // Takes the longest run of operator characters as one operator: ">=" is one, and so is ");".
    return ReadWhile(s, IsOperatorChar, options);
}

bool TParser::ReadName(std::string& s) {
    size_t next = 0;
    const char32_t first = Eof() ? 0 : Peek(next);
    // Blanks after the name are left alone in all three forms; ReadCompoundName decides whether to
    // skip them.
    if (first == '"') return ReadQuoted(s, '"', 0, '"');
    if (first == '[') return ReadQuoted(s, '[', 0, ']');
    return ReadWord(s, IsIdentStart, 0, IsIdentNext);
}

bool TParser::ReadCompoundName(TStringDynArray& parts, uint8_t options) {
    std::string name;
    if (!ReadName(name)) return false;
    TStringDynArray found{std::move(name)};
    for (;;) {
        // Blanks may stand around the dots, but whether a dot follows is known only after skipping
        // them. For "a . [b c] x" the parts are "a" and "b c", and Pos goes back to just behind
        // the "]".
        const int32_t afterName = Pos;
        SkipBlanks();
        if (!MatchChar('.')) {
            Pos = afterName;
            break;
        }
        SkipBlanks();
        // After a dot a name is required. The exception leaves parts unchanged, because the names
        // are gathered in a separate array.
        if (!ReadName(name)) throw Exception(kCompoundPartExpected);
        found.push_back(std::move(name));
    }
    parts = std::move(found);
    SkipBlanksIf(options);
    return true;
}

std::string TParser::AddContext(std::string_view context, std::string_view msg) {
    if (context.empty()) return std::string(msg);
    return std::string(context) + ": " + std::string(msg);
}

void TParser::RequireChar(char32_t ch, uint8_t options, std::string_view context) {
    if (!MatchChar(ch, options)) throw Exception(AddContext(context, "Ожидается \"" + Utf8Of(ch) + "\"."));
}

void TParser::RequireCompoundName(TStringDynArray& parts, uint8_t options, std::string_view context) {
    if (!ReadCompoundName(parts, options)) throw Exception(AddContext(context, kNameExpected));
}

void TParser::RequireEof(std::string_view msg) const {
    if (!Eof()) throw Exception(std::string(msg));
}

// ---- TSqlTokenizer ---------------------------------------------------------------

namespace {

Variant NamePartsToVariant(const TStringDynArray& parts) {
    // The array is indexed from 0 to the number of parts less 1; a name without dots still becomes
    // an array, of one element.
    const VarArrayBound bound{0, static_cast<int32_t>(parts.size()) - 1};
    Variant result = Variant::CreateArray(varOleStr, std::span(&bound, 1));
    for (size_t i = 0; i < parts.size(); ++i)
        result.SetElementAt(static_cast<int64_t>(i), Variant(parts[i]));
    return result;
}

} // namespace

void TSqlTokenizer::Tokenize(std::string_view text) {
    Text = text;
    Tokens.clear();
    Index = 0;
    TParser parser;
    parser.Init(text, poSkipBlanks);
    while (!parser.Eof()) {
        TSqlToken token;
        token.Pos = parser.Pos;
        TStringDynArray parts;
        std::string s;
        if (parser.ReadCompoundName(parts)) {
            token.Kind = sqlName;
            token.Value = NamePartsToVariant(parts);
        } else if (parser.ReadValue(token.Value)) {
            token.Kind = sqlValue;
        } else if (parser.ReadSqlComment(s)) {
            token.Kind = sqlComment;
            token.Value = Variant(std::move(s));
        } else {
            if (!parser.ReadOperator(s)) {
                // A character that no reader accepts, such as "!", becomes an operator of its own.
                // This also guarantees that each pass moves forward; otherwise the loop would not
                // end.
                const size_t start = static_cast<size_t>(parser.Pos - 1);
                size_t next = start;
                NextCodePoint(parser.Text, next);
                s = parser.Text.substr(start, next - start);
                parser.Pos = static_cast<int32_t>(next) + 1;
            }
            token.Kind = sqlOperator;
            token.Value = Variant(std::move(s));
        }
        // A length in bytes, like Pos, taken before the skipping of blanks below.
        token.Length = parser.Pos - token.Pos;
        Tokens.push_back(std::move(token));
        parser.SkipBlanks();
    }
}

void TSqlTokenizer::Next() {
    if (!Eof()) ++Index;
}

bool TSqlTokenizer::MatchToken(uint8_t kind, Variant& value) {
    // A token of another kind is not consumed and value stays as it was, so callers can test
    // several kinds in turn.
    if (Eof() || Tokens[static_cast<size_t>(Index)].Kind != kind) return false;
    value = Tokens[static_cast<size_t>(Index)].Value;
    ++Index;
    return true;
}

bool TSqlTokenizer::ReadCompoundName(TStringDynArray& parts) {
    Variant value;
    if (!MatchToken(sqlName, value)) return false;
    parts.clear();
    // Turns the array made by NamePartsToVariant back into a list, in the same order.
    for (int64_t i = 0, n = value.ElementCount(); i < n; ++i)
        parts.push_back(value.GetElementAt(i).AsString());
    return true;
}

// ---- TTextReader -------------------------------------------------------------------

namespace {

// The length of the valid UTF-8 sequence at s[0..n): 0 when it is invalid,
// -1 when it is cut off by the end of the bytes.
int Utf8SequenceLength(const uint8_t* s, size_t n) {
    // Reads the first byte unconditionally, so n must be at least 1.
    const uint8_t b = s[0];
    if (b < 0x80) return 1;
    int len = 0;
    uint8_t lo = 0x80, hi = 0xBF; // the bounds of the second byte
    // 0xC0 and 0xC1 are left out, as they could only start an overlong form of an ASCII character.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        // The narrower bounds after 0xE0 and 0xF0 rule out overlong forms; the one after 0xF4
        // rules out values above 0x10FFFF.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        // Reached only when the bytes so far are valid: E2 82 at the end gives -1, while E2 41
        // gives 0 because 41 cannot continue a sequence.
        if (static_cast<size_t>(i) >= n) return -1;
        const uint8_t c = s[i];
        if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return len;
}

bool IsHighSurrogate(uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

TTextReader::TTextReader(TStream& stream, int32_t bufferSize, uint32_t codePage)
    : stream_(stream), codePage_(codePage) {
    if (codePage != CP_1251 && codePage != CP_UTF8 && codePage != CP_UTF16LE && codePage != CP_UTF16BE)
        throw EInvalidArgument(Format("Code page %d is not supported", {static_cast<int64_t>(codePage)}));
    // A character of any of the code pages fits in 4 bytes.
    buffer_.resize(static_cast<size_t>(std::max(bufferSize, int32_t{4})));
    Load();
    // The argument is evaluated first, so a mark that switches the UTF-16 byte order takes effect
    // before anything is decoded.
    DecodeFrom(ByteOrderMarkSize());
}

TTextReader::TTextReader(std::unique_ptr<TStream> stream, int32_t bufferSize, uint32_t codePage)
    : TTextReader(*stream, bufferSize, codePage) {
    // The reading above used the object itself; moving the pointer does not move the stream, so
    // stream_ stays valid. From here the reader owns it.
    owned_ = std::move(stream);
}

TTextReader::~TTextReader() = default;

size_t TTextReader::ByteOrderMarkSize() {
    const auto startsWith = [this](std::initializer_list<uint8_t> mark) {
        return count_ >= mark.size() && std::equal(mark.begin(), mark.end(), buffer_.begin());
    };
    if (codePage_ == CP_UTF8) return startsWith({0xEF, 0xBB, 0xBF}) ? 3 : 0;
    if (codePage_ != CP_UTF16LE && codePage_ != CP_UTF16BE) return 0;
    // For UTF-16 a mark in the data overrides the byte order that was asked for. Without a mark
    // the requested order stays.
    if (startsWith({0xFF, 0xFE})) {
        codePage_ = CP_UTF16LE;
        return 2;
    }
    if (startsWith({0xFE, 0xFF})) {
        codePage_ = CP_UTF16BE;
        return 2;
    }
    return 0;
}

void TTextReader::Load() {
    // Bytes not decoded yet, such as the first half of a character, move to the front so that the
    // next read completes them. The ranges may overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + decodedBytes_, count_ - decodedBytes_);
    count_ -= decodedBytes_;
    decodedBytes_ = 0;
    while (!streamEnded_ && count_ < buffer_.size()) {
        // A stream may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or a read returns nothing.
        const int64_t n = stream_.Read(buffer_.data() + count_, static_cast<int64_t>(buffer_.size() - count_));
        if (n <= 0)
            streamEnded_ = true;
        else
            count_ += static_cast<size_t>(n);
    }
}

void TTextReader::DecodeFrom(size_t from) {
    decoded_.clear();
    index_ = 0;
    // Counts the skipped mark as used too, so that the next Load drops it together with the
    // decoded bytes.
    decodedBytes_ = from + Decode(from);
    eof_ = decoded_.empty();
}

void TTextReader::Fill() {
    Load();
    DecodeFrom(0);
}

// Decodes the longest decodable prefix of buffer_[from..count_) into decoded_
// and returns the number of bytes it took.
size_t TTextReader::Decode(size_t from) {
    const uint8_t* bytes = buffer_.data() + from;
    const size_t n = count_ - from;
    size_t i = 0;
    switch (codePage_) {
    case CP_1251:
        // The decoded text is itself windows-1251, so these bytes are copied as they are.
        decoded_.assign(reinterpret_cast<const char*>(bytes), n);
        return n;
    case CP_UTF8:
        while (i < n) {
            const int len = Utf8SequenceLength(bytes + i, n - i);
            // Stops both at an invalid sequence and at one cut off by the end of the buffer; the
            // bytes from there on stay for the next Load.
            if (len <= 0) break;
            size_t p = 0;
            const std::string_view seq(reinterpret_cast<const char*>(bytes + i), static_cast<size_t>(len));
            decoded_ += static_cast<char>(CodePointToCp1251(NextCodePoint(seq, p)));
            i += static_cast<size_t>(len);
        }
        return i;
    default: { // UTF-16 in either byte order
        const bool bigEndian = codePage_ == CP_UTF16BE;
        const auto unitAt = [&](size_t k) {
            return static_cast<uint16_t>(bigEndian ? (bytes[k] << 8) | bytes[k + 1] : (bytes[k + 1] << 8) | bytes[k]);
        };
        // A unit needs two bytes, so an odd last byte is left undecoded.
        while (i + 1 < n) {
            const uint16_t unit = unitAt(i);
            char32_t ch = unit;
            size_t len = 2;
            if (IsHighSurrogate(unit)) {
                // Fewer than four bytes remain, so the second half is not here yet. Once the
                // stream has ended it cannot come, and the lone half is converted by itself.
                if (i + 3 >= n && !streamEnded_) break; // the pair may complete with the next fill
                if (i + 3 < n && IsLowSurrogate(unitAt(i + 2))) {
                    // Each half carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    ch = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
                    len = 4;
                }
            }
            decoded_ += static_cast<char>(CodePointToCp1251(ch));
            i += len;
        }
        return i;
    }
    }
}

} // namespace korvo
