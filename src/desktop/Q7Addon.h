// The add-on programming interface as add-on authors see it: the records,
// the interfaces that add-ons implement (IQ7AddOn, IQ7Editor, the macro lists,
// IQ7Callback), the lists and the contour that either side implements, and the
// service interfaces that the program hands out. An add-on receives
// IQ7AddOnManager in IQ7AddOn::Connect and reaches every other service, and
// the program's IKorvoApplication, by QueryInterface on it.
//
// Conventions:
// - Every method returns an HRESULT: S_OK, S_FALSE for "no" or "none" where a
//   method says so, a negative code for a failure. The program answers E_FAIL
//   for any failure and leaves its message and its source text in
//   IQ7ErrorInfo; an add-on that fails a call sets them there itself.
// - Results travel in out parameters (pointers). On a failure the program
//   sets out interfaces to nil, out texts to empty and out numbers to 0. An
//   out interface comes referenced; the caller releases it.
// - Texts are short strings: a length byte, then up to the capacity of
//   windows-1251 bytes. A text handed in (const TQ7Text&) is read up to its
//   length byte only, so a shorter buffer may be passed with AsText(). An
//   identifier is the program's 12-character identifier in a TQ7ID; the empty
//   string is the empty identifier.
// - Indexes count from 0; indexes and counts are signed 32-bit.
// - Records are packed, little-endian; their sizes and field offsets are
//   checked below. Pointers inside records are 8 bytes: TQ7Variant keeps its
//   text pointer in its 8-byte value; TQ7SemTableCreateInfo, TQ7ObjectData
//   and TQ7TableData keep their field order with 8-byte pointers (their
//   layouts are written beside them).
// - Methods marked "never called" keep their slots so that the later methods
//   keep their places; an implementation answers them as it likes.
//
// Memory of texts inside records (TQ7Variant of type 30, the attribute data)
// comes from CoTaskMemAlloc and goes back with CoTaskMemFree, whichever side
// made it. Calls come on the program's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ComBase.h"
#include "platform/ComStreams.h"

namespace korvo {

struct IDataObject;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Short strings

template <size_t Capacity>
struct TQ7ShortString {
    static_assert(Capacity >= 1 && Capacity <= 255);
    uint8_t Length;
    char Chars[Capacity];

