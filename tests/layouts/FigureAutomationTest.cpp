// The scripting objects of figures, reached by name as scripts reach them:
// coordinate arrays, picture values against hand-built headers, change
// notifications, the table's format objects and the paint surface's tools.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "figures/ObjProps.h"
#include "figures/PictureFigures.h"
#include "figures/StdFigures.h"
#include "figures/TextFigures.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/GridFigureAutomation.h"
#include "render/PaintSurfaces.h"
#include "support/CountedObject.h"
#include "support/LateBoundCalls.h"

namespace korvo {
namespace {

using test::FailureOf;
using test::InvokeById;

// The figure collection stand-in: the owner of the figure objects.
class TFigureOwner final : public test::TCounted<IChildOwner> {
public:
    // The owner keeps no list of its children, so there is nothing to remove when one goes away.
    void ChildGoingAway(TChildIntf*) override {}
};

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void; after a
// failed lookup the caller still goes on with the returned id.
DISPID IdOf(IDispatch* disp, const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
    return id;
}

Variant Get(IDispatch* disp, const std::string& name, std::vector<Variant> args = {}) {
    return test::GetId(disp, IdOf(disp, name), std::move(args));
}

void Put(IDispatch* disp, const std::string& name, Variant value, std::vector<Variant> args = {}) {
    // The new value goes after the index arguments: Put(table, "Text", "cell", {1, 0}) passes 1,
    // 0, "cell".
    args.push_back(std::move(value));
    const test::TCallOutcome outcome =
        InvokeById(disp, IdOf(disp, name), DISPATCH_PROPERTYPUT, std::move(args));
    EXPECT_EQ(outcome.Result, S_OK) << name << ": " << outcome.Exception.bstrDescription;
}

Variant Call(IDispatch* disp, const std::string& name, std::vector<Variant> args = {}) {
    return test::CallId(disp, IdOf(disp, name), std::move(args));
}

std::string PutFailure(IDispatch* disp, const std::string& name, Variant value) {
    return FailureOf(disp, IdOf(disp, name), DISPATCH_PROPERTYPUT, {std::move(value)});
}

std::string GetFailure(IDispatch* disp, const std::string& name, std::vector<Variant> args = {}) {
    return FailureOf(disp, IdOf(disp, name), DISPATCH_PROPERTYGET, std::move(args));
}

// Bounds are pairs of lowest and highest index, and flat is stored with the first index running
// fastest. With {1, 2}, {5, 6} the values 1, 2, 3, 4 land at (1,5), (2,5), (1,6), (2,6); read as
// one point per row, that gives (1, 3) and (2, 4). An empty flat leaves the elements as created.
Variant DoubleArray(std::vector<VarArrayBound> bounds, const std::vector<Variant>& flat) {
    Variant array = Variant::CreateArray(varVariant, bounds);
    for (size_t i = 0; i < flat.size(); ++i)
        array.SetElementAt(int64_t(i), flat[i]);
    return array;
}

std::string ImageFileBytes(const char* format) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Fails here when Qt has no writer for the format, before the tests compare any bytes.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

std::vector<uint8_t> BytesOf(const Variant& value) {
    std::vector<uint8_t> bytes;
    VarByteArrayToBytes(value, bytes);
    return bytes;
}

Variant ByteArray(const std::string& bytes) {
    return Variant::CreateByteArray(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

class FigureAutomationTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first fixture is built, so the registrations are
    // in place when tests create figures and their objects.
    static void SetUpTestSuite() {
        InitObjPropsUnit();
        InitGridFiguresUnit();
        RegisterPaintSurfaceTypes();
        RegisterFigureAutomationTypes();
    }
    static void TearDownTestSuite() { DoneGridFiguresUnit(); }

    void SetUp() override {
        picture_.SetFigureSource(source_.Get());
        // Counts the notifications of the whole picture, so a test that watches for one write has
        // to reset the counter just before it.
        picture_.OnChange = [this](TVectImage*, TFigure*) { ++changes_; };
    }

    // The figure of type number, added to the picture, and its object.
    ComPtr<IDispatch> Add(int16_t type) {
        TFigure* figure = picture_.Add(source_->CreateFigure(type));
        // Discards any notifications caused by adding the figure, so the count starts with what
        // the test does next.
        changes_ = 0;
        const TFigureSource* source = source_->FindSourceOfFigure(*figure);
        return source->CreateAutomationObject(owner_.Get(), *figure);
    }
    // Needs at least one figure in the picture. Add appends, so this is the figure whose object
    // was made last.
    TFigure& Last() { return *picture_.GetFigure(picture_.Count() - 1); }

    // Declared before picture_, so it is destroyed after it and the picture never outlives the
    // fixture's reference to its source. The grid is registered on top of the standard kinds,
    // which lets Add create it like the others.
    ComPtr<TPictureSource> source_ = [] {
        ComPtr<TPictureSource> source = test::StdPictureSource();
        source->AddSource(
            new TFigureSource(zeftGrid, typeid(TGridFigure), [] { return std::make_unique<TGridFigure>(); }));
        return source;
    }();
    TVectImage picture_;
    ComPtr<IChildOwner> owner_{new TFigureOwner};
    int changes_ = 0;
};

TEST_F(FigureAutomationTest, EveryKindAnswersItsTypeAndTools) {
    // A false flag only skips the query for that tool; it does not check that the member is
    // absent.
    const struct {
        int16_t Type;
        bool Brush, Font;
    } kinds[] = {{zeftRect, true, false},    {zeftEllipse, true, false}, {zeftLine, false, false},
                 {zeftPolygon, true, false}, {zeftText, true, true},     {zeftPicture, true, false}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Type);
        const ComPtr<IDispatch> figure = Add(kind.Type);
        EXPECT_EQ(Get(figure.Get(), "FigureType").AsInteger(), kind.Type);
        EXPECT_NE(Get(figure.Get(), "Pen").AsDispatch(), nullptr);
        if (kind.Brush) {
            EXPECT_NE(Get(figure.Get(), "Brush").AsDispatch(), nullptr);
        }
        if (kind.Font) {
            EXPECT_NE(Get(figure.Get(), "Font").AsDispatch(), nullptr);
        }
        // Compares addresses: the object must work on the picture's own figure, not on a copy.
        EXPECT_EQ(&GetImplObjectAs<TZePictureFigure>(figure.Get()).Figure(), &Last());
    }
    // A figure its picture's source does not register.
    std::unique_ptr<TFigure> stray = std::make_unique<TLineFigure>();
    // The stray figure was never added to a picture. Creating its object works all the same; the
    // error comes only when FigureType is read, and it names the figure's class.
    const ComPtr<IDispatch> plain =
        source_->FindSourceByType(zeftLine)->CreateAutomationObject(owner_.Get(), *stray);
    EXPECT_EQ(GetFailure(plain.Get(), "FigureType"), "Не заригистрирован класс фигуры: TLineFigure");
}

TEST_F(FigureAutomationTest, PointsAsCoordinateArrays) {
    const ComPtr<IDispatch> polygon = Add(zeftPolygon);
    auto& points = static_cast<TPolygonFigure&>(Last()).Points();
    // A polygon without points reads as Null, not as an empty array.
    EXPECT_TRUE(Get(polygon.Get(), "Points").IsNull());

    // A flat array is taken in pairs and a left-over value is dropped: 1 to 5 make (1, 2) and (3,
    // 4). A two-dimensional one needs exactly two columns, with any lower bounds, and at least two
    // rows. Count is -1 where the write has to fail.
    const struct {
        Variant Value;
        int32_t Count;
        const char* Failure;
    } cases[] = {
        {DoubleArray({{0, 4}}, {1.0, 2.0, 3.0, 4.0, 5.0}), 2, nullptr},
        {DoubleArray({{0, 2}, {0, 1}}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}), 3, nullptr},
        {DoubleArray({{1, 2}, {5, 6}}, {1.0, 2.0, 3.0, 4.0}), 2, nullptr},
        {DoubleArray({{0, 0}, {0, 1}}, {1.0, 2.0}), -1, "Массив координат содержит менее двух точек"},
        {DoubleArray({{0, 1}, {0, 2}}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}), -1,
         "Некорректно задан массив координат"},
        {DoubleArray({{0, 1}, {0, 1}, {0, 1}}, {}), -1, "Некорректная размерность массива координат"},
        {Variant(5), -1, "Некорректно задан массив координат"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        if (c.Failure) {
            const int32_t before = points.GetCount();
            EXPECT_EQ(PutFailure(polygon.Get(), "Points", c.Value), c.Failure);
            // A refused array must leave the number of points as it was.
            EXPECT_EQ(points.GetCount(), before);
            continue;
        }
        Put(polygon.Get(), "Points", c.Value);
        EXPECT_EQ(points.GetCount(), c.Count);
    }
    // 2 x 2 with bounds [1..2, 5..6]: X from column 5, Y from column 6, row by row.
    EXPECT_EQ(points.GetPoint(1).X, 2.0);
    EXPECT_EQ(points.GetPoint(1).Y, 4.0);
    const Variant read = Get(polygon.Get(), "Points");
    // The bounds are not kept: what was written as 1..2 by 5..6 is read back as 0..1 by 0..1.
    EXPECT_EQ(read.Bounds(), (std::vector<VarArrayBound>{{0, 1}, {0, 1}}));
    // Indexes are point, then coordinate, so {1, 0} is the X of the second point.
    EXPECT_EQ(read.GetElement(std::array<int32_t, 2>{1, 0}).AsDouble(), 2.0);

