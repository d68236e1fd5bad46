// The table figure's model: its stream form against bytes written out by
// hand, damaged format sets, element resolution, size changes, structural
// shifts, cell geometry, bounds, and copy and paste through the desktop's
// clipboard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "baseui/QtClipboard.h"
#include "figures/GridFigures.h"
#include "figures/ObjProps.h"
#include "geometry/Geomet.h"
#include "layouts/FigureTestBytes.h"
#include "platform/Exceptions.h"
#include "render/ClipboardUtils.h"

namespace korvo {
namespace {

using test::TFigureBytes;

// Adds the table figure to the standard source under type number 7. DefaultGridBytes starts its
// record with the same number as a 16-bit value, so the two must change together or the loads
// below find no matching figure class.
ComPtr<TPictureSource> GridTestSource() {
    ComPtr<TPictureSource> source = test::StdPictureSource();
    source->AddSource(
        new TFigureSource(7, typeid(TGridFigure), [] { return std::make_unique<TGridFigure>(); }));
    return source;
}

// The default pen: solid, width 0, ForZoomScale 1, black, copy.
TFigureBytes& GridPenBytes(TFigureBytes& b, uint8_t index) {
    // An entry in a format set is its index byte followed by the value; the pens use indices 7 to
    // 10. The builder is returned so that calls can be chained.
    return b.U8(index).Pen(0, 0, 1, 0, 4);
}

// The default table's record at version (494 bytes at 284).
std::string DefaultGridBytes(bool withFieldSubstitution) {
    // Each format set is a count byte and then that many entries in rising index order. The counts
    // are written by hand and must match what follows: 7 covers indices 0 to 6, 5 covers the pens
    // 7 to 10 and one size, 4 covers the pens alone. A wrong count would make a reader take the
    // rest of the record for something else.
    TFigureBytes b;
    b.I16(7).Base("", true).Rect(0, 0, 0.01, 0.01);
    b.I32(0).I32(0); // contents, formats
    // CellFormat: the font record, the text format, four indents, the brush.
    b.U8(7);
    // The font name is a length byte and a field of fixed width: 5 characters of "Arial" and 59
    // zero bytes make 64. A longer name in this record would need correspondingly fewer zeros.
    b.U8(0).U8(5).Bytes("Arial").Bytes(std::string(59, '\0')).U8(0).I32(0).I16(10).F64(1).U8(0).U8(204);
    b.U8(1).I32(17);
    for (uint8_t i = 2; i <= 5; ++i)
        b.U8(i).F64(0);
    b.U8(6).Brush(0, 0xFFFFFF, 0, 0);
    // RowFormat: four pens and the row height.
    b.U8(5);
    for (uint8_t i = 7; i <= 10; ++i)
        GridPenBytes(b, i);
    b.U8(12).F64(0.008);
    // ColFormat: four pens and the column width.
    b.U8(5);
    for (uint8_t i = 7; i <= 10; ++i)
        GridPenBytes(b, i);
    b.U8(11).F64(0.02);
    // GridFormat: four pens.
    b.U8(4);
    for (uint8_t i = 7; i <= 10; ++i)
        GridPenBytes(b, i);
    // Column count, row count, left column and top row, 16 bytes in all. With the flag byte they
    // form the last 17 bytes of the record, which ASizeBeyondTheCellBoundIsRefused relies on when
    // it patches the counts.
    b.I32(2).I32(2).I32(0).I32(0);
    if (withFieldSubstitution) b.U8(1);
    return b.Data;
}

// The unit set-up runs once for the whole suite, before the first fixture object is built, so the
// figure class is initialised by the time each test gets its own fresh source.
class GridFigureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitObjPropsUnit();
        InitGridFiguresUnit();
    }
    static void TearDownTestSuite() { DoneGridFiguresUnit(); }
    ComPtr<TPictureSource> source = GridTestSource();
};

