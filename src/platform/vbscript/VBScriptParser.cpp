// The VBScript lexer and recursive-descent parser (see VBScriptParser.h).
// Statements end at a line break or ":"; " _" at a line's end continues it.
// Names of procedures are resolved to frame slots when the procedure ends.
#include "platform/vbscript/VBScriptParser.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/CodePages.h"
#include "platform/DateTime.h"

namespace korvo::vbscript {

namespace {

// Eos is a line break or a ":"; End stands once, as the last token of the list.
enum class TTokKind : uint8_t { Ident, Number, String, Date, Punct, Eos, End };

struct TToken {
    TTokKind Kind = TTokKind::End;
    std::string Text;   // punctuation, identifier as written
    std::string Folded; // identifier in lower case
    Variant Value;
    // The value of a Number, String or Date token, already converted by the lexer.
    TPos Pos;
    // InlineBlock needs this to tell a ":", after which a single-line If goes on, from the line
    // break that ends it.
    bool Newline = false;    // an end of statement that is a line break
    // Blanks carry meaning in a few places: "a.b" is a member of a, while in "f .b" the member
    // belongs to the With object and is an argument of f.
    bool SpaceBefore = false;
};

bool VbsIdentStart(char c) {
    // Bytes from 0x80 up are taken as letters, so names in other alphabets pass. An underscore or
    // a digit can follow but not start a name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}
bool VbsIdentPart(char c) { return VbsIdentStart(c) || c == '_' || (c >= '0' && c <= '9'); }

// Names are compared in this form throughout, which is what makes the language ignore case.
std::string FoldName(const std::string& name) { return AnsiLowerCase(name); }

class TVbsLexer {
public:
    explicit TVbsLexer(const std::string& text) : s_(text) {}

    // Turns the whole text into tokens at once. The list ends with an End token, which the parser
    // relies on: its Peek and Next stay on the last token and do not run past it.
    std::vector<TToken> Run() {
        std::vector<TToken> out;
        for (;;) {
            bool space = SkipBlanks();
            TToken t;
            // The position is taken after the blanks, so errors point at the token itself.
            t.Pos = Here();
            t.SpaceBefore = space;
            if (at_ >= s_.size()) {
                t.Kind = TTokKind::End;
                out.push_back(std::move(t));
                return out;
            }
            const char c = s_[at_];
            if (c == '\n' || c == ':') {
                t.Kind = TTokKind::Eos;
                t.Newline = c == '\n';
                Advance();
                out.push_back(std::move(t));
                continue;
            }
            if (c == '\'') {
                // The line break is left in place, so it still ends the statement in front of the
                // comment.
                SkipToLineEnd();
                continue;
            }
            if (VbsIdentStart(c)) {
                const size_t begin = at_;
                while (at_ < s_.size() && VbsIdentPart(s_[at_])) Advance();
                t.Text = s_.substr(begin, at_ - begin);
                t.Folded = FoldName(t.Text);
                // The test is made on the complete word, so Rem starts a comment but a name such
                // as "remark" does not.
                if (t.Folded == "rem") {
                    SkipToLineEnd();
                    continue;
                }
                t.Kind = TTokKind::Ident;
                out.push_back(std::move(t));
                continue;
            }
            // Between brackets any character but "]" and a line break may stand, so [my name] is
            // one identifier, stored without the brackets. This path has no test for Rem.
            if (c == '[') {
                Advance();
                const size_t begin = at_;
                while (at_ < s_.size() && s_[at_] != ']' && s_[at_] != '\n') Advance();
                if (at_ >= s_.size() || s_[at_] != ']') Raise(ErrExpectedIdentifier, t.Pos);
                t.Text = s_.substr(begin, at_ - begin);
                t.Folded = FoldName(t.Text);
                Advance();
                t.Kind = TTokKind::Ident;
                out.push_back(std::move(t));
                continue;
            }
            // A point before a digit starts a number unless it directly follows an identifier. So
            // "x = .5" and "f .5" hold the number 0.5, and a point that touches the name before it
            // stays punctuation.
            if ((c >= '0' && c <= '9') || (c == '.' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9' &&
                                           (out.empty() || space || out.back().Kind != TTokKind::Ident))) {
                t.Kind = TTokKind::Number;
                t.Value = Number();
                out.push_back(std::move(t));
                continue;
            }
            // This must come before the punctuation, or the "&" of &HFF would be read as the
            // joining operator.
            if (c == '&' && at_ + 1 < s_.size() && (s_[at_ + 1] == 'h' || s_[at_ + 1] == 'H' || s_[at_ + 1] == 'o' ||
                                                    s_[at_ + 1] == 'O')) {
                t.Kind = TTokKind::Number;
                t.Value = Radix(t.Pos);
                out.push_back(std::move(t));
                continue;
            }
            if (c == '"') {
                t.Kind = TTokKind::String;
                t.Value = Variant(Quoted(t.Pos));
                out.push_back(std::move(t));
                continue;
            }
            if (c == '#') {
                t.Kind = TTokKind::Date;
                t.Value = DateLiteral(t.Pos);
                out.push_back(std::move(t));
                continue;
            }
            // Two-character operators are tried before single ones, or "<=" would become "<" and
            // "=".
            static const char* const pairs[] = {"<>", "<=", ">=", "=<", "=>"};
            t.Kind = TTokKind::Punct;
            for (const char* p : pairs)
                if (s_.compare(at_, 2, p) == 0) t.Text = p;
            // The parser knows just the usual spellings. The replacement has the same length, so
            // the count of characters to advance stays right.
            if (t.Text == "=<") t.Text = "<=";
            if (t.Text == "=>") t.Text = ">=";
            if (t.Text.empty()) {
                // Any character that starts no token and is not in this list is a syntax error.
                if (std::string("()=,.<>+-*/\\^&").find(c) == std::string::npos) Raise(ErrSyntax, t.Pos);
                t.Text = std::string(1, c);
            }
            for (size_t i = 0; i < t.Text.size() && i < 2; ++i) Advance();
            out.push_back(std::move(t));
        }
    }

private:
    // Lines count from 1 and columns from 0.
    TPos Here() const { return TPos{line_, static_cast<int32_t>(at_ - lineStart_)}; }

    // Line numbers are kept here alone, so a line break must be passed through this method. The
    // loops that raise at_ directly all stop before a line break.
    void Advance() {
        if (s_[at_] == '\n') {
            ++line_;
            lineStart_ = at_ + 1;
        }
        ++at_;
    }

    void SkipToLineEnd() {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
    }

    // Blanks and line continuations; true when something was skipped.
    bool SkipBlanks() {
        const size_t begin = at_;
        for (;;) {
            while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
            // The underscore must follow a blank, which at_ > begin proves. In "a_" it is part of
            // the name and is not seen here.
            if (at_ < s_.size() && s_[at_] == '_' && at_ > begin) {
                size_t p = at_ + 1;
                while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\r')) ++p;
                // Nothing but blanks may stand between the underscore and the line break.
                // Otherwise it is no continuation, and Run raises a syntax error at the
                // underscore.
                if (p < s_.size() && s_[p] == '\n') {
                    // Jumps to the line break and lets Advance pass it, so that the line count
                    // stays right. The loop then goes on with the blanks of the next line.
                    at_ = p;
                    Advance();
                    continue;
                }
            }
            return at_ > begin;
        }
    }

    Variant Number() {
        const size_t begin = at_;
        bool real = false;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        if (at_ < s_.size() && s_[at_] == '.') {
            real = true;
            ++at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            size_t p = at_ + 1;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
            // The "e" belongs to the number just when digits follow, with or without a sign.
            // "1else" therefore gives the number 1 and the word "else".
            if (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') {
                real = true;
                at_ = p;
                while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            }
        }
        const std::string text = s_.substr(begin, at_ - begin);
        const double value = std::strtod(text.c_str(), nullptr);
        // A number without point or exponent gets the smallest type that holds it: 32767 is an
        // Integer, 32768 a Long and 2147483648 a Double. "1.0" is a Double because of its point.
        if (!real && value <= 32767) return Variant(static_cast<int16_t>(value));
        if (!real && value <= 2147483647.0) return Variant(static_cast<int32_t>(value));
        return Variant(value);
    }

    Variant Radix(const TPos& pos) {
        const bool hex = s_[at_ + 1] == 'h' || s_[at_ + 1] == 'H';
        // Steps over the "&" and the letter, which the caller has already checked.
        at_ += 2;
        uint64_t value = 0;
        size_t digits = 0;
        for (; at_ < s_.size(); ++at_, ++digits) {
            const char c = s_[at_];
            // Minus one marks a character that is no digit of this base and ends the number, as an
            // 8 does in octal.
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0 || (!hex && d > 7)) break;
            value = value * (hex ? 16 : 8) + static_cast<uint64_t>(d);
            // Checked after each digit, so the 64-bit value cannot wrap before the limit of 32
            // bits is noticed.
            if (value > 0xFFFFFFFFull) Raise(ErrOverflow, pos);
        }
        if (digits == 0) Raise(ErrSyntax, pos);
        if (at_ < s_.size() && s_[at_] == '&') ++at_;
        // The bits are taken as a signed number of the smaller size that holds them: &HFFFF is the
        // Integer -1, &H10000 the Long 65536 and &HFFFFFFFF the Long -1.
        if (value <= 0xFFFF) return Variant(static_cast<int16_t>(static_cast<uint16_t>(value)));
        return Variant(static_cast<int32_t>(static_cast<uint32_t>(value)));
    }

    std::string Quoted(const TPos& pos) {
        ++at_;
        std::string text;
        for (;;) {
            // A string cannot run over a line break. The error points at the opening quote, where
            // the mistake is easier to find than at the line's end.
            if (at_ >= s_.size() || s_[at_] == '\n') Raise(ErrUnterminatedString, pos);
            if (s_[at_] == '"') {
                // Two quotes in a row stand for one inside the text, so "a""b" gives a, a quote
                // and b. A single quote ends the string.
                if (at_ + 1 < s_.size() && s_[at_ + 1] == '"') {
                    text += '"';
                    at_ += 2;
                    continue;
                }
                ++at_;
                return text;
            }
            text += s_[at_++];
        }
    }

    // #m/d/yyyy#, #yyyy-mm-dd#, either with an optional h:mm[:ss].
    Variant DateLiteral(const TPos& pos) {
        ++at_;
        const size_t end = s_.find('#', at_);
        // The closing "#" must be on the same line. When no line break follows, find gives the
        // largest size value, which is not below end.
        if (end == std::string::npos || s_.find('\n', at_) < end) Raise(ErrSyntax, pos);
        const std::string text = s_.substr(at_, end - at_);
        at_ = end + 1;
        int a = 0, b = 0, c = 0, h = 0, m = 0, sec = 0;
        char sep1 = 0, sep2 = 0;
        int used = 0;
        TDateTime date = 0;
        // The %n stores how many characters the date took and is not counted in the result, so 5
        // means that all three numbers and both separators were read. The two separators must
        // agree.
        if (std::sscanf(text.c_str(), " %d%c%d%c%d%n", &a, &sep1, &b, &sep2, &c, &used) == 5 && sep1 == sep2 &&
            (sep1 == '/' || sep1 == '-')) {
            // A first number above 31 can be no month or day, so it is the year. #2024-03-05#
            // gives year 2024, month 3, day 5, and #3/5/2024# gives month 3, day 5.
            const bool iso = a > 31;
            if (!TryEncodeDate(iso ? a : c, iso ? b : a, iso ? c : b, date)) Raise(ErrSyntax, pos);
            const std::string rest = text.substr(static_cast<size_t>(used));
            // Without at least hours and minutes the date stays at midnight.
            if (std::sscanf(rest.c_str(), " %d:%d:%d", &h, &m, &sec) >= 2) {
                if (h > 23 || m > 59 || sec > 59) Raise(ErrSyntax, pos);
                // The time is a fraction of a day: 18:00 is 64800 seconds, which adds 0.75.
                date += (h * 3600 + m * 60 + sec) / 86400.0;
            }
        } else if (std::sscanf(text.c_str(), " %d:%d:%d", &h, &m, &sec) >= 2 && h <= 23 && m <= 59 && sec <= 59) {
            // A time alone has a day part of zero.
            date = (h * 3600 + m * 60 + sec) / 86400.0;
        } else {
            Raise(ErrSyntax, pos);
        }
        return Variant::FromDate(date);
    }

    // A reference and no copy, so the text must outlive the lexer; ParseProgram keeps both in one
    // call.
    const std::string& s_;
    size_t at_ = 0;
    uint32_t line_ = 1;
    size_t lineStart_ = 0;
};

// Names of a procedure being parsed.
struct TProcScope {
    TProcedure* Proc = nullptr;
    // Slot numbers by lower-case name: the parameters, the names of Dim and Const and, in a
    // function, its own name for the result.
    std::unordered_map<std::string, int32_t> Locals;
    // Plain pointers to nodes that the syntax tree owns. They stay valid while the tree is being
    // built, because moving a unique_ptr does not move the node itself.
    std::vector<TExpr*> Names;
    std::vector<TExpr*> CalledNames; // names written with arguments
};

class TVbsParser {
public:
    explicit TVbsParser(std::vector<TToken> tokens) : t_(std::move(tokens)) {}

