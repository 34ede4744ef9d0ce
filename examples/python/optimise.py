"""One design variable optimised with scipy: the phase of the alpha
example's second piston (its crank angle behind the first) that gives the
most shaft power ("AD", flow friction, converged to |dP/P| < 1e-6).

    PYTHONPATH=build/python /usr/bin/python3 examples/python/optimise.py --out figures
"""
import argparse
import os

import numpy as np
from scipy.optimize import minimize_scalar

import quirvale
import quirvale.plot

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("--out", default=".", help="folder of the figure")
args = parser.parse_args()
os.makedirs(args.out, exist_ok=True)

base = quirvale.Machine.from_file(os.path.join(here, "..", "alpha.in"))


def shaft_power(phase_deg: float) -> float:
    m = base.copy()
    m["piston2.phase"] = phase_deg  # deg, as in the data file
    return quirvale.simulate(m, model="AD", friction=True, converge=1e-6).shaft_power  # W


result = minimize_scalar(lambda phase: -shaft_power(phase), bounds=(40, 140), method="bounded",
                         options={"xatol": 0.05})
print(f"phase {result.x:.2f} deg: shaft power {-result.fun:.1f} W "
      f"(the file's 90 deg: {shaft_power(90):.1f} W), {result.nfev} simulations")

# The objective around the optimum, with the optimum marked.
frame = quirvale.sweep(base, {"piston2.phase": np.arange(40, 141, 5)}, model="AD",
                       friction=True, converge=1e-6)
fig = quirvale.plot.sweep_lines(frame, "piston2.phase_deg", "Wm_W")
ax = fig.axes[0]
ax.plot([result.x], [-result.fun], marker="*", markersize=14, color="tab:red",
        label=f"optimum {result.x:.1f} deg")
ax.legend()
path = os.path.join(args.out, "alpha-phase.png")
fig.savefig(path, dpi=120)
print(path)
