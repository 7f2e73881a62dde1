#include "db/Names.h"
#include "outbound/Hooks.h"
#include "outbound/Messages.h"
#include "outbound/Outbound.h"
#include "outbound/RowSupport.h"

namespace synchub::outbound {

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

namespace {

// The name of the neighbourhood with code `codigo`, upper-cased; empty when there is none.
std::string bairroName(db::Query& qaux, const db::Value& codigo) {
    qaux.close();
    qaux.setSql("select nome from bairro where codigo = " + integerText(codigo));
    qaux.open();
    const std::string nome = qaux.isEmpty() ? std::string() : upperAscii(qaux.field("nome").asText());
    qaux.close();
    return nome;
}

}  // namespace

std::vector<std::pair<std::string, db::Value>> derivedClienteColumns(const SourceField& source,
                                                                     const std::string& bairroName) {
    // The app shows the neighbourhood's name where the ERP keeps its code.
    std::vector<std::pair<std::string, db::Value>> columns{
        {names::kBairro, bairroName}, {names::kIdInterno, source(names::kCodigo).asInt()}};
    if (source("fantasia").asText().empty()) {
        columns.emplace_back("fantasia", upperAscii(source("razao").asText()));
    }
    // A customer that came from the app keeps its app key; any other gets one from the app.
    if (const std::int64_t idInternet = source(names::kIdInternet).asInt(); idInternet > 0) {
        columns.emplace_back(names::kCodigo, idInternet);
    }
    return columns;
}

void fillCliente(RowContext& ctx) {
    const db::Query& source = ctx.source;
    const std::string bairro = bairroName(ctx.module.Qaux, source.field(names::kBairro));
    for (const auto& [column, value] : derivedClienteColumns(
             [&](std::string_view name) -> const db::Value& { return source.field(name); }, bairro)) {
        ctx.app.set(column, value);
    }
}

void markCliente(RowContext& ctx) {
    const std::string codigo = ctx.source.field(names::kCodigo).asText();
    withMessage(messages::markFailed(ctx.tabela, names::kCliente, codigo), [&] {
        // Read after the app write, so a new app row gives its generated key.
        const std::int64_t appCodigo = ctx.app.field(names::kCodigo).asInt();
        ctx.source.edit();
        ctx.source.set(names::kIdInternet, appCodigo);
        ctx.source.set(names::kSincronizado, names::kClienteDone);
        ctx.source.post();
    });
}

}  // namespace synchub::outbound
