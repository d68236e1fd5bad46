// The values of VBScript: its operators over Variant and its built-in
// functions and constants. Errors raise EVBScriptError at the position given.
//
// Numbers and dates become texts, and texts numbers and dates, by the regional
// forms of the engine that runs the script: the interpreter makes its built-in
// state current on its thread (TBuiltinScope) while it runs, and the
// conversions read the forms of the current state (the invariant forms when
// none is current).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ComBase.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/vbscript/VBScriptTree.h"

namespace korvo::vbscript {

// What the built-in functions need of the engine that runs them.
class TBuiltinHost {
public:
    virtual ~TBuiltinHost() = default;
    // The regional forms of the engine's locale.
    virtual const TFormatSettings& Regional() = 0;
    // The window that owns the script's message and input boxes (0: none).
    virtual HWND OwnerWindow() = 0;
};

// The state of the built-ins of one interpreter: its host and the random
// sequence of Rnd (a 24-bit generator, seeded as Randomize leaves it).
struct TBuiltinState {
    TBuiltinHost* Host = nullptr;
    uint32_t Seed = 0x50000;
};

// Makes state the current one of this thread while the scope lives; scopes nest.
class TBuiltinScope {
public:
    explicit TBuiltinScope(TBuiltinState& state) noexcept;
    ~TBuiltinScope();
    TBuiltinScope(const TBuiltinScope&) = delete;
    TBuiltinScope& operator=(const TBuiltinScope&) = delete;

private:
    TBuiltinState* previous_;
};

// The regional forms of the engine's locale: 1049 gives the Russian forms,
// any other locale the invariant ones with "," grouping, "m/d/yyyy" dates and
// "h:nn:ss AMPM" times.
TFormatSettings RegionalFormsOf(LCID locale);

// Empty, Boolean, Byte, Integer and Long: the types integer arithmetic keeps.
bool IsIntegral(const Variant& value);
// The number of a value (texts read by the current regional forms; Empty is
// 0); error 13 otherwise.
double NumberOf(const Variant& value, const TPos& pos);
// The text of a value ("True", "3,5" by the current regional forms); Null
// gives error 94.
std::string TextOf(const Variant& value, const TPos& pos);

// A unary operator takes its operand as a and ignores b.
Variant Operate(TOp op, const Variant& a, const Variant& b, const TPos& pos);

// An operand of the integer rules (Empty, Boolean, Byte, Integer or Long,
// not by reference): its value and width (Byte 0, Integer 1, Long 2).
struct TIntOperand {
    int64_t Value = 0;
    int Rank = 0;
    bool Number = false; // no Empty or Boolean
    // The value again, of type (the operand's own).
    Variant ToVariant(TVarType type) const;
};
bool IntOperandOf(const Variant& value, TIntOperand& operand);
// Whether Operate gives IntegerResult for op over a and b: arithmetic but /
// and ^ (no division by zero), and comparisons of numbers.
bool IntegerRulesGive(TOp op, const TIntOperand& a, const TIntOperand& b);
Variant IntegerResult(TOp op, const TIntOperand& a, const TIntOperand& b);

// A built-in function or constant by folded name: its index, or -1.
int32_t FindBuiltin(const std::string& folded);
Variant CallBuiltin(int32_t index, std::vector<Variant>& args, const TPos& pos);

} // namespace korvo::vbscript