    TProgram Run() {
        SkipEos();
        while (Peek().Kind != TTokKind::End) {
            TopStatement();
            EndStatement();
        }
        return std::move(program_);
    }

private:
    // --- tokens ---
    const TToken& Peek(size_t ahead = 0) const { return t_[std::min(at_ + ahead, t_.size() - 1)]; }
    // Does not go past the last token, so at the end it returns End again and again. The reference
    // stays good after further calls, since the token list does not change during parsing.
    const TToken& Next() {
        const TToken& tok = t_[at_];
        if (at_ + 1 < t_.size()) ++at_;
        return tok;
    }
    // The word must be given in lower case, because it is compared with the folded text.
    bool IsWord(const char* word, size_t ahead = 0) const {
        const TToken& tok = Peek(ahead);
        return tok.Kind == TTokKind::Ident && tok.Folded == word;
    }
    bool IsPunct(const char* p, size_t ahead = 0) const {
        const TToken& tok = Peek(ahead);
        return tok.Kind == TTokKind::Punct && tok.Text == p;
    }
    bool AcceptWord(const char* word) {
        if (!IsWord(word)) return false;
        Next();
        return true;
    }
    bool AcceptPunct(const char* p) {
        if (!IsPunct(p)) return false;
        Next();
        return true;
    }
    void ExpectWord(const char* word, int32_t error) {
        if (!AcceptWord(word)) Raise(error, Peek().Pos);
    }
    void ExpectPunct(const char* p, int32_t error) {
        if (!AcceptPunct(p)) Raise(error, Peek().Pos);
    }
    bool AtEos() const { return Peek().Kind == TTokKind::Eos || Peek().Kind == TTokKind::End; }
    void SkipEos() {
        while (Peek().Kind == TTokKind::Eos) Next();
    }
    void EndStatement() {
        // A statement must be followed by a line break, a ":" or the end of the text; anything
        // left over is reported where it stands.
        if (!AtEos()) Raise(ErrExpectedEndOfStatement, Peek().Pos);
        SkipEos();
    }
    std::string Identifier() {
        // Reserved words cannot name variables, procedures or parameters. Member names do not come
        // through here, so obj.Select is allowed.
        if (Peek().Kind != TTokKind::Ident || IsReserved(Peek().Folded)) Raise(ErrExpectedIdentifier, Peek().Pos);
        return Next().Text;
    }

