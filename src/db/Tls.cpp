#include "db/Tls.h"

#include <errmsg.h>
#include <mysql.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {
namespace {

constexpr std::array<std::pair<SslMode, const char*>, 5> kModes{{
    {SslMode::Disabled, "DISABLED"},
    {SslMode::Preferred, "PREFERRED"},
    {SslMode::Required, "REQUIRED"},
    {SslMode::VerifyCa, "VERIFY_CA"},
    {SslMode::VerifyIdentity, "VERIFY_IDENTITY"},
}};

// Where the system keeps the CAs it trusts, for VERIFY_CA/VERIFY_IDENTITY without SSL_CA. Empty
// where the client library verifies against the system's own store (SChannel on Windows, which
// would trust nothing but a folder given here).
constexpr const char* kSystemCaPath = SYNCHUB_SYSTEM_CA_PATH;

const char* orNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

bool demandsTls(SslMode mode) {
    return mode != SslMode::Disabled && mode != SslMode::Preferred;
}

}  // namespace

std::optional<SslMode> parseSslMode(std::string_view text) {
    const std::string upper = upperAscii(text);
    for (const auto& [mode, name] : kModes) {
        if (upper == name)
            return mode;
    }
    return std::nullopt;
}

const char* sslModeName(SslMode mode) {
    for (const auto& [m, name] : kModes) {
        if (m == mode)
            return name;
    }
    return "?";
}

void prepareTlsLibrary() {
    // A session that verifies the server names its CAs: SSL_CA, or the CA folder, read lazily. The
    // others verify nothing, yet for each of them the client library parses the default CA bundle
    // (SSL_CERT_FILE, or the system's): about 20 ms of CPU a connection, and the steps reconnect
    // often. An empty default bundle spares that and changes no verification.
#ifndef _WIN32
    if (*kSystemCaPath)
        setenv("SSL_CERT_FILE", "/dev/null", 1);
#endif
}

void applyTlsOptions(st_mysql* handle, const TlsSettings& s) {
    if (s.mode == SslMode::Disabled)
        return;
    // Asking for TLS without enforcing it is the client's "preferred": TLS when offered.
    // No CA here: an opportunistic session is not verified, so it never fails on a certificate.
    const bool verifyChain = s.mode == SslMode::VerifyCa || s.mode == SslMode::VerifyIdentity ||
                             (s.mode == SslMode::Required && !s.ca.empty());
    mysql_ssl_set(handle, orNull(s.key), orNull(s.cert), verifyChain ? orNull(s.ca) : nullptr,
                  verifyChain && s.ca.empty() && *kSystemCaPath ? kSystemCaPath : nullptr, nullptr);
    if (demandsTls(s.mode)) {
        const my_bool on = 1;
        mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &on);
    }
    if (s.mode == SslMode::VerifyIdentity) {
        const my_bool on = 1;
        mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    }
}

void requireTlsSession(st_mysql* handle, const TlsSettings& s, std::string_view where) {
    if (demandsTls(s.mode) && mysql_get_ssl_cipher(handle) == nullptr) {
        throw Error("TLS is required (SSL_MODE=" + std::string(sslModeName(s.mode)) + ") but " +
                        std::string(where) + " offers no TLS",
                    CR_SSL_CONNECTION_ERROR);
    }
}

TlsState tlsState(st_mysql* handle) {
    TlsState state;
    if (const char* cipher = mysql_get_ssl_cipher(handle)) {
        state.cipher = cipher;
        const char* version = nullptr;
        if (mariadb_get_infov(handle, MARIADB_CONNECTION_TLS_VERSION, &version) == 0 && version)
            state.version = version;
    }
    return state;
}

}  // namespace synchub::db
