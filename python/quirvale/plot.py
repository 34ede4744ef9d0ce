"""Engineering plots of quirvale results, in real units.

Every function takes a ``quirvale.Results``, the dict of ``Results.to_dict()``
or the JSON object of ``quirvale run --json`` (sweep plots take the DataFrame
of ``quirvale.sweep`` or a sweep table read with pandas), and returns a
matplotlib Figure on a white background; ``fig.savefig("f.png")`` writes it.

    /usr/bin/python3 -m quirvale.plot RESULT.json -o FIG.png

draws the summary (P-V diagram, pressure, gas temperatures and mass flows
over crank angle, energy balance) of a ``quirvale run --json`` file.
"""

from __future__ import annotations

import argparse
import json
import os
import stat
import sys

from . import _interpreter_hint

try:
    import numpy as np
    from matplotlib.figure import Figure
except ImportError as _e:
    raise ImportError(_interpreter_hint("numpy or matplotlib", _e)) from _e

__all__ = ["pv_diagram", "pressure", "temperatures", "mass_flows", "crank_angle_plots",
           "energy_balance", "summary", "sweep_lines", "sweep_contour", "label",
           "free_piston_motion", "free_piston_phasors"]

_SPACE_NAMES = {"aE": "aE (expansion)", "aC": "aC (compression)", "p": "p (connecting)",
                "bC": "bC (compression, b side)", "bE": "bE (expansion, b side)"}

# Headings of the sweep table's results, as axis labels.
_RESULT_LABELS = {
    "Wnl_W": "Indicated power without losses [W]",
    "Wf_W": "Indicated power with flow friction [W]",
    "Wm_W": "Shaft power [W]",
    "Qh_nl_W": "Heat input, hot end, nl [W]",
    "Qh_1_W": "Heat input, hot end, level 1 [W]",
    "Qh_2_W": "Heat input, hot end, level 2 [W]",
    "Qc_nl_W": "Heat, cold end, nl [W]",
    "Qc_1_W": "Heat, cold end, level 1 [W]",
    "Qc_2_W": "Heat, cold end, level 2 [W]",
    "revolutions": "Revolutions [-]",
    "dP/P": "dP/P [-]",
    "energy_balance": "Energy balance, fraction of the work [-]",
}
_LEVELS = {"nl": "nl", "int": "int", "ind": "ind", "net0": "net0", "net1": "net1",
           "net2": "net2"}
_UNITS = {"MPa", "rpm", "cm", "C", "deg", "cm3", "cm2", "J", "um", "W_mK", "W_mK2", "per_inch"}
_UNIT_TEXT = {"C": "°C", "cm3": "cm³", "cm2": "cm²", "um": "µm", "W_mK": "W/(m K)",
              "W_mK2": "W/(m K²)", "per_inch": "1/inch"}


def label(heading: str) -> str:
    """An axis label with its unit for a column of the sweep table:
    "speed_rpm" -> "speed [rpm]", "EFF_net2" -> "Efficiency net2 [-]"."""
    if heading in _RESULT_LABELS:
        return _RESULT_LABELS[heading]
    for prefix, text in (("EFF_", "Efficiency"), ("COPc_", "COP cooling"),
                         ("COPh_", "COP heating")):
        if heading.startswith(prefix) and heading[len(prefix):] in _LEVELS:
            return f"{text} {heading[len(prefix):]} [-]"
    for unit in sorted(_UNITS, key=len, reverse=True):
        if heading.endswith("_" + unit):
            return f"{heading[:-len(unit) - 1]} [{_UNIT_TEXT.get(unit, unit)}]"
    return f"{heading} [-]"


def _data(r) -> dict:
    """The figures of a Results, its dict or a run --json object, in one form."""
    if hasattr(r, "to_dict"):
        r = r.to_dict()
    d = dict(r)
    if "space_names" not in d:
        d["space_names"] = [s["name"] for s in d["spaces"]]
    for key in ("crank_angle", "pressure", "temperature", "volume", "mass_flow"):
        d[key] = np.asarray(d[key], dtype=float)
    for key in ("heat_input", "heat_ambient", "heat_cold"):
        h = d[key]
        d[key] = {"nl": h["nl"], "1": h.get("1", h.get("level1")), "2": h.get("2", h.get("level2"))}
    return d