    static bool IsReserved(const std::string& word) {
        static const char* const words[] = {
            "and", "byref", "byval", "call", "case", "const", "dim", "do", "each", "else", "elseif", "empty",
            "end", "eqv", "exit", "false", "for", "function", "if", "imp", "in", "is", "loop", "mod", "new",
            "next", "not", "nothing", "null", "on", "option", "or", "preserve", "private", "public", "redim",
            "select", "set", "sub", "then", "to", "true", "until", "wend", "while", "with", "xor"};
        return std::find_if(std::begin(words), std::end(words), [&](const char* w) { return word == w; }) !=
               std::end(words);
    }

    struct TNestGuard {
        explicit TNestGuard(TVbsParser& p) : p_(p) {
            // Each level of nesting uses native stack, so deep input must end in an error before
            // that stack is gone. The destructor counts down again, also when a parse method
            // leaves early.
            if (++p_.depth_ > MaxNesting) Raise(ErrOutOfStack, p_.Peek().Pos);
        }
        ~TNestGuard() { --p_.depth_; }
        TVbsParser& p_;
    };

    // --- names ---
    TExprPtr NameExpr(const std::string& name, const TPos& pos) {
        auto e = std::make_unique<TExpr>();
        e->Kind = TExprKind::Name;
        e->Name = name;
        e->Folded = FoldName(name);
        e->Pos = pos;
        // Inside a procedure each name is noted, and ResolveScope gives it a slot at the end. At
        // the top level there is no scope, so the name carries no slot.
        if (scope_) scope_->Names.push_back(e.get());
        return e;
    }

    void Declare(const std::string& name, const TPos& pos) {
        const std::string folded = FoldName(name);
        // The scope decides where a name goes: inside a procedure it takes the next frame slot,
        // outside it joins the globals. Either way a second declaration of the same name is an
        // error.
        if (scope_) {
            if (scope_->Locals.count(folded)) Raise(ErrRedefined, pos);
            scope_->Locals[folded] = scope_->Proc->SlotCount++;
            return;
        }
        if (std::find(program_.Globals.begin(), program_.Globals.end(), folded) != program_.Globals.end())
            Raise(ErrRedefined, pos);
        program_.Globals.push_back(folded);
    }

