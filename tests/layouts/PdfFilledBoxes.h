// Where a PDF file's pages fill a colour: its content streams inflated and
// their paths followed through the transforms, for tests that measure what
// a layout printed.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvo::test {

// The page contents of a PDF file: its Flate streams inflated, one string each.
inline std::vector<std::string> PdfContentStreams(const std::string& pdf) {
    std::vector<std::string> contents;
    for (size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
        // The search also hits the tail of "endstream"; the three letters before the match tell
        // the two apart.
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        // The nearest "<<" before the keyword is taken as the start of the stream's dictionary.
        // Streams that do not name the Flate filter between the two are passed over.
        const size_t dict = pdf.rfind("<<", at);
        if (dict == std::string::npos || pdf.find("/FlateDecode", dict) > at) continue;
        // The data starts after the six letters of "stream" and its line end, CR LF or LF alone;
        // left in, those bytes would spoil the inflating.
        size_t begin = at + 6;
        if (begin < pdf.size() && pdf[begin] == '\r') ++begin;
        if (begin < pdf.size() && pdf[begin] == '\n') ++begin;
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        // qUncompress takes the expected size first, big-endian; it grows past it.
        QByteArray packed("\x00\x10\x00\x00", 4);
        packed.append(pdf.data() + begin, qsizetype(end - begin));
        const QByteArray text = qUncompress(packed);
        // qUncompress returns an empty array for data it cannot inflate, so such a stream is left
        // out and the rest are still read.
        if (!text.isEmpty()) contents.emplace_back(text.constData(), size_t(text.size()));
    }
    return contents;
}

// The box, in points, of what the contents fill in the colour (r, g, b),
// through their transforms.
inline std::optional<std::array<double, 4>> PdfFilledBox(const std::vector<std::string>& contents,
                                                         std::array<double, 3> colour) {
    using TMatrix = std::array<double, 6>;
    // A matrix holds a, b, c, d, e, f as PDF writes them, for points taken as row vectors:
    // times(a, b) applies a first and then b.
    const auto times = [](const TMatrix& a, const TMatrix& b) {
        return TMatrix{a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                       a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                       a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    };
    // The box stays unset when nothing is filled in the colour, which a caller can tell from a box
    // of no size.
    std::optional<std::array<double, 4>> box;
    for (const std::string& content : contents) {
        // The transform, the operands, the path and the colour start afresh for each stream.
        std::vector<TMatrix> stack;
        TMatrix ctm{1, 0, 0, 1, 0, 0};
        std::vector<double> numbers;
        std::vector<std::array<double, 2>> path;
        std::array<double, 3> fill{0, 0, 0};
        // Points are transformed as they are added, because a later "cm" must not move them. Under
        // {2, 0, 0, 2, 10, 0} the point (3, 4) becomes (16, 8).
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
                // The new matrix goes on the left: it acts on the coordinates first, and the
                // transform already in force acts after it.
                ctm = times(TMatrix{numbers[n - 6], numbers[n - 5], numbers[n - 4], numbers[n - 3],
                                    numbers[n - 2], numbers[n - 1]},
                            ctm);
            } else if ((token == "rg" || token == "scn" || token == "sc") && n >= 3) {
                fill = {numbers[n - 3], numbers[n - 2], numbers[n - 1]};
            } else if ((token == "m" || token == "l") && n >= 2) {
                add(numbers[n - 2], numbers[n - 1]);
            } else if (token == "c" && n >= 6) {
                // A curve's two control points are added along with its end. The curve lies within
                // their hull, so the box may come out larger than the curve but not smaller.
                for (size_t i = n - 6; i < n; i += 2)
                    add(numbers[i], numbers[i + 1]);
            } else if (token == "re" && n >= 4) {
                const double x = numbers[n - 4], y = numbers[n - 3], w = numbers[n - 2], h = numbers[n - 1];
                // All four corners are needed, since under a rotation any of them can be the
                // outermost. Their order does not matter to a box.
                add(x, y);
                add(x + w, y + h);
                add(x + w, y);
                add(x, y + h);
            } else if (token == "f" || token == "f*" || token == "B" || token == "B*" || token == "b" ||
                       token == "b*" || token == "S" || token == "s" || token == "n") {
                // Stroking and "n" end a path without filling it, so they add nothing to the box
                // but still clear the path below.
                const bool filled = token != "S" && token != "s" && token != "n";
                // Colours are written as rounded decimals, so each component may differ by just
                // under 0.01.
                const bool inColour = std::abs(fill[0] - colour[0]) < 0.01 &&
                                      std::abs(fill[1] - colour[1]) < 0.01 &&
                                      std::abs(fill[2] - colour[2]) < 0.01;
                if (filled && inColour)
                    for (const auto& p : path) {
                        // The first point opens the box with no extent, so the origin is not drawn
                        // into it.
                        if (!box) box = std::array<double, 4>{p[0], p[1], p[0], p[1]};
                        *box = {std::min((*box)[0], p[0]), std::min((*box)[1], p[1]),
                                std::max((*box)[2], p[0]), std::max((*box)[3], p[1])};
                    }
                path.clear();
            }
            // Each token that is not a number drops the operands gathered so far, even one that is
            // not handled here, so they cannot pass to the next operator.
            numbers.clear();
        }
    }
    return box;
}

} // namespace korvo::test