TEST_F(GridFigureTest, DefaultTableBytes) {
    TGridFigure table;
    TMemoryStream stream;
    source->SaveFigureToStream(stream, table);
    const std::string expected = DefaultGridBytes(true);
    ASSERT_EQ(expected.size(), 494u);
    EXPECT_EQ(stream.View(), expected);

    // Read back at 284, and at 282 without the flag byte.
    for (const bool old : {false, true}) {
        // A stream of version 282 is read while that version is current. The saver is scoped to
        // the loop body, so each round sets the version it needs.
        const Geomet::TStreamVersionSaver version(old ? 282 : 284);
        std::string bytes = old ? DefaultGridBytes(false) : expected;
        // The default flag is 1, so a reader that ignored the byte would go unnoticed. With 0
        // written, the 284 load must give false, while the 282 load, which has no byte to read,
        // must give true; that is why the expected value below equals old.
        if (!old) bytes.back() = 0; // FieldSubstitution off
        ASSERT_EQ(bytes.size(), old ? 493u : 494u);
        test::LoadFigureStream(stream, bytes);
        const auto figure = source->LoadFigureFromStream(stream);
        // The reader must stop exactly at the end. At 282 this shows that it does not look for the
        // flag byte, at 284 that it does consume it.
        EXPECT_EQ(stream.Position(), stream.Size());
        auto* grid = dynamic_cast<TGridFigure*>(figure.get());
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->FieldSubstitution(), old);
        EXPECT_TRUE(grid->CellFormat().SameAs(table.CellFormat()));
        EXPECT_TRUE(grid->RowFormat().SameAs(table.RowFormat()));
        EXPECT_TRUE(grid->ColFormat().SameAs(table.ColFormat()));
        EXPECT_TRUE(grid->GridFormat().SameAs(table.GridFormat()));
        EXPECT_EQ(grid->ColCount(), 2);
        EXPECT_EQ(grid->RowCount(), 2);
    }
}

// Patches the two counts into an otherwise valid default record and checks which pairs load. The
// bound is on the product, with a count of 0 taken as 1: 2048 x 2048 is 4194304 and loads, 2048 x
// 2049 is 4196352 and does not. The pair of 0x7FFFFFFF also guards the arithmetic: in 32 bits its
// product wraps to 1, which would pass the bound.
TEST_F(GridFigureTest, ASizeBeyondTheCellBoundIsRefused) {
    const struct {
        int32_t cols, rows;
        bool loads;
    } cases[] = {
        {2048, 2048, true},                    // exactly 2^22 cells
        {2048, 2049, false},
        {1, 4194304, true},
        {0x7FFFFFFF, 0x7FFFFFFF, false},
        // A count of 0 counts as 1: no cells, but as many columns or rows.
        {0, 4194304, true},
        {0, 0, true},
        {0x7FFFFFFF, 0, false},
        {0, 4194305, false},
        {4194305, 0, false},
        {-1, 2, false},
    };
    for (const auto& c : cases) {
        std::string bytes = DefaultGridBytes(true);
        // In the 494-byte record this is offset 477, so the column count takes bytes 477 to 480
        // and the row count 481 to 484.
        const size_t at = bytes.size() - 17; // ColCount, RowCount, LeftCol, TopRow, the flag
        for (int i = 0; i < 4; ++i) {
            // The counts are stored low byte first: 4194304 is 0x00400000 and becomes 00 00 40 00.
            // The unsigned cast gives -1 the four bytes FF.
            bytes[at + size_t(i)] = char((uint32_t(c.cols) >> (8 * i)) & 0xFF);
            bytes[at + 4 + size_t(i)] = char((uint32_t(c.rows) >> (8 * i)) & 0xFF);
        }
        TMemoryStream stream;
        test::LoadFigureStream(stream, bytes);
        if (c.loads) {
            const auto figure = source->LoadFigureFromStream(stream);
            auto* grid = dynamic_cast<TGridFigure*>(figure.get());
            ASSERT_TRUE(grid);
            EXPECT_EQ(grid->ColCount(), c.cols);
            EXPECT_EQ(grid->RowCount(), c.rows);
        } else {
            try {
                source->LoadFigureFromStream(stream);
                // Reached only when the load did not throw. The failure is recorded without
                // leaving the loop, so the remaining cases still run.
                ADD_FAILURE() << c.cols << " x " << c.rows << " loaded";
            } catch (const EReadError& e) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test; the rest of the message, after the colon, is left open.
                EXPECT_EQ(std::string(e.what()).rfind("Некорректный размер таблицы: ", 0), 0u) << e.what();
            }
        }
    }
}

