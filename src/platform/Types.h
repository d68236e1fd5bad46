// Integer point and rectangle in the Windows layout the system's data and
// windows use: a rectangle is Left, Top, Right, Bottom, with Right and Bottom
// just outside it.
#pragma once

#include <cstdint>

namespace korvo {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

} // namespace korvo