    // This text where a text is handed in (only Length + 1 bytes are read).
    const TQ7ShortString<255>& AsText() const noexcept {
        return *reinterpret_cast<const TQ7ShortString<255>*>(this);
    }
};

using TQ7ID = TQ7ShortString<15>;
using TQ7String31 = TQ7ShortString<31>;
using TQ7String63 = TQ7ShortString<63>;
using TQ7String127 = TQ7ShortString<127>;
using TQ7String255 = TQ7ShortString<255>;
// A text handed in.
using TQ7Text = TQ7String255;

// A bool inside records: -1 true, 0 false.
using TQ7Bool = int32_t;

// ---------------------------------------------------------------------------
// Values and the records of the add-on manager

// Type codes of TQ7Variant.
constexpr int32_t q7vtEmpty = 0;
constexpr int32_t q7vtNull = 1;
constexpr int32_t q7vtInteger = 3;
constexpr int32_t q7vtDouble = 5;
constexpr int32_t q7vtCurrency = 6; // the amount times 10000
constexpr int32_t q7vtDate = 7;     // days since 30 December 1899
constexpr int32_t q7vtError = 10;   // DISP_E_PARAMNOTFOUND: no value given
constexpr int32_t q7vtBoolean = 11; // 0 false, any other value true
constexpr int32_t q7vtText = 30;    // zero-terminated windows-1251 from CoTaskMemAlloc

// A value of attribute data (12 bytes). The owner of a text frees it with
// CoTaskMemFree and sets the type to empty.
struct TQ7Variant {
    int32_t VarType;
    union {
        int32_t VInteger;
        double VDouble;
        int64_t VCurrency;
        double VDate;
        int32_t VError;
        int16_t VBoolean;
        char* VText;
        uint8_t VBytes[8];
    };
};

// What an add-on tells of itself (120 bytes).
struct TQ7AddonInfoRec {
    TGUID ClassID;
    uint8_t Reserved[96]; // not read by the program
    int32_t EventMask;
    int32_t BitmapMode; // 256: a macro's BitmapID is a bitmap handle; else bitmaps come through a stream
};

// One macro of an add-on (236 bytes).
struct TQ7MacroAttrs {
    int32_t MacroID;
    TQ7String31 Name; // not used by the program
    TQ7String63 Hint;
    TQ7String63 MenuPath; // captions separated by "\"; empty: no menu item
    int32_t ShortCut;     // 0 .. 65535
    TQ7String31 ToolbarName; // empty: no button
    TQ7String31 ButtonGroup;
    int32_t BitmapID; // 0: no glyph
};

// One context-menu macro of an add-on editor (172 bytes).
struct TQ7ContextMacroAttrs {
    int32_t MacroID;
    uint8_t Reserved[96]; // not read by the program
    TQ7String63 Caption;
    int32_t ShortCut; // 0 .. 65535
    int32_t State;    // bit 0 disabled, bit 1 checked
};

// ---------------------------------------------------------------------------
// Geometry and drawing records

struct TQ7Point {
    double X;
    double Y;
};

// A world rectangle: X1, Y1, X2, Y2.
struct TQ7Rect {
    double X1;
    double Y1;
    double X2;
    double Y2;
};

struct TQ7Pen {
    int32_t Style; // low byte: 0 solid .. 5 clear, 6 inside frame
    double Width;  // millimetres on paper
    double ForZoomScale;
    uint32_t Color;
};

struct TQ7Brush {
    int32_t Style; // low byte: 0 solid, 1 clear, 2 .. 7 hatches
    uint32_t Color;
    uint32_t HatchColor;
    int32_t Transparency; // low byte: 0 opaque, 1 transparent, 2 .. 10 degrees
};

struct TQ7Font {
    TQ7String63 Name;
    int32_t Style; // 1 bold, 2 italic, 4 underline, 8 strike-out
    uint32_t Color;
    int32_t Size; // points; must fit 16 bits
    double ForZoomScale;
    int32_t Pitch;   // 0 default, 1 variable, 2 fixed
    int32_t Charset; // 0 .. 255
};

// Command kinds of TQ7ContourCommand.
constexpr int32_t q7ccNone = 0;
constexpr int32_t q7ccMoveTo = 1;    // starts a part
constexpr int32_t q7ccLineTo = 2;
constexpr int32_t q7ccArcTo = 3;     // Convexity: tan of a quarter of the sweep
constexpr int32_t q7ccCloseLine = 4;
constexpr int32_t q7ccCloseArc = 5;  // the convexity in the first 8 bytes of Point

struct TQ7ContourCommand {
    int32_t Kind;
    TQ7Point Point;
    double Convexity;
};

// ---------------------------------------------------------------------------
// Records of the database's objects

struct TQ7AreaInfo {
    TQ7String63 Name;
    TQ7Rect Bounds;
    double NorthAngle;
};

struct TQ7ProjectInfo {
    TQ7String127 Name;
    TQ7ID AreaID;
};

constexpr int32_t q7mtRaster = 2;
constexpr int32_t q7mtVector = 3;

struct TQ7MapInfo {
    TQ7ID AreaID;
    TQ7String63 Name;
    int32_t MapType; // q7mtRaster or q7mtVector
    double VisibleMin;
    double VisibleMax;
};

struct TQ7LayerInfo {
    TQ7ID MapID;
    TQ7String127 Name;
    double VisibleMin;
    double VisibleMax;
};

// Creation kinds of TQ7StyleInfo.
constexpr int32_t q7ckLine = 0;
constexpr int32_t q7ckArc = 1;
constexpr int32_t q7ckNone = 2;

struct TQ7StyleInfo {
    TQ7String63 Name;
    int32_t Flags; // bit 0 defines geometry, bit 1 shapes only for existing objects
    int32_t Reserved1; // 0
    int32_t CreationStart;
    TQ7Bool CreationStartOrtho;
    int32_t CreationClosing;
    TQ7Bool CreationClosingOrtho;
    int32_t MinPoints;
    int32_t MaxPoints; // 0: no limit
    int32_t Reserved2; // 0
};

// Painter kinds of TQ7PainterInfo.
constexpr int32_t q7pkStandard = 0;
constexpr int32_t q7pkText = 1;
constexpr int32_t q7pkSymbol = 2;

struct TQ7StandardPainterPart {
    TQ7Pen Pen;
    TQ7Brush Brush;
    int32_t Reserved; // 0
};

struct TQ7TextPainterPart {
    TQ7String255 Text; // the label format
    TQ7Font Font;
    int32_t Reserved; // 0
};

struct TQ7SymbolPainterPart {
    int32_t DrawMethod; // 0 .. 8
    double SymbolValue;
    int32_t Reserved[4]; // 0
};

// One painter of a style (440 bytes); the part by Kind.
struct TQ7PainterInfo {
    TQ7String63 Name;
    double ScaleBound1;
    double ScaleBound2;
    int32_t Reserved; // 0
    int32_t Kind;
    union {
        TQ7StandardPainterPart Standard;
        TQ7TextPainterPart Text;
        TQ7SymbolPainterPart Symbol;
    };
};

struct TQ7SemTableInfo {
    TQ7Bool IsOneToOne;
    TQ7String63 Name;
    TQ7String63 TableName;
};

// Layout: IsOneToOne @0 (4), Name @4 (64), Statement @68 (8); 76 bytes.
struct TQ7SemTableCreateInfo {
    int32_t IsOneToOne; // 0: several rows per object (key "ID;SIMID"); else one (key "ID")
    TQ7String63 Name;
    const char* Statement; // zero-terminated windows-1251 CREATE TABLE statement
};

// Layout: TableID @0 (16), Fields @16 (8), FieldCount @24 (4), Values @28
// (8), ValueCount @36 (4); 40 bytes.
struct TQ7TableData {
    TQ7ID TableID;
    TQ7Variant* Fields; // FieldCount texts: the field names in column order
    int32_t FieldCount;
    TQ7Variant* Values; // the rows one after the other, FieldCount values each
    int32_t ValueCount;
};

// Layout: Tables @0 (8), Count @8 (4); 12 bytes.
struct TQ7ObjectData {
    TQ7TableData* Tables;
    int32_t Count;
};

#pragma pack(pop)

static_assert(sizeof(TQ7ID) == 16 && sizeof(TQ7String31) == 32 && sizeof(TQ7String63) == 64 &&
              sizeof(TQ7String127) == 128 && sizeof(TQ7String255) == 256);
static_assert(sizeof(TQ7Variant) == 12 && offsetof(TQ7Variant, VarType) == 0 && offsetof(TQ7Variant, VInteger) == 4 &&
              offsetof(TQ7Variant, VText) == 4);
static_assert(sizeof(TQ7AddonInfoRec) == 120 && offsetof(TQ7AddonInfoRec, ClassID) == 0 &&
              offsetof(TQ7AddonInfoRec, Reserved) == 16 && offsetof(TQ7AddonInfoRec, EventMask) == 112 &&
              offsetof(TQ7AddonInfoRec, BitmapMode) == 116);
static_assert(sizeof(TQ7MacroAttrs) == 236 && offsetof(TQ7MacroAttrs, MacroID) == 0 &&
              offsetof(TQ7MacroAttrs, Name) == 4 && offsetof(TQ7MacroAttrs, Hint) == 36 &&
              offsetof(TQ7MacroAttrs, MenuPath) == 100 && offsetof(TQ7MacroAttrs, ShortCut) == 164 &&
              offsetof(TQ7MacroAttrs, ToolbarName) == 168 && offsetof(TQ7MacroAttrs, ButtonGroup) == 200 &&
              offsetof(TQ7MacroAttrs, BitmapID) == 232);
static_assert(sizeof(TQ7ContextMacroAttrs) == 172 && offsetof(TQ7ContextMacroAttrs, MacroID) == 0 &&
              offsetof(TQ7ContextMacroAttrs, Reserved) == 4 && offsetof(TQ7ContextMacroAttrs, Caption) == 100 &&
              offsetof(TQ7ContextMacroAttrs, ShortCut) == 164 && offsetof(TQ7ContextMacroAttrs, State) == 168);
static_assert(sizeof(TQ7Point) == 16 && offsetof(TQ7Point, X) == 0 && offsetof(TQ7Point, Y) == 8);
static_assert(sizeof(TQ7Rect) == 32 && offsetof(TQ7Rect, X1) == 0 && offsetof(TQ7Rect, Y1) == 8 &&
              offsetof(TQ7Rect, X2) == 16 && offsetof(TQ7Rect, Y2) == 24);
static_assert(sizeof(TQ7Pen) == 24 && offsetof(TQ7Pen, Style) == 0 && offsetof(TQ7Pen, Width) == 4 &&
              offsetof(TQ7Pen, ForZoomScale) == 12 && offsetof(TQ7Pen, Color) == 20);
static_assert(sizeof(TQ7Brush) == 16 && offsetof(TQ7Brush, Style) == 0 && offsetof(TQ7Brush, Color) == 4 &&
              offsetof(TQ7Brush, HatchColor) == 8 && offsetof(TQ7Brush, Transparency) == 12);
static_assert(sizeof(TQ7Font) == 92 && offsetof(TQ7Font, Name) == 0 && offsetof(TQ7Font, Style) == 64 &&
              offsetof(TQ7Font, Color) == 68 && offsetof(TQ7Font, Size) == 72 &&
              offsetof(TQ7Font, ForZoomScale) == 76 && offsetof(TQ7Font, Pitch) == 84 &&
              offsetof(TQ7Font, Charset) == 88);
static_assert(sizeof(TQ7ContourCommand) == 28 && offsetof(TQ7ContourCommand, Kind) == 0 &&
              offsetof(TQ7ContourCommand, Point) == 4 && offsetof(TQ7ContourCommand, Convexity) == 20);
static_assert(sizeof(TQ7AreaInfo) == 104 && offsetof(TQ7AreaInfo, Name) == 0 && offsetof(TQ7AreaInfo, Bounds) == 64 &&
              offsetof(TQ7AreaInfo, NorthAngle) == 96);
static_assert(sizeof(TQ7ProjectInfo) == 144 && offsetof(TQ7ProjectInfo, Name) == 0 &&
              offsetof(TQ7ProjectInfo, AreaID) == 128);
static_assert(sizeof(TQ7MapInfo) == 100 && offsetof(TQ7MapInfo, AreaID) == 0 && offsetof(TQ7MapInfo, Name) == 16 &&
              offsetof(TQ7MapInfo, MapType) == 80 && offsetof(TQ7MapInfo, VisibleMin) == 84 &&
              offsetof(TQ7MapInfo, VisibleMax) == 92);
static_assert(sizeof(TQ7LayerInfo) == 160 && offsetof(TQ7LayerInfo, MapID) == 0 && offsetof(TQ7LayerInfo, Name) == 16 &&
              offsetof(TQ7LayerInfo, VisibleMin) == 144 && offsetof(TQ7LayerInfo, VisibleMax) == 152);
static_assert(sizeof(TQ7StyleInfo) == 100 && offsetof(TQ7StyleInfo, Name) == 0 && offsetof(TQ7StyleInfo, Flags) == 64 &&
              offsetof(TQ7StyleInfo, Reserved1) == 68 && offsetof(TQ7StyleInfo, CreationStart) == 72 &&
              offsetof(TQ7StyleInfo, CreationStartOrtho) == 76 && offsetof(TQ7StyleInfo, CreationClosing) == 80 &&
              offsetof(TQ7StyleInfo, CreationClosingOrtho) == 84 && offsetof(TQ7StyleInfo, MinPoints) == 88 &&
              offsetof(TQ7StyleInfo, MaxPoints) == 92 && offsetof(TQ7StyleInfo, Reserved2) == 96);
static_assert(sizeof(TQ7PainterInfo) == 440 && offsetof(TQ7PainterInfo, Name) == 0 &&
              offsetof(TQ7PainterInfo, ScaleBound1) == 64 && offsetof(TQ7PainterInfo, ScaleBound2) == 72 &&
              offsetof(TQ7PainterInfo, Reserved) == 80 && offsetof(TQ7PainterInfo, Kind) == 84 &&
              offsetof(TQ7PainterInfo, Standard) == 88);
static_assert(offsetof(TQ7PainterInfo, Standard) + offsetof(TQ7StandardPainterPart, Pen) == 88 &&
              offsetof(TQ7PainterInfo, Standard) + offsetof(TQ7StandardPainterPart, Brush) == 112 &&
              offsetof(TQ7PainterInfo, Standard) + offsetof(TQ7StandardPainterPart, Reserved) == 128);
static_assert(offsetof(TQ7PainterInfo, Text) + offsetof(TQ7TextPainterPart, Text) == 88 &&
              offsetof(TQ7PainterInfo, Text) + offsetof(TQ7TextPainterPart, Font) == 344 &&
              offsetof(TQ7PainterInfo, Text) + offsetof(TQ7TextPainterPart, Reserved) == 436);
static_assert(offsetof(TQ7PainterInfo, Symbol) + offsetof(TQ7SymbolPainterPart, DrawMethod) == 88 &&
              offsetof(TQ7PainterInfo, Symbol) + offsetof(TQ7SymbolPainterPart, SymbolValue) == 92 &&
              offsetof(TQ7PainterInfo, Symbol) + offsetof(TQ7SymbolPainterPart, Reserved) == 100);
static_assert(sizeof(TQ7SemTableInfo) == 132 && offsetof(TQ7SemTableInfo, IsOneToOne) == 0 &&
              offsetof(TQ7SemTableInfo, Name) == 4 && offsetof(TQ7SemTableInfo, TableName) == 68);
static_assert(sizeof(void*) == 8, "the records are laid out for 8-byte pointers");
static_assert(sizeof(TQ7SemTableCreateInfo) == 76 && offsetof(TQ7SemTableCreateInfo, Name) == 4 &&
              offsetof(TQ7SemTableCreateInfo, Statement) == 68);
static_assert(sizeof(TQ7TableData) == 40 && offsetof(TQ7TableData, TableID) == 0 &&
              offsetof(TQ7TableData, Fields) == 16 && offsetof(TQ7TableData, FieldCount) == 24 &&
              offsetof(TQ7TableData, Values) == 28 && offsetof(TQ7TableData, ValueCount) == 36);
static_assert(sizeof(TQ7ObjectData) == 12 && offsetof(TQ7ObjectData, Tables) == 0 && offsetof(TQ7ObjectData, Count) == 8);

// ---------------------------------------------------------------------------
// Interfaces that add-ons implement

struct IQ7AddOnManager;
struct IQ7MacroAttrsList;
struct IQ7ContextMacroAttrsList;
struct IQ7ParamsList;
struct IQ7IDsList;
struct IQ7Contour;

// Every add-on; the program calls all seven.
struct IQ7AddOn : IUnknown {
    virtual HRESULT GetInfo(TQ7AddonInfoRec* info) = 0;
    // Called before GetMacros.
    virtual HRESULT Connect(IQ7AddOnManager* manager) = 0;
    // The add-on lets go of the services; called before the program releases it.
    virtual HRESULT Disconnect() = 0;
    // nil: no macros.
    virtual HRESULT GetMacros(IQ7MacroAttrsList** list) = 0;
    // The program passes an empty context.
    virtual HRESULT RunMacro(int32_t macroID, const TQ7Text& context) = 0;
    virtual HRESULT Notify(int32_t event, IQ7ParamsList* params) = 0;
    // Writes a 32-bit byte count and a BMP file image and answers S_OK; any
    // other success code: no bitmap.
    virtual HRESULT GetMacroBitmap(IStream* stream, int32_t bitmapID) = 0;

protected:
    ~IQ7AddOn() = default;
};

struct IQ7MacroAttrsList : IUnknown {
    virtual HRESULT GetItem(int32_t index, TQ7MacroAttrs* attrs) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    virtual HRESULT Reserved1() = 0; // never called
    virtual HRESULT Reserved2() = 0; // never called

protected:
    ~IQ7MacroAttrsList() = default;
};

struct IQ7ContextMacroAttrsList : IUnknown {
    virtual HRESULT GetItem(int32_t index, TQ7ContextMacroAttrs* attrs) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    virtual HRESULT Reserved1() = 0; // never called
    virtual HRESULT Reserved2() = 0; // never called

protected:
    ~IQ7ContextMacroAttrsList() = default;
};

// Options of IQ7Editor::GetOptions.
constexpr int32_t q7eoPrePass = 0x1;
constexpr int32_t q7eoFirstPass = 0x2;
constexpr int32_t q7eoNormalPass = 0x4;
constexpr int32_t q7eoMouseDown = 0x10;
constexpr int32_t q7eoMouseMove = 0x20;
constexpr int32_t q7eoMouseUp = 0x40;
constexpr int32_t q7eoKeyDown = 0x80;
constexpr int32_t q7eoKeyUp = 0x100;
constexpr int32_t q7eoContextMenu = 0x200;
constexpr int32_t q7eoDrawOverlay = 0x400;
constexpr int32_t q7eoWindowNotify = 0x800;
constexpr int32_t q7eoPaint = 0x1000;

// A map tool of an add-on, driven by the program. Buttons: 0 left, 1 right,
// 2 middle; Shift: 0x1 Shift, 0x2 Alt, 0x4 Ctrl, 0x8 left, 0x10 right,
// 0x20 middle button, 0x40 double click; points: device pixels.
struct IQ7Editor : IUnknown {
    // Asked once: which of the calls below the editor wants.
    virtual HRESULT GetOptions(int32_t* options) = 0;
    virtual HRESULT DrawOverlay() = 0;
    virtual HRESULT Reserved() = 0; // never called
    virtual HRESULT MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) = 0;
    virtual HRESULT MouseMove(int32_t shift, int32_t x, int32_t y) = 0;
    virtual HRESULT MouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) = 0;
    // key: a 16-bit virtual key.
    virtual HRESULT KeyDown(int32_t key, int32_t shift) = 0;
    virtual HRESULT KeyUp(int32_t key, int32_t shift) = 0;
    virtual HRESULT TimerTick() = 0;
    // 0 added, 1 removing, 2 removed, 3 view changed.
    virtual HRESULT WindowNotify(int32_t code) = 0;
    virtual HRESULT GetContextMacros(IQ7ContextMacroAttrsList** list, int32_t x, int32_t y) = 0;
    // The context is empty.
    virtual HRESULT RunContextMacro(int32_t macroID, const TQ7Text& context) = 0;
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Paint() = 0;

