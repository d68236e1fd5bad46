// The standard property kinds and their editors: the name ids, the texts and
// typed texts of every kind under both decimal separators, bad input, the
// compound kinds' parts, variants, change events and the dialogs of the text,
// date, time, colour and picture editors.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QTest>

#include <cmath>
#include <fstream>
#include <numbers>

#include "PropTesting.h"
#include "baseui/ColorDialogs.h"
#include "baseui/GraphicComponents.h"
#include "editing/StdPropForms.h"
#include "figures/PictureFigures.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using prop_test::StdPropsFixture;
using prop_test::ValueOf;
using test::MessageOf;
using test::WhenFormModal;

// Shared base of the property tests. Texts of numbers, dates and times depend on format settings
// that outlive a single test, so the fixture keeps a copy in saved_ and puts it back afterwards.
// Each test may change the settings freely without affecting the next one.
class StdPropsTest : public StdPropsFixture {
protected:
    // The copy is taken after the base set-up, so it holds whatever settings that step leaves in
    // force.
    void SetUp() override {
        StdPropsFixture::SetUp();
        saved_ = UserFormatSettings();
    }
    // Undoes SetUp in reverse order. GoogleTest also calls this after a failed ASSERT, so a test
    // that stops halfway still gives the settings back.
    void TearDown() override {
        SetUserFormatSettings(saved_);
        StdPropsFixture::TearDown();
    }
    // Builds on saved_, not on the current settings: repeated calls do not pile up, but any other
    // format change made earlier in the same test is dropped.
    void UseDecimalSeparator(char separator) {
        TFormatSettings fs = saved_;
        fs.DecimalSeparator = separator;
        SetUserFormatSettings(fs);
    }
    // Finds the editor through the property's runtime class, so a test also covers the link
    // between kind and editor. Each call makes a new editor, and the property is passed again to
    // every editor method. In EditorOf(p)->GetText(p) the temporary editor lives until the end of
    // the full expression.
    static std::unique_ptr<TPropEditor> EditorOf(const TProp& prop) {
        return CreatePropEditor(FindPropEditorClass(prop.ClassType()));
    }

private:
    TFormatSettings saved_;
};

// Pins the numeric ids, since other code may look names up by number. Ids 28 and 40 share one
// text, so the text alone does not identify a name. Appending a standard name moves NextID on from
// 91, and this test has to move with it.
TEST_F(StdPropsTest, StandardNamesHaveIdsOneToNinety) {
    EXPECT_EQ(pnX, 1);
    EXPECT_EQ(pnBrushBack, 28);
    EXPECT_EQ(pnTransparentBack, 40);
    EXPECT_EQ(LangString(28), "ПрозрФон");
    EXPECT_EQ(LangString(40), "ПрозрФон");
    EXPECT_EQ(pnClosed, 41);
    EXPECT_EQ(vnEmpty, 42);
    EXPECT_EQ(LangString(vnEmpty), "Пусто");
    EXPECT_EQ(vnProportional, 90);
    EXPECT_EQ(LangString(90), "СоблПропорции");
    EXPECT_EQ(LangStrings().NextID(), 91);
    // Repeated texts are separate ids.
    EXPECT_NE(vnPenClear, vnBrushClear);
    EXPECT_NE(vnBrushClear, vnNo);
    EXPECT_EQ(LangString(vnNo), "Нет");
    EXPECT_NE(vnHorCenter, vnVerCenter);
}

