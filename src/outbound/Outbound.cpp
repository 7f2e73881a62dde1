#include "outbound/Outbound.h"

namespace synchub::outbound {

Outbound::Outbound(sync::StepContext& context)
    : con(context.erp()),
      con_externo(context.app()),
      qinterno(con),
      qexterno(con_externo),
      Qaux(con),
      qauxext(con_externo),
      qfotos(con),
      m_context(context) {}

void Outbound::readAhead(const std::string& tabela) {
    m_readAhead.reset();
    if (settings().lote > 1)
        m_readAhead = std::make_unique<SourceReadAhead>(m_context.erpReadAhead(), tabela,
                                                        static_cast<std::size_t>(settings().lote));
}

std::unique_ptr<SourceReadAhead> Outbound::takeReadAhead(const std::string& tabela) {
    if (m_readAhead && m_readAhead->tabela() == tabela)
        return std::move(m_readAhead);
    return nullptr;
}

}  // namespace synchub::outbound