protected:
    ~IQ7Editor() = default;
};

// Progress of a long geometry operation: S_OK asks it to stop, any other
// success code lets it go on.
struct IQ7Callback : IUnknown {
    virtual HRESULT Invoke(int32_t code, int32_t value) = 0;

protected:
    ~IQ7Callback() = default;
};

// ---------------------------------------------------------------------------
// Lists and the contour, implemented by either side

struct IQ7IDsList : IUnknown {
    virtual HRESULT GetItem(int32_t index, TQ7ID* id) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    // A negative index appends.
    virtual HRESULT Insert(int32_t index, const TQ7Text& id) = 0;
    virtual HRESULT SetItem(int32_t index, const TQ7Text& id) = 0;
    virtual HRESULT Delete(int32_t index) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IQ7IDsList() = default;
};

// Event parameters: texts keyed by numbers.
struct IQ7ParamsList : IUnknown {
    // The value of the first pair with the key.
    virtual HRESULT GetParam(int32_t key, TQ7String255* value) = 0;
    // S_OK when a pair with the key exists, else S_FALSE.
    virtual HRESULT HasParam(int32_t key) = 0;
    virtual HRESULT Clear() = 0;
    // Appends a pair; an existing pair with the key stays first.
    virtual HRESULT AddParam(int32_t key, const TQ7Text& value) = 0;

protected:
    ~IQ7ParamsList() = default;
};

