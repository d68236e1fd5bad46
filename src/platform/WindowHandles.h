// Window handles as 32-bit numbers, the form in which add-ons take them. A
// native window id (the window system's name of a window, Qt's winId) below
// 0xE0000000 is its own handle: X11 window ids always are (their three top
// bits are clear), and so are the offscreen platform's counters. Any other id
// gets a number of a process table from 0xE0000000 up, the same number for
// the same id each time. Thread-safe.
#pragma once

#include <cstdint>

namespace korvo {

using HWND32 = uint32_t;

// The first number of the table.
inline constexpr HWND32 kWindowHandleTableBase = 0xE0000000u;

// 0 for 0, and when the table is full.
HWND32 WindowHandle32(uint64_t nativeId);
// The native id of a handle; 0 for a table number that was never given.
uint64_t NativeWindowId(HWND32 handle);

} // namespace korvo
