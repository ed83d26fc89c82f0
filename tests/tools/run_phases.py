#!/usr/bin/env python3
"""Where the time of one end-to-end run went.

    run_phases.py DIR

reads DIR/installer.log (the installer's log), DIR/printer.jsonl (the virtual printer's record,
optional) and DIR/run-times ("START END [PRINTER_START]", epoch seconds: the installer's start and
end and the printer runner's start), writes DIR/phases and prints its summary line.

The run is cut into phases at marker lines of the log (second stamps) and at events of the
printer's record (milliseconds since the runner started, so exact once PRINTER_START is known):

    start-up       the process starts: payload, validation
    search         "Поиск устройства...", "Подготовка устройства к обновлению..." (both searches)
    configuration  "Обновление конфигурации..." (setting 79, or the line saying it was skipped)
    restart        "Обновление на COM..." up to the loader's BEGIN: reaching the loader, its speed
    erase          BEGIN up to the first block
    transfer       the first block up to FINISH
    verification   FINISH up to "Устройство успешно обновлено!" (the firmware checked by a search)
    bridge         from there up to "Обновление Агента": the bridge's install
    agent          up to "Перезапуск службы PortRelay"
    check          up to the first request of the printed settings (0x10)
    printing       up to the answer to the document's close (0x31)
    closing        the rest, up to the process's end; also after "Устройство не было обновлено!"

and the waits that the protocols mandate in that run are summed:

    reopen         1 s before each speed a search, the firmware's check or the check tries
                   ("try  N" lines; ports probed side by side count once: the port with the most
                   tries in that search), and the loader's: 2.1 s for each way through 115200 to
                   reach it (two reopens and a 100 ms pause), 1 s for each acknowledged SET SPEED,
                   3 s for a USB answer
    erase          10 s after each BEGIN
    line           the line time of the blocks sent: 258 bytes of 10 bits at the speed in use; no
                   more than the blocks took, where the line is not paced (a pseudo-terminal)
    check-interval 2 s between two probes of the check

The ratio is the run's wall time (END - START) over the sum of those waits.
"""

import json
import os
import re
import sys
import time

PHASES = ["start-up", "search", "configuration", "restart", "erase", "transfer", "verification",
          "bridge", "agent", "check", "printing", "closing"]
WAITS = ["reopen", "erase", "line", "check-interval"]

# Log entries that begin a phase: (text the entry starts with, phase).
LOG_MARKERS = [
    ("Поиск устройства", "search"),
    ("Подготовка устройства к обновлению", "search"),
    ("Обновление конфигурации", "configuration"),
    ("Обновление на COM", "restart"),
    ("Обновление успешно завершено!", "verification"),
    ("Устройство успешно обновлено!", "bridge"),
    ("Устройство не было обновлено!", "closing"),
    ("Обновление Агента", "agent"),
    ("Перезапуск службы PortRelay", "check"),
]

REOPEN_S = 1.0
LOADER_WAY_S = 2.1  # two reopens of 1 s and the 100 ms pause between RESTART and SYNC
USB_REOPEN_S = 3.0
ERASE_S = 10.0
BLOCK_BYTES = 258
BITS_PER_BYTE = 10
CHECK_INTERVAL_S = 2.0

ENTRY = re.compile(r"^(\d\d):(\d\d):(\d\d): (.*)$")
TRY = re.compile(r"^try  \d+$")
PORT_HEADER = re.compile(r"^Проверка: (COM\d+), connectType")


def read_log(path):
    """The log's entries as (seconds of the day, text), in order."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = ENTRY.match(line.rstrip("\r\n"))
            if m:
                entries.append((int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]), m[4]))
    return entries


def read_record(path):
    events = []
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        events.append(json.loads(line))
                    except ValueError:
                        pass  # a line cut short when the runner was ended
    return events


def epoch_of_stamp(seconds_of_day, start):
    """The epoch at which a log stamp's second begins, for a run that started at `start`."""
    t = time.localtime(start)
    start_of_day = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + (start - int(start))
    delta = (seconds_of_day - int(start_of_day)) % 86400
    if delta > 43200:
        delta -= 86400  # a stamp of the second the run started in, or a clock set back
    return start - (start_of_day - int(start_of_day)) + delta


def printer_markers(events, printer_start, check_from):
    """Phase markers from the printer's record: (epoch, phase)."""
    markers = []
    block_seen = False
    printing_started = False
    last_close = None
    for e in events:
        at = printer_start + e.get("ms", 0) / 1000.0
        if e.get("event") == "loader":
            what = e.get("what")
            if what == "begin":
                markers.append((at, "erase"))
                block_seen = False
            elif what == "block" and not block_seen:
                markers.append((at, "transfer"))
                block_seen = True
            elif what == "finish":
                markers.append((at, "verification"))
        elif e.get("event") == "request" and check_from is not None and at >= check_from:
            if e.get("command") == "10" and not printing_started:
                markers.append((at, "printing"))
                printing_started = True
        elif e.get("event") == "answer" and printing_started and e.get("command") == "31":
            last_close = at
    if last_close is not None:
        markers.append((last_close, "closing"))
    return markers