TEST_F(GridFigureTest, ContentsAndFormatsRoundTrip) {
    TGridFigure table;
    table.SetColCount(4);
    table.SetText(0, 0, "Привет");
    // 300 characters are more than a one-byte length could hold, so a short length field would cut
    // the text and fail the comparison after loading.
    table.SetText(3, 1, std::string(300, 'x'));
    // The reference is used again after another format has been added and the figure saved, so the
    // list must not move its items when it grows.
    TGridFormat& cell = table.Formats().FindOrAdd(1, 1);
    std::get<int32_t>(cell.GetOrCreateElement(geTextFormat)) = zetfHorAlignRight | zetfWordBreak;
    table.Formats().FindOrAdd(-1, 0).GetOrCreateElement(geRowHeight) = 0.012;

    // The list's own form: a count, then for each format its element set followed by column and
    // row. The second entry has column -1, meaning the whole of row 0, and holds just the row
    // height, index 12.
    TFigureBytes formats;
    formats.I32(2);
    formats.U8(1).U8(1).I32(zetfHorAlignRight | zetfWordBreak).I32(1).I32(1);
    formats.U8(1).U8(12).F64(0.012).I32(-1).I32(0);
    TMemoryStream stream;
    table.Formats().SaveToStream(stream);
    EXPECT_EQ(stream.View(), formats.Data);

    TMemoryStream figureStream;
    source->SaveFigureToStream(figureStream, table);
    // Saving leaves the position behind the last byte, so it has to go back to the start before
    // the load.
    figureStream.SetPosition(0);
    const auto copy = source->LoadFigureFromStream(figureStream);
    auto* grid = dynamic_cast<TGridFigure*>(copy.get());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->Contents() == table.Contents());
    EXPECT_EQ(grid->GetText(3, 1), std::string(300, 'x'));
    ASSERT_EQ(grid->Formats().Count(), 2);
    EXPECT_TRUE(grid->Formats().Item(0).SameAs(cell));
    EXPECT_EQ(grid->ColCount(), 4);
}

// Damaged input must end in EReadError rather than in a partly filled or oversized object.
// Repeated positions, by contrast, are accepted and settled by order.
TEST_F(GridFigureTest, DamagedFormatSetsAndRepeatedKeys) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Valid indices run from 0 to 12, so index 13 names no element and a set of 14 entries cannot
    // exist. The third case names index 2, an indent of 8 bytes, but supplies 3.
    TFigureBytes index13, count14, shortValue;
    index13.U8(1).U8(13).F64(0);
    count14.U8(14);
    shortValue.U8(1).U8(2).Bytes("abc");
    for (const Case& c : {Case{"index 13", index13.Data}, Case{"count 14", count14.Data},
                          Case{"short value", shortValue.Data}}) {
        TMemoryStream stream;
        test::LoadFigureStream(stream, c.bytes);
        TFormatDataList set;
        EXPECT_THROW(set.LoadFromStream(stream), EReadError) << c.what;
    }
    // A count that cannot fit in what is left.
    TFigureBytes many;
    // The count claims 268435456 cells with no bytes behind it. The load has to compare the count
    // with the remaining length or run into the end of the stream.
    many.I32(0x10000000);
    TMemoryStream stream;
    test::LoadFigureStream(stream, many.Data);
    TGridContents contents;
    EXPECT_THROW(contents.LoadFromStream(stream), EReadError);

    // Two cells and two formats at one position: the later one stays; an
    // empty text is not kept.
    TFigureBytes cells;
    cells.I32(3).I32(1).I32(2).Str("first").I32(1).I32(2).Str("second").I32(0).I32(0).Str("");
    test::LoadFigureStream(stream, cells.Data);
    // The same contents object is loaded again after the failed attempt, so a refused load must
    // leave it usable.
    contents.LoadFromStream(stream);
    ASSERT_EQ(contents.Count(), 1);
    EXPECT_EQ(contents.GetText(1, 2), "second");
    TFigureBytes formats;
    // Both formats are at column 0, row -1, the whole column. The first has a left indent, the
    // second a top indent. The later one replaces the earlier outright: if they were merged, the
    // left indent would still be there.
    formats.I32(2).U8(1).U8(2).F64(0.001).I32(0).I32(-1).U8(1).U8(3).F64(0.002).I32(0).I32(-1);
    test::LoadFigureStream(stream, formats.Data);
    TGridFormats list;
    list.LoadFromStream(stream);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Item(0).HasElement(geLeftIndent));
    EXPECT_EQ(*list.Item(0).Get<double>(geTopIndent), 0.002);
}

