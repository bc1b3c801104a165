"""The bench the fleet runs on: network namespaces joined by vde2 switches
with a wirefilter on each site's link, nftables for loss and cuts, and the
processes started in them.

Everything made here is recorded as it is made and undone by close(), in
the reverse order, whatever happened in between. Each process is started
with setpriv --pdeathsig KILL, so that it dies with the harness even when
the harness itself is killed outright and close() never runs.
"""

import os
import re
import signal
import shutil
import subprocess
import threading
import time

# One prefix per run (the harness's pid), so that a run never touches
# another's namespaces and a dead run's leftovers can be told apart.
NS_PREFIX = "chaos"
NS_PATTERN = re.compile(r"^chaos(\d+)-")

# The namespace side of each link.
TAP = "tap0"


def clock():
    return time.monotonic()


def run(argv, check=True, inp=None):
    done = subprocess.run(argv, input=inp, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(argv), done.returncode,
                                                 done.stderr.strip()))
    return done


def remove_stale_namespaces():
    """Namespaces left by a run whose process is gone (killed with SIGKILL)."""
    listing = run(["ip", "netns", "list"], check=False).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        match = NS_PATTERN.match(name)
        if not match:
            continue
        pid = int(match.group(1))
        if pid == os.getpid() or os.path.exists("/proc/%d" % pid):
            continue
        run(["ip", "netns", "delete", name], check=False)


class Process:
    """A child with its output read line by line, each line stamped with the
    harness's clock as it arrives."""

    def __init__(self, name, argv, log_path, on_line=None, env=None, stdout_to_log=True):
        self.name = name
        self.argv = argv
        self.lines = []  # (time, text)
        self.on_line = on_line
        self._log = open(log_path, "a", buffering=1)
        self._log.write("# %.3f start: %s\n" % (clock(), " ".join(argv)))
        self.proc = subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "--"] + argv,
            # Kept open and never written: vde_switch ends at the end of its input.
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if stdout_to_log else subprocess.DEVNULL,
            text=True, errors="replace", bufsize=1, env=env, process_group=0)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for text in self.proc.stdout:
            now = clock()
            text = text.rstrip("\n")
            self.lines.append((now, text))
            self._log.write("%.3f %s\n" % (now, text))
            if self.on_line:
                self.on_line(now, text)

    def wait_line(self, pattern, timeout):
        """The first line matching pattern, waited for up to timeout."""
        rx = re.compile(pattern)
        until = clock() + timeout
        seen = 0
        while clock() < until:
            while seen < len(self.lines):
                match = rx.search(self.lines[seen][1])
                seen += 1
                if match:
                    return match
            if self.proc.poll() is not None and seen >= len(self.lines):
                break
            time.sleep(0.02)
        raise RuntimeError("%s: no line matching %r within %ss" % (self.name, pattern, timeout))

    def alive(self):
        return self.proc.poll() is None

    def send_signal(self, number):
        if self.alive():
            try:
                os.kill(self.proc.pid, number)
            except ProcessLookupError:
                pass

    def stop(self, number=signal.SIGTERM, grace=5.0):
        """Ends the child (number, then SIGKILL after grace) and its group."""
        self.send_signal(number)
        try:
            self.proc.wait(grace)
        except subprocess.TimeoutExpired:
            self.send_signal(signal.SIGKILL)
            self.proc.wait(5)
        # Whatever it started in its own group goes with it.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self._reader.join(2)
        self._log.write("# %.3f exit %s\n" % (clock(), self.proc.returncode))
        return self.proc.returncode

    def close_log(self):
        self._log.close()


