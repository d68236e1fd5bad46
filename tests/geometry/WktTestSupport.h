// Part-list contours from well-known text, for tests that state their cases
// the way other geometry tools print them: POINT, LINESTRING, POLYGON and
// their MULTI forms. A polygon ring becomes a closed part without its
// repeated closing vertex; a line keeps every vertex, a closed line (first
// vertex repeated at the end) stays an open part.
#pragma once

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/ContoursTestSupport.h"

namespace korvo::test {

// Recursive descent over one text: Read takes the kind word, then hands the brackets to Polygon or
// Vertices, and each vertex list becomes a part of a single contour. The methods share the
// position at_, which only moves forward, so they must be called in the order of the text. A
// mismatch throws std::invalid_argument. The text is viewed, not copied, and must outlive the
// reader.
class TWktReader {
public:
    explicit TWktReader(std::string_view text) : text_(text) {}

    ComPtr<Contours::TContour> Read() {
        auto contour = NewContour();
        const std::string kind = Word();
        if (kind == "POINT" || kind == "LINESTRING") {
            AddRing(*contour, Vertices(), false);
        } else if (kind == "POLYGON") {
            Polygon(*contour);
        } else if (kind == "MULTILINESTRING" || kind == "MULTIPOLYGON") {
            Expect('(');
            do {
                // Every polygon adds its rings to the same contour, so the grouping of rings by
                // polygon is not kept.
                if (kind == "MULTIPOLYGON")
                    Polygon(*contour);
                else
                    AddRing(*contour, Vertices(), false);
            } while (Next(','));
            Expect(')');
        } else {
            throw std::invalid_argument("WKT: unknown kind " + kind);
        }
        return contour;
    }

private:
    void Polygon(Contours::TContour& contour) {
        Expect('(');
        do {
            std::vector<Geometry::TDVertex> ring = Vertices();
            // (0 0, 4 0, 4 3, 0 0) is left with three vertices. The size test keeps a lone vertex,
            // which would otherwise match itself and leave the ring empty.
            if (ring.size() > 1 && ring.front().X == ring.back().X && ring.front().Y == ring.back().Y)
                ring.pop_back();
            AddRing(contour, ring, true);
        } while (Next(','));
        Expect(')');
    }

    std::vector<Geometry::TDVertex> Vertices() {
        std::vector<Geometry::TDVertex> vertices;
        Expect('(');
        // At least one vertex is required: "()" throws in Number.
        do {
            const double x = Number();
            const double y = Number();
            vertices.push_back({x, y, 0});
        } while (Next(','));
        Expect(')');
        return vertices;
    }

    void Blanks() {
        // The cast matters: a negative char is undefined behaviour for isspace.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    std::string Word() {
        Blanks();
        std::string word;
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])))
            word += text_[at_++];
        return word;
    }
    double Number() {
        Blanks();
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        const std::string rest(text_.substr(at_));
        char* end = nullptr;
        const double value = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) throw std::invalid_argument("WKT: number expected");
        at_ += size_t(end - rest.c_str());
        return value;
    }
    // Without a match, c's place is kept for the next check, so a list's end falls through to
    // Expect.
    bool Next(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Next(c)) throw std::invalid_argument(std::string("WKT: expected ") + c);
    }

    std::string_view text_;
    size_t at_ = 0;
};

inline ComPtr<Contours::TContour> FromWkt(std::string_view text) {
    return TWktReader(text).Read();
}

} // namespace korvo::test