    // A text element that is no number fails and keeps the old points.
    EXPECT_FALSE(PutFailure(polygon.Get(), "Points", DoubleArray({{0, 3}}, {1.0, 2.0, "x", 4.0})).empty());
    EXPECT_EQ(points.GetCount(), 2);
    EXPECT_EQ(points.GetPoint(0).X, 1.0);
}

TEST_F(FigureAutomationTest, PictureValuesRoundTrip) {
    const ComPtr<IDispatch> object = Add(zeftPicture);
    auto& figure = static_cast<TPictureFigure&>(Last());
    EXPECT_TRUE(Get(object.Get(), "Picture").IsNull());

    // Header is the kind word stored in the value. BMP and JPEG share 0x0100, so telling them
    // apart when the value is written back takes the file's own bytes.
    const struct {
        const char* Format;
        uint8_t Kind;
        uint16_t Header;
    } images[] = {
        {"ICO", kGraphicIcon, 0xAF01}, {"BMP", kGraphicBitmap, 0x0100}, {"JPEG", kGraphicJpeg, 0x0100}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.Format);
        const std::string file = ImageFileBytes(image.Format);
        figure.SetGraphic(std::make_unique<TFigureGraphic>(image.Kind, file));
        const std::vector<uint8_t> value = BytesOf(Get(object.Get(), "Picture"));
        // Word 1, the kind, the length, then the file.
        ASSERT_EQ(value.size(), file.size() + 8);
        // Numbers are stored low byte first, so 0xAF01 becomes 01 AF. The last length byte is
        // fixed at 0, which holds for files under 16 MB; the 4 by 3 test image is far below that.
        const std::vector<uint8_t> header{1,
                                          0,
                                          uint8_t(image.Header & 0xFF),
                                          uint8_t(image.Header >> 8),
                                          uint8_t(file.size()),
                                          uint8_t(file.size() >> 8),
                                          uint8_t(file.size() >> 16),
                                          0};
        // The size assertion above guarantees that the first eight bytes exist.
        EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.begin() + 8), header);

        // Cleared first, so that the graphic found afterwards can only come from the written
        // value.
        figure.SetGraphic(nullptr);
        changes_ = 0;
        Put(object.Get(), "Picture", Variant::CreateByteArray(value));
        ASSERT_NE(figure.Graphic(), nullptr);
        EXPECT_EQ(figure.Graphic()->Kind(), image.Kind);
        EXPECT_EQ(figure.Graphic()->Bytes(), file);
        // One write of a picture gives exactly one notification.
        EXPECT_EQ(changes_, 1);
    }
    // A bare bitmap file is read as a bitmap.
    Put(object.Get(), "Picture", ByteArray(ImageFileBytes("BMP")));
    EXPECT_EQ(figure.Graphic()->Kind(), kGraphicBitmap);
    // An empty value and unreadable data keep the image.
    changes_ = 0;
    // The two cases differ in how they end: an empty value is accepted without effect, while
    // unreadable bytes raise an error. Neither may notify.
    Put(object.Get(), "Picture", Variant::CreateByteArray({}));
    EXPECT_FALSE(PutFailure(object.Get(), "Picture", ByteArray("not an image")).empty());
    EXPECT_EQ(figure.Graphic()->Kind(), kGraphicBitmap);
    EXPECT_EQ(changes_, 0);
}

