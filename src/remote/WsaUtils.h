// Socket error texts and the exception EWSA. Every failing socket call of the
// remote layer ends here: its Windows socket code is looked up in a table of
// titles and explanations, and the pair becomes the message shown to users.
#pragma once

#include <cstdint>
#include <span>

#include "platform/Exceptions.h"

namespace korvo {

// A socket failure; the message is the table text of its code.
class EWSA : public Exception {
public:
    EWSA(std::string message, int32_t errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    int32_t ErrorCode() const noexcept { return errorCode_; }
    const char* ClassName() const noexcept override { return "EWSA"; }

private:
    int32_t errorCode_;
};

struct TWSAErrorText {
    int32_t Code;
    const char* Title;
    const char* Explanation;
};

// Searched in order; the first entry with a code wins.
extern const TWSAErrorText WSAErrorTexts[50];
extern const TWSAErrorText WSAStartupErrorTexts[5];

// Raises EWSA "<title>\r\n\r\n<explanation>" for the first entry of the table
// with the code, "Windows Sockets Error: %8x" for a code the table lacks.
[[noreturn]] void RaiseWSAError(int32_t code, std::span<const TWSAErrorText> table);
// result, or the table error of the last socket error when result is SOCKET_ERROR (-1).
int CheckSocketResult(int result);
// Nothing for 0, else the WSAErrorTexts error of the code.
void CheckSocketError(int32_t code);
// Nothing for 0, else the WSAStartupErrorTexts error of the code.
void CheckStartupError(int32_t code);

} // namespace korvo
