#pragma once

#include <string>
#include <string_view>

namespace synchub::service {

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace synchub::service
