/*
 * Turns a neighbourhood name into its ERP bairro code: the name is raised byte by byte and quoted
 * as the column stores it, then looked up; an absent name is inserted and looked up again.
 */
#include "inbound/Neighbourhood.h"

#include <algorithm>

#include "db/Error.h"
#include "db/Storable.h"

namespace synchub::inbound {

std::string neighbourhoodName(std::string_view name) {
    std::string raised(name);
    std::ranges::transform(raised, raised.begin(), [](char c) {
        // Only bytes a to z change, so "São paulo" gives "SãO PAULO".
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return raised;
}

std::int64_t neighbourhoodCode(db::Connection& erp, std::string_view name) {
    // Looked up and written as the column stores it, so a name with characters it lacks is found again.
    const std::string quoted = db::storableLiteral(erp, neighbourhoodName(name), "bairro", "nome");
    const std::string lookup = "select codigo from bairro where nome = " + quoted;
    db::ResultSet rs = erp.select(lookup);
    if (rs.rows.empty()) {
        erp.execute("insert into bairro (nome) values(" + quoted + ")");
        rs = erp.select(lookup);
    }
    const auto codigo = rs.columns.find("codigo");
    // An empty second read or a result without a codigo column throws instead of indexing a
    // missing row.
    if (rs.rows.empty() || !codigo) {
        throw db::Error("the neighbourhood " + quoted + " is not in bairro after its insert", 0, {}, lookup);
    }
    return rs.rows.front()[*codigo].asInt();
}

}  // namespace synchub::inbound
