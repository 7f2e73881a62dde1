#include "db/Connection.h"

#include <algorithm>
#include <mutex>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cctype>

#include "db/Error.h"

namespace synchub::db {
namespace {

// Keeps the server's sql_mode but for ANSI_QUOTES (every statement of the system writes its strings
// in double quotes) and ONLY_FULL_GROUP_BY (MySQL's default since 5.7, which refuses the stock
// selection's due date that is neither grouped nor summed).
constexpr const char* kSessionSetup =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',ANSI_QUOTES,', ','), ',ONLY_FULL_GROUP_BY,', ','))";

Kind kindOf(const MYSQL_FIELD& f) {
    switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return Kind::Integer;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return Kind::Decimal;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return Kind::Float;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return Kind::Date;
        case MYSQL_TYPE_TIME:
            return Kind::Time;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            return Kind::DateTime;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_GEOMETRY:
            return f.charsetnr == 63 ? Kind::Blob : Kind::Text;
        default:
            return Kind::Text;
    }
}

Value toValue(Kind kind, const char* data, unsigned long length) {
    if (data == nullptr)
        return {};
    const std::string_view text(data, length);
    switch (kind) {
        case Kind::Integer:
            // BIGINT UNSIGNED may exceed the signed range; such a value is kept exact as decimal text.
            if (const auto d = parseDecimal(text); d && d->text.size() > 18)
                return Value(*d).convertedTo(Kind::Integer, {});
            return Value(Value(std::string(text)).asInt());
        case Kind::Decimal:
            if (auto d = parseDecimal(text))
                return Value(std::move(*d));
            throw Error("'" + std::string(text) + "' is not a valid decimal value");
        case Kind::Float:
            return Value(Value(std::string(text)).asFloat());
        case Kind::Date:
            return Value(parseDate(text));
        case Kind::Time:
            return Value(parseTime(text));
        case Kind::DateTime:
            return Value(parseDateTime(text));
        case Kind::Blob:
            return Value(Blob{std::string(text)});
        default:
            return Value(std::string(text));
    }
}

std::string lowerName(std::string_view name) {
    std::string out(name);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<Field> fieldsOf(MYSQL_RES* res) {
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    std::vector<Field> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        out.push_back(Field{std::string(f.name, f.name_length), std::string(f.org_name, f.org_name_length),
                            std::string(f.table, f.table_length),
                            std::string(f.org_table, f.org_table_length), std::string(f.db, f.db_length),
                            kindOf(f)});
    }
    return out;
}

// One row of `res` as values; a value that cannot be read names its column and the statement.
Row readRow(MYSQL_RES* res, MYSQL_ROW row, const std::vector<Field>& fields, std::string_view sql,
            std::size_t& bytes) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    Row values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bytes += lengths[i];
        try {
            values.push_back(toValue(fields[i].kind, row[i], lengths[i]));
        } catch (const Error& e) {
            throw Error("Cannot read column " + fields[i].name + ": " + e.what() +
                            " (statement: " + std::string(sql) + ")",
                        0, {}, std::string(sql));
        }
    }
    return values;
}

struct ResultCloser {
    void operator()(MYSQL_RES* r) const noexcept { mysql_free_result(r); }
};

}  // namespace

ColumnMap::ColumnMap(const std::vector<Field>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        m_index.emplace(lowerName(fields[i].name), i);
}

std::optional<std::size_t> ColumnMap::find(std::string_view name) const {
    const auto it = m_index.find(lowerName(name));
    if (it == m_index.end())
        return std::nullopt;
    return it->second;
}

