"""Power against efficiency of the alpha example: the Pareto front of the
shaft power and the net efficiency over the phase of piston 2, the speed
and the mean pressure (buffer pressure tied), "AD" with flow friction
converged to |dP/P| < 1e-6, found by quirvale.optimise (NSGA-II), with
every design it simulated and the knee of the front.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/pareto.py --out figures
"""
import argparse
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import quirvale  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("--out", default=".", help="folder of the figure")
parser.add_argument("--evaluations", type=int, default=600)
args = parser.parse_args()
os.makedirs(args.out, exist_ok=True)

base = quirvale.Machine.from_file(os.path.join(here, "..", "alpha.in"))
found = quirvale.optimise(
    base, vary={"piston2.phase": (60, 120), "speed": (1000, 6000), "mean_pressure": (2, 10)},
    ties={"buffer_pressure": "mean_pressure"}, maximise=["shaft_power", "efficiency.net2"],
    evaluations=args.evaluations, model="AD", friction=True, converge=1e-6)

history = found.history
front = history.iloc[found.front]
knee = history.iloc[found.best]
print(f"{len(history)} designs, {len(front)} on the front; knee: "
      f"{knee['Wm_W']:.0f} W at {100 * knee['EFF_net2']:.1f} % "
      f"(phase {knee['piston2.phase_deg']:.1f} deg, {knee['speed_rpm']:.0f} rpm, "
      f"{knee['mean_pressure_MPa']:.2f} MPa)")
# The best machine runs to the figures of its row.
assert found.results.shaft_power == knee["Wm_W"]

fig, ax = plt.subplots(figsize=(7, 5))
ok = history[history["feasible"] & (history["Wm_W"] > 0) & (history["EFF_net2"] > 0)]
ax.scatter(ok["Wm_W"] / 1000, 100 * ok["EFF_net2"], s=6, color="0.75", label="designs simulated")
ax.plot(front["Wm_W"] / 1000, 100 * front["EFF_net2"], "o-", color="tab:blue", markersize=3,
        label="Pareto front")
ax.plot([knee["Wm_W"] / 1000], [100 * knee["EFF_net2"]], "*", markersize=16, color="tab:red",
        label="knee")
ax.set_xlabel("shaft power [kW]")
ax.set_ylabel("net efficiency [%]")
ax.set_title("alpha example: power against efficiency")
ax.grid(True, alpha=0.3)
ax.legend()
path = os.path.join(args.out, "alpha-pareto.png")
fig.savefig(path, dpi=120)
print(path)
