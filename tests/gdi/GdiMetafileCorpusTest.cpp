// Metafiles written by two drawing programs, each drawn by the players
// within a tolerance of another renderer's picture of the drawing they were
// exported from (tests/data/metafiles: the drawing as SVG, the reference PNG
// rendered from it, and its EMF and placeable WMF exports by each program).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi/Metafiles.h"

namespace korvo::test {
namespace {

std::filesystem::path CorpusFolder() {
    const char* data = std::getenv("KORVO_TEST_DATA");
    return std::filesystem::path(data ? data : "tests/data") / "metafiles";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The box of the pixels that are not white.
QRect InkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
}

// The share of pixels of actual, in per mille, whose colour differs by more
// than a quarter of a channel's range from the reference's at their place
// (actual's top left at offset in the reference): the edges the two
// renderers smooth differently, not what is drawn or left out.
int DifferingPerMille(const QImage& actual, const QImage& expected, const QPoint& offset) {
    int64_t differing = 0, compared = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QPoint at = QPoint(x, y) + offset;
            if (!expected.rect().contains(at)) continue;
            ++compared;
            const QRgb a = actual.pixel(x, y), e = expected.pixel(at);
            if (std::abs(qRed(a) - qRed(e)) > 64 || std::abs(qGreen(a) - qGreen(e)) > 64 ||
                std::abs(qBlue(a) - qBlue(e)) > 64)
                ++differing;
        }
    return compared ? int(differing * 1000 / compared) : 1000;
}

struct TCorpusCase {
    const char* Name;
    // The most differing pixels allowed, per mille: of Inkscape's exports,
    // and of LibreOffice's (scaled, so with more of their edges differing).
    int PerMille, ScaledPerMille;
};

class GdiMetafileCorpusTest : public ::testing::TestWithParam<TCorpusCase> {};

// Inkscape declares the drawing's page, at its size: its exports are drawn
// at their own size. LibreOffice declares a box of what is drawn, at a size
// of its own: what its exports draw is scaled onto what the reference draws.
TEST_P(GdiMetafileCorpusTest, EachExportIsDrawnAsTheReferenceShowsIt) {
    const TCorpusCase& c = GetParam();
    const QImage reference =
        QImage((CorpusFolder() / (std::string(c.Name) + ".png")).string().c_str()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "reference of " << c.Name;
    const QRect referenceInk = InkBox(reference);
    for (const char* writer : {"inkscape", "libreoffice"})
        for (const char* kind : {"emf", "wmf"}) {
            const std::string file = std::string(writer) + "/" + c.Name + "." + kind;
            SCOPED_TRACE(file);
            const std::string bytes = ReadFile(CorpusFolder() / file);
            ASSERT_FALSE(bytes.empty());
            QImage image = MetafileImage(bytes, 96);
            ASSERT_FALSE(image.isNull());
            QPoint offset;
            if (std::string(writer) == "inkscape") {
                // The page at 96 dpi, within two pixels (the frame is rounded outward).
                EXPECT_NEAR(image.width(), reference.width(), 2);
                EXPECT_NEAR(image.height(), reference.height(), 2);
            } else {
                const QRect ink = InkBox(image);
                ASSERT_FALSE(ink.isEmpty());
                image = image.copy(ink).scaled(referenceInk.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
                offset = referenceInk.topLeft();
            }
            const int differing = DifferingPerMille(image, reference, offset);
            if (differing > (offset.isNull() ? c.PerMille : c.ScaledPerMille)) {
                const std::filesystem::path out = std::filesystem::temp_directory_path() / "korvo-metafile-corpus";
                std::filesystem::create_directories(out);
                image.save((out / (std::string(writer) + "-" + c.Name + "-" + kind + ".png")).string().c_str());
            }
            EXPECT_LE(differing, offset.isNull() ? c.PerMille : c.ScaledPerMille) << "differing pixels, per mille";
        }
}

INSTANTIATE_TEST_SUITE_P(Drawings, GdiMetafileCorpusTest,
                         ::testing::Values(TCorpusCase{"shapes", 15, 30}, TCorpusCase{"lines", 35, 35},
                                           TCorpusCase{"curves", 25, 55}, TCorpusCase{"groups", 20, 50},
                                           TCorpusCase{"symbol", 40, 80}, TCorpusCase{"text", 45, 130}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvo::test