def _figure(rows=1, cols=1, size=(7.0, 5.0)):
    fig = Figure(figsize=size, facecolor="white", layout="constrained")
    axes = fig.subplots(rows, cols, squeeze=False)
    for ax in axes.flat:
        ax.set_facecolor("white")
        ax.grid(True, color="0.85", linewidth=0.6)
    return fig, axes


def _space_label(name: str) -> str:
    return _SPACE_NAMES.get(name.strip(), name.strip())


def _title(d: dict) -> str:
    return (f"{d['machine']} ({d['machine_type']}, {d['gas']}), model {d['model']}, "
            f"{d['speed'] * 60:.0f} rpm, <P> {d['mean_pressure'] / 1e6:.3g} MPa")


def pv_diagram(r, ax=None) -> Figure:
    """Pressure over volume of every working space and of the whole machine
    (sum of the volumes against the mean of the pressures), MPa over cm³."""
    d = _data(r)
    fig, axes = _figure() if ax is None else (ax.figure, None)
    ax = ax if ax is not None else axes[0, 0]
    for i, name in enumerate(d["space_names"]):
        ax.plot(d["volume"][i] * 1e6, d["pressure"][i] / 1e6, label=_space_label(name))
    ax.plot(d["volume"].sum(axis=0) * 1e6, d["pressure"].mean(axis=0) / 1e6, color="black",
            linewidth=1.6, label="whole machine")
    ax.set_xlabel("Volume [cm³]")
    ax.set_ylabel("Pressure [MPa]")
    ax.set_title("P–V diagram")
    ax.legend(fontsize="small")
    if axes is not None:
        fig.suptitle(_title(d), fontsize="medium")
    return fig


def _over_angle(d, values, ylabel, title, scale, ax=None):
    fig, axes = _figure() if ax is None else (ax.figure, None)
    ax = ax if ax is not None else axes[0, 0]
    for i, name in enumerate(d["space_names"]):
        ax.plot(d["crank_angle"], values[i] * scale, label=_space_label(name))
    ax.set_xlabel("Crank angle [deg]")
    ax.set_ylabel(ylabel)
    ax.set_xlim(0, 360)
    ax.set_xticks(range(0, 361, 60))
    ax.set_title(title)
    ax.legend(fontsize="small")
    if axes is not None:
        fig.suptitle(_title(d), fontsize="medium")
    return fig


def pressure(r, ax=None) -> Figure:
    """Pressure of every working space over crank angle [MPa]."""
    d = _data(r)
    return _over_angle(d, d["pressure"], "Pressure [MPa]", "Pressure", 1e-6, ax)


def temperatures(r, ax=None) -> Figure:
    """Gas temperature of every working space over crank angle [K]."""
    d = _data(r)
    return _over_angle(d, d["temperature"], "Gas temperature [K]", "Gas temperatures", 1.0, ax)


def mass_flows(r, ax=None) -> Figure:
    """Mass flow into every working space over crank angle [g/s]."""
    d = _data(r)
    return _over_angle(d, d["mass_flow"], "Mass flow into the space [g/s]", "Mass flows", 1e3,
                       ax)


def crank_angle_plots(r) -> Figure:
    """Pressure, gas temperatures and mass flows over crank angle, one above
    the other."""
    d = _data(r)
    fig, axes = _figure(3, 1, size=(7.0, 10.0))
    pressure(d, axes[0, 0])
    temperatures(d, axes[1, 0])
    mass_flows(d, axes[2, 0])
    fig.suptitle(_title(d), fontsize="medium")
    return fig


def _balance(d):
    """The terms of the energy balance [W]: heats (level 2, + into the gas),
    the losses, and the work."""
    sides = d.get("sides") or []
    loss = lambda key: sum(s[key] for s in sides)  # noqa: E731
    return [
        ("Heat in, hot end", d["heat_input"]["2"]),
        ("Heat, ambient end", d["heat_ambient"]["2"]),
        ("Heat, cold end", d["heat_cold"]["2"]),
        ("Regenerator loss", loss("regenerator_loss")),
        ("Shuttle loss", loss("shuttle_loss")),
        ("Pumping loss", loss("pumping_loss")),
        ("Conduction loss", loss("conduction_loss")),
        ("Flow-friction work", d["indicated_power"] - d["indicated_power_friction"]),
        ("Mechanical loss", d["indicated_power_friction"] - d["shaft_power"]),
        ("Shaft power", d["shaft_power"]),
    ]


