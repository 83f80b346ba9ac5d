#!/usr/bin/python3
"""Prints a Google Benchmark JSON file as a table, pairing Subject/module/size with
Subject/reference/size and giving their ratio; also lists the BLAS/LAPACK shared
objects the program had loaded (reported in its context as "blas_libraries")."""
import json
import sys


def main(path):
    with open(path) as f:
        data = json.load(f)
    ctx = data.get("context", {})
    if "blas_libraries" in ctx:
        print("loaded:", ctx["blas_libraries"])
    rows = {}
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        parts = [x for x in b["name"].split("/") if x not in ("real_time", "process_time")]
        if len(parts) >= 3 and parts[1] in ("module", "reference"):
            key = (parts[0], "/".join(parts[2:]))
            variant = parts[1]
        else:
            key = (parts[0], "/".join(parts[1:]))
            variant = "module"
        if key not in rows:
            rows[key] = {}
            order.append(key)
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        rows[key][variant] = b["real_time"] * unit
    print(f"{'case':<28}{'size':>10}{'module us':>14}{'reference us':>15}{'ratio':>9}")
    for key in order:
        r = rows[key]
        mod, ref = r.get("module"), r.get("reference")
        ratio = f"{mod / ref:9.3f}" if mod and ref else " " * 9
        fmt = lambda x: f"{x:14.1f}" if x is not None else " " * 14
        print(f"{key[0]:<28}{key[1]:>10}{fmt(mod)}{fmt(ref):>15}{ratio}")


if __name__ == "__main__":
    main(sys.argv[1])
