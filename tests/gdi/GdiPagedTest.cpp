// Printer contexts over a PDF writer: the capabilities of its page layout,
// the document and page brackets, the start hook, aborts that remove the
// file, pages too large to paint, and banded pages.
#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPdfWriter>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gdi/Gdi.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// 254 x 127 mm at 100 dpi: 1000 x 500 pixels; margins in whole points
// (18 pt = 25 px): left 25, top 50, right 75, bottom 25.
std::shared_ptr<QPdfWriter> Writer(const std::string& file, int dpi = 100, double width = 254, double height = 127) {
    auto writer = std::make_shared<QPdfWriter>(QString::fromStdString(file));
    writer->setResolution(dpi);
    writer->setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Millimeter, {}, QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(6.35, 12.7, 19.05, 6.35), QPageLayout::Millimeter));
    return writer;
}

TEST(GdiPagedTest, CapabilitiesComeFromThePageLayout) {
    test::TempDir dir;
    HDC dc = CreatePagedDC(Writer(dir / "caps.pdf"));
    struct Case {
        int Index;
        int Value;
    };
    for (const Case& c : {Case{LOGPIXELSX, 100}, Case{LOGPIXELSY, 100}, Case{PHYSICALWIDTH, 1000},
                          Case{PHYSICALHEIGHT, 500}, Case{PHYSICALOFFSETX, 25}, Case{PHYSICALOFFSETY, 50},
                          Case{HORZRES, 900}, Case{VERTRES, 425}, Case{TECHNOLOGY, DT_RASPRINTER}}) {
        SCOPED_TRACE(c.Index);
        EXPECT_EQ(GetDeviceCaps(dc, c.Index), c.Value);
    }
    DeleteDC(dc);
    EXPECT_FALSE(std::filesystem::exists(dir / "caps.pdf")); // nothing was started
}

TEST(GdiPagedTest, PagesArePaintedIntoTheDocument) {
    test::TempDir dir;
    const std::string file = dir / "doc.pdf";
    HDC dc = CreatePagedDC(Writer(file));
    EXPECT_EQ(StartPage(dc), SP_ERROR); // no document yet
    ASSERT_GT(StartDoc(dc, DOCINFO{"doc", file}), 0);
    EXPECT_EQ(EndPage(dc), SP_ERROR); // no page yet
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(GetSurface(dc).size(), QSize(900, 425));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0); // ends the open page too
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);
    std::ifstream in(file, std::ios::binary);
    const std::string pdf{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

TEST(GdiPagedTest, HooksAndAborts) {
    test::TempDir dir;
    const std::string file = dir / "aborted.pdf";
    bool aborted = false;
    bool allow = false;
    TPagedDocHooks hooks;
    hooks.Start = [&](DOCINFO& doc) {
        EXPECT_EQ(doc.DocName, "name");
        doc.Output = file;
        return allow;
    };
    hooks.Abort = [&] { aborted = true; };
    HDC dc = CreatePagedDC(Writer(file), hooks);
    EXPECT_EQ(StartDoc(dc, DOCINFO{"name", ""}), SP_USERABORT);
    EXPECT_FALSE(std::filesystem::exists(file));
    allow = true;
    ASSERT_GT(StartDoc(dc, DOCINFO{"name", ""}), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(AbortDoc(dc), 0);
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(std::filesystem::exists(file)); // the output the hook named is removed
    EXPECT_EQ(AbortDoc(dc), SP_ERROR);
    DeleteDC(dc);
}

TEST(GdiPagedTest, PageTooLargeToPaintFails) {
    test::TempDir dir;
    const std::string file = dir / "large.pdf";
    HDC dc = CreatePagedDC(Writer(file, 1200, 1000, 1000));
    ASSERT_GT(StartDoc(dc, DOCINFO{"large", file}), 0);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    ASSERT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(LiveGdiObjectCount(), 0u);
}

TEST(GdiPagedTest, BandedPagesTakeCopiesStraightToTheDevice) {
    test::TempDir dir;
    const std::string file = dir / "banded.pdf";
    HDC dc = CreatePagedDC(Writer(file, 1200, 1000, 1000));
    ASSERT_TRUE(SetPagedBanding(dc, true));
    ASSERT_GT(StartDoc(dc, DOCINFO{"banded", file}), 0);
    ASSERT_GT(StartPage(dc), 0); // too large for one image, yet banded
    QImage band(400, 30, QImage::Format_RGB32);
    band.fill(Qt::red);
    HDC source = CreateImageDC(band);
    EXPECT_TRUE(StretchBlt(dc, 0, 100, 400, 30, source, 0, 0, 400, 30, SRCCOPY));
    EXPECT_TRUE(GetSurface(dc).isNull()); // no page image was made
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    std::ifstream in(file, std::ios::binary);
    const std::string pdf{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);

    // Other drawing on a banded page makes the page image.
    dc = CreatePagedDC(Writer(dir / "small.pdf"));
    ASSERT_TRUE(SetPagedBanding(dc, true));
    ASSERT_GT(StartDoc(dc, DOCINFO{"small", dir / "small.pdf"}), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(GetSurface(dc).size(), QSize(900, 425));
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_FALSE(SetPagedBanding(source, true)); // not a printer context
    DeleteDC(source);
    EXPECT_EQ(LiveGdiObjectCount(), 0u);
}

} // namespace
} // namespace korvo
