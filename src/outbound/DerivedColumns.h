#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Value.h"

namespace synchub::outbound {

// A column of the current source row, by name.
using SourceField = std::function<const db::Value&(std::string_view name)>;

// cliente: the app columns derived rather than copied, in the order they are set: the
// neighbourhood's name (`bairroName`, the name of the row's bairro code), the ERP key, fantasia
// (razao upper-cased when empty) and, for a customer that came from the app, its app key.
std::vector<std::pair<std::string, db::Value>> derivedClienteColumns(const SourceField& source,
                                                                     const std::string& bairroName);

}  // namespace synchub::outbound
