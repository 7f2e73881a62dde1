#include "db/Connection.h"

#include <mutex>

#include <mysql.h>

namespace synchub::db {
namespace {

// Keeps the server's sql_mode but for ANSI_QUOTES (every statement of the system writes its strings
// in double quotes) and ONLY_FULL_GROUP_BY (MySQL's default since 5.7, which refuses the stock
// selection's due date that is neither grouped nor summed).
constexpr const char* kSessionSetup =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',ANSI_QUOTES,', ','), ',ONLY_FULL_GROUP_BY,', ','))";

}  // namespace

void Connection::MysqlCloser::operator()(st_mysql* m) const noexcept {
    mysql_close(m);
}

Connection::Connection(std::string name) : m_name(std::move(name)) {
    // The client library sets itself up on its first use, which is not safe when two threads make
    // their first connection at once: it is set up here, once, before any thread can connect.
    static std::once_flag once;
    std::call_once(once, [] {
        prepareTlsLibrary();
        mysql_library_init(0, nullptr, nullptr);
    });
}

Connection::~Connection() = default;

bool Connection::connected() const noexcept {
    return m_mysql != nullptr;
}

unsigned long Connection::threadId() const noexcept {
    return m_mysql ? mysql_thread_id(m_mysql.get()) : 0;
}

void Connection::disconnect() noexcept {
    m_mysql.reset();
    m_inTransaction = false;
    m_broken.reset();
}

void Connection::connect() {
    requireUsableTransaction();
    m_mysql.reset();
    std::unique_ptr<MYSQL, MysqlCloser> m(mysql_init(nullptr));
    if (!m)
        throw Error("Out of memory while creating the connection " + m_name);
    // An unattended service must not hang for ever on a dead link: a connect gives up after 30 s,
    // and a statement whose answer stops arriving for 10 minutes fails as a lost connection.
    const unsigned connectTimeout = 30;
    const unsigned ioTimeout = 600;
    mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(m.get(), MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const my_bool noReconnect = 0;
    mysql_options(m.get(), MYSQL_OPT_RECONNECT, &noReconnect);
    if (m_compression)
        mysql_options(m.get(), MYSQL_OPT_COMPRESS, nullptr);
    applyTlsOptions(m.get(), m_tls);
    const char* host = m_host.empty() ? nullptr : m_host.c_str();
    // CLIENT_FOUND_ROWS: an update reports the rows it matched, so a vanished row is noticed.
    // CLIENT_MULTI_STATEMENTS: a batch of statements costs one round trip on a slow link.
    if (!mysql_real_connect(m.get(), host, m_user.c_str(), m_password.c_str(), m_database.c_str(),
                            static_cast<unsigned>(m_port), nullptr,
                            CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
        throw Error::fromClient(m.get());
    }
    requireTlsSession(m.get(), m_tls,
                      "the server at " + (m_host.empty() ? std::string("localhost") : m_host) + ":" +
                          std::to_string(m_port));
    m_mysql = std::move(m);
    m_sessionSetUp = false;
}

void Connection::useSettingsOf(const Connection& other) {
    const bool same = m_host == other.m_host && m_database == other.m_database && m_port == other.m_port &&
                      m_user == other.m_user && m_password == other.m_password &&
                      m_tls.mode == other.m_tls.mode && m_tls.ca == other.m_tls.ca &&
                      m_tls.cert == other.m_tls.cert && m_tls.key == other.m_tls.key &&
                      m_compression == other.m_compression;
    if (same)
        return;
    disconnect();
    m_host = other.m_host;
    m_database = other.m_database;
    m_port = other.m_port;
    m_user = other.m_user;
    m_password = other.m_password;
    m_tls = other.m_tls;
    m_compression = other.m_compression;
}

TlsState Connection::tlsState() {
    return db::tlsState(handle());
}

std::string Connection::serverVersion() {
    const char* v = mysql_get_server_info(handle());
    return v ? v : "";
}

st_mysql* Connection::handle() {
    requireUsableTransaction();
    if (m_streaming)
        throw Error("The connection " + m_name + " is busy reading a result");
    if (!m_mysql)
        connect();
    return m_mysql.get();
}

void Connection::fail(std::string_view sql) {
    const Error error = Error::fromClient(m_mysql.get(), std::string(sql));
    if (error.connectionLost())
        m_mysql.reset();
    breakTransaction(error);
    throw error;
}

bool Connection::query(st_mysql* m, std::string_view text) {
    if (m_sessionSetUp)
        return mysql_real_query(m, text.data(), text.size()) == 0;
    // A new session is set up by the first statement's own packet, not by a round trip of its own:
    // the setting goes first, and its result is passed over before the caller reads.
    std::string both = std::string(kSessionSetup) + ";";
    both += text;
    if (mysql_real_query(m, both.data(), both.size()) != 0)
        return false;
    m_sessionSetUp = true;
    return mysql_next_result(m) == 0;
}

void Connection::send(std::string_view sql) {
    MYSQL* m = handle();
    ++m_statements;
    if (!query(m, sql))
        fail(sql);
}

}  // namespace synchub::db