TEST_F(StdPropsTest, TextsUnderBothDecimalSeparators) {
    struct Case {
        TProp* Prop;
        double Value;
        const char* Point;
        const char* Comma;
    };
    TMeterAsMMProp mm;
    TAngleProp angle;
    TDoubleProp real;
    TZoomScaleProp scale;
    // The stored units differ from the shown ones. 0.0125 is multiplied by 1000 and shown as
    // 12.50, pi / 2 radians become 90 degrees with four decimals, and a scale of 1/25000 shows
    // only its denominator, which has no separator to vary.
    const Case cases[] = {
        {&mm, 0.0125, "12.50", "12,50"},
        {&angle, std::numbers::pi / 2, "90.0000", "90,0000"},
        {&real, 1.5, "1.5000", "1,5000"},
        {&scale, 1.0 / 25000, "25000", "25000"},
    };
    // The order matters: the comma comes last and stays in force for the typed texts below.
    for (const char separator : {'.', ','}) {
        UseDecimalSeparator(separator);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Prop->ClassType()->Name);
            c.Prop->SetFloatValue(c.Value);
            EXPECT_EQ(EditorOf(*c.Prop)->GetText(*c.Prop), separator == '.' ? c.Point : c.Comma);
        }
    }
    struct Typed {
        TProp* Prop;
        const char* Text;
        double Value;
    };
    // With the comma active, both "12,5" and "12.5" must give 0.0125, so typed text is accepted
    // with either separator whatever the setting. Typed angles are degrees: "45" is stored as pi /
    // 4.
    const Typed typed[] = {
        {&mm, "12,5", 0.0125}, {&mm, "12.5", 0.0125},           {&angle, "45", std::numbers::pi / 4},
        {&real, "2,25", 2.25}, {&scale, "10000", 1.0 / 10000},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.Text);
        EditorOf(*t.Prop)->SetText(*t.Prop, t.Text);
        // Unit conversion can round the last bits, so the comparison allows the few units in the
        // last place that EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(t.Prop->GetFloatValue(), t.Value);
    }
    // The offered angles are written without the four decimals that GetText adds: the last of the
    // four is "270", not "270.0000".
    TStringList angles;
    EditorOf(angle)->GetValues(angles);
    EXPECT_EQ(angles.Count(), 4);
    EXPECT_EQ(angles.Strings(3), "270");
}

TEST_F(StdPropsTest, UnparsableTextsRaiseAndKeepTheValue) {
    // Every property starts from a value of its own other than zero, so a failed SetText that
    // reset the value would be told apart from one that left it alone.
    TDoubleProp real;
    real.Set(3);
    TSmallintProp small;
    small.Set(5);
    TLongintProp longint;
    longint.Set(6);
    TDateProp date;
    date.Set(100);
    TTimeProp time;
    time.Set(0.5);
    TZoomScaleProp scale;
    scale.Set(0.001);
    TColorProp color;
    color.Set(clRed);
    // Each text fails for its own reason: 70000 is above the 16-bit maximum of 32767, "5x" has a
    // trailing letter, the empty text is no integer, day 32 and hour 25 are out of range, and G is
    // no hexadecimal digit.
    const std::pair<TProp*, const char*> cases[] = {
        {&real, "abc"},     {&small, "70000"}, {&small, "5x"},  {&longint, ""},
        {&date, "32.13.2020"}, {&time, "25:00"}, {&scale, "один"}, {&color, "$GG"},
    };
    for (const auto& [prop, text] : cases) {
        SCOPED_TRACE(text);
        // ReadValue is given no size, so the buffer must hold the widest value in the table. Eight
        // bytes fit a double; a wider kind added to the cases needs a larger buffer.
        uint8_t before[8] = {};
        prop->ReadValue(before);
        EXPECT_THROW(EditorOf(*prop)->SetText(*prop, text), Exception);
        EXPECT_EQ(prop->CompareValue(before), 0);
    }
}