TEST_F(GridFigureTest, ResolutionCellOverRowOverColumn) {
    TGridFigure table;
    // The pointer is dereferenced without a check. That holds because CellFormat has a font in a
    // default table, so the lookup ends there when no closer format supplies one.
    const auto font = [&](int32_t col, int32_t row) {
        return std::get<TFontInfo>(*table.CellTextElement(col, row, geFont)).Name;
    };
    EXPECT_EQ(font(1, 1), "Arial");
    // The fonts are added from the weakest level to the strongest, so each step must override the
    // one before at cell (1, 1). The cells around it then show each level alone: (0, 1) shares
    // just the row, (1, 0) just the column, (0, 0) neither.
    std::get<TFontInfo>(table.Formats().FindOrAdd(1, -1).GetOrCreateElement(geFont)).Name = "Col";
    EXPECT_EQ(font(1, 1), "Col");
    std::get<TFontInfo>(table.Formats().FindOrAdd(-1, 1).GetOrCreateElement(geFont)).Name = "Row";
    EXPECT_EQ(font(1, 1), "Row");
    std::get<TFontInfo>(table.Formats().FindOrAdd(1, 1).GetOrCreateElement(geFont)).Name = "Cell";
    EXPECT_EQ(font(1, 1), "Cell");
    EXPECT_EQ(font(0, 1), "Row");
    EXPECT_EQ(font(1, 0), "Col");
    EXPECT_EQ(font(0, 0), "Arial");

    // Fill and pens of a cell only from its own format.
    table.Formats().FindOrAdd(0, -1).GetOrCreateElement(geBrush);
    // Column 0 has a brush by now, yet the cell's own lookup finds nothing, because it does not
    // fall back to row, column or table formats as CellTextElement does.
    EXPECT_EQ(table.CellOwnElement(0, 0, geBrush), nullptr);
    EXPECT_NE(table.CellOwnElement(1, 1, geFont), nullptr);

    // Sizes: the column's own, else ColFormat; 0 when absent.
    EXPECT_DOUBLE_EQ(table.ColWidth(0), 0.02);
    table.Formats().FindOrAdd(0, -1).GetOrCreateElement(geColWidth) = 0.05;
    EXPECT_DOUBLE_EQ(table.ColWidth(0), 0.05);
    // Column 0 keeps its own 0.05; column 1 has no width of its own and, with the table-wide one
    // gone, drops to 0.
    table.ColFormat().DropElement(geColWidth);
    EXPECT_DOUBLE_EQ(table.ColWidth(1), 0);
    // Row 3 lies beyond the two rows of a default table and still gets the RowFormat height: the
    // lookup does not check the index against the row count.
    EXPECT_DOUBLE_EQ(table.RowHeight(3), 0.008);
}

// A newly created element takes its value from the program-wide defaults if they hold one, and
// otherwise from the built-in value, 0.008 for a row height.
TEST_F(GridFigureTest, SlotsTakeTheProgramDefaults) {
    TFormatDataList& defaults = *GridDefaultFormats();
    // The defaults are shared by the whole program, so they are copied here and put back below.
    // Until then the checks are EXPECT and not ASSERT, since a fatal one would return early and
    // leave the altered defaults to later tests.
    const TFormatDataList saved = defaults;
    defaults.GetOrCreateElement(geRowHeight) = 0.01;
    TFormatDataList set;
    EXPECT_DOUBLE_EQ(std::get<double>(set.GetOrCreateElement(geRowHeight)), 0.01);
    defaults.DropElement(geRowHeight);
    // Without the clear the element made above would be found again, still 0.01, and the fallback
    // would not be reached.
    set.Clear();
    EXPECT_DOUBLE_EQ(std::get<double>(set.GetOrCreateElement(geRowHeight)), 0.008);
    defaults = saved;

    EXPECT_EQ(LangString(GridElementNameIDs[geRowHeight]), "ВысСтроки");
    EXPECT_EQ(LangString(pnGridFieldSubstitution), "ЗаменаПолей");
    EXPECT_THROW(set.GetOrCreateElement(13), EReadError);
}

