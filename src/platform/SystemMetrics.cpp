// The fixed system-metrics table (see the header).
#include "platform/SystemMetrics.h"

#include <array>
#include <utility>

namespace korvo {

namespace {

// Answers a metric index by a linear search through constant pairs of index and pixels, with no
// call to a window system. The declared size must follow the rows: too many fail to compile, too
// few leave {0, 0} pairs at the end.
constexpr std::array<std::pair<int, int>, 34> kMetrics{{
    {SM_CXVSCROLL, 17},   {SM_CYHSCROLL, 17},   {SM_CYCAPTION, 19},  {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},     {SM_CXDLGFRAME, 3},   {SM_CYDLGFRAME, 3},  {SM_CYVTHUMB, 17},
    {SM_CXHTHUMB, 17},    {SM_CXICON, 32},      {SM_CYICON, 32},     {SM_CXCURSOR, 32},
    {SM_CYCURSOR, 32},    {SM_CYMENU, 19},      {SM_CYVSCROLL, 17},  {SM_CXHSCROLL, 17},
    {SM_CXMIN, 112},      {SM_CYMIN, 27},       {SM_CXSIZE, 18},     {SM_CYSIZE, 18},
    {SM_CXFRAME, 4},      {SM_CYFRAME, 4},      {SM_CXMINTRACK, 112}, {SM_CYMINTRACK, 27},
    {SM_CXDOUBLECLK, 4},  {SM_CYDOUBLECLK, 4},  {SM_CXEDGE, 2},      {SM_CYEDGE, 2},
    {SM_CXSMICON, 16},    {SM_CYSMICON, 16},    {SM_CXDRAG, 4},      {SM_CYDRAG, 4},
    {SM_CXMENUCHECK, 13}, {SM_CYMENUCHECK, 13},
}};

} // namespace

int GetSystemMetrics(int index) noexcept {
    // Alias names need no row: SM_CXSIZEFRAME equals SM_CXFRAME, 32, and finds 4.
    for (const auto& [key, value] : kMetrics)
        if (key == index) return value;
    return 0;
}

} // namespace korvo
