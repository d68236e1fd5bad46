// Whether this build runs under AddressSanitizer. GCC defines
// __SANITIZE_ADDRESS__; Clang answers __has_feature(address_sanitizer).
// Code that keeps memory of its own (block stores) or measures it tests
// KORVO_ASAN rather than either compiler's spelling.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVO_ASAN 1
#endif
#endif
