// The VBScript parser over any text: it either builds a tree or raises its
// syntax error, never anything else.
#include <string>

#include "FuzzSupport.h"
#include "platform/vbscript/VBScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)korvo::vbscript::ParseProgram(text);
    } catch (const korvo::vbscript::EVBScriptError&) {
    }
    return 0;
}
