// Base64 (the standard alphabet of RFC 4648 with "=" padding), used for byte
// arrays in the system's texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// One line, padded to a multiple of four characters.
std::string Base64Encode(std::span<const uint8_t> bytes);
// Decodes a padded text; blanks and line breaks are skipped. False for any
// other character outside the alphabet, a wrong length or misplaced "=".
bool TryBase64Decode(std::string_view text, std::vector<uint8_t>& bytes);

} // namespace korvo
