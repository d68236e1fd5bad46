// The program's mouse cursors: the screen's cursor table, which maps cursor
// numbers to cursors (the standard ones are negative, 0 is the default), and
// the registry that gives the program's own cursors consecutive numbers from
// one program-wide counter starting at 500. A cursor resource is the PNG
// ":/cursors/<name>" of the program, whose text keys "HotX" and "HotY" give
// its hot spot; a missing resource leaves its number showing the default.
//
// InitCursorsUnit is the unit's start-up: it registers the general cursors
// one at a time, keeping each number in the variable named after it, and
// replaces the standard cross and hand cursors. It runs once. Main thread only.
#pragma once

#include <QCursor>

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace korvo {

using TCursor = int16_t;

constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

// The cursor shown for number; the default arrow for a number nothing was put at.
QCursor ScreenCursor(TCursor number);
void SetScreenCursor(TCursor number, const QCursor& cursor);

// Cursor handles, the form in which add-ons pass cursors: entries of a table
// of the run, from 1 up.
uint32_t CursorHandle(const QCursor& cursor);
// The cursor of a handle; the default arrow for one never given.
QCursor CursorOfHandle(uint32_t handle);

// The next free number; 500 until something registers.
TCursor CursorCounter();
// Returns the counter and moves it on by count.
TCursor AllocCursorNumbers(int count);
// Loads the named cursors at consecutive numbers; returns the first.
TCursor RegisterCursors(std::initializer_list<std::string_view> names);
TCursor RegisterCursor(std::string_view name);
// The cursor of a resource; false, cursor untouched, when the program has none.
bool LoadCursorResource(std::string_view name, QCursor& cursor);

// The numbers of the general cursors (0 before the start-up).
extern TCursor CR_CROSS_PLUS, CR_CROSS_MINUS, CR_HAND, CR_FIGURE_COPY, CR_ARROW_FRAME, CR_ARROW_FRAME_PLUS,
    CR_FIGURE_SELECT, CR_ARROW_VERTEX, CR_FIGURE_MOVE, CR_VERTEX, CR_VERTEX_MOVE, CR_ARROW_CONNECTIONPOINT,
    CR_CROSS_ARC, CR_CROSS_CURVE, CR_CROSS_ELLIPSE, CR_CROSS_LINE, CR_CROSS_RECT, CR_CROSS_STAMP,
    CR_CROSS_TEXT, CR_ORTO_ROTATE, CR_ROTATE_EX, CR_ROTATE_CENTER, FIND_OBJECT;

void InitCursorsUnit();

} // namespace korvo
