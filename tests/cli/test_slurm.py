#!/usr/bin/python3
"""Runs scripts/slurm-batch.sh against a real Slurm: a private single-node cluster
(munged, slurmctld and slurmd started here, with key, state, spool, logs and sockets
in one temporary folder, on free ports), stopped by process id and removed at the end.
test_slurm.py GROUP: Usage needs no cluster, Cluster starts one.

Paths come from the environment: PELZAR (the tool) and PELZAR_SLURM_BATCH (the
script). Without root or without the Debian packages slurm-wlm and munge the Cluster
group is skipped (exit status 77), unless PELZAR_REQUIRE_SLURM=1 (CI), which makes
that a failure."""
import ctypes
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import SQUARE, random_batch, run, variant  # noqa: E402

TOOL = os.environ.get("PELZAR", "")
SCRIPT = os.environ.get("PELZAR_SLURM_BATCH", "")
MERGE = os.path.join(os.path.dirname(SCRIPT), "slurm-batch-merge.sh")
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "scontrol", "squeue", "scancel", "sinfo")
# The cluster's MaxArraySize: small, so that the refusal of too many tasks is cheap to show.
MAX_ARRAY = 16
PER_TASK = 30


def missing_requirement():
    if os.geteuid() != 0:
        return "needs root to start munged, slurmctld and slurmd"
    missing = [name for name in DAEMONS + CLIENTS if not shutil.which(name)]
    if missing:
        return "needs the Debian packages slurm-wlm and munge (missing: %s)" % ", ".join(missing)
    return None


