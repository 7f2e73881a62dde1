#include "service/TcadQuarvex.h"

#include <stdexcept>

#include "db/Storable.h"
#include "service/ConnectionSetup.h"
#include "service/IniFile.h"
#include "service/ListenAddress.h"
#include "service/Platform.h"
#include "service/status/MetricsServer.h"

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

// Connects `c` afresh with the settings of `side`.
void setUp(db::Connection& c, const Settings& settings, Side side) {
    c.disconnect();
    configureConnection(c, settings, side);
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
      TimerPedidos(loop, 0, false, [this] { TimerPedidosTimer(); }),
      m_clock(loop.clock()),
      m_iniPath(std::move(iniPath)),
      m_eventLog(std::move(eventLog)),
      m_outbound(*this),
      m_inbound(*this),
      m_status(m_iniPath, stateDirectory(), m_eventLog) {
    qparametro.setSql(kParametrosSql);
    useSettings(Settings());
}

TcadQuarvex::~TcadQuarvex() = default;

void TcadQuarvex::serveMetrics() {
    const std::string& text = m_settings.metrics();
    if (text.empty())
        return;
    // Start-up refused a value that is not host:port: this one is.
    const auto address = parseListenAddress(text);
    if (!address)
        return;
    try {
        m_metrics = std::make_unique<status::MetricsServer>(*address, [this] { return m_status.snapshot(); });
        m_eventLog.info("Metrics served on http://" + text + "/metrics and /health");
    } catch (const std::exception& e) {
        m_eventLog.error("METRICS=" + text + ": " + e.what() + "; the service goes on without metrics");
    }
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

void TcadQuarvex::useSettings(Settings settings) {
    if (const auto refused = settings.refusal())
        throw std::runtime_error(*refused);
    m_stepSettings = sync::StepSettings{settings.empresa(), settings.tipomovimento(), settings.historico(),
                                        settings.tabelacusto(), settings.lote()};
    m_settings = std::move(settings);
}

void TcadQuarvex::ServiceStart(bool& Started) {
    m_startRunning = true;
    struct MarkFinished {
        std::atomic<bool>& running;
        ~MarkFinished() { running = false; }
    } finished{m_startRunning};

    m_startFailure.clear();
    // A value start-up refuses leaves here, before either connection is touched.
    useSettings(Settings::read(IniFile::load(m_iniPath.string())));
    try {
        setUp(con, m_settings, Side::Erp);
        Gravalog("Conectado interno");
        setUp(con_externo, m_settings, Side::App);
        Gravalog("Conectado externo");
        con_externo.disconnect();
        con.disconnect();
        Timer.setEnabled(true);
        Timer.setInterval(m_settings.cycleInterval());
        if (m_settings.cycleInterval() < 0) {
            m_eventLog.info("TEMPOQUARVEX is negative (" + m_settings.tempo() +
                            "): the cycle timer never ticks");
        }
        if (m_settings.orderLaneInterval() > 0) {
            TimerPedidos.setInterval(m_settings.orderLaneInterval());
            TimerPedidos.setEnabled(true);
        }
        Started = true;
        m_status.started(m_settings.cycleInterval(), m_settings.orderLaneInterval());
    } catch (const std::exception& e) {
        Started = false;
        m_startFailure = e.what();
        Gravalog(e.what());
    }
}

void TcadQuarvex::releaseSessions() {
    if (m_inCycle)
        return;
    con_externo.disconnect();
    con.disconnect();
}

void TcadQuarvex::Gravalog(const std::string& log) {
    // A failure line reaches the event log as an error too (the journal's error priority on Linux),
    // so that the operator's tools single failures out, and so it is told even when the monitor log
    // cannot be written.
    if (log.find(" erro: ") != std::string::npos)
        m_eventLog.error(log);
    qlog.close();
    // The text goes through the client's escaping, so quotes and backslashes are stored unchanged, and
    // a character the column's character set lacks (an app's emoji in a message) becomes "?".
    qlog.setSql(
        "insert into log_monitor(data, hora, monitor, descricao)values(current_date, current_time, "
        "\"QUARVEX\"," +
        db::storableLiteral(con, log, "log_monitor", "descricao") + ")");
    qlog.execSql();
}

}  // namespace synchub::service
