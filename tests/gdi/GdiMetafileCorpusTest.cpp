// Metafiles written by a drawing program, each drawn by the players within a
// tolerance of another renderer's picture of the drawing they were exported
// from (tests/data/metafiles: the drawing as SVG, its EMF and placeable WMF
// exports and the reference PNG rendered from the SVG).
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

// The share of pixels, in per mille, whose colour differs from the
// reference's by more than a quarter of a channel's range, over the
// reference's area: the edges the two renderers smooth differently, not
// what is drawn or left out.
int DifferingPerMille(const QImage& actual, const QImage& expected) {
    int64_t differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(e)) > 64 || std::abs(qGreen(a) - qGreen(e)) > 64 ||
                std::abs(qBlue(a) - qBlue(e)) > 64)
                ++differing;
        }
    return int(differing * 1000 / (int64_t(expected.width()) * expected.height()));
}

struct TCorpusCase {
    const char* Name;
    int EmfPerMille; // the most differing pixels allowed, per mille
    int WmfPerMille;
};

class GdiMetafileCorpusTest : public ::testing::TestWithParam<TCorpusCase> {};

TEST_P(GdiMetafileCorpusTest, EachExportIsDrawnAsTheReferenceShowsIt) {
    const TCorpusCase& c = GetParam();
    const QImage reference =
        QImage((CorpusFolder() / (std::string(c.Name) + ".png")).string().c_str()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "reference of " << c.Name;
    for (const char* kind : {"emf", "wmf"}) {
        SCOPED_TRACE(std::string(c.Name) + "." + kind);
        const std::string bytes = ReadFile(CorpusFolder() / (std::string(c.Name) + "." + kind));
        ASSERT_FALSE(bytes.empty());
        // The declared size at 96 dpi is the drawing's, within two pixels
        // (the writer rounds its frame outward).
        const QImage image = MetafileImage(bytes, 96);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(image.width(), reference.width(), 2);
        EXPECT_NEAR(image.height(), reference.height(), 2);
        if (image.width() < reference.width() || image.height() < reference.height()) continue;
        const int limit = std::string(kind) == "emf" ? c.EmfPerMille : c.WmfPerMille;
        const int differing = DifferingPerMille(image, reference);
        if (differing > limit) {
            const std::filesystem::path out = std::filesystem::temp_directory_path() / "korvo-metafile-corpus";
            std::filesystem::create_directories(out);
            image.save((out / (std::string(c.Name) + "-" + kind + ".png")).string().c_str());
        }
        EXPECT_LE(differing, limit);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, GdiMetafileCorpusTest,
                         ::testing::Values(TCorpusCase{"shapes", 15, 15}, TCorpusCase{"lines", 15, 35},
                                           TCorpusCase{"curves", 25, 25}, TCorpusCase{"groups", 20, 20},
                                           TCorpusCase{"symbol", 40, 35}, TCorpusCase{"text", 45, 45}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvo::test
