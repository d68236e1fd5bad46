// The add-on interface without a database: record layouts against bytes
// built by hand, the outer object's QueryInterface and counting, the lists
// and the error convention, the contour walk and the shape list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "base/AClasses.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonOuter.h"
#include "desktop/Q7AddonRecords.h"
#include "desktop/Q7AddonWrappers.h"
#include "desktop/AddonTestObjects.h"
#include "model/StdPainters.h"
#include "platform/Variant.h"
#include "platform/WindowHandles.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

namespace cc = ContoursAndComplex;

// A record of size bytes, zero but for the hex runs put at their offsets.
std::vector<uint8_t> RecordBytes(size_t size, std::initializer_list<std::pair<size_t, const char*>> runs) {
    // The zero fill matters as much as the runs. The round-trip tests compare whole records, so
    // gaps, string padding and unused tails have to come back as zero from the converters too.
    std::vector<uint8_t> bytes(size, 0);
    for (const auto& [offset, hex] : runs) {
        const std::vector<uint8_t> run = HexBytes(hex);
        EXPECT_LE(offset + run.size(), size) << hex;
        std::copy(run.begin(), run.end(), bytes.begin() + std::ptrdiff_t(offset));
    }
    return bytes;
}

// The count is of copies of the text, not of bytes: 300 copies of a Cyrillic letter make 600 bytes
// of UTF-8. A count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// Copies the bytes into a real R instead of casting the vector's pointer, which keeps clear of
// alignment and aliasing rules. The size check catches a byte table built for another record.
template <class R>
R RecordOf(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(bytes.size(), sizeof(R));
    R record;
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(R));
    return record;
}

// Takes the raw memory of the record, including fields that its kind does not use. A comparison of
// the result therefore fails if a converter leaves stray values in them.
template <class R>
std::vector<uint8_t> BytesOf(const R& record) {
    const auto* data = reinterpret_cast<const uint8_t*>(&record);
    return {data, data + sizeof(R)};
}

// The font of the byte tests: "Arial" at 0, then from 64 bold and italic,
// blue, -12 points at 1:1000, fixed pitch, Cyrillic character set.
constexpr const char* kArialNameHex = "05 41 72 69 61 6C";
// The tail starts at offset 64 of the font record: style at 64, colour at 68, size at 72, scale as
// a double at 76, pitch at 84, character set at 88. That makes 28 bytes and ends at 92, the
// record's size. Numbers are little-endian, so F4 FF FF FF is -12.
constexpr const char* kArialTailHex =
    "03 00 00 00  00 00 FF 00  F4 FF FF FF  FC A9 F1 D2 4D 62 50 3F  02 00 00 00  CC 00 00 00";

// Every test runs beside a live outer object over a host without a database.
class AddonInterfaceTest : public ::testing::Test {
protected:
    template <class I>
    ComPtr<I> Query(IUnknown* from) {
        void* object = nullptr;
        EXPECT_EQ(from->QueryInterface(InterfaceId<I>::value, &object), S_OK);
        return ComPtr<I>::Attach(static_cast<I*>(object));
    }

    // The outer object works on host_ itself and not on a copy, so a test can change host_ later
    // and see the effect through the services.
    AddonInterfaceTest() { outer_.emplace(host_); }

    // Declared before outer_ and so destroyed after it; swapping the two would leave the outer
    // object with a dead host during its destruction.
    TTestAddonHost host_;
    // The live outer object; a test may free it first.
    std::optional<TQ7AddonManOuter> outer_;
};

