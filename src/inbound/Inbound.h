#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.h"
#include "db/Value.h"
#include "sync/StepContext.h"

namespace synchub::inbound {

// The inbound steps (app to ERP) under their names. Each call builds the step it runs, which owns
// its statements; nothing is kept between calls.
class Inbound {
  public:
    explicit Inbound(sync::StepContext& context) : m_context(context) {}
    Inbound(const Inbound&) = delete;
    Inbound& operator=(const Inbound&) = delete;

    // Imports the app's pending rows of one table (cliente, cidade or pedido); failures are logged.
    void Recebesincronizmo(const std::string& tabela, const std::string& campo_id);

    // The parts of one order, run alone as the order import runs them (in a transaction of their own,
    // committed whether they succeed or not, the app markers written after it); a failure leaves.
    // Imports the items of app order `id_externo` into ERP order `id_interno`.
    void Recebesincronizmoitem(const std::string& tabela, const std::string& campo_id,
                               std::int32_t id_interno, std::int32_t id_externo);
    // Imports the photos of app order `id_externo` into ERP order `id_interno`.
    void Recebesincronizmofotos(const std::string& tabela, const std::string& campo_id,
                                std::int32_t id_interno, std::int32_t id_externo);
    // Writes the installments of ERP order `pedido`.
    void geraparcelapedido(std::int32_t pedido, std::int32_t condicao, double valor,
                           const db::DateTime& data);

    // Runs `sql` on the ERP; never throws. "ERRO" on failure, "" for tipo "E". Every statement runs
    // on the ERP connection, whatever `servidor` names: no caller means another.
    std::string RetornaValor(const std::string& sql, const std::string& tipo, db::Connection& servidor);

  private:
    sync::StepContext& m_context;
};

}  // namespace synchub::inbound
