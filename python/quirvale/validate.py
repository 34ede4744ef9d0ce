"""A machine file against measured operating points of the real machine.

    python3 -m quirvale.validate validation/gpu3/measured.csv \\
        --machine validation/gpu3/gpu3.in --out DIR

runs every measured point with the models "AD" and "CHT" (flow friction on,
repeated until |dP/P| < 1e-6) and writes DIR/validation.csv (predicted shaft
power, measured brake power, their ratio, and the same for the efficiency
where it was measured) and DIR/validation.png (predicted against measured
with the 1:1 line; power over speed per gas and mean pressure).

The measured file is a CSV with one row per point and the columns
gas (helium, hydrogen, argon, nitrogen or air), mean_pressure_MPa, speed_rpm
(empty: not given by the source; the point is listed, not run),
heater_temperature_C, brake_power_W, heat_input_W (may be empty),
efficiency (may be empty) and source. Each point sets, on a copy of the
machine: mean_pressure, buffer_pressure (= mean pressure), speed, gas, and
both heater.temperature and expansion_space.temperature to the heater
temperature (the measured heater-tube gas temperature stands for the
heater gas and the expansion-space wall).
"""

from __future__ import annotations

import argparse
import csv
import math
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import quirvale

GAS_CODES = {"helium": 1, "he": 1, "argon": 2, "ar": 2, "hydrogen": 3, "h2": 3,
             "nitrogen": 4, "n2": 4, "air": 5}
GAS_NAMES = {1: "helium", 2: "argon", 3: "hydrogen", 4: "nitrogen", 5: "air"}
REQUIRED = ["gas", "mean_pressure_MPa", "speed_rpm", "heater_temperature_C", "brake_power_W",
            "source"]
OPTIONAL = ["heat_input_W", "efficiency"]
MODELS = ("AD", "CHT")
CONVERGE = 1e-6


class MeasuredFileError(ValueError):
    """A measured file that cannot be used; the message names the file, the
    line, the column, the value and the rule."""


@dataclass
class Point:
    line: int
    gas: str
    gas_code: int
    mean_pressure: float  # MPa
    speed: float | None  # rpm; None: not given by the source
    heater_temperature: float  # C
    brake_power: float  # W
    heat_input: float | None  # W
    efficiency: float | None  # -
    source: str

    @property
    def runnable(self) -> bool:
        return self.speed is not None

    def label(self) -> str:
        speed = "speed ?" if self.speed is None else f"{self.speed:g} rpm"
        return f"{self.gas} {self.mean_pressure:g} MPa {speed}"


def _number(path, line, column, text, rule, test, optional=False):
    text = (text or "").strip()
    if text == "":
        if optional:
            return None
        raise MeasuredFileError(f"{path}: line {line}: column '{column}' is empty: {rule}")
    try:
        value = float(text)
    except ValueError:
        raise MeasuredFileError(
            f"{path}: line {line}: column '{column}' = '{text}' is not a number: {rule}") from None
    if not math.isfinite(value) or not test(value):
        raise MeasuredFileError(f"{path}: line {line}: column '{column}' = {text}: {rule}")
    return value


