// Decimal digit strings: shortest text of a double, digits of a currency and
// rounding to a number of significant digits.
#include "platform/DecimalDigits.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvo {
namespace {

void StripTrailingZeros(DecimalDigits& number) {
    const auto last = number.Digits.find_last_not_of('0');
    number.Digits.erase(last == std::string::npos ? 0 : last + 1);
    if (number.Digits.empty()) number.Exponent = 0;
}

// Whether 0.<Digits> x 10^Exponent is at most the largest finite double once
// read as one.
bool FitsDouble(const DecimalDigits& number) {
    const std::string text = "0." + number.Digits + "e" + std::to_string(number.Exponent);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && std::isfinite(value);
}

} // namespace

DecimalDigits ShortestDigits(double value) {
    DecimalDigits result;
    result.Negative = std::signbit(value);
    if (value == 0) return result;
    // "d.ddde+xx" or "de+xx"
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') result.Digits += c;
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    int power = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    result.Exponent = power + 1;
    StripTrailingZeros(result);
    return result;
}

DecimalDigits CurrencyDigits(Currency value) {
    DecimalDigits result;
    result.Negative = value.Value < 0;
    // The magnitude as unsigned, so that the smallest value has one too.
    const uint64_t magnitude =
        result.Negative ? 0 - static_cast<uint64_t>(value.Value) : uint64_t(value.Value);
    if (magnitude == 0) return result;
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
    result.Digits.assign(buffer, end);
    result.Exponent = static_cast<int>(result.Digits.size()) - 4;
    StripTrailingZeros(result);
    return result;
}

void RoundDigits(DecimalDigits& number, int count, bool halfToEven) {
    if (count >= static_cast<int>(number.Digits.size())) return;
    if (count < 0) {
        number.Digits.clear();
        number.Exponent = 0;
        return;
    }
    const char next = number.Digits[size_t(count)];
    bool up = next > '5';
    if (next == '5') {
        const bool beyond = number.Digits.find_first_not_of('0', size_t(count) + 1) != std::string::npos;
        const bool odd = count > 0 && (number.Digits[size_t(count) - 1] - '0') % 2 != 0;
        up = !halfToEven || beyond || odd;
    }
    number.Digits.resize(size_t(count));
    if (up) {
        int i = count - 1;
        while (i >= 0 && number.Digits[size_t(i)] == '9')
            number.Digits[size_t(i--)] = '0';
        if (i >= 0) {
            ++number.Digits[size_t(i)];
        } else {
            // All nines (or nothing kept): the carry makes a new leading 1.
            number.Digits.insert(number.Digits.begin(), '1');
            ++number.Exponent;
        }
    }
    StripTrailingZeros(number);
}

void RoundDoubleDigits(DecimalDigits& number, int count) {
    // Below the largest double's decade a carry cannot leave the range.
    if (number.Exponent <= std::numeric_limits<double>::max_exponent10) {
        RoundDigits(number, count);
        return;
    }
    DecimalDigits rounded = number;
    RoundDigits(rounded, count);
    if (FitsDouble(rounded)) {
        number = std::move(rounded);
    } else if (count < static_cast<int>(number.Digits.size())) {
        number.Digits.resize(size_t(std::max(count, 0)));
        StripTrailingZeros(number);
    }
}

char DigitAt(const DecimalDigits& number, int power) noexcept {
    const int index = number.Exponent - 1 - power;
    return index >= 0 && index < static_cast<int>(number.Digits.size()) ? number.Digits[size_t(index)] : '0';
}

} // namespace korvo