TEST_F(FigureAutomationTest, WritesNotifyOnlyRealChanges) {
    const ComPtr<IDispatch> text = Add(zeftText);
    auto& figure = static_cast<TTextFigure&>(Last());
    figure.SetBounds({0.01, 0.01, 0.03, 0.02});
    // The tools are fetched once and used for several writes; they act on the live figure, as the
    // direct checks on it show.
    const ComPtr<IDispatch> pen = Get(text.Get(), "Pen").AsDispatch();
    const ComPtr<IDispatch> font = Get(text.Get(), "Font").AsDispatch();
    changes_ = 0;

    // Writes back the colour the pen already has, which must not count as a change.
    Put(pen.Get(), "Color", Variant(int32_t(figure.Pen().Color)));
    EXPECT_EQ(changes_, 0);
    Put(pen.Get(), "Color", Variant(int32_t(0x0000FF)));
    EXPECT_EQ(figure.Pen().Color, 0x0000FFu);
    EXPECT_EQ(changes_, 1);

    // Longer names are cut to 64 characters instead of being refused.
    Put(font.Get(), "Name", Variant(std::string(70, 'a')));
    EXPECT_EQ(figure.Font().Name, std::string(64, 'a'));
    // 0xF3 is 1111 0011 in binary; the upper four bits are dropped without an error and 3 remains.
    Put(font.Get(), "Style", Variant(int32_t(0xF3)));
    EXPECT_EQ(figure.Font().Style, 3);

    figure.SetVisible(false);
    // Any integer type of flag is not the point here: 1 is accepted for true, but the property
    // reads back as a real boolean, whose numeric value is -1.
    Put(text.Get(), "Visible", Variant(int32_t(1)));
    EXPECT_TRUE(figure.Visible());
    EXPECT_EQ(Get(text.Get(), "Visible").Type(), varBoolean);
    EXPECT_EQ(Get(text.Get(), "Visible").AsInteger(), -1);

    // Left moves the figure and keeps its width: 0.01..0.03 becomes 0.05..0.07.
    Put(text.Get(), "Left", Variant(0.05));
    EXPECT_DOUBLE_EQ(figure.Rect().X1, 0.05);
    EXPECT_DOUBLE_EQ(figure.Rect().X2, 0.07);
    // Width moves the right edge only, and zero is allowed: X2 becomes 0.05 + 0.
    Put(text.Get(), "Width", Variant(0.0));
    EXPECT_DOUBLE_EQ(figure.Rect().X1, 0.05);
    EXPECT_DOUBLE_EQ(figure.Rect().X2, 0.05);

    // The CR LF pair separates lines on the way in and joins them again on the way out.
    Put(text.Get(), "Text", Variant("a\r\nb"));
    EXPECT_EQ(figure.Lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Get(text.Get(), "Text").AsString(), "a\r\nb");
}

