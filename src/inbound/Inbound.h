#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/Query.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

class OrderBatch;

// The inbound steps (app to ERP) and the query objects they share, one step after the other.
class Inbound {
  public:
    explicit Inbound(sync::StepContext& context);
    Inbound(const Inbound&) = delete;
    Inbound& operator=(const Inbound&) = delete;

    // Imports the app's pending rows of one table (cliente, cidade or pedido).
    void Recebesincronizmo(const std::string& tabela, const std::string& campo_id);
    // Imports the items of one order; the app order stands on qexterno.
    void Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                               std::int32_t id_interno, std::int32_t id_externo);
    // Imports the photos of one order.
    void Recebesincronizmofotos(const std::string& tabela, const std::string& campo_id,
                                std::int32_t id_interno, std::int32_t id_externo);
    // Writes the installments of one order.
    void geraparcelapedido(std::int32_t pedido, std::int32_t condicao, double valor,
                           const db::DateTime& data);
    // Runs `sql` on the ERP; never throws. "ERRO" on failure, "" for tipo "E".
    std::string RetornaValor(const std::string& sql, const std::string& tipo, db::Connection& servidor);

    void Gravalog(const std::string& line) { m_context.Gravalog(line); }
    sync::CycleTally& tally() { return m_context.tally(); }
    sync::StepSettings settings() const { return m_context.settings(); }

    db::Connection& con;
    db::Connection& con_externo;
    db::Query Qaux;
    db::Query qinterno;
    db::Query qauxext;
    db::Query qexterno;
    db::Query qinternoitem;
    db::Query qexternoitem;
    db::Query qparcelas;  // fixed: the installments of one order
    // The app reads and markers of the chunk of orders being imported; null outside the import and
    // when it runs row by row.
    OrderBatch* orderBatch = nullptr;
    // The columns of each table's new rows (no rows), read once per import in chunks.
    std::map<std::string, db::ResultSet> newRowColumns;

  private:
    sync::StepContext& m_context;
};

}  // namespace synchub::inbound