    // Locals to slots; other names keep an implicit local as fallback.
    void ResolveScope() {
        TProcScope& s = *scope_;
        // Undeclared names share one slot per name, so every use of such a name in the procedure
        // means the same variable.
        std::unordered_map<std::string, int32_t> implicit;
        for (TExpr* name : s.Names) {
            // In a function its own name means two things: with arguments it is a recursive call,
            // otherwise the result variable. In "F = F(n - 1)" the first F gets the result slot
            // and the second is left without one.
            const bool selfCall = s.Proc->IsFunction && name->Folded == s.Proc->Folded &&
                                  std::find(s.CalledNames.begin(), s.CalledNames.end(), name) != s.CalledNames.end();
            if (selfCall) continue;
            const auto local = s.Locals.find(name->Folded);
            if (local != s.Locals.end()) {
                name->Slot = local->second;
                continue;
            }
            auto [it, added] = implicit.emplace(name->Folded, 0);
            if (added) it->second = s.Proc->SlotCount++;
            // This is stored as a fallback and not as the slot, because while parsing it is not
            // known whether the name belongs to a global or a procedure.
            name->Fallback = it->second;
        }
    }

    // --- statements ---
    void TopStatement() {
        if (IsWord("option")) {
            Next();
            ExpectWord("explicit", ErrSyntax);
            program_.OptionExplicit = true;
            return;
        }
        // Looks past Public or Private to see whether a procedure follows, before anything is
        // consumed.
        size_t ahead = 0;
        if (IsWord("public") || IsWord("private")) ahead = 1;
        if (IsWord("sub", ahead) || IsWord("function", ahead)) {
            // Drops the modifier, so that Procedure starts at the word Sub or Function.
            at_ += ahead;
            Procedure();
            return;
        }
        if (ahead) {
            Next();
            DimList();
            return;
        }
        program_.Code.push_back(Statement());
    }

    void Procedure() {
        auto proc = std::make_unique<TProcedure>();
        proc->Pos = Peek().Pos;
        proc->IsFunction = Next().Folded == "function";
        proc->Name = Identifier();
        proc->Folded = FoldName(proc->Name);
        for (const auto& other : program_.Procedures)
            if (other->Folded == proc->Folded) Raise(ErrRedefined, proc->Pos);
        TProcScope scope;
        scope.Proc = proc.get();
        // From here on NameExpr and Declare work for this procedure. The pointer refers to a local
        // variable, so it must be cleared before the method returns.
        scope_ = &scope;
        if (AcceptPunct("(")) {
            while (!IsPunct(")")) {
                TParam param;
                if (AcceptWord("byval")) param.ByVal = true;
                else AcceptWord("byref");
                const TPos pos = Peek().Pos;
                param.Name = Identifier();
                // Empty parentheses behind a parameter name are accepted and leave no mark on the
                // parameter.
                if (AcceptPunct("(")) ExpectPunct(")", ErrExpectedRParen);
                // Parameters are declared before anything else, so they take the first slots in
                // their order.
                Declare(param.Name, pos);
                proc->Params.push_back(std::move(param));
                if (!AcceptPunct(",")) break;
            }
            ExpectPunct(")", ErrExpectedRParen);
        }
        if (proc->IsFunction) {
            // A function's name is a local variable for its result, so a parameter cannot bear it.
            // As the name is entered before the body is parsed, a Dim of it in there is refused as
            // well.
            if (scope.Locals.count(proc->Folded)) Raise(ErrRedefined, proc->Pos);
            proc->ResultSlot = proc->SlotCount++;
            scope.Locals[proc->Folded] = proc->ResultSlot;
        }
        EndStatement();
        proc->Body = Block({proc->IsFunction ? "end function" : "end sub"});
        // Block stops in front of the closing words, so both of them, End and Sub or Function, are
        // consumed here.
        Next();
        Next();
        // Names can be resolved just now, when all declarations of the body are known. A variable
        // used above its Dim thus gets the same slot as below it.
        ResolveScope();
        scope_ = nullptr;
        program_.Procedures.push_back(std::move(proc));
    }

    // Whether the statement here starts with one of the words ("end if").
    bool AtTerminator(const std::vector<const char*>& words) const {
        for (const char* w : words) {
            const std::string word(w);
            // A terminator with a blank stands for two tokens: "end if" needs "end" here and "if"
            // right after it, so another "end" does not close the block.
            const size_t space = word.find(' ');
            if (space == std::string::npos) {
                if (IsWord(w)) return true;
            } else if (IsWord(word.substr(0, space).c_str()) && IsWord(word.substr(space + 1).c_str(), 1)) {
                return true;
            }
        }
        return false;
    }

    // Reads statements until a terminator and leaves that in place, so the caller can see which
    // one it was and consume it.
    TBlock Block(const std::vector<const char*>& terminators) {
        TNestGuard guard(*this);
        TBlock block;
        SkipEos();
        while (!AtTerminator(terminators)) {
            // Without this check a block that is not closed would loop to the end of the text and
            // fail with a less fitting error.
            if (Peek().Kind == TTokKind::End) Raise(ErrExpectedEnd, Peek().Pos);
            // Procedures and Option belong to the top level and are refused inside a block.
            if (IsWord("sub") || IsWord("function") || IsWord("option")) Raise(ErrSyntax, Peek().Pos);
            block.push_back(Statement());
            EndStatement();
        }
        return block;
    }

    TStmtPtr NewStmt(TStmtKind kind, const TPos& pos) {
        auto s = std::make_unique<TStmt>();
        s->Kind = kind;
        s->Pos = pos;
        return s;
    }

    TStmtPtr Statement() {
        TNestGuard guard(*this);
        // The reference stays usable after Next, because tokens are not moved while parsing.
        const TToken& tok = Peek();
        const TPos pos = tok.Pos;
        if (tok.Kind == TTokKind::Ident) {
            const std::string& w = tok.Folded;
            if (w == "dim") {
                Next();
                return DimList();
            }
            if (w == "const") {
                Next();
                return ConstList(pos);
            }
            // From here on each method consumes its own keyword and takes the position from it.
            // Dim, Const, Set and Call are consumed in this method instead.
            if (w == "redim") return ReDim();
            if (w == "if") return If();
            if (w == "select") return Select();
            if (w == "for") return For();
            if (w == "do") return Do();
            if (w == "while") return While();
            if (w == "with") return With();
            if (w == "exit") return Exit();
            if (w == "on") return OnError();
            if (w == "set") {
                Next();
                auto s = NewStmt(TStmtKind::Set, pos);
                // The target is read by Postfix and not by Expression, which would take the "="
                // for a comparison.
                s->Target = Postfix();
                ExpectPunct("=", ErrExpectedEqual);
                s->Value = Expression();
                return s;
            }
            if (w == "call") {
                Next();
                auto s = NewStmt(TStmtKind::Call, pos);
                s->Target = Postfix();
                return s;
            }
        }
        // A reserved word that starts no statement, such as a stray Loop or Next, also gets here
        // and fails in Primary with ErrExpectedExpression.
        return AssignOrCall();
    }

