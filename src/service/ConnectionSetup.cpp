/*
 * Applies one side's settings to a database connection, and builds an unopened connection only
 * when the settings allow it.
 */
#include "service/ConnectionSetup.h"

namespace synchub::service {

void configureConnection(db::Connection& c, const Settings& settings, Side side) {
    const auto text = [&](const char* key) -> const std::string& {
        // sideKey gives the side's own entry for each base key, so both sides share these names.
        return settings.text(sideKey(key, side));
    };
    c.setHost(text("HOST"));
    c.setDatabase(text("BANCO"));
    c.setPort(toInt32(text("PORTA")));
    c.setUser(text("USUARIO"));
    c.setPassword(text("SENHA"));
    c.setTls(settings.tls(side));
    c.setCompression(settings.compression(side));
}

std::unique_ptr<db::Connection> connectionFor(const Settings& settings, Side side) {
    if (!settings.canConnect(side))
        return nullptr;
    auto c = std::make_unique<db::Connection>(side == Side::Erp ? "con" : "con_externo");
    configureConnection(*c, settings, side);
    return c;
}

}  // namespace synchub::service