// Pins the binary contract with add-ons, which read these records by offset. The fields are
// packed: the 8-byte value of TQ7Variant sits at 4 and the record ends at 12, where natural 8-byte
// alignment would move it to 8. A change of a field's type or order shows up here as a named row.
TEST_F(AddonInterfaceTest, RecordSizesAndOffsets) {
    struct TRow {
        const char* Field;
        size_t Actual;
        size_t Expected;
    };
    // For fields inside a painter part, the offset of the part and the offset within it are added.
    // The three parts share the space after Kind: Kind is at 84, a part starts at 88, and the
    // 24-byte pen puts the standard brush at 112.
    const TRow rows[] = {
        {"TQ7Variant", sizeof(TQ7Variant), 12},
        {"TQ7Variant.value", offsetof(TQ7Variant, VDouble), 4},
        {"TQ7AddonInfoRec", sizeof(TQ7AddonInfoRec), 120},
        {"TQ7AddonInfoRec.EventMask", offsetof(TQ7AddonInfoRec, EventMask), 112},
        {"TQ7AddonInfoRec.BitmapMode", offsetof(TQ7AddonInfoRec, BitmapMode), 116},
        {"TQ7MacroAttrs", sizeof(TQ7MacroAttrs), 236},
        {"TQ7MacroAttrs.Name", offsetof(TQ7MacroAttrs, Name), 4},
        {"TQ7MacroAttrs.Hint", offsetof(TQ7MacroAttrs, Hint), 36},
        {"TQ7MacroAttrs.MenuPath", offsetof(TQ7MacroAttrs, MenuPath), 100},
        {"TQ7MacroAttrs.ShortCut", offsetof(TQ7MacroAttrs, ShortCut), 164},
        {"TQ7MacroAttrs.ToolbarName", offsetof(TQ7MacroAttrs, ToolbarName), 168},
        {"TQ7MacroAttrs.ButtonGroup", offsetof(TQ7MacroAttrs, ButtonGroup), 200},
        {"TQ7MacroAttrs.BitmapID", offsetof(TQ7MacroAttrs, BitmapID), 232},
        {"TQ7ContextMacroAttrs", sizeof(TQ7ContextMacroAttrs), 172},
        {"TQ7ContextMacroAttrs.Caption", offsetof(TQ7ContextMacroAttrs, Caption), 100},
        {"TQ7ContextMacroAttrs.ShortCut", offsetof(TQ7ContextMacroAttrs, ShortCut), 164},
        {"TQ7ContextMacroAttrs.State", offsetof(TQ7ContextMacroAttrs, State), 168},
        {"TQ7Point", sizeof(TQ7Point), 16},
        {"TQ7Rect", sizeof(TQ7Rect), 32},
        {"TQ7Rect.Y2", offsetof(TQ7Rect, Y2), 24},
        {"TQ7Pen", sizeof(TQ7Pen), 24},
        {"TQ7Pen.Width", offsetof(TQ7Pen, Width), 4},
        {"TQ7Pen.ForZoomScale", offsetof(TQ7Pen, ForZoomScale), 12},
        {"TQ7Pen.Color", offsetof(TQ7Pen, Color), 20},
        {"TQ7Brush", sizeof(TQ7Brush), 16},
        {"TQ7Brush.HatchColor", offsetof(TQ7Brush, HatchColor), 8},
        {"TQ7Brush.Transparency", offsetof(TQ7Brush, Transparency), 12},
        {"TQ7Font", sizeof(TQ7Font), 92},
        {"TQ7Font.Size", offsetof(TQ7Font, Size), 72},
        {"TQ7Font.ForZoomScale", offsetof(TQ7Font, ForZoomScale), 76},
        {"TQ7Font.Charset", offsetof(TQ7Font, Charset), 88},
        {"TQ7ContourCommand", sizeof(TQ7ContourCommand), 28},
        {"TQ7ContourCommand.Point", offsetof(TQ7ContourCommand, Point), 4},
        {"TQ7ContourCommand.Convexity", offsetof(TQ7ContourCommand, Convexity), 20},
        {"TQ7AreaInfo", sizeof(TQ7AreaInfo), 104},
        {"TQ7AreaInfo.Bounds", offsetof(TQ7AreaInfo, Bounds), 64},
        {"TQ7AreaInfo.NorthAngle", offsetof(TQ7AreaInfo, NorthAngle), 96},
        {"TQ7ProjectInfo", sizeof(TQ7ProjectInfo), 144},
        {"TQ7ProjectInfo.AreaID", offsetof(TQ7ProjectInfo, AreaID), 128},
        {"TQ7MapInfo", sizeof(TQ7MapInfo), 100},
        {"TQ7MapInfo.Name", offsetof(TQ7MapInfo, Name), 16},
        {"TQ7MapInfo.MapType", offsetof(TQ7MapInfo, MapType), 80},
        {"TQ7MapInfo.VisibleMin", offsetof(TQ7MapInfo, VisibleMin), 84},
        {"TQ7MapInfo.VisibleMax", offsetof(TQ7MapInfo, VisibleMax), 92},
        {"TQ7LayerInfo", sizeof(TQ7LayerInfo), 160},
        {"TQ7LayerInfo.Name", offsetof(TQ7LayerInfo, Name), 16},
        {"TQ7LayerInfo.VisibleMin", offsetof(TQ7LayerInfo, VisibleMin), 144},
        {"TQ7LayerInfo.VisibleMax", offsetof(TQ7LayerInfo, VisibleMax), 152},
        {"TQ7StyleInfo", sizeof(TQ7StyleInfo), 100},
        {"TQ7StyleInfo.Flags", offsetof(TQ7StyleInfo, Flags), 64},
        {"TQ7StyleInfo.CreationStart", offsetof(TQ7StyleInfo, CreationStart), 72},
        {"TQ7StyleInfo.CreationStartOrtho", offsetof(TQ7StyleInfo, CreationStartOrtho), 76},
        {"TQ7StyleInfo.CreationClosing", offsetof(TQ7StyleInfo, CreationClosing), 80},
        {"TQ7StyleInfo.CreationClosingOrtho", offsetof(TQ7StyleInfo, CreationClosingOrtho), 84},
        {"TQ7StyleInfo.MinPoints", offsetof(TQ7StyleInfo, MinPoints), 88},
        {"TQ7StyleInfo.MaxPoints", offsetof(TQ7StyleInfo, MaxPoints), 92},
        {"TQ7PainterInfo", sizeof(TQ7PainterInfo), 440},
        {"TQ7PainterInfo.ScaleBound1", offsetof(TQ7PainterInfo, ScaleBound1), 64},
        {"TQ7PainterInfo.ScaleBound2", offsetof(TQ7PainterInfo, ScaleBound2), 72},
        {"TQ7PainterInfo.Kind", offsetof(TQ7PainterInfo, Kind), 84},
        {"TQ7PainterInfo.Standard.Brush", offsetof(TQ7PainterInfo, Standard) + offsetof(TQ7StandardPainterPart, Brush), 112},
        {"TQ7PainterInfo.Text.Font", offsetof(TQ7PainterInfo, Text) + offsetof(TQ7TextPainterPart, Font), 344},
        {"TQ7PainterInfo.Symbol.SymbolValue",
         offsetof(TQ7PainterInfo, Symbol) + offsetof(TQ7SymbolPainterPart, SymbolValue), 92},
        {"TQ7SemTableInfo", sizeof(TQ7SemTableInfo), 132},
        {"TQ7SemTableInfo.Name", offsetof(TQ7SemTableInfo, Name), 4},
        {"TQ7SemTableInfo.TableName", offsetof(TQ7SemTableInfo, TableName), 68},
        {"TQ7SemTableCreateInfo", sizeof(TQ7SemTableCreateInfo), 76},
        {"TQ7SemTableCreateInfo.Statement", offsetof(TQ7SemTableCreateInfo, Statement), 68},
        {"TQ7TableData", sizeof(TQ7TableData), 40},
        {"TQ7TableData.Fields", offsetof(TQ7TableData, Fields), 16},
        {"TQ7TableData.FieldCount", offsetof(TQ7TableData, FieldCount), 24},
        {"TQ7TableData.Values", offsetof(TQ7TableData, Values), 28},
        {"TQ7TableData.ValueCount", offsetof(TQ7TableData, ValueCount), 36},
        {"TQ7ObjectData", sizeof(TQ7ObjectData), 12},
        {"TQ7ObjectData.Count", offsetof(TQ7ObjectData, Count), 8},
    };
    // The expectations are not fatal, so one run lists all rows that moved, each by its name.
    for (const TRow& row : rows) EXPECT_EQ(row.Actual, row.Expected) << row.Field;
}

