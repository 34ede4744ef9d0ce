"""Speed x mean pressure study of the alpha example: shaft power and net
efficiency ("AD", flow friction, converged to |dP/P| < 1e-6), the buffer
pressure tied to the mean pressure, drawn as contour plots.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/study.py --out figures
"""
import argparse
import os

import quirvale
import quirvale.plot

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("--out", default=".", help="folder of the figures and the table")
args = parser.parse_args()
os.makedirs(args.out, exist_ok=True)

m = quirvale.Machine.from_file(os.path.join(here, "..", "alpha.in"))
frame = quirvale.sweep(m, {"speed": range(500, 3001, 250),
                           "mean_pressure": [2, 3, 4, 5, 6, 7, 8]},
                       ties={"buffer_pressure": "mean_pressure"},
                       model="AD", friction=True, converge=1e-6)
frame.to_csv(os.path.join(args.out, "alpha-study.csv"), index=False)

for column, name in (("Wm_W", "shaft-power"), ("EFF_net2", "efficiency")):
    fig = quirvale.plot.sweep_contour(frame, "speed_rpm", "mean_pressure_MPa", column)
    path = os.path.join(args.out, f"alpha-{name}.png")
    fig.savefig(path, dpi=120)
    print(path)
best = frame.loc[frame["Wm_W"].idxmax()]
print(f"most shaft power: {best['Wm_W']:.0f} W at {best['speed_rpm']:.0f} rpm and "
      f"{best['mean_pressure_MPa']:.0f} MPa (net efficiency {best['EFF_net2']:.3f})")