class Lab:
    def __init__(self, workdir):
        self.workdir = workdir
        self.tag = "%s%d" % (NS_PREFIX, os.getpid())
        self.namespaces = []
        self.processes = []
        self.vde_dir = os.path.join(workdir, "vde")
        os.makedirs(self.vde_dir, exist_ok=True)

    # -- namespaces -----------------------------------------------------
    def namespace(self, short):
        name = "%s-%s" % (self.tag, short)
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)
        self.ns_run(name, ["ip", "link", "set", "lo", "up"])
        return name

    def ns_run(self, ns, argv, check=True, inp=None):
        return run(["ip", "netns", "exec", ns] + argv, check=check, inp=inp)

    def ns_argv(self, ns, argv):
        return ["ip", "netns", "exec", ns] + argv

    # -- processes ------------------------------------------------------
    def start(self, name, argv, ns=None, on_line=None, env=None, log=None):
        full = self.ns_argv(ns, argv) if ns else argv
        log_path = log or os.path.join(self.workdir, name + ".log")
        process = Process(name, full, log_path, on_line=on_line, env=env)
        self.processes.append(process)
        return process

    # -- vde links ------------------------------------------------------
    def switch(self, short, ns, address):
        """A switch in ns whose own TAP there has address (CIDR) and is up."""
        sock = os.path.join(self.vde_dir, short)
        self.start("vde-switch-" + short, ["vde_switch", "-s", sock, "-n", "64", "-t", TAP],
                   ns=ns, log=os.path.join(self.workdir, "vde.log"))
        wait_path(os.path.join(sock, "ctl"), 5)
        until = clock() + 5
        while self.ns_run(ns, ["ip", "link", "show", TAP], check=False).returncode != 0:
            if clock() > until:
                raise RuntimeError("%s: %s did not appear" % (ns, TAP))
            time.sleep(0.02)
        self.ns_run(ns, ["ip", "addr", "add", address, "dev", TAP])
        self.ns_run(ns, ["ip", "link", "set", TAP, "up"])
        return sock

    def wire(self, short, left_sock, right_sock, delay_ms):
        """A wirefilter between two switches, delay_ms each way."""
        mgmt = os.path.join(self.vde_dir, short + ".mgmt")
        self.start("wirefilter-" + short,
                   ["wirefilter", "-v", "%s:%s" % (left_sock, right_sock), "-d", str(delay_ms),
                    "-M", mgmt],
                   log=os.path.join(self.workdir, "vde.log"))
        wait_path(mgmt, 5)

    # -- nftables: loss and cuts on the namespace's link ------------------
    def nft_setup(self, ns, loss_percent):
        rules = """
table inet chaos {
  chain cut {
  }
  chain in {
    type filter hook input priority 0; policy accept;
    iifname "%(tap)s" jump cut
    iifname "%(tap)s" numgen random mod 100 < %(loss)d drop
  }
  chain out {
    type filter hook output priority 0; policy accept;
    oifname "%(tap)s" jump cut
    oifname "%(tap)s" numgen random mod 100 < %(loss)d drop
  }
}
""" % {"tap": TAP, "loss": loss_percent}
        self.ns_run(ns, ["nft", "-f", "-"], inp=rules)

    def cut(self, ns):
        self.ns_run(ns, ["nft", "add", "rule", "inet", "chaos", "cut", "drop"])

    def restore(self, ns):
        self.ns_run(ns, ["nft", "flush", "chain", "inet", "chaos", "cut"])

    # -- the end --------------------------------------------------------
    def close(self):
        errors = []
        for process in reversed(self.processes):
            try:
                process.stop(signal.SIGTERM, grace=3.0)
            except Exception as e:  # keep cleaning whatever fails
                errors.append("%s: %s" % (process.name, e))
        for process in self.processes:
            try:
                process.close_log()
            except Exception:
                pass
        for ns in reversed(self.namespaces):
            self.ns_run(ns, ["nft", "delete", "table", "inet", "chaos"], check=False)
            done = run(["ip", "netns", "delete", ns], check=False)
            if done.returncode != 0:
                errors.append("%s: %s" % (ns, done.stderr.strip()))
        self.namespaces = []
        shutil.rmtree(self.vde_dir, ignore_errors=True)
        return errors


def wait_path(path, timeout):
    until = clock() + timeout
    while not os.path.exists(path):
        if clock() > until:
            raise RuntimeError("%s did not appear within %ss" % (path, timeout))
        time.sleep(0.02)
