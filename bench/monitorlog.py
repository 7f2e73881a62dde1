"""Following the ERP's monitor log (log_monitor) while synchub runs, for the benchmark and the fault tests."""

from __future__ import annotations

import time

import company


class MonitorLog:
    """Notes when each new monitor log line appears, on a connection of its own to the ERP."""

    def __init__(self, server: company.Server, erp: str):
        self.con = server.connect(erp)
        with self.con.cursor() as cur:
            cur.execute("select coalesce(max(codigo), 0) from log_monitor")
            self.last = cur.fetchone()[0]
        self.lines: list[tuple[float, str]] = []
        self.t0 = time.monotonic()

    def poll(self) -> None:
        with self.con.cursor() as cur:
            cur.execute("select codigo, descricao from log_monitor where codigo > %s order by codigo", (self.last,))
            now = time.monotonic() - self.t0
            for codigo, descricao in cur.fetchall():
                self.last = codigo
                self.lines.append((now, descricao))