TEST_F(StdPropsTest, IntegersColoursAndStrings) {
    TSmallintProp small;
    const auto smallEditor = EditorOf(small);
    // -32768 is the lowest 16-bit value, so this checks the limit itself in both directions.
    smallEditor->SetText(small, "-32768");
    EXPECT_EQ(smallEditor->GetText(small), "-32768");

    TColorProp color;
    const auto colorEditor = EditorOf(color);
    color.Set(clRed);
    // Colour text is a dollar sign and eight hexadecimal digits with red in the lowest byte. Plain
    // decimal is read as well, so "255" gives the same red as "$000000FF", while "$00FF0000" is
    // blue.
    EXPECT_EQ(colorEditor->GetText(color), "$000000FF");
    color.Set(0);
    colorEditor->SetText(color, "255");
    EXPECT_EQ(color.Get(), clRed);
    colorEditor->SetText(color, "$00FF0000");
    EXPECT_EQ(color.Get(), 0x00FF0000u);
    EXPECT_EQ(colorEditor->GetAttributes(), paValueList | paDialog | paOwnerDrawValues);
    TStringList colors;
    colorEditor->GetValues(colors);
    ASSERT_EQ(colors.Count(), 16);
    EXPECT_EQ(colors.Strings(0), "$00000000");
    EXPECT_EQ(colors.Strings(5), "$000000FF");
    EXPECT_EQ(colors.Strings(15), "$00FFFF00");

    TStringProp text;
    const auto textEditor = EditorOf(text);
    // Each of these letters takes two bytes in UTF-8, so the text is 600 bytes long. The limit of
    // 250 counts characters, and a cut made by bytes would give a different length.
    std::string long300;
    for (int i = 0; i < 300; ++i)
        long300 += "ж";
    int events = 0;
    text.OnChange = [&](TProp&) { ++events; };
    textEditor->SetText(text, long300);
    EXPECT_EQ(Utf8Length(text.Text()), 250u);
    // The stored form starts with a length byte and the characters follow from index 1, one byte
    // each. That is why 250 characters still fit a length of one byte.
    EXPECT_EQ(text.Get()[0], 250);
    EXPECT_EQ(text.Get()[1], 0xE6); // "ж" in windows-1251
    EXPECT_EQ(events, 1);
    // The text is cut to the same 250 characters again and equals the stored value, so no second
    // event may fire.
    textEditor->SetText(text, long300);
    EXPECT_EQ(events, 1);
    // For strings a variant goes through change notification, unlike the numbers in the next test.
    text.SetAsVariant(Variant("abc"));
    EXPECT_EQ(textEditor->GetText(text), "abc");
    EXPECT_EQ(events, 2);
    EXPECT_EQ(text.GetAsVariant().AsString(), "abc");

    TDPointProp point;
    point.Set({1.5, -2});
    // The comma is chosen on purpose: the coordinates are parted by a semicolon, so "1,5; -2"
    // stays unambiguous. Whole numbers get no decimals here.
    UseDecimalSeparator(',');
    EXPECT_EQ(EditorOf(point)->GetText(point), "1,5; -2");
}

// Setting a number through a variant skips OnChange, so code that listens for changes does not
// hear of such a write.
TEST_F(StdPropsTest, VariantsOfNumbersStoreWithoutEvents) {
    TDoubleProp real;
    int events = 0;
    real.OnChange = [&](TProp&) { ++events; };
    real.SetAsVariant(Variant(2.5));
    EXPECT_EQ(real.Get(), 2.5);
    EXPECT_EQ(real.GetAsVariant().AsDouble(), 2.5);
    EXPECT_EQ(events, 0);

    TBooleanProp flag;
    flag.SetAsVariant(Variant(true));
    EXPECT_EQ(flag.Get(), 1);
    EXPECT_TRUE(flag.GetAsVariant().AsBoolean());
    // The whole part counts days and the fraction is the time of day, so .25 is 06:00. The variant
    // must come back typed as a date, not as a plain double.
    TDateTimeProp when;
    when.SetAsVariant(Variant::FromDate(45000.25));
    EXPECT_EQ(when.Get(), 45000.25);
    EXPECT_EQ(when.GetAsVariant().Type(), varDate);
    TColorProp color;
    // Colours take no part in variants: the 5 is ignored, the value stays 0 and reading gives an
    // empty variant.
    color.SetAsVariant(Variant(int32_t(5)));
    EXPECT_EQ(color.Get(), 0u);
    EXPECT_TRUE(color.GetAsVariant().IsEmpty());
}

