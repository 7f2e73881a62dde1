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

}  // namespace synchub::outbound