// The shapes of a map object: pairs of a contour and a style identifier.
struct IQ7ShapeList : IUnknown {
    virtual HRESULT Clear() = 0;
    virtual HRESULT Add(IQ7Contour* contour, const TQ7Text& styleID) = 0;
    virtual HRESULT Insert(int32_t index, IQ7Contour* contour, const TQ7Text& styleID) = 0;
    virtual HRESULT Delete(int32_t index) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    virtual HRESULT GetContour(int32_t index, IQ7Contour** contour) = 0;
    virtual HRESULT GetStyleID(int32_t index, TQ7ID* styleID) = 0;
    virtual HRESULT SetStyleID(int32_t index, const TQ7Text& styleID) = 0;

protected:
    ~IQ7ShapeList() = default;
};

// A contour as a list of commands.
struct IQ7Contour : IUnknown {
    virtual HRESULT Clear() = 0;
    // The first command and the start of a walk; S_FALSE when there is none.
    virtual HRESULT GetFirst(TQ7ContourCommand* command) = 0;
    // The next command of the walk; S_FALSE after the last.
    virtual HRESULT GetNext(TQ7ContourCommand* command) = 0;
    virtual HRESULT Add(const TQ7ContourCommand& command) = 0;
    virtual HRESULT Insert(int32_t index, const TQ7ContourCommand& command) = 0;
    virtual HRESULT SetItem(int32_t index, const TQ7ContourCommand& command) = 0;
    virtual HRESULT Delete(int32_t index) = 0;
    virtual HRESULT GetItem(int32_t index, TQ7ContourCommand* command) = 0;
    virtual HRESULT GetCount(int32_t* count) = 0;
    // An independent copy.
    virtual HRESULT Clone(IQ7Contour** contour) = 0;

protected:
    ~IQ7Contour() = default;
};