// Each row is checked in both directions: the bytes are read into a program command, and that
// command is written back to the same bytes.
TEST_F(AddonInterfaceTest, ContourCommandBytesOfEachKind) {
    struct TRow {
        std::vector<uint8_t> Bytes;
        cc::TContourCommand Command;
    };
    // Kind takes bytes 0 to 3, X 4 to 11, Y 12 to 19 and Convexity 20 to 27. In the first row 00
    // 00 00 00 00 00 F8 3F is the little-endian double 1.5. The arc row gives no run for Y, which
    // stays 0, and puts its convexity 0.5 at 20.
    const TRow rows[] = {
        {RecordBytes(28, {{0, "01 00 00 00  00 00 00 00 00 00 F8 3F  00 00 00 00 00 00 00 40"}}),
         cc::MoveToCommand({1.5, 2})},
        {RecordBytes(28, {{0, "02 00 00 00  00 00 00 00 00 00 08 C0  00 00 00 00 00 00 24 40"}}),
         cc::LineToCommand({-3, 10})},
        {RecordBytes(28, {{0, "03 00 00 00  00 00 00 00 00 00 F0 3F"}, {20, "00 00 00 00 00 00 E0 3F"}}),
         cc::ArcToCommand({1, 0}, 0.5)},
        {RecordBytes(28, {{0, "04 00 00 00"}}), cc::CloseLineCommand()},
        // A closing arc keeps its convexity in the first 8 bytes of Point.
        {RecordBytes(28, {{0, "05 00 00 00  00 00 00 00 00 00 D0 3F"}}), cc::CloseArcCommand(0.25)},
    };
    for (const TRow& row : rows) {
        // Adds the row's bytes to the report of a failure inside this turn of the loop, since the
        // rows have no names.
        SCOPED_TRACE(ToHex(row.Bytes));
        const cc::TContourCommand read = CommandFromAddon(RecordOf<TQ7ContourCommand>(row.Bytes));
        EXPECT_TRUE(cc::ContourCommandsEqual(read, row.Command));
        // Compared separately and exactly, so the check of the convexity does not hang on what
        // ContourCommandsEqual takes into account. It matters most for the closing arc, whose
        // convexity is read from another place.
        EXPECT_EQ(read.Convexity, row.Command.Convexity);
        EXPECT_EQ(ToHex(BytesOf(CommandToAddon(row.Command))), ToHex(row.Bytes));
    }
    // Kind 0 never becomes a program command; nor does a kind beyond 5.
    for (const int32_t kind : {0, 6, -1})
        EXPECT_EQ(MessageOf<Exception>([&] { CommandFromAddon(AddonCommand(kind, 1, 1)); }),
                  "Неизвестный тип команды контура")
            << kind;
}

TEST_F(AddonInterfaceTest, FontBytes) {
    const std::vector<uint8_t> bytes = RecordBytes(92, {{0, kArialNameHex}, {64, kArialTailHex}});
    const TFontInfo font = FontFromAddon(RecordOf<TQ7Font>(bytes));
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Style, 3);
    EXPECT_EQ(font.Color, 0x00FF0000u);
    EXPECT_EQ(font.Size, -12);
    EXPECT_EQ(double(font.ForZoomScale), 0.001);
    EXPECT_EQ(font.Pitch, 2);
    EXPECT_EQ(font.Charset, 204);
    // The whole record has to come back, including the zeros between the end of the name at byte 5
    // and the style at 64.
    EXPECT_EQ(ToHex(BytesOf(FontToAddon(font))), ToHex(bytes));

    // A name in windows-1251.
    TQ7Font cyrillic = RecordOf<TQ7Font>(RecordBytes(92, {{0, "05 D8 F0 E8 F4 F2"}}));
    // The record holds a length byte and one byte per letter, while the program's strings are
    // UTF-8: five bytes after the 05 become ten in Name. Writing it back must give the single-byte
    // form again.
    EXPECT_EQ(FontFromAddon(cyrillic).Name, "Шрифт");
    EXPECT_EQ(ToHex(BytesOf(FontToAddon(FontFromAddon(cyrillic)))), ToHex(BytesOf(cyrillic)));

    // Size beyond 16 bits and a character set beyond a byte raise the range error.
    for (const auto& [size, charset] : {std::pair{40000, 0}, std::pair{-40000, 0}, std::pair{10, 256},
                                        std::pair{10, -1}}) {
        // A fresh copy for each pair, so that only one field is out of range at a time. 40000 is
        // above 32767 and -40000 below -32768; 256 and -1 lie just outside 0 to 255.
        TQ7Font wrong = cyrillic;
        wrong.Size = size;
        wrong.Charset = charset;
        EXPECT_EQ(MessageOf<ERangeError>([&] { FontFromAddon(wrong); }), "Range check error") << size << charset;
    }
}

