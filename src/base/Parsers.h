// Small scanners that the expression, script and SQL code build on, and a
// character decoder for byte streams.
//
//   TStrParser    scans a text with a token buffer and backtracking: every read
//                 either succeeds (and skips the blanks after it) or consumes
//                 nothing.
//   TParser       scans a string with option bits; TSqlTokenizer splits SQL
//                 text into names, values, comments and operators with it.
//   TTextReader   decodes a byte stream of one code page and hands out its
//                 characters as windows-1251 bytes; the XML reader reads
//                 through it.
//
// Texts are UTF-8. A "character" is one code point; positions are byte
// offsets into the UTF-8 text (TParser::Pos and TSqlToken::Pos 1-based,
// TStrParser::Position 0-based); EStrParser reports a character position.
// Letters and case follow the windows-1251 repertoire (platform/CodePages.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace korvo {

class TStream;
class TStrParser;

// ---- TStrParser --------------------------------------------------------------

// A parse error with the number of characters before the parser's position.
class EStrParser : public Exception {
public:
    EStrParser(const TStrParser& parser, std::string message);
    int32_t Position() const noexcept { return position_; }
    const char* ClassName() const noexcept override { return "EStrParser"; }

private:
    int32_t position_;
};

// One entry of a keyword table: the word and the value it stands for.
struct TStrParserKeyword {
    std::string_view Word;
    int32_t Value;
};

// Case modes of TStrParser::MatchText.
enum class TStrMatchCase : uint8_t {
    Exact = 0,
    Upper = 1,      // the text is given upper-case; the input is upper-cased before comparing
    Lower = 2,      // the text is given lower-case; the input is lower-cased
    IgnoreCase = 3, // equal ignoring case
};

// Scans a text that the caller keeps alive. Blanks are tab, LF, CR and space;
// with SkipLineBreaks off, skipping blanks stops at CR and LF.
class TStrParser {
public:
    // Positioned after the leading blanks but not past a leading line break;
    // SkipLineBreaks is on afterwards.
    explicit TStrParser(std::string_view text);

    void SetText(std::string_view text); // and Reset
    void Reset();                        // back to the start, then SkipBlanks

    std::string_view Text() const noexcept { return text_; }
    size_t Position() const noexcept { return pos_; }
    // Characters before Position.
    int32_t CharPosition() const;
    const std::string& Token() const noexcept { return token_; }
    bool SkipLineBreaks() const noexcept { return skipLineBreaks_; }
    void SetSkipLineBreaks(bool value) noexcept { skipLineBreaks_ = value; }

    bool Eof() const noexcept { return pos_ >= text_.size(); }
    void SkipBlanks();
    // Past the next line break (CR LF and LF CR count as one), then SkipBlanks.
    void SkipLine();

    // The token brackets every read is built from.
    void BeginToken();
    bool TakeChar();
    // Success skips blanks; failure goes back to the token's start.
    bool EndToken(bool success);

    // No word boundary is required.
    bool MatchText(std::string_view text, TStrMatchCase caseMode);
    // The first entry whose word equals the next characters ignoring case and
    // is not followed by a letter or digit.
    bool ReadKeyword(std::span<const TStrParserKeyword> table, int32_t& value);
    // As ReadKeyword; expected -1 accepts any entry.
    bool MatchKeyword(std::span<const TStrParserKeyword> table, int32_t expected);
    bool ReadIdent();
    // An identifier followed by '(' (consumed, not part of Token).
    bool ReadFunctionName();
    // [+|-] blanks, then $hex or digits [sep digits] [e [+|-] digits]; a
    // decimal separator (',' or '.') goes into Token as '.'.
    bool ReadNumber(bool& isInteger);
    // open ... close; with doubled, close twice stands for one close. A text
    // that lacks its close runs to the end and still succeeds.
    bool ReadQuoted(char32_t open, char32_t close, bool doubled);

    // Raise EStrParser "Ожидается: ..." when the match fails.
    void RequireText(std::string_view text, TStrMatchCase caseMode);
    void RequireKeyword(std::span<const TStrParserKeyword> table, int32_t& value);

    static bool IsDecimalSeparator(char32_t ch) noexcept { return ch == '.' || ch == ','; }

private:
    char32_t Current() const; // 0 at the end
    size_t NextPos() const;   // the position after the current character
    void TakeDigits(bool hex);
    // Index of the first matching entry, -1 when none.
    int FindKeyword(std::span<const TStrParserKeyword> table) const;

    std::string_view text_;
    size_t pos_ = 0;
    size_t tokenStart_ = 0;
    std::string token_;
    bool skipLineBreaks_ = false;
};

// ---- TParser -------------------------------------------------------------------

// Option bits of TParser reads.
constexpr uint8_t poSkipBlanks = 1;      // skip blanks after a successful read
constexpr uint8_t poIgnoreCase = 2;      // character matching ignores case
constexpr uint8_t poDoubledCloseEnds = 4; // quoted texts: a doubled close ends the text

// Scans Text from Pos (1-based byte index of the next character). A blank is
// any character with a code of 32 or less. Every read fails without moving
// unless stated; the Require* members and unterminated texts raise Exception.
struct TParser {
    using TCharTest = bool (*)(char32_t ch);

    std::string Text;
    int32_t Pos = 1;

    void Init(std::string_view text, uint8_t options = 0);
    void SkipBlanks();
    bool Eof() const noexcept { return Pos > static_cast<int32_t>(Text.size()); }