    // Tells whether the token behind a name can be the first argument of a call without
    // parentheses, as in "f x, 1".
    bool StartsExpression() const {
        const TToken& tok = Peek();
        switch (tok.Kind) {
        case TTokKind::Ident:
            return !IsReserved(tok.Folded) || tok.Folded == "not" || tok.Folded == "nothing" || tok.Folded == "new" ||
                   tok.Folded == "empty" || tok.Folded == "null" || tok.Folded == "true" || tok.Folded == "false";
        case TTokKind::Number:
        case TTokKind::String:
        case TTokKind::Date:
            return true;
        case TTokKind::Punct:
            // A point needs a blank before it to start an argument: "f .x" passes a member of the
            // With object.
            return tok.Text == "(" || tok.Text == "-" || tok.Text == "+" || (tok.Text == "." && tok.SpaceBefore);
        default:
            return false;
        }
    }

    TStmtPtr AssignOrCall() {
        const TPos pos = Peek().Pos;
        // Stops before "=", so the sign that follows is an assignment. Any later "=" on the right
        // side is a comparison: "a = b = c" stores the result of b = c in a.
        TExprPtr left = Postfix();
        if (AcceptPunct("=")) {
            auto s = NewStmt(TStmtKind::Assign, pos);
            s->Target = std::move(left);
            s->Value = Expression();
            return s;
        }
        auto s = NewStmt(TStmtKind::Call, pos);
        // Postfix has read "f (a)" as a complete call, and the comma shows that it was just the
        // first argument. The call is taken apart and built again with all of them.
        if (IsPunct(",") && left->Kind == TExprKind::Call && left->Args.size() == 1) {
            // "f (a), b": the parentheses belong to the first argument.
            TExprPtr first = std::move(left->Args[0]);
            first->Parens = true;
            left = std::move(left->Left);
            auto call = CallNode(std::move(left), pos);
            call->Args.push_back(std::move(first));
            while (AcceptPunct(",")) call->Args.push_back(Argument());
            s->Target = std::move(call);
            return s;
        }
        if (!AtEos() && !IsWord("else") && StartsExpression()) {
            auto call = CallNode(std::move(left), pos);
            call->Args.push_back(Argument());
            while (AcceptPunct(",")) call->Args.push_back(Argument());
            s->Target = std::move(call);
            return s;
        }
        // A bare value or the result of an operator, such as "5" or "(a + b)", is no statement. A
        // name or member alone is a call without arguments.
        if (left->Kind == TExprKind::Literal || left->Kind == TExprKind::Unary || left->Kind == TExprKind::Binary)
            Raise(ErrExpectedEndOfStatement, Peek().Pos);
        s->Target = std::move(left);
        return s;
    }

    TExprPtr CallNode(TExprPtr target, const TPos& pos) {
        // Noted before the pointer is moved into the call, so that ResolveScope can tell F(x) from
        // a plain F.
        if (scope_ && target->Kind == TExprKind::Name) scope_->CalledNames.push_back(target.get());
        auto call = std::make_unique<TExpr>();
        call->Kind = TExprKind::Call;
        call->Pos = pos;
        call->Left = std::move(target);
        return call;
    }

    TStmtPtr DimList() {
        auto s = NewStmt(TStmtKind::Dim, Peek().Pos);
        do {
            const TPos pos = Peek().Pos;
            TDimItem item;
            const std::string name = Identifier();
            Declare(name, pos);
            item.Target = NameExpr(name, pos);
            if (AcceptPunct("(")) {
                // "Dim a()" sets this flag with no bounds, which sets it apart from both "Dim a"
                // and "Dim a(5)".
                item.Array = true;
                while (!IsPunct(")")) {
                    item.Bounds.push_back(Expression());
                    if (!AcceptPunct(",")) break;
                }
                ExpectPunct(")", ErrExpectedRParen);
            }
            s->Dims.push_back(std::move(item));
        } while (AcceptPunct(","));
        return s;
    }

    TStmtPtr ConstList(const TPos& pos) {
        // Constants become variables assigned in place, in a block of assignments.
        auto s = NewStmt(TStmtKind::If, pos);
        TBranch branch;
        // A new node with just a value serves as a literal, as in the method Literal. The
        // condition is True, so the assignments run whenever the statement is reached.
        auto truth = std::make_unique<TExpr>();
        truth->Value = Variant(true);
        branch.Condition = std::move(truth);
        do {
            const TPos at = Peek().Pos;
            const std::string name = Identifier();
            Declare(name, at);
            auto assign = NewStmt(TStmtKind::Assign, at);
            assign->Target = NameExpr(name, at);
            ExpectPunct("=", ErrExpectedEqual);
            assign->Value = Expression();
            branch.Body.push_back(std::move(assign));
        } while (AcceptPunct(","));
        s->Branches.push_back(std::move(branch));
        return s;
    }

    TStmtPtr ReDim() {
        auto s = NewStmt(TStmtKind::ReDim, Next().Pos);
        s->Preserve = AcceptWord("preserve");
        do {
            const TPos pos = Peek().Pos;
            TDimItem item;
            item.Array = true;
            // The name is not declared here, so ReDim works on a variable that exists already as
            // well as on one not yet mentioned.
            item.Target = NameExpr(Identifier(), pos);
            ExpectPunct("(", ErrExpectedLParen);
            // At least one bound is required, unlike in Dim, where the parentheses may be empty.
            do item.Bounds.push_back(Expression());
            while (AcceptPunct(","));
            ExpectPunct(")", ErrExpectedRParen);
            s->Dims.push_back(std::move(item));
        } while (AcceptPunct(","));
        return s;
    }

