// The page setup dialog offscreen: formats and orientation, typed sizes,
// the printer's papers, the answer of GetPageSetup; the format tables and
// the sketch's rectangle.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "layouts/PageSetupForms.h"
#include "layouts/PrinterTestRig.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using test::TPdfPrinterRig;

// The stored size is the turned one, so a landscape A4 has 0.297 m in PageSizeX. Setting the
// orientation alone would describe an upright sheet marked as landscape.
TLayoutPrintParams A4(uint8_t orientation) {
    TLayoutPrintParams params;
    params.PageOrientation = orientation;
    params.PageFormat = zepfMetric;
    params.PageFormatIndex = zepfmA4;
    params.PageSizeX = 0.21;
    params.PageSizeY = 0.297;
    if (orientation == zepoLandscape) std::swap(params.PageSizeX, params.PageSizeY);
    return params;
}

// Selecting all the text first makes the first key replace it. The keys arrive one by one, so the
// form also sees the unfinished texts: "100" passes through "1" and "10".
void Type(QLineEdit* edit, const char* text) {
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

TEST(PageSetupFormTest, FormatTables) {
    struct Case {
        uint8_t Kind;
        size_t Count;
        TZePageFormatIndex Index;
        const char* Text;
        double Width, Height;
    };
    const Case cases[] = {
        {zepfStandard, 4, zepfsLegal, "Legal: 8.5\" x 14\"", 0.2159, 0.3556},
        {zepfMetric, 6, zepfmA0, "A0: 841 x 1189", 0.841, 1.189},
        {zepfEngineering, 5, zepfeE, "E: 34\" x 44\"", 0.8636, 1.1176},
        {zepfArchitectural, 5, zepfa30x42, "30\" x 42\"", 0.762, 1.0668},
    };
    for (const Case& c : cases) {
        const TPageFormatList& list = FixedPageFormats(c.Kind);
        ASSERT_EQ(list.size(), c.Count);
        // A format's index is also its position in the list of its kind. Sizes given in inches are
        // kept in metres, as 8.5 * 0.0254 = 0.2159 for Legal.
        EXPECT_EQ(list[size_t(c.Index)].Text, c.Text);
        EXPECT_EQ(list[size_t(c.Index)].Width, c.Width);
        EXPECT_EQ(list[size_t(c.Index)].Height, c.Height);
    }
    EXPECT_TRUE(FixedPageFormats(zepfCustom).empty());
    TLayoutPrintParams params;
    params.PageOrientation = zepoLandscape;
    // The orientation has to be set beforehand, because the size is turned as the format is
    // applied: A3 is 0.297 x 0.42 upright and comes out as 0.42 x 0.297.
    ASSERT_TRUE(SetFixedPageFormat(params, zepfMetric, zepfmA3));
    EXPECT_EQ(params.PageSizeX, 0.42);
    EXPECT_EQ(params.PageSizeY, 0.297);
    // The six metric formats have indices 0 to 5, so 6 is refused and the A3 set before stays.
    EXPECT_FALSE(SetFixedPageFormat(params, zepfMetric, 6));
    EXPECT_EQ(params.PageFormatIndex, zepfmA3);
}

TEST(PageSetupFormTest, LandscapeA4KeepsItsBaseSize) {
    TPdfPrinterRig rig;
    TPageSetupForm form;
    EXPECT_EQ(form.windowTitle(), "Параметры макетного листа");
    form.SetPageSetup(A4(zepoLandscape));
    EXPECT_EQ(form.PageSetup().PageFormatIndex, zepfmA4);
    EXPECT_EQ(form.PageSetup().PageSizeX, 0.297);
    EXPECT_EQ(form.PageSetup().PageSizeY, 0.21);
    // The edits show the upright base size in millimetres, whatever the orientation, while
    // PageSetup() holds the turned size in metres.
    EXPECT_EQ(form.SizeXEdit->text(), "210");
    EXPECT_EQ(form.SizeYEdit->text(), "297");
    EXPECT_TRUE(form.LandscapeRButton->isChecked());
    EXPECT_TRUE(form.FormatRButtons[zepfMetric]->isChecked());
    EXPECT_EQ(form.FormatCombo->currentText(), "A4: 210 x 297");

    TLayoutPrintParams params = A4(zepoLandscape);
    // The answer tells whether the form differs from the parameters passed in. Nothing was edited
    // yet, so it is false; after the click on portrait it is true and the parameters receive the
    // new setup.
    EXPECT_FALSE(form.GetPageSetup(params));

    form.PortraitRButton->click();
    EXPECT_EQ(form.PageSetup().PageSizeX, 0.21);
    EXPECT_TRUE(form.GetPageSetup(params));
    EXPECT_EQ(params.PageOrientation, zepoPortrait);
    EXPECT_EQ(params.PageSizeY, 0.297);

    form.FormatCombo->setCurrentIndex(zepfmA3);
    EXPECT_EQ(form.PageSetup().PageFormatIndex, zepfmA3);
    EXPECT_EQ(form.PageSetup().PageSizeY, 0.42);
    // Another kind of format refills the combo box and selects Letter, whose size replaces that of
    // A3.
    form.FormatRButtons[zepfStandard]->click();
    EXPECT_EQ(form.PageSetup().PageFormat, zepfStandard);
    EXPECT_EQ(form.PageSetup().PageFormatIndex, zepfsLetter);
    EXPECT_EQ(form.FormatCombo->count(), 4);
    // In the user's float form.
    EXPECT_EQ(form.SizeXEdit->text(), QString("215") + QChar(UserFormatSettings().DecimalSeparator) + "9");
    form.FormatRButtons[zepfCustom]->click();
    // The form is not shown, so isVisible() would be false in either case; isHidden() tells that
    // the combo box itself was hidden.
    EXPECT_TRUE(form.FormatCombo->isHidden());
    EXPECT_EQ(form.PageSetup().PageSizeX, 0.2159); // the size stays
}

TEST(PageSetupFormTest, TypedSizes) {
    TPdfPrinterRig rig;
    TPageSetupForm form;
    form.SetPageSetup(A4(zepoPortrait));
    // A typed size turns the format into a custom one at once, and the text is left as typed.
    Type(form.SizeXEdit, "100");
    EXPECT_EQ(form.PageSetup().PageFormat, zepfCustom);
    EXPECT_TRUE(form.FormatRButtons[zepfCustom]->isChecked());
    EXPECT_DOUBLE_EQ(form.BaseSize().X, 0.1);
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeY, 0.297);
    EXPECT_EQ(form.SizeXEdit->text(), "100");

    // Text that is no number leaves the last good size in force and stays in the edit; only
    // leaving the edit puts "100" back. The exit handler is called directly here.
    Type(form.SizeXEdit, "abc");
    EXPECT_DOUBLE_EQ(form.BaseSize().X, 0.1);
    EXPECT_EQ(form.SizeXEdit->text(), "abc");
    form.SizeXEditExit();
    EXPECT_EQ(form.SizeXEdit->text(), "100");

    // An edit accepts an expression, 210 * 2 = 420 mm, and a comma as the decimal separator, 12.5
    // mm.
    Type(form.SizeYEdit, "210*2");
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeY, 0.42);
    Type(form.SizeYEdit, "12,5");
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeY, 0.0125);

    // Turning swaps the typed base size of 100 x 12.5 mm as it does a fixed format.
    form.LandscapeRButton->click();
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeX, 0.0125);
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeY, 0.1);
}