TEST_F(StdPropsTest, FontStylesAndCharsets) {
    TFontStyleProp style;
    const auto editor = EditorOf(style);
    // The value is a set of bits. The text lists the names of the set bits in brackets, and an
    // empty set still gives the brackets.
    style.Set(fsBold | fsUnderline);
    EXPECT_EQ(editor->GetText(style), "[Жирный, Подчеркнутый]");
    style.Set(0);
    EXPECT_EQ(editor->GetText(style), "[]");

    // Parts: the four booleans, bit n for part n.
    TPropInfoList infos;
    editor->GetSubPropInfos(infos);
    ASSERT_EQ(infos.GetCount(), 4);
    std::vector<std::unique_ptr<TProp>> parts;
    TSubPropList subProps;
    // The list receives raw pointers while the vector owns the properties. The vector is declared
    // first, so it is destroyed after the list that points into it.
    for (int i = 0; i < infos.GetCount(); ++i) {
        parts.push_back(CreateProp(infos.GetObject(i)));
        subProps.Add(infos.GetName(i), parts.back().get());
    }
    style.Set(fsItalic | fsStrikeOut);
    // The parts are a working copy: GetSubProps loads them and SetFromSubProps writes them back.
    // Starting from italic and strike-out, bold is switched on and strike-out off, which leaves
    // bold and italic.
    editor->GetSubProps(style, subProps);
    EXPECT_EQ(subProps.GetPropByName(pnItalic).GetOrdValue(), 1);
    EXPECT_EQ(subProps.GetPropByName(pnBold).GetOrdValue(), 0);
    subProps.GetPropByName(pnBold).SetOrdValue(1);
    subProps.GetPropByName(pnStrikeOut).SetOrdValue(0);
    editor->SetFromSubProps(style, subProps);
    EXPECT_EQ(style.Get(), fsBold | fsItalic);

    TBooleanProp flag;
    EditorOf(flag)->SetText(flag, "да");
    EXPECT_EQ(flag.Get(), 1);

    TFontCharSetProp charset;
    // A charset that has not been set reads as empty; 204 is the Windows number of the Russian
    // charset.
    EXPECT_EQ(EditorOf(charset)->GetText(charset), "Пусто");
    charset.Set(204);
    EXPECT_EQ(EditorOf(charset)->GetText(charset), "Русский");
    TStringList names;
    EditorOf(charset)->GetValues(names);
    EXPECT_EQ(names.Count(), 5);

    TTextAlignmentProp alignment;
    TStringList alignments;
    EditorOf(alignment)->GetValues(alignments);
    ASSERT_EQ(alignments.Count(), 3);
    EXPECT_EQ(alignments.Strings(1), "ПоЦентру");
    // Matching ignores case, for Cyrillic letters too. The stored value is 2 although the text
    // stands at index 1 of the list, so a list position must not be used as the value.
    EditorOf(alignment)->SetText(alignment, "поцентру");
    EXPECT_EQ(alignment.Get(), 2);

    TFontNameProp fontName;
    const auto fontNames = EditorOf(fontName);
    EXPECT_EQ(fontNames->GetAttributes(), paValueList);
    // The families depend on the machine, so only the sorting and the presence of at least one
    // font can be checked.
    TStringList families;
    fontNames->GetValues(families);
    EXPECT_TRUE(families.Sorted());
    EXPECT_GT(families.Count(), 0);
}

// The parts of a compound value, made through their classes.
struct TParts {
    // Owns the properties that List points to. Growing the vector moves the smart pointers but not
    // the properties, so the pointers in List stay valid.
    std::vector<std::unique_ptr<TProp>> Props;
    TSubPropList List;
    // Creates the parts without loading values; a test calls GetSubProps before it reads them or
    // writes them back.
    explicit TParts(TPropEditor& editor) {
        TPropInfoList infos;
        editor.GetSubPropInfos(infos);
        for (int i = 0; i < infos.GetCount(); ++i) {
            Props.push_back(CreateProp(infos.GetObject(i)));
            List.Add(infos.GetName(i), Props.back().get());
        }
    }
};