TEST_F(GridFigureTest, ColCountDropsColumnsForGood) {
    TGridFigure table;
    int changes = 0;
    // Counts the notifications, so the test can tell one change, no change and several changes
    // apart.
    table.SetOnChange([&](TFigure*) { ++changes; });
    table.SetColCount(5);
    for (int32_t col = 0; col < 5; ++col) {
        table.SetText(col, 0, "c" + std::to_string(col));
        // Creating the element with its default value is enough: it makes the format non-empty, so
        // it is lost only if its column is.
        table.Formats().FindOrAdd(col, -1).GetOrCreateElement(geColWidth);
    }
    table.Formats().FindOrAdd(-1, 1).GetOrCreateElement(geBrush);
    table.Formats().FindOrAdd(0, 0); // empty: dropped with the next size change
    changes = 0;
    table.SetColCount(3);
    // Dropping two columns with their texts and formats is reported as one change, and setting the
    // same count again as none.
    EXPECT_EQ(changes, 1);
    table.SetColCount(3);
    EXPECT_EQ(changes, 1);
    // Growing back to 5 brings columns 3 and 4 back empty, which shows that shrinking erased their
    // texts and formats rather than hiding them.
    table.SetColCount(5);
    for (int32_t col = 0; col < 5; ++col) {
        EXPECT_EQ(table.GetText(col, 0), col < 3 ? "c" + std::to_string(col) : "") << col;
        EXPECT_EQ(table.HasFormat(col, -1), col < 3) << col;
    }
    // Column -1 stands for the whole row and is not beyond any column count, so this format
    // outlives the shrinking. It goes when its row does, with SetRowCount(1).
    EXPECT_TRUE(table.HasFormat(-1, 1));
    EXPECT_FALSE(table.HasFormat(0, 0));
    table.SetRowCount(1);
    EXPECT_FALSE(table.HasFormat(-1, 1));

    changes = 0;
    table.DropFormat(7, 7);
    EXPECT_EQ(changes, 0);
    table.DropFormat(0, -1);
    EXPECT_EQ(changes, 1);
}

TEST_F(GridFigureTest, InsertAndDeleteShiftAsATable) {
    // (col, row) before -> after insert of 2 columns at 1 and 1 row at 2,
    // and after deleting column 1 and rows 0..1 of the original.
    struct Case {
        int32_t col, row;
        int32_t insCol, insRow;
        bool kept;
        int32_t delCol, delRow;
    } cases[] = {
        {0, 0, 0, 0, false, 0, 0},   {1, 0, 3, 0, false, 0, 0},   {2, 3, 4, 4, true, 1, 1},
        {-1, 2, -1, 3, true, -1, 0}, {3, -1, 5, -1, true, 2, -1}, {1, -1, 3, -1, false, 0, 0},
        {-1, 1, -1, 1, false, 0, 0}, {0, 2, 0, 3, true, 0, 0},
    };
    TGridContents inserted, deleted;
    TGridFormats insertedFormats;
    for (const Case& c : cases) {
        inserted.SetText(c.col, c.row, "t");
        deleted.SetText(c.col, c.row, "t");
        // These formats hold no elements and must still be found after the insert: shifting does
        // not prune empty formats, while a size change does.
        insertedFormats.FindOrAdd(c.col, c.row);
    }
    // The four numbers are first column, column count, row count and first row, so this inserts 2
    // columns at 1 and 1 row at 2. Cell (2, 3) moves to (4, 4); an index of -1 stays -1.
    inserted.InsertColsRows({1, 2, 1, 2});
    insertedFormats.InsertColsRows({1, 2, 1, 2});
    // In the same order: 1 column from 1 and 2 rows from 0. Cell (2, 3) moves to (1, 1), and (0,
    // 2) lands on (0, 0), whose old text is deleted.
    deleted.DeleteColsRows({1, 1, 2, 0});
    for (const Case& c : cases) {
        EXPECT_EQ(inserted.GetText(c.insCol, c.insRow), "t") << c.col << "," << c.row;
        EXPECT_NE(insertedFormats.Find(c.insCol, c.insRow), nullptr) << c.col << "," << c.row;
        if (c.kept) {
            EXPECT_EQ(deleted.GetText(c.delCol, c.delRow), "t") << c.col << "," << c.row;
        }
    }
    int kept = 0;
    for (const Case& c : cases)
        kept += c.kept;
    // Because a kept text may land where a deleted one was, looking up positions alone cannot show
    // that the others are gone. The total can: 4 of the 8 entries survive.
    EXPECT_EQ(deleted.Count(), kept);
}

