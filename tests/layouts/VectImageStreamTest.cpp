// Picture streams against bytes written out field by field: the empty
// picture, each figure kind at the current version byte for byte, the older
// versions of pens, brushes, names, visible flags and text fields, damaged
// and oversized data, and random cuts and byte flips of a valid stream.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <functional>
#include <random>

#include "figures/PictureFigures.h"
#include "figures/TextFigures.h"
#include "geometry/Geomet.h"
#include "layouts/FigureTestBytes.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace korvo {
namespace test {

// A rectangle kind that counts its live figures.
class TStreamProbeFigure : public TRectFigure {
public:
    // Live rises and falls with construction and destruction, so a figure lost by a failed load
    // shows as a count that stays too high. It is shared by the whole program, and a test using it
    // must leave it at 0.
    TStreamProbeFigure() { ++Live; }
    ~TStreamProbeFigure() override { --Live; }
    static inline int Live = 0;
};

// A figure class no source carries.
class TUnregisteredProbeFigure : public TRectFigure {};

} // namespace test

namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using Geomet::TStreamVersionSaver;
using test::TFigureBytes;

// A 2 x 1 pixel 24-bit bitmap file: a blue and a red pixel.
std::string StreamTestBitmapFile() {
    TFigureBytes b;
    // The sizes agree with the data: 14 bytes of file header and 40 of bitmap header put the
    // pixels at 54, and 8 bytes of pixels end the file at 62. The single row has 2 * 3 = 6 bytes,
    // padded to a multiple of four, each pixel in blue, green, red order.
    b.Bytes("BM").I32(62).I32(0).I32(54);
    b.I32(40).I32(2).I32(1).I16(1).I16(24).I32(0).I32(8).I32(2835).I32(2835).I32(0).I32(0);
    b.U8(0xFF).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0).U8(0);
    return b.Data;
}

// One figure kind with its stream bytes. Data starts after the type number, which the tests write
// themselves, and Check inspects the figure read back. The round trip and the damage test run on
// the same cases.
struct TStreamKindCase {
    const char* Name;
    int16_t Type;
    TFigureBytes Data;
    std::function<void(TFigure&)> Check;
};

TFigureBytes StreamRectData() {
    TFigureBytes b;
    // Names are stored in Windows-1251, one byte a letter; these five bytes read back as the UTF-8
    // name that the rectangle case expects.
    b.Base("\xD0\xE0\xEC\xEA\xE0", true).Rect(0.01, 0.02, 0.05, 0.04);
    b.Pen(1, 0.5, 1.0, 0x0000FF, 4).Brush(2, 0x00FF00, 0xFF0000, 1);
    return b;
}

