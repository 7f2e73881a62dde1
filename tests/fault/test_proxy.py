"""synchub-proxy against the test server: it relays, delays without limiting throughput, limits each
direction of each connection to a rate, counts
round trips, drops every connection on SIGUSR1, stalls all traffic from SIGTSTP to SIGCONT and reports
on SIGUSR2 and at exit."""

from __future__ import annotations

import signal
import subprocess
import threading
import time

import harness
import pymysql
import pytest
from harness import company


@pytest.fixture
def server():
    return company.Server.from_env()


def connect(server: company.Server, proxy: harness.Proxy) -> pymysql.connections.Connection:
    return pymysql.connect(host=proxy.host, port=proxy.port, user=server.user, password=server.password,
                           autocommit=True, read_timeout=30)


def scalar(con, sql: str):
    with con.cursor() as cur:
        cur.execute(sql)
        return cur.fetchone()[0]


def signalled_stats(proxy: harness.Proxy) -> dict[str, int]:
    """The counters after SIGUSR2, once the new line is in the file."""
    old = proxy.stats_path.read_text() if proxy.stats_path.exists() else None
    proxy.process.send_signal(signal.SIGUSR2)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if proxy.stats_path.exists() and proxy.stats_path.read_text() != old:
            return harness.read_stats(proxy.stats_path)
        time.sleep(0.01)
    raise AssertionError("no counters written after SIGUSR2")


def test_relays_counts_and_reports(server, tmp_path):
    proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "stats")
    try:
        assert proxy.host == server.host and proxy.port not in (0, server.port)
        con = connect(server, proxy)
        with con:
            before = signalled_stats(proxy)
            # Each statement is a request answered once: one round trip, whatever the reply's size.
            assert scalar(con, "select 40 + 2") == 42
            assert len(scalar(con, "select repeat('x', 3000000)")) == 3_000_000
            assert scalar(con, "select 'relayed'") == "relayed"
            after = signalled_stats(proxy)
        assert after["round_trips"] - before["round_trips"] == 3
        assert after["bytes_down"] - before["bytes_down"] > 3_000_000
        assert after["bytes_up"] > before["bytes_up"]
        assert after["connections"] == 1
        # A second client is a second connection.
        with connect(server, proxy) as other:
            assert scalar(other, "select 1") == 1
    finally:
        final = proxy.stop()
    assert proxy.process.returncode == 0
    assert final["connections"] == 2 and final["round_trips"] >= after["round_trips"] + 1


def test_delay_holds_each_chunk_without_queueing_behind_it(server, tmp_path):
    delay_ms = 40
    proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "stats", delay_ms=delay_ms)
    try:
        with connect(server, proxy) as con:
            started = time.monotonic()
            for _ in range(3):
                assert scalar(con, "select 1") == 1
            per_query = (time.monotonic() - started) / 3
            # There and back again: each query waits twice.
            assert 2 * delay_ms / 1000 <= per_query < 2 * delay_ms / 1000 + 0.1
            # Some 200 chunks of 64 KB: were each held behind the one before, this would take seconds.
            started = time.monotonic()
            assert len(scalar(con, "select repeat('y', 12000000)")) == 12_000_000
            assert time.monotonic() - started < 1.0
    finally:
        proxy.stop()


