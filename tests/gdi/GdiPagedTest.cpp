// Printer contexts over a PDF writer: the capabilities of its page layout,
// the document and page brackets, the start hook, aborts that remove the
// file, pages drawn as vectors and pages that need an image.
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

std::string ReadPdf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

bool HasPdfImage(const std::string& pdf) { return pdf.find("/Subtype /Image") != std::string::npos; }

// A document started on a PDF writer with its first page open.
struct TPagedTestDoc {
    explicit TPagedTestDoc(const char* name, int dpi = 100, double width = 254, double height = 127)
        : File(Dir / (std::string(name) + ".pdf")), DC(CreatePagedDC(Writer(File, dpi, width, height))) {
        Started = StartDoc(DC, DOCINFO{name, File}) > 0 && StartPage(DC) > 0;
    }
    test::TempDir Dir;
    std::string File;
    HDC DC;
    bool Started = false;
};

TEST(GdiPagedTest, PagesAreDrawnAsVectors) {
    TPagedTestDoc doc("vectors");
    ASSERT_TRUE(doc.Started);
    const HDC dc = doc.DC;
    const std::string& file = doc.File;
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    const TPoint triangle[] = {{200, 10}, {300, 10}, {250, 90}};
    EXPECT_TRUE(Polygon(dc, triangle, 3));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    EXPECT_EQ(FillRect(dc, TRect{400, 10, 500, 100}, blue), 1);
    EXPECT_EQ(FrameRect(dc, TRect{400, 110, 500, 200}, blue), 1);
    EXPECT_TRUE(TextOut(dc, 10, 200, "Надпись"));
    const TRect clip{10, 300, 200, 320};
    EXPECT_TRUE(ExtTextOut(dc, 10, 300, ETO_OPAQUE | ETO_CLIPPED, &clip, "Текст"));
    EXPECT_TRUE(PatBlt(dc, 600, 10, 50, 50, BLACKNESS));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    TRect box;
    EXPECT_EQ(GetClipBox(dc, box), SIMPLEREGION);
    EXPECT_EQ(box.Right, 900);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    DeleteObject(blue);
    const std::string pdf = ReadPdf(file);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_FALSE(HasPdfImage(pdf)); // no page image
    EXPECT_NE(pdf.find("/FontFile"), std::string::npos); // the text went as glyphs
    EXPECT_EQ(LiveGdiObjectCount(), 0u);
}

TEST(GdiPagedTest, DrawingThatNeedsPixelsPaintsThePageImage) {
    TPagedTestDoc doc("pixels");
    ASSERT_TRUE(doc.Started);
    const HDC dc = doc.DC;
    const std::string& file = doc.File;
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    // A mix with the page's pixels: the page image holds what was drawn before.
    EXPECT_TRUE(PatBlt(dc, 0, 0, 200, 200, DSTINVERT));
    EXPECT_FALSE(GetSurface(dc).isNull());
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 99, 99), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 300, 50), RGB(255, 255, 255));
    EXPECT_TRUE(Rectangle(dc, 400, 10, 500, 100)); // painted in the image now
    EXPECT_EQ(GetPixel(dc, 400, 10), RGB(0, 0, 0));
    ASSERT_GT(EndPage(dc), 0);
    // The next page is drawn as vectors again.
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_TRUE(HasPdfImage(ReadPdf(file)));
}

TEST(GdiPagedTest, LargeCopiesGoToTheDeviceAtOnce) {
    TPagedTestDoc doc("copies");
    ASSERT_TRUE(doc.Started);
    const HDC dc = doc.DC;
    const std::string& file = doc.File;
    QImage large(2100, 2100, QImage::Format_RGB32); // more than the steps may hold
    large.fill(Qt::red);
    HDC source = CreateImageDC(large);
    EXPECT_TRUE(StretchBlt(dc, 0, 0, 400, 400, source, 0, 0, 2100, 2100, SRCCOPY));
    // The copy is on the device already: the page image made now is clear
    // where nothing was painted in it.
    EXPECT_TRUE(GetSurface(dc).hasAlphaChannel());
    EXPECT_EQ(qAlpha(GetSurface(dc).pixel(10, 10)), 0);
    EXPECT_TRUE(PatBlt(dc, 500, 10, 10, 10, DSTINVERT));
    EXPECT_EQ(qAlpha(GetSurface(dc).pixel(505, 15)), 255);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    DeleteDC(source);
    EXPECT_TRUE(HasPdfImage(ReadPdf(file)));
}

TEST(GdiPagedTest, PagesTooLargeForAnImageFailOnlyWhenTheyNeedIt) {
    TPagedTestDoc doc("large", 1200, 1000, 1000);
    ASSERT_TRUE(doc.Started);
    const HDC dc = doc.DC;
    const std::string& file = doc.File;
    QImage band(400, 30, QImage::Format_RGB32);
    band.fill(Qt::red);
    HDC source = CreateImageDC(band);
    EXPECT_TRUE(StretchBlt(dc, 0, 100, 400, 30, source, 0, 0, 400, 30, SRCCOPY));
    EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 10, 10, DSTINVERT)); // needs an image of the sheet: lost
    EXPECT_TRUE(GetSurface(dc).isNull());
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    DeleteDC(source);
    EXPECT_TRUE(HasPdfImage(ReadPdf(file)));
    EXPECT_EQ(LiveGdiObjectCount(), 0u);
}

} // namespace
} // namespace korvo