// For each kind the record is read, checked through the concrete painter class and written back.
// The comparison covers all 440 bytes, so a painter must also leave the space of the other kinds'
// parts at zero.
TEST_F(AddonInterfaceTest, PainterBytesOfEachKind) {
    RegisterStdPainterTypes();
    // Standard: "Граница", 1:1000 .. 0.5, a dotted blue pen of 0.5 mm at 1:1, a
    // cross-hatched green brush with a hatch colour, transparency 3.
    const std::vector<uint8_t> standard = RecordBytes(
        440, {{0, "07 C3 F0 E0 ED E8 F6 E0"},
              {64, "FC A9 F1 D2 4D 62 50 3F  00 00 00 00 00 00 E0 3F  00 00 00 00  00 00 00 00"},
              {88, "02 00 00 00  00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 F0 3F  FF 00 00 00"},
              {112, "06 00 00 00  00 FF 00 00  56 34 12 00  03 00 00 00"}});
    const ComPtr<TPainter> painter = PainterFromAddon(RecordOf<TQ7PainterInfo>(standard));
    // The cast to a reference throws if the object is of another class, so it also proves that the
    // Kind field chose the class: 0 gives TStdPainter, 1 TTextPainter and 2 TSymbolPainter.
    const auto& stdPainter = dynamic_cast<const TStdPainter&>(*painter);
    EXPECT_EQ(stdPainter.Comment(), "Граница");
    // The bound at offset 64 becomes VisibleMin and the one at 72 VisibleMax.
    EXPECT_EQ(stdPainter.VisibleMin(), 0.001);
    EXPECT_EQ(stdPainter.VisibleMax(), 0.5);
    EXPECT_EQ(stdPainter.Pen.Style, 2);
    EXPECT_EQ(double(stdPainter.Pen.Width), 0.5);
    EXPECT_EQ(double(stdPainter.Pen.ForZoomScale), 1.0);
    EXPECT_EQ(stdPainter.Pen.Color, 0xFFu);
    // The record has no field for the mode: style, width, scale and colour fill its 24 bytes. The
    // conversion has to supply the copy mode itself.
    EXPECT_EQ(stdPainter.Pen.Mode, kPenModeCopy);
    EXPECT_EQ(stdPainter.Brush.Style, 6);
    EXPECT_EQ(stdPainter.Brush.Color, 0xFF00u);
    EXPECT_EQ(stdPainter.Brush.HatchColor, 0x123456u);
    EXPECT_EQ(stdPainter.Brush.Transparency, 3);
    EXPECT_EQ(ToHex(BytesOf(PainterToAddon(*painter))), ToHex(standard));

    // Text: "Подпись" with the label "{NAME}" in the Arial font.
    const std::vector<uint8_t> text = RecordBytes(
        440, {{0, "07 CF EE E4 EF E8 F1 FC"}, {84, "01 00 00 00  06 7B 4E 41 4D 45 7D"}, {344, kArialNameHex},
              {344 + 64, kArialTailHex}});
    // The label is a short string at 88, right after Kind. It takes 256 bytes, a length and up to
    // 255 characters, which puts the font at 344.
    const ComPtr<TPainter> label = PainterFromAddon(RecordOf<TQ7PainterInfo>(text));
    const auto& textPainter = dynamic_cast<const TTextPainter&>(*label);
    EXPECT_EQ(textPainter.Comment(), "Подпись");
    EXPECT_EQ(textPainter.Text, "{NAME}");
    EXPECT_EQ(textPainter.Font.Name, "Arial");
    EXPECT_EQ(textPainter.Font.Size, -12);
    EXPECT_EQ(ToHex(BytesOf(PainterToAddon(*label))), ToHex(text));

    // Symbol: "Знак", draw method 8, value 4.
    const std::vector<uint8_t> symbol = RecordBytes(
        440, {{0, "04 C7 ED E0 EA"}, {84, "02 00 00 00  08 00 00 00  00 00 00 00 00 00 10 40"}});
    // The draw method is the integer at 88 and the value the double at 92, which ends up in
    // PictureZoomScale.
    const ComPtr<TPainter> sign = PainterFromAddon(RecordOf<TQ7PainterInfo>(symbol));
    const auto& symbolPainter = dynamic_cast<const TSymbolPainter&>(*sign);
    EXPECT_EQ(symbolPainter.Comment(), "Знак");
    EXPECT_EQ(symbolPainter.PaintMethod, 8);
    EXPECT_EQ(symbolPainter.PictureZoomScale, 4.0);
    EXPECT_EQ(ToHex(BytesOf(PainterToAddon(*sign))), ToHex(symbol));

    // Unknown kinds and draw methods.
    TQ7PainterInfo wrong = RecordOf<TQ7PainterInfo>(symbol);
    // The record still has the symbol kind here, so the refusal comes from the draw method: 8 was
    // accepted above, 9 is not.
    wrong.Symbol.DrawMethod = 9;
    EXPECT_EQ(MessageOf<Exception>([&] { PainterFromAddon(wrong); }), "Неизвестный тип метода отображения символа");
    // The draw method is still the bad 9, yet the message is now the one about the kind. The kind
    // is thus judged before anything in the part is read.
    wrong.Kind = 3;
    EXPECT_EQ(MessageOf<Exception>([&] { PainterFromAddon(wrong); }), "Неизвестный тип метода отображения");
}

