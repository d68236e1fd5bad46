// The VBScript lexer and parser: text to a TProgram. A syntax error raises
// EVBScriptError with its number, text and position; nothing of the failed
// text is kept. Nesting deeper than MaxNesting raises error 28.
#pragma once

#include <string>

#include "platform/vbscript/VBScriptErrors.h"
#include "platform/vbscript/VBScriptTree.h"

namespace korvo::vbscript {

constexpr int MaxNesting = 100;

TProgram ParseProgram(const std::string& text);

} // namespace korvo::vbscript
