// The two phases of a map transformation, joined by a transformation file
// (*.atf): the chosen layers' shapes are transformed and written to the
// file, then the file is applied to the database in data transactions. A
// file written completely can be applied later again (it holds the final
// shapes).
//
// File (little-endian; an ID is a length byte and 12 characters):
//   UInt16 complete (0 while written, 1 at the end), UInt16 stream version,
//   UInt16 layer count; per layer its ID, Int32 length + name, Int32 object
//   count; per object its ID, UInt16 shape count; per shape the style ID and
//   the contour in the stream version's form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/Complex.h"
#include "geometry/GeometAffine.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TStream;
class TTransformScript;

// Right on a style needed to transform its objects.
inline constexpr uint32_t kMapTransformRight = 64;

// What the phases report, all optional: the stop check runs before every
// object; a layer starts with its number (from 1), count, name and the
// progress maximum; Step advances the progress by 1.
struct TMapTransformProgress {
    std::function<void()> StopCheck;
    std::function<void(int32_t number, int32_t count, const std::string& name, int32_t maximum)> LayerStarted;
    std::function<void()> Step;
};

// Raises "Ошибка трансформации слоя ..." unless the user holds right 64 on
// every style of the layer.
void CheckLayerTransformRights(TLayer& layer);

// Transforms the contour of one shape: point commands through transform,
// arc convexities negated when mirrored, then the script (when set).
class TMapTransformer {
public:
    TMapTransformer(const Geomet::TAffineTransform& transform, bool mirrored, TTransformScript* script)
        : transform_(transform), mirrored_(mirrored), script_(script) {}

    // Writes the file: the layers in order, each from its root sector.
    void WriteFile(const std::string& fileName, const std::vector<TLayer*>& layers,
                   const TMapTransformProgress& progress);
    // The contour's commands transformed in place.
    void TransformContour(ContoursAndComplex::TContour& contour) const;

private:
    Geomet::TAffineTransform transform_;
    bool mirrored_;
    TTransformScript* script_;
};

// Applies a complete file to the database; the object stream version is the
// file's while it is read and restored afterwards, also on failure.
void ApplyMapTransformFile(TGisDatabase& database, const std::string& fileName,
                           const TMapTransformProgress& progress);

} // namespace korvo