std::string identifier(std::string_view name) {
    std::string out = "`";
    for (const char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    return out + "`";
}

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

void Connection::requireUsableTransaction() const {
    if (m_broken)
        throw *m_broken;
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
    applyTlsOptions(m.get(), m_tls);
    const char* host = m_host.empty() ? nullptr : m_host.c_str();
    // CLIENT_FOUND_ROWS: an update reports the rows it matched, so a vanished row is noticed.
    // CLIENT_MULTI_STATEMENTS: a batch of statements costs one round trip on a slow link.
    if (!mysql_real_connect(m.get(), host, m_user.c_str(), m_password.c_str(), m_database.c_str(),
                            static_cast<unsigned>(m_port), nullptr,
                            CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
        throw Error(mysql_error(m.get()), mysql_errno(m.get()), mysql_sqlstate(m.get()));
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
                      m_tls.cert == other.m_tls.cert && m_tls.key == other.m_tls.key;
    if (same)
        return;
    disconnect();
    m_host = other.m_host;
    m_database = other.m_database;
    m_port = other.m_port;
    m_user = other.m_user;
    m_password = other.m_password;
    m_tls = other.m_tls;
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
    MYSQL* m = m_mysql.get();
    Error error(mysql_error(m), mysql_errno(m), mysql_sqlstate(m), std::string(sql));
    if (error.connectionLost()) {
        m_mysql.reset();
        if (m_inTransaction) {
            m_broken = Error(
                "The connection " + m_name + " was lost inside a transaction; it must be rolled back first",
                CR_SERVER_LOST);
        }
    } else if (m_inTransaction && error.number() == ER_LOCK_DEADLOCK) {
        // The server has already rolled the whole transaction back; what follows would commit
        // statement by statement, so nothing more runs until the caller ends it.
        m_broken = Error("The server rolled back the transaction on " + m_name +
                             " (deadlock); it must be rolled back first",
                         ER_LOCK_DEADLOCK);
    }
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

std::uint64_t Connection::execute(std::string_view sql) {
    send(sql);
    MYSQL* m = m_mysql.get();
    // A statement that unexpectedly returns rows still has to be drained.
    std::unique_ptr<MYSQL_RES, ResultCloser> res(mysql_store_result(m));
    if (!res && mysql_field_count(m) != 0)
        fail(sql);
    m_lastInsertId = mysql_insert_id(m);
    const auto affected = mysql_affected_rows(m);
    return affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
}

ResultSet Connection::select(std::string_view sql) {
    send(sql);
    MYSQL* m = m_mysql.get();
    std::unique_ptr<MYSQL_RES, ResultCloser> res(mysql_store_result(m));
    if (!res) {
        if (mysql_field_count(m) != 0 || mysql_errno(m) != 0)
            fail(sql);
        throw Error("The statement returned no result set", 0, {}, std::string(sql));
    }
    ResultSet out;
    out.fields = fieldsOf(res.get());
    out.columns = ColumnMap(out.fields);
    out.rows.reserve(mysql_num_rows(res.get()));
    while (MYSQL_ROW row = mysql_fetch_row(res.get()))
        out.rows.push_back(readRow(res.get(), row, out.fields, sql, out.bytes));
    return out;
}

void Connection::stream(std::string_view sql, std::size_t chunkRows, std::size_t chunkBytes,
                        const std::function<void(ResultSet&)>& onChunk) {
    send(sql);
    MYSQL* m = m_mysql.get();
    std::unique_ptr<MYSQL_RES, ResultCloser> res(mysql_use_result(m));
    if (!res) {
        if (mysql_field_count(m) != 0 || mysql_errno(m) != 0)
            fail(sql);
        throw Error("The statement returned no result set", 0, {}, std::string(sql));
    }
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_streaming);
    ResultSet chunk;
    bool handedOver = false;
    chunk.fields = fieldsOf(res.get());
    chunk.columns = ColumnMap(chunk.fields);
    while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
        chunk.rows.push_back(readRow(res.get(), row, chunk.fields, sql, chunk.bytes));
        if (chunk.rows.size() >= chunkRows || chunk.bytes >= chunkBytes) {
            handedOver = true;
            onChunk(chunk);
            chunk.rows.clear();
            chunk.bytes = 0;
        }
    }
    // A row that never came because the link broke is an error, not the end of the result.
    if (mysql_errno(m) != 0)
        fail(sql);
    // A result without rows is handed over as one empty chunk, so that its columns are known.
    if (!chunk.rows.empty() || !handedOver)
        onChunk(chunk);
}

std::size_t Connection::maxStatementBytes() {
    if (m_maxPacket == 0) {
        const auto rs = select("select @@max_allowed_packet");
        const std::int64_t packet = rs.rows.empty() ? 0 : rs.rows[0][0].asInt();
        // Headroom for the packet header; at least 64 KiB, the smallest the server allows.
        m_maxPacket = static_cast<std::size_t>(std::max<std::int64_t>(packet - 1024, 64 * 1024));
    }
    return m_maxPacket;
}

std::vector<BatchResult> Connection::executeBatch(const std::vector<std::string>& batch, bool transaction) {
    if (transaction && m_inTransaction)
        throw Error("A transaction is already open on " + m_name);
    std::vector<std::string> opened;
    if (transaction) {
        opened.reserve(batch.size() + 1);
        opened.push_back("START TRANSACTION");
        opened.insert(opened.end(), batch.begin(), batch.end());
    }
    const std::vector<std::string>& statements = transaction ? opened : batch;
    std::vector<BatchResult> results;
    results.reserve(statements.size());
    const std::size_t limit = statements.empty() ? 0 : maxStatementBytes();
    std::size_t next = 0;
    while (next < statements.size()) {
        // As many whole statements as one packet holds; a single larger one goes alone and the
        // server judges it.
        const std::size_t first = next;
        std::string text = statements[next++];
        while (next < statements.size() && text.size() + 1 + statements[next].size() <= limit) {
            text += ';';
            text += statements[next++];
        }
        MYSQL* m = handle();
        ++m_statements;
        if (transaction)
            m_inTransaction = true;
        std::size_t index = first;
        try {
            if (!query(m, text))
                fail(statements[index]);
            for (;;) {
                std::unique_ptr<MYSQL_RES, ResultCloser> res(mysql_store_result(m));
                BatchResult result;
                if (res) {
                    ResultSet rs;
                    rs.fields = fieldsOf(res.get());
                    rs.columns = ColumnMap(rs.fields);
                    while (MYSQL_ROW row = mysql_fetch_row(res.get()))
                        rs.rows.push_back(readRow(res.get(), row, rs.fields, statements[index], rs.bytes));
                    result.rows = std::move(rs);
                } else if (mysql_field_count(m) != 0) {
                    fail(statements[index]);
                } else {
                    const auto affected = mysql_affected_rows(m);
                    result.affected = affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
                    m_lastInsertId = mysql_insert_id(m);
                }
                results.push_back(std::move(result));
                const int more = mysql_next_result(m);
                if (more < 0)
                    break;
                ++index;
                if (more > 0)
                    fail(statements[index]);
            }
        } catch (const BatchError&) {
            throw;
        } catch (const Error& e) {
            // Positions are the caller's, without the statement that opened the transaction.
            throw BatchError(e, transaction && index > 0 ? index - 1 : index);
        }
    }
    if (transaction)
        results.erase(results.begin());
    return results;
}

std::string Connection::quote(std::string_view text) {
    MYSQL* m = handle();
    std::string out(text.size() * 2 + 3, '\0');
    out[0] = '\'';
    const auto len = mysql_real_escape_string(m, out.data() + 1, text.data(), text.size());
    out.resize(len + 1);
    out += '\'';
    return out;
}

std::string Connection::quoteBinary(std::string_view bytes) {
    return "_binary" + quote(bytes);
}

std::string Connection::literal(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return "NULL";
        case Kind::Integer:
            return v.asText();
        case Kind::Float: {
            const double d = v.asFloat();
            if (d != d || d - d != 0)
                throw Error("Cannot store a non-finite number");
            return formatDouble(d);
        }
        case Kind::Blob:
            return quoteBinary(v.asText());
        case Kind::Decimal:
            // Exact, and pasted only in the form parseDecimal gives; anything else is quoted.
            if (const auto d = parseDecimal(v.asText()); d && d->text == v.asText())
                return d->text;
            return quote(v.asText());
        default:
            return quote(v.asText());
    }
}

const TableInfo& Connection::tableInfo(const std::string& database, const std::string& table) {
    const std::string key = database + "." + table;
    if (const auto it = m_tables.find(key); it != m_tables.end())
        return it->second;
    const auto rs =
        select("select COLUMN_NAME, COLUMN_KEY, EXTRA from information_schema.COLUMNS where TABLE_SCHEMA = " +
               quote(database) + " and TABLE_NAME = " + quote(table) + " order by ORDINAL_POSITION");
    if (rs.rows.empty())
        throw Error("Table " + key + " not found", ER_NO_SUCH_TABLE, "42S02");
    TableInfo info;
    const auto engine =
        select("select ENGINE from information_schema.TABLES where TABLE_SCHEMA = " + quote(database) +
               " and TABLE_NAME = " + quote(table));
    if (!engine.rows.empty()) {
        const std::string name = engine.rows[0][0].asText();
        info.transactional = name == "InnoDB" || name == "XtraDB" || name == "TokuDB" || name == "ROCKSDB";
    }
    for (const auto& row : rs.rows) {
        const std::string column = row[0].asText();
        info.columns.push_back(column);
        if (row[1].asText() == "PRI")
            info.primaryKey.push_back(column);
        if (row[2].asText().find("auto_increment") != std::string::npos)
            info.autoIncrement = column;
    }
    return m_tables.emplace(key, std::move(info)).first->second;
}

void Connection::begin() {
    // START TRANSACTION inside a transaction would commit it silently.
    if (m_inTransaction)
        throw Error("A transaction is already open on " + m_name);
    execute("START TRANSACTION");
    m_inTransaction = true;
}

void Connection::commit() {
    requireUsableTransaction();
    execute("COMMIT");
    m_inTransaction = false;
}

void Connection::rollback() noexcept {
    m_broken.reset();
    if (m_inTransaction && m_mysql) {
        ++m_statements;
        if (mysql_real_query(m_mysql.get(), "ROLLBACK", 8) != 0)
            m_mysql.reset();
    }
    m_inTransaction = false;
}

}  // namespace synchub::db
