// The screen's cursor table, the cursor number registry and the start-up of
// the general cursors.
#include "editing/Cursors.h"

#include <QImage>
#include <QPixmap>

#include <map>
#include <mutex>
#include <string>
#include <utility>

// The resources are compiled into a static library: their initialiser must be
// called by name, or the linker leaves them out.
static void InitEditingResources() {
    // Q_INIT_RESOURCE declares a function of the global namespace, so this helper has to stay
    // outside korvo; moved inside the namespace, it would fail to link.
    Q_INIT_RESOURCE(EditingResources);
}

namespace korvo {

// Until InitCursorsUnit runs, each of these equals crDefault, so a cursor asked for too early is
// simply the one shown for number 0.
TCursor CR_CROSS_PLUS = 0, CR_CROSS_MINUS = 0, CR_HAND = 0, CR_FIGURE_COPY = 0, CR_ARROW_FRAME = 0,
        CR_ARROW_FRAME_PLUS = 0, CR_FIGURE_SELECT = 0, CR_ARROW_VERTEX = 0, CR_FIGURE_MOVE = 0, CR_VERTEX = 0,
        CR_VERTEX_MOVE = 0, CR_ARROW_CONNECTIONPOINT = 0, CR_CROSS_ARC = 0, CR_CROSS_CURVE = 0,
        CR_CROSS_ELLIPSE = 0, CR_CROSS_LINE = 0, CR_CROSS_RECT = 0, CR_CROSS_STAMP = 0, CR_CROSS_TEXT = 0,
        CR_ORTO_ROTATE = 0, CR_ROTATE_EX = 0, CR_ROTATE_CENTER = 0, FIND_OBJECT = 0;

namespace {

// The standard numbers are zero or negative, so numbers handed out from 500 up cannot collide with
// them.
TCursor cursorCounter = 500;
// Counts the calls of InitCursorsUnit; only the call that finds 0 does the work.
int cursorsUnitStarted = 0;

// Cursors put into the table; numbers without an entry show their standard shape.
std::map<TCursor, QCursor>& CursorTable() {
    // Built on first use, so the table exists even for a caller that runs during static
    // initialisation.
    static std::map<TCursor, QCursor> table;
    return table;
}

// Searched from the top by ScreenCursor after the table has been tried. Several numbers share a
// shape: crNoDrop and crNo both give the forbidden cursor, crDrag and crMultiDrag the copy cursor.
constexpr std::pair<TCursor, Qt::CursorShape> kStandardCursors[] = {
    {crDefault, Qt::ArrowCursor},
    {crNone, Qt::BlankCursor},
    {crArrow, Qt::ArrowCursor},
    {crCross, Qt::CrossCursor},
    {crIBeam, Qt::IBeamCursor},
    {crSizeNESW, Qt::SizeBDiagCursor},
    {crSizeNS, Qt::SizeVerCursor},
    {crSizeNWSE, Qt::SizeFDiagCursor},
    {crSizeWE, Qt::SizeHorCursor},
    {crUpArrow, Qt::UpArrowCursor},
    {crHourGlass, Qt::WaitCursor},
    {crDrag, Qt::DragCopyCursor},
    {crNoDrop, Qt::ForbiddenCursor},
    {crHSplit, Qt::SplitHCursor},
    {crVSplit, Qt::SplitVCursor},
    {crMultiDrag, Qt::DragCopyCursor},
    {crSQLWait, Qt::BusyCursor},
    {crNo, Qt::ForbiddenCursor},
    {crAppStart, Qt::BusyCursor},
    {crHelp, Qt::WhatsThisCursor},
    {crHandPoint, Qt::PointingHandCursor},
    {crSizeAll, Qt::SizeAllCursor},
};

} // namespace

QCursor ScreenCursor(TCursor number) {
    const auto& table = CursorTable();
    // The table is asked first so that SetScreenCursor can override a standard number, as
    // InitCursorsUnit does for crCross.
    if (const auto found = table.find(number); found != table.end()) return found->second;
    for (const auto& [standard, shape] : kStandardCursors)
        if (standard == number) return QCursor(shape);
    // Reached, for instance, by number 500 when its resource could not be loaded: the number is
    // allocated but has no table entry.
    return QCursor(Qt::ArrowCursor);
}

void SetScreenCursor(TCursor number, const QCursor& cursor) {
    // Replaces an earlier entry of the same number.
    CursorTable()[number] = cursor;
}

namespace {

std::map<uint32_t, QCursor>& CursorHandles() {
    static std::map<uint32_t, QCursor> handles;
    return handles;
}

} // namespace

uint32_t CursorHandle(const QCursor& cursor) {
    auto& handles = CursorHandles();
    // Size plus one is a fresh handle only because entries are never erased: the first cursor gets
    // 1, the second 2, and 0 stays free. Passing the same cursor twice gives two handles.
    const uint32_t handle = uint32_t(handles.size()) + 1;
    handles.emplace(handle, cursor);
    return handle;
}

QCursor CursorOfHandle(uint32_t handle) {
    const auto& handles = CursorHandles();
    const auto found = handles.find(handle);
    return found != handles.end() ? found->second : QCursor();
}

TCursor CursorCounter() {
    return cursorCounter;
}

TCursor AllocCursorNumbers(int count) {
    const TCursor first = cursorCounter;
    // With the counter at 500 and a count of 3, the caller gets 500 and owns 500 to 502; the
    // counter then stands at 503. The sum is computed as int, hence the cast back.
    cursorCounter = TCursor(cursorCounter + count);
    return first;
}

bool LoadCursorResource(std::string_view name, QCursor& cursor) {
    static std::once_flag resourcesReady;
    // Resources must be registered before the first lookup of a ":/cursors/" path, and once is
    // enough for the whole run.
    std::call_once(resourcesReady, InitEditingResources);
    // The length is passed explicitly because a string_view need not end in a null character.
    const QImage image(QStringLiteral(":/cursors/") + QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (image.isNull()) return false;
    // A missing "HotX" or "HotY" reads as an empty text, which toInt turns into 0, so the hot spot
    // falls back to the top left corner.
    cursor = QCursor(QPixmap::fromImage(image), image.text(QStringLiteral("HotX")).toInt(),
                     image.text(QStringLiteral("HotY")).toInt());
    return true;
}

TCursor RegisterCursors(std::initializer_list<std::string_view> names) {
    // The whole block is reserved before any loading, so the numbers are consecutive whatever
    // happens to the single resources.
    const TCursor first = AllocCursorNumbers(int(names.size()));
    TCursor number = first;
    for (const std::string_view name : names) {
        QCursor cursor;
        if (LoadCursorResource(name, cursor)) SetScreenCursor(number, cursor);
        // Advances after a failed load too: the name at index i always owns first + i, and callers
        // may rely on that offset.
        ++number;
    }
    return first;
}

TCursor RegisterCursor(std::string_view name) {
    return RegisterCursors({name});
}

void InitCursorsUnit() {
    if (cursorsUnitStarted++ != 0) return;
    // The order of the rows decides the numbers: if nothing registered earlier, CR_CROSS_PLUS
    // becomes 500, CR_CROSS_MINUS 501 and FIND_OBJECT, the last, 522.
    const std::pair<TCursor*, std::string_view> general[] = {
        {&CR_CROSS_PLUS, "CR_CROSS_PLUS"},
        {&CR_CROSS_MINUS, "CR_CROSS_MINUS"},
        {&CR_HAND, "CR_HAND"},
        {&CR_FIGURE_COPY, "CR_FIGURE_COPY"},
        {&CR_ARROW_FRAME, "CR_ARROW_FRAME"},
        {&CR_ARROW_FRAME_PLUS, "CR_ARROW_FRAME_PLUS"},
        {&CR_FIGURE_SELECT, "CR_FIGURE_SELECT"},
        {&CR_ARROW_VERTEX, "CR_ARROW_VERTEX"},
        {&CR_FIGURE_MOVE, "CR_FIGURE_MOVE"},
        {&CR_VERTEX, "CR_VERTEX"},
        {&CR_VERTEX_MOVE, "CR_VERTEX_MOVE"},
        {&CR_ARROW_CONNECTIONPOINT, "CR_ARROW_CONNECTIONPOINT"},
        {&CR_CROSS_ARC, "CR_CROSS_ARC"},
        {&CR_CROSS_CURVE, "CR_CROSS_CURVE"},
        {&CR_CROSS_ELLIPSE, "CR_CROSS_ELLIPSE"},
        {&CR_CROSS_LINE, "CR_CROSS_LINE"},
        {&CR_CROSS_RECT, "CR_CROSS_RECT"},
        {&CR_CROSS_STAMP, "CR_CROSS_STAMP"},
        {&CR_CROSS_TEXT, "CR_CROSS_TEXT"},
        {&CR_ORTO_ROTATE, "CR_ORTO_ROTATE"},
        {&CR_ROTATE_EX, "CR_ROTATE_EX"},
        {&CR_ROTATE_CENTER, "CR_ROTATE_CENTER"},
        {&FIND_OBJECT, "FIND_OBJECT"},
    };
    for (const auto& [variable, name] : general)
        *variable = RegisterCursor(name);
    QCursor cross;
    // Without the resource, crCross keeps the shape from kStandardCursors.
    if (LoadCursorResource("CR_CROSS", cross)) SetScreenCursor(crCross, cross);
    // Must follow the loop: it replaces the image just loaded for CR_HAND, and before the loop
    // CR_HAND is still 0, so the hand would land on the default cursor.
    SetScreenCursor(CR_HAND, QCursor(Qt::PointingHandCursor));
    SetScreenCursor(crHandPoint, QCursor(Qt::PointingHandCursor));
}

} // namespace korvo
