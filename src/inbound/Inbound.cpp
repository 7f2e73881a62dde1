#include "inbound/Inbound.h"

namespace synchub::inbound {

Inbound::Inbound(sync::StepContext& context)
    : con(context.erp()),
      con_externo(context.app()),
      Qaux(con),
      qinterno(con),
      qauxext(con_externo),
      qexterno(con_externo),
      qinternoitem(con),
      qexternoitem(con_externo),
      qparcelas(con),
      m_context(context) {
    qparcelas.setSql("select * from parcelas_pedido where pedido = :pedido");
}

}  // namespace synchub::inbound
