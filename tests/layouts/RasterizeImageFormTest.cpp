// The raster creation dialog: the slice geometry as a table of cases, the
// total size text, the saved file format chosen without regard to case,
// "Запомнить", the rasterizer's parameters on every change, "Создать...",
// overflow and Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "layouts/ImageRasterizers.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/RasterizeImageForms.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Argument order follows the field order of TRasterizerSlice: number, column, row, then left, top,
// right, bottom. The expected slices below put row 0 at the high end of the vertical axis, so Top
// is the smaller value and Bottom the larger.
TRasterizerSlice RasterTestSlice(int32_t n, int32_t col, int32_t row, int32_t l, int32_t t, int32_t r, int32_t b) {
    return {n, col, row, l, t, r, b};
}

// Numbers run along a row first, then down, starting at 1: with four columns, number 5 is column 0
// of row 1.
TEST(RasterSliceTest, SlicesByCountAndBySizeAndNumbers) {
    struct TCase {
        const char* Name;
        TRasterGeometry Geometry;
        const char* Numbers;
        TRasterizerSliceArray Expected;
    };
    const TRasterGeometry count = SliceRasterByCount({1000, 500}, 2, 2);
    const TRasterGeometry size = SliceRasterBySize({1000, 500}, 300, 300);
    // By count, a side is the total divided by the count, plus one: 1000 / 2 + 1 = 501. The last
    // column gets the rest, 501 to 1000, which is 499 wide.
    EXPECT_EQ(count.SliceWidth, 501);
    EXPECT_EQ(count.SliceHeight, 251);
    // By size, the count is the total divided by the side, plus one: 1000 / 300 + 1 = 4 and 500 /
    // 300 + 1 = 2. Column 3 then covers only 900 to 1000, and row 1 only 0 to 200.
    EXPECT_EQ(size.Across, 4);
    EXPECT_EQ(size.Down, 2);
    // The number texts cover an open range ("1-" runs to the last slice), a list kept in the order
    // typed, a range wholly past the end that shrinks to the last slice, and text without a
    // number, which gives no slices.
    const TCase cases[] = {
        {"by count", count, "1-",
         {RasterTestSlice(1, 0, 0, 0, 249, 501, 500), RasterTestSlice(2, 1, 0, 501, 249, 1000, 500),
          RasterTestSlice(3, 0, 1, 0, 0, 501, 249), RasterTestSlice(4, 1, 1, 501, 0, 1000, 249)}},
        {"by size", size, "4, 5",
         {RasterTestSlice(4, 3, 0, 900, 200, 1000, 500), RasterTestSlice(5, 0, 1, 0, 0, 300, 200)}},
        {"text order", count, "3, 1", {RasterTestSlice(3, 0, 1, 0, 0, 501, 249), RasterTestSlice(1, 0, 0, 0, 249, 501, 500)}},
        {"cut at the total", count, "7-10", {RasterTestSlice(4, 1, 1, 501, 0, 1000, 249)}},
        {"nothing parsable", count, "x, ", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BuildRasterSlices(c.Geometry, c.Numbers), c.Expected);
    }
}

TEST(RasterSliceTest, SidesBelowOneCountAsOne) {
    // Both sides are raised to 1, so the counts are 10 / 1 + 1 = 11 and 4 / 1 + 1 = 5.
    const TRasterGeometry size = SliceRasterBySize({10, 4}, 0, -5);
    EXPECT_EQ(size.SliceWidth, 1);
    EXPECT_EQ(size.SliceHeight, 1);
    EXPECT_EQ(size.Across, 11);
    EXPECT_EQ(size.Down, 5);
    // The last column takes what remains: nothing.
    const TRasterizerSliceArray last = BuildRasterSlices(size, "11");
    // Slice 11 is column 10, which starts at 10 where the total also ends. It is still returned,
    // with a width of zero.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].Right - last[0].Left, 0);
    EXPECT_EQ(SliceRasterByCount({10, 4}, 0, 0).Across, 1);
}

