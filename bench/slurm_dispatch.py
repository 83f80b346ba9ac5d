#!/usr/bin/python3
"""What Slurm itself adds to each array task of scripts/slurm-batch.sh: on a private
single-node cluster with 4 CPUs (started as the Slurm test starts it; needs root and
the Debian packages slurm-wlm and munge), arrays of one-line tasks, timed from
submission to the end of the last task. Usage: PELZAR=build-bench/pelzar
/usr/bin/python3 bench/slurm_dispatch.py"""
import os
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "cli"))
sys.path.insert(0, here)
import test_slurm  # noqa: E402
from tool_bench import batch_file  # noqa: E402

SCRIPT = os.path.join(here, "..", "scripts", "slurm-batch.sh")


def main():
    reason = test_slurm.missing_requirement()
    if reason or not os.environ.get("PELZAR"):
        sys.exit("slurm_dispatch.py " + (reason or "needs PELZAR, the tool"))
    test_slurm.MAX_ARRAY = 1001
    cluster = test_slurm.PrivateSlurm()
    try:
        cluster.start()
        with tempfile.TemporaryDirectory() as d:
            print(f"{'tasks':>6}{'CPUs':>6}{'seconds':>9}{'s per task and CPU':>20}")
            for tasks in (4, 40):
                path = os.path.join(d, f"in{tasks}.jsonl")
                batch_file(path, tasks)
                start = time.monotonic()
                p = cluster.slurm(["bash", SCRIPT, path, path + ".out", "--lines-per-task", "1"],
                                  extra_env={"PELZAR": os.environ["PELZAR"]})
                array = p.stdout.split()[0]
                test_slurm.wait_for("the array", lambda: cluster.slurm(["squeue", "-h", "-j", array],
                                                                       check=False).stdout.strip() == "", 600)
                took = time.monotonic() - start
                print(f"{tasks:>6}{4:>6}{took:>9.1f}{took / (tasks / 4):>20.2f}")
    finally:
        cluster.stop()


if __name__ == "__main__":
    main()
