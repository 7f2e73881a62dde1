#pragma once

#include <optional>
#include <string>
#include <string_view>

struct st_mysql;

namespace synchub::db {

// How a connection protects itself, with the names the MySQL clients use.
enum class SslMode {
    Disabled,        // plain text
    Preferred,       // TLS when the server offers it, unverified; plain otherwise
    Required,        // TLS or no connection (the chain is verified only when a CA is given)
    VerifyCa,        // TLS with a certificate from the CA (SSL_CA, or the system's store)
    VerifyIdentity,  // as VerifyCa, and the certificate names the host connected to
};

std::optional<SslMode> parseSslMode(std::string_view text);  // any letter case
const char* sslModeName(SslMode mode);

struct TlsSettings {
    SslMode mode = SslMode::Preferred;
    std::string ca, cert, key;  // files; empty when not given
};

// What a connection ended up with.
struct TlsState {
    std::optional<std::string> cipher;  // empty for a plain connection
    std::string version;                // "TLSv1.3", empty for a plain connection
};

// Once per process, before any connection: spares unverified sessions the loading of the system's
// CA bundle (see Tls.cpp).
void prepareTlsLibrary();

// Sets the client options for `settings` on a handle not yet connected.
void applyTlsOptions(st_mysql* handle, const TlsSettings& settings);
// After connecting: throws db::Error when the mode demands TLS and the session is plain. The client
// library alone lets a server that offers no TLS talk plain even when TLS is enforced.
void requireTlsSession(st_mysql* handle, const TlsSettings& settings, std::string_view where);
TlsState tlsState(st_mysql* handle);

}  // namespace synchub::db
