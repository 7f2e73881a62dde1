#include "service/TcadQuarvex.h"

#include "service/IniFile.h"
#include "service/ServiceSettings.h"

namespace synchub::service {
namespace {

constexpr std::int64_t kDefaultCycleMs = 300000;
constexpr std::int64_t kStartTimerMs = 10000;

constexpr const char* kParametrosSql =
    "select codigo, cidade , uf, tabelapadrao, dinheiro, boleto, cartao_avista,\n"
    "deposito, duplicata , condicao, historico_venda, fantasia, tabelapadrao,\n"
    "bloqueiaoperadorcliente\n"
    " from parametros\n"
    " where empresa = :empresa\n"
    "\n";

// Connects `c` with the given settings, assigned in the fixed order host, database, port, user,
// password (a bad port stops after the database was set).
void setUp(db::Connection& c, const std::string& host, const std::string& database, const std::string& port,
           const std::string& user, const std::string& password, const db::TlsSettings& tls) {
    c.disconnect();
    c.setHost(host);
    c.setDatabase(database);
    c.setPort(toInt32(port));
    c.setUser(user);
    c.setPassword(password);
    c.setTls(tls);
    c.connect();
}

}  // namespace

TcadQuarvex::TcadQuarvex(TimerLoop& loop, std::filesystem::path iniPath, EventLog eventLog)
    : Timer(loop, kDefaultCycleMs, false, [this] { TimerTimer(); }),
      con("con"),
      con_externo("con_externo"),
      con_leitura("con_leitura"),
      con_leitura_externo("con_leitura_externo"),
      con_leitura_previa("con_leitura_previa"),
      qparametro(con),
      qlog(con),
      Timer1(loop, kStartTimerMs, true, [this] { Timer1Timer(); }),
      m_iniPath(std::move(iniPath)),
      m_eventLog(std::move(eventLog)),
      m_outbound(*this),
      m_inbound(*this) {
    qparametro.setSql(kParametrosSql);
}

db::Connection& TcadQuarvex::erpReader() {
    con_leitura.useSettingsOf(con);
    return con_leitura;
}

db::Connection& TcadQuarvex::erpReadAhead() {
    con_leitura_previa.useSettingsOf(con);
    return con_leitura_previa;
}

db::Connection& TcadQuarvex::appReader() {
    con_leitura_externo.useSettingsOf(con_externo);
    return con_leitura_externo;
}

sync::StepSettings TcadQuarvex::settings() const {
    return sync::StepSettings{_empresa, _tipomovimento, _historico, _tabelacusto, lote};
}

void TcadQuarvex::ServiceStart(bool& Started) {
    m_startRunning = true;
    struct MarkFinished {
        std::atomic<bool>& running;
        ~MarkFinished() { running = false; }
    } finished{m_startRunning};

    m_startFailure.clear();
    readSettings(*this, IniFile::load(m_iniPath.string()));
    try {
        setUp(con, hostint, bancoint, portaint, usuarioint, senhaint, tlsint);
        Gravalog("Conectado interno");
        setUp(con_externo, host, banco, porta, usuario, senha, tls);
        Gravalog("Conectado externo");
        con_externo.disconnect();
        con.disconnect();
        Timer.setEnabled(true);
        const auto interval = parseInt32(tempo);
        Timer.setInterval(interval ? *interval : kDefaultCycleMs);
        if (interval && *interval < 0) {
            m_eventLog.info("TEMPOQUARVEX is negative (" + tempo + "): the cycle timer never ticks");
        }
        Started = true;
    } catch (const std::exception& e) {
        Started = false;
        m_startFailure = e.what();
        Gravalog(e.what());
    }
}

void TcadQuarvex::Gravalog(const std::string& log) {
    qlog.close();
    // The text goes through the client's escaping, so quotes and backslashes are stored unchanged.
    qlog.setSql(
        "insert into log_monitor(data, hora, monitor, descricao)values(current_date, current_time, "
        "\"QUARVEX\"," +
        con.quote(log) + ")");
    qlog.execSql();
}

}  // namespace synchub::service
