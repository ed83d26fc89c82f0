#!/usr/bin/env python3
"""The phase reader on two kept end-to-end runs (run_phases_samples/: first-install, its log
without the frames' bytes and its record with five of its 241 blocks; no-printer, two silent ports
probed side by side), whose figures were worked out by hand from their stamps and records."""

import os
import shutil
import sys
import tempfile
import time
import unittest

os.environ["TZ"] = "UTC"  # the samples' log stamps are UTC times of day
time.tzset()
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_phases  # noqa: E402

SAMPLES = os.path.join(HERE, "run_phases_samples")


class KeptRuns(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="run-phases-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def read(self, sample, run_times=None):
        """Runs the reader on a copy of the sample; the phases file as {name: value}."""
        folder = os.path.join(self.scratch, sample)
        shutil.copytree(os.path.join(SAMPLES, sample), folder)
        if run_times is not None:
            with open(os.path.join(folder, "run-times"), "w") as f:
                f.write(run_times + "\n")
        self.assertEqual(run_phases.main(["run_phases.py", folder]), 0)
        values = {}
        with open(os.path.join(folder, "phases")) as f:
            for line in f:
                if not line.startswith("#"):
                    name, value = line.split()
                    values[name] = value
        return values

    def expect(self, values, expected):
        for name, value in expected.items():
            with self.subTest(name=name):
                self.assertEqual(values.get(name), value)

    def test_first_install_is_cut_at_the_logs_markers_and_the_printers_events(self):
        self.expect(self.read("first-install"), {
            # 23:17:01.607 to the first "Поиск устройства" at 23:17:05
            "start-up": "3.4",
            # both searches, up to "Обновление конфигурации, COM3" at 23:17:10
            "search": "5.0",
            "configuration": "0.0",
            # "Обновление на COM3" at 23:17:10 to BEGIN (the record's 26.863 s)
            "restart": "5.1",
            "erase": "10.0",  # BEGIN to block 0 at 36.882 s
            "transfer": "0.3",  # to block 240 and FINISH at 37.193 s
            "verification": "0.6",  # to "Устройство успешно обновлено!" at 23:17:26
            "bridge": "17.0",  # install.cmd, up to "Обновление Агента" at 23:17:43
            "agent": "0.0",
            "check": "7.6",  # to the request 0x10 at 62.412 s
            "printing": "0.1",  # to the answer to 0x31 at 62.500 s
            "closing": "10.3",  # to the process's end
            # Reopen pauses: one speed in each search and in the firmware's check, two in the
            # check, the loader's way through 115200 (2.1 s) and its speed change.
            "wait-reopen": "8.1",
            "wait-erase": "10.0",
            # Five blocks at 57600 take 0.224 s on a line; the pseudo-terminal took 0.311 s.
            "wait-line": "0.2",
            "wait-check-interval": "0.0",
            "mandated": "18.3",
            "wall": "59.4",
            "ratio": "3.24",
        })

    def test_ports_probed_side_by_side_count_their_reopen_pauses_once(self):
        self.expect(self.read("no-printer"), {
            "start-up": "5.8",
            "search": "25.6",  # every speed's five reads on COM1 and COM3 at once
            "restart": "0.0",
            "wait-reopen": "4.0",  # four speeds, not eight
            "wait-erase": "0.0",
            "wait-line": "0.0",
            "mandated": "4.0",
            "ratio": "7.85",
        })

    def test_without_the_printers_start_the_flash_is_cut_at_the_log_only(self):
        self.expect(self.read("first-install", "1797203821.606979242 1797203881.046778187"), {
            # "Обновление на COM3" at 23:17:10 to "Обновление успешно завершено!" at 23:17:25
            "restart": "15.0",
            "erase": "0.0",
            "transfer": "0.0",
            "verification": "1.0",
            "check": "18.0",  # no printing known: to the process's end
            "printing": "0.0",
            "closing": "0.0",
            "wait-erase": "10.0",  # the waits still come from the record
            "mandated": "18.3",
        })

    def test_a_stamp_is_placed_in_the_day_of_the_run_across_midnight(self):
        start = time.mktime((2026, 12, 13, 23, 59, 59, 0, 0, 0)) + 0.5
        rows = [("23:59:59, the second the run started in", 86399, start - 0.5),
                ("00:00:02, after midnight", 2, start + 2.5),
                ("23:59:58, a second before the start", 86398, start - 1.5)]
        for name, seconds_of_day, expected in rows:
            with self.subTest(name=name):
                self.assertAlmostEqual(run_phases.epoch_of_stamp(seconds_of_day, start), expected)


if __name__ == "__main__":
    unittest.main()