TEST_F(GridFigureTest, GetAndSetElementsOverARectangle) {
    TGridFormats formats;
    formats.FindOrAdd(0, 0).GetOrCreateElement(geLeftIndent) = 0.001;
    formats.FindOrAdd(1, 0).GetOrCreateElement(geLeftIndent) = 0.002;
    formats.FindOrAdd(1, 0).GetOrCreateElement(geTopIndent) = 0.003;
    TFormatDataList target;
    // The rectangle is left, top, right, bottom, with both ends included: columns 0 and 1 of row
    // 0. The mask picks the elements to copy.
    formats.GetElements({0, 0, 1, 0}, zegfLeftIndent, target);
    EXPECT_EQ(*target.Get<double>(geLeftIndent), 0.002); // the later position wins
    EXPECT_FALSE(target.HasElement(geTopIndent));        // outside the mask

    TFormatDataList source;
    source.GetOrCreateElement(geBrush);
    // Left indent missing in source: removed; (0, 0) becomes empty and goes;
    // (0, 1) is added for the brush; (1, 1) too.
    formats.SetElements({0, 0, 1, 1}, zegfLeftIndent | zegfBrush, source);
    EXPECT_EQ(formats.Find(0, 0)->Elements(), TGridElementMask(zegfBrush));
    EXPECT_EQ(formats.Find(1, 0)->Elements(), TGridElementMask(zegfTopIndent | zegfBrush));
    EXPECT_NE(formats.Find(1, 1), nullptr);
    // Nothing of the mask in source: no formats added, present ones emptied.
    formats.SetElements({0, 0, 0, 3}, zegfBrush, TFormatDataList());
    EXPECT_EQ(formats.Find(0, 0), nullptr);
    EXPECT_EQ(formats.Find(0, 2), nullptr);
    EXPECT_EQ(formats.Count(), 2);
}

// Columns and rows that take no room are not shown, however many there are;
// those with room of their own among them are.
TEST_F(GridFigureTest, ZeroSizesTakeNoRoomAndCostNothing) {
    TGridFigure table;
    table.SetBounds({0, 0, 0.05, 0.02});
    table.ColFormat().GetOrCreateElement(geColWidth) = 0.0;
    // A negative height counts as no room, just like the zero width of the columns; it must not
    // move the following rows upwards.
    table.RowFormat().GetOrCreateElement(geRowHeight) = -0.008;
    for (const int32_t count : {1000000, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        table.SetColCount(count);
        table.SetRowCount(count);
        ASSERT_TRUE(table.ShownColumns().empty());
        ASSERT_TRUE(table.ShownRows().empty());
        // With nothing shown the ends stay at the starting edges. Y grows upwards, so rows start
        // at the top, 0.02, and columns at 0.
        EXPECT_EQ(table.ShownRight(), 0);
        EXPECT_EQ(table.ShownBottom(), 0.02);
    }
    table.Formats().FindOrAdd(999999, -1).GetOrCreateElement(geColWidth) = 0.01;
    // A height that is not a number must count as no room too. Compared directly it fails every
    // ordering test, and added to a position it would spoil that of row 2000000000 behind it.
    table.Formats().FindOrAdd(-1, 123456789).GetOrCreateElement(geRowHeight) = std::nan("");
    table.Formats().FindOrAdd(-1, 2000000000).GetOrCreateElement(geRowHeight) = 0.005;
    const struct {
        std::vector<TGridSpan> shown;
        TGridSpan expected;
        double end; // ShownRight, ShownBottom
    } axes[] = {{table.ShownColumns(), {999999, 0, 0.01}, table.ShownRight()},
                {table.ShownRows(), {2000000000, 0.02, 0.015}, table.ShownBottom()}};
    for (const auto& axis : axes) {
        ASSERT_EQ(axis.shown.size(), 1u);
        EXPECT_EQ(axis.shown[0].Index, axis.expected.Index);
        EXPECT_DOUBLE_EQ(axis.shown[0].From, axis.expected.From);
        EXPECT_DOUBLE_EQ(axis.shown[0].To, axis.expected.To);
        EXPECT_DOUBLE_EQ(axis.end, axis.expected.To);
    }
    Geomet::TDRect cell;
    ASSERT_TRUE(table.GetCellRect(999999, 2000000000, cell));
    EXPECT_DOUBLE_EQ(cell.X2, 0.01);
    EXPECT_DOUBLE_EQ(cell.Y1, 0.015);
    // Column 0 exists but has no width, so it has no rectangle, although the row asked for is
    // shown.
    EXPECT_FALSE(table.GetCellRect(0, 2000000000, cell));
}

// A view shows what reaches into its part, at most one column or row per
// step: tiny sizes in a huge count give as many spans as the part holds steps.
TEST_F(GridFigureTest, AViewShowsItsPartAtOneSpanAStep) {
    TGridFigure table;
    table.SetBounds({0, 0, 1, 1});
    table.SetColCount(0x7FFFFFFF);
    table.SetRowCount(0x7FFFFFFF);
    table.ColFormat().GetOrCreateElement(geColWidth) = 1e-9;
    table.RowFormat().GetOrCreateElement(geRowHeight) = 0.1;
    // The view is from, to and step. The part from 0.25 to 0.5 holds 250 million columns but only
    // 25 steps of 0.01, so about 25 spans come back; the upper limit of 27 leaves room for one at
    // either end.
    const auto columns = table.ShownColumns({0.25, 0.5, 0.01});
    ASSERT_GE(columns.size(), 25u);
    ASSERT_LE(columns.size(), 27u);
    // Starts are a step apart, less at most one column width for rounding to a whole column.
    for (size_t i = 1; i < columns.size(); ++i) EXPECT_GE(columns[i].From - columns[i - 1].From, 0.01 - 1e-9);
    EXPECT_LE(columns.front().From, 0.25 + 0.01);
    EXPECT_LE(columns.back().From, 0.5);
    // Skipped columns still count: the index times the width must give the position.
    EXPECT_NEAR(double(columns.front().Index) * 1e-9, columns.front().From, 1e-9);
    // Rows from 0.35 down to 0.05 below the top: rows 3 .. 9, each its whole height.
    const auto rows = table.ShownRows({0.05, 0.65, 0});
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.front().Index, 3);
    EXPECT_NEAR(rows.front().From, 0.7, 1e-12);
    EXPECT_EQ(rows.back().Index, 9);
    EXPECT_NEAR(rows.back().To, 0, 1e-12);
    // Nothing of the table in the view.
    EXPECT_TRUE(table.ShownColumns({2, 3, 0}).empty());
}