std::vector<TStreamKindCase> StreamKindCases() {
    std::vector<TStreamKindCase> cases;
    cases.push_back({"rectangle", 1, StreamRectData(), [](TFigure& f) {
                         auto& r = dynamic_cast<TRectFigure&>(f);
                         EXPECT_EQ(r.Name(), "Рамка");
                         EXPECT_TRUE(r.Visible());
                         EXPECT_EQ(r.Rect(), (TDRect{0.01, 0.02, 0.05, 0.04}));
                         EXPECT_EQ(r.Pen().Style, 1);
                         EXPECT_EQ(r.Pen().Width, 0.5);
                         EXPECT_EQ(r.Pen().Color, 0x0000FFu);
                         EXPECT_EQ(r.Brush().Style, 2);
                         EXPECT_EQ(r.Brush().HatchColor, 0xFF0000u);
                         EXPECT_EQ(r.Brush().Transparency, 1);
                     }});
    cases.push_back({"circle", 2, StreamRectData(), [](TFigure& f) {
                         EXPECT_NE(dynamic_cast<TEllipseFigure*>(&f), nullptr);
                         EXPECT_EQ(f.GetRect(), (TDRect{0.01, 0.02, 0.05, 0.04}));
                     }});
    TFigureBytes line;
    // P1 lies to the right of P2 here: a line keeps its end points as stored and, unlike a
    // rectangle, is not normalised.
    line.Base("L", false).F64(0.03).F64(0.01).F64(-0.02).F64(0.04).Pen(0, 2, 1, 0x123456, 4);
    cases.push_back({"line", 3, line, [](TFigure& f) {
                         auto& l = dynamic_cast<TLineFigure&>(f);
                         EXPECT_FALSE(l.Visible());
                         EXPECT_EQ(l.P1(), (TDPoint{0.03, 0.01}));
                         EXPECT_EQ(l.P2(), (TDPoint{-0.02, 0.04}));
                         EXPECT_EQ(l.Pen().Width, 2);
                         EXPECT_EQ(l.Pen().Color, 0x123456u);
                     }});
    TFigureBytes polygon;
    polygon.Base("", true).I16(3).F64(0).F64(0).F64(0.01).F64(0).F64(0.01).F64(0.02).U8(1);
    polygon.Pen(5, 0, 1, 0, 4).Brush(0, 0xABCDEF, 0, 0);
    cases.push_back({"polygon", 4, polygon, [](TFigure& f) {
                         auto& p = dynamic_cast<TPolygonFigure&>(f);
                         ASSERT_EQ(p.Points().GetCount(), 3);
                         EXPECT_TRUE(p.Points().Closed());
                         EXPECT_EQ(p.Points().GetPoint(2), (TDPoint{0.01, 0.02}));
                         EXPECT_EQ(p.Pen().Style, kPenStyleClear);
                         EXPECT_EQ(p.Brush().Color, 0xABCDEFu);
                     }});
    TFigureBytes text = StreamRectData();
    // The text continues the rectangle's data with the font. After it come alignment 2,
    // orientation 3, indent 1.5, the substitution flag and the number of lines, then the lines
    // themselves.
    text.Str("Arial").U8(fsBold).I32(0x0000FF).I16(12).F64(1.0).U8(0).U8(204);
    text.U8(2).U8(3).F64(1.5).U8(0).I16(2).Str("ab").Str("\xCF\xF0\xE8");
    cases.push_back({"text", 5, text, [](TFigure& f) {
                         auto& t = dynamic_cast<TTextFigure&>(f);
                         EXPECT_EQ(t.Font().Name, "Arial");
                         EXPECT_EQ(t.Font().Size, 12);
                         EXPECT_EQ(t.Font().Style, fsBold);
                         EXPECT_EQ(t.Alignment(), 2);
                         EXPECT_EQ(t.Orientation(), 3);
                         EXPECT_EQ(t.Indent(), 1.5);
                         EXPECT_FALSE(t.FieldSubstitution());
                         EXPECT_EQ(t.Lines(), (std::vector<std::string>{"ab", "При"}));
                     }});
    const std::string bitmap = StreamTestBitmapFile();
    TFigureBytes picture = StreamRectData();
    // Kind 3 is followed by the length and the bytes of the image, then horizontal and vertical
    // alignment, stretch and the transparent flag, one byte each.
    picture.U8(3).I32(int32_t(bitmap.size())).Bytes(bitmap).U8(0).U8(2).U8(2).U8(0);
    // The lambda takes its own copy of the bitmap, because it runs after this function has
    // returned.
    cases.push_back({"picture", 6, picture, [bitmap](TFigure& f) {
                         auto& p = dynamic_cast<TPictureFigure&>(f);
                         ASSERT_NE(p.Graphic(), nullptr);
                         EXPECT_EQ(p.Graphic()->Kind(), kGraphicBitmap);
                         EXPECT_EQ(p.Graphic()->Width(), 2);
                         EXPECT_EQ(p.Graphic()->Height(), 1);
                         EXPECT_EQ(p.Graphic()->Bytes(), bitmap);
                         EXPECT_EQ(p.HorAlign(), 0);
                         EXPECT_EQ(p.VerAlign(), 2);
                         EXPECT_EQ(p.Stretch(), 2);
                         EXPECT_FALSE(p.TransparentBack());
                     }});
    TFigureBytes metafile = StreamRectData();
    // The metafile's bytes are not decoded, so five arbitrary bytes load and the width stays 0.
    metafile.U8(1).I32(5).Bytes("EMF\x01\x02").U8(1).U8(1).U8(0).U8(1);
    cases.push_back({"picture with a metafile", 6, metafile, [](TFigure& f) {
                         auto& p = dynamic_cast<TPictureFigure&>(f);
                         ASSERT_NE(p.Graphic(), nullptr);
                         EXPECT_EQ(p.Graphic()->Kind(), kGraphicMetafile);
                         EXPECT_EQ(p.Graphic()->Width(), 0);
                     }});
    TFigureBytes noImage = StreamRectData();
    // With kind 0 no length or image follows; the four setting bytes come next.
    noImage.U8(0).U8(1).U8(1).U8(0).U8(1);
    cases.push_back({"picture without an image", 6, noImage,
                     [](TFigure& f) { EXPECT_EQ(dynamic_cast<TPictureFigure&>(f).Graphic(), nullptr); }});
    return cases;
}

