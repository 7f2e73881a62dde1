/*
 * Converts names to upper or lower case and compares them without regard to case, one byte at a
 * time through std::toupper and std::tolower, so a multibyte character is handled as its separate
 * bytes.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// Letter case of names (switches, INI keys, schema names), byte by byte.
namespace synchub::service {

inline std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b; "ABC" and "abcd" are
    // unequal before any byte is looked at.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace synchub::service
