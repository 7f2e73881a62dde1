"""synchub in service mode, as systemd runs it: started in the foreground, followed through its event
log on standard error (one "Cycle ended" line per cycle), stopped with SIGTERM."""

from __future__ import annotations

import signal
import subprocess
import threading
import time
from pathlib import Path


class Service:
    def __init__(self, executable: str, ini: Path):
        self.process = subprocess.Popen([executable, "--config", str(ini)], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.lines: list[tuple[float, str]] = []  # (monotonic time, line) of the event log
        self.cycle_ends: list[float] = []
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        for line in self.process.stderr:
            with self._changed:
                now = time.monotonic()
                self.lines.append((now, line.rstrip("\n")))
                if line.startswith("Cycle ended"):
                    self.cycle_ends.append(now)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def cycles(self) -> int:
        with self._changed:
            return len(self.cycle_ends)

    def wait_for_cycle(self, number: int, timeout: float) -> bool:
        """Waits until `number` cycles have ended; False when the time ran out or synchub ended."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.cycle_ends) < number:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return False
                self._changed.wait(min(left, 0.5))
        return True

    def stop(self, timeout: float) -> int:
        """SIGTERM lets the running cycle finish; past `timeout` synchub is killed (-9)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(10)
        return self.process.returncode

    def failures(self) -> list[str]:
        """Event log lines other than the start, the stop, the cycles and the settings' warnings."""
        quiet = ("Cycle ended", "Service started", "Service stopped", "Settings: WARN")
        return [text for _, text in self.lines if not text.startswith(quiet)]