def read_measured(path: str) -> list[Point]:
    """The points of a measured file; raises MeasuredFileError naming the
    column, the value and the rule for a missing column or an impossible
    value."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        header = [h.strip() for h in (reader.fieldnames or [])]
        missing = [c for c in REQUIRED if c not in header]
        if missing:
            raise MeasuredFileError(
                f"{path}: missing column(s) {', '.join(repr(c) for c in missing)}: "
                f"the header must hold {', '.join(REQUIRED)} (optional: {', '.join(OPTIONAL)})")
        reader.fieldnames = header
        points = []
        for row in reader:
            line = reader.line_num
            if all((v or "").strip() == "" for k, v in row.items() if k is not None):
                continue
            gas = (row["gas"] or "").strip()
            if gas.lower() not in GAS_CODES:
                raise MeasuredFileError(
                    f"{path}: line {line}: column 'gas' = '{gas}': must be one of "
                    "helium, hydrogen, argon, nitrogen, air (or He, H2, Ar, N2)")
            code = GAS_CODES[gas.lower()]
            pressure = _number(path, line, "mean_pressure_MPa", row["mean_pressure_MPa"],
                               "must be above 0 MPa", lambda v: v > 0)
            speed = _number(path, line, "speed_rpm", row["speed_rpm"],
                            "must be above 0 rpm (or empty when the source gives none)",
                            lambda v: v > 0, optional=True)
            heater = _number(path, line, "heater_temperature_C", row["heater_temperature_C"],
                             "must be above -273.15 C", lambda v: v > -273.15)
            power = _number(path, line, "brake_power_W", row["brake_power_W"],
                            "must be above 0 W", lambda v: v > 0)
            heat = _number(path, line, "heat_input_W", row.get("heat_input_W"),
                           "must be above 0 W (or empty)", lambda v: v > 0, optional=True)
            eff = _number(path, line, "efficiency", row.get("efficiency"),
                          "must lie between 0 and 1 (or empty)", lambda v: 0 < v < 1,
                          optional=True)
            source = (row["source"] or "").strip()
            if not source:
                raise MeasuredFileError(
                    f"{path}: line {line}: column 'source' is empty: every point needs its source")
            points.append(Point(line, GAS_NAMES[code], code, pressure, speed, heater, power,
                                heat, eff, source))
    if not points:
        raise MeasuredFileError(f"{path}: no measured point")
    return points


def point_machine(machine: quirvale.Machine, point: Point) -> quirvale.Machine:
    """A copy of ``machine`` set to the operating point of ``point``."""
    m = machine.copy()
    m["mean_pressure"] = point.mean_pressure
    m["buffer_pressure"] = point.mean_pressure
    m["speed"] = point.speed
    m["gas"] = point.gas_code
    m["heater.temperature"] = point.heater_temperature
    m["expansion_space.temperature"] = point.heater_temperature
    return m


def operating_locations(machine, point):
    """(line, column) of every value that point_machine sets for a point:
    a value that --set or --fit would change in vain."""
    return {machine.location(n) for n, _ in point_machine(machine, point).changes}


def simulate_point(machine, point, model, converge=CONVERGE):
    """One simulation of ``point`` (friction on): quirvale.Results."""
    return quirvale.simulate(point_machine(machine, point), model=model, friction=True,
                             converge=converge)


def run_points(machine, points, models=MODELS, converge=CONVERGE, jobs=None):
    """Results of every runnable point and model: {(index, model): Results}.
    Threads run the machines in parallel (simulate releases the GIL)."""
    tasks = [(i, model) for i, p in enumerate(points) if p.runnable for model in models]
    jobs = quirvale._quirvale._jobs(jobs)
    def one(task):
        # A point that cannot be simulated is a row with its message.
        try:
            return simulate_point(machine, points[task[0]], task[1], converge)
        except quirvale.Error as e:
            return e

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        return dict(zip(tasks, pool.map(one, tasks)))


TABLE_COLUMNS = ["gas", "mean_pressure_MPa", "speed_rpm", "heater_temperature_C", "model",
                 "shaft_power_W", "brake_power_W", "power_ratio", "predicted_efficiency",
                 "measured_efficiency", "efficiency_ratio", "converged", "status", "source"]


def table_rows(points, results, models=MODELS):
    """The rows of the validation table (dicts keyed by TABLE_COLUMNS)."""
    rows = []
    for i, p in enumerate(points):
        for model in models:
            row = {"gas": p.gas, "mean_pressure_MPa": p.mean_pressure,
                   "speed_rpm": p.speed, "heater_temperature_C": p.heater_temperature,
                   "model": model, "brake_power_W": p.brake_power,
                   "measured_efficiency": p.efficiency, "source": p.source,
                   "shaft_power_W": None, "power_ratio": None, "predicted_efficiency": None,
                   "efficiency_ratio": None, "converged": None}
            r = results.get((i, model))
            if r is None:
                row["status"] = "not run: speed not given by the source"
            elif isinstance(r, quirvale.Error):
                row["status"] = f"failed: {r}"
            else:
                row["status"] = "ok"
                row["converged"] = bool(r.converged)
                row["shaft_power_W"] = r.shaft_power
                row["power_ratio"] = r.shaft_power / p.brake_power
                eff = r.efficiency["net2"]
                row["predicted_efficiency"] = eff
                if p.efficiency is not None and eff is not None and math.isfinite(eff):
                    row["efficiency_ratio"] = eff / p.efficiency
            rows.append(row)
    return rows


def write_table(rows, path):
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=TABLE_COLUMNS)
        w.writeheader()
        for row in rows:
            w.writerow({k: ("" if v is None else (f"{v:.6g}" if isinstance(v, float) else v))
                        for k, v in row.items()})


def speed_curves(machine, points, model="AD", converge=CONVERGE, speeds=None, jobs=None):
    """Predicted shaft power over speed for every (gas, mean pressure, heater
    temperature) of the points: {(gas, MPa, C): (speeds, powers)}."""
    speeds = list(speeds or range(1000, 3501, 500))
    groups = sorted({(p.gas, p.gas_code, p.mean_pressure, p.heater_temperature)
                     for p in points})
    curves = {}
    for gas, code, pressure, heater in groups:
        m = machine.copy()
        m["gas"] = code
        m["heater.temperature"] = heater
        m["expansion_space.temperature"] = heater
        frame = quirvale.sweep(m, {"speed": speeds, "mean_pressure": [pressure]},
                               ties={"buffer_pressure": "mean_pressure"}, model=model,
                               friction=True, converge=converge, jobs=jobs)
        curves[(gas, pressure, heater)] = (list(frame["speed_rpm"]), list(frame["Wm_W"]))
    return curves


def plot(rows, points, curves, path, title="", calibrated=None):
    """The figure: predicted against measured power (1:1 line), and power
    over speed per gas and mean pressure."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(12, 5))
    markers = {"AD": "o", "CHT": "s", "calibrated": "^"}
    allv = []
    series = [(model, [r for r in rows if r["model"] == model and r["shaft_power_W"] is not None])
              for model in dict.fromkeys(r["model"] for r in rows)]
    if calibrated:
        series.append(("calibrated", calibrated))
    for model, sel in series:
        x = [r["brake_power_W"] / 1000 for r in sel]
        y = [r["shaft_power_W"] / 1000 for r in sel]
        allv += x + y
        ax1.scatter(x, y, marker=markers.get(model, "o"), label=model, s=50)
        for r, xi, yi in zip(sel, x, y):
            ax1.annotate(f"{r['gas'][:2]} {r['mean_pressure_MPa']:g}/{r['speed_rpm']:g}",
                         (xi, yi), fontsize=7, xytext=(4, 4), textcoords="offset points")
    top = max(allv + [1.0]) * 1.1
    ax1.plot([0, top], [0, top], "k-", lw=0.8, label="1:1")
    ax1.plot([0, top], [0, 1.15 * top], "k:", lw=0.6, label="+/-15 %")
    ax1.plot([0, top], [0, 0.85 * top], "k:", lw=0.6)
    ax1.set_xlim(0, top)
    ax1.set_ylim(0, top)
    ax1.set_xlabel("measured brake power [kW]")
    ax1.set_ylabel("predicted shaft power [kW]")
    ax1.set_title("predicted against measured")
    ax1.legend(fontsize=8)
    ax1.grid(alpha=0.3)

    colours = {}
    for (gas, pressure, heater), (s, w) in sorted(curves.items()):
        key = (gas, pressure)
        line, = ax2.plot(s, [v / 1000 for v in w], "-",
                         label=f"{gas} {pressure:g} MPa, AD predicted")
        colours[key] = line.get_color()
    for p in points:
        if not p.runnable:
            continue
        ax2.plot([p.speed], [p.brake_power / 1000], "o", mfc="none", ms=9,
                 color=colours.get((p.gas, p.mean_pressure), "k"))
    ax2.plot([], [], "ko", mfc="none", label="measured brake power")
    ax2.set_xlabel("speed [rpm]")
    ax2.set_ylabel("power [kW]")
    ax2.set_title("power over speed per gas and mean pressure")
    ax2.legend(fontsize=8)
    ax2.grid(alpha=0.3)
    if title:
        fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def validate(measured, machine_path, out, models=MODELS, converge=CONVERGE, jobs=None,
             figure=True, sets=()):
    """Runs every point; writes OUT/validation.csv and OUT/validation.png;
    returns the table rows."""
    points = read_measured(measured)
    machine = quirvale.Machine.from_file(machine_path)
    for name, value in sets:
        if points and machine.location(name) in operating_locations(machine, points[0]):
            raise quirvale.Error(f"--set {name}: every measured point sets {name} to its own "
                                 "operating point, so the value would be ignored")
        machine[name] = value
    os.makedirs(out, exist_ok=True)
    results = run_points(machine, points, models, converge, jobs)
    rows = table_rows(points, results, models)
    write_table(rows, os.path.join(out, "validation.csv"))
    if figure:
        curves = speed_curves(machine, points, converge=converge, jobs=jobs)
        plot(rows, points, curves, os.path.join(out, "validation.png"),
             title=f"{os.path.basename(machine_path)} against {os.path.basename(measured)}")
    return rows