TEST_F(AddonInterfaceTest, PensBrushesAndEnumerations) {
    // The style 0x105 comes out as 5 for drawing: the bit above the low byte is dropped, not
    // refused. The mode is the second argument, as the record carries none.
    const TQ7Pen pen{0x105, 0.25, 0.5, 0x00ABCDEF};
    const TPenInfo drawn = PenRecordToPaintPen(pen, 7);
    EXPECT_EQ(drawn.Style, 5);
    EXPECT_EQ(drawn.Mode, 7);
    EXPECT_EQ(PenFromAddon(pen).Mode, kPenModeCopy);
    EXPECT_EQ(ToHex(BytesOf(PenToAddon(PenFromAddon({5, 0.25, 0.5, 0x00ABCDEF})))),
              ToHex(BytesOf(TQ7Pen{5, 0.25, 0.5, 0x00ABCDEF})));
    // Transparency 11: transparent for a stored brush, passed on for drawing.
    const TQ7Brush brush{0, 0xFF, 0, 11};
    // The two conversions differ on purpose of use: for the same 11 a stored brush gets 1, while a
    // brush for drawing keeps 11. The check with 10 marks the edge, since 10 is still stored as it
    // is.
    EXPECT_EQ(BrushFromAddon(brush).Transparency, 1);
    EXPECT_EQ(BrushRecordToPaintBrush(brush).Transparency, 11);
    EXPECT_EQ(BrushFromAddon({0, 0xFF, 0, 10}).Transparency, 10);

    EXPECT_EQ(CreationKindToAddon(0), q7ckNone);
    EXPECT_EQ(CreationKindToAddon(1), q7ckLine);
    EXPECT_EQ(CreationKindToAddon(2), q7ckArc);
    EXPECT_EQ(CreationKindFromAddon(q7ckLine), 1);
    EXPECT_EQ(CreationKindFromAddon(q7ckArc), 2);
    EXPECT_EQ(CreationKindFromAddon(q7ckNone), 0);
    EXPECT_EQ(PainterKindToAddon(PainterKindSymbol), q7pkSymbol);
    // Wrapping each call in a std::function<void()> lets mappings with different argument and
    // result types share one table; the results are thrown away because only the exception counts.
    struct TBadValue {
        std::function<void()> Map;
        const char* Message;
    };
    // Values outside an enumeration raise an exception instead of being mapped to some default.
    // Note the painter kinds: 0 is a valid kind in an add-on record, the standard painter, but
    // PainterKindToAddon refuses 0, so the two numberings must not be mixed.
    const TBadValue rows[] = {
        {[] { MapTypeToAddon(4); }, "Неизвестный тип карты"},
        {[] { CreationKindToAddon(3); }, "Неизвестный тип создания контура"},
        {[] { CreationKindFromAddon(-1); }, "Неизвестный тип создания контура"},
        {[] { SymbolDrawMethodToAddon(9); }, "Неизвестный тип метода отображения символа"},
        {[] { PainterKindToAddon(0); }, "Неизвестный тип метода отображения"},
        {[] { PrefsScopeFromAddon(4); }, "Неизвестный тип ветви установок"},
        {[] { CallbackCodeFromAddon(3); }, "!!!"},
        {[] { DispatchStateToAddon(5); }, "!!!"},
        {[] { MouseButtonToAddon(3); }, "!!!"},
        {[] { WindowNotificationToAddon(4); }, "!!!"},
    };
    for (const TBadValue& row : rows) EXPECT_EQ(MessageOf<Exception>(row.Map), row.Message);
    // Flag sets are treated differently from the enumerations above: unknown bits are dropped
    // without an error. 0xFF becomes 0x7F, 0x1F keeps its low three bits as 7, and 7 keeps its low
    // two as 3.
    EXPECT_EQ(ShiftStateToAddon(0xFF), 0x7F);
    EXPECT_EQ(EditorPassOptionsFromAddon(0x1F), 7);
    EXPECT_EQ(ContextItemFlagsFromAddon(7), 3);
}

TEST_F(AddonInterfaceTest, VariantsToTheClassLibrary) {
    TQ7Variant value{};
    value.VarType = q7vtCurrency;
    // The currency field holds the scaled integer and is compared with Value, the integer inside
    // the library's type. It must pass through without another scaling.
    value.VCurrency = 123456;
    EXPECT_EQ(Q7VariantToVariant(value).AsCurrency().Value, 123456);
    value.VarType = q7vtBoolean;
    // A 2 checks that the flag is tested against zero and not against 1.
    value.VBoolean = 2;
    EXPECT_EQ(Q7VariantToVariant(value).Type(), varBoolean);
    EXPECT_TRUE(Q7VariantToVariant(value).AsBoolean());
    value.VarType = q7vtError;
    value.VError = DISP_E_PARAMNOTFOUND;
    EXPECT_EQ(Q7VariantToVariant(value).Type(), varError);
    // The text is stored in windows-1251 and ends with a zero, which the std::string built from
    // VText relies on; three letters are three bytes. Reading it back gives UTF-8.
    SetQ7VariantText(value, "Дом");
    EXPECT_EQ(std::string(value.VText), "\xC4\xEE\xEC");
    EXPECT_EQ(Q7VariantToVariant(value).AsString(), "Дом");
    // The variant is cleared while its type still says that it holds text. Only then is VarType
    // overwritten by hand, with 8, a type the conversion does not know.
    ClearQ7Variant(value);
    EXPECT_EQ(value.VarType, q7vtEmpty);
    value.VarType = 8;
    EXPECT_EQ(MessageOf<Exception>([&] { Q7VariantToVariant(value); }), "Неизвестный тип переменной типа Q7Variant");
}

// ---- The outer object

