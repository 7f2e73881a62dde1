#include "outbound/DerivedColumns.h"

#include "db/Names.h"
#include "db/Text.h"

namespace synchub::outbound {

std::vector<std::pair<std::string, db::Value>> derivedClienteColumns(const SourceField& source,
                                                                     const std::string& bairroName) {
    // The app shows the neighbourhood's name where the ERP keeps its code.
    std::vector<std::pair<std::string, db::Value>> columns{
        {names::kBairro, bairroName}, {names::kIdInterno, source(names::kCodigo).asInt()}};
    if (source("fantasia").asText().empty())
        columns.emplace_back("fantasia", db::upperAscii(source("razao").asText()));
    // A customer that came from the app keeps its app key; any other gets one from the app.
    if (const std::int64_t idInternet = source(names::kIdInternet).asInt(); idInternet > 0)
        columns.emplace_back(names::kCodigo, idInternet);
    return columns;
}

}  // namespace synchub::outbound
