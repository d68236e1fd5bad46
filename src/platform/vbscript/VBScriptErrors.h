// The errors of the VBScript engine: numbers as the language has them, their
// texts, and the failure codes (0x800A0000 + number) they travel as.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ComBase.h"
#include "platform/vbscript/VBScriptTree.h"

namespace korvo::vbscript {

enum TErrorNumber : int32_t {
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrSubscript = 9,
    ErrArrayLocked = 10,
    ErrDivByZero = 11,
    ErrTypeMismatch = 13,
    ErrOutOfStack = 28,
    ErrObjectVariableNotSet = 91,
    ErrInvalidUseOfNull = 94,
    ErrObjectRequired = 424,
    ErrCannotCreateObject = 429,
    ErrNoMember = 438,
    ErrWrongArgCount = 450,
    ErrNotCollection = 451,
    ErrKeyExists = 457,
    ErrUndefinedVariable = 500,
    ErrIllegalAssignment = 501,
    ErrSyntax = 1002,
    ErrExpectedLParen = 1005,
    ErrExpectedRParen = 1006,
    ErrExpectedIdentifier = 1010,
    ErrExpectedEqual = 1011,
    ErrExpectedEnd = 1014,
    ErrExpectedThen = 1017,
    ErrExpectedExpression = 1023,
    ErrExpectedEndOfStatement = 1025,
    ErrUnterminatedString = 1033,
    ErrRedefined = 1041,
    ErrElementNotFound = 32811,
};

// The text of an error number ("Несоответствие типа"); a general text for others.
std::string ErrorText(int32_t number);
// The failure code of an error number, and back (0 when code is not one).
HRESULT CodeOfError(int32_t number);
int32_t ErrorOfCode(HRESULT code);

// A compile or runtime error with its position.
struct EVBScriptError {
    int32_t Number = 0;
    std::string Description;
    std::string Source;
    TPos Pos;
    bool HasPos = false;
    HRESULT Code = 0; // the failure code when it is not CodeOfError(Number)
};

[[noreturn]] void Raise(int32_t number, const TPos& pos);

} // namespace korvo::vbscript