TEST_F(GridFigureTest, CellGeometryAndBounds) {
    TGridFigure table;
    table.SetBounds({0, 0, 0.05, 0.02});
    table.SetColCount(5);
    table.SetRowCount(5);
    const auto columns = table.ShownColumns();
    ASSERT_EQ(columns.size(), 3u); // the third is cut at the right edge
    EXPECT_DOUBLE_EQ(columns[1].From, 0.02);
    EXPECT_DOUBLE_EQ(columns[2].To, 0.05);
    const auto rows = table.ShownRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].From, 0.02);
    // Rows of 0.008 run down from 0.02 to 0.012, 0.004 and then -0.004; the last is cut at the
    // bottom edge, 0.
    EXPECT_DOUBLE_EQ(rows[1].To, 0.004);
    EXPECT_DOUBLE_EQ(rows[2].To, 0);
    Geomet::TDRect cell;
    ASSERT_TRUE(table.GetCellRect(1, 1, cell));
    EXPECT_DOUBLE_EQ(cell.X1, 0.02);
    EXPECT_DOUBLE_EQ(cell.Y2, 0.012);
    // Scrolling moves column 1 to the left edge, so its X1 goes from 0.02 to 0, and column 0 no
    // longer has a rectangle.
    table.SetLeftCol(1);
    EXPECT_FALSE(table.GetCellRect(0, 0, cell));
    ASSERT_TRUE(table.GetCellRect(1, 0, cell));
    EXPECT_DOUBLE_EQ(cell.X1, 0);

    table.UpdateBounds();
    EXPECT_DOUBLE_EQ(table.Bounds().X1, 0); // width-0 pens add nothing
    std::get<TPenInfo>(table.GridFormat().GetOrCreateElement(geLeftPen)).Width = 2;
    std::get<TPenInfo>(table.GridFormat().GetOrCreateElement(geTopPen)).Width = 4;
    auto& clear = std::get<TPenInfo>(table.GridFormat().GetOrCreateElement(geRightPen));
    clear.Width = 4;
    clear.Style = 5;
    table.UpdateBounds();
    // Half a pen's width sticks out of the frame, the width being in thousandths of the coordinate
    // unit: 2 gives 0.001 on the left, 4 gives 0.002 above 0.02. The right pen is as wide as the
    // top one but has the clear style, so X2 does not move.
    EXPECT_DOUBLE_EQ(table.Bounds().X1, -0.001);
    EXPECT_DOUBLE_EQ(table.Bounds().Y2, 0.022);
    EXPECT_DOUBLE_EQ(table.Bounds().X2, 0.05);
    EXPECT_DOUBLE_EQ(table.Bounds().Y1, 0);
}