std::string SavedPictureBytes(const TVectImage& picture) {
    TMemoryStream out;
    picture.SaveToStream(out);
    return std::string(out.View());
}

TEST(VectImageStreamTest, EmptyPictureIs34Bytes) {
    // Four doubles of margins make 32 bytes, and the figure count adds two.
    const std::string empty = test::HexString(
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 0000");
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    EXPECT_EQ(SavedPictureBytes(picture), empty);
    TMemoryStream in;
    test::LoadFigureStream(in, empty);
    picture.LoadFromStream(in);
    EXPECT_EQ(picture.Count(), 0);
    EXPECT_EQ(picture.GetBounds(), TDRect());
}

TEST(VectImageStreamTest, MarginsAreNormalisedAndANegativeCountReadsNothing) {
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    TMemoryStream in;
    // The corners arrive swapped, (0.2, 0.3) before (0.0, 0.1), and are sorted on reading. A count
    // of -3 is taken as no figures and raises nothing.
    test::LoadFigureStream(in, test::PictureHeaderBytes(-3, 0.2, 0.3, 0.0, 0.1).Data);
    picture.LoadFromStream(in);
    EXPECT_EQ(picture.Margins(), (TDRect{0.0, 0.1, 0.2, 0.3}));
    EXPECT_EQ(picture.Count(), 0);
}

TEST(VectImageStreamTest, EveryKindAtTheCurrentVersionByteForByte) {
    TStreamVersionSaver version(284);
    for (const TStreamKindCase& c : StreamKindCases()) {
        SCOPED_TRACE(c.Name);
        TFigureBytes bytes = test::PictureHeaderBytes(1);
        bytes.I16(c.Type).Bytes(c.Data.Data);
        TVectImage picture;
        picture.SetFigureSource(test::StdPictureSource().Get());
        TMemoryStream in;
        test::LoadFigureStream(in, bytes.Data);
        picture.LoadFromStream(in);
        ASSERT_EQ(picture.Count(), 1);
        // Reading has to end exactly at the last byte; in a longer picture a surplus or missing
        // byte would shift the figures after it. The comparison of the saved bytes below also
        // covers fields that Check leaves out.
        EXPECT_EQ(in.Position(), in.Size());
        c.Check(*picture.GetFigure(0));
        EXPECT_EQ(test::ToHex(SavedPictureBytes(picture)), test::ToHex(bytes.Data));
    }
}

TEST(VectImageStreamTest, OldPensBrushesAndNoNames) {
    // The same picture and stream serve all three blocks; each load replaces the figure read
    // before, and each block sets its own version.
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    TMemoryStream in;
    {
        // A line of 260: no name, no visible flag, the 8-byte pen.
        TStreamVersionSaver version(260);
        TFigureBytes b = test::PictureHeaderBytes(1);
        // The old pen is a style byte, a four-byte colour and three more bytes. The 9s fill those
        // three, and they must be consumed for the position to reach the end.
        b.I16(3).F64(0).F64(0).F64(0.01).F64(0.02).U8(2).I32(0x00FF00).U8(9).U8(9).U8(9);
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        auto& line = dynamic_cast<TLineFigure&>(*picture.GetFigure(0));
        EXPECT_EQ(line.Name(), "");
        EXPECT_TRUE(line.Visible());
        EXPECT_EQ(line.Pen().Style, 2);
        EXPECT_EQ(line.Pen().Color, 0x00FF00u);
        EXPECT_EQ(in.Position(), in.Size());
    }
    {
        // A rectangle of 261: the 8-byte pen and the 5-byte brush.
        TStreamVersionSaver version(261);
        TFigureBytes b = test::PictureHeaderBytes(1);
        b.I16(1).Rect(0.03, 0.04, 0.01, 0.02).U8(0).I32(0xFF).U8(0).U8(0).U8(0).U8(0).I32(0x00FFFF);
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        auto& rect = dynamic_cast<TRectFigure&>(*picture.GetFigure(0));
        EXPECT_EQ(rect.Rect(), (TDRect{0.01, 0.02, 0.03, 0.04}));
        EXPECT_EQ(rect.Pen().Color, 0xFFu);
        EXPECT_EQ(rect.Brush().Color, 0x00FFFFu);
        EXPECT_EQ(in.Position(), in.Size());
    }
    {
        // 276: still no name (the pen of 21 bytes).
        TStreamVersionSaver version(276);
        TFigureBytes b = test::PictureHeaderBytes(1);
        // This pen has a style, two doubles and a colour, 1 + 8 + 8 + 4 = 21 bytes, and lacks the
        // further value that Pen is given in the data of version 284.
        b.I16(2).Rect(0, 0, 0.01, 0.01).U8(0).F64(0).F64(1).I32(0).Brush(0, 0, 0, 0);
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        EXPECT_EQ(picture.GetFigure(0)->Name(), "");
        EXPECT_EQ(in.Position(), in.Size());
    }
}

TEST(VectImageStreamTest, VisibleFlagCountsFrom280) {
    for (uint16_t v : {279, 280}) {
        TStreamVersionSaver version(v);
        TFigureBytes b = test::PictureHeaderBytes(1);
        // The stored flag says hidden in both rounds. Version 279 reads the byte but leaves the
        // figure visible, 280 obeys it; the position check shows that the byte is consumed either
        // way.
        b.I16(1).Base("A", false).Rect(0, 0, 0.01, 0.01).U8(0).F64(0).F64(1).I32(0).Brush(0, 0, 0, 0);
        TVectImage picture;
        picture.SetFigureSource(test::StdPictureSource().Get());
        TMemoryStream in;
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        EXPECT_EQ(picture.GetFigure(0)->Name(), "A");
        EXPECT_EQ(picture.GetFigure(0)->Visible(), v == 279) << v;
        EXPECT_EQ(in.Position(), in.Size());
    }
}

TEST(VectImageStreamTest, TextFieldsByVersion) {
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    TMemoryStream in;
    {
        // 269: no name, visible flag, orientation, indent or field substitution.
        TStreamVersionSaver version(269);
        TFigureBytes b = test::PictureHeaderBytes(1);
        b.I16(5).Rect(0, 0, 0.02, 0.01).U8(0).F64(0).F64(1).I32(0).Brush(1, 0, 0, 0);
        // After the font only the alignment byte 1 and the line count 1 precede the text. What the
        // stream lacks gets its default: orientation 0, indent 0, substitution on.
        b.Str("Arial").U8(0).I32(0).I16(10).F64(1).U8(0).U8(204).U8(1).I16(1).Str("x");
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        auto& text = dynamic_cast<TTextFigure&>(*picture.GetFigure(0));
        EXPECT_EQ(text.Alignment(), 1);
        EXPECT_EQ(text.Orientation(), 0);
        EXPECT_EQ(text.Indent(), 0);
        EXPECT_TRUE(text.FieldSubstitution());
        EXPECT_EQ(text.Lines(), std::vector<std::string>{"x"});
        EXPECT_EQ(in.Position(), in.Size());
    }
    {
        // 282: orientation and indent, no field substitution byte.
        TStreamVersionSaver version(282);
        TFigureBytes b = test::PictureHeaderBytes(1);
        b.I16(5).Base("t", true).Rect(0, 0, 0.02, 0.01).Pen(0, 0, 1, 0, 4).Brush(1, 0, 0, 0);
        // Here alignment 0, orientation 2 and indent 2.5 are stored. The count of 0 gives a text
        // without lines, and substitution is on because no byte says otherwise.
        b.Str("Arial").U8(0).I32(0).I16(10).F64(1).U8(0).U8(204).U8(0).U8(2).F64(2.5).I16(0);
        test::LoadFigureStream(in, b.Data);
        picture.LoadFromStream(in);
        auto& text = dynamic_cast<TTextFigure&>(*picture.GetFigure(0));
        EXPECT_EQ(text.Orientation(), 2);
        EXPECT_EQ(text.Indent(), 2.5);
        EXPECT_TRUE(text.FieldSubstitution());
        EXPECT_TRUE(text.Lines().empty());
        EXPECT_EQ(in.Position(), in.Size());
    }
}

TEST(VectImageStreamTest, RepeatedPolygonPointsAreRemoved) {
    TStreamVersionSaver version(284);
    TFigureBytes b = test::PictureHeaderBytes(1);
    // The points are A, B, B, A on a closed outline. The second B repeats its neighbour and the
    // last A repeats the start, which leaves two of the four.
    b.I16(4).Base("", true).I16(4).F64(0).F64(0).F64(0.01).F64(0).F64(0.01).F64(0).F64(0).F64(0).U8(1);
    b.Pen(0, 0, 1, 0, 4).Brush(0, 0, 0, 0);
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    TMemoryStream in;
    test::LoadFigureStream(in, b.Data);
    picture.LoadFromStream(in);
    auto& polygon = dynamic_cast<TPolygonFigure&>(*picture.GetFigure(0));
    EXPECT_EQ(polygon.Points().GetCount(), 2);
    // Written without the repeats, too.
    polygon.Points().Add(TDPoint{0.01, 0});
    TMemoryStream out;
    // Saving drops the repeat from the figure itself, not just from the bytes: the added point
    // makes three, and two are left afterwards.
    polygon.SaveToStream(out);
    EXPECT_EQ(polygon.Points().GetCount(), 2);
}

TEST(VectImageStreamTest, UnknownTypeKeepsTheFiguresReadBefore) {
    TFigureBytes b = test::PictureHeaderBytes(2);
    // A good rectangle is followed by type 7, which has no source. Loading raises at that point
    // without undoing what it has done, so the first figure stays in the picture.
    b.I16(1).Bytes(StreamRectData().Data).I16(7).Bytes("junk");
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    TMemoryStream in;
    test::LoadFigureStream(in, b.Data);
    try {
        picture.LoadFromStream(in);
        FAIL() << "read a table figure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Некорректный тип фигуры: 7 (TPictureSource.CreateFigure)");
    }
    EXPECT_EQ(picture.Count(), 1);
}

