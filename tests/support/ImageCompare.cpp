// The image comparison of the Qt test programs.
#include "support/ImageCompare.h"

#include <cstdlib>

namespace korvo::test {

::testing::AssertionResult ImagesMatch(const QImage& actual, const QImage& expected, TImageTolerance tolerance,
                                       const std::filesystem::path& folder, std::string_view name) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << name << ": sizes differ (" << actual.width() << "x" << actual.height()
                                             << " and " << expected.width() << "x" << expected.height() << ")";
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    QImage difference(a.size(), QImage::Format_RGB32);
    difference.fill(Qt::white);
    int64_t differing = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* re = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        auto* rd = reinterpret_cast<QRgb*>(difference.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int delta = std::max({std::abs(qRed(ra[x]) - qRed(re[x])), std::abs(qGreen(ra[x]) - qGreen(re[x])),
                                  std::abs(qBlue(ra[x]) - qBlue(re[x]))});
            worst = std::max(worst, delta);
            if (delta > tolerance.Channel) {
                ++differing;
                rd[x] = qRgb(255, 0, 0);
            }
        }
    }
    if (differing <= tolerance.Pixels) return ::testing::AssertionSuccess();
    const std::string base = (folder / std::string(name)).string();
    a.save(QString::fromStdString(base + "-actual.png"));
    e.save(QString::fromStdString(base + "-expected.png"));
    difference.save(QString::fromStdString(base + "-difference.png"));
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (largest channel difference "
                                         << worst << "); images written to " << base << "-*.png";
}

} // namespace korvo::test