// ---------------------------------------------------------------------------
// Services of the program

struct IQ7Style;
struct IQ7IDsEnum;

struct IQ7AddOnManager : IUnknown {
    virtual HRESULT GetMainWindowHandle(uint32_t* handle) = 0;
    virtual HRESULT GetApplicationHandle(uint32_t* handle) = 0;

protected:
    ~IQ7AddOnManager() = default;
};

struct IQ7GISDatabase : IUnknown {
    // Always fails: no longer supported.
    virtual HRESULT GetDatabaseName(TQ7String255* name) = 0;
    virtual HRESULT GenerateID(TQ7ID* id) = 0;
    virtual HRESULT GetAreaIDs(IQ7IDsList** list) = 0;
    virtual HRESULT GetAreaInfo(const TQ7Text& areaID, TQ7AreaInfo* info) = 0;
    virtual HRESULT GetAreaMapIDs(const TQ7Text& areaID, IQ7IDsList** list) = 0;
    virtual HRESULT GetMapInfo(const TQ7Text& mapID, TQ7MapInfo* info) = 0;
    virtual HRESULT GetMapLayerIDs(const TQ7Text& mapID, IQ7IDsList** list) = 0;
    virtual HRESULT GetLayerInfo(const TQ7Text& layerID, TQ7LayerInfo* info) = 0;
    virtual HRESULT GetLayerStyleIDs(const TQ7Text& layerID, IQ7IDsList** list) = 0;
    virtual HRESULT GetStyle(const TQ7Text& styleID, IQ7Style** style) = 0;
    virtual HRESULT CreateMap(const TQ7MapInfo& info, TQ7ID* id) = 0;
    virtual HRESULT CreateLayer(const TQ7LayerInfo& info, TQ7ID* id) = 0;
    virtual HRESULT CreateStyle(const TQ7Text& layerID, const TQ7StyleInfo& info, TQ7ID* id) = 0;
    virtual HRESULT CreateSemTable(const TQ7Text& layerID, const TQ7SemTableCreateInfo& info, TQ7ID* id) = 0;
    // Always 0.
    virtual HRESULT GetReservedValue(int32_t* value) = 0;
    virtual HRESULT GetCurrentUserID(TQ7ID* id) = 0;
    virtual HRESULT GetUserIDs(IQ7IDsList** list) = 0;
    virtual HRESULT GetUserName(const TQ7Text& userID, TQ7String63* name) = 0;
    virtual HRESULT GetLayerSemTableIDs(const TQ7Text& layerID, IQ7IDsList** list) = 0;
    virtual HRESULT GetSemTableInfo(const TQ7Text& tableID, TQ7SemTableInfo* info) = 0;
    // S_OK after writing the data stored under the key; S_FALSE when there is none.
    virtual HRESULT ReadAddonData(const TQ7Text& key, IStream* stream) = 0;
    // The stream's whole content; nil or empty deletes the key.
    virtual HRESULT WriteAddonData(const TQ7Text& key, IStream* stream) = 0;

protected:
    ~IQ7GISDatabase() = default;
};

struct IQ7MapProject : IUnknown {
    virtual HRESULT GetProjectID(TQ7ID* id) = 0;
    virtual HRESULT GetProjectInfo(TQ7ProjectInfo* info) = 0;
    virtual HRESULT ActivateMap(const TQ7Text& mapID) = 0;
    virtual HRESULT ActivateLayer(const TQ7Text& layerID) = 0;
    virtual HRESULT GetActiveMapID(TQ7ID* id) = 0;
    virtual HRESULT GetActiveLayerID(TQ7ID* id) = 0;
    virtual HRESULT AddMapToProject(const TQ7Text& mapID) = 0;
    virtual HRESULT GetProjectMapIDs(IQ7IDsList** list) = 0;
    virtual HRESULT GetMapViewLayerIDs(const TQ7Text& mapID, IQ7IDsList** list) = 0;

protected:
    ~IQ7MapProject() = default;
};