TEST_F(StdPropsTest, DateTimePartsKeepTheOtherHalf) {
    TDateTimeProp value;
    const auto editor = EditorOf(value);
    TParts parts(*editor);
    ASSERT_EQ(parts.List.GetCount(), 2);
    EXPECT_EQ(parts.List.GetPropByName(pnDate).ClassType(), &TDateProp::ClassInfo);
    const TDateTime start = EncodeDateTime(2024, 3, 5, 6, 0, 0, 0);
    value.Set(start);
    editor->GetSubProps(value, parts.List);
    // A time is a fraction of a day and a date a whole number of days. Replacing the time part
    // must keep 5 March 2024, and replacing the date part below must keep 18:30.
    parts.List.GetPropByName(pnTime).SetFloatValue(EncodeTime(18, 30, 0, 0));
    editor->SetFromSubProps(value, parts.List);
    EXPECT_DOUBLE_EQ(value.Get(), EncodeDateTime(2024, 3, 5, 18, 30, 0, 0));
    editor->GetSubProps(value, parts.List);
    parts.List.GetPropByName(pnDate).SetFloatValue(EncodeDate(2020, 1, 2));
    editor->SetFromSubProps(value, parts.List);
    EXPECT_DOUBLE_EQ(value.Get(), EncodeDateTime(2020, 1, 2, 18, 30, 0, 0));

    // The expected texts need fixed formats, whatever the user's settings are. Day comes before
    // month here, so "03.04.2021" must be read as 3 April.
    TFormatSettings fs = UserFormatSettings();
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    SetUserFormatSettings(fs);
    EXPECT_EQ(editor->GetText(value), "02.01.2020 18:30:00");
    editor->SetText(value, "03.04.2021 07:08:09");
    EXPECT_DOUBLE_EQ(value.Get(), EncodeDateTime(2021, 4, 3, 7, 8, 9, 0));
    TDateProp date;
    EditorOf(date)->SetText(date, "31.12.1999");
    EXPECT_EQ(EditorOf(date)->GetText(date), "31.12.1999");
    TTimeProp time;
    EditorOf(time)->SetText(time, "12:34:56");
    EXPECT_EQ(EditorOf(time)->GetText(time), "12:34:56");
}