TEST(VectImageStreamTest, UnregisteredClassIsNotWritten) {
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    picture.Add(std::make_unique<TRectFigure>());
    // Saving looks up the type by the exact class; being derived from the registered rectangle
    // does not help.
    picture.Add(std::make_unique<test::TUnregisteredProbeFigure>());
    TMemoryStream out;
    try {
        picture.SaveToStream(out);
        FAIL() << "wrote an unregistered figure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Не заригистрирован класс фигуры: TUnregisteredProbeFigure (TPictureSource.SaveFigureToStream)");
    }
}

TEST(VectImageStreamTest, AFigureFailingInItsDataIsFreed) {
    ComPtr<TPictureSource> source = test::StdPictureSource();
    source->AddSource(new TFigureSource(50, typeid(test::TStreamProbeFigure),
                                        [] { return std::unique_ptr<TFigure>(new test::TStreamProbeFigure()); }));
    TFigureBytes b = test::PictureHeaderBytes(2);
    // The second figure gets only 20 bytes, fewer than its rectangle alone needs, so it is
    // constructed and then fails while reading.
    b.I16(50).Bytes(StreamRectData().Data).I16(50).Bytes(StreamRectData().Data.substr(0, 20));
    TVectImage picture;
    picture.SetFigureSource(source.Get());
    TMemoryStream in;
    test::LoadFigureStream(in, b.Data);
    EXPECT_THROW(picture.LoadFromStream(in), EReadError);
    EXPECT_EQ(picture.Count(), 1);
    // The one live probe is the complete figure owned by the picture; a count of 2 would mean that
    // the half-read one leaked.
    EXPECT_EQ(test::TStreamProbeFigure::Live, 1);
    picture.Clear();
    EXPECT_EQ(test::TStreamProbeFigure::Live, 0);
}

