// The bounded SQL functions. Texts are SQLite's: UTF-8 ending in a zero byte;
// a character is a lead byte with the continuation bytes (10xxxxxx) after it,
// as SQLite steps over them, valid UTF-8 or not.
#include "db/sqlite/SqliteBoundedFunctions.h"

#include <cstdint>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/LogFiles.h"
#include "db/sqlite/SqliteGuardApi.h"
#include "db/sqlite/SqliteStatementMeters.h"
#include "db/ZeDbs.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
// Work units (bytes compared or stepped over) between two looks at the meter.
constexpr size_t kWorkStep = size_t(1) << 20;

// A function call's work, told to the thread's statement meter.
class TFunctionWork {
public:
    TFunctionWork() : meter_(TSqliteStatementMeter::Current()) {}

    // False when the statement must stop.
    bool Spend(size_t units) {
        if (!meter_) return true;
        done_ += units;
        if (done_ < kWorkStep) return true;
        done_ = 0;
        return !meter_->Expired();
    }

private:
    TSqliteStatementMeter* meter_;
    size_t done_ = 0;
};

void SkipUtf8(const uint8_t*& text) {
    if (*text++ >= 0xC0)
        while ((*text & 0xC0) == 0x80) ++text;
}

// The value bits a lead byte of 0xC0 and above gives.
constexpr uint8_t kUtf8LeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// The next character's code, as SQLite reads it: overlong forms and
// surrogates give U+FFFD; a stray continuation byte is its own code.
uint32_t ReadUtf8(const uint8_t*& text) {
    uint32_t c = *text++;
    if (c < 0xC0) return c;
    c = kUtf8LeadBits[c - 0xC0];
    while ((*text & 0xC0) == 0x80)
        c = (c << 6) + (0x3F & *text++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    return c;
}

uint32_t AsciiLower(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

uint32_t AsciiUpper(uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// ---- trim, ltrim, rtrim

// The user data of the trim functions: which ends they trim.
constexpr intptr_t kTrimLeft = 1;
constexpr intptr_t kTrimRight = 2;
// What SQLite's own trim allocates for each character of a set.
constexpr size_t kTrimSetItemBytes = sizeof(char*) + sizeof(unsigned);

void TrimFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const uint8_t* in = sqlite3_value_text(argv[0]);
    if (!in) return;
    size_t length = size_t(sqlite3_value_bytes(argv[0]));
    // The characters of the set, in its order (a space without one).
    std::vector<std::string_view> set;
    if (argc == 1) {
        set.emplace_back(" ");
    } else {
        const uint8_t* chars = sqlite3_value_text(argv[1]);
        if (!chars) return;
        // A list of the characters no longer than the longest value, as SQLite's own.
        size_t count = 0;
        for (const uint8_t* at = chars; *at; ++count)
            SkipUtf8(at);
        const auto limit = size_t(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
        if (count * kTrimSetItemBytes > limit) return sqlite3_result_error_toobig(context);
        set.reserve(count);
        while (*chars) {
            const uint8_t* start = chars;
            SkipUtf8(chars);
            set.emplace_back(reinterpret_cast<const char*>(start), size_t(chars - start));
        }
    }
    // The first character of the set that the text begins (or ends) with; set.size() when none.
    const auto matching = [&](bool atEnd, size_t& matched) {
        size_t i = 0;
        for (; i < set.size(); ++i) {
            matched = set[i].size();
            if (matched > length) continue;
            const uint8_t* at = atEnd ? in + length - matched : in;
            if (std::memcmp(at, set[i].data(), matched) == 0) break;
        }
        return i;
    };
    const intptr_t ends = reinterpret_cast<intptr_t>(sqlite3_user_data(context));
    TFunctionWork work;
    for (const bool atEnd : {false, true}) {
        if (set.empty() || (ends & (atEnd ? kTrimRight : kTrimLeft)) == 0) continue;
        while (length > 0) {
            size_t matched = 0;
            const size_t found = matching(atEnd, matched);
            if (!work.Spend(found + 1)) return sqlite3_result_error_toobig(context);
            if (found >= set.size()) break;
            if (!atEnd) in += matched;
            length -= matched;
        }
    }
    sqlite3_result_text(context, reinterpret_cast<const char*>(in), int(length), SqliteTransient());
}

// ---- instr

void InstrFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
    int32_t position = 1;
    if (sqlite3_value_bytes(argv[1]) > 0) {
        // Two blobs compare as bytes; anything else as text, a blob taken
        // as text without changing the argument.
        const bool isText = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
        std::string copies[2];
        const auto bytesOf = [&](sqlite3_value* value, int type, std::string& copy) -> std::string_view {
            if (!isText) {
                const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
                return {data ? data : "", size_t(sqlite3_value_bytes(value))};
            }
            if (type == SQLITE_BLOB) {
                const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
                copy.assign(data ? data : "", size_t(sqlite3_value_bytes(value)));
                return copy;
            }
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
            return {data ? data : "", size_t(sqlite3_value_bytes(value))};
        };
        const std::string_view haystackBytes = bytesOf(argv[0], haystackType, copies[0]);
        const std::string_view needle = bytesOf(argv[1], needleType, copies[1]);
        if (needle.empty()) return sqlite3_result_int(context, 1);
        // (Text ends in a zero byte, which the character steps may look at.)
        const auto* haystack = reinterpret_cast<const uint8_t*>(haystackBytes.data());
        size_t left = haystackBytes.size();
        const uint8_t first = uint8_t(needle.front());
        TFunctionWork work;
        while (needle.size() <= left) {
            const bool tried = haystack[0] == first;
            if (tried && std::memcmp(haystack, needle.data(), needle.size()) == 0) break;
            if (!work.Spend(1 + (tried ? needle.size() : 0))) return sqlite3_result_error_toobig(context);
            ++position;
            do {
                --left;
                ++haystack;
            } while (isText && (haystack[0] & 0xC0) == 0x80);
        }
        if (needle.size() > left) position = 0;
    }
    sqlite3_result_int(context, position);
}

// ---- replace

void ReplaceFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const uint8_t* text = sqlite3_value_text(argv[0]);
    if (!text) return;
    const size_t textLength = size_t(sqlite3_value_bytes(argv[0]));
    const uint8_t* pattern = sqlite3_value_text(argv[1]);
    if (!pattern) return;
    // Nothing to replace: the value itself, of its own type.
    if (pattern[0] == 0) return sqlite3_result_value(context, argv[0]);
    const size_t patternLength = size_t(sqlite3_value_bytes(argv[1]));
    const uint8_t* replacement = sqlite3_value_text(argv[2]);
    if (!replacement) return;
    const size_t replacementLength = size_t(sqlite3_value_bytes(argv[2]));
    const auto limit = size_t(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
    std::string out;
    out.reserve(textLength);
    size_t outLength = textLength;
    TFunctionWork work;
    size_t i = 0;
    for (; patternLength <= textLength && i <= textLength - patternLength; ++i) {
        const bool tried = text[i] == pattern[0];
        if (!work.Spend(1 + (tried ? patternLength : 0))) return sqlite3_result_error_toobig(context);
        if (!tried || std::memcmp(text + i, pattern, patternLength) != 0) {
            out += char(text[i]);
            continue;
        }
        if (replacementLength > patternLength) {
            outLength += replacementLength - patternLength;
            if (outLength > limit) return sqlite3_result_error_toobig(context);
        }
        out.append(reinterpret_cast<const char*>(replacement), replacementLength);
        i += patternLength - 1;
    }
    out.append(reinterpret_cast<const char*>(text) + i, textLength - i);
    sqlite3_result_text(context, out.data(), int(out.size()), SqliteTransient());
}

// ---- like and glob

struct TPatternRules {
    uint32_t MatchAll; // "%" or "*"
    uint32_t MatchOne; // "_" or "?"
    uint32_t MatchSet; // "[" of GLOB, 0 for LIKE
    bool NoCase;       // ASCII letters match either case
    bool BlobsMatch;   // a blob argument is matched as text (else it never matches)
};
// The library's own functions decide BlobsMatch (a build option of SQLite).
constexpr TPatternRules kGlobRules[2]{{'*', '?', '[', false, false}, {'*', '?', '[', false, true}};
constexpr TPatternRules kLikeRules[2]{{'%', '_', 0, true, false}, {'%', '_', 0, true, true}};

enum class TPatternMatch { Match, NoMatch, NoWildcardMatch, Stopped };

// Whether string matches pattern (both ending in a zero byte); other is the
// escape character of LIKE (0: none) or "[" of GLOB.
TPatternMatch MatchPattern(const uint8_t* pattern, const uint8_t* string, const TPatternRules& rules,
                           uint32_t other, TFunctionWork& work) {
    using M = TPatternMatch;
    const uint8_t* escaped = nullptr; // one past the last escaped pattern character
    uint32_t c;
    while ((c = ReadUtf8(pattern)) != 0) {
        if (!work.Spend(1)) return M::Stopped;
        if (c == rules.MatchAll) {
            // Runs of the wildcards: each single-character one takes a character.
            while ((c = ReadUtf8(pattern)) == rules.MatchAll || (c == rules.MatchOne && rules.MatchOne != 0))
                if (c == rules.MatchOne && ReadUtf8(string) == 0) return M::NoWildcardMatch;
            if (c == 0) return M::Match;
            if (c == other) {
                if (rules.MatchSet == 0) {
                    c = ReadUtf8(pattern);
                    if (c == 0) return M::NoWildcardMatch;
                } else {
                    // A set right after the wildcard: tried at every character.
                    while (*string) {
                        const M match = MatchPattern(pattern - 1, string, rules, other, work);
                        if (match != M::NoMatch) return match;
                        SkipUtf8(string);
                    }
                    return M::NoWildcardMatch;
                }
            }
            // The rest is tried after every place that holds the character
            // following the wildcard.
            if (c < 0x80) {
                char stop[3] = {char(c), 0, 0};
                if (rules.NoCase) {
                    stop[0] = char(AsciiUpper(c));
                    stop[1] = char(AsciiLower(c));
                }
                while (true) {
                    const size_t skipped = std::strcspn(reinterpret_cast<const char*>(string), stop);
                    string += skipped;
                    if (!work.Spend(1 + skipped)) return M::Stopped;
                    if (string[0] == 0) break;
                    ++string;
                    const M match = MatchPattern(pattern, string, rules, other, work);
                    if (match != M::NoMatch) return match;
                }
            } else {
                uint32_t next;
                while ((next = ReadUtf8(string)) != 0) {
                    if (!work.Spend(1)) return M::Stopped;
                    if (next != c) continue;
                    const M match = MatchPattern(pattern, string, rules, other, work);
                    if (match != M::NoMatch) return match;
                }
            }
            return M::NoWildcardMatch;
        }
        if (c == other) {
            if (rules.MatchSet == 0) {
                c = ReadUtf8(pattern);
                if (c == 0) return M::NoMatch;
                escaped = pattern;
            } else {
                // "[...]", "[^...]", ranges "a-z"; "]" first in the set is a member.
                uint32_t prior = 0;
                bool seen = false;
                bool invert = false;
                c = ReadUtf8(string);
                if (c == 0) return M::NoMatch;
                uint32_t item = ReadUtf8(pattern);
                if (item == '^') {
                    invert = true;
                    item = ReadUtf8(pattern);
                }
                if (item == ']') {
                    if (c == ']') seen = true;
                    item = ReadUtf8(pattern);
                }
                while (item != 0 && item != ']') {
                    if (!work.Spend(1)) return M::Stopped;
                    if (item == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
                        item = ReadUtf8(pattern);
                        if (c >= prior && c <= item) seen = true;
                        prior = 0;
                    } else {
                        if (c == item) seen = true;
                        prior = item;
                    }
                    item = ReadUtf8(pattern);
                }
                if (item == 0 || seen == invert) return M::NoMatch;
                continue;
            }
        }
        const uint32_t next = ReadUtf8(string);
        if (c == next) continue;
        if (rules.NoCase && c < 0x80 && next < 0x80 && AsciiLower(c) == AsciiLower(next)) continue;
        if (c == rules.MatchOne && pattern != escaped && next != 0) continue;
        return M::NoMatch;
    }
    return *string == 0 ? M::Match : M::NoMatch;
}

// like(pattern, string [, escape]) and glob(pattern, string).
void PatternFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    TPatternRules rules = *static_cast<const TPatternRules*>(sqlite3_user_data(context));
    if (!rules.BlobsMatch &&
        (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    const uint8_t* pattern = sqlite3_value_text(argv[0]);
    const uint8_t* string = sqlite3_value_text(argv[1]);
    // A long pattern costs a deep recursion and a product of the lengths.
    const int patternLength = sqlite3_value_bytes(argv[0]);
    if (patternLength > std::min(SqliteBoundedLikePatternLength,
                                 sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    uint32_t other = rules.MatchSet;
    if (argc == 3) {
        const uint8_t* escape = sqlite3_value_text(argv[2]);
        if (!escape) return;
        const uint8_t* end = escape;
        if (*end) SkipUtf8(end);
        if (escape[0] == 0 || *end != 0) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        other = ReadUtf8(escape);
        if (other == rules.MatchAll) rules.MatchAll = 0;
        if (other == rules.MatchOne) rules.MatchOne = 0;
    }
    if (!pattern || !string) return;
    TFunctionWork work;
    const TPatternMatch match = MatchPattern(pattern, string, rules, other, work);
    if (match == TPatternMatch::Stopped) return sqlite3_result_error_toobig(context);
    sqlite3_result_int(context, match == TPatternMatch::Match ? 1 : 0);
}

struct TBoundedFunction {
    const char* Name;
    int Arguments;
    const void* Data;
    SqliteFunctionProc Function;
};

// The functions; blobsMatch picks the pattern rules.
std::vector<TBoundedFunction> BoundedFunctions(bool blobsMatch) {
    const auto ends = [](intptr_t which) { return reinterpret_cast<const void*>(which); };
    const TPatternRules* like = &kLikeRules[blobsMatch ? 1 : 0];
    const TPatternRules* glob = &kGlobRules[blobsMatch ? 1 : 0];
    return {
        {"trim", 1, ends(kTrimLeft | kTrimRight), TrimFunction},
        {"trim", 2, ends(kTrimLeft | kTrimRight), TrimFunction},
        {"ltrim", 1, ends(kTrimLeft), TrimFunction},
        {"ltrim", 2, ends(kTrimLeft), TrimFunction},
        {"rtrim", 1, ends(kTrimRight), TrimFunction},
        {"rtrim", 2, ends(kTrimRight), TrimFunction},
        {"instr", 2, nullptr, InstrFunction},
        {"replace", 3, nullptr, ReplaceFunction},
        {SqliteBoundedLikeName.data(), 2, like, PatternFunction},
        {SqliteBoundedLikeName.data(), 3, like, PatternFunction},
        {SqliteBoundedGlobName.data(), 2, glob, PatternFunction},
    };
}

// Whether the library's own LIKE matches a blob as text; asked before the
// functions replace it.
bool LibraryLikeMatchesBlobs(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    bool matches = true;
    if (sqlite3_prepare_v2(db, "SELECT x'61' LIKE 'a'", -1, &stmt, nullptr) == SQLITE_OK && stmt &&
        sqlite3_step(stmt) == SQLITE_ROW)
        matches = sqlite3_column_int(stmt, 0) != 0;
    if (stmt) sqlite3_finalize(stmt);
    return matches;
}

// ---- the pattern operators of a statement

// A token of SQL text, as far as the operators need to tell: a word (a
// keyword or bare name), a text constant, or anything else (punctuation,
// numbers, quoted names, blobs, parameters), one character of punctuation
// at a time. Blanks and comments are skipped.
struct TSqlToken {
    enum TKind { Word, Text, Other, End } Kind = End;
    size_t Begin = 0;
    size_t End_ = 0;
};

bool IsSqlWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// The end of a quoted part that begins at at (the quote doubled inside it).
size_t QuotedEnd(std::string_view sql, size_t at, char close) {
    for (size_t i = at + 1; i < sql.size(); ++i)
        if (sql[i] == close) {
            if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
    return sql.size();
}

TSqlToken NextSqlToken(std::string_view sql, size_t at) {
    while (at < sql.size()) {
        const char c = sql[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            const size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(at, 2) == "/*") {
            const size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    if (at >= sql.size()) return {TSqlToken::End, sql.size(), sql.size()};
    const char c = sql[at];
    if (c == '\'') return {TSqlToken::Text, at, QuotedEnd(sql, at, '\'')};
    if (c == '"' || c == '`') return {TSqlToken::Other, at, QuotedEnd(sql, at, c)};
    if (c == '[') return {TSqlToken::Other, at, QuotedEnd(sql, at, ']')};
    // Parameters and numbers are no words.
    if (c == ':' || c == '@' || c == '$' || c == '#' || std::isdigit(static_cast<unsigned char>(c))) {
        size_t end = at + 1;
        while (end < sql.size() && (IsSqlWordChar(sql[end]) || sql[end] == '.')) ++end;
        return {TSqlToken::Other, at, end};
    }
    if (IsSqlWordChar(c)) {
        size_t end = at + 1;
        while (end < sql.size() && IsSqlWordChar(sql[end])) ++end;
        // A blob: x'..'.
        if (end == at + 1 && (c == 'x' || c == 'X') && end < sql.size() && sql[end] == '\'')
            return {TSqlToken::Other, at, QuotedEnd(sql, end, '\'')};
        return {TSqlToken::Word, at, end};
    }
    return {TSqlToken::Other, at, at + 1};
}

bool IsSqlWord(std::string_view sql, const TSqlToken& token, std::string_view word) {
    return token.Kind == TSqlToken::Word && SameText(sql.substr(token.Begin, token.End_ - token.Begin), word);
}

// Words after which the operand before them has ended: what binds less
// tightly than LIKE or as tightly, and what ends an expression.
constexpr std::string_view kOperandEndWords[] = {
    "AND",   "OR",     "NOT",   "IS",     "IN",        "BETWEEN", "ISNULL", "NOTNULL", "LIKE",   "GLOB",
    "THEN",  "WHEN",   "ELSE",  "END",    "FROM",      "WHERE",   "GROUP",  "ORDER",   "HAVING", "LIMIT",
    "OFFSET", "UNION", "EXCEPT", "INTERSECT", "WINDOW", "AS",     "ASC",    "DESC",    "ON",     "USING",
    "JOIN",  "INNER",  "LEFT",  "CROSS",  "NATURAL"};

bool EndsOperand(std::string_view sql, const TSqlToken& token) {
    if (token.Kind == TSqlToken::End) return true;
    if (token.Kind == TSqlToken::Other)
        return token.End_ == token.Begin + 1 && std::string_view("),;=!").find(sql[token.Begin]) != std::string_view::npos;
    return token.Kind == TSqlToken::Word &&
           std::any_of(std::begin(kOperandEndWords), std::end(kOperandEndWords),
                       [&](std::string_view word) { return IsSqlWord(sql, token, word); });
}

// Whether the text constant (quotes included) is a pattern whose matching
// costs no more than its length: no wildcard but a run of "all" at its end.
bool IsPrefixPattern(std::string_view quoted, bool glob) {
    std::string pattern;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        pattern += quoted[i];
        if (quoted[i] == '\'') ++i;
    }
    const char all = glob ? '*' : '%';
    const size_t end = pattern.find_last_not_of(all);
    const std::string_view fixed = std::string_view(pattern).substr(0, end == std::string::npos ? 0 : end + 1);
    return fixed.find_first_of(glob ? "*?[" : "%_") == std::string_view::npos;
}

} // namespace

std::string BoundSqlitePatternOperators(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    size_t copied = 0;
    TSqlToken before;
    for (TSqlToken token = NextSqlToken(sql, 0); token.Kind != TSqlToken::End;
         before = token, token = NextSqlToken(sql, token.End_)) {
        if (token.Kind != TSqlToken::Word) continue;
        for (const std::string_view own : {SqliteBoundedLikeName, SqliteBoundedGlobName})
            if (IsSqlWord(sql, token, own))
                throw EZeDbException(Format(SqliteOperatorDeniedFormat, {AnsiUpperCase(own)}));
        const bool like = IsSqlWord(sql, token, "LIKE");
        const bool glob = IsSqlWord(sql, token, "GLOB");
        // (A name after a point is a column's.)
        if ((!like && !glob) || (before.Kind == TSqlToken::Other && sql[before.Begin] == '.')) continue;
        // The pattern: the first argument of a call, the right operand of an operator.
        TSqlToken pattern = NextSqlToken(sql, token.End_);
        const bool call = pattern.Kind == TSqlToken::Other && sql[pattern.Begin] == '(';
        if (call) pattern = NextSqlToken(sql, pattern.End_);
        const TSqlToken after = NextSqlToken(sql, pattern.End_);
        const bool patternEnds = call ? after.Kind == TSqlToken::Other && sql[after.Begin] == ','
                                      : EndsOperand(sql, after);
        if (pattern.Kind == TSqlToken::Text && patternEnds &&
            IsPrefixPattern(sql.substr(pattern.Begin, pattern.End_ - pattern.Begin), glob))
            continue;
        out.append(sql.substr(copied, token.Begin - copied));
        out.append(like ? SqliteBoundedLikeName : SqliteBoundedGlobName);
        copied = token.End_;
    }
    out.append(sql.substr(copied));
    return out;
}

void RegisterSqliteBoundedFunctions(sqlite3* db) noexcept {
    try {
        for (const TBoundedFunction& function : BoundedFunctions(LibraryLikeMatchesBlobs(db))) {
            const int result = sqlite3_create_function_v2(db, function.Name, function.Arguments, kFunctionFlags,
                                                          const_cast<void*>(function.Data), function.Function);
            if (result != SQLITE_OK) {
                LogErrorFmt("SQLite: function %s could not be registered (%d)", {function.Name, result});
                return;
            }
        }
    } catch (const std::exception& e) {
        LogException(e, "RegisterSqliteBoundedFunctions");
    }
}

} // namespace korvo