TEST_F(StdPropsTest, PenFontAndBrushParts) {
    TPenProp pen;
    const auto penEditor = EditorOf(pen);
    EXPECT_EQ(penEditor->GetText(pen), "Окантовка");
    EXPECT_EQ(penEditor->GetAttributes(), paDialog | paReadOnlyText);
    pen.Set(MakePenInfo(kPenStyleSolid, clRed, 14, 0.3, 1.0 / 5000));
    TParts penParts(*penEditor);
    penEditor->GetSubProps(pen, penParts.List);
    EXPECT_EQ(penParts.List.GetPropByName(pnPenWidthMM).GetFloatValue(), 0.3);
    EXPECT_EQ(penParts.List.GetPropByName(pnColor).GetOrdValue(), int32_t(clRed));
    // Only width and style are edited. Mode 14 and the zoom scale of 1/5000 have to survive the
    // trip through the parts unchanged.
    penParts.List.GetPropByName(pnPenWidthMM).SetFloatValue(0.7);
    penParts.List.GetPropByName(pnStyle).SetOrdValue(2);
    penEditor->SetFromSubProps(pen, penParts.List);
    EXPECT_EQ(pen.Get().Width, 0.7);
    EXPECT_EQ(pen.Get().Style, 2);
    EXPECT_EQ(pen.Get().Mode, 14);
    EXPECT_EQ(pen.Get().ForZoomScale, 1.0 / 5000);

    TFontProp font;
    const auto fontEditor = EditorOf(font);
    EXPECT_EQ(fontEditor->GetText(font), "Шрифт");
    font.Set(MakeFontInfo("Arial", fsItalic, clRed, 12, 1.0 / 1000, 2, 204));
    TParts fontParts(*fontEditor);
    ASSERT_EQ(fontParts.List.GetCount(), 7);
    fontEditor->GetSubProps(font, fontParts.List);
    EXPECT_EQ(ValueOf<int16_t>(fontParts.List.GetPropByName(pnSize)), 12);
    // Longer than a font name may be: of the 70 letters 64 remain once the font is written back,
    // without an error.
    std::string longName(70, 'n');
    dynamic_cast<TFontNameProp&>(fontParts.List.GetPropByName(pnName)).SetText(longName);
    fontParts.List.GetPropByName(pnSize).SetOrdValue(9);
    fontEditor->SetFromSubProps(font, fontParts.List);
    EXPECT_EQ(font.Get().Name, std::string(64, 'n'));
    EXPECT_EQ(font.Get().Size, 9);
    EXPECT_EQ(font.Get().Charset, 204);
    EXPECT_EQ(font.Get().Style, fsItalic);

    TBrushProp brush;
    const auto brushEditor = EditorOf(brush);
    EXPECT_EQ(brushEditor->GetText(brush), "Закраска");
    TParts brushParts(*brushEditor);
    int brushBack = 0;
    // Looked up by id 28 because id 40 carries the same text. The check is an ASSERT since the
    // index it yields is used on the next line.
    ASSERT_TRUE(brushParts.List.Find(28, brushBack));
    EXPECT_EQ(brushParts.List.GetObject(brushBack)->ClassType(), &TBrushBackProp::ClassInfo);
    brush.Set(MakeBrushInfo(2, clWhite, clRed, 1));
    brushEditor->GetSubProps(brush, brushParts.List);
    brushParts.List.GetPropByName(pnBrushBack).SetOrdValue(6);
    brushEditor->SetFromSubProps(brush, brushParts.List);
    EXPECT_TRUE(SameBrushInfo(brush.Get(), MakeBrushInfo(2, clWhite, clRed, 6)));

    // Parts change events fire only for the parts that change.
    int events = 0;
    brushParts.List.GetPropByName(pnStyle).OnChange = [&](TProp&) { ++events; };
    // The brush was just written from these parts, so the style part already holds the 2 that is
    // loaded into it, and an equal value fires nothing.
    brushEditor->GetSubProps(brush, brushParts.List);
    EXPECT_EQ(events, 0);
}