TEST(VectImageStreamTest, CountsAndLengthsBeyondTheBytesLeft) {
    struct TCase {
        const char* Name;
        TFigureBytes Bytes;
    };
    // Five cases claim more than follows or an impossible length: 32767 figures with no data,
    // 30000 lines with one given, 20000 points with one given, a length of -5, and a length of
    // 1000000 with four bytes. In the last case the length fits, but the four bytes are not a
    // bitmap. All six have to end in EReadError.
    std::vector<TCase> cases;
    cases.push_back({"figure count", test::PictureHeaderBytes(32767)});
    TFigureBytes lines = test::PictureHeaderBytes(1);
    lines.I16(5).Bytes(StreamRectData().Data).Str("Arial").U8(0).I32(0).I16(10).F64(1).U8(0).U8(204);
    lines.U8(0).U8(0).F64(0).U8(1).I16(30000).Str("a");
    cases.push_back({"text lines", lines});
    TFigureBytes points = test::PictureHeaderBytes(1);
    points.I16(4).Base("", true).I16(20000).F64(0).F64(0);
    cases.push_back({"polygon points", points});
    TFigureBytes negative = test::PictureHeaderBytes(1);
    negative.I16(6).Bytes(StreamRectData().Data).U8(3).I32(-5).U8(0).U8(0).U8(0).U8(0);
    cases.push_back({"negative graphic length", negative});
    TFigureBytes longer = test::PictureHeaderBytes(1);
    longer.I16(6).Bytes(StreamRectData().Data).U8(4).I32(1000000).Bytes("abcd");
    cases.push_back({"graphic length", longer});
    TFigureBytes refused = test::PictureHeaderBytes(1);
    refused.I16(6).Bytes(StreamRectData().Data).U8(3).I32(4).Bytes("junk").U8(0).U8(0).U8(0).U8(0);
    cases.push_back({"refused image", refused});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVectImage picture;
        picture.SetFigureSource(test::StdPictureSource().Get());
        TMemoryStream in;
        test::LoadFigureStream(in, c.Bytes.Data);
        EXPECT_THROW(picture.LoadFromStream(in), EReadError);
        EXPECT_EQ(picture.Count(), 0);
    }
}