    // Statements of a single-line If up to the line's end or the word Else.
    TBlock InlineBlock() {
        TBlock block;
        for (;;) {
            block.push_back(Statement());
            // Just a ":" leads on to another statement of the same If. A line break is left for
            // the caller, whose EndStatement needs it.
            if (Peek().Kind == TTokKind::Eos && !Peek().Newline) {
                Next();
                // Allows a ":" in front of Else, as in "If a Then b: Else c", and one at the very
                // end of the line.
                if (IsWord("else") || AtEos()) break;
                continue;
            }
            break;
        }
        return block;
    }

    TStmtPtr If() {
        auto s = NewStmt(TStmtKind::If, Next().Pos);
        TBranch first;
        first.Condition = Expression();
        ExpectWord("then", ErrExpectedThen);
        // What follows Then decides the form: a statement on the same line makes it a single-line
        // If, an end of statement makes it a block that needs End If.
        if (!AtEos()) {
            first.Body = InlineBlock();
            s->Branches.push_back(std::move(first));
            if (AcceptWord("else")) {
                TBranch other;
                other.Body = InlineBlock();
                // The branch for Else has no condition, and that is how it is told from the
                // others.
                s->Branches.push_back(std::move(other));
            }
            AcceptEndIfOnLine();
            return s;
        }
        first.Body = Block({"elseif", "else", "end if"});
        s->Branches.push_back(std::move(first));
        while (AcceptWord("elseif")) {
            TBranch branch;
            branch.Condition = Expression();
            ExpectWord("then", ErrExpectedThen);
            branch.Body = Block({"elseif", "else", "end if"});
            s->Branches.push_back(std::move(branch));
        }
        if (AcceptWord("else")) {
            TBranch other;
            // Behind Else just End If closes the block, so another ElseIf or Else there ends in an
            // error.
            other.Body = Block({"end if"});
            s->Branches.push_back(std::move(other));
        }
        ExpectWord("end", ErrExpectedEnd);
        ExpectWord("if", ErrSyntax);
        return s;
    }

    // Lets a single-line If close with End If on the same line, though it does not need one.
    void AcceptEndIfOnLine() {
        if (IsWord("end") && IsWord("if", 1)) {
            Next();
            Next();
        }
    }

    TStmtPtr Select() {
        auto s = NewStmt(TStmtKind::Select, Next().Pos);
        ExpectWord("case", ErrSyntax);
        s->Value = Expression();
        EndStatement();
        while (AcceptWord("case")) {
            TBranch branch;
            // Case Else is stored as a branch without items.
            if (!AcceptWord("else")) {
                do {
                    TCaseItem item;
                    if (AcceptWord("is")) {
                        item.IsCompare = true;
                        item.Compare = ComparisonOp(Next());
                    }
                    item.From = Expression();
                    // A range such as "1 To 5" fills both From and To. After Is there is a single
                    // operand, so To is not looked for.
                    if (!item.IsCompare && AcceptWord("to")) item.To = Expression();
                    branch.Items.push_back(std::move(item));
                } while (AcceptPunct(","));
            }
            // The next Case ends the body too, so control does not have to be closed branch by
            // branch; the loop above picks up that word.
            branch.Body = Block({"case", "end select"});
            s->Branches.push_back(std::move(branch));
        }
        ExpectWord("end", ErrExpectedEnd);
        ExpectWord("select", ErrSyntax);
        return s;
    }

    // Knows just the symbols; the operator Is is handled in Comparison. Any other token is a
    // syntax error, which matters for "Case Is" followed by something else.
    TOp ComparisonOp(const TToken& tok) {
        static const std::pair<const char*, TOp> ops[] = {{"=", TOp::Eq}, {"<>", TOp::Ne}, {"<", TOp::Lt},
                                                          {">", TOp::Gt}, {"<=", TOp::Le}, {">=", TOp::Ge}};
        if (tok.Kind == TTokKind::Punct)
            for (const auto& [text, op] : ops)
                if (tok.Text == text) return op;
        Raise(ErrSyntax, tok.Pos);
    }

    TStmtPtr For() {
        const TPos pos = Next().Pos;
        if (AcceptWord("each")) {
            auto s = NewStmt(TStmtKind::ForEach, pos);
            const TPos at = Peek().Pos;
            s->Target = NameExpr(Identifier(), at);
            ExpectWord("in", ErrSyntax);
            s->Value = Expression();
            EndStatement();
            s->Body = Block({"next"});
            Next();
            // The name behind Next is optional and is not compared with the loop variable.
            if (!AtEos()) Identifier();
            return s;
        }
        auto s = NewStmt(TStmtKind::For, pos);
        const TPos at = Peek().Pos;
        s->Target = NameExpr(Identifier(), at);
        ExpectPunct("=", ErrExpectedEqual);
        s->From = Expression();
        ExpectWord("to", ErrSyntax);
        s->To = Expression();
        // Without Step the pointer stays empty, and whoever runs the loop has to supply the
        // default.
        if (AcceptWord("step")) s->Step = Expression();
        EndStatement();
        s->Body = Block({"next"});
        Next();
        if (!AtEos()) Identifier();
        return s;
    }

    TStmtPtr Do() {
        auto s = NewStmt(TStmtKind::Do, Next().Pos);
        if (IsWord("while") || IsWord("until")) {
            s->Until = Next().Folded == "until";
            s->Value = Expression();
        }
        EndStatement();
        s->Body = Block({"loop"});
        Next();
        // A test at the bottom is read just when there was none at the top; with both,
        // EndStatement reports the second one. With neither, Value stays empty and the loop has no
        // condition.
        if (!s->Value && (IsWord("while") || IsWord("until"))) {
            // Tells that the body comes before the test, so it runs at least once.
            s->TestFirst = false;
            s->Until = Next().Folded == "until";
            s->Value = Expression();
        }
        return s;
    }

    TStmtPtr While() {
        auto s = NewStmt(TStmtKind::While, Next().Pos);
        s->Value = Expression();
        EndStatement();
        s->Body = Block({"wend"});
        Next();
        return s;
    }

