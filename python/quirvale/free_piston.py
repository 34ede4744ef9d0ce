"""Studies of a free-piston machine: a sweep over a grid of its values and
a search for the values that give the most (or least) of one result.

    fp = quirvale.FreePistonMachine.from_file("examples/free_piston.json")
    from quirvale import free_piston
    table = free_piston.sweep(fp, {"free_piston.dashpot_damping": [300, 400, 450]},
                              friction=True)
    best = free_piston.optimise(fp, {"free_piston.dashpot_damping": (250, 480)},
                                maximise="load_power", friction=True)

Values are named as ``FreePistonMachine`` names them ("free_piston.NAME" in
SI units, the gas circuit's values as ``Machine`` names them); results as
the dict of ``FreePistonMachine.run()`` names them. A design without a
periodic state (it does not start, or a stroke closes a space) is a row
with its reason in ``status`` and NaN results, and never the optimum.
"""

from __future__ import annotations

import concurrent.futures
import itertools
import math
import os
from typing import Iterable, Mapping, Sequence

from . import _interpreter_hint, _quirvale

__all__ = ["sweep", "optimise", "RESULTS"]

# The figures of a run that a study's table holds, with their units.
RESULTS = {
    "frequency": "Hz", "displacer_amplitude": "m", "piston_amplitude": "m",
    "phase_deg": "deg", "pressure_amplitude": "Pa", "indicated_power": "W",
    "load_power": "W", "damping_power": "W", "friction_power": "W", "heat_input": "W",
    "indicated_efficiency": "-", "efficiency": "-",
}


def _pandas():
    try:
        import pandas
    except ImportError as e:
        raise ImportError(_interpreter_hint("the package pandas", e)) from e
    return pandas


def _design(machine, names, values, friction):
    """One design: the machine with `values` for `names`, run; its row."""
    m = machine.copy()
    row = {n: float(v) for n, v in zip(names, values)}
    try:
        for n, v in zip(names, values):
            m[n] = float(v)
        r = m.run(friction=friction)
    except _quirvale.Error as e:
        return {**row, "status": "failed: " + str(e), **{k: math.nan for k in RESULTS}}
    if not r["periodic"]:
        note = r["periodic_note"]
        prefix = "" if note.startswith("no periodic state") else "no periodic state: "
        return {**row, "status": prefix + note,
                **{k: math.nan for k in RESULTS}}
    return {**row, "status": "ok", **{k: float(r[k]) for k in RESULTS}}


def _run(machine, names, designs, friction, jobs):
    jobs = (os.cpu_count() or 1) if jobs is None else int(jobs)
    if jobs < 1:
        raise ValueError(f"jobs = {jobs}: a whole number of at least 1")
    # Each run releases the GIL: threads run designs side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda v: _design(machine, names, v, friction), designs))


def sweep(machine, grid: Mapping[str, Iterable[float]], *, friction: bool = False,
          jobs: int | None = None):
    """Runs every combination of the values of ``grid`` ({name: values}) on
    ``jobs`` threads (default: all processors) and returns a pandas
    DataFrame: one column per varied value, ``status`` ("ok", "no periodic
    state: ...", "failed: ..."), then the figures of ``RESULTS`` (NaN where
    there is no periodic state)."""
    names = list(grid)
    if not names:
        raise ValueError("grid: name at least one value to vary")
    axes = [list(grid[n]) for n in names]
    for n, a in zip(names, axes):
        if not a:
            raise ValueError(f"grid[{n!r}]: give at least one value")
    rows = _run(machine, names, list(itertools.product(*axes)), bool(friction), jobs)
    return _pandas().DataFrame(rows)


class FreePistonOptimum:
    """What free_piston.optimise found: machine (the best, None when no
    design had a periodic state), values ({name: value}), objective (its
    figure), results (the best design's run) and history (a DataFrame of
    every design tried, as sweep gives)."""

    def __repr__(self):
        return f"FreePistonOptimum(values={self.values}, objective={self.objective})"


def optimise(machine, vary: Mapping[str, Sequence[float]], *, maximise: str | None = None,
             minimise: str | None = None, friction: bool = False, evaluations: int = 200,
             seed: int = 1) -> FreePistonOptimum:
    """The values of ``vary`` ({name: (low, high)}) that give the most
    (``maximise``) or least (``minimise``) of one figure of ``RESULTS``,
    by SciPy's differential evolution within the bounds and about
    ``evaluations`` designs; a design without a periodic state counts as
    the worst. The same ``seed`` gives the same answer."""
    if (maximise is None) == (minimise is None):
        raise ValueError("name one figure to maximise or to minimise")
    figure = maximise if maximise is not None else minimise
    if figure not in RESULTS:
        raise ValueError(f"{figure!r}: not a figure of a free-piston run; one of "
                         + ", ".join(RESULTS))
    names = list(vary)
    bounds = []
    for n in names:
        lo, hi = (float(x) for x in vary[n])
        if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
            raise ValueError(f"vary[{n!r}] = ({lo}, {hi}): bounds are finite, low below high")
        bounds.append((lo, hi))
    if int(evaluations) < 10:
        raise ValueError(f"evaluations = {evaluations}: at least 10")
    try:
        from scipy.optimize import differential_evolution
    except ImportError as e:
        raise ImportError(_interpreter_hint("the package scipy", e)) from e
    sign = -1.0 if maximise is not None else 1.0
    history = []

    def cost(x):
        row = _design(machine, names, x, bool(friction))
        history.append(row)
        value = row[figure]
        return sign * value if row["status"] == "ok" and math.isfinite(value) else 1e30

    population = max(5, min(15, int(evaluations) // 10))
    generations = max(1, int(evaluations) // (population * len(names)) - 1)
    differential_evolution(cost, bounds, popsize=population, maxiter=generations, seed=int(seed),
                           polish=False, tol=0, init="latinhypercube")
    out = FreePistonOptimum()
    out.history = _pandas().DataFrame(history)
    ok = out.history[out.history["status"] == "ok"]
    out.machine = out.results = None
    out.values, out.objective = {}, math.nan
    if len(ok):
        best = ok[figure].idxmax() if maximise is not None else ok[figure].idxmin()
        out.values = {n: float(out.history.at[best, n]) for n in names}
        out.objective = float(out.history.at[best, figure])
        out.machine = machine.copy()
        for n, v in out.values.items():
            out.machine[n] = v
        out.results = out.machine.run(friction=bool(friction))
    return out