TEST(VectImageStreamTest, MoreThan32767ItemsRaiseBeforeWriting) {
    TVectImage picture;
    picture.SetFigureSource(test::StdPictureSource().Get());
    // Counts are stored in 16 signed bits, so 32768 is the first that does not fit. The size of 0
    // shows that the check comes before the first byte is written, and it lets the three parts
    // share one stream.
    for (int i = 0; i < 32768; ++i) picture.Add(std::make_unique<TLineFigure>());
    TMemoryStream out;
    EXPECT_THROW(picture.SaveToStream(out), EWriteError);
    EXPECT_EQ(out.Size(), 0);

    TPolygonFigure polygon;
    // Each point gets its own X, since repeated points are removed on saving and would bring the
    // count under the limit.
    for (int i = 0; i < 32768; ++i) polygon.Points().Add(TDPoint{double(i), 0});
    EXPECT_THROW(polygon.SaveToStream(out), EWriteError);
    EXPECT_EQ(out.Size(), 0);

    TTextFigure text;
    text.SetText(std::string(32768, '\n'));
    // The last line break ends a line and does not open another, so 32768 breaks make 32768 blank
    // lines.
    EXPECT_EQ(text.Lines().size(), 32768u);
    EXPECT_THROW(text.SaveToStream(out), EWriteError);
    EXPECT_EQ(out.Size(), 0);
}