TEST_F(AddonInterfaceTest, QueryInterfaceReachesEveryServiceAndBack) {
    // Each query starts from the service found by the one before, so the chain shows that any of
    // these services can lead to the others. The way back from the last one must give the same
    // pointers as before.
    const ComPtr<IQ7AddOnManager> manager = Query<IQ7AddOnManager>(&*outer_);
    const ComPtr<IQ7GeometryLib> geometry = Query<IQ7GeometryLib>(manager.Get());
    const ComPtr<IQ7Preferences> prefs = Query<IQ7Preferences>(geometry.Get());
    const ComPtr<IQ7ErrorInfo> errors = Query<IQ7ErrorInfo>(prefs.Get());
    EXPECT_EQ(Query<IQ7AddOnManager>(errors.Get()), manager);
    EXPECT_EQ(Query<IQ7GeometryLib>(errors.Get()), geometry);
    // One identity: every service's IUnknown is the outer object.
    for (IUnknown* service : std::initializer_list<IUnknown*>{manager.Get(), geometry.Get(), prefs.Get(), errors.Get()})
        EXPECT_EQ(Query<IUnknown>(service).Get(), static_cast<IUnknown*>(&*outer_));
    // Set to a pointer that is not null, so the check below proves that a refused query clears the
    // result rather than leaving it alone.
    void* none = &*outer_;
    EXPECT_EQ(manager->QueryInterface(IID_IQ7Contour, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // IKorvoApplication: the host's application object, from any service.
    EXPECT_EQ(manager->QueryInterface(IID_IKorvoApplication, &none), E_NOINTERFACE);
    // Only the pointer is compared, so an IDs list can serve as the application object. It is set
    // after the outer object was made and after a refused query, which shows that the host is
    // asked anew at each query.
    host_.Application = ComPtr<IUnknown>(static_cast<IQ7IDsList*>(new IQ7IDsListImp));
    for (IUnknown* service : std::initializer_list<IUnknown*>{manager.Get(), geometry.Get(), prefs.Get()}) {
        void* application = nullptr;
        ASSERT_EQ(service->QueryInterface(IID_IKorvoApplication, &application), S_OK);
        EXPECT_EQ(application, host_.Application.Get());
        // This query went into a plain void* with no ComPtr to own it, so its reference has to be
        // given back by hand.
        static_cast<IUnknown*>(application)->Release();
    }

    // The window handles of the host, as 32-bit numbers.
    uint32_t handle = 0;
    ASSERT_EQ(manager->GetMainWindowHandle(&handle), S_OK);
    EXPECT_EQ(handle, 0x4000021u);
    ASSERT_EQ(manager->GetApplicationHandle(&handle), S_OK);
    // The handle travels as a 32-bit number, and NativeWindowId turns it back into the form the
    // host uses before the two are compared.
    EXPECT_EQ(NativeWindowId(handle), host_.ApplicationWindow);
}

// The outer object lives in a std::optional, so its count must not end its life: reaching zero
// frees nothing, and services can be queried again afterwards.
TEST_F(AddonInterfaceTest, ReleasingEveryReferenceFreesNoService) {
    {
        const ComPtr<IQ7AddOnManager> manager = Query<IQ7AddOnManager>(&*outer_);
        const ComPtr<IQ7GeometryLib> geometry = Query<IQ7GeometryLib>(manager.Get());
        // One reference for each of the two queries. Both are counted by the outer object, though
        // the pointers lead to different services.
        EXPECT_EQ(outer_->RefCount(), 2);
    }
    EXPECT_EQ(outer_->RefCount(), 0);
    // Every service still answers.
    const ComPtr<IQ7GeometryLib> geometry = Query<IQ7GeometryLib>(&*outer_);
    // A fresh query and a real calculation show that the service still works after the count fell
    // to zero: the 10 by 10 square has area 100.
    const ComPtr<IQ7ContourImp> square = AddonRect(0, 0, 10, 10);
    double area = 0;
    ASSERT_EQ(geometry->GetArea(square.Get(), &area), S_OK);
    EXPECT_DOUBLE_EQ(area, 100);
    EXPECT_EQ(AddonErrorInfo(), static_cast<IQ7ErrorInfo*>(&outer_->ErrorInfo()));
}

TEST_F(AddonInterfaceTest, WithoutAnOuterObjectNothingIsStored) {
    // Destroys the outer object before the end of the test. From here on the free functions have
    // no place to store an error or to find a host.
    outer_.reset();
    EXPECT_EQ(AddonErrorInfo(), nullptr);
    // The failure code is still returned, so a caller can pass it on as usual; only the texts are
    // lost, as the empty error text shows.
    EXPECT_EQ(ReportAddonError("Сбой", "Источник"), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "");
    EXPECT_EQ(MessageOf<Exception>([] { AddonHost(); }), "Менеджер расширений не создан");
    // S_FALSE is a success code and comes back to the caller unchanged. Only a failure code is
    // turned into an exception, here with an empty message because no text was stored.
    EXPECT_EQ(CheckAddonResult(S_FALSE), S_FALSE);
    EXPECT_EQ(MessageOf<EHResultError>([] { CheckAddonResult(E_FAIL); }), "");
}

// ---- Lists and errors

TEST_F(AddonInterfaceTest, ParamsListKeepsTheFirstPairOfAKey) {
    const ComPtr<IQ7ParamsListImp> params(new IQ7ParamsListImp);
    // The wrapper works on the same list object as params, so the test can compare its bool and
    // exception style with the raw results.
    TQ7ParamsList list{params};
    list.AddParam(1, "первый");
    list.AddParam(1, "второй");
    list.AddParam(4, std::string(300, 'x'));
    // The second pair under key 1 neither replaces the first nor raises an error. The 300
    // characters under key 4 come out as 255, the most a short string can hold.
    EXPECT_EQ(list.GetParam(1), "первый");
    EXPECT_EQ(list.GetParam(4), std::string(255, 'x'));
    EXPECT_TRUE(list.HasParam(4));
    EXPECT_FALSE(list.HasParam(5));
    // An absent key is not a failure: the raw method answers S_FALSE, which a SUCCEEDED test would
    // take for yes. Callers of the raw interface have to compare with S_OK.
    EXPECT_EQ(params->HasParam(5), S_FALSE);

    // Filled beforehand to show that a failed call empties the result, so an old value cannot be
    // mistaken for the parameter.
    TQ7String255 value = MakeShortString<255>("прежнее");
    EXPECT_EQ(params->GetParam(5, &value), E_FAIL);
    EXPECT_EQ(value.Length, 0);
    EXPECT_EQ(GetAddonErrorText(), "Не найден параметр списка. [Список параметров]");
    // The wrapper turns the E_FAIL into an exception that carries the stored text, the message
    // followed by the source in brackets.
    EXPECT_EQ(MessageOf<EHResultError>([&] { list.GetParam(5); }), "Не найден параметр списка. [Список параметров]");
    list.Clear();
    EXPECT_FALSE(list.HasParam(1));
}

TEST_F(AddonInterfaceTest, IDsListInsertsAppendsAndRefusesBeyondTheEnd) {
    const ComPtr<IQ7IDsListImp> ids(new IQ7IDsListImp);
    TQ7IDsList list{ids};
    // An index of -1 appends. After A and C, inserting at 1 puts B between them, and inserting at
    // 3, equal to the count, appends again.
    list.Insert(-1, "A");
    list.Insert(-1, "C");
    list.Insert(1, "B");
    list.Insert(3, "ЭтоОченьДлинныйИдентификатор");
    // The list keeps the long ID whole. The cut to 15 characters happens only on the way out, when
    // it is put into a TQ7ID.
    EXPECT_EQ(ids->Items(), (std::vector<std::string>{"A", "B", "C", "ЭтоОченьДлинныйИдентификатор"}));
    // At most 15 characters come out.
    EXPECT_EQ(list.GetItem(3), "ЭтоОченьДлинный");
    // With four items, 5 lies beyond even the place for appending. The count below shows that the
    // refused call changed nothing.
    EXPECT_EQ(MessageOf<EHResultError>([&] { list.Insert(5, "X"); }),
              "List index out of bounds (5). [Список идентификаторов]");
    EXPECT_EQ(list.GetCount(), 4);
    list.SetItem(0, "Z");
    list.Delete(1);
    EXPECT_EQ(ids->Items(), (std::vector<std::string>{"Z", "C", "ЭтоОченьДлинныйИдентификатор"}));
    TQ7ID id = MakeShortString<15>("прежний");
    // After the deletion three items are left, so 3 is now one past the end. As in the parameter
    // list, the failure empties the result.
    EXPECT_EQ(ids->GetItem(3, &id), E_FAIL);
    EXPECT_EQ(id.Length, 0);
    EXPECT_EQ(ids->Delete(-1), E_FAIL);
    // A null result pointer is reported through the error convention like any other failure,
    // rather than being written through.
    EXPECT_EQ(ids->GetCount(nullptr), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Invalid pointer operation. [Список идентификаторов]");
}

TEST_F(AddonInterfaceTest, FailureTextsAreCutTo255Characters) {
    // The limit counts characters, not UTF-8 bytes: 300 letters are 600 bytes here, and 255 whole
    // letters, 510 bytes, survive. A cut by bytes would keep fewer.
    EXPECT_EQ(ReportAddonError(Repeated("я", 300), Repeated("и", 300)), E_FAIL);
    const ComPtr<IQ7ErrorInfo> errors = Query<IQ7ErrorInfo>(&*outer_);
    TQ7String255 source{};
    TQ7String255 message{};
    ASSERT_EQ(errors->GetError(&source, &message), S_OK);
    EXPECT_EQ(ShortStringToText(message), Repeated("я", 255));
    EXPECT_EQ(source.Length, 255);
    // Refused because both results are needed. The refusal does not overwrite the stored texts,
    // which the length check at the end depends on.
    EXPECT_EQ(errors->GetError(nullptr, &message), E_FAIL);
    // A later success keeps the texts.
    const ComPtr<IQ7IDsListImp> ids(new IQ7IDsListImp);
    EXPECT_EQ(ids->Clear(), S_OK);
    // The message and the source are 255 letters of two bytes each, and the four characters of \".
    // [\" and \"]\" join them: 510 + 510 + 4 = 1024.
    EXPECT_EQ(GetAddonErrorText().size(), 2 * (255 * 2) + 4);
}

// ---- The contour

TEST_F(AddonInterfaceTest, ContourWalk) {
    const ComPtr<IQ7ContourImp> contour(new IQ7ContourImp);
    // Filled with a line command first, so that the kind q7ccNone after GetFirst proves that the
    // empty contour reset it. Reaching the end is S_FALSE, not an error.
    TQ7ContourCommand command = AddonCommand(q7ccLineTo, 9, 9);
    EXPECT_EQ(contour->GetFirst(&command), S_FALSE);
    EXPECT_EQ(command.Kind, q7ccNone);

    // The first point opens the contour with a move and the other two are lines, giving commands 0
    // to 2.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{1.0, 1.0}})
        ASSERT_EQ(contour->Add(AddonCommand(x == 0 && y == 0 ? q7ccMoveTo : q7ccLineTo, x, y)), S_OK);
    // The position starts at 0 and moves before it is read.
    ASSERT_EQ(contour->GetNext(&command), S_OK);
    // GetNext without a GetFirst before it steps from 0 to 1 and so skips command 0. A full walk
    // must begin with GetFirst.
    EXPECT_EQ(double(command.Point.X), 1.0);
    EXPECT_EQ(double(command.Point.Y), 0.0);
    ASSERT_EQ(contour->GetFirst(&command), S_OK);
    EXPECT_EQ(command.Kind, q7ccMoveTo);
    // From position 0 the calls reach 1 and 2, and the third reaches 3, equal to the count, and
    // reports the end.
    ASSERT_EQ(contour->GetNext(&command), S_OK);
    ASSERT_EQ(contour->GetNext(&command), S_OK);
    EXPECT_EQ(contour->GetNext(&command), S_FALSE);
    EXPECT_EQ(command.Kind, q7ccNone);
    // A command added after the end of the walk is not met: the position went on.
    ASSERT_EQ(contour->Add(AddonCommand(q7ccCloseLine)), S_OK);
    // The closing command took index 3, where the position already stood. GetNext moves to 4
    // before it reads, so it finds nothing and the new command is missed.
    EXPECT_EQ(contour->GetNext(&command), S_FALSE);
    EXPECT_EQ(contour->ReadPosition(), 4);

    ComPtr<IQ7Contour> clone;
    // The clone has commands of its own: clearing it leaves the four of the original in place.
    ASSERT_EQ(contour->Clone(clone.Put()), S_OK);
    ASSERT_EQ(clone->Clear(), S_OK);
    int32_t count = 0;
    ASSERT_EQ(contour->GetCount(&count), S_OK);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(clone->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    // Set to a valid kind again, so that the check after the loop shows that the failed GetItem
    // reset it.
    command = AddonCommand(q7ccLineTo, 5, 5);
    // Each entry pairs a failing call with its text. Index 4 is the first one past the four
    // commands. The text is read straight after its call, because the next failure replaces it.
    for (const auto& [call, text] : std::initializer_list<std::pair<std::function<HRESULT()>, const char*>>{
             {[&] { return contour->GetItem(4, &command); }, "Нет команды с таким индексом. [Korvo - Контур]"},
             {[&] { return contour->SetItem(7, AddonCommand(q7ccLineTo)); },
              "Неверный индекс изменяемой команды. [Korvo - Контур]"},
             {[&] { return contour->Delete(-1); }, "Неверный индекс удаляемой команды. [Korvo - Контур]"},
             {[&] { return contour->Add(AddonCommand(q7ccNone)); },
              "Неизвестный тип команды контура. [Korvo - Контур]"}}) {
        EXPECT_EQ(call(), E_FAIL) << text;
        EXPECT_EQ(GetAddonErrorText(), text);
    }
    EXPECT_EQ(command.Kind, q7ccNone);
    ASSERT_EQ(contour->GetCount(&count), S_OK);
    // None of the refused calls has touched the contour.
    EXPECT_EQ(count, 4);
}

TEST_F(AddonInterfaceTest, ShapeListItemsShareTheirContours) {
    const ComPtr<IQ7ShapeListImp> first(new IQ7ShapeListImp);
    const ComPtr<IQ7ShapeListImp> second(new IQ7ShapeListImp);
    // One contour goes into two lists and three items. The lists hold references to it and make no
    // copies.
    const ComPtr<IQ7ContourImp> contour = AddonRect(0, 0, 1, 1);
    ASSERT_EQ(first->Add(contour.Get(), MakeShortString<255>("СТИЛЬ1")), S_OK);
    ASSERT_EQ(first->Add(contour.Get(), MakeShortString<255>("СТИЛЬ2")), S_OK);
    ASSERT_EQ(second->Insert(0, contour.Get(), MakeShortString<255>("12345678901234567890")), S_OK);
    for (IQ7ShapeList* list : {static_cast<IQ7ShapeList*>(first.Get()), static_cast<IQ7ShapeList*>(second.Get())}) {
        ComPtr<IQ7Contour> shared;
        ASSERT_EQ(list->GetContour(0, shared.Put()), S_OK);
        EXPECT_EQ(shared.Get(), static_cast<IQ7Contour*>(contour.Get()));
    }
    // A change through the add-on's own reference changes every list's shape.
    ASSERT_EQ(contour->Clear(), S_OK);
    EXPECT_TRUE(CommandsOf(first->Items()[1].Contour.Get()).empty());

    // A style ID is cut to 15 characters.
    TQ7ID id{};
    ASSERT_EQ(second->GetStyleID(0, &id), S_OK);
    EXPECT_EQ(ShortStringToText(id), "123456789012345");
    // The cut counts letters for Cyrillic too: 17 go in and the first 15 come out.
    ASSERT_EQ(first->SetStyleID(1, MakeShortString<255>("АБВГДЕЖЗИЙКЛМНОПР")), S_OK);
    ASSERT_EQ(first->GetStyleID(1, &id), S_OK);
    EXPECT_EQ(ShortStringToText(id), "АБВГДЕЖЗИЙКЛМНО");

    // A nil contour and an index beyond the end change nothing.
    EXPECT_EQ(first->Add(nullptr, MakeShortString<255>("X")), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Неправильный параметр: не определен контур. [Korvo - Список фигур]");
    // The list has two items, so 2 would still append, and 3 is the first index refused.
    EXPECT_EQ(first->Insert(3, contour.Get(), MakeShortString<255>("X")), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "List index out of bounds (3). [Korvo - Список фигур]");
    int32_t count = 0;
    ASSERT_EQ(first->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    ComPtr<IQ7Contour> none;
    // For reading, 2 is already past the end. The failed call leaves the pointer null, so there is
    // no reference to release.
    EXPECT_EQ(first->GetContour(2, none.Put()), E_FAIL);
    EXPECT_EQ(none, nullptr);
    id = MakeShortString<15>("прежний");
    EXPECT_EQ(first->GetStyleID(-1, &id), E_FAIL);
    EXPECT_EQ(id.Length, 0);
    ASSERT_EQ(first->Delete(0), S_OK);
    ASSERT_EQ(first->Clear(), S_OK);
    ASSERT_EQ(first->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace korvo::test