def die_with_parent():
    """In the child before exec: the kernel sends SIGTERM when this test process dies,
    so that no daemon outlives a test that is killed (a CTest timeout)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def free_ports(count):
    socks = [socket.socket() for _ in range(count)]
    for s in socks:
        s.bind(("", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def wait_for(what, condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class PrivateSlurm:
    """munged, slurmctld and slurmd as children of this process."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pelzar-slurm.")
        self.procs = []  # (name, Popen), in start order
        self.host = socket.gethostname().split(".")[0]
        self.conf = os.path.join(self.dir, "slurm.conf")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        self.env["SLURM_CONF"] = self.conf

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def spawn(self, name, args):
        log = open(self.path("log", name + ".out"), "wb")
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                env=self.env, preexec_fn=die_with_parent)
        log.close()
        self.procs.append((name, proc))
        return proc

    def start(self):
        for sub in ("log", "state", "spool"):
            os.mkdir(self.path(sub))
        key = self.path("munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
            f.write(os.urandom(1024))  # a fresh key of this cluster's own
        sock = self.path("munge.sock")
        self.spawn("munged", ["munged", "--foreground", "--force", "--socket=" + sock, "--key-file=" + key,
                              "--pid-file=" + self.path("munged.pid"), "--seed-file=" + self.path("munged.seed"),
                              "--log-file=" + self.path("log", "munged.log")])
        wait_for("munged's socket", lambda: os.path.exists(sock), 30)
        with open(self.path("plugstack.conf"), "w"):
            pass
        # The ports were free a moment ago; another process may take one first, so try again.
        for attempt in range(3):
            self.write_conf(*free_ports(2))
            ctld = self.spawn("slurmctld", ["slurmctld", "-D", "-f", self.conf])
            slurmd = self.spawn("slurmd", ["slurmd", "-D", "-f", self.conf, "-N", self.host])
            end = time.monotonic() + 60
            while time.monotonic() < end and ctld.poll() is None and slurmd.poll() is None:
                if self.slurm(["sinfo", "-h", "-o", "%t"], check=False).stdout.strip() == "idle":
                    return
                time.sleep(0.3)
            self.stop_daemons(("slurmd", "slurmctld"))
        raise AssertionError("the Slurm daemons did not come up:\n" + self.logs())

    def write_conf(self, ctld_port, slurmd_port):
        d = self.dir
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=pelzartest
SlurmctldHost={self.host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={d}/munge.sock
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/log/slurmctld.log
SlurmdLogFile={d}/log/slurmd.log
PlugStackConfig={d}/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
ReturnToService=2
MaxArraySize={MAX_ARRAY}
KillWait=5
NodeName={self.host} NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=main Nodes={self.host} Default=YES MaxTime=INFINITE State=UP
""")

    def slurm(self, args, check=True, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=240, text=True)
        if check and p.returncode != 0:
            raise AssertionError(f"{args} exited with {p.returncode}: {p.stderr}")
        return p

    def job_field(self, job, field):
        out = self.slurm(["scontrol", "show", "job", "-o", job]).stdout
        return [re.search(r"\b%s=(\S*)" % field, line).group(1) for line in out.splitlines()]

    def wait_until_ended(self, job, timeout=120):
        live = {"PENDING", "RUNNING", "CONFIGURING", "COMPLETING", "SUSPENDED", "REQUEUED"}
        wait_for("job %s to end" % job, lambda: not live & set(self.job_field(job, "JobState")), timeout)

    def stop_daemons(self, names):
        for name, proc in self.procs:
            if name in names and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.procs = [(n, p) for n, p in self.procs if n not in names]

    def stop(self):
        """Cancels what is left, waits for the jobs to leave the node, stops the daemons
        (by process id, the last started first) and removes the folder."""
        try:
            if any(n == "slurmctld" and p.poll() is None for n, p in self.procs):
                self.slurm(["scancel", "--full", "--user=root"], check=False)
                try:
                    wait_for("the queue to empty",
                             lambda: self.slurm(["squeue", "-h"], check=False).stdout.strip() == "", 60)
                except AssertionError:
                    pass
        finally:
            self.stop_daemons(["slurmd", "slurmctld", "munged"])
            shutil.rmtree(self.dir, ignore_errors=True)

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.path("log"))):
            with open(self.path("log", name), errors="replace") as f:
                text.append(f"--- {name}\n" + "".join(f.readlines()[-30:]))
        return "\n".join(text)


def batch_lines():
    """Good lines and lines that fail (module errors, unreadable ones), on 6 tasks."""
    lines = random_batch(150, seed=17) + [SQUARE, "", '{"A": [1', variant(B="x"), variant(A=[[1, "NaN"], [0, 3]])]
    random.Random(3).shuffle(lines)
    return lines


class Cluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = PrivateSlurm()
        try:
            cls.cluster.start()
        except BaseException:
            cls.cluster.stop()
            raise
        # A space and one of sbatch's %-patterns in every path the jobs see.
        cls.work = tempfile.mkdtemp(prefix="pelzar slurm %j run.")
        cls.input = os.path.join(cls.work, "systems.jsonl")
        with open(cls.input, "w") as f:
            f.write("\n".join(batch_lines()) + "\n")
        cls.single = run(["zeros", "--batch", cls.input])

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def recipe(self, output, *args, tool=None):
        env = {"PELZAR": tool or TOOL}
        return self.cluster.slurm(["bash", SCRIPT, self.input, output] + list(args), check=False, extra_env=env)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read().decode()

    def test_array_output_equals_a_single_batch_run(self):
        rc, single_out, _ = self.single
        self.assertEqual(rc, 2)  # some lines cannot be read
        output = os.path.join(self.work, "plain.jsonl")
        p = self.recipe(output, "--lines-per-task", str(PER_TASK), "--wait")
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertRegex(p.stdout, r"^\d+ \d+\n$")
        self.assertEqual(self.read(output), single_out)
        array_id = p.stdout.split()[0]
        self.assertEqual(self.cluster.job_field(array_id, "JobState"), ["COMPLETED"] * 6)
        # The merge again, by hand: the same file and status.
        m = subprocess.run(["bash", MERGE, output + ".parts", output], stdout=subprocess.PIPE, text=True)
        self.assertEqual(m.returncode, 2, m.stdout)
        self.assertEqual(self.read(output), single_out)

    def test_cancelled_task_is_named_and_its_resubmission_completes_the_output(self):
        output = os.path.join(self.work, "cancelled.jsonl")
        # Task 2 runs a stand-in that writes half a line and sleeps until it is cancelled.
        slow = os.path.join(self.work, "slow-pelzar")
        with open(slow, "w") as f:
            f.write('#!/bin/bash\nset -euo pipefail\nprev=""\nfor a in "$@"; do\n'
                    '  if [ "$prev" = --first-line ] && [ "$a" = %d ]; then printf \'{"zeros": \'; exec sleep 120; fi\n'
                    '  prev="$a"\ndone\nexec "$PELZAR_REAL" "$@"\n' % (2 * PER_TASK + 1))
        os.chmod(slow, 0o755)
        p = self.cluster.slurm(["bash", SCRIPT, self.input, output, "--lines-per-task", str(PER_TASK)], check=False,
                               extra_env={"PELZAR": slow, "PELZAR_REAL": TOOL})
        self.assertEqual(p.returncode, 0, p.stderr)
        array_id, merge_id = p.stdout.split()
        partial = os.path.join(output + ".parts", "parts", "0000002.partial")
        wait_for("task 2 to start", lambda: os.path.exists(partial) and os.path.getsize(partial) > 0, 120)
        self.cluster.slurm(["scancel", array_id + "_2"])
        self.cluster.wait_until_ended(merge_id)
        self.assertEqual(self.cluster.job_field(array_id + "_2", "JobState"), ["CANCELLED"])
        self.assertEqual(self.cluster.job_field(merge_id, "ExitCode"), ["3:0"])
        log = self.read(os.path.join(output + ".parts", "logs", "merge-%s.log" % merge_id))
        self.assertIn("task 2 (lines 61 to 90): no complete output", log)
        self.assertIn("--lines-per-task 30 -- --array=2\n", log)
        self.assertFalse(os.path.exists(output))

        p = self.recipe(output, "--lines-per-task", str(PER_TASK), "--wait", "--", "--array=2")
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertIn("reusing the 6 shards", p.stderr)
        self.assertEqual(self.read(output), self.single[1])
        rerun = p.stdout.split()[0]
        logs = os.listdir(os.path.join(output + ".parts", "logs"))
        self.assertEqual(sorted(n for n in logs if n.startswith("task-%s_" % rerun)), ["task-%s_2.log" % rerun])

    def test_a_task_whose_tool_cannot_start_is_not_merged(self):
        output = os.path.join(self.work, "nomodule.jsonl")
        # Task 1 runs the tool without its module (as on a node that lacks it): status 2,
        # like a batch with unreadable lines, but no answers.
        broken = os.path.join(self.work, "no-module-pelzar")
        with open(broken, "w") as f:
            f.write('#!/bin/bash\nprev=""\nfor a in "$@"; do\n'
                    '  if [ "$prev" = --first-line ] && [ "$a" = %d ]; then\n'
                    '    exec "$PELZAR_REAL" --module /nonexistent/pelzarzeros.so "$@"; fi\n'
                    '  prev="$a"\ndone\nexec "$PELZAR_REAL" "$@"\n' % (PER_TASK + 1))
        os.chmod(broken, 0o755)
        p = self.cluster.slurm(["bash", SCRIPT, self.input, output, "--lines-per-task", str(PER_TASK), "--wait"],
                               check=False, extra_env={"PELZAR": broken, "PELZAR_REAL": TOOL})
        self.assertEqual(p.returncode, 3, p.stderr)
        self.assertIn("task 1 (lines 31 to 60): no complete output", p.stderr)
        self.assertIn("--lines-per-task 30 -- --array=1\n", p.stderr)
        self.assertFalse(os.path.exists(output))
        # The task's log says why; its resubmission with a tool that starts completes it.
        logs = os.path.join(output + ".parts", "logs")
        task_log = "".join(self.read(os.path.join(logs, n)) for n in os.listdir(logs) if n.endswith("_1.log"))
        self.assertIn("task 1: pelzar (status 2) answered 0 of the 30 lines 31 to 60; no output", task_log)
        p = self.recipe(output, "--lines-per-task", str(PER_TASK), "--wait", "--", "--array=1")
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertEqual(self.read(output), self.single[1])

    def test_too_many_tasks_are_refused_before_anything_is_copied(self):
        output = os.path.join(self.work, "refused.jsonl")
        p = self.recipe(output, "--lines-per-task", "3")  # 156 lines: 52 tasks
        self.assertEqual(p.returncode, 4)  # not run: distinct from a task that did not finish
        self.assertIn("52 tasks, more than this cluster's MaxArraySize (16); use --lines-per-task 10 or more",
                      p.stderr)
        self.assertFalse([n for n in os.listdir(self.work) if n.startswith("refused")])

    def test_empty_input_gives_an_empty_output(self):
        empty = os.path.join(self.work, "empty.jsonl")
        open(empty, "w").close()
        output = os.path.join(self.work, "empty-out.jsonl")
        p = self.cluster.slurm(["bash", SCRIPT, empty, output, "--wait"], check=False, extra_env={"PELZAR": TOOL})
        self.assertEqual((p.returncode, p.stdout), (0, ""), p.stderr)
        self.assertEqual(self.read(output), "")
        self.assertEqual(self.read(output), run(["zeros", "--batch", empty])[1])


class Usage(unittest.TestCase):
    """Mistakes in the command line end before Slurm is asked anything, with status 4 (the
    batch was not run), which no batch outcome shares."""

    def test_usage_errors(self):
        with tempfile.TemporaryDirectory() as d:
            good = os.path.join(d, "in.jsonl")
            with open(good, "w") as f:
                f.write(variant() + "\n")
            out = os.path.join(d, "out.jsonl")
            os.mkdir(os.path.join(d, "back\\slash"))
            cases = [([good], 4, "usage:"), ([good, out, "extra"], 4, "usage:"),
                     ([good, out, "--lines-per-task", "0"], 4, "positive whole number"),
                     ([good, out, "--lines-per-task", "1e3"], 4, "positive whole number"),
                     ([good, out, "--lines-per-task"], 4, "usage:"),
                     ([good, out, "--partition=x"], 4, "sbatch options go after --"),
                     ([os.path.join(d, "none.jsonl"), out], 4, "no such file"),
                     ([good, os.path.join(d, "no", "out.jsonl")], 4, "no such folder"),
                     ([good, os.path.join(d, "back\\slash", "out.jsonl")], 4, "a backslash in the path")]
            for args, status, message in cases:
                with self.subTest(args=args[1:]):
                    p = subprocess.run(["bash", SCRIPT] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, env=dict(os.environ, PELZAR=TOOL))
                    self.assertEqual((p.returncode, p.stdout), (status, ""), p.stderr)
                    self.assertIn(message, p.stderr)
            self.assertEqual(sorted(os.listdir(d)), ["back\\slash", "in.jsonl"])


    def test_tasks_that_did_not_answer_are_not_merged(self):
        """The task and merge scripts run by hand on a work folder: a task whose tool
        cannot start (no module: status 2, no answers) and one whose shard is shorter
        than the input says leave no part; a part short of answers is not merged."""
        task = os.path.join(os.path.dirname(SCRIPT), "slurm-batch-task.sh")
        with tempfile.TemporaryDirectory() as d:
            work = os.path.join(d, "out.jsonl.parts")
            for sub in ("shards", "parts", "logs"):
                os.makedirs(os.path.join(work, sub))
            lines = [variant() for _ in range(5)]
            shards = [lines[0:2], lines[2:4], []]  # the last shard lost its one line
            for k, shard in enumerate(shards):
                with open(os.path.join(work, "shards", "%07d.jsonl" % k), "w") as f:
                    f.write("".join(line + "\n" for line in shard))
            for name, text in (("tasks", "3"), ("lines", "5"), ("input", "in.jsonl\n5 0\n2")):
                with open(os.path.join(work, name), "w") as f:
                    f.write(text + "\n")
            statuses = []
            for k in range(3):
                env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(k))
                if k == 1:
                    env["PELZAR_MODULE"] = os.path.join(d, "no-such-module.so")
                p = subprocess.run(["bash", task, work, TOOL, "2"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env)
                statuses.append(p.returncode)
                if k:
                    self.assertIn("answered 0 of the %d lines" % (2 if k == 1 else 1), p.stderr)
            self.assertEqual(statuses, [0, 4, 4])
            self.assertEqual(sorted(os.listdir(os.path.join(work, "parts"))), ["0000000.jsonl", "0000000.rc"])
            output = os.path.join(d, "out.jsonl")
            p = subprocess.run(["bash", MERGE, work, output], stdout=subprocess.PIPE, text=True)
            self.assertEqual(p.returncode, 3, p.stdout)
            self.assertIn("task 1 (lines 3 to 4): no complete output", p.stdout)
            self.assertIn("task 2 (lines 5 to 5): no complete output", p.stdout)
            self.assertIn("--array=1,2", p.stdout)
            self.assertFalse(os.path.exists(output))
            # Parts that hold fewer answers than their lines (left by an older task script,
            # or cut short since) are named too.
            for k, count in ((1, 1), (2, 1)):
                part = os.path.join(work, "parts", "%07d" % k)
                with open(part + ".jsonl", "w") as f:
                    f.write('{"zeros": [], "rank": 1}\n' * count)
                with open(part + ".rc", "w") as f:
                    f.write("2\n")
            p = subprocess.run(["bash", MERGE, work, output], stdout=subprocess.PIPE, text=True)
            self.assertEqual(p.returncode, 3, p.stdout)
            self.assertIn("task 1 (lines 3 to 4): 1 answers for 2 lines", p.stdout)
            self.assertNotIn("task 2 (", p.stdout)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    if len(sys.argv) != 2 or not TOOL or not SCRIPT:
        sys.exit("usage: PELZAR=... PELZAR_SLURM_BATCH=... test_slurm.py GROUP")
    group = sys.argv[1]
    if group == "Cluster":
        reason = missing_requirement()
        if reason:
            if os.environ.get("PELZAR_REQUIRE_SLURM") == "1":
                sys.exit("the Slurm test " + reason + ", and PELZAR_REQUIRE_SLURM=1 forbids skipping it")
            print("skipped: the Slurm test " + reason, file=sys.stderr)
            sys.exit(77)
    suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