TEST(PageSetupFormTest, PrinterPapers) {
    {
        // This rig has no printer, so the button for the printer's papers is disabled. The block
        // ends the rig before the next one is set up.
        TPdfPrinterRig rig;
        TPageSetupForm form;
        EXPECT_FALSE(form.FormatRButtons[zepfFromPrinter]->isEnabled());
        EXPECT_TRUE(form.Formats(zepfFromPrinter).empty());
    }
    TPdfPrinterRig rig;
    TPdfPrinter printer = TPdfPrinterRig::Printer("P");
    // Paper sizes are in tenths of a millimetre: 6100 x 30000 is 0.61 x 3 m.
    printer.Papers = {{9, "A4", 2100, 2970}, {256, "Рулон", 6100, 30000}};
    rig.Source().Put(printer);
    rig.Source().SetDefault("P");
    TPageSetupForm form;
    ASSERT_TRUE(form.FormatRButtons[zepfFromPrinter]->isEnabled());
    ASSERT_EQ(form.Formats(zepfFromPrinter).size(), 2u);
    form.FormatRButtons[zepfFromPrinter]->click();
    form.FormatCombo->setCurrentIndex(1);
    EXPECT_EQ(form.FormatCombo->currentText(), "Рулон");
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeX, 0.61);
    EXPECT_DOUBLE_EQ(form.PageSetup().PageSizeY, 3.0);
}

TEST(PageSetupFormTest, SampleRectangle) {
    const TRect client{0, 0, 108, 208}; // 100 x 200 inside
    // The longer side of the page takes 200 px and the other follows in proportion: 200 * 0.21 /
    // 0.297 = 141.4, half of which rounds to 71. Both are laid out around the centre (54, 104).
    EXPECT_EQ(PageSampleRect(client, 0.21, 0.297), (TRect{54 - 71, 4, 54 + 71, 204}));
    EXPECT_EQ(PageSampleRect(client, 0.297, 0.21), (TRect{54 - 100, 104 - 71, 54 + 100, 104 + 71}));
    EXPECT_EQ(PageSampleRect(client, 0, 0.21), TRect{});
    // The shorter side would come to far less than a pixel, which gives an empty rectangle just as
    // a size of zero does.
    EXPECT_EQ(PageSampleRect(client, 1000, 0.0001), TRect{});
}

} // namespace
} // namespace korvo
