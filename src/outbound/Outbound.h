#pragma once

#include <memory>
#include <string>

#include "db/Query.h"
#include "outbound/SourceReadAhead.h"
#include "sync/StepContext.h"

namespace synchub::outbound {

// The outbound steps (ERP to app) and the query objects they share, one step after the other.
class Outbound {
  public:
    explicit Outbound(sync::StepContext& context);
    Outbound(const Outbound&) = delete;
    Outbound& operator=(const Outbound&) = delete;

    // Exports one ERP table (or selection) to the app; `foto` selects the photo mode.
    void Enviasincronizmo(const std::string& tabela, bool foto);
    // Starts reading the source of `tabela`'s export now, on a session of its own, for its step to
    // take: the ERP's wait before it answers then passes while the steps before it work. Only when
    // the export goes set-based; a reading not taken by the step of `tabela` ends with it.
    void readAhead(const std::string& tabela);
    // The reading of `tabela`'s source started by readAhead(), if any.
    std::unique_ptr<SourceReadAhead> takeReadAhead(const std::string& tabela);

    // Returns the status of imported orders to the app.
    void EnviaSincronismostatus(const std::string& tabela, const std::string& campo_status,
                                const std::string& campo_codigo_interno);

    void Gravalog(const std::string& line) { m_context.Gravalog(line); }
    sync::CycleTally& tally() { return m_context.tally(); }
    sync::StepSettings settings() const { return m_context.settings(); }

    db::Connection& con;
    db::Connection& con_externo;
    db::Connection& erpReader() { return m_context.erpReader(); }
    db::Connection& appReader() { return m_context.appReader(); }
    db::Query qinterno;
    db::Query qexterno;
    db::Query Qaux;
    db::Query qauxext;
    db::Query qfotos;

  private:
    sync::StepContext& m_context;
    std::unique_ptr<SourceReadAhead> m_readAhead;
};

}  // namespace synchub::outbound
