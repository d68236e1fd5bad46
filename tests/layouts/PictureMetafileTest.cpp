// A picture figure's metafile: played into its image by the canvas's
// players (bytes that are no metafile leave it undrawn), drawn at its own
// size as its frame declares on the screen and in print alike, and
// following the figure's size when stretched; the printed PDF's picture is
// measured in the page's content and compared with the designer's.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "figures/PictureFigures.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/PrintLayouts.h"
#include "layouts/PrinterTestRig.h"
#include "platform/gdi/Metafiles.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

TEST(PictureMetafileTest, AnEnhancedMetafileIsDrawnAtItsFrameSize) {
    const HDC dc = CreateEnhMetaFileDC(48, 24, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, TRect{0, 0, 24, 24}, red);
    DeleteObject(red);
    const TFigureGraphic graphic(kGraphicMetafile, CloseEnhMetaFileDC(dc));
    ASSERT_EQ(graphic.Width(), 48);
    ASSERT_EQ(graphic.Height(), 24);
    EXPECT_EQ(graphic.Image().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(graphic.Image().pixel(40, 10) & 0xFFFFFF, 0xFFFFFFu);

    const TFigureGraphic other(kGraphicMetafile, "EMF");
    EXPECT_TRUE(other.Image().isNull());
    EXPECT_EQ(other.Width(), 0);
    EXPECT_EQ(other.Bytes(), "EMF");
}

// An enhanced metafile of 76 x 38 pixels at 96 dpi (a frame of about 20.1 x
// 10.05 mm) filled red.
std::string RedMetafile() {
    const HDC dc = CreateEnhMetaFileDC(76, 38, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, TRect{0, 0, 76, 38}, red);
    DeleteObject(red);
    return CloseEnhMetaFileDC(dc);
}

// A 75 x 75 mm picture figure at (10, 10) mm holding the red metafile.
TPictureFigure* AddMetafileFigure(TVectImage& picture, uint8_t stretch) {
    auto* figure = static_cast<TPictureFigure*>(picture.Add(std::make_unique<TPictureFigure>()));
    figure->SetBounds(TDRect{0.01, 0.01, 0.085, 0.085});
    figure->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
    figure->SetBrush(MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
    figure->SetGraphic(std::make_unique<TFigureGraphic>(kGraphicMetafile, RedMetafile()));
    figure->SetStretch(stretch);
    return figure;
}

// The red area's size in millimetres as the designer shows the picture on a
// device of pixelsPerMm.
std::array<double, 2> DesignerRedMillimetres(TVectImage& picture, int pixelsPerMm) {
    const int side = 100 * pixelsPerMm;
    TGdiTestImage image(side, side);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    info.SetDevice(TPoint{int(std::lround(pixelsPerMm * 25.4)), int(std::lround(pixelsPerMm * 25.4))},
                   TRect{0, 0, side, side});
    info.SetClipRect(TRect{0, 0, side, side});
    info.SetOrigin(TDPoint{0, 0});
    TPaintParams params;
    InitPaintParams(&canvas, info, TPaintOptions(), params);
    picture.Paint(params);
    TRect box{side, side, -1, -1};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (image.At(x, y) == RGB(255, 0, 0))
                box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x),
                            std::max(box.Bottom, y)};
    return {double(box.Right - box.Left + 1) / pixelsPerMm, double(box.Bottom - box.Top + 1) / pixelsPerMm};
}

TEST(PictureMetafileTest, AtItsOwnSizeAMetafileTakesItsFrameOnEveryDevice) {
    TVectImage picture;
    picture.SetFigureSource(StdPictureSource().Get());
    AddMetafileFigure(picture, zepsNone);
    for (const int pixelsPerMm : {4, 10}) {
        SCOPED_TRACE(pixelsPerMm);
        const auto size = DesignerRedMillimetres(picture, pixelsPerMm);
        EXPECT_NEAR(size[0], 76 * 25.4 / 96, 0.5);
        EXPECT_NEAR(size[1], 38 * 25.4 / 96, 0.5);
    }
}

// The page contents of a PDF file: its Flate streams inflated.
std::vector<std::string> PdfContents(const std::string& pdf) {
    std::vector<std::string> contents;
    for (size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        const size_t dict = pdf.rfind("<<", at);
        if (dict == std::string::npos || pdf.find("/FlateDecode", dict) > at) continue;
        size_t begin = at + 6;
        if (begin < pdf.size() && pdf[begin] == '\r') ++begin;
        if (begin < pdf.size() && pdf[begin] == '\n') ++begin;
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        // qUncompress takes the expected size first, big-endian; it grows past it.
        QByteArray packed("\x00\x10\x00\x00", 4);
        packed.append(pdf.data() + begin, qsizetype(end - begin));
        const QByteArray text = qUncompress(packed);
        if (!text.isEmpty()) contents.emplace_back(text.constData(), size_t(text.size()));
    }
    return contents;
}