TEST(RasterSliceTest, SizesBeyond32BitsRaise) {
    // The sides are in metres and the resolution in dots per inch: 0.2 / 0.0254 * 254 = 2000.
    EXPECT_EQ(RasterTotalSize(0.2, 0.1, 254), (TPoint{2000, 1000}));
    EXPECT_THROW(RasterTotalSize(1000, 0.1, 2000000), EIntOverflow);
    // Each count, 2000000001, still fits 32 bits, but their product of about 4e18 does not. Asking
    // for slice 1 alone raises all the same.
    EXPECT_THROW(BuildRasterSlices(SliceRasterBySize({2000000000, 2000000000}, 1, 1), "1"), EIntOverflow);
}

// Keeps what the dialog hands over.
class RasterizerProbe final : public TInterfacedObject, public IImageRasterizer {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    void SetParams(int32_t resolution, uint8_t pixelFormat, bool grayscale, TPoint totalSize, TPoint sliceSize,
                   const TRasterizerSliceArray& slices) override {
        ++calls;
        Resolution = resolution;
        PixelFormat = pixelFormat;
        Grayscale = grayscale;
        Total = totalSize;
        Slice = sliceSize;
        Slices = slices;
    }
    void Execute(const std::string& filterPattern) override { executed.push_back(filterPattern); }

    int calls = 0;
    int32_t Resolution = 0;
    uint8_t PixelFormat = 0;
    bool Grayscale = false;
    TPoint Total, Slice;
    TRasterizerSliceArray Slices;
    std::vector<std::string> executed;

protected:
    // The rasterizer interface is answered here first; other ids go on to the base class.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IImageRasterizer>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }
};

class RasterizeImageFormTest : public ::testing::Test {
protected:
    // Preferences have to be filled before this call, because Init reads them and passes the first
    // parameters to the probe.
    void Open() {
        form = std::make_unique<TRasterizeImageForm>();
        form->Init({0.2, 0.1}, kRasterSaveFilter, &prefs, probe.Get());
    }
    // The form is declared last and so destroyed first, while the preferences and the probe it was
    // given by pointer still exist.
    test::TMapPrefs prefs;
    ComPtr<RasterizerProbe> probe{new RasterizerProbe};
    std::unique_ptr<TRasterizeImageForm> form;
};

TEST_F(RasterizeImageFormTest, StartsFromTheSavedSettings) {
    // Stored in capitals on purpose: it must still find the "*.gif" entry of the filter.
    prefs.values["ImageRasterizer/FileFormat"] = "*.GIF";
    prefs.values["ImageRasterizer/Resolution"] = "254";
    prefs.values["ImageRasterizer/ColorScheme"] = "2";
    Open();
    EXPECT_EQ(form->windowTitle().toStdString(), "Создание растра");
    EXPECT_EQ(form->FilePatterns(), (std::vector<std::string>{"*.bmp", "*.jpg;*.jpeg", "*.gif", "*.*"}));
    EXPECT_EQ(form->FileFormatComboBox->currentText().toStdString(), "GIF (*.gif)");
    // The trailing blank belongs to the item's text. This entry, index 2, reaches the rasterizer
    // as pixel format 3 with the grayscale flag set.
    EXPECT_EQ(form->Colors->currentText().toStdString(), "Grayscale (8 bit) ");
    EXPECT_EQ(form->TotalSizeLabel->text().toStdString(), "2000 x 1000 точек");
    EXPECT_EQ(form->SliceCountLabel->text().toStdString(), "из 1");
    EXPECT_EQ(probe->Resolution, 254);
    EXPECT_EQ(probe->PixelFormat, 3);
    EXPECT_TRUE(probe->Grayscale);
    EXPECT_EQ(probe->Total, (TPoint{2000, 1000}));
    ASSERT_EQ(probe->Slices.size(), 1u);
    // With one slice the computed side would be 2000 / 1 + 1 = 2001, but the slice ends at the
    // total.
    EXPECT_EQ(probe->Slices[0], RasterTestSlice(1, 0, 0, 0, 0, 2000, 1000));
}