def mandated_waits(log, events, start, printer_bps):
    waits = dict.fromkeys(WAITS, 0.0)
    # Searches and checks: the tries of each port within each run of search or check lines.
    segment = None
    tries = {}
    port = None
    probes = 0

    def close_segment():
        nonlocal tries, probes
        if segment in ("search", "verification", "check") and tries:
            waits["reopen"] += REOPEN_S * max(tries.values())
        if segment == "check" and probes > 1:
            waits["check-interval"] += CHECK_INTERVAL_S * (probes - 1)
        tries = {}
        probes = 0

    for _, text in log:
        phase = next((p for prefix, p in LOG_MARKERS if text.startswith(prefix)), None)
        if phase is not None and phase != segment:
            close_segment()
            segment = phase
            port = None
        header = PORT_HEADER.match(text)
        if header:
            port = header[1]
            probes += 1
        elif TRY.match(text):
            # Ports of a search are probed side by side; the check probes one port again and again.
            key = "check" if segment == "check" else port
            tries[key] = tries.get(key, 0) + 1
    close_segment()

    # The loader: the ways taken to reach it, its speed, the erase and the blocks' line time.
    bps = printer_bps
    restarted_from = None  # the speed in use when the firmware restarted into its loader
    line = 0.0
    transfer_ms = 0  # from each transfer's first block to its last
    first_ms = last_ms = None
    for e in events:
        kind = e.get("event")
        if kind == "restart":
            restarted_from = bps
        elif kind == "speed":
            if "code" in e and e.get("answer") == "06":
                waits["reopen"] += REOPEN_S
            if "bps" in e:
                bps = int(e["bps"])
        elif kind == "loader":
            what = e.get("what")
            if what == "sync" and restarted_from is not None:
                # The loader answers at 19200 after its restart: from another speed its answer
                # to RESTART is not understood, and the host comes through 115200 (or 57600)
                # and a reopening at 19200.
                if restarted_from != 19200:
                    waits["reopen"] += LOADER_WAY_S
                if e.get("answer") == "08":
                    waits["reopen"] += USB_REOPEN_S
                restarted_from = None
            elif what == "begin":
                waits["erase"] += ERASE_S
                if first_ms is not None:
                    transfer_ms += last_ms - first_ms
                first_ms = last_ms = None
            elif what == "block":
                line += BLOCK_BYTES * BITS_PER_BYTE / bps
                at = e.get("ms", 0)
                first_ms = at if first_ms is None else first_ms
                last_ms = at
    if first_ms is not None:
        transfer_ms += last_ms - first_ms
    # A pseudo-terminal that does not pace the line carries the blocks faster than a line would:
    # no more line time was mandated than the blocks took.
    waits["line"] = min(line, transfer_ms / 1000.0) if line > 0 else 0.0
    return waits


def phases_of(log, events, start, end, printer_start):
    markers = [(start, "start-up")]
    check_from = None
    # The record's FINISH is exact; the log's line after it only names its second.
    finish_known = printer_start is not None and any(
        e.get("event") == "loader" and e.get("what") == "finish" for e in events)
    bridge_marked = False
    for seconds, text in log:
        phase = next((p for prefix, p in LOG_MARKERS if text.startswith(prefix)), None)
        if phase is None:
            continue
        if phase == "verification" and finish_known:
            continue
        if phase == "bridge":
            # The status comes again after the agent; only the first one ends the verification.
            if bridge_marked:
                continue
            bridge_marked = True
        at = max(start, epoch_of_stamp(seconds, start))
        if phase == "check" and check_from is None:
            check_from = at
        markers.append((at, phase))
    if printer_start is not None:
        markers += printer_markers(events, printer_start, check_from)
    markers.sort(key=lambda m: m[0])
    spent = dict.fromkeys(PHASES, 0.0)
    for (at, phase), (until, _) in zip(markers, markers[1:] + [(end, None)]):
        spent[phase] += max(0.0, min(until, end) - at)
    return spent


def main(argv):
    if len(argv) != 2:
        print("usage: run_phases.py DIR", file=sys.stderr)
        return 2
    folder = argv[1]
    with open(os.path.join(folder, "run-times")) as f:
        times = [float(x) for x in f.read().split()]
    start, end = times[0], times[1]
    printer_start = times[2] if len(times) > 2 else None
    log = read_log(os.path.join(folder, "installer.log"))
    events = read_record(os.path.join(folder, "printer.jsonl"))
    printer_bps = next((int(e["bps"]) for e in events if e.get("event") == "start" and "bps" in e),
                       57600)
    spent = phases_of(log, events, start, end, printer_start)
    waits = mandated_waits(log, events, start, printer_bps)
    wall = end - start
    mandated = sum(waits.values())
    ratio = wall / mandated if mandated > 0 else None

    lines = ["# seconds of each phase (the log's stamps, the printer's record)"]
    lines += ["%s %.1f" % (p, spent[p]) for p in PHASES]
    lines.append("# mandated waits, seconds")
    lines += ["wait-%s %.1f" % (w, waits[w]) for w in WAITS]
    lines.append("mandated %.1f" % mandated)
    lines.append("wall %.1f" % wall)
    lines.append("ratio %s" % ("%.2f" % ratio if ratio is not None else "-"))
    with open(os.path.join(folder, "phases"), "w") as f:
        f.write("\n".join(lines) + "\n")

    shown = ", ".join("%s %.0f" % (p, spent[p]) for p in PHASES if round(spent[p]) > 0)
    print("wall %.0fs (%s); mandated waits %.1fs (%s); ratio %s" % (
        wall, shown, mandated,
        ", ".join("%s %.1f" % (w, waits[w]) for w in WAITS if waits[w] > 0) or "none",
        "%.2f" % ratio if ratio is not None else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