TEST(VectImageStreamTest, AssignCopiesThroughTheStream) {
    TVectImage source;
    source.SetFigureSource(test::StdPictureSource().Get());
    source.SetMargins(TDRect{0, 0, 0.1, 0.2});
    auto* text = static_cast<TTextFigure*>(source.Add(std::make_unique<TTextFigure>()));
    text->SetText("a\r\nb");
    source.Add(std::make_unique<TEllipseFigure>());
    TVectImage copy;
    // The copy needs a figure source too: Assign goes through a stream, where figures are written
    // as type numbers and created again from them.
    copy.SetFigureSource(test::StdPictureSource().Get());
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Margins(), source.Margins());
    EXPECT_EQ(dynamic_cast<TTextFigure&>(*copy.GetFigure(0)).GetText(), "a\r\nb");
    EXPECT_NE(dynamic_cast<TEllipseFigure*>(copy.GetFigure(1)), nullptr);
    EXPECT_EQ(SavedPictureBytes(copy), SavedPictureBytes(source));
}

// Every cut of a valid stream and random byte flips either read or raise
// the system's exceptions; nothing else happens.
TEST(VectImageStreamTest, RandomCutsAndFlipsRaiseOrRead) {
    TFigureBytes valid = test::PictureHeaderBytes(0);
    // The header ends with the two-byte count. It is cut off here because the number of figures is
    // known only after the loop, and it is put back at offset 32, behind the margins.
    valid.Data.resize(32);
    int16_t count = 0;
    for (const TStreamKindCase& c : StreamKindCases()) {
        valid.I16(c.Type).Bytes(c.Data.Data);
        ++count;
    }
    valid.Data.insert(32, std::string(reinterpret_cast<const char*>(&count), 2));
    TStreamVersionSaver version(284);
    ComPtr<TPictureSource> source = test::StdPictureSource();
    // Loads, measures and saves the bytes. Only the system's Exception is caught, so another
    // exception type escapes and fails the test.
    auto readOrRaise = [&](const std::string& bytes) {
        TVectImage picture;
        picture.SetFigureSource(source.Get());
        TMemoryStream in;
        test::LoadFigureStream(in, bytes);
        try {
            picture.LoadFromStream(in);
            picture.GetBounds();
            TMemoryStream out;
            picture.SaveToStream(out);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    ASSERT_TRUE(readOrRaise(valid.Data));
    // The image readers complain about the damaged images they refuse.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The cuts run from no bytes to one byte short. Each has to fail, since even the last byte
    // belongs to the last figure.
    for (size_t cut = 0; cut < valid.Data.size(); ++cut)
        EXPECT_FALSE(readOrRaise(valid.Data.substr(0, cut))) << "cut at " << cut;
    std::mt19937 random(20261214);
    std::uniform_int_distribution<size_t> at(0, valid.Data.size() - 1);
    // The mask starts at 1 because an XOR with 0 would change nothing.
    std::uniform_int_distribution<int> bits(1, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = valid.Data;
        // Rounds take one, two and three flips in turn. Either result of readOrRaise is
        // acceptable, so it is not checked.
        for (int flips = 1 + round % 3; flips > 0; --flips) damaged[at(random)] ^= char(bits(random));
        readOrRaise(damaged);
    }
    // The handler is global to the process, so the earlier one is restored for the tests that
    // follow.
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace korvo
