// Exception classes of the run time. Every failure in Korvo is a C++ exception
// derived from korvo::Exception, which carries the message text (UTF-8).
// Assertions of the system raise EAssertionFailed and are never compiled out.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace korvo {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    // The class name as the run time reports it ("EConvertError").
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

#define KORVO_DECLARE_EXCEPTION(Name, Base)                                                                  \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    }

KORVO_DECLARE_EXCEPTION(EConvertError, Exception);
KORVO_DECLARE_EXCEPTION(EVariantError, Exception);
KORVO_DECLARE_EXCEPTION(EVariantTypeCastError, EConvertError);
KORVO_DECLARE_EXCEPTION(ERangeError, Exception);
KORVO_DECLARE_EXCEPTION(EIntOverflow, Exception);
KORVO_DECLARE_EXCEPTION(EZeroDivide, Exception);
KORVO_DECLARE_EXCEPTION(EInvalidOp, Exception);
KORVO_DECLARE_EXCEPTION(EAssertionFailed, Exception);
KORVO_DECLARE_EXCEPTION(EAbort, Exception);
KORVO_DECLARE_EXCEPTION(EInvalidPointer, Exception);
KORVO_DECLARE_EXCEPTION(EInvalidOperation, Exception);
KORVO_DECLARE_EXCEPTION(EInvalidArgument, Exception);
KORVO_DECLARE_EXCEPTION(EOutOfMemory, Exception);
KORVO_DECLARE_EXCEPTION(EListError, Exception);
KORVO_DECLARE_EXCEPTION(EStringListError, Exception);
KORVO_DECLARE_EXCEPTION(EStreamError, Exception);
KORVO_DECLARE_EXCEPTION(EReadError, EStreamError);
KORVO_DECLARE_EXCEPTION(EWriteError, EStreamError);
KORVO_DECLARE_EXCEPTION(EFOpenError, EStreamError);
KORVO_DECLARE_EXCEPTION(EFCreateError, EStreamError);
// An interface cast that the object does not support ("Interface not supported").
KORVO_DECLARE_EXCEPTION(EIntfCastError, Exception);
// A virtual operation that the object's class does not implement ("Abstract Error").
KORVO_DECLARE_EXCEPTION(EAbstractError, Exception);
// A menu operation on a position that does not exist ("Menu index out of range").
KORVO_DECLARE_EXCEPTION(EMenuError, Exception);
// A checked class cast that the object does not support ("Invalid class typecast").
KORVO_DECLARE_EXCEPTION(EInvalidCast, Exception);

// An operating-system failure with its error code (errno, or the mapped Windows code).
class EOSError : public Exception {
public:
    EOSError(std::string message, int32_t errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    int32_t ErrorCode() const noexcept { return errorCode_; }
    const char* ClassName() const noexcept override { return "EOSError"; }

private:
    int32_t errorCode_;
};

// A failing COM call: the HRESULT travels with the message.
class EOleError : public Exception {
public:
    EOleError(std::string message, int32_t hresult) : Exception(std::move(message)), errorCode_(hresult) {}
    int32_t ErrorCode() const noexcept { return errorCode_; }
    const char* ClassName() const noexcept override { return "EOleError"; }

private:
    int32_t errorCode_;
};

// Raises EAssertionFailed with "<message> (<file>, line <line>)"; an empty message
// becomes "Assertion failure". Only the file's base name is reported.
[[noreturn]] void AssertFailed(const std::string& message, const char* file, int line);

// Raises EOSError for errno (or the given code) with the system's text.
[[noreturn]] void RaiseLastOSError(int errorCode = 0);

} // namespace korvo

// Assertions are never compiled out.
#define KORVO_ASSERT(cond)                                                                                   \
    do {                                                                                                     \
        if (!(cond)) ::korvo::AssertFailed(std::string(), __FILE__, __LINE__);                               \
    } while (false)

#define KORVO_ASSERT_MSG(cond, message)                                                                      \
    do {                                                                                                     \
        if (!(cond)) ::korvo::AssertFailed((message), __FILE__, __LINE__);                                   \
    } while (false)
