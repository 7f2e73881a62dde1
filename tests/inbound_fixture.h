/*
 * Shared set-up for the inbound import tests: the schema text for the ERP and app databases,
 * helpers that read the host clock, and a fixture that loads both schemas and the base settings
 * before each test. logOf runs a step between two host-clock stamps and returns the monitor log
 * lines. A trailing end stamp in those lines is rewritten to the start stamp, so tests can compare
 * whole lines against m_stamp even when the clock ticks a second during the step.
 */
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/TestDatabase.h"

namespace synchub::test {

// The ERP and app tables the inbound import reads and writes, as small as the import allows, with
// columns that only one side has so that the copy rules are seen at work.
inline constexpr std::string_view kInboundErpDdl = R"(
create table bairro (codigo int auto_increment primary key, nome varchar(60)) engine=InnoDB;
create table cliente (codigo int auto_increment primary key, razao varchar(80), fantasia varchar(80), bairro int,
  id_internet int, sincronizado int default 0, opcao varchar(20) default 'CLIENTE', limite double) engine=InnoDB;
create table cidade (codigo int auto_increment primary key, nome varchar(60), uf char(2), id_cidade int,
  sincronizado char(1) default 'N') engine=InnoDB;
create table pedido (codigo int auto_increment primary key, id_integracao int, sincronizado int default 0,
  status varchar(2), observacao text, condicao int, soma double, data datetime, hora time, tipomovimento int,
  historico int, cliente int, nota int, vias int, entregador int, quadrante int, prazo_entrega int, empresa int,
  usuario int, setor int, cobrar_frete char(1), impresso char(1), total_produto double, total double, frete double,
  desconto double) engine=InnoDB;
create table items_pedido (codigo int auto_increment primary key, pedido int, produto int, quantidade double,
  custo double, descricao varchar(80)) engine=InnoDB;
create table pedido_fotos (codigo int auto_increment primary key, pedido int, foto longblob, legenda varchar(60))
  engine=InnoDB;
create table items_condicao (codigo int auto_increment primary key, condicao int, ordem int, periodo int)
  engine=InnoDB;
create table parcelas_pedido (pedido int not null, parcela int not null, valor double, vencimento date,
  dia varchar(50), empresa int, valor2 double) engine=InnoDB;
create table log (codigo int auto_increment primary key, empresa int, usuario int, setor int, data date, hora time,
  acao varchar(30), obs text) engine=InnoDB;
create table chat (codigo int auto_increment primary key, data date, hora time, mensagem text, movimento int,
  tipo varchar(20)) engine=InnoDB;
create table items_tabela (codigo int auto_increment primary key, tabela int, produto int, valor double)
  engine=InnoDB;
create table est_mov (codigo int primary key, sigla varchar(30)) engine=InnoDB;
create table est_items (codigo int primary key, setor int, produto int, lote varchar(20), quantidade double,
  valor double, empresa int, tipo char(1), est_mov int) engine=InnoDB;
)";

// The app side links rows through id_interno where the ERP has id_internet or id_integracao, and
// it has its own produto table and a cod column in cidade. Most of its sincronizado markers are
// char 'N'/'S', while cliente's is an int; apelido exists only here, and opcao and limite only in
// the ERP.
inline constexpr std::string_view kInboundAppDdl = R"(
create table cliente (codigo int auto_increment primary key, razao varchar(80), fantasia varchar(80),
  bairro varchar(60), id_interno int, sincronizado int default 0, apelido varchar(20)) engine=InnoDB;
create table cidade (codigo int primary key, cod int, nome varchar(60), uf char(2),
  sincronizado char(1) default 'N') engine=InnoDB;
create table pedido (codigo int primary key, cliente int, data date, hora time, datahora_recebido datetime,
  status varchar(2), condicao int, soma double, empresa int, usuario int, setor int, total double,
  total_produto double, frete double, desconto double, id_interno int, sincronizado char(1) default 'N')
  engine=InnoDB;
create table produto (codigo int primary key, nome varchar(80)) engine=InnoDB;
create table items_pedido (codigo int primary key, pedido int, produto int, quantidade double, custo double,
  sincronizado char(1) default 'N') engine=InnoDB;
create table pedido_fotos (codigo int auto_increment primary key, pedido int, foto longblob, legenda varchar(60),
  sincronizado char(1) default 'N') engine=InnoDB;
)";

using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// The host's local date as yyyy-mm-dd, or its date and time as dd/mm/yyyy hh:mm:ss.
inline std::string hostClock(const char* format) {
    // localtime_r fills a zeroed tm in the host's time zone. The 32-byte buffer must hold the
    // formatted text and its terminator; the longer format used here needs 20 bytes.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}
inline std::string hostDate() {
    return hostClock("%Y-%m-%d");
}
inline std::string hostStamp() {
    return hostClock("%d/%m/%Y %H:%M:%S");
}

class InboundFixture : public SyncFixture {
  protected:
    // Both schemas go in before the settings. Tests that need other values call useSetting again,
    // as the items test does with TABELACUSTO 3 and 0 and InboundOrder does with 3.
    InboundFixture() {
        erp.script(kInboundErpDdl);
        app.script(kInboundAppDdl);
        useSetting("EMPRESA", "1");
        useSetting("TIPOMOVIMENTO", "5");
        useSetting("HISTORICO", "7");
        useSetting("TABELACUSTO", "0");
    }

    // Runs `step` and returns the monitor log lines. The host's clock may pass a second while the step
    // runs: settled() brings a stamp taken at the end back to m_stamp, the one taken before.
    template <typename Step>
    Lines logOf(Step&& step) {
        // The stamp is taken before the step, so every line the step writes carries this second or
        // a later one.
        m_stamp = hostStamp();
        step();
        m_after = hostStamp();
        Lines lines = logLines();
        for (auto& line : lines) {
            line = settled(line);
        }
        return lines;
    }

    std::string settled(std::string text) const {
        // A line is rewritten only when the two stamps differ and it ends in exactly the end
        // stamp. For example, with m_stamp ending in 14:07:59 and m_after in 14:08:00, a line
        // ending in the later stamp is given the earlier one, and every other line is left as it
        // is.
        if (m_after != m_stamp && text.ends_with(m_after)) {
            text.replace(text.size() - m_after.size(), m_after.size(), m_stamp);
        }
        return text;
    }

    // Both stamps are set by logOf, so settled() only means something after a logOf call;
    // InboundOrder's expectNote also uses them on the log table's obs.
    std::string m_stamp, m_after;
};

}  // namespace synchub::test
