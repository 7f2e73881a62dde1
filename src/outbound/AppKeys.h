#pragma once

#include <string>
#include <vector>

#include "db/Value.h"

namespace synchub::outbound {

// A match key as exact text: integers by value, texts by their bytes. Two keys with the same text
// are one app row whatever the app's collation.
std::string keyText(const std::vector<db::Value>& parts);

// Whether the app may take two of these different keys for one row. Its collation may ignore
// letter case, trailing blanks, control characters and, beyond ASCII, accents, and only the server
// knows which: keys that agree in their numbers and whose texts agree once ASCII case and trailing
// blanks are set aside, or that hold anything beyond printable ASCII, may be one app row.
bool mayBeOneAppRow(const std::vector<std::vector<db::Value>>& keys);

}  // namespace synchub::outbound
