// The property model: value changes and their events, ordinal and float
// access, language strings, the lists of a selection, the merging of a
// multiple selection, the editor registry, and the frame and grab-handle
// drawing helpers probed in an image.
#include <gtest/gtest.h>

#include <map>

#include "PropTesting.h"
#include "support/MessageOf.h"
#include "platform/gdi/Canvas.h"
#include "render/DeviceInfos.h"

namespace korvo {
namespace {

using prop_test::StdPropsFixture;
using prop_test::ValueOf;
using test::MessageOf;

// Checks the property model from a single value up to a multiple selection, then the editor
// registry and the handle drawing. A property owns a value and fires OnChange when that value
// really changes; CollectCommonPropInfos finds the ids and classes that the selected objects
// share, BuildSelectionPropLists reads one property per object for each of them, and SetPropValue
// writes a property back into an object. The fixture gives each test a new language-string table
// and registry, so ids and registrations do not leak between tests. The drawing tests paint into a
// small bitmap and probe single pixels around the edges.
class PropInspectorTest : public StdPropsFixture {};

// A kind that keeps three bytes in the base's own way.
class TThreeByteProp : public TProp {
public:
    // Bases are constructed before members, so TProp gets the address of bytes_ before the zeros
    // are written there. Its constructor may keep that address but must not rely on the contents.
    TThreeByteProp() : TProp(3, bytes_) {}

private:
    // Nothing is overridden, so comparison, ordinal access and the variant all come from TProp
    // itself.
    uint8_t bytes_[3] = {};
};

TEST_F(PropInspectorTest, SetValueWritesAndFiresOnlyOnChange) {
    TLongintProp prop;
    int events = 0;
    prop.OnChange = [&](TProp& sender) {
        EXPECT_EQ(&sender, &prop);
        ++events;
    };
    // Zero equals the initial value, so the first SetValue must return 0 and stay silent. Seven
    // then returns 1 and fires once, and a repeated seven is silent again.
    const int32_t zero = 0, seven = 7;
    EXPECT_EQ(prop.SetValue(&zero), 0);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(prop.SetValue(&seven), 1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(prop.Get(), 7);
    EXPECT_EQ(prop.SetValue(&seven), 0);
    EXPECT_EQ(events, 1);

    int32_t field = 7;
    // UpdateFromProp copies the property into a plain field and tells whether the field differed:
    // 7 against 7 is false, 3 against 7 is true and leaves 7 in the field.
    EXPECT_FALSE(UpdateFromProp(prop, &field));
    field = 3;
    EXPECT_TRUE(UpdateFromProp(prop, &field));
    EXPECT_EQ(field, 7);

    TLongintProp other;
    other.NameID = 12;
    other.Set(9);
    // AssignFrom takes over the name id as well as the value. The change from 7 to 9 fires the
    // target's own handler, which survives the assignment and counts its second event.
    prop.AssignFrom(other);
    EXPECT_EQ(prop.NameID, 12);
    EXPECT_EQ(prop.Get(), 9);
    EXPECT_EQ(events, 2);
}

TEST_F(PropInspectorTest, BaseComparesBytesUnsignedInOrder) {
    TThreeByteProp prop;
    // The first differing byte decides. Against high, the zero value loses at the second byte,
    // where a signed reading of 0x80 as -128 would reverse the result. Once the property holds
    // high, it beats low at that same byte, although low has the larger last byte.
    const uint8_t same[3] = {0, 0, 0}, high[3] = {0, 0x80, 0}, low[3] = {0, 0, 1};
    EXPECT_EQ(prop.CompareValue(same), 0);
    EXPECT_EQ(prop.CompareValue(high), -1);
    prop.SetValue(high);
    EXPECT_EQ(prop.CompareValue(low), 1);
    // The bytes are read as a little-endian number, with the missing fourth byte taken as zero:
    // 0x80 in second place gives 0x8000.
    EXPECT_EQ(prop.GetOrdValue(), 0x8000);
    EXPECT_TRUE(prop.GetAsVariant().IsEmpty());
}

TEST_F(PropInspectorTest, OrdinalAndFloatAccess) {
    TSmallintProp small;
    small.Set(-1);
    // Two bytes are widened without their sign, so -1 (0xFFFF) reads as 65535.
    EXPECT_EQ(small.GetOrdValue(), 65535);
    // Just the low two bytes fit: 0x12345 is stored as 0x2345.
    small.SetOrdValue(0x12345);
    EXPECT_EQ(small.Get(), 0x2345);

    TDoubleProp real;
    real.SetFloatValue(2.5);
    EXPECT_EQ(real.GetFloatValue(), 2.5);
    EXPECT_EQ(MessageOf<Exception>([&] { real.GetOrdValue(); }), "TDoubleProp.GetOrdValue: Размер свойства > 4");
}

TEST_F(PropInspectorTest, SizeErrorsLeaveTheValue) {
    TPenProp pen;
    TPenInfo value = InitPenInfo();
    value.Width = 0.5;
    pen.Set(value);
    // The limits are 4 bytes for the ordinal calls and 8 for the float ones, and a pen exceeds
    // both. The texts are matched literally, including the class name of the property.
    EXPECT_EQ(MessageOf<Exception>([&] { pen.GetOrdValue(); }), "TPenProp.GetOrdValue: Размер свойства > 4");
    EXPECT_EQ(MessageOf<Exception>([&] { pen.SetOrdValue(1); }), "TPenProp.SetOrdValue: Размер свойства > 4");
    EXPECT_EQ(MessageOf<Exception>([&] { pen.GetFloatValue(); }), "TPenProp.GetOrdValue: Размер свойства > 8");
    EXPECT_EQ(MessageOf<Exception>([&] { pen.SetFloatValue(1); }), "TPenProp.SetOrdValue: Размер свойства > 8");
    // Four refused calls later the pen is unchanged, so the size has to be checked before a byte
    // is written.
    EXPECT_TRUE(SamePenInfo(pen.Get(), value));

    TDPointProp point;
    point.Set({1, 2});
    EXPECT_EQ(MessageOf<Exception>([&] { point.SetFloatValue(5); }),
              "TDPointProp.SetOrdValue: Размер свойства > 8");
    EXPECT_EQ(point.Get().X, 1);
    EXPECT_EQ(point.Get().Y, 2);
}

TEST_F(PropInspectorTest, AllValuesEqual) {
    TPropList list;
    // An empty list and a list of one have nothing to disagree with, so both count as equal.
    EXPECT_TRUE(list.AllValuesEqual());
    list.Add(std::make_unique<TLongintProp>());
    EXPECT_TRUE(list.AllValuesEqual());
    list.Add(std::make_unique<TLongintProp>());
    EXPECT_TRUE(list.AllValuesEqual());
    // One property now holds 4 and the other still 0, which is enough to make the list unequal.
    list.GetProp(1).SetOrdValue(4);
    EXPECT_FALSE(list.AllValuesEqual());
    EXPECT_EQ(list.IndexOf(&list.GetProp(1)), 1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
}

TEST_F(PropInspectorTest, LanguageStringsHandOutIdsInOrder) {
    TLangStrings strings;
    // Ids start at 1 and are not shared between equal texts: the second "Цвет" gets 2, and both
    // ids stay readable.
    EXPECT_EQ(strings.Add("Цвет"), 1);
    EXPECT_EQ(strings.Add("Цвет"), 2);
    EXPECT_EQ(strings.GetByID(1), "Цвет");
    EXPECT_EQ(strings.GetByID(2), "Цвет");
    EXPECT_THROW(strings.GetByID(3), EStringListError);
    // Id 0 lies just below the first valid id and id 3 just above the last, so both ends of the
    // range are tested.
    EXPECT_THROW(strings.GetByID(0), EStringListError);
    int a = 0, b = 0;
    const TNameInfo table[] = {{&a, "A"}, {&b, "B"}};
    // ResolveIDs adds the texts in table order and writes each id through its pointer. Two ids are
    // already taken, so a gets 3, b gets 4 and the next free id is 5.
    strings.ResolveIDs(table);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(strings.NextID(), 5);
}

TEST_F(PropInspectorTest, SubPropertiesByName) {
    TSubPropList list;
    TDoubleProp x;
    list.Add(5, &x);
    EXPECT_EQ(&list.GetPropByName(5), &x);
    EXPECT_EQ(MessageOf<Exception>([&] { list.GetPropByName(6); }),
              "TSubPropList.GetPropByName: Не найдено имя свойства \"6\"");
    // The starting -1 shows that Find writes the index even when it fails: it returns 1, the place
    // after the single entry.
    int index = -1;
    EXPECT_FALSE(list.Find(6, index));
    EXPECT_EQ(index, 1);
    // The list was given the address of a local property, so clearing must drop the entry without
    // deleting the object.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

// An object with fields of named properties; Throws makes GetPropInfos raise.
class TTestObject : public TDesignedObject {
public:
    struct TField {
        TPropClass Class;
        int32_t Value;
    };
    // A vector of pairs, not a map, because the order of the fields is part of what the selection
    // test checks.
    std::vector<std::pair<int, TField>> Fields;
    bool Throws = false;

    void* FindPropField(int nameID) override {
        // The loop binds by reference because the returned address must point into Fields itself.
        // It stays valid as long as the vector is not changed; null means that the object lacks
        // the property.
        for (auto& [id, field] : Fields)
            if (id == nameID) return &field.Value;
        return nullptr;
    }
    void GetPropInfos(TPropInfoList& infos) override {
        if (Throws) throw Exception("no infos");
        for (const auto& [id, field] : Fields)
            infos.Add(id, field.Class);
    }
};

// Turns the list into plain pairs, so one EXPECT_EQ compares ids, classes and order together.
std::vector<std::pair<int, TPropClass>> InfosOf(const TPropInfoList& infos) {
    std::vector<std::pair<int, TPropClass>> result;
    for (int i = 0; i < infos.GetCount(); ++i)
        result.emplace_back(infos.GetName(i), infos.GetObject(i));
    return result;
}

TEST_F(PropInspectorTest, CommonPropertiesOfASelection) {
    const TPropClass longint = &TLongintProp::ClassInfo, color = &TColorProp::ClassInfo;
    TTestObject a, b;
    // The two objects list the same ids in opposite orders. That makes it visible whose order the
    // result follows.
    a.Fields = {{3, {longint, 30}}, {1, {longint, 10}}, {2, {longint, 20}}};
    b.Fields = {{2, {longint, 21}}, {1, {color, 11}}, {3, {longint, 30}}};
    TPropInfoList infos;
    // A leftover entry shows that collecting starts by emptying the list, even for an empty
    // selection.
    infos.Add(99, longint);

    CollectCommonPropInfos({}, infos);
    EXPECT_EQ(infos.GetCount(), 0);

    CollectCommonPropInfos({&a}, infos);
    EXPECT_EQ(InfosOf(infos), (std::vector<std::pair<int, TPropClass>>{{3, longint}, {1, longint}, {2, longint}}));

    // Id 1 has another class in b: gone; the first object's order stays.
    CollectCommonPropInfos({&a, &b}, infos);
    EXPECT_EQ(InfosOf(infos), (std::vector<std::pair<int, TPropClass>>{{3, longint}, {2, longint}}));

    TMultiPropList lists;
    // Each shared id gets a list with one property per object, in selection order. Id 3 holds 30
    // and 30 and is equal; id 2 holds 20 and 21 and is not.
    BuildSelectionPropLists({&a, &b}, infos, lists);
    ASSERT_EQ(lists.GetCount(), 2);
    EXPECT_EQ(lists.GetName(0), 3);
    EXPECT_TRUE(lists.GetPropList(0).AllValuesEqual());
    EXPECT_EQ(lists.GetPropList(1).GetProp(0).GetOrdValue(), 20);
    EXPECT_EQ(lists.GetPropList(1).GetProp(1).GetOrdValue(), 21);
    EXPECT_FALSE(lists.GetPropList(1).AllValuesEqual());

    // Writing back: only a changed field reports a change.
    TProp& prop = lists.GetPropList(1).GetProp(0);
    // The property still holds the 20 it was read with, so writing it back reports no change.
    // Setting it to 25 affects the object only when SetPropValue is called.
    EXPECT_FALSE(a.SetPropValue(2, prop));
    prop.SetOrdValue(25);
    EXPECT_TRUE(a.SetPropValue(2, prop));
    EXPECT_EQ(a.Fields[2].second.Value, 25);
    // FindPropField returns null for id 77, and both directions answer that with false, not with
    // an exception.
    EXPECT_FALSE(a.SetPropValue(77, prop));
    EXPECT_FALSE(a.GetPropValue(77, prop));

    TTestObject none;
    CollectCommonPropInfos({&a, &none}, infos);
    EXPECT_EQ(infos.GetCount(), 0);

    // An object that raises while listing its properties ends the whole collection; the exception
    // reaches the caller.
    b.Throws = true;
    EXPECT_THROW(CollectCommonPropInfos({&a, &b}, infos), Exception);
}

// A kind that has no editor of its own. Its ClassInfo names TFontNameProp as the parent, and the
// registry follows that link to find an editor.
class TDerivedStringProp : public TFontNameProp {
    KORVO_PROP_CLASS(TDerivedStringProp, TProp)
};
const TPropClassInfo TDerivedStringProp::ClassInfo{"TDerivedStringProp", &TFontNameProp::ClassInfo, nullptr};

TEST_F(PropInspectorTest, NearestRegisteredAncestorWins) {
    const TPropClass stringProp = &TStringProp::ClassInfo, fontName = &TFontNameProp::ClassInfo;
    const TPropEditorClass stringEditor = &TStringPropEditor::ClassInfo,
                           fontEditor = &TFontNamePropEditor::ClassInfo;
    // Both registration orders must give the same answers, which shows that distance in the class
    // chain decides before order does.
    for (const bool ancestorFirst : {true, false}) {
        SCOPED_TRACE(ancestorFirst);
        // Starts the registry again without the standard editors from the fixture, which is why
        // the colour kind finds no editor below.
        InitObjPropsUnit();
        if (ancestorFirst) RegisterPropEditor(stringProp, stringEditor);
        RegisterPropEditor(fontName, fontEditor);
        if (!ancestorFirst) RegisterPropEditor(stringProp, stringEditor);
        EXPECT_EQ(FindPropEditorClass(fontName), fontEditor);
        EXPECT_EQ(FindPropEditorClass(&TDerivedStringProp::ClassInfo), fontEditor);
        EXPECT_EQ(FindPropEditorClass(stringProp), stringEditor);
        EXPECT_EQ(FindPropEditorClass(&TColorProp::ClassInfo), nullptr);
        // On equal distances the earlier registration wins.
        RegisterPropEditor(fontName, &TPropEditor::ClassInfo);
        EXPECT_EQ(FindPropEditorClass(fontName), fontEditor);
        // TearDown calls DoneObjPropsUnit once more after the last round, so it has to tolerate a
        // repeated call.
        DoneObjPropsUnit();
    }
}

TEST_F(PropInspectorTest, EveryStandardKindGetsItsOwnEditor) {
    const TPropClass kinds[] = {
        &TBooleanProp::ClassInfo,       &TSmallintProp::ClassInfo,        &TLongintProp::ClassInfo,
        &TStringProp::ClassInfo,        &TDoubleProp::ClassInfo,          &TDPointProp::ClassInfo,
        &TColorProp::ClassInfo,         &TFontStyleProp::ClassInfo,       &TFontNameProp::ClassInfo,
        &TFontPitchProp::ClassInfo,     &TFontCharSetProp::ClassInfo,     &TFontProp::ClassInfo,
        &TPenStyleProp::ClassInfo,      &TPenProp::ClassInfo,             &TBrushStyleProp::ClassInfo,
        &TBrushBackProp::ClassInfo,     &TBrushProp::ClassInfo,           &TTextAlignmentProp::ClassInfo,
        &TTextOrientationProp::ClassInfo, &TTextProp::ClassInfo,          &TDateProp::ClassInfo,
        &TTimeProp::ClassInfo,          &TDateTimeProp::ClassInfo,        &TZoomScaleProp::ClassInfo,
        &TMeterAsMMProp::ClassInfo,     &TAngleProp::ClassInfo,           &TPictureProp::ClassInfo,
        &THorAlignProp::ClassInfo,      &TVerAlignProp::ClassInfo,        &TPictureStretchProp::ClassInfo};
    for (const TPropClass kind : kinds) {
        const TPropEditorClass editor = FindPropEditorClass(kind);
        // Stops here on a kind without an editor, since the next line dereferences the pointer.
        ASSERT_NE(editor, nullptr) << kind->Name;
        EXPECT_EQ(editor->Name, std::string(kind->Name) + "Editor");
        // The virtual constructors make instances of the classes themselves.
        EXPECT_EQ(CreateProp(kind)->ClassType(), kind);
        EXPECT_EQ(CreatePropEditor(editor)->ClassType(), editor);
    }
}

TEST_F(PropInspectorTest, EnumerationTextsAndNames) {
    TBooleanProp prop;
    const auto editor = CreatePropEditor(FindPropEditorClass(prop.ClassType()));
    EXPECT_EQ(editor->GetAttributes(), paValueList);
    EXPECT_EQ(editor->GetText(prop), "Нет");
    int events = 0;
    prop.OnChange = [&](TProp&) { ++events; };
    // With the default options the text matches regardless of case: "ДА" finds "Да" and sets 1.
    editor->SetText(prop, "ДА");
    EXPECT_EQ(prop.Get(), 1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(MessageOf<Exception>([&] { editor->SetText(prop, "может быть"); }),
              "Неверное значение: \"может быть\"");
    EXPECT_EQ(prop.Get(), 1);
    // The value 7 belongs to no entry, so the editor shows its text for an empty value instead of
    // failing.
    prop.Set(7);
    EXPECT_EQ(editor->GetText(prop), "Пусто");

    auto& enumEditor = dynamic_cast<TEnumOrdPropEditor&>(*editor);
    // Without options the match is exact: "да" is refused and "Да" still gives 1.
    enumEditor.Options = 0;
    EXPECT_THROW(enumEditor.ValueByName("да"), Exception);
    EXPECT_EQ(enumEditor.ValueByName("Да"), 1);

    TPropEditor base;
    EXPECT_EQ(base.GetText(prop), "(Пусто)");
    EXPECT_EQ(base.GetAttributes(), 0);
}

// ---- Frames and grab handles --------------------------------------------------------------

TEST_F(PropInspectorTest, RectGrabPoints) {
    // Points 0 to 2 run along y = 5, 3 and 4 go up the right side, 5 and 6 back along y = 0, and 7
    // is the middle of the left side. The middle of 0 and 5 is cut to 2.
    const TRect rect{0, 0, 5, 5};
    const std::vector<TPoint> expected{{0, 5}, {2, 5}, {5, 5}, {5, 2}, {5, 0}, {2, 0}, {0, 0}, {0, 2}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetRectGrabPoint(rect, i), expected[size_t(i)]) << i;
    // The middle of -5 and 0 is -2 because integer division truncates towards zero; rounding down
    // would give -3.
    EXPECT_EQ(GetRectGrabPoint({-5, -5, 0, 0}, 1), (TPoint{-2, 0}));
}

TEST_F(PropInspectorTest, PointOnGrabHandleEdges) {
    struct Case {
        TPoint Point;
        int Half;
        bool On;
    };
    const TPoint handle{10, 10};
    // A handle covers the half-open range from centre minus half to centre plus half. With half 2
    // around 10, pixels 8 to 11 are on it and 12 is not; with half 0 nothing is. A half of -1
    // takes half the standard size, 3, and so covers 7 to 12.
    const Case cases[] = {
        {{8, 8}, 2, true},   {{11, 11}, 2, true},  {{12, 10}, 2, false}, {{10, 12}, 2, false},
        {{7, 10}, 2, false}, {{10, 7}, 2, false},  {{10, 10}, 0, false}, {{7, 7}, -1, true},
        {{12, 12}, -1, true}, {{13, 10}, -1, false}, {{6, 10}, -1, false},
    };
    ASSERT_EQ(GetGrabHandleSize() / 2, 3);
    for (const Case& c : cases)
        EXPECT_EQ(PointOnGrabHandle(handle, c.Point, c.Half), c.On) << c.Point.X << "," << c.Point.Y << " " << c.Half;
    EXPECT_EQ(GetGrabHandleRect({10, 10}), (TRect{7, 7, 13, 13}));
}

TEST_F(PropInspectorTest, GrabHandleKindsInAnImage) {
    const TColor highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    // If the two system colours were equal, the first three kinds would look the same and the
    // probes would prove nothing.
    ASSERT_NE(highlight, highlightText);
    struct Kind {
        TColor Brush, Pen;
    };
    // The index is the handle kind: the brush colour fills the middle and the pen colour draws the
    // outline.
    const Kind kinds[] = {{highlight, highlightText},
                          {highlightText, highlight},
                          {highlight, highlight},
                          {clRed, highlightText},
                          {clRed, clRed}};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        TBitmap bitmap(20, 20);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Brush().Color = 0x00808000;
        canvas.FillRect({0, 0, 20, 20});
        DrawGrabHandle(canvas, {10, 10}, kind);
        EXPECT_EQ(canvas.Pixel(10, 10), kinds[kind].Brush);
        EXPECT_EQ(canvas.Pixel(7, 7), kinds[kind].Pen);
        EXPECT_EQ(canvas.Pixel(12, 12), kinds[kind].Pen);
        // The handle spans 7 to 12, so pixel 13 must keep the background: the right and bottom
        // edges are exclusive.
        EXPECT_EQ(canvas.Pixel(13, 13), 0x00808000u);
    }
}

TEST_F(PropInspectorTest, SelectionFrameOutlinesWithoutFilling) {
    const TColor background = 0x00808000;
    TBitmap bitmap(60, 60);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().Color = background;
    canvas.FillRect({0, 0, 60, 60});
    DrawCornerHandlesFrame(canvas, {10, 10, 51, 51});
    EXPECT_EQ(canvas.Pixel(30, 30), background);
    EXPECT_EQ(canvas.Pixel(20, 10), GetSysColor(COLOR_HIGHLIGHT));
    // Corners have kind 1 handles (highlight text inside); middles have none.
    EXPECT_EQ(canvas.Pixel(51, 51), GetSysColor(COLOR_HIGHLIGHTTEXT));
    // The bottom middle is x = (10 + 51) / 2 = 30. A handle there would reach down to y = 53, so
    // background at y = 52 shows that there is none.
    EXPECT_EQ(canvas.Pixel(30, 52), background);

    DrawSelectionFrame(canvas, {10, 10, 51, 51}, 4);
    // Kind 4 is red inside and out, and here the middles get handles too: the one at the bottom is
    // centred on (30, 51).
    EXPECT_EQ(canvas.Pixel(30, 51), clRed);
    EXPECT_EQ(canvas.Pixel(30, 30), background);

    // White in XOR mode inverts the pixels beneath, so drawing the same outline twice restores the
    // picture. The clear brush keeps the inside untouched.
    SetXorPen(canvas);
    EXPECT_EQ(canvas.Pen().Mode, TPenMode::pmXor);
    EXPECT_EQ(canvas.Pen().Color, clWhite);
    EXPECT_EQ(canvas.Brush().Style, TBrushStyle::bsClear);
}

} // namespace
} // namespace korvo
