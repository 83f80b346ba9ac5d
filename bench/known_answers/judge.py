#!/usr/bin/python3
"""Scores the tool's `zeros --check --json` answers against the known answers of
generate.py and prints a table per family.

A system passes when the tool answered it, its normal rank is the known one, every
determined zero is matched by a distinct computed zero within its accuracy that is not
marked uncertain, every computed zero not so matched is marked uncertain (a spurious
zero, an undetermined one, or a multiple or unjudged zero that is not within 1e-3
relative), and a multiple zero's copies are either within 1e-3 relative of it or
marked. A zero of an answer with "rank_uncertain" true counts as marked; such an answer has the
right rank when the independent rank, if it gives one, is the known one.

usage: judge.py ANSWERS.jsonl RESULTS.jsonl [--label TEXT] [--require-all]
"""
import argparse
import json
import sys


def judge(answer, result):
    """(passed, reason, falsely marked determined zeros, determined zeros)."""
    determined = [z for z in answer["zeros"] if z["kind"] == "determined"]
    if "error" in result:
        return False, "error", 0, len(determined)
    # A zero the tool printed as null (an infinity or NaN) is a spurious one.
    got = [complex(float("inf") if re is None else re, 0.0 if im is None else im)
           for re, im in result["zeros"]]
    marked = list(result.get("uncertain", [False] * len(got)))
    if result.get("rank_uncertain"):
        marked = [True] * len(got)
    used = [False] * len(got)
    false_marks = 0
    ok, reason = True, ""
    # The rank is right when it is the known one and no independent rank contradicts it,
    # or when the answer says it is uncertain (and any independent rank it decided is
    # the known one).
    independent = result.get("independent_rank")
    if independent is not None and independent != answer["rank"]:
        ok, reason = False, f"independent rank {independent} for {answer['rank']}"
    elif result["rank"] != answer["rank"] and not result.get("rank_uncertain"):
        ok, reason = False, f"rank {result['rank']} for {answer['rank']}"
    # Determined zeros first, each to its nearest unused computed zero.
    for z in sorted(determined, key=lambda z: z["accuracy"]):
        want = complex(*z["z"])
        for _ in range(z["multiplicity"]):
            best = min((k for k in range(len(got)) if not used[k]),
                       key=lambda k: abs(got[k] - want), default=None)
            if best is None or abs(got[best] - want) > z["accuracy"]:
                if ok:
                    ok, reason = False, f"determined zero {want} missed"
                continue
            used[best] = True
            if marked[best]:
                false_marks += 1
                if ok:
                    ok, reason = False, f"determined zero {want} marked"
    # Multiple and unjudged zeros may stand unmarked when close.
    for z in answer["zeros"]:
        if z["kind"] not in ("multiple", "unjudged"):
            continue
        want = complex(*z["z"])
        scale = max(1.0, abs(want))
        for _ in range(z["multiplicity"]):
            best = min((k for k in range(len(got)) if not used[k]),
                       key=lambda k: abs(got[k] - want), default=None)
            if best is not None and abs(got[best] - want) <= 1e-3 * scale:
                used[best] = True
    for k in range(len(got)):
        if not used[k] and not marked[k] and ok:
            ok, reason = False, f"zero {got[k]:.6g} unmarked"
    return ok, reason, false_marks, len(determined)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("answers")
    ap.add_argument("results")
    ap.add_argument("--label", default="")
    ap.add_argument("--require-all", action="store_true",
                    help="exit with status 1 unless every system passes")
    ap.add_argument("--failures", action="store_true", help="list the failing systems")
    args = ap.parse_args()
    with open(args.answers) as f:
        answers = [json.loads(line) for line in f]
    with open(args.results) as f:
        results = [json.loads(line) for line in f]
    if len(answers) != len(results):
        sys.exit(f"{len(answers)} answers but {len(results)} results")
    families, order = {}, []
    total = passed = false_marks = determined = 0
    for k, (a, r) in enumerate(zip(answers, results)):
        ok, reason, fm, nd = judge(a, r)
        fam = a["family"]
        if fam not in families:
            families[fam] = [0, 0]
            order.append(fam)
        families[fam][0] += 1
        families[fam][1] += ok
        total += 1
        passed += ok
        false_marks += fm
        determined += nd
        if not ok and args.failures:
            print(f"  line {k + 1} ({fam}): {reason}")
    label = f" {args.label}" if args.label else ""
    print(f"{'family' + label:<30}{'systems':>8}{'passed':>8}{'rate':>8}")
    for fam in order:
        n, p = families[fam]
        print(f"{fam:<30}{n:>8}{p:>8}{100.0 * p / n:>7.1f}%")
    print(f"{'all':<30}{total:>8}{passed:>8}{100.0 * passed / max(total, 1):>7.1f}%")
    print(f"determined zeros falsely marked: {false_marks} of {determined}")
    if args.require_all and passed != total:
        sys.exit(1)


if __name__ == "__main__":
    main()