// The temporary stream closes at the end of its statement, so the bytes are on disk before the
// path is returned. Binary mode prevents newline translation from altering them.
std::string WriteTestFile(const test::TempDir& dir, const std::string& name, std::string_view bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// A 1 x 1 24-bit bitmap file.
std::string TinyBitmap() {
    const uint8_t bytes[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                             1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 255, 0};
    // The size is passed explicitly because the data contains zero bytes, at which a string built
    // from the pointer alone would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

TEST_F(StdPropsTest, PicturesFireOnEveryWrite) {
    TPictureProp picture;
    const auto editor = EditorOf(picture);
    EXPECT_EQ(editor->GetText(picture), "(Пусто)");
    int events = 0;
    picture.OnChange = [&](TProp&) { ++events; };
    const test::TempDir dir;
    const std::string path = WriteTestFile(dir, "tiny.bmp", TinyBitmap());
    SetOpenPictureDialog([&](QWidget*) { return path; });
    // The same file is chosen twice and both writes count: pictures are not compared with the old
    // value, unlike strings.
    editor->Edit(picture);
    editor->Edit(picture);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(editor->GetText(picture), "(Рисунок)");
    ASSERT_TRUE(picture.Get().Graphic);
    EXPECT_EQ(picture.Get().Graphic->Kind(), kGraphicBitmap);
    EXPECT_EQ(picture.Get().Graphic->Width(), 1);

    // A file that is no picture raises and leaves the value.
    const std::string bad = WriteTestFile(dir, "bad.bmp", "not a picture");
    SetOpenPictureDialog([&](QWidget*) { return bad; });
    // The file is read before the property is touched, so a read error leaves both the old picture
    // and the event count as they were.
    EXPECT_THROW(editor->Edit(picture), EReadError);
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(picture.Get().Graphic);
    // Cancelled: nothing happens.
    SetOpenPictureDialog([&](QWidget*) { return std::string(); });
    editor->Edit(picture);
    EXPECT_EQ(events, 2);
    // The dialog function refers to locals of this test, so it is taken out before they go.
    SetOpenPictureDialog(nullptr);
}

TEST_F(StdPropsTest, TextDialogStoresTheMemoOnOk) {
    TTextProp text;
    text.Set({"один", "два"});
    const auto editor = EditorOf(text);
    EXPECT_EQ(editor->GetText(text), "(Текст)");
    // The answer is arranged before Edit is called, because Edit does not return until the modal
    // form closes. The lines of the value appear joined by line feeds, with none after the last.
    WhenFormModal<TEditTextForm>([](TEditTextForm& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Текст"));
        EXPECT_EQ(form.TextMemo->toPlainText(), QString::fromUtf8("один\nдва"));
        form.TextMemo->setPlainText(QString::fromUtf8("три"));
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    editor->Edit(text);
    EXPECT_EQ(text.Get(), std::vector<std::string>{"три"});

    WhenFormModal<TEditTextForm>([](TEditTextForm& form) {
        form.TextMemo->setPlainText("x");
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    });
    editor->Edit(text);
    EXPECT_EQ(text.Get(), std::vector<std::string>{"три"});
}

TEST_F(StdPropsTest, DateAndTimeDialogs) {
    TDateProp date;
    // The date carries a time of 08:00 that the date form does not edit. After a new day is
    // picked, the 08:00 must still be there.
    date.Set(EncodeDateTime(2022, 6, 7, 8, 0, 0, 0));
    WhenFormModal<TFormDateTime>([](TFormDateTime& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Дата"));
        EXPECT_EQ(form.Kind(), TDateTimeKind::dtkDate);
        EXPECT_EQ(form.Picker->date(), QDate(2022, 6, 7));
        form.Picker->setDate(QDate(2023, 1, 2));
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EditorOf(date)->Edit(date);
    EXPECT_DOUBLE_EQ(date.Get(), EncodeDateTime(2023, 1, 2, 8, 0, 0, 0));

    TTimeProp time;
    time.Set(EncodeDateTime(2022, 6, 7, 8, 0, 0, 0));
    WhenFormModal<TFormDateTime>([](TFormDateTime& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Время"));
        EXPECT_EQ(form.Kind(), TDateTimeKind::dtkTime);
        form.Picker->setTime(QTime(9, 15, 0));
        // Cancel must discard the 9:15 already entered in the picker and leave the date half alone
        // too.
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    });
    EditorOf(time)->Edit(time);
    EXPECT_DOUBLE_EQ(time.Get(), EncodeDateTime(2022, 6, 7, 8, 0, 0, 0));
}

TEST_F(StdPropsTest, ColourDialogAnnouncedAndStored) {
    std::vector<int> actions;
    TColorDialogNotifyClient client([&](uint8_t action, TColorDialog*) { actions.push_back(action); });
    // The list keeps a pointer to a local object, so the client is removed at the end of the test,
    // before it is destroyed.
    GetColorDialogNotifyList().AddClient(&client);
    TColorProp color;
    color.Set(clRed);
    WhenFormModal<QColorDialog>([](QColorDialog& dialog) {
        EXPECT_EQ(dialog.currentColor(), QColor(255, 0, 0));
        dialog.setCurrentColor(QColor(0, 0, 255));
        dialog.accept();
    });
    EditorOf(color)->Edit(color);
    // The dialog's blue has 255 as its third component, while the stored colour keeps blue in the
    // third byte from the bottom, hence 0x00FF0000.
    EXPECT_EQ(color.Get(), 0x00FF0000u);
    EXPECT_EQ(actions, (std::vector<int>{0, 1}));

    WhenFormModal<QColorDialog>([](QColorDialog& dialog) { dialog.reject(); });
    EditorOf(color)->Edit(color);
    EXPECT_EQ(color.Get(), 0x00FF0000u);
    // Action 0 comes with every dialog, action 1 only with a confirmed one: the rejected dialog
    // adds a single 0.
    EXPECT_EQ(actions, (std::vector<int>{0, 1, 0}));
    GetColorDialogNotifyList().RemoveClient(&client);
}

// Font dialogs answered by script: a confirmed one makes the font 14 points.
class TScriptedFontServices : public TUIServices {
public:
    bool Confirm = true;
    int Calls = 0;
    // Changes the font in place and only in size, so the other fields come back as the editor
    // passed them. A declined call leaves the font untouched but is still counted.
    bool ChooseFont(TFontChoice& font) override {
        ++Calls;
        if (!Confirm) return false;
        font.Size = 14;
        return true;
    }
};

TEST_F(StdPropsTest, FontDialogGoesThroughTheUIServices) {
    auto services = std::make_shared<TScriptedFontServices>();
    // The test keeps its own pointer to the services to switch the answer between calls; the
    // former services are put back at the end.
    const auto previous = SetUIServices(services);
    TFontProp font;
    font.Set(MakeFontInfo("Arial", 0, clBlack, 10, 1, 0, 204));
    int events = 0;
    font.OnChange = [&](TProp&) { ++events; };
    const auto editor = EditorOf(font);
    services->Confirm = false;
    editor->Edit(font);
    EXPECT_EQ(font.Get().Size, 10);
    EXPECT_EQ(events, 0);
    services->Confirm = true;
    editor->Edit(font);
    EXPECT_EQ(font.Get().Size, 14);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(services->Calls, 2);
    SetUIServices(previous);
}

TEST_F(StdPropsTest, DrawnValues) {
    TBitmap bitmap(40, 12);
    TCanvas& canvas = bitmap.Canvas();
    const TRect rect{0, 0, 40, 12};
    TColorProp color;
    // Drawing goes by the text passed in, not by the property's value, which is never set here.
    EditorOf(color)->DrawValue("$000000FF", canvas, 0, rect);
    EXPECT_EQ(canvas.Pixel(20, 6), clRed);

    TPenStyleProp penStyle;
    // Clears the red left by the colour sample; otherwise the white pixels expected around the pen
    // line would prove nothing.
    canvas.Brush().Color = clWhite;
    canvas.FillRect(rect);
    EditorOf(penStyle)->DrawValue("Сплошная", canvas, 0, rect);
    // The pen sample is a line along the middle of the rectangle: row 5 is black at the centre,
    // but column 2 and row 2 stay white, so the line is inset and thin.
    EXPECT_EQ(canvas.Pixel(20, 5), clBlack);
    EXPECT_EQ(canvas.Pixel(2, 5), clWhite);
    EXPECT_EQ(canvas.Pixel(20, 2), clWhite);

    TBrushStyleProp brushStyle;
    EditorOf(brushStyle)->DrawValue("Сплошная", canvas, 0, rect);
    EXPECT_EQ(canvas.Pixel(1, 1), clBlack);
    // "Нет" is drawn as text over the background colour.
    SetBkColor(canvas.Handle(), clWhite);
    EditorOf(brushStyle)->DrawValue("Нет", canvas, 0, rect);
    // The last column must be white as well, so the background has to cover the full width and not
    // only the area behind the word.
    EXPECT_EQ(canvas.Pixel(39, 1), clWhite);
}

} // namespace
} // namespace korvo
