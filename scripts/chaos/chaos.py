#!/usr/bin/env python3
"""make chaos: the fleet's promise tried under bad links, restarts and kills.

Twelve sites, each a signagent in a network namespace of its own with one or
two signs on `signsim --headless`; a Mosquitto broker in a namespace of its
own with persistence; each site's link through a vde2 wirefilter (delay)
and nftables (loss, cuts). Headquarters' signctl sends about 300 commands,
each with a text of its own, while links are cut, an agent is killed and
restarted and the broker restarted on its persistence. Then every
(command, sign) pair is judged from the frames the signs decoded.

Needs root (ip netns). Seeded: the same --seed gives the same plan.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lab as lablib  # noqa: E402
import verdict  # noqa: E402
from lab import clock  # noqa: E402

BROKER_IP = "10.203.0.1"
BROKER_URL = "mqtt://%s:1883" % BROKER_IP
HQ_URL = "mqtt://127.0.0.1:1883"


class Abort(Exception):
    pass


# -- the plan -----------------------------------------------------------


class SignPlan:
    def __init__(self, name, groups):
        self.name = name
        self.groups = groups


class SitePlan:
    def __init__(self, index, name, signs, delay_ms, loss):
        self.index = index
        self.name = name
        self.signs = signs
        self.delay_ms = delay_ms
        self.loss = loss


class Command:
    def __init__(self, n, at, text, sites, sign, group, targets):
        self.n = n
        self.at = at
        self.text = text
        self.sites = sites
        self.sign = sign
        self.group = group
        self.targets = targets
        self.id = None
        self.expire = None
        self.started = None
        self.started_wall = None
        self.finished = None
        self.exit = None
        self.stderr = ""
        self.answers = {}  # (site, sign) -> (outcome, reason)

    def describe(self):
        where = " ".join("--site " + s for s in self.sites)
        what = "--sign " + self.sign if self.sign else "--group " + self.group
        return "%s %s" % (where, what)


def make_plan(args):
    rng = random.Random(args.seed)
    sites = []
    for i in range(args.sites):
        signs = [SignPlan("door", ["shop"])]
        if rng.random() < 0.5:
            signs.append(SignPlan("yard", ["shop", "outside"]))
        # Drawn whatever is faulted, so that a fault left out changes no other.
        delay, loss = rng.randint(50, 300), rng.randint(1, 10)
        if "links" not in args.faults:
            delay = loss = 0
        sites.append(SitePlan(i, "site-%02d" % (i + 1), signs, delay, loss))

    duration = args.duration
    cuts = []  # (site, start, length)
    # Faults start after a quiet opening and end before the last
    # commands, so that every site is back for the settle.
    latest_end = duration - 15
    for _ in range(args.cuts):
        for _try in range(20):
            site = rng.choice(sites).name
            length = rng.randint(5, 90)
            start = rng.randint(15, max(16, latest_end - length))
            clash = any(s == site and start < b + l + 5 and b < start + length + 5
                        for s, b, l in cuts)
            if not clash:
                cuts.append((site, start, length))
                break
    cuts.sort(key=lambda c: c[1])
    # (site, at, restart after) and (at, down for); the kill is placed
    # after the commands are drawn, onto one of them.
    kill_site = rng.choice(sites)
    kill_after = rng.randint(40, max(41, duration // 2))
    kill_restart = rng.randint(2, 6)
    kill_offset = rng.uniform(0.05, 0.25)
    broker_at = rng.randint(duration // 2 + 10, max(duration // 2 + 11, latest_end - 10))
    broker = (broker_at, rng.randint(2, 8))
    if "cuts" not in args.faults:
        cuts = []
    if "broker" not in args.faults:
        broker = None

    commands = []
    times = sorted(rng.uniform(3, max(4, duration - 5)) for _ in range(args.commands))
    groups = sorted({g for s in sites for sign in s.signs for g in sign.groups})
    for n, at in enumerate(times, 1):
        kind = rng.random()
        text = "C%03d" % n
        if kind < 0.5:
            site = rng.choice(sites)
            sign = rng.choice(site.signs).name
            targets = [(site.name, sign)]
            commands.append(Command(n, at, text, [site.name], sign, None, targets))
        elif kind < 0.8:
            group = rng.choice(groups)
            having = [s for s in sites if any(group in sg.groups for sg in s.signs)]
            chosen = sorted(rng.sample(having, min(len(having), rng.randint(1, 3))),
                            key=lambda s: s.name)
            targets = [(s.name, sg.name) for s in chosen for sg in s.signs if group in sg.groups]
            commands.append(Command(n, at, text, [s.name for s in chosen], None, group, targets))
        else:
            site = rng.choice(sites)
            targets = [(site.name, sg.name) for sg in site.signs]
            commands.append(Command(n, at, text, [site.name], None, "all", targets))
    # The kill lands while a command to the site is on its way in or being
    # written: the link's delay after signctl starts, and a little more.
    kill = None
    if "kill" in args.faults:
        at = kill_after

        # The burst must reach the agent: not while its own link is cut.
        def linked(t):
            return not any(site == kill_site.name and b - 5 <= t <= b + length + 5
                           for site, b, length in cuts)

        for c in commands:
            if c.at >= kill_after and linked(c.at) and linked(c.at + kill_restart + 5) and \
                    any(site == kill_site.name for site, _ in c.targets):
                at = c.at + kill_site.delay_ms / 1000.0 + kill_offset
                break
        kill = (kill_site.name, at, kill_restart)
        # A burst to one of its signs just before: they reach the agent
        # together and wait on its line, so the kill finds commands taken
        # and not yet written, which only the agent's journal keeps.
        sign = kill_site.signs[0].name
        # Each takes its frame's wait on the line (about 0.1 s), so twenty
        # keep it busy for two seconds from about half a second before the
        # kill, whatever signctl's own start takes.
        first = at - kill_site.delay_ms / 1000.0 - 0.5
        for k in range(args.burst):
            n = len(commands) + 1
            commands.append(Command(n, first + 0.01 * k, "C%03d" % n, [kill_site.name], sign, None,
                                    [(kill_site.name, sign)]))
        commands.sort(key=lambda c: c.at)
    return sites, cuts, kill, broker, commands


def print_plan(args, sites, cuts, kill, broker, commands):
    pairs = sum(len(c.targets) for c in commands)
    print("chaos: seed %d, %d sites, %d commands (%d pairs) over %d s" %
          (args.seed, len(sites), len(commands), pairs, args.duration))
    for s in sites:
        print("  %s: %s; delay %d ms each way, loss %d %%" %
              (s.name, ", ".join("%s [%s]" % (g.name, ",".join(g.groups)) for g in s.signs),
               s.delay_ms, s.loss))
    for site, start, length in cuts:
        print("  cut:    %s at %3d s for %2d s" % (site, start, length))
    if kill:
        print("  kill:   %s's agent SIGKILL at %.2f s, started again %d s later" % kill)
    if broker:
        print("  broker: SIGTERM at %d s, started again %d s later on its persistence" % broker)
    kinds = {"sign": 0, "group": 0, "site": 0}
    for c in commands:
        kinds["sign" if c.sign else ("site" if c.group == "all" else "group")] += 1
    print("  commands: %(sign)d to one sign, %(group)d to a group, %(site)d to a whole site" %
          kinds)
    sys.stdout.flush()


# -- the run ------------------------------------------------------------


class Fleet:
    def __init__(self, args, lab, sites):
        self.args = args
        self.lab = lab
        self.plans = sites
        self.build = args.build
        self.frames = {}  # (site, sign) -> [(time, text)]
        self.agents = {}  # site -> Process
        self.agent_lines = {}  # site -> [text], across restarts
        self.site_ns = {}
        self.signs_files = {}
        self.broker = None
        self.broker_ns = None
        self.hq_env = None
        self.features = set()

    def tool(self, *parts):
        return os.path.join(self.build, *parts)

    def start_broker(self):
        self.broker = self.lab.start("mosquitto", ["mosquitto", "-c", self.broker_conf],
                                     ns=self.broker_ns)
        self.broker.wait_line(r"mosquitto version .* running", 10)

    def setup(self):
        work = self.args.workdir
        self.broker_ns = self.lab.namespace("broker")
        hub = self.lab.switch("hub", self.broker_ns, BROKER_IP + "/16")
        broker_dir = os.path.join(work, "broker")
        os.makedirs(broker_dir, exist_ok=True)
        self.broker_conf = os.path.join(broker_dir, "mosquitto.conf")
        with open(self.broker_conf, "w") as f:
            f.write(BROKER_CONF % {"dir": broker_dir})
        # Started as root, Mosquitto drops to its own user, which must be
        # able to write the persistence file.
        try:
            shutil.chown(broker_dir, user="mosquitto")
        except (LookupError, OSError):
            pass
        self.start_broker()

        hq = os.path.join(work, "hq")
        os.makedirs(os.path.join(hq, "config"), exist_ok=True)
        self.hq_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(hq, "config"),
                           XDG_STATE_HOME=os.path.join(hq, "state"))
        help_text = subprocess.run([self.tool("tools", "signctl", "signctl"), "send", "--help"],
                                   capture_output=True, text=True, env=self.hq_env).stdout
        for option in ("--id", "--expire"):
            if re.search(r"(^|\s)%s\b" % option, help_text):
                self.features.add(option)

        for site in self.plans:
            ns = self.lab.namespace("s%02d" % (site.index + 1))
            self.site_ns[site.name] = ns
            sock = self.lab.switch(site.name, ns, "10.203.1.%d/16" % (site.index + 1))
            self.lab.wire(site.name, sock, hub, site.delay_ms)
            self.lab.nft_setup(ns, site.loss)
            site_dir = os.path.join(work, site.name)
            os.makedirs(os.path.join(site_dir, "config"), exist_ok=True)
            lines = []
            for sign in site.signs:
                key = (site.name, sign.name)
                self.frames[key] = []
                sim = self.lab.start("%s-%s-signsim" % (site.name, sign.name),
                                     [self.tool("display", "signsim"), "--headless",
                                      "--address", "1"],
                                     ns=ns, on_line=self.frame_reader(key))
                device = sim.wait_line(r"^device: (\S+)", 10).group(1)
                lines.append("[%s]\nport = %s\naddress = 1\ngroups = %s\n" %
                             (sign.name, device, ", ".join(sign.groups)))
            path = os.path.join(site_dir, "signs.conf")
            with open(path, "w") as f:
                f.write("\n".join(lines))
            self.signs_files[site.name] = path
            self.agent_lines[site.name] = []
            self.start_agent(site.name)
        self.wait_online(30)

    def frame_reader(self, key):
        frames = self.frames[key]

        def on_line(now, text):
            if not text.startswith("{"):
                return
            try:
                frame = json.loads(text)
            except ValueError:
                return
            if frame.get("kind") == "message" and "text" in frame:
                frames.append((now, frame["text"]))

        return on_line

    def start_agent(self, site):
        site_dir = os.path.join(self.args.workdir, site)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(site_dir, "config"),
                   XDG_STATE_HOME=os.path.join(site_dir, "state"))
        lines = self.agent_lines[site]
        self.agents[site] = self.lab.start(
            site + "-agent",
            [self.tool("tools", "signagent", "signagent"), "--broker", BROKER_URL, "--site", site,
             "--signs", self.signs_files[site], "--ha-discovery", "false"] +
            (["--keepalive", str(self.args.keepalive)] if self.args.keepalive else []),
            ns=self.site_ns[site], env=env, on_line=lambda now, text: lines.append(text))

    def sites_table(self):
        done = subprocess.run(
            self.lab.ns_argv(self.broker_ns, [self.tool("tools", "signctl", "signctl"),
                                              "--broker", HQ_URL, "sites"]),
            capture_output=True, text=True, env=self.hq_env, timeout=30)
        online = set()
        signs = set()
        for row in done.stdout.splitlines()[1:]:
            cells = row.split()
            if len(cells) >= 3 and cells[1] == "online":
                online.add(cells[0])
                signs.add((cells[0], cells[2]))
        return online, signs

    def all_online(self):
        try:
            online, signs = self.sites_table()
        except subprocess.TimeoutExpired:
            return False
        return all(p.name in online and all((p.name, s.name) in signs for s in p.signs)
                   for p in self.plans)

    def wait_online(self, timeout):
        until = clock() + timeout
        while clock() < until:
            if self.all_online():
                return True
            time.sleep(1)
        raise Abort("the sites were not all online within %d s" % timeout)

    # -- headquarters -----------------------------------------------------
    def send(self, command):
        argv = [self.tool("tools", "signctl", "signctl"), "--broker", HQ_URL, "send"]
        for site in command.sites:
            argv += ["--site", site]
        argv += ["--sign", command.sign] if command.sign else ["--group", command.group]
        argv += ["--json", "--timeout", str(self.args.timeout)]
        if "--id" in self.features:
            command.id = "chaos-%d-%03d" % (self.args.seed, command.n)
            argv += ["--id", command.id]
        if "--expire" in self.features:
            command.expire = self.args.expire
            argv += ["--expire", str(self.args.expire)]
        argv.append(command.text)
        command.started = clock()
        command.started_wall = time.time()
        proc = subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "--"] + self.lab.ns_argv(self.broker_ns, argv),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=self.hq_env, process_group=0)
        try:
            out, err = proc.communicate(timeout=self.args.timeout + 30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            err += "\n(chaos: killed, no end within --timeout + 30 s)"
        command.finished = clock()
        command.exit = proc.returncode
        command.stderr = err.strip()
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("{"):
                try:
                    answer = json.loads(line)
                except ValueError:
                    continue
                key = (answer.get("site"), answer.get("sign"))
                command.answers[key] = (verdict.outcome_of(answer), answer.get("error", ""))
            else:
                parsed = verdict.outcome_of_text(line)
                if parsed:
                    command.answers[(parsed[0], parsed[1])] = (parsed[2], parsed[3])
        # A run that ends before any sign's answer (the broker unreachable, a
        # usage error) published nothing: every sign is failed with its reason.
        if not command.answers and command.exit not in (0, None) and command.exit > 0 \
                and command.stderr and "killed" not in command.stderr:
            reason = command.stderr.splitlines()[-1]
            for key in command.targets:
                command.answers[key] = (verdict.FAILED, reason)


BROKER_CONF = """\
listener 1883
allow_anonymous true
# a command's small packets forwarded at once, not held for more
set_tcp_nodelay true
# the sessions, their queued commands and the retained topics survive a
# restart: the settings docs/sites.md recommends ("What a broker killed hard
# keeps"), a save after every change
persistence true
persistence_location %(dir)s/
autosave_on_changes true
autosave_interval 1
max_queued_messages 5000
persistent_client_expiration 1w
log_dest stderr
log_type error
log_type warning
log_type notice
log_type information
connection_messages true
log_timestamp false
"""


def run(args):
    sites, cuts, kill, broker, commands = make_plan(args)
    print_plan(args, sites, cuts, kill, broker, commands)
    if args.plan_only:
        return 0
    if os.geteuid() != 0:
        raise Abort("needs root for network namespaces (ip netns)")
    for tool in ("ip", "nft", "vde_switch", "wirefilter", "mosquitto", "setpriv"):
        if not shutil.which(tool):
            raise Abort("%s is not installed (scripts/install-deps --chaos)" % tool)

    lablib.remove_stale_namespaces()
    shutil.rmtree(args.workdir, ignore_errors=True)
    os.makedirs(args.workdir)
    lab = lablib.Lab(args.workdir)
    fleet = Fleet(args, lab, sites)
    cut_windows = []  # (site, start, end) in harness time
    faults = []  # (site or None for all, start, end)
    kills = []  # (site, at)
    threads = []
    started_at = clock()
    try:
        fleet.setup()
        print("chaos: %d agents online after %.1f s; signctl takes %s" %
              (len(sites), clock() - started_at,
               ", ".join(sorted(fleet.features)) or "neither --id nor --expire"))
        sys.stdout.flush()

        events = [(c.at, 1, "send", c) for c in commands]
        for site, start, length in cuts:
            events.append((start, 0, "cut", site))
            events.append((start + length, 0, "restore", site))
        if kill:
            events.append((kill[1], 0, "kill", kill[0]))
            events.append((kill[1] + kill[2], 0, "agent", kill[0]))
        if broker:
            events.append((broker[0], 0, "broker-stop", None))
            events.append((broker[0] + broker[1], 0, "broker-start", None))
        events.sort(key=lambda e: (e[0], e[1]))

        t0 = clock()
        sites_by_name = {site.name: site for site in sites}
        open_cuts = {}
        fault_start = {}
        for at, _, kind, what in events:
            delay = t0 + at - clock()
            if delay > 0:
                time.sleep(delay)
            now = clock()
            if kind == "send":
                thread = threading.Thread(target=fleet.send, args=(what,), daemon=True)
                thread.start()
                threads.append(thread)
            elif kind == "cut":
                lab.cut(fleet.site_ns[what])
                open_cuts[what] = now
                log("cut %s" % what, t0)
            elif kind == "restore":
                lab.restore(fleet.site_ns[what])
                cut_windows.append((what, open_cuts.pop(what), now))
                log("restored %s" % what, t0)
            elif kind == "kill":
                # Once the burst's third frame is on the line: the rest of it,
                # published by signctls started together, has then reached the
                # agent and waits on the line, where only the journal keeps it.
                burst = {c.text for c in commands if c.n > args.commands}
                frames = fleet.frames[(what, sites_by_name[what].signs[0].name)]
                until = clock() + 10
                while burst and clock() < until and \
                        sum(t in burst for _, t in list(frames)) < min(3, len(burst)):
                    time.sleep(0.005)
                now = clock()
                fleet.agents[what].send_signal(signal.SIGKILL)
                fleet.agents[what].proc.wait(5)
                kills.append((what, now))
                fault_start[what] = now
                log("killed %s's agent" % what, t0)
            elif kind == "agent":
                fleet.start_agent(what)
                faults.append((what, fault_start.pop(what), now))
                log("started %s's agent again" % what, t0)
            elif kind == "broker-stop":
                fleet.broker.stop(signal.SIGTERM, grace=10)
                fault_start[None] = now
                log("broker stopped", t0)
            elif kind == "broker-start":
                fleet.start_broker()
                faults.append((None, fault_start.pop(None), now))
                log("broker started again", t0)
        for site in list(open_cuts):
            lab.restore(fleet.site_ns[site])
            cut_windows.append((site, open_cuts.pop(site), clock()))

        log("last command published; waiting for the answers", t0)
        for thread in threads:
            thread.join()
        log("all answers in; settling", t0)
        settle(fleet, args.settle, args.quiet)
        log("settled", t0)
    finally:
        # A second Ctrl-C must not cut the clean-up short.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGALRM):
            signal.signal(number, signal.SIG_IGN)
        errors = lab.close()
        for e in errors:
            print("chaos: cleaning up: %s" % e, file=sys.stderr)
    return report(args, fleet, commands, cut_windows, faults, kills)


def log(text, t0):
    print("chaos: %6.1f s  %s" % (clock() - t0, text))
    sys.stdout.flush()


def frame_count(fleet):
    return sum(len(v) for v in fleet.frames.values())


def settle(fleet, limit, quiet):
    """Every site online and no new frame for `quiet` seconds, within limit."""
    until = clock() + limit
    last_count = frame_count(fleet)
    last_change = clock()
    while clock() < until:
        count = frame_count(fleet)
        if count != last_count:
            last_count, last_change = count, clock()
        if clock() - last_change >= quiet and fleet.all_online():
            return
        time.sleep(1)
    print("chaos: not settled within %d s (a site offline or frames still coming)" % limit)


def report(args, fleet, commands, cut_windows, faults, kills):
    pairs = []
    for command in commands:
        for site, sign in command.targets:
            pair = verdict.Pair(command, site, sign)
            answer = command.answers.get((site, sign))
            if answer:
                pair.outcome, pair.reason = answer
            pair.shown = [t for t, text in fleet.frames[(site, sign)] if text == command.text]
            pairs.append(pair)
    known = {c.text for c in commands}
    stray = sum(1 for v in fleet.frames.values() for _, text in v if text not in known)
    counts = verdict.judge(pairs, fleet.agent_lines, kills, time.time())
    lat = verdict.latencies(pairs, cut_windows, faults)

    reasons = {}
    for pair in pairs:
        if pair.outcome in (verdict.FAILED, verdict.PENDING):
            key = "%s: %s" % (pair.outcome, pair.reason)
            reasons[key] = reasons.get(key, 0) + 1

    print()
    print("chaos: figures (seed %d)" % args.seed)
    for key in ["pairs", "ok", "failed", "pending", "missing answers", "lost", "duplicated",
                "duplicated after a cut write", "false ok", "failed later shown",
                "pending shown later", "pending expired"]:
        print("  %-30s %d" % (key, counts[key]))
    print("  %-30s %d" % ("frames no command sent", stray))
    for cls in ("connected", "cut", "faulted"):
        if cls in lat:
            n, median, p95 = lat[cls]
            label = {"connected": "latency while connected",
                     "cut": "latency published while cut",
                     "faulted": "latency across a fault"}[cls]
            print("  %-30s median %.2f s, p95 %.2f s (%d pairs)" % (label, median, p95, n))
    if reasons:
        print("  answers other than ok:")
        for key, n in sorted(reasons.items(), key=lambda kv: -kv[1]):
            print("    %4d  %s" % (n, key))
    bad = [p for p in pairs if p.verdict]
    if bad:
        print("  pairs that break the promise (first 30 of %d):" % len(bad))
        for pair in bad[:30]:
            print("    %s %s/%s (%s): %s" % (pair.command.text, pair.site, pair.sign,
                                            pair.command.describe(), pair.verdict))
    kept = verdict.promise_kept(counts)
    print("chaos: promise %s; logs in %s" % ("kept" if kept else "BROKEN", args.workdir))
    return 0 if kept else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--workdir", default=None,
                        help="logs and state (default BUILD/chaos)")
    parser.add_argument("--sites", type=int, default=12)
    parser.add_argument("--commands", type=int, default=300)
    parser.add_argument("--duration", type=int, default=300, help="seconds of commands")
    parser.add_argument("--cuts", type=int, default=10)
    parser.add_argument("--timeout", type=int, default=30, help="signctl --timeout")
    parser.add_argument("--burst", type=int, default=20,
                        help="commands to the killed agent's sign just before the kill")
    parser.add_argument("--expire", type=int, default=120,
                        help="signctl --expire, where signctl takes it")
    parser.add_argument("--keepalive", type=int, default=0,
                        help="the agents' keepalive (default: the agent's own)")
    parser.add_argument("--settle", type=int, default=150,
                        help="at most this long for the sites to come back at the end")
    parser.add_argument("--quiet", type=int, default=15,
                        help="settled once no frame came for this long")
    parser.add_argument("--hard-timeout", type=int, default=570,
                        help="the whole run, cleaning up included, in seconds")
    parser.add_argument("--plan-only", action="store_true", help="print the plan and stop")
    parser.add_argument("--faults", default="links,cuts,kill,broker",
                        help="which faults, of links (delay and loss), cuts, kill, broker; "
                        "none for none")
    args = parser.parse_args()
    args.faults = set(args.faults.split(",")) - {"none", ""}
    unknown = args.faults - {"links", "cuts", "kill", "broker"}
    if unknown:
        parser.error("--faults: unknown %s" % ", ".join(sorted(unknown)))
    args.build = os.path.abspath(args.build)
    args.workdir = os.path.abspath(args.workdir or os.path.join(args.build, "chaos"))

    def stop(number, _frame):
        if number == signal.SIGALRM:
            raise Abort("past the hard timeout of %d s" % args.hard_timeout)
        raise Abort("stopped by signal %d" % number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGALRM):
        signal.signal(number, stop)
    # The last 30 s are the clean-up's.
    signal.alarm(max(1, args.hard_timeout - 30))
    try:
        return run(args)
    except Abort as e:
        print("chaos: aborted: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