    bool MatchChar(char32_t ch, uint8_t options = 0);
    // Every character in turn, no blanks between them.
    bool MatchText(std::string_view text, uint8_t options = 0);
    // Appends the run of characters passing test to s; false when it is empty.
    bool ReadWhile(std::string& s, TCharTest test, uint8_t options = 0);
    // A run passing firstTest followed by a run passing nextTest.
    bool ReadWord(std::string& s, TCharTest firstTest, uint8_t options, TCharTest nextTest);
    // [-] digits [. digits] | [-] . digits, then [e|E [-] digits]; a malformed
    // exponent raises the conversion's error.
    bool ReadNumber(double& x, uint8_t options = 0);
    // open, text, close; a doubled close stands for one close unless
    // poDoubledCloseEnds. Raises "Незавершенная строка." without a close.
    bool ReadQuoted(std::string& s, char32_t open, uint8_t options, char32_t close);
    // 'text' (a string), a number (a double) or NULL in any case (Null).
    bool ReadValue(Variant& v, uint8_t options = 0);
    // "--" up to the line end (s: the text after "--"), or "/*" up to and
    // including "*/" (s: the text after "/*" with the "*/").
    bool ReadSqlComment(std::string& s, uint8_t options = 0);
    // A run of the characters ~@#$%^&*()-+=[]{}\|;:<>?,./
    bool ReadOperator(std::string& s, uint8_t options = 0);
    // "name" or [name] (a doubled close stands for one) or an identifier.
    bool ReadName(std::string& s);
    // name { . name }, blanks allowed around the dots.
    bool ReadCompoundName(TStringDynArray& parts, uint8_t options = 0);

    static std::string AddContext(std::string_view context, std::string_view msg);
    void RequireChar(char32_t ch, uint8_t options, std::string_view context);
    void RequireCompoundName(TStringDynArray& parts, uint8_t options, std::string_view context);
    // Raises msg when characters remain.
    void RequireEof(std::string_view msg) const;

    // The identifier tests: letter or '_'; letter, digit or '_'.
    static bool IsIdentStart(char32_t ch);
    static bool IsIdentNext(char32_t ch);

private:
    size_t Index() const noexcept { return static_cast<size_t>(Pos - 1); }
    char32_t Peek(size_t& next) const; // the character at Pos and the index after it; 0 at the end
    void SkipBlanksIf(uint8_t options) {
        if (options & poSkipBlanks) SkipBlanks();
    }
};

// ---- TSqlTokenizer ---------------------------------------------------------------

// Token kinds.
constexpr uint8_t sqlOperator = 1; // an operator run or one other character; Value: its text
constexpr uint8_t sqlName = 2;     // a compound name; Value: array [0..n-1] of strings
constexpr uint8_t sqlValue = 3;    // Value: a string, a double or Null
constexpr uint8_t sqlComment = 4;  // Value: the comment text

struct TSqlToken {
    uint8_t Kind = 0;
    Variant Value;
    int32_t Pos = 0;    // 1-based byte index of the token's first character
    int32_t Length = 0; // bytes of the token, trailing blanks not counted
};
using TSqlTokenDynArray = std::vector<TSqlToken>;

// SQL text as names, values, comments and operators. Keywords come out as
// names; unterminated strings and block comments raise.
struct TSqlTokenizer {
    std::string Text;
    TSqlTokenDynArray Tokens;
    int32_t Index = 0;

    void Tokenize(std::string_view text);
    bool Eof() const noexcept { return Index >= static_cast<int32_t>(Tokens.size()); }
    void Next();
    bool MatchToken(uint8_t kind, Variant& value);
    bool ReadCompoundName(TStringDynArray& parts);
};

// ---- TTextReader -------------------------------------------------------------------

// Decodes a stream of code page 1251, 65001 (UTF-8), 1200 (UTF-16LE) or 1201
// (UTF-16BE) and hands the characters out as windows-1251 bytes ('?' for a
// character the code page lacks). A byte-order mark is skipped: EF BB BF for
// 65001; FF FE or FE FF for 1200 and 1201, which also sets the byte order.
// The text ends at the end of the stream or at the first bytes that do not
// decode. Other code pages raise EInvalidArgument.
class TTextReader {
public:
    TTextReader(TStream& stream, int32_t bufferSize, uint32_t codePage);
    TTextReader(std::unique_ptr<TStream> stream, int32_t bufferSize, uint32_t codePage);
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;
    ~TTextReader();

    uint32_t CodePage() const noexcept { return codePage_; }
    // No character left.
    bool Eof() const noexcept { return eof_; }
    // The current character and advance; '\0' at the end.
    char ReadChar() {
        if (eof_) return '\0';
        const char ch = decoded_[index_];
        if (++index_ == decoded_.size()) Fill();
        return ch;
    }

private:
    // The size of the byte-order mark at the buffer's start (0 for none); a
    // UTF-16 mark also sets the byte order.
    size_t ByteOrderMarkSize();
    // Moves the undecoded rest to the front and fills the buffer up.
    void Load();
    // Decodes the longest decodable prefix from the byte at from on; Eof when
    // not one character decodes.
    void DecodeFrom(size_t from);
    size_t Decode(size_t from);
    void Fill(); // Load and DecodeFrom(0)

    std::unique_ptr<TStream> owned_;
    TStream& stream_;
    uint32_t codePage_;
    std::vector<uint8_t> buffer_;
    size_t count_ = 0;        // bytes in the buffer
    size_t decodedBytes_ = 0; // of them, decoded (with a skipped mark)
    bool streamEnded_ = false;
    std::string decoded_; // windows-1251 bytes
    size_t index_ = 0;
    bool eof_ = false;
};

} // namespace korvo