TEST_F(RasterizeImageFormTest, NothingSavedTakesTheBitmapsAndTheFirstMatchLosesToTheLast) {
    form = std::make_unique<TRasterizeImageForm>();
    // The filter is read in pairs of name and pattern, so the trailing "C" without a pattern is
    // dropped and two entries remain. Both match the bitmap default when case is ignored, and the
    // later one wins. Init also accepts a null rasterizer.
    form->Init({0.2, 0.1}, "A|*.bmp|B|*.BMP|C", &prefs, nullptr);
    EXPECT_EQ(form->FileFormatComboBox->count(), 2);
    EXPECT_EQ(form->FileFormatComboBox->currentText().toStdString(), "B");
    EXPECT_EQ(form->Resolution->value(), 96);
}

TEST_F(RasterizeImageFormTest, EveryChangeRecalculatesAndTheOtherModeShowsDerivedValues) {
    Open();
    form->Resolution->setValue(127); // 1000 x 500
    form->HorSliceCount->setValue(2);
    form->VerSliceCount->setValue(2);
    EXPECT_EQ(form->SliceCountLabel->text().toStdString(), "из 4");
    EXPECT_EQ(form->HorSliceSizeEdit->value(), 501);
    EXPECT_EQ(form->VerSliceSizeEdit->value(), 251);
    EXPECT_EQ(probe->Slices.size(), 4u);
    EXPECT_FALSE(form->HorSliceSizeEdit->isEnabled());
    // Switching the mode swaps which pair of fields can be edited; the disabled pair shows values
    // computed from the other.
    form->SliceBySize->click();
    EXPECT_TRUE(form->HorSliceSizeEdit->isEnabled());
    EXPECT_FALSE(form->HorSliceCount->isEnabled());
    form->HorSliceSizeEdit->setValue(300);
    form->VerSliceSizeEdit->setValue(300);
    EXPECT_EQ(form->HorSliceCount->value(), 4);
    EXPECT_EQ(form->VerSliceCount->value(), 2);
    form->SliceNumbersEdit->setText("4, 5");
    ASSERT_EQ(probe->Slices.size(), 2u);
    EXPECT_EQ(probe->Slices[0], RasterTestSlice(4, 3, 0, 900, 200, 1000, 500));
    EXPECT_EQ(probe->Slice, (TPoint{300, 300}));
    // Only growth is checked, so the number of calls a single change causes is left open.
    const int before = probe->calls;
    form->Colors->setCurrentIndex(0);
    EXPECT_GT(probe->calls, before);
    EXPECT_EQ(probe->PixelFormat, 1);
}

TEST_F(RasterizeImageFormTest, RememberWritesTheThreeKeysAndCreateStaysOpen) {
    Open();
    // The form has to be shown, since the visibility check after "Создать..." would fail on a form
    // that never was.
    form->show();
    form->FileFormatComboBox->setCurrentIndex(1);
    form->Resolution->setValue(300);
    form->Colors->setCurrentIndex(4);
    QTest::mouseClick(form->SaveLabel, Qt::LeftButton);
    // The format is saved as its pattern, the colour scheme as its index in the list.
    EXPECT_EQ(prefs.values["ImageRasterizer/FileFormat"], "*.jpg;*.jpeg");
    EXPECT_EQ(prefs.values["ImageRasterizer/Resolution"], "300");
    EXPECT_EQ(prefs.values["ImageRasterizer/ColorScheme"], "4");
    form->CreateRastersButton->click();
    EXPECT_EQ(probe->executed, (std::vector<std::string>{"*.jpg;*.jpeg"}));
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrCancel);
}

} // namespace
} // namespace korvo