struct IQ7MapObjects : IUnknown {
    virtual HRESULT NewContour(IQ7Contour** contour) = 0;
    virtual HRESULT NewShapeList(IQ7ShapeList** shapes) = 0;
    virtual HRESULT CreateObject(const TQ7Text& layerID, IQ7ShapeList* shapes, TQ7ID* id) = 0;
    virtual HRESULT GetObjectLayerID(const TQ7Text& objectID, TQ7ID* layerID) = 0;
    virtual HRESULT GetObjectShapes(const TQ7Text& objectID, IQ7ShapeList** shapes) = 0;
    virtual HRESULT DeleteObject(const TQ7Text& objectID) = 0;
    virtual HRESULT SetObjectShapes(const TQ7Text& objectID, IQ7ShapeList* shapes) = 0;
    // flag: not used.
    virtual HRESULT FindObjectAt(const TQ7Text& layerID, int32_t flag, const TQ7Point& point, TQ7ID* objectID,
                                 int32_t* shapeIndex) = 0;
    virtual HRESULT FindObjectsInRect(const TQ7Text& layerID, int32_t visibleOnly, const TQ7Rect& rect,
                                      int32_t insideOnly, IQ7IDsList** list) = 0;
    virtual HRESULT UpdateObjectBounds(const TQ7Text& objectID) = 0;
    virtual HRESULT GetCenter(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3, double* sweep,
                              TQ7Point* center) = 0;
    virtual HRESULT GetCenter2(const TQ7Point& p1, const TQ7Point& p2, double convexity, double* sweep,
                               TQ7Point* center) = 0;
    virtual HRESULT GetConvexity(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3, double* convexity) = 0;
    virtual HRESULT BeginUpdate() = 0;
    virtual HRESULT EndUpdate() = 0;
    virtual HRESULT EnumLayerObjects(const TQ7Text& layerID, IQ7IDsEnum** enumerator) = 0;
    virtual HRESULT GetObjectBounds(const TQ7Text& objectID, TQ7Rect* bounds) = 0;
    virtual HRESULT GetObjectData(const TQ7Text& objectID, int32_t tableData, TQ7ObjectData* data) = 0;
    virtual HRESULT SetObjectData(const TQ7Text& objectID, int32_t tableData, const TQ7ObjectData& data) = 0;
    virtual HRESULT UndoChanges(int32_t count) = 0;
    virtual HRESULT AddTopoLinks(const TQ7Text& objectID, IQ7IDsList* ids) = 0;
    virtual HRESULT RemoveTopoLinks(const TQ7Text& objectID, IQ7IDsList* ids) = 0;
    virtual HRESULT GetTopoLinks(const TQ7Text& objectID, IQ7IDsList** ids) = 0;
    // Always fail.
    virtual HRESULT NotImplemented1(int32_t a, int32_t b, IUnknown** result) = 0;
    virtual HRESULT NotImplemented2(int32_t a, double b, int32_t c, int32_t d, IUnknown** result) = 0;

protected:
    ~IQ7MapObjects() = default;
};

// A device rectangle: left, top, right, bottom.
struct TQ7DeviceRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};

struct IQ7MapView : IUnknown {
    // -1 when selected, else 0.
    virtual HRESULT IsSelected(const TQ7Text& id, int32_t* selected) = 0;
    virtual HRESULT SelectOnly(const TQ7Text& id) = 0;
    virtual HRESULT AddToSelection(const TQ7Text& id) = 0;
    virtual HRESULT ToggleSelection(const TQ7Text& id) = 0;
    virtual HRESULT RemoveFromSelection(const TQ7Text& id) = 0;
    virtual HRESULT ClearSelection() = 0;
    virtual HRESULT ZoomToSelection() = 0;
    virtual HRESULT GetSelection(IQ7IDsList** ids) = 0;
    virtual HRESULT SetZoomScale(double scale) = 0;
    virtual HRESULT GetZoomScale(double* scale) = 0;
    virtual HRESULT RegisterCursor(uint32_t cursor, int32_t* cursorID) = 0;
    virtual HRESULT SetCursor(int32_t cursorID) = 0;
    virtual HRESULT GetCursor(int32_t* cursorID) = 0;
    // nil: no editor is active.
    virtual HRESULT SetActiveEditor(IQ7Editor* editor) = 0;
    // 0 stops the editor's timer.
    virtual HRESULT SetEditorTimer(IQ7Editor* editor, int32_t interval) = 0;
    virtual HRESULT GetDispatchState(int32_t* state) = 0;
    virtual HRESULT AddEditor(IQ7Editor* editor) = 0;
    virtual HRESULT RemoveEditor(IQ7Editor* editor) = 0;
    virtual HRESULT Reserved(int32_t value) = 0;
    virtual HRESULT Invalidate() = 0;
    virtual HRESULT InvalidateWorldRect(const TQ7Rect& rect) = 0;
    virtual HRESULT ScrollBy(int32_t dx, int32_t dy) = 0;
    virtual HRESULT GetVisibleWorldRect(TQ7Rect* rect) = 0;
    virtual HRESULT ZoomToWorldRect(const TQ7Rect& rect) = 0;
    virtual HRESULT ZoomIn() = 0;
    virtual HRESULT ZoomOut() = 0;
    virtual HRESULT ZoomToProjectArea() = 0;
    virtual HRESULT SetEventHandled() = 0;
    // code: not used.
    virtual HRESULT ShowStatus(int32_t code, const TQ7Text& text) = 0;
    virtual HRESULT WorldToDevice(const TQ7Point& point, int32_t* x, int32_t* y) = 0;
    virtual HRESULT DeviceToWorld(int32_t x, int32_t y, TQ7Point* point) = 0;
    virtual HRESULT WorldLengthToDevice(double length, int32_t* pixels) = 0;
    virtual HRESULT DeviceToWorldLength(int32_t pixels, double* length) = 0;
    virtual HRESULT WorldRectToDevice(const TQ7Rect& rect, TQ7DeviceRect* deviceRect) = 0;
    virtual HRESULT DeviceRectToWorld(const TQ7DeviceRect& deviceRect, TQ7Rect* rect) = 0;
    // mode: the pen mode (copy = 4).
    virtual HRESULT DrawPolyline(int32_t mode, const TQ7Pen& pen, const TQ7Point* points, int32_t count) = 0;
    virtual HRESULT DrawPolygon(int32_t mode, int32_t unused, const TQ7Pen& pen, const TQ7Brush& brush,
                                const TQ7Point* points, int32_t count) = 0;
    virtual HRESULT DrawArc(int32_t mode, const TQ7Pen& pen, const TQ7Point& start, const TQ7Point& end,
                            double convexity) = 0;
    virtual HRESULT DrawContour(int32_t mode, int32_t unused, const TQ7Pen& pen, const TQ7Brush& brush,
                                IQ7Contour* contour) = 0;
    virtual HRESULT DrawGrabHandle(const TQ7Point& point, int32_t kind) = 0;
    // mode: a raster-operation code; text: zero-terminated windows-1251.
    virtual HRESULT DrawText(int32_t mode, const TQ7Font& font, const TQ7Point& start, const TQ7Point& end,
                             const char* text) = 0;
    virtual HRESULT GetTextSize(const TQ7Font& font, const char* text, TQ7Point* size) = 0;
    virtual HRESULT GetAxisAngles(double* xAngle, double* yAngle) = 0;
    virtual HRESULT GetMapImage(const TQ7Point& centre, double scale, double xAngle, double yAngle, int32_t width,
                                int32_t height, uint32_t backColor, int32_t resolutionX, int32_t resolutionY,
                                IDataObject** data) = 0;

protected:
    ~IQ7MapView() = default;
};