TEST_F(FigureAutomationTest, ToolsKeepTheirFigureObjectUntilTheOwnerLetsGo) {
    ComPtr<IDispatch> pen;
    // A plain pointer that holds no reference. It stays usable after the block because the pen
    // keeps the figure object alive.
    TZePictureFigure* object = nullptr;
    {
        const ComPtr<IDispatch> line = Add(zeftLine);
        object = &GetImplObjectAs<TZePictureFigure>(line.Get());
        pen = Get(line.Get(), "Pen").AsDispatch();
        // Asking twice must give the same pen object, not a new one per read.
        EXPECT_EQ(Get(line.Get(), "Pen").AsDispatch().Get(), pen.Get());
        Put(line.Get(), "Y2", Variant(0.5));
        // Writing Y2 must leave the X of the same end point alone.
        EXPECT_EQ(static_cast<TLineFigure&>(Last()).P2().X, 0.01);
        EXPECT_EQ(static_cast<TLineFigure&>(Last()).P2().Y, 0.5);
    }
    // As in Figures.Item(0).Pen.Color = ...: the figure object is let go first.
    Put(pen.Get(), "Color", Variant(int32_t(0xFF)));
    EXPECT_EQ(static_cast<TLineFigure&>(Last()).Pen().Color, 0xFFu);
    // Cuts the object off from its figure while the pen is still held. Later calls on the pen must
    // then report an error instead of reaching for the figure.
    object->Detach();
    EXPECT_EQ(GetFailure(pen.Get(), "Color"), "Объект не действителен");
}

