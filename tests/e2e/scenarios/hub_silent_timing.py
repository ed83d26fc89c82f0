"""The timing check of the hub-silent scenario: the installer's log on stdin, then

    hub_silent_timing.py STARTED ENDED RECEIVE_MS DRAIN_MS

STARTED and ENDED being the process's start and end (epoch seconds). The log's banners give the
run's start and close. A report the hub holds lasts the receive time-out; had any step waited for
one, the run could not close before that. At closing, before the closing banner, the queued reports
get the drain bound and are then logged as dropped; the report still in flight is not waited for,
so the process ends within moments of the banner. Prints one "timing: ..." line, then a line
"FAIL reason" when a bound was broken."""
import re
import sys
import time

CLOSE_BOUND_S = 4


def day_seconds(epoch):
    t = time.localtime(epoch)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def main():
    started, ended, receive_ms, drain_ms = (float(a) for a in sys.argv[1:5])
    start = close = None
    for line in sys.stdin:
        m = re.match(r"--- (?:\d\d\.\d\d\.\d{4} )?(\d\d):(\d\d):(\d\d) (START|CLOSE) APPLICATION", line)
        if m:
            t = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
            if m[4] == "START" and start is None:
                start = t
            elif m[4] == "CLOSE":
                close = t
    if start is None or close is None:
        print("FAIL the log has no START or CLOSE banner")
        return
    receive, drain = receive_ms / 1000, drain_ms / 1000
    run_span = (close - start) % 86400
    closing = (day_seconds(ended) - close) % 86400
    print("timing: process %.1fs, log start to close %ds, close to exit %ds (bound %.0fs), "
          "receive time-out %.0fs, drain bound %.0fs" % (ended - started, run_span, closing,
                                                          CLOSE_BOUND_S, receive, drain))
    if run_span >= receive:
        print("FAIL the run took %ds from start to close: a step waited for the hub" % run_span)
    elif closing > CLOSE_BOUND_S:
        print("FAIL the close took %ds, more than its bound of %.0fs" % (closing, CLOSE_BOUND_S))


main()
