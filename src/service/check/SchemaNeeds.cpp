/*
 * Holds the fixed lists the checks compare the databases against: the columns each side's tables
 * need and what kind of value each must hold, the columns looked up chunk by chunk, and the tables
 * and single columns copied across. schemaNeeds writes each table as a compact "name:type" string
 * that columns() expands. Each accessor builds its vector on its first call and returns a
 * reference to that same vector on every call after. SchemaCheck looks the table names up in
 * lower-case maps without lowering them, so they stay lower case here.
 */
#include "service/check/SchemaNeeds.h"

#include <sstream>

namespace synchub::service::check {
namespace {

// "name:type ...", type i (integer), n (number), t (text), d (date), h (time), dt (date-time);
// no type: any.
std::vector<ColumnNeed> columns(const char* list) {
    std::vector<ColumnNeed> out;
    std::istringstream in(list);
    std::string word;
    while (in >> word) {
        const auto colon = word.find(':');
        // Without a colon, type is empty and substr(0, npos) keeps the whole word, so the column
        // needs Any.
        const std::string type = colon == std::string::npos ? "" : word.substr(colon + 1);
        Need need = Need::Any;
        if (type == "i")
            need = Need::Integer;
        else if (type == "n")
            need = Need::Number;
        else if (type == "t")
            need = Need::Text;
        else if (type == "d")
            need = Need::Date;
        else if (type == "h")
            need = Need::Time;
        else if (type == "dt")
            need = Need::DateTime;
        // For "empresa:i" this keeps "empresa" as the column name.
        out.push_back({word.substr(0, colon), need});
    }
    return out;
}

}  // namespace

// Phrases each Need to end checkSchema's message, as in "... it must hold a date".
const char* needName(Need need) {
    switch (need) {
        case Need::Any:
            return "any type";
        case Need::Integer:
            return "an integer";
        case Need::Number:
            return "a number";
        case Need::Text:
            return "text";
        case Need::Date:
            return "a date";
        case Need::Time:
            return "a time";
        case Need::DateTime:
            return "a date-time";
    }
    // Reached only with a value outside the enumerators.
    return "?";
}

const std::vector<TableNeed>& schemaNeeds() {
    // A function-local static filled by an immediately invoked lambda: C++ initializes it once, on
    // the first call, even when several threads call it at once.
    static const std::vector<TableNeed> needs = [] {
        // The two lambdas only fix the side, so each entry reads as side(table, column list).
        const auto erp = [](const char* t, const char* c) { return TableNeed{Side::Erp, t, columns(c)}; };
        const auto app = [](const char* t, const char* c) { return TableNeed{Side::App, t, columns(c)}; };
        // Table names must stay lower case: checkSchema tests them with schema.count without
        // lowering.
        return std::vector<TableNeed>{
            erp("parametros",
                "empresa:i tabelapadrao:i codigo cidade uf dinheiro boleto cartao_avista deposito duplicata "
                "condicao historico_venda fantasia bloqueiaoperadorcliente sincronizado"),
            erp("usuario", "codigo sincronizado"),
            erp("cliente",
                "codigo:i id_internet:i sincronizado opcao:t usuario:i tabela_preco desconto_maximo bairro:i "
                "fantasia:t razao:t"),
            erp("bairro", "codigo:i nome:t"),
            erp("cidade", "codigo:i id_cidade:i sincronizado"),
            erp("forma_pagto", "codigo visualiza_app:t sincronizado"),
            erp("condicao", "codigo visualiza_app:t sincronizado"),
            erp("produto", "codigo custo1:n marca:i modelo:i grupo:i unidade:i mostrarnoapp:t sincronizado"),
            erp("marca", "codigo descricao:t"),
            erp("modelo", "codigo descricao:t"),
            erp("grupo", "codigo descricao:t"),
            erp("unidade", "codigo descricao:t"),
            erp("est_items",
                "codigo:i setor:i produto:i lote:t vencimento:d quantidade:n valor:n empresa:i tipo:t "
                "est_mov:i"),
            erp("est_mov", "codigo sigla:t"),
            erp("items_tabela", "codigo tabela:i produto:i valor:n sincronizado"),
            erp("tabela_preco", "codigo descricao permitedesconto mostrarnoapp:t"),
            erp("fotos", "codigo sincronizado"),
            erp("ct_receber", "codigo:i parcela:i cliente:i vencimento:d valor:n status:t"),
            erp("pedido",
                "codigo:i id_integracao:i sincronizado:n status:t observacao:t condicao:i soma:n data:dt "
                "tipomovimento:i historico:i cliente:i nota vias entregador quadrante prazo_entrega "
                "empresa:i "
                "usuario:i setor:i cobrar_frete impresso:t total_produto:n total:n frete:n desconto:n"),
            erp("items_pedido", "pedido:i custo:n descricao:t"),
            erp("pedido_fotos", "pedido:i"),
            erp("items_condicao", "condicao:i ordem periodo:i"),
            erp("parcelas_pedido", "pedido:i parcela:i valor:n vencimento:d dia:t empresa:i valor2:n"),
            erp("log", "empresa:i usuario:i setor:i data:d hora:h acao:t obs:t"),
            erp("chat", "data:d hora:h mensagem:t movimento:i tipo:t"),
            erp("log_monitor", "data:d hora:h monitor:t descricao:t"),
            app("usuario", "codigo"),
            app("parametros", "codigo"),
            app("forma_pagto", "codigo"),
            app("condicao", "codigo"),
            app("cliente", "codigo:i id_interno:i bairro:t fantasia:t sincronizado"),
            app("cidade", "codigo:i cod:i sincronizado"),
            app("produto", "codigo nome:t"),
            app("estoque", "setor:i produto:i lote:t vencimento quantidade"),
            app("items_tabela", "codigo tabela:i produto:i descricao permitedesconto"),
            app("fotos", "codigo"),
            app("financeiro", "ct_receber:i cliente:i parcela:i vencimento:dt valor:n"),
            app("pedido",
                "codigo:i cliente:i data hora datahora_recebido:dt status:t hora_status:h id_interno:i "
                "sincronizado"),
            app("items_pedido", "pedido:i produto:i sincronizado"),
            app("pedido_fotos", "pedido:i sincronizado"),
        };
    }();
    return needs;
}

const std::vector<LookupKey>& lookupKeys() {
    // For each entry, any one of its columns leading an index satisfies checkLookupIndexes.
    static const std::vector<LookupKey> keys = {
        {Side::App, "cliente", {"id_interno"}},
        {Side::App, "items_tabela", {"tabela", "produto"}},
        {Side::Erp, "cliente", {"id_internet"}},
        {Side::Erp, "pedido", {"id_integracao"}},
    };
    return keys;
}

const std::vector<CopiedTable>& copiedTables() {
    // Each entry gives the source side, source table, target table on the opposite side, and the
    // pending condition. The target table can carry another name: est_items goes to estoque,
    // ct_receber to financeiro. The two cliente entries test sincronizado = 0, while most others
    // test "N".
    static const std::vector<CopiedTable> tables = {
        {Side::Erp, "usuario", "usuario", "sincronizado = \"N\""},
        {Side::Erp, "parametros", "parametros", "sincronizado = \"N\""},
        {Side::Erp, "forma_pagto", "forma_pagto", "visualiza_app = \"S\""},
        {Side::Erp, "condicao", "condicao", "visualiza_app = \"S\""},
        {Side::Erp, "cliente", "cliente", "sincronizado = 0 and opcao = \"CLIENTE\""},
        {Side::Erp, "cidade", "cidade", "sincronizado = \"N\""},
        {Side::Erp, "produto", "produto", "sincronizado = \"N\""},
        {Side::Erp, "fotos", "fotos", "sincronizado = \"N\""},
        {Side::Erp, "items_tabela", "items_tabela", "(sincronizado = \"N\" or sincronizado is null)"},
        {Side::Erp, "est_items", "estoque", ""},
        {Side::Erp, "ct_receber", "financeiro", ""},
        {Side::App, "cliente", "cliente", "sincronizado = 0"},
        {Side::App, "cidade", "cidade", "sincronizado = \"N\""},
        {Side::App, "pedido", "pedido", "sincronizado = \"N\""},
        {Side::App, "items_pedido", "items_pedido", ""},
        {Side::App, "pedido_fotos", "pedido_fotos", ""},
    };
    return tables;
}

const std::vector<CopiedColumn>& renamedCopies() {
    // Each entry names source and target columns on any tables. onlyWhen limits the source rows,
    // as with razao copied into fantasia only when fantasia is null or empty. bairro data runs
    // both ways: ERP bairro.nome into app cliente.bairro, and back.
    static const std::vector<CopiedColumn> columns = {
        // A customer without a trade name gets its company name as one.
        {Side::Erp, "cliente", "razao", Side::App, "cliente", "fantasia",
         "(fantasia is null or fantasia = \"\")"},
        {Side::Erp, "bairro", "nome", Side::App, "cliente", "bairro", ""},
        {Side::App, "cliente", "bairro", Side::Erp, "bairro", "nome", ""},
        {Side::Erp, "tabela_preco", "descricao", Side::App, "items_tabela", "descricao", ""},
        {Side::App, "produto", "nome", Side::Erp, "items_pedido", "descricao", ""},
    };
    return columns;
}

}  // namespace synchub::service::check