TEST_F(FigureAutomationTest, PaintSurfaceToolsOverItsRecords) {
    TDeviceInfo info;
    TPaintParams params;
    // The parameters only point to info, so it is declared first and outlives them.
    params.DeviceInfo = &info;
    TKorvoPaintSurfaceWithRender* surface = nullptr;
    TakeRef(surface, new TKorvoPaintSurfaceWithRender(nullptr, params, zedtRaster, nullptr));
    ComPtr<IDispatch> brush;
    {
        // This reference ends with the block, so that FreeRef below gives up the test's last hold
        // on the surface while the brush object is still held.
        const ComPtr<IDispatch> disp(static_cast<IKorvoPaintSurface*>(surface));
        brush = Get(disp.Get(), "Brush").AsDispatch();
        Put(brush.Get(), "HatchColor", Variant(int32_t(0x123456)));
        EXPECT_EQ(surface->Brush().HatchColor, 0x123456u);
        // The temporary pen object lives until the end of the full statement, so passing its raw
        // pointer is enough.
        Put(Get(disp.Get(), "Pen").AsDispatch().Get(), "WidthInMM", Variant(0.5));
        EXPECT_EQ(surface->Pen().Width, 0.5);
        EXPECT_EQ(Get(Get(disp.Get(), "Font").AsDispatch().Get(), "Name").AsString(), surface->Font().Name);
    }
    FreeRef(surface);
    // The brush outlives the surface whose record it edits, and has to answer with an error.
    EXPECT_EQ(GetFailure(brush.Get(), "Style"), "Объект не действителен");
}

// ---- The table

constexpr int32_t kNoFormatKind = 0;

