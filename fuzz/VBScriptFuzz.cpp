// The VBScript parser over any text: it either builds a tree or raises its
// syntax error, never anything else.
#include <string>

#include "FuzzSupport.h"
#include "platform/vbscript/VBScriptParser.h"

std::vector<std::string> korvo::fuzz::Seeds() {
    return {"Option Explicit\r\nDim a(3), s\r\nSub Run(ByRef x, ByVal y)\r\n  For i = 0 To 3 Step 1\r\n"
            "    a(i) = i * 2 Mod 3 & \"x\"\r\n  Next\r\n  If x > y Then x = y Else x = -y\r\nEnd Sub\r\n",
            "Function F(n)\r\n  Select Case n\r\n    Case 1, 2: F = 1\r\n    Case Else: F = F(n - 1) + n\r\n"
            "  End Select\r\nEnd Function\r\nOn Error Resume Next\r\nWith Obj\r\n  .Go 1, \"a\"\r\nEnd With\r\n"
            "Do While True: Exit Do: Loop\r\nSet o = Nothing\r\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)korvo::vbscript::ParseProgram(text);
    } catch (const korvo::vbscript::EVBScriptError&) {
    }
    return 0;
}
