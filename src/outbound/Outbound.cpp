#include "outbound/Outbound.h"

namespace synchub::outbound {

void Outbound::readAhead(const std::string& tabela) {
    m_readAhead.reset();
    m_readAhead = std::make_unique<SourceReadAhead>(m_context.erpReadAhead(), tabela,
                                                    static_cast<std::size_t>(m_context.settings().lote));
}

}  // namespace synchub::outbound
