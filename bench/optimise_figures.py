#!/usr/bin/python3
"""The two figures of the optimiser, measured with the real program.

1. The most shaft power of the alpha example over the phase of piston 2,
   the speed and the mean pressure (buffer pressure tied), "AD" with
   friction converged to 1e-6: the optimiser's optimum and its wall time,
   against the best design of a coarse grid refined by a fine grid around
   its best point (the "true" optimum).
2. Shaft power against net efficiency, two objectives, 5000 evaluations:
   wall time, and how many designs of a 5000-design Latin hypercube sweep
   of the same space no design of the front dominates (weakly: at least as
   much power and efficiency).

    /usr/bin/python3 bench/optimise_figures.py build/quirvale [--jobs 2]
"""
import argparse
import csv
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SPACE = {"piston2.phase": (60.0, 120.0), "speed": (1000.0, 6000.0), "mean_pressure": (2.0, 10.0)}
CPU = {}
COMMON = ["--tie", "buffer_pressure=mean_pressure", "--friction", "--converge", "1e-6",
          "--no-plot"]


def run(exe, args, cwd):
    """Runs the program; returns its wall time and its output. Its CPU time
    (user + system, all threads) goes into CPU[args[0]] too: on a machine
    shared with other work, wall time / CPU time tells how much it waited."""
    start = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run([exe] + args, cwd=cwd, capture_output=True, text=True)
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU[args[0]] = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode not in (0, 1):
        sys.exit(f"{' '.join(args)}: status {done.returncode}\n{done.stdout}{done.stderr}")
    return seconds, done.stdout


def rows(path):
    with open(path) as f:
        return [r for r in csv.DictReader(f) if r["status"] == "ok"]


def grid(exe, cwd, jobs, axes, table):
    args = ["sweep", "alpha.in", "--jobs", str(jobs), "--table", table] + COMMON
    for name, (lo, hi, step) in axes.items():
        args += ["--set", f"{name}={lo}:{hi}:{step}"]
    seconds, _ = run(exe, args, cwd)
    best = max(rows(os.path.join(cwd, table)), key=lambda r: float(r["Wm_W"]))
    return seconds, best


def figure_one(exe, cwd, jobs):
    args = ["optimise", "alpha.in", "--maximise", "shaft_power", "--jobs", str(jobs),
            "--out", "power"] + COMMON
    for name, (lo, hi) in SPACE.items():
        args += ["--vary", f"{name}={lo}:{hi}"]
    seconds, out = run(exe, args, cwd)
    cpu = CPU["optimise"]
    found = float(out.split("max shaft_power")[1].split()[0])
    evaluations = out.split("method ")[1].split(",")[1].strip()
    # The true optimum: a coarse grid, then a fine one around its best.
    coarse_s, best = grid(exe, cwd, jobs, {"piston2.phase": (60, 120, 4), "speed": (1000, 6000, 250),
                                           "mean_pressure": (2, 10, 1)}, "coarse.csv")
    c = {k: float(best[h]) for k, h in (("piston2.phase", "piston2.phase_deg"),
                                         ("speed", "speed_rpm"),
                                         ("mean_pressure", "mean_pressure_MPa"))}

    def around(name, half, step):
        lo, hi = SPACE[name]
        a, b = max(lo, c[name] - half), min(hi, c[name] + half)
        return (round(a, 6), round(b, 6), step)
    fine_s, fine = grid(exe, cwd, jobs, {"piston2.phase": around("piston2.phase", 4, 0.5),
                                         "speed": around("speed", 250, 25),
                                         "mean_pressure": around("mean_pressure", 1, 0.1)},
                        "fine.csv")
    true = max(float(fine["Wm_W"]), found)
    print(f"1. most shaft power: optimiser {found:.3f} W in {seconds:.2f} s "
          f"(CPU {cpu:.2f} s, {evaluations}); "
          f"fine grid {float(fine['Wm_W']):.3f} W at phase {fine['piston2.phase_deg']}, "
          f"speed {fine['speed_rpm']}, pressure {fine['mean_pressure_MPa']} "
          f"(grids {coarse_s + fine_s:.0f} s); gap {100 * (true - found) / true:.3f} %")


def figure_two(exe, cwd, jobs):
    args = ["optimise", "alpha.in", "--maximise", "shaft_power", "--maximise", "efficiency.net2",
            "--evaluations", "5000", "--jobs", str(jobs), "--out", "front"] + COMMON
    for name, (lo, hi) in SPACE.items():
        args += ["--vary", f"{name}={lo}:{hi}"]
    seconds, out = run(exe, args, cwd)
    cpu = CPU["optimise"]
    front = [(float(r["Wm_W"]), float(r["EFF_net2"])) for r in rows(os.path.join(cwd, "front-pareto.csv"))]
    sweep = ["sweep", "alpha.in", "--samples", "5000", "--jobs", str(jobs), "--table", "lhs.csv"]
    for name, (lo, hi) in SPACE.items():
        sweep += ["--set", f"{name}={lo}:{hi}"]
    sweep_s, _ = run(exe, sweep + COMMON, cwd)
    sweep_cpu = CPU["sweep"]
    designs = [(float(r["Wm_W"]), float(r["EFF_net2"] or "nan")) for r in rows(os.path.join(cwd, "lhs.csv"))]
    undominated = [d for d in designs
                   if not any(p[0] >= d[0] and p[1] >= d[1] for p in front)]
    print(f"2. power against net efficiency: {seconds:.2f} s (CPU {cpu:.2f} s) for 5000 "
          f"evaluations, "
          f"{len(front)} designs on the front; {len(undominated)} of {len(designs)} designs of "
          f"a 5000-design Latin hypercube sweep ({sweep_s:.1f} s, CPU {sweep_cpu:.1f} s) not "
          f"dominated by the front")
    for d in undominated[:5]:
        print(f"   not dominated: {d[0]:.2f} W, {d[1]:.5f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", choices=["1", "2"])
    a = parser.parse_args()
    exe = os.path.abspath(a.exe)
    cwd = tempfile.mkdtemp(prefix="quirvale_optimise_bench_")
    try:
        shutil.copy(os.path.join(HERE, "..", "examples", "alpha.in"), cwd)
        if a.only in (None, "1"):
            figure_one(exe, cwd, a.jobs)
        if a.only in (None, "2"):
            figure_two(exe, cwd, a.jobs)
    finally:
        shutil.rmtree(cwd)


if __name__ == "__main__":
    main()
