"""The promise checked from what the signs' lines carried: a command reaches
every sign it names once, and headquarters is told which did not.

Pure data in, figures out; nothing here starts or reads a process.
"""

import statistics

# The agent refuses a command more than this long after its "expires".
EXPIRY_GRACE_S = 30

OK, FAILED, PENDING = "ok", "failed", "pending"


class Pair:
    """One sign one command named, and what became of it."""

    def __init__(self, command, site, sign):
        self.command = command
        self.site = site
        self.sign = sign
        self.outcome = None  # ok, failed, pending; None: no answer
        self.reason = ""
        self.shown = []  # harness times the text reached the sign's line
        self.verdict = ""  # empty when the promise holds for the pair


def outcome_of(answer):
    """ok, failed or pending from one of signctl's --json objects; without
    "outcome" (an older signctl) from "ok" alone."""
    outcome = answer.get("outcome")
    if outcome in (OK, FAILED, PENDING):
        return outcome
    if isinstance(outcome, str):
        word = outcome.split(":", 1)[0].strip()
        if word in (OK, FAILED, PENDING):
            return word
    return OK if answer.get("ok") is True else FAILED


def outcome_of_text(line):
    """(site, sign, outcome, reason) from a text line
    "SITE/SIGN: ok", "SITE/SIGN: failed: R" or "SITE/SIGN: pending: R"."""
    head, sep, rest = line.partition(": ")
    if not sep or "/" not in head:
        return None
    site, _, sign = head.partition("/")
    word, _, reason = rest.partition(": ")
    word = word.strip()
    if word not in (OK, FAILED, PENDING):
        return None
    return site, sign, word, reason


def expired(command, end_wall):
    """Whether an agent would refuse the command by end_wall (wall clock)."""
    if command.expire is None:
        return False
    return end_wall > command.started_wall + command.expire + EXPIRY_GRACE_S


def rewritten(pair, agent_lines, kills):
    """The agent says it wrote this sign's frame again after a kill cut its
    write: a log line with "written again" that names the sign and the
    command (its id or text), or names the sign alone when the site's agent
    was killed between the two shows."""
    first, second = pair.shown[0], pair.shown[1]
    killed_between = any(site == pair.site and first <= at <= second for site, at in kills)
    for text in agent_lines:
        if "written again" not in text or pair.sign not in text:
            continue
        named = (pair.command.id and pair.command.id in text) or pair.command.text in text
        if named or killed_between:
            return True
    return False


def judge(pairs, agent_lines_of_site, kills, end_wall):
    """Sets each pair's verdict; returns the counts."""
    counts = dict.fromkeys(
        ["pairs", "ok", "failed", "pending", "missing answers", "lost", "duplicated",
         "duplicated after a cut write", "false ok", "failed later shown",
         "pending shown later", "pending expired"], 0)
    for pair in pairs:
        counts["pairs"] += 1
        shows = len(pair.shown)
        if pair.outcome is None:
            counts["missing answers"] += 1
            pair.verdict = "no answer"
        else:
            counts[pair.outcome] += 1
        if shows > 1:
            if rewritten(pair, agent_lines_of_site.get(pair.site, []), kills):
                counts["duplicated after a cut write"] += 1
            else:
                counts["duplicated"] += 1
                pair.verdict = "shown %d times" % shows
        if pair.outcome == OK and shows == 0:
            counts["false ok"] += 1
            pair.verdict = "ok, never shown"
        elif pair.outcome == FAILED and shows > 0:
            counts["failed later shown"] += 1
            pair.verdict = "failed (%s), shown" % pair.reason
        elif pair.outcome == PENDING:
            if shows > 0:
                counts["pending shown later"] += 1
            elif expired(pair.command, end_wall):
                counts["pending expired"] += 1
            else:
                counts["lost"] += 1
                pair.verdict = "pending (%s), never shown" % pair.reason
        elif pair.outcome is None and shows == 0:
            counts["lost"] += 1
            pair.verdict = "no answer, never shown"
    return counts


BROKEN = ["lost", "duplicated", "missing answers", "false ok", "failed later shown"]


def promise_kept(counts):
    return all(counts[k] == 0 for k in BROKEN)


def latency_class(pair, cuts, faults):
    """connected, cut (the site's link was cut at the publish), or faulted
    (a cut, kill or broker restart between publish and line)."""
    start = pair.command.started
    end = pair.shown[0]
    for site, begin, finish in cuts:
        if site == pair.site and begin <= start < finish:
            return "cut"
    for site, begin, finish in cuts + faults:
        if site in (pair.site, None) and begin < end and start < finish:
            return "faulted"
    return "connected"


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def latencies(pairs, cuts, faults):
    """{class: (count, median s, p95 s)} of the first show after the publish."""
    by_class = {}
    for pair in pairs:
        if not pair.shown:
            continue
        by_class.setdefault(latency_class(pair, cuts, faults), []).append(
            pair.shown[0] - pair.command.started)
    return {k: (len(v), statistics.median(v), percentile(v, 0.95)) for k, v in by_class.items()}