// Kinds of IQ7GeometryLib::Combine and CombineList.
constexpr int32_t q7soUnion = 0;
constexpr int32_t q7soIntersection = 1;
constexpr int32_t q7soDifference = 2; // the contour minus the other
constexpr int32_t q7soXDifference = 3;

struct IQ7GeometryLib : IUnknown {
    virtual HRESULT GetArea(IQ7Contour* contour, double* area) = 0;
    virtual HRESULT GetLength(IQ7Contour* contour, double* length) = 0;
    // Always fails: not available.
    virtual HRESULT GetRelation(IQ7Contour* contour1, IQ7Contour* contour2, int32_t* relation) = 0;
    // contour becomes contour (kind) other.
    virtual HRESULT Combine(IQ7Contour* contour, IQ7Contour* other, int32_t kind) = 0;
    // contour becomes contour (kind) the union of the count contours; the
    // callback (may be nil) may stop the operation.
    virtual HRESULT CombineList(IQ7Contour* contour, IQ7Contour* const* contours, int32_t count, int32_t kind,
                                IQ7Callback* callback) = 0;
    // contour becomes its buffer zone at the distance.
    virtual HRESULT Buffer(IQ7Contour* contour, double distance) = 0;

protected:
    ~IQ7GeometryLib() = default;
};

// Scopes of IQ7Preferences.
constexpr int32_t q7psGlobal = 0;
constexpr int32_t q7psUser = 1;
constexpr int32_t q7psProject = 2;
constexpr int32_t q7psUserAndProject = 3;

// Texts in the user's preference profile on the data server.
struct IQ7Preferences : IUnknown {
    virtual HRESULT WriteString(int32_t scope, const TQ7Text& id, const TQ7Text& name, const TQ7Text& value) = 0;
    // The stored text, or the text value held on entry when there is none.
    virtual HRESULT ReadString(int32_t scope, const TQ7Text& id, const TQ7Text& name, TQ7String63* value) = 0;
    virtual HRESULT RemoveKey(int32_t scope, const TQ7Text& id, const TQ7Text& name) = 0;

protected:
    ~IQ7Preferences() = default;
};

// The texts of the last failure of a call.
struct IQ7ErrorInfo : IUnknown {
    virtual HRESULT SetError(const TQ7Text& source, const TQ7Text& message) = 0;
    virtual HRESULT GetError(TQ7String255* source, TQ7String255* message) = 0;

protected:
    ~IQ7ErrorInfo() = default;
};

// The identifiers of the map objects of one layer, one by one.
struct IQ7IDsEnum : IUnknown {
    // S_FALSE and the empty identifier at the end.
    virtual HRESULT Next(TQ7ID* id) = 0;
    // S_FALSE when the end comes first.
    virtual HRESULT Skip(int32_t count) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IQ7IDsEnum() = default;
};

// One display style of the database; painter changes are stored at once.
struct IQ7Style : IUnknown {
    virtual HRESULT GetID(TQ7ID* id) = 0;
    // One identifier: the layer that owns the style.
    virtual HRESULT GetLayerIDs(IQ7IDsList** list) = 0;
    virtual HRESULT GetInfo(TQ7StyleInfo* info) = 0;
    virtual HRESULT GetPainterCount(int32_t* count) = 0;
    virtual HRESULT GetPainter(int32_t index, TQ7PainterInfo* info) = 0;
    // A negative index appends.
    virtual HRESULT InsertPainter(int32_t index, const TQ7PainterInfo& info) = 0;
    virtual HRESULT ReplacePainter(int32_t index, const TQ7PainterInfo& info) = 0;
    virtual HRESULT DeletePainter(int32_t index) = 0;

protected:
    ~IQ7Style() = default;
};

// ---------------------------------------------------------------------------
// Interface identifiers

