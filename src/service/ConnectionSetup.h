#pragma once

#include <memory>

#include "db/Connection.h"
#include "service/Settings.h"

namespace synchub::service {

// Gives `c` the settings of `side` in the fixed order host, database, port, user, password, TLS,
// compression, without connecting. A port that is not an integer throws start-up's message once host and
// database are set: start-up's failure handler writes it through them.
void configureConnection(db::Connection& c, const Settings& settings, Side side);

// A connection to `side` configured as start-up configures it and not yet open ("con" for the
// ERP, "con_externo" for the app), or nothing when the side's port or TLS mode cannot make one.
// Never throws on a bad value: --check reports those values itself.
std::unique_ptr<db::Connection> connectionFor(const Settings& settings, Side side);

}  // namespace synchub::service