def parse_sets(items):
    sets = []
    for item in items or []:
        name, _, value = item.partition("=")
        if not _:
            raise SystemExit(f"--set {item}: write NAME=VALUE")
        sets.append((name.strip(), float(value)))
    return sets


def print_rows(rows, file=sys.stdout):
    print(f"{'point':34s} {'model':5s} {'shaft W':>9s} {'brake W':>9s} {'ratio':>6s}", file=file)
    for r in rows:
        speed = "?" if r["speed_rpm"] is None else f"{r['speed_rpm']:g}"
        label = f"{r['gas']} {r['mean_pressure_MPa']:g} MPa {speed} rpm"
        if r["shaft_power_W"] is None:
            print(f"{label:34s} {r['model']:5s} {r['status']}", file=file)
        else:
            print(f"{label:34s} {r['model']:5s} {r['shaft_power_W']:9.0f} "
                  f"{r['brake_power_W']:9.0f} {r['power_ratio']:6.2f}", file=file)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python3 -m quirvale.validate", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("measured", help="CSV of measured points")
    ap.add_argument("--machine", required=True, help="machine data file (*.in)")
    ap.add_argument("--out", required=True, help="folder of validation.csv and validation.png")
    ap.add_argument("--models", default="AD,CHT", help="comma-separated models (default AD,CHT)")
    ap.add_argument("--converge", type=float, default=CONVERGE)
    ap.add_argument("--jobs", type=int, default=None)
    ap.add_argument("--set", action="append", metavar="NAME=VALUE",
                    help="change a named value of the machine for every point")
    ap.add_argument("--no-plot", action="store_true")
    a = ap.parse_args(argv)
    try:
        rows = validate(a.measured, a.machine, a.out, tuple(a.models.split(",")), a.converge,
                        a.jobs, not a.no_plot, parse_sets(a.set))
    except (MeasuredFileError, quirvale.Error, OSError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    print_rows(rows)
    print(f"wrote {os.path.join(a.out, 'validation.csv')}"
          + ("" if a.no_plot else f" and {os.path.join(a.out, 'validation.png')}"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
