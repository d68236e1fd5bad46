// The run time's range and overflow errors: an index outside a dynamic array
// raises ERangeError "Range check error", integer arithmetic that leaves its
// type raises EIntOverflow "Integer overflow".
#pragma once

#include <cstdint>

namespace korvo {

[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseIntOverflow();

// Raises ERangeError unless 0 <= index < count.
inline void CheckRange(int64_t index, int64_t count) {
    if (index < 0 || index >= count) RaiseRangeError();
}

// 32-bit sums and differences that raise EIntOverflow instead of wrapping.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_add_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

inline int32_t CheckedSub(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_sub_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

} // namespace korvo
