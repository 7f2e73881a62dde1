#pragma once

namespace synchub::service {

// The two databases the service joins: the ERP (internal, keys ending in _I) and the app's.
enum class Side { Erp, App };

inline const char* sideName(Side side) {
    return side == Side::Erp ? "ERP" : "app";
}

}  // namespace synchub::service
