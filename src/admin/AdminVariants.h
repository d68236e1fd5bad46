// Variant helpers of the administration dialogs: array bounds, the integer
// arrays of field codes sent to the server, and the bytes of byte arrays.
// Equality of variants (VariantsEqual) is the base library's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/AutoUtils.h"
#include "platform/Variant.h"

namespace korvo {

// Bounds of dimension 1 of a variant array.
int32_t GetVarArrayLow(const Variant& v);
int32_t GetVarArrayHigh(const Variant& v);
// A variant array of 32-bit integers [0 .. highIndex] filled from values,
// which must hold that many.
Variant IntArrayToVariant(std::span<const int32_t> values, int32_t highIndex);
// The elements of a byte array; none for Null and for an array whose upper
// bound is -1. Any other variant raises EVariantError.
std::vector<uint8_t> VariantToBytes(const Variant& v);

} // namespace korvo