constexpr IID IID_IQ7AddOn{0xDC7FFEA3, 0x3261, 0x406B, {0xAA, 0xF8, 0x3D, 0x28, 0x83, 0x5D, 0x51, 0x7A}};
constexpr IID IID_IQ7MacroAttrsList{0x231F092B, 0xC14C, 0x41F1, {0xA3, 0x12, 0x24, 0x99, 0x15, 0x6C, 0xB7, 0x61}};
constexpr IID IID_IQ7ContextMacroAttrsList{
    0xAE58F54A, 0xC9B5, 0x4600, {0x84, 0xD1, 0x61, 0x39, 0x3A, 0x01, 0x58, 0x5B}};
constexpr IID IID_IQ7Editor{0xDB0BDEF2, 0x6F4E, 0x4618, {0x8C, 0x2F, 0x33, 0x3E, 0xDE, 0xCC, 0xDE, 0x11}};
constexpr IID IID_IQ7Callback{0xFA51554C, 0xB794, 0x4F77, {0x87, 0xE8, 0x45, 0x06, 0x64, 0xD6, 0x26, 0x2A}};
constexpr IID IID_IQ7IDsList{0xB6AAB4E8, 0xF22D, 0x482D, {0x81, 0xC5, 0x3D, 0x54, 0xF4, 0x41, 0x55, 0xEC}};
constexpr IID IID_IQ7ParamsList{0xE14CE49D, 0xCDFF, 0x41EC, {0x98, 0x76, 0x41, 0xC6, 0x6B, 0x86, 0x42, 0x9E}};
constexpr IID IID_IQ7ShapeList{0x459241DD, 0x08A4, 0x41C8, {0xA4, 0x0E, 0x40, 0xDC, 0xD7, 0x9D, 0xFF, 0xFF}};
constexpr IID IID_IQ7Contour{0x90F2CF7A, 0x76C7, 0x47F2, {0x9B, 0xD6, 0x27, 0x6A, 0x17, 0x5B, 0x4C, 0x88}};
constexpr IID IID_IQ7AddOnManager{0x313D0E5C, 0xD53A, 0x4DA3, {0x83, 0xC7, 0xBD, 0x55, 0xA1, 0xAD, 0x52, 0x67}};
constexpr IID IID_IQ7GISDatabase{0x5EC07CEE, 0x4338, 0x4087, {0x8D, 0x66, 0x40, 0x60, 0x26, 0x2C, 0x7A, 0xBA}};
constexpr IID IID_IQ7MapProject{0x682059EB, 0x4C42, 0x46E0, {0xB7, 0x1A, 0x7D, 0xFB, 0x86, 0x68, 0x7A, 0xB4}};
constexpr IID IID_IQ7MapObjects{0xB5ECB383, 0x42E4, 0x4F70, {0xA1, 0x6B, 0xCA, 0x08, 0xF5, 0xB7, 0xF5, 0xB1}};
constexpr IID IID_IQ7MapView{0x9479A48C, 0xAD4C, 0x4E98, {0xBD, 0x08, 0xD1, 0x72, 0xD6, 0xD7, 0x68, 0xD0}};
constexpr IID IID_IQ7GeometryLib{0x9D74BADA, 0x3B77, 0x4983, {0xAB, 0xFE, 0x12, 0xB3, 0xBB, 0x0D, 0x03, 0xEC}};
constexpr IID IID_IQ7Preferences{0xB550C2C6, 0x05B3, 0x4358, {0x89, 0xB2, 0x12, 0xA9, 0x72, 0x71, 0x8E, 0x05}};
constexpr IID IID_IQ7ErrorInfo{0xBABC96FE, 0xC3F2, 0x49C3, {0xBA, 0x2B, 0x1E, 0xA2, 0xCF, 0x3F, 0xDD, 0xFC}};
constexpr IID IID_IQ7IDsEnum{0x751A53AB, 0xACFB, 0x4814, {0xAC, 0x86, 0x8F, 0x62, 0xB6, 0x1A, 0x36, 0x00}};
constexpr IID IID_IQ7Style{0xA2D6FF55, 0x0C40, 0x4526, {0x89, 0x9F, 0xF2, 0xBB, 0x09, 0xEC, 0x07, 0x21}};
// Every service also answers the program's application interface,
// IKorvoApplication {8B1D3F62-4C7A-4E19-9A5D-2F60C8E1B401}.

KORVO_INTERFACE_ID(IQ7AddOn, IID_IQ7AddOn);
KORVO_INTERFACE_ID(IQ7MacroAttrsList, IID_IQ7MacroAttrsList);
KORVO_INTERFACE_ID(IQ7ContextMacroAttrsList, IID_IQ7ContextMacroAttrsList);
KORVO_INTERFACE_ID(IQ7Editor, IID_IQ7Editor);
KORVO_INTERFACE_ID(IQ7Callback, IID_IQ7Callback);
KORVO_INTERFACE_ID(IQ7IDsList, IID_IQ7IDsList);
KORVO_INTERFACE_ID(IQ7ParamsList, IID_IQ7ParamsList);
KORVO_INTERFACE_ID(IQ7ShapeList, IID_IQ7ShapeList);
KORVO_INTERFACE_ID(IQ7Contour, IID_IQ7Contour);
KORVO_INTERFACE_ID(IQ7AddOnManager, IID_IQ7AddOnManager);
KORVO_INTERFACE_ID(IQ7GISDatabase, IID_IQ7GISDatabase);
KORVO_INTERFACE_ID(IQ7MapProject, IID_IQ7MapProject);
KORVO_INTERFACE_ID(IQ7MapObjects, IID_IQ7MapObjects);
KORVO_INTERFACE_ID(IQ7MapView, IID_IQ7MapView);
KORVO_INTERFACE_ID(IQ7GeometryLib, IID_IQ7GeometryLib);
KORVO_INTERFACE_ID(IQ7Preferences, IID_IQ7Preferences);
KORVO_INTERFACE_ID(IQ7ErrorInfo, IID_IQ7ErrorInfo);
KORVO_INTERFACE_ID(IQ7IDsEnum, IID_IQ7IDsEnum);
KORVO_INTERFACE_ID(IQ7Style, IID_IQ7Style);

} // namespace korvo