// The clipboard is global to the program. Each test gets a new one, and the shared pointer keeps
// the former one alive until TearDown puts it back, which also happens after a fatal failure.
class GridClipboardTest : public GridFigureTest {
protected:
    void SetUp() override { previous = SetClipboard(std::make_shared<TQtClipboard>()); }
    void TearDown() override { SetClipboard(previous); }
    std::shared_ptr<TClipboardStore> previous;
};

TEST_F(GridClipboardTest, CopyThenPasteGivesTheSameTexts) {
    TGridFigure table;
    table.SetColCount(3);
    const std::string texts[2][3] = {{"plain", "say \"hi\"", "two\r\nlines"},
                                     {"tab\there", "", "unix\nline"}};
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t col = 0; col < 3; ++col)
            table.SetText(col, row, texts[row][col]);
    // Cells are separated by tabs and rows by CR LF, with none after the last row. A text holding
    // a tab, a quote or a line break is quoted and its inner quotes doubled; an empty text leaves
    // nothing between its tabs.
    EXPECT_EQ(table.CopyText(),
              "plain\t\"say \"\"hi\"\"\"\t\"two\r\nlines\"\r\n\"tab\there\"\t\t\"unix\nline\"");
    table.CopyToClipboard();
    ASSERT_TRUE(TGridFigure::CanPaste());

    TGridFigure pasted;
    pasted.SetRowCount(4);
    // Row 3 lies beyond the two pasted rows, so its text must vanish as the row count falls from 4
    // to 2.
    pasted.SetText(0, 3, "gone");
    pasted.PasteFromClipboard();
    EXPECT_EQ(pasted.RowCount(), 2);
    EXPECT_EQ(pasted.ColCount(), 3);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t col = 0; col < 3; ++col)
            EXPECT_EQ(pasted.GetText(col, row), texts[row][col]) << col << row;
    EXPECT_EQ(pasted.GetText(0, 3), "");
}

TEST_F(GridClipboardTest, ThreeLinesIntoTwoByFive) {
    TGridFigure table;
    table.SetColCount(5);
    table.SetText(4, 0, "kept");
    TWinClipboard& clipboard = WinClipboard();
    // CR LF and a bare LF both end a line, and the final one opens no fourth row. The row count
    // follows the text, from 2 to 3, but the column count does not shrink to the widest line: it
    // stays 5, and cell (4, 0), which the first line does not reach, keeps its text.
    clipboard.PutText("a\tb\r\nc\nd\r\n", true);
    table.PasteFromClipboard();
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.ColCount(), 5);
    EXPECT_EQ(table.GetText(1, 0), "b");
    EXPECT_EQ(table.GetText(0, 1), "c");
    EXPECT_EQ(table.GetText(0, 2), "d");
    EXPECT_EQ(table.GetText(4, 0), "kept");

    // A wider line widens the table; text that is no table is pasted as it comes.
    clipboard.PutText("1\t2\t3\t4\t5\t6\t\"7", true);
    table.PasteFromClipboard();
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.ColCount(), 7);
    // The quote before the 7 is never closed; the cell then runs to the end of the text and loses
    // the quote.
    EXPECT_EQ(table.GetText(6, 0), "7");

    clipboard.Clear();
    EXPECT_FALSE(TGridFigure::CanPaste());
    // Pasting with no text available leaves the table as it was.
    table.PasteFromClipboard();
    EXPECT_EQ(table.ColCount(), 7);
}

// A line end closes a line rather than starting one: no text gives no lines, while two line ends
// give two lines of one empty cell each. Inside quotes a line break belongs to the cell, and a
// doubled quote becomes a single one even in a cell that is not quoted.
TEST(GridClipboardTextTest, SplitTable) {
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> lines;
    } cases[] = {
        {"", {}},
        {"a", {{"a"}}},
        {"a\t\tb\r\n", {{"a", "", "b"}}},
        {"\"x\"\"y\"\tz", {{"x\"y", "z"}}},
        {"\"line\r\nbreak\"\r\nnext", {{"line\r\nbreak"}, {"next"}}},
        {"a\"\"b", {{"a\"b"}}},
        {"\r\n\r\n", {{""}, {""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitGridClipboardText(c.text), c.lines) << c.text;
}

} // namespace
} // namespace korvo
