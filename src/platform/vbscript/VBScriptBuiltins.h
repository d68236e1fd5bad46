// The values of VBScript: its operators over Variant and its built-in
// functions. Errors raise EVBScriptError at the position given.
#pragma once

#include <vector>

#include "platform/Variant.h"
#include "platform/vbscript/VBScriptTree.h"

namespace korvo::vbscript {

// Empty, Boolean, Byte, Integer and Long: the types integer arithmetic keeps.
bool IsIntegral(const Variant& value);
// The number of a value (strings converted; Empty is 0); error 13 otherwise.
double NumberOf(const Variant& value, const TPos& pos);
// The text of a value ("True", "3.5"); Null gives error 94.
std::string TextOf(const Variant& value, const TPos& pos);

// A unary operator takes its operand as a and ignores b.
Variant Operate(TOp op, const Variant& a, const Variant& b, const TPos& pos);

// A built-in function by folded name: its index, or -1.
int32_t FindBuiltin(const std::string& folded);
Variant CallBuiltin(int32_t index, std::vector<Variant>& args, const TPos& pos);

} // namespace korvo::vbscript