@pytest.mark.parametrize("delay_ms", [0, 30], ids=["rate only", "rate and delay"])
def test_rate_limits_each_direction_of_each_connection(server, tmp_path, delay_ms):
    rate_kbit = 8000  # 1 MB/s
    proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "stats", delay_ms=delay_ms,
                          rate_kbit=rate_kbit)
    size = 2_000_000
    expected = size * 8 / (rate_kbit * 1000)  # 2 s each way
    try:
        with connect(server, proxy) as con, connect(server, proxy) as other:
            # Small statements cross at once: the limit is no delay of its own.
            started = time.monotonic()
            assert scalar(con, "select 1") == 1
            assert time.monotonic() - started < 2 * delay_ms / 1000 + 0.1
            # Down: a reply of known size takes about size / rate.
            started = time.monotonic()
            assert len(scalar(con, f"select repeat('d', {size})")) == size
            down = time.monotonic() - started
            assert 0.85 * expected <= down <= 1.5 * expected + 2 * delay_ms / 1000
            # Up: a request of known size likewise; another connection sending at the same time has its
            # own link and is not slowed down by it.
            result = {}

            def side_query():
                started = time.monotonic()
                result["len"] = scalar(other, "select length('" + "o" * (size // 4) + "')")
                result["seconds"] = time.monotonic() - started

            side = threading.Thread(target=side_query)
            started = time.monotonic()
            side.start()
            assert scalar(con, "select length('" + "u" * size + "')") == size
            up = time.monotonic() - started
            side.join()
            assert 0.85 * expected <= up <= 1.5 * expected + 2 * delay_ms / 1000
            assert result["len"] == size // 4
            assert result["seconds"] < 0.5 * expected + 2 * delay_ms / 1000
    finally:
        proxy.stop()


def test_rate_kbit_refuses_what_is_not_a_rate(tmp_path):
    for value in ("-1", "1.5", "fast", ""):
        done = subprocess.run([harness.binary("SYNCHUB_PROXY"), "--listen", "127.0.0.1:0", "--target",
                               "127.0.0.1:1", "--rate-kbit", value], capture_output=True, text=True, timeout=10)
        assert done.returncode != 0, value
        assert "--rate-kbit needs a whole number of kbit/s, 0 or more: " + value in done.stderr, value


def test_sigusr1_resets_every_live_connection_and_keeps_listening(server, tmp_path):
    proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "stats")
    try:
        busy = connect(server, proxy)
        idle = connect(server, proxy)
        outcome = {}

        def sleeper():
            started = time.monotonic()
            try:
                scalar(busy, "select sleep(8)")
                outcome["error"] = None
            except pymysql.err.OperationalError as e:
                outcome["error"] = e
            outcome["seconds"] = time.monotonic() - started

        thread = threading.Thread(target=sleeper)
        thread.start()
        time.sleep(0.3)
        proxy.drop()
        thread.join(10)
        assert not thread.is_alive()
        # The statement in flight fails at once, with the connection reset rather than closed.
        assert outcome["error"] is not None and outcome["seconds"] < 3
        assert outcome["error"].args[0] in (2006, 2013)
        with pytest.raises(pymysql.err.OperationalError):
            scalar(idle, "select 1")
        with connect(server, proxy) as con:
            assert scalar(con, "select 'still listening'") == "still listening"
    finally:
        for con in (busy, idle):
            try:
                con.close()
            except pymysql.err.Error:
                pass
        proxy.stop()
    assert proxy.process.returncode == 0


@pytest.mark.parametrize("delay_ms", [0, 20], ids=["direct", "delayed"])
def test_stall_holds_every_session_both_ways_until_it_ends(server, tmp_path, delay_ms):
    # Without a delay the readers forward, with one the writers: the stall must hold both.
    proxy = harness.Proxy(harness.binary("SYNCHUB_PROXY"), server, tmp_path / "stats", delay_ms=delay_ms)
    busy = connect(server, proxy)
    idle = connect(server, proxy)
    done: dict[str, tuple] = {}

    def run(name, work):
        try:
            done[name] = (work(), time.monotonic())
        except pymysql.err.Error as e:
            done[name] = (e, time.monotonic())

    def new_connection():
        with connect(server, proxy) as con:
            return scalar(con, "select 'new connection'")

    try:
        # A reply that the server sends during the stall, a query sent during it, a connection
        # opened during it.
        work = {
            "reply": lambda: scalar(busy, "select sleep(0.4) + 1"),
            "query": lambda: scalar(idle, "select 'sent while stalled'"),
            "connect": new_connection,
        }
        threads = {name: threading.Thread(target=run, args=(name, w)) for name, w in work.items()}
        threads["reply"].start()
        time.sleep(0.15)
        proxy.stall()
        threads["query"].start()
        threads["connect"].start()
        time.sleep(1.5)
        assert not done, f"traffic passed the stalled proxy: {done}"
        released = time.monotonic()
        proxy.resume()
        for thread in threads.values():
            thread.join(10)
        assert {name: result for name, (result, _) in done.items()} == {
            "reply": 1, "query": "sent while stalled", "connect": "new connection"}
        assert all(released <= t < released + 1.0 for _, t in done.values()), done
        # Held, not dropped: the connections go on.
        assert scalar(busy, "select 'busy again'") == "busy again"
        assert scalar(idle, "select 'idle again'") == "idle again"
    finally:
        proxy.resume()
        busy.close()
        idle.close()
        final = proxy.stop()
    assert proxy.process.returncode == 0
    assert final["connections"] == 3 and final["stalled"] == 0