// The box, in points, of what the contents fill in the colour (r, g, b),
// through their transforms.
std::optional<std::array<double, 4>> PdfFilledBox(const std::vector<std::string>& contents,
                                                  std::array<double, 3> colour) {
    using TMatrix = std::array<double, 6>;
    const auto times = [](const TMatrix& a, const TMatrix& b) {
        return TMatrix{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    };
    std::optional<std::array<double, 4>> box;
    for (const std::string& content : contents) {
        std::vector<TMatrix> stack;
        TMatrix ctm{1, 0, 0, 1, 0, 0};
        std::vector<double> numbers;
        std::vector<std::array<double, 2>> path;
        std::array<double, 3> fill{0, 0, 0};
        const auto add = [&](double x, double y) {
            path.push_back({ctm[0] * x + ctm[2] * y + ctm[4], ctm[1] * x + ctm[3] * y + ctm[5]});
        };
        std::istringstream in(content);
        std::string token;
        while (in >> token) {
            bool number = false;
            const double value = QString::fromStdString(token).toDouble(&number);
            if (number) {
                numbers.push_back(value);
                continue;
            }
            const size_t n = numbers.size();
            if (token == "q") {
                stack.push_back(ctm);
            } else if (token == "Q" && !stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            } else if (token == "cm" && n >= 6) {
                ctm = times(TMatrix{numbers[n - 6], numbers[n - 5], numbers[n - 4], numbers[n - 3], numbers[n - 2],
                                    numbers[n - 1]},
                            ctm);
            } else if ((token == "rg" || token == "scn" || token == "sc") && n >= 3) {
                fill = {numbers[n - 3], numbers[n - 2], numbers[n - 1]};
            } else if ((token == "m" || token == "l") && n >= 2) {
                add(numbers[n - 2], numbers[n - 1]);
            } else if (token == "c" && n >= 6) {
                for (size_t i = n - 6; i < n; i += 2) add(numbers[i], numbers[i + 1]);
            } else if (token == "re" && n >= 4) {
                const double x = numbers[n - 4], y = numbers[n - 3], w = numbers[n - 2], h = numbers[n - 1];
                add(x, y);
                add(x + w, y + h);
                add(x + w, y);
                add(x, y + h);
            } else if (token == "f" || token == "f*" || token == "B" || token == "B*" || token == "b" ||
                       token == "b*" || token == "S" || token == "s" || token == "n") {
                const bool filled = token != "S" && token != "s" && token != "n";
                const bool inColour = std::abs(fill[0] - colour[0]) < 0.01 && std::abs(fill[1] - colour[1]) < 0.01 &&
                                      std::abs(fill[2] - colour[2]) < 0.01;
                if (filled && inColour)
                    for (const auto& p : path) {
                        if (!box) box = std::array<double, 4>{p[0], p[1], p[0], p[1]};
                        *box = {std::min((*box)[0], p[0]), std::min((*box)[1], p[1]), std::max((*box)[2], p[0]),
                                std::max((*box)[3], p[1])};
                    }
                path.clear();
            }
            numbers.clear();
        }
    }
    return box;
}

// The red area's size in millimetres as the layout prints to a PDF file.
std::array<double, 2> PrintedRedMillimetres(const TVectImage& picture) {
    TPdfPrinterRig rig;
    rig.Add({"P"});
    TPrinterInfo& printer = *GetPrinterList().Current();
    TLayoutPrintParams params;
    params.PageSizeX = 0.254;
    params.PageSizeY = 0.254;
    TPaintSurface surface;
    InitPrinterPaintSurface(surface, printer, params);
    const std::string output = rig.Dir() / "picture.pdf";
    {
        TPrintLayout job;
        if (!job.BeginJob(printer, surface, params, picture, 1, "Рисунок", output)) return {0, 0};
        job.PrintPage("Печать страницы 1 из 1", {0, 0});
        job.Finish();
    }
    const auto box = PdfFilledBox(PdfContents(FileText(output)), {1, 0, 0});
    if (!box) return {0, 0};
    constexpr double kMmPerPoint = 25.4 / 72;
    return {((*box)[2] - (*box)[0]) * kMmPerPoint, ((*box)[3] - (*box)[1]) * kMmPerPoint};
}

TEST(PictureMetafileTest, APrintedMetafileHasTheSizeTheDesignerShows) {
    struct TCase {
        uint8_t Stretch;
        double Width, Height; // mm
    };
    for (const TCase c : {TCase{zepsNone, 76 * 25.4 / 96, 38 * 25.4 / 96}, TCase{zepsFitToBounds, 75, 75},
                          TCase{zepsProportional, 75, 37.5}}) {
        SCOPED_TRACE(int(c.Stretch));
        TVectImage picture;
        picture.SetFigureSource(StdPictureSource().Get());
        AddMetafileFigure(picture, c.Stretch);
        const auto designer = DesignerRedMillimetres(picture, 4);
        const auto printed = PrintedRedMillimetres(picture);
        EXPECT_NEAR(designer[0], c.Width, 0.5);
        EXPECT_NEAR(designer[1], c.Height, 0.5);
        EXPECT_NEAR(printed[0], designer[0], 0.5);
        EXPECT_NEAR(printed[1], designer[1], 0.5);
    }
}

} // namespace
} // namespace korvo::test
