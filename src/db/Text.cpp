/*
 * Provides ASCII-only case folding and strict whole-text number parsing. The three parse functions
 * share parseWhole, which is built on std::from_chars.
 */
#include "db/Text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace synchub::db {
namespace {

char lowerByte(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperByte(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <typename Number>
std::optional<Number> parseWhole(std::string_view text) noexcept {
    // Only one '+' is dropped, because from_chars accepts a '-' but not a '+'. So "+42" gives 42,
    // while "++1" fails.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    Number v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The empty test also catches a lone "+". A trailing byte, as in "42x", leaves end short, and
    // an out-of-range value sets ec; both give nothing. For double, from_chars also reads "inf"
    // and "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerByte);
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upperByte);
    return out;
}

bool sameName(std::string_view a, std::string_view b) noexcept {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerByte(x) == lowerByte(y); });
}

std::optional<int> parseInt32(std::string_view text) noexcept {
    return parseWhole<int>(text);
}

std::optional<std::int64_t> parseInt64(std::string_view text) noexcept {
    return parseWhole<std::int64_t>(text);
}

std::optional<double> parseDouble(std::string_view text) noexcept {
    return parseWhole<double>(text);
}

}  // namespace synchub::db