    TStmtPtr With() {
        auto s = NewStmt(TStmtKind::With, Next().Pos);
        s->Value = Expression();
        EndStatement();
        // Inside the body a point with nothing in front of it refers to this object; Primary makes
        // a WithMember of it.
        s->Body = Block({"end with"});
        Next();
        Next();
        return s;
    }

    TStmtPtr Exit() {
        auto s = NewStmt(TStmtKind::Exit, Next().Pos);
        static const std::pair<const char*, TExitKind> kinds[] = {
            {"sub", TExitKind::Sub}, {"function", TExitKind::Function}, {"for", TExitKind::For}, {"do", TExitKind::Do}};
        for (const auto& [word, kind] : kinds)
            if (IsWord(word)) s->Exit = kind;
        // None means that no word of the table matched, so something other than Sub, Function, For
        // or Do follows Exit.
        if (s->Exit == TExitKind::None) Raise(ErrSyntax, Peek().Pos);
        const bool inProc = scope_ != nullptr;
        // Exit Sub is valid just in a Sub and Exit Function just in a Function; at the top level
        // both are refused.
        if ((s->Exit == TExitKind::Sub && (!inProc || scope_->Proc->IsFunction)) ||
            (s->Exit == TExitKind::Function && (!inProc || !scope_->Proc->IsFunction)))
            Raise(ErrSyntax, Peek().Pos);
        Next();
        return s;
    }

    TStmtPtr OnError() {
        const TPos pos = Next().Pos;
        ExpectWord("error", ErrSyntax);
        if (AcceptWord("resume")) {
            ExpectWord("next", ErrSyntax);
            return NewStmt(TStmtKind::OnErrorResume, pos);
        }
        ExpectWord("goto", ErrSyntax);
        // The number 0 is the one target allowed, since the language has no line labels to jump
        // to.
        if (Peek().Kind != TTokKind::Number || Peek().Value.AsInteger() != 0) Raise(ErrSyntax, Peek().Pos);
        Next();
        return NewStmt(TStmtKind::OnErrorGoto0, pos);
    }

    // --- expressions, loosest first ---
    TExprPtr Binary(TOp op, TExprPtr left, TExprPtr right, const TPos& pos) {
        auto e = std::make_unique<TExpr>();
        e->Kind = TExprKind::Binary;
        e->Op = op;
        e->Pos = pos;
        e->Left = std::move(left);
        e->Right = std::move(right);
        return e;
    }
    TExprPtr Unary(TOp op, TExprPtr operand, const TPos& pos) {
        auto e = std::make_unique<TExpr>();
        e->Kind = TExprKind::Unary;
        e->Op = op;
        e->Pos = pos;
        // The single operand sits in Left, and Right stays empty.
        e->Left = std::move(operand);
        return e;
    }

    TExprPtr Expression() {
        // Parentheses and arguments come back to this method, so counting here limits how deeply
        // expressions can nest.
        TNestGuard guard(*this);
        return WordLevel(0);
    }

    // Imp, Eqv, Xor, Or, And: left-associative word operators.
    TExprPtr WordLevel(int level) {
        static const std::pair<const char*, TOp> levels[] = {
            {"imp", TOp::Imp}, {"eqv", TOp::Eqv}, {"xor", TOp::Xor}, {"or", TOp::Or}, {"and", TOp::And}};
        // Each level asks the next one for its operands, so a later entry in the table binds
        // tighter. "a Or b And c" becomes a Or (b And c). Behind the last entry comes Not.
        if (level == 5) return NotLevel();
        TExprPtr left = WordLevel(level + 1);
        while (IsWord(levels[level].first)) {
            const TPos pos = Next().Pos;
            left = Binary(levels[level].second, std::move(left), WordLevel(level + 1), pos);
        }
        return left;
    }

    TExprPtr NotLevel() {
        if (IsWord("not")) {
            // Not calls itself without passing through Expression, so a long row of Nots needs its
            // own guard.
            TNestGuard guard(*this);
            const TPos pos = Next().Pos;
            // The operand includes a whole comparison, so "Not a = b" means Not (a = b).
            return Unary(TOp::Not, NotLevel(), pos);
        }
        return Comparison();
    }

    TExprPtr Comparison() {
        TExprPtr left = ConcatLevel();
        for (;;) {
            const TToken& tok = Peek();
            TOp op;
            if (IsWord("is")) op = TOp::Is;
            else if (tok.Kind == TTokKind::Punct && (tok.Text == "=" || tok.Text == "<>" || tok.Text == "<" ||
                                                     tok.Text == ">" || tok.Text == "<=" || tok.Text == ">="))
                op = ComparisonOp(tok);
            else return left;
            const TPos pos = Next().Pos;
            // Comparisons group from the left: "a = b = c" inside an expression compares the
            // result of a = b with c.
            left = Binary(op, std::move(left), ConcatLevel(), pos);
        }
    }

    TExprPtr ConcatLevel() {
        TExprPtr left = Additive();
        // Joining binds looser than adding, so "x" & 1 + 2 adds first and gives "x3".
        while (IsPunct("&")) {
            const TPos pos = Next().Pos;
            left = Binary(TOp::Concat, std::move(left), Additive(), pos);
        }
        return left;
    }

    TExprPtr Additive() {
        TExprPtr left = ModLevel();
        while (IsPunct("+") || IsPunct("-")) {
            const TOp op = Peek().Text == "+" ? TOp::Add : TOp::Sub;
            const TPos pos = Next().Pos;
            left = Binary(op, std::move(left), ModLevel(), pos);
        }
        return left;
    }

    TExprPtr ModLevel() {
        TExprPtr left = IntDivLevel();
        while (IsWord("mod")) {
            const TPos pos = Next().Pos;
            left = Binary(TOp::Mod, std::move(left), IntDivLevel(), pos);
        }
        return left;
    }

    TExprPtr IntDivLevel() {
        TExprPtr left = Multiplicative();
        while (IsPunct("\\")) {
            const TPos pos = Next().Pos;
            left = Binary(TOp::IntDiv, std::move(left), Multiplicative(), pos);
        }
        return left;
    }

    TExprPtr Multiplicative() {
        TExprPtr left = Negation();
        while (IsPunct("*") || IsPunct("/")) {
            const TOp op = Peek().Text == "*" ? TOp::Mul : TOp::Div;
            const TPos pos = Next().Pos;
            left = Binary(op, std::move(left), Negation(), pos);
        }
        return left;
    }

