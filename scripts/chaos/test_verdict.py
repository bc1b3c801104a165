"""The checker's own cases: a broken promise must be named, a kept one not.

python3 -m unittest discover -s scripts/chaos
"""

import sys
import unittest

sys.dont_write_bytecode = True

import verdict  # noqa: E402


class Cmd:
    def __init__(self, text="C001", id=None, expire=None, started=100.0, started_wall=1000.0):
        self.text = text
        self.id = id
        self.expire = expire
        self.started = started
        self.started_wall = started_wall


def pair(outcome, shown, reason="", command=None, sign="door"):
    p = verdict.Pair(command or Cmd(), "site-01", sign)
    p.outcome, p.reason, p.shown = outcome, reason, list(shown)
    return p


class JudgeTest(unittest.TestCase):
    # name, pair, agent log lines, kills, the count it lands in, whether it breaks the promise
    CASES = [
        ("ok shown once", pair("ok", [101]), [], [], "ok", False),
        ("ok never shown", pair("ok", []), [], [], "false ok", True),
        ("failed never shown", pair("failed", [], "site offline"), [], [], "failed", False),
        ("failed shown later", pair("failed", [150], "site offline"), [], [], "failed later shown",
         True),
        ("pending shown later", pair("pending", [190]), [], [], "pending shown later", False),
        ("pending never shown, not expired", pair("pending", [], command=Cmd(expire=3600)), [],
         [], "lost", True),
        ("pending never shown, expired",
         pair("pending", [], command=Cmd(expire=60, started_wall=1000.0)), [], [],
         "pending expired", False),
        ("no answer, shown", pair(None, [101]), [], [], "missing answers", True),
        ("no answer, never shown", pair(None, []), [], [], "lost", True),
        ("shown twice", pair("ok", [101, 102]), [], [], "duplicated", True),
        ("shown twice, the agent wrote it again",
         pair("ok", [101, 140], command=Cmd(id="chaos-1-001")),
         ["signagent: door: chaos-1-001 written again after a restart"], [],
         "duplicated after a cut write", False),
        ("shown twice, written again for another sign",
         pair("ok", [101, 140], command=Cmd(id="chaos-1-001")),
         ["signagent: yard: chaos-1-001 written again after a restart"], [], "duplicated", True),
        ("shown twice, written again without the id, the agent killed between",
         pair("ok", [101, 140]), ["signagent: door: frame written again"],
         [("site-01", 120.0)], "duplicated after a cut write", False),
        ("shown twice, written again without the id, no kill between",
         pair("ok", [101, 140]), ["signagent: door: frame written again"],
         [("site-01", 90.0)], "duplicated", True),
    ]

    def test_cases(self):
        for name, p, lines, kills, count, breaks in self.CASES:
            with self.subTest(name):
                counts = verdict.judge([p], {"site-01": lines}, kills, end_wall=1200.0)
                self.assertEqual(counts[count], 1, counts)
                self.assertEqual(not verdict.promise_kept(counts), breaks, counts)
                self.assertEqual(bool(p.verdict), breaks, p.verdict)


class OutcomeTest(unittest.TestCase):
    def test_json(self):
        rows = [
            ({"ok": True, "error": ""}, "ok"),
            ({"ok": False, "error": "no answer from the site's agent"}, "failed"),
            ({"ok": False, "error": "no answer yet", "outcome": "pending"}, "pending"),
            ({"ok": False, "error": "expired", "outcome": "failed"}, "failed"),
            ({"ok": False, "outcome": "pending: site offline"}, "pending"),
        ]
        for answer, outcome in rows:
            with self.subTest(answer):
                self.assertEqual(verdict.outcome_of(answer), outcome)

    def test_text(self):
        rows = [
            ("site-01/door: ok", ("site-01", "door", "ok", "")),
            ("site-01/door: failed: site offline", ("site-01", "door", "failed", "site offline")),
            ("site-01/door: pending: no answer yet",
             ("site-01", "door", "pending", "no answer yet")),
            ("signctl: warning: something", None),
        ]
        for line, parsed in rows:
            with self.subTest(line):
                self.assertEqual(verdict.outcome_of_text(line), parsed)


class LatencyTest(unittest.TestCase):
    def test_classes(self):
        cuts = [("site-01", 90.0, 130.0)]
        faults = [(None, 200.0, 205.0)]
        rows = [
            ("published while cut", Cmd(started=100.0), [131.0], "cut"),
            ("cut starts before the line", Cmd(started=80.0), [95.0], "faulted"),
            ("broker down between", Cmd(started=199.0), [206.0], "faulted"),
            ("nothing between", Cmd(started=150.0), [150.3], "connected"),
        ]
        for name, command, shown, cls in rows:
            with self.subTest(name):
                self.assertEqual(verdict.latency_class(pair("ok", shown, command=command), cuts,
                                                       faults), cls)


if __name__ == "__main__":
    unittest.main()