def energy_balance(r, ax=None) -> Figure:
    """The energy balance as bars [W]: heat in and out (level 2, + into the
    gas), the losses, and the shaft power (+ given by the machine)."""
    d = _data(r)
    fig, axes = _figure() if ax is None else (ax.figure, None)
    ax = ax if ax is not None else axes[0, 0]
    terms = [(n, v) for n, v in _balance(d) if v is not None and np.isfinite(v)]
    names = [n for n, _ in terms]
    values = [v for _, v in terms]
    colors = ["tab:red" if n.startswith("Heat") else "tab:blue" if n == "Shaft power"
              else "tab:gray" for n in names]
    ax.barh(names, values, color=colors)
    ax.invert_yaxis()
    ax.axvline(0, color="black", linewidth=0.8)
    ax.set_xlabel("Power [W]")
    ax.set_title("Energy balance (heat + into the gas)")
    if axes is not None:
        fig.suptitle(_title(d), fontsize="medium")
    return fig


def summary(r) -> Figure:
    """P–V diagram, pressure and gas temperatures over crank angle, and the
    energy balance, on one page."""
    d = _data(r)
    fig, axes = _figure(2, 2, size=(12.0, 9.0))
    pv_diagram(d, axes[0, 0])
    pressure(d, axes[0, 1])
    temperatures(d, axes[1, 0])
    energy_balance(d, axes[1, 1])
    fig.suptitle(_title(d), fontsize="medium")
    return fig


def _free_piston_title(r: dict) -> str:
    return (f"{r['name']} (free piston, {r['gas']}, {r['load']}), {r['frequency']:.4g} Hz, "
            f"<P> {r['mean_pressure'] / 1e6:.3g} MPa")


def _periodic(r: dict) -> dict:
    if not r.get("periodic"):
        raise ValueError("the free-piston machine has no periodic state to plot: "
                         + r.get("periodic_note", ""))
    return r


def free_piston_motion(r: dict, ax=None) -> Figure:
    """Displacer and piston positions (mm from rest, + towards the bounce
    space) over one period of the periodic state of a free-piston run (the
    dict of ``FreePistonMachine.run()``), with the working and bounce
    pressures (MPa) on a second axis."""
    _periodic(r)
    fig, axes = _figure() if ax is None else (ax.figure, None)
    ax = ax if ax is not None else axes[0, 0]
    tr = r["trace"]
    t = np.asarray(tr["time"]) * 1e3
    ax.plot(t, np.asarray(tr["displacer"]) * 1e3, label="displacer")
    ax.plot(t, np.asarray(tr["piston"]) * 1e3, label="piston")
    ax.set_xlabel("Time from the piston's outer turning point [ms]")
    ax.set_ylabel("Position from rest [mm]")
    right = ax.twinx()
    right.plot(t, np.asarray(tr["pressure"]) / 1e6, color="black", linewidth=1.0,
               label="working gas")
    right.plot(t, np.asarray(tr["bounce_pressure"]) / 1e6, color="0.5", linestyle="--",
               linewidth=1.0, label="bounce space")
    right.set_ylabel("Pressure [MPa]")
    lines = ax.get_legend_handles_labels()
    more = right.get_legend_handles_labels()
    ax.legend(lines[0] + more[0], lines[1] + more[1], fontsize="small", loc="upper right")
    ax.set_title("Motion over one period")
    if axes is not None:
        fig.suptitle(_free_piston_title(r), fontsize="medium")
    return fig