    TExprPtr Negation() {
        if (IsPunct("-") || IsPunct("+")) {
            TNestGuard guard(*this);
            const bool minus = Peek().Text == "-";
            const TPos pos = Next().Pos;
            // The operand goes down to Power, so the sign applies last: -2 ^ 2 is -(2 ^ 2), that
            // is -4. A plus sign leaves no node behind.
            TExprPtr operand = Negation();
            return minus ? Unary(TOp::Neg, std::move(operand), pos) : std::move(operand);
        }
        return Power();
    }

    TExprPtr Power() {
        TExprPtr left = Postfix();
        // Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2, that is 64.
        while (IsPunct("^")) {
            const TPos pos = Next().Pos;
            TExprPtr right;
            // An exponent may carry a sign of its own, as in 2 ^ -1. It covers just the operand
            // next to it, so 2 ^ -1 ^ 2 is 0.5 ^ 2, that is 0.25.
            if (IsPunct("-") || IsPunct("+")) {
                TNestGuard guard(*this);
                const bool minus = Peek().Text == "-";
                const TPos at = Next().Pos;
                right = Postfix();
                if (minus) right = Unary(TOp::Neg, std::move(right), at);
            } else {
                right = Postfix();
            }
            left = Binary(TOp::Pow, std::move(left), std::move(right), pos);
        }
        return left;
    }

    TExprPtr Argument() {
        // A comma or a closing parenthesis where an argument should start means that it was left
        // out, as in f(a, , b). The error value DISP_E_PARAMNOTFOUND, COM's mark for an omitted
        // argument, holds the place so that later arguments keep their positions.
        if (IsPunct(",") || IsPunct(")")) {
            auto missing = std::make_unique<TExpr>();
            missing->Pos = Peek().Pos;
            missing->Value = Variant::FromError(DISP_E_PARAMNOTFOUND);
            return missing;
        }
        return Expression();
    }

    TExprPtr Postfix() {
        TExprPtr e = Primary();
        for (;;) {
            // Calls can be chained, as in a(1)(2). When a blank stands before the parenthesis and
            // a call has just been read, the parenthesis is left for AssignOrCall to judge.
            if (IsPunct("(") && !(Peek().SpaceBefore && e->Kind == TExprKind::Call)) {
                const TPos pos = Next().Pos;
                auto call = CallNode(std::move(e), pos);
                if (!IsPunct(")")) {
                    call->Args.push_back(Argument());
                    while (AcceptPunct(",")) call->Args.push_back(Argument());
                }
                ExpectPunct(")", ErrExpectedRParen);
                e = std::move(call);
                continue;
            }
            // With a blank before it the point is not a member of this expression; it may start an
            // argument that refers to the With object.
            if (IsPunct(".") && !Peek().SpaceBefore) {
                Next();
                // The name is taken straight from the token and not through Identifier, so
                // reserved words can be member names. It is not noted in the scope either, since a
                // member has no slot.
                const TToken& name = Next();
                if (name.Kind != TTokKind::Ident) Raise(ErrExpectedIdentifier, name.Pos);
                auto member = std::make_unique<TExpr>();
                member->Kind = TExprKind::Member;
                member->Pos = name.Pos;
                member->Name = name.Text;
                member->Folded = name.Folded;
                member->Left = std::move(e);
                e = std::move(member);
                continue;
            }
            return e;
        }
    }

    TExprPtr Literal(Variant value, const TPos& pos) {
        auto e = std::make_unique<TExpr>();
        e->Pos = pos;
        e->Value = std::move(value);
        return e;
    }

    TExprPtr Primary() {
        const TToken& tok = Peek();
        const TPos pos = tok.Pos;
        switch (tok.Kind) {
        case TTokKind::Number:
        case TTokKind::String:
        case TTokKind::Date:
            return Literal(Next().Value, pos);
        case TTokKind::Punct:
            if (tok.Text == "(") {
                TNestGuard guard(*this);
                Next();
                TExprPtr inner = Expression();
                ExpectPunct(")", ErrExpectedRParen);
                // Parentheses get no node of their own; a flag on the inner one keeps the
                // difference between f (a) and f a.
                inner->Parens = true;
                return inner;
            }
            if (tok.Text == ".") {
                Next();
                const TToken& name = Next();
                if (name.Kind != TTokKind::Ident) Raise(ErrExpectedIdentifier, name.Pos);
                auto e = std::make_unique<TExpr>();
                e->Kind = TExprKind::WithMember;
                e->Pos = name.Pos;
                e->Name = name.Text;
                e->Folded = name.Folded;
                return e;
            }
            break;
        case TTokKind::Ident: {
            const std::string& w = tok.Folded;
            if (w == "true" || w == "false") return Literal(Variant(Next().Folded == "true"), pos);
            if (w == "empty") {
                Next();
                return Literal(Variant(), pos);
            }
            if (w == "null") {
                Next();
                return Literal(Variant::Null(), pos);
            }
            if (w == "nothing") {
                Next();
                auto e = Literal(Variant(), pos);
                // Nothing gets its own kind, because its value, a default Variant, is the same as
                // that of the literal Empty.
                e->Kind = TExprKind::Nothing;
                return e;
            }
            // Other reserved words start no expression and fall through to the error below.
            if (IsReserved(w)) break;
            return NameExpr(Next().Text, pos);
        }
        default:
            break;
        }
        Raise(ErrExpectedExpression, pos);
    }

    std::vector<TToken> t_;
    size_t at_ = 0;
    int depth_ = 0;
    TProgram program_;
    // Empty at the top level. While a procedure is being parsed it points to a local variable of
    // Procedure.
    TProcScope* scope_ = nullptr;
};

} // namespace

TProgram ParseProgram(const std::string& text) {
    // The text is split into tokens completely before parsing starts, so an error of the lexer is
    // reported first, even when a wrong statement stands further up.
    TVbsLexer lexer(text);
    TVbsParser parser(lexer.Run());
    return parser.Run();
}

} // namespace korvo::vbscript
