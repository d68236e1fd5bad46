// Variant helpers of the administration dialogs.
#include "admin/AdminVariants.h"

#include "platform/Exceptions.h"

namespace korvo {

// Wraps the platform's variant array calls for reading bounds, building integer arrays and
// unpacking byte arrays, with no state kept between calls.
int32_t GetVarArrayLow(const Variant& v) {
    return VarArrayLow(v);
}

int32_t GetVarArrayHigh(const Variant& v) {
    return VarArrayHigh(v);
}

Variant IntArrayToVariant(std::span<const int32_t> values, int32_t highIndex) {
    // highIndex is inclusive, so 2 needs at least three values; -1 asks for an empty array, and
    // the loop is then skipped.
    KORVO_ASSERT(highIndex >= -1 && size_t(highIndex + 1) <= values.size());
    const VarArrayBound bounds[] = {{0, highIndex}};
    Variant result = Variant::CreateArray(varInteger, bounds);
    for (int32_t i = 0; i <= highIndex; ++i) {
        const int32_t index[] = {i};
        result.SetElement(index, Variant(values[size_t(i)]));
    }
    return result;
}

std::vector<uint8_t> VariantToBytes(const Variant& v) {
    std::vector<uint8_t> bytes;
    VarByteArrayToBytes(v, bytes);
    return bytes;
}

} // namespace korvo