def free_piston_phasors(r: dict, ax=None) -> Figure:
    """The phasor picture of a free-piston run's periodic state: piston
    (the reference, at 0°), displacer and working pressure as first
    harmonics, each arrow per its own amplitude (written beside it), angles
    + ahead of the piston."""
    _periodic(r)
    fig, axes = _figure(size=(5.5, 5.5)) if ax is None else (ax.figure, None)
    ax = ax if ax is not None else axes[0, 0]
    arrows = [("piston", 0.0, f"{r['piston_amplitude'] * 1e3:.3g} mm", "C1"),
              ("displacer", r["phase_deg"], f"{r['displacer_amplitude'] * 1e3:.3g} mm", "C0"),
              ("pressure", r["pressure_phase_deg"],
               f"{r['pressure_amplitude'] / 1e6:.3g} MPa", "black")]
    for name, deg, size, colour in arrows:
        a = np.radians(deg)
        ax.annotate("", xy=(np.cos(a), np.sin(a)), xytext=(0, 0),
                    arrowprops={"arrowstyle": "-|>", "color": colour, "linewidth": 1.6})
        ax.text(1.3 * np.cos(a), 1.3 * np.sin(a), f"{name}\n{size}, {deg:+.1f}°",
                ha="center", va="center", fontsize="small", color=colour)
    ax.set_xlim(-1.5, 1.5)
    ax.set_ylim(-1.5, 1.5)
    ax.set_aspect("equal")
    ax.set_xticks([])
    ax.set_yticks([])
    ax.set_title("Phasors (first harmonics, each per its amplitude)")
    if axes is not None:
        fig.suptitle(_free_piston_title(r), fontsize="medium")
    return fig


def sweep_lines(frame, x: str, y: str, by: str | None = None) -> Figure:
    """A result ``y`` over a swept value ``x`` (column headings of the sweep
    table), one line per value of ``by``."""
    fig, axes = _figure()
    ax = axes[0, 0]
    ok = frame[frame["status"] == "ok"]
    groups = [(None, ok)] if by is None else list(ok.groupby(by))
    for key, group in groups:
        group = group.sort_values(x)
        name = None if by is None else f"{label(by).split(' [')[0]} = {key:g}"
        ax.plot(group[x], group[y], marker="o", markersize=3, label=name)
    ax.set_xlabel(label(x))
    ax.set_ylabel(label(y))
    if by is not None:
        ax.legend(fontsize="small")
    return fig


def sweep_contour(frame, x: str, y: str, z: str, levels: int = 15) -> Figure:
    """Filled contours of a result ``z`` over two swept values ``x`` and ``y``
    of a grid sweep."""
    fig, axes = _figure()
    ax = axes[0, 0]
    ok = frame[frame["status"] == "ok"]
    grid = ok.pivot_table(index=y, columns=x, values=z)
    filled = ax.contourf(grid.columns.values, grid.index.values, grid.values, levels=levels,
                         cmap="viridis")
    lines = ax.contour(grid.columns.values, grid.index.values, grid.values, levels=levels,
                       colors="black", linewidths=0.4)
    large = np.nanmax(np.abs(grid.values)) >= 100
    ax.clabel(lines, fontsize="x-small", fmt=(lambda v: f"{v:.0f}") if large else "%.3g")
    fig.colorbar(filled, ax=ax, label=label(z))
    ax.set_xlabel(label(x))
    ax.set_ylabel(label(y))
    ax.set_title(label(z).split(" [")[0])
    return fig


# The largest run --json file read; a result of 100000 crank steps is far
# smaller.
RESULT_CAP = 64 << 20


def read_result(path):
    """The object of a 'quirvale run --json' file. Only a regular file under
    RESULT_CAP is read: a folder, a FIFO or a device (/dev/zero) is refused
    without waiting on it or reading it (ValueError)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise ValueError("is a directory, not a result file")
        if not stat.S_ISREG(st.st_mode):
            raise ValueError("is not a regular file (a FIFO, a device or a socket)")
        if st.st_size > RESULT_CAP:
            raise ValueError(f"is larger than {RESULT_CAP >> 20} MB, not a result file")
        with os.fdopen(fd, "rb") as f:
            fd = -1
            data = f.read(RESULT_CAP + 1)
    finally:
        if fd >= 0:
            os.close(fd)
    if len(data) > RESULT_CAP:
        raise ValueError(f"is larger than {RESULT_CAP >> 20} MB, not a result file")
    return json.loads(data.decode("utf-8"))


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="/usr/bin/python3 -m quirvale.plot",
                                     description="The summary figure of a 'quirvale run --json' file.")
    parser.add_argument("result", help="RESULT.json written by 'quirvale run --json'")
    parser.add_argument("-o", "--output", required=True, help="the figure to write (.png, .pdf, .svg)")
    args = parser.parse_args(argv)
    try:
        data = read_result(args.result)
        summary(data).savefig(args.output, dpi=150)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print(f"quirvale.plot: {args.result}: {e}", file=sys.stderr)
        return 1
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