TEST_F(FigureAutomationTest, TableFormatsOfferTheirOwnElements) {
    const ComPtr<IDispatch> table = Add(zeftGrid);
    auto& grid = static_cast<TGridFigure&>(Last());
    EXPECT_EQ(Get(table.Get(), "FigureType").AsInteger(), zeftGrid);

    // The indexes are column, then row, in the same order as in the figure's own GetText.
    Put(table.Get(), "Text", Variant("cell"), {Variant(int32_t(1)), Variant(int32_t(0))});
    EXPECT_EQ(grid.GetText(1, 0), "cell");
    EXPECT_EQ(Get(table.Get(), "Text", {Variant(int32_t(1)), Variant(int32_t(0))}).AsString(), "cell");
    Put(table.Get(), "ColCount", Variant(int32_t(4)));
    EXPECT_EQ(grid.ColCount(), 4);

    // An index of -1 for the column asks for the format of the whole row 1. Such a format has a
    // row height but no column width, as the two Size reads show.
    const ComPtr<IDispatch> row =
        Call(table.Get(), "GetFormat", {Variant(int32_t(-1)), Variant(int32_t(1))}).AsDispatch();
    // The format counts as present although the test has set no element of it.
    EXPECT_TRUE(Call(table.Get(), "ContainsFormat", {Variant(int32_t(-1)), Variant(int32_t(1))}).AsBoolean());
    EXPECT_EQ(Get(row.Get(), "Size", {Variant(int32_t(zegfRowHeight))}).AsDouble(), 0.008);
    EXPECT_EQ(GetFailure(row.Get(), "Size", {Variant(int32_t(zegfColWidth))}),
              "Ошибка получения элемента формата: указанного элемент недоступен");

    const ComPtr<IDispatch> cells = Get(table.Get(), "CellFormat").AsDispatch();
    const ComPtr<IDispatch> border = Get(table.Get(), "GridFormat").AsDispatch();
    // Covers kinds that the format does not offer, kinds that do not fit the member, two kinds
    // joined with or, and no kind at all. The last two fail while the number is converted, before
    // the member is considered, hence their common message. Format borrows its pointer from cells
    // and border, which live until the end of the test.
    const struct {
        IDispatch* Format;
        const char* Member;
        int32_t Kind;
        const char* Failure;
    } refusals[] = {
        {cells.Get(), "Pen", zegfLeftPen, "Ошибка получения элемента формата: указанного элемент недоступен"},
        {cells.Get(), "Brush", zegfFont, "Ошибка получения закраски: некорректный элемент формата."},
        {cells.Get(), "Font", zegfBrush, "Ошибка получения шрифта: некорректный элемент формата."},
        {border.Get(), "Size", zegfColWidth,
         "Ошибка получения элемента формата: указанного элемент недоступен"},
        {cells.Get(), "TextFormat", zegfFont | zegfBrush,
         "Ошибка преобразования формата: некорректный тип формата"},
        {cells.Get(), "Font", kNoFormatKind, "Ошибка преобразования формата: некорректный тип формата"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(GetFailure(r.Format, r.Member, {Variant(r.Kind)}), r.Failure) << r.Member;
    // The cell defaults refuse to lose elements, unlike the format of a single position.
    EXPECT_EQ(
        FailureOf(cells.Get(), IdOf(cells.Get(), "DropKinds"), DISPATCH_METHOD, {Variant(int32_t(zegfFont))}),
        "Ошибка удаления элементов формата: указанный формат не допускает удаления элементов.");
}

TEST_F(FigureAutomationTest, FormatObjectsWriteBackOnUpdateOrRelease) {
    const ComPtr<IDispatch> table = Add(zeftGrid);
    auto& grid = static_cast<TGridFigure&>(Last());

    // A position format: a pen and a width, then dropped again.
    {
        const ComPtr<IDispatch> cell =
            Call(table.Get(), "GetFormat", {Variant(int32_t(0)), Variant(int32_t(0))}).AsDispatch();
        const ComPtr<IDispatch> pen = Get(cell.Get(), "Pen", {Variant(int32_t(zegfTopPen))}).AsDispatch();
        Put(pen.Get(), "Color", Variant(int32_t(0xFF)));
        // Set after the pen's colour is written, so the count covers Update alone.
        changes_ = 0;
        Call(cell.Get(), "Update");
        EXPECT_EQ(changes_, 1);
        // An assertion, because the next line dereferences the result.
        ASSERT_NE(grid.Formats().Find(0, 0), nullptr);
        EXPECT_EQ(grid.Formats().Find(0, 0)->Get<TPenInfo>(geTopPen)->Color, 0xFFu);

        Call(cell.Get(), "DropKinds", {Variant(int32_t(zegfTopPen))});
        // DropKinds takes several kinds joined with or in one call, a combination that the
        // TextFormat property refuses.
        Call(cell.Get(), "DropKinds", {Variant(int32_t(zegfFont | zegfBrush))});
        EXPECT_FALSE(Call(cell.Get(), "ContainsKinds", {Variant(int32_t(zegfTopPen))}).AsBoolean());
        Call(cell.Get(), "Update");
        // Without its pen the format has nothing left, so Update removes the entry from the grid
        // instead of storing an empty one.
        EXPECT_EQ(grid.Formats().Find(0, 0), nullptr);
    }
    // The cell defaults: a text format equal to the current one is no change.
    {
        const ComPtr<IDispatch> cells = Get(table.Get(), "CellFormat").AsDispatch();
        const Variant current = Get(cells.Get(), "TextFormat", {Variant(int32_t(zegfTextFormat))});
        Put(cells.Get(), "TextFormat", current, {Variant(int32_t(zegfTextFormat))});
        // Reset just before the block ends, so the check after it sees only what releasing the
        // object causes.
        changes_ = 0;
    }
    EXPECT_EQ(changes_, 0);
    // Released while modified: written back without Update.
    {
        const ComPtr<IDispatch> cols = Get(table.Get(), "ColFormat").AsDispatch();
        // The change stays in the format object until the block ends and cols is released; that
        // release performs the write.
        Put(cols.Get(), "Size", Variant(0.05), {Variant(int32_t(zegfColWidth))});
    }
    EXPECT_EQ(*grid.ColFormat().Get<double>(geColWidth), 0.05);
    // The counter was still 0 after the previous block, so this single notification comes from the
    // column format.
    EXPECT_EQ(changes_, 1);
}

} // namespace
} // namespace korvo
