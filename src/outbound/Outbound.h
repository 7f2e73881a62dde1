#pragma once

#include <memory>
#include <optional>
#include <string>

#include "outbound/ChangedRanges.h"
#include "outbound/SourceReadAhead.h"
#include "sync/StepContext.h"

namespace synchub::outbound {

// The outbound steps (ERP to app), one after the other: the table exports and the status return.
class Outbound {
  public:
    explicit Outbound(sync::StepContext& context) : m_context(context) {}
    Outbound(const Outbound&) = delete;
    Outbound& operator=(const Outbound&) = delete;

    // Exports one ERP table (or selection) to the app; `foto` selects the photo mode.
    void Enviasincronizmo(const std::string& tabela, bool foto);
    // Starts reading the source of `tabela`'s export now, on a session of its own, for its step to
    // take: the ERP's wait before it answers then passes while the steps before it work. A reading
    // not taken by the step of `tabela` ends with it.
    void readAhead(const std::string& tabela);

    // Returns the status of imported orders to the app.
    void EnviaSincronismostatus(const std::string& tabela, const std::string& campo_status,
                                const std::string& campo_codigo_interno);

  private:
    sync::StepContext& m_context;
    std::unique_ptr<SourceReadAhead> m_readAhead;
    ChangedRanges::AppShapes m_appShapes;
    // The app's sums of the table read ahead, asked at the same time, when an earlier cycle left the
    // statement: the app's scan and the ERP's grouping then pass side by side.
    std::optional<ChangedRanges::SumsAhead> m_sumsAhead;
};

}  // namespace synchub::outbound
