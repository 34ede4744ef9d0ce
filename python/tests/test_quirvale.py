"""The Python module against the program: the same bits as `quirvale run`,
named values, errors, threads, the sweep table, a Dask cluster, and plots."""

import ast
import concurrent.futures
import copy
import io
import json
import os
import pickle
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import quirvale
import quirvale.plot

EXE = os.environ["QUIRVALE_EXE"]
EXAMPLES = os.environ["QUIRVALE_EXAMPLES"]


def example(name):
    return quirvale.Machine.from_file(os.path.join(EXAMPLES, name + ".in"))


def run_json(tmp_path, name, *args):
    out = tmp_path / (name + ".json")
    subprocess.run([EXE, "run", os.path.join(EXAMPLES, name + ".in"), "--no-plot", "--out",
                    str(tmp_path / name), "--json", str(out), *args],
                   check=True, capture_output=True, env={**os.environ, "NO_COLOR": "1"})
    return json.loads(out.read_text())


def test_machine_file_reads_as_its_data_file(tmp_path):
    path = tmp_path / "vm.json"
    subprocess.run([EXE, "convert", os.path.join(EXAMPLES, "vm.in"), str(path)],
                   check=True, capture_output=True)
    m, base = quirvale.Machine.from_file(str(path)), example("vm")
    assert m.name == "vm"
    names = [p["name"] for p in quirvale.parameters() if p["item"] <= 160]
    assert [m[n] for n in names] == [base[n] for n in names]


# With a fixed plan, and with none: the library's default plan is that of run.
@pytest.mark.parametrize("name", ["alpha", "beta", "gamma", "vm"])
@pytest.mark.parametrize("model", ["IT", "AD", "CHT"])
@pytest.mark.parametrize("repeat", [2, None])
def test_same_bits_as_the_run_command(tmp_path, name, model, repeat):
    friction = model != "CHT"
    plan = ["--repeat", str(repeat)] if repeat else []
    args = ["--model", model, *plan] + (["--friction"] if friction else [])
    expected = run_json(tmp_path, name, *args)
    r = quirvale.simulate(example(name), model=model, friction=friction,
                          **({"repeat": repeat} if repeat else {}))
    # JSON numbers are written with enough digits to read back every bit.
    for key in ("shaft_power", "indicated_power", "indicated_power_friction", "revolutions",
                "dp_over_p"):
        assert getattr(r, key) == expected[key], key
    assert r.efficiency["net2"] == expected["efficiency"]["net2"] or (
        expected["efficiency"]["net2"] is None)
    assert r.heat_input["2"] == expected["heat_input"]["level2"]
    np.testing.assert_array_equal(r.pressure, np.array(expected["pressure"], dtype=float))
    np.testing.assert_array_equal(r.mass_flow, np.array(expected["mass_flow"], dtype=float))
    assert r.pressure.shape == (len(expected["spaces"]), 361)
    assert json.loads(r.to_json())["shaft_power"] == expected["shaft_power"]
    assert (r.mode, r.energy_balance, r.warnings) == (
        expected["mode"], expected["energy_balance"], expected["warnings"])


def test_named_values_round_trip_and_copies_are_independent():
    m = example("alpha")
    assert m["mean_pressure"] == 5.0  # MPa, as the file has it
    assert m.location("speed") == (2, 2)
    m["speed"] = 1000
    m["speed"] = 1200.5  # a value can be set again
    assert m["speed"] == 1200.5
    c = m.copy()
    c["regenerator.porosity"] = 0.5
    assert m["regenerator.porosity"] == 0.69 and c["regenerator.porosity"] == 0.5
    assert copy.deepcopy(c)["regenerator.porosity"] == 0.5
    back = pickle.loads(pickle.dumps(c))
    assert back.changes == c.changes == [("speed", 1200.5), ("regenerator.porosity", 0.5)]
    assert back["speed"] == 1200.5
    names = [p["name"] for p in quirvale.parameters()]
    assert len(names) == len(set(names)) == 170
    # The value changed by name is the value changed by line and column.
    r1 = quirvale.simulate(c)
    r2 = quirvale.simulate(example("alpha"))
    assert r1.shaft_power != r2.shaft_power


def test_values_that_change_nothing_are_said():
    # parameters() marks every value as `quirvale params` does for a machine.
    alpha = example("alpha")
    use = {p["name"]: (p["use"], p["use_note"]) for p in quirvale.parameters(alpha)}
    assert use["speed"] == ("used", "")
    assert use["piston2.length"] == ("not used", "not used by any model here; vm only")
    assert use["heater.heated_length"] == ("extended losses only",
                                           "used by the extended losses only")
    assert {p["use"] for p in quirvale.parameters()} == {"used", "not used",
                                                         "extended losses only"}
    # Set, such a value is said at once and again among the run's warnings.
    with pytest.warns(UserWarning, match=r"^piston2\.length changes nothing: not used by any"):
        alpha["piston2.length"] = 5
    r = quirvale.simulate(alpha)
    assert any(w.startswith("piston2.length = 5 (data line 6, column 7) changes nothing")
               for w in r.warnings)


def test_an_import_that_fails_names_the_interpreter(tmp_path):
    # Without the compiled module (the package's sources alone), and with a
    # package the module needs missing, the error says which interpreter to
    # use and how to build the module.
    sources = os.path.join(os.path.dirname(__file__), "..")
    (tmp_path / "pandas.py").write_text("raise ImportError('No module named pandas')\n")
    built = os.path.dirname(os.path.dirname(quirvale.__file__))
    cases = (
        (sources, "import quirvale", "quirvale's compiled module _quirvale cannot be imported"),
        (f"{tmp_path}{os.pathsep}{built}",
         "import quirvale; quirvale.sweep(quirvale.Machine.from_file("
         f"{os.path.join(EXAMPLES, 'alpha.in')!r}), {{'speed': [1000]}})",
         "the package pandas cannot be imported"),
    )
    for path, code, said in cases:
        env = dict(os.environ, PYTHONPATH=path)
        run = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path,
                             capture_output=True, text=True)
        assert run.returncode != 0
        assert said in run.stderr, run.stderr
        assert f"by {sys.executable} (Python" in run.stderr, run.stderr
        assert "Debian's own /usr/bin/python3" in run.stderr, run.stderr
        assert "scripts/build.sh build -DQUIRVALE_PYTHON=ON" in run.stderr, run.stderr


def test_errors_name_the_field():
    m = example("alpha")
    with pytest.raises(quirvale.Error, match=r'unknown parameter "speeed" \(did you mean speed'):
        m["speeed"] = 3
    m["piston1.bore"] = 0
    with pytest.raises(quirvale.Error, match=r"D\(cm\) of piston 1 = 0: the bore must be above 0"):
        quirvale.simulate(m)
    with pytest.raises(ValueError):
        quirvale.simulate(example("alpha"), model="XX")
    m = example("alpha")
    m["regenerator.cells"] = 0.5
    with pytest.raises(quirvale.Error) as caught:
        quirvale.simulate(m)
    error = caught.value
    assert (error.field, error.value) == ("regenerator.cells", "0.5")
    assert error.rule.startswith("the number of cells must be a whole number")
    with pytest.raises(ValueError, match=r"converge = 0: must be above 0"):
        quirvale.simulate(example("alpha"), converge=0)


def test_number_texts_are_read_as_the_data_file_and_set_read_them():
    m = example("alpha")
    for text, value in ((" 1500", 1500), ("1500 ", 1500), ("2.5D2", 250), ("-1e-3", -0.001)):
        assert quirvale.number_from_text(text) == value
    m["speed"] = " 1500 "
    assert m["speed"] == 1500
    for text in ("0x5DC", "inf", "nan", "1,5", "", "1e999"):
        with pytest.raises(quirvale.Error, match="is not a decimal number"):
            quirvale.number_from_text(text)
        with pytest.raises(quirvale.Error, match="is not a decimal number"):
            m["speed"] = text
    for value in (float("inf"), float("nan")):
        with pytest.raises(quirvale.Error, match="speed has a non-finite value"):
            m["speed"] = value
    assert m["speed"] == 1500


def test_threads_give_the_results_of_one_thread():
    machines = []
    for speed in (600, 900, 1200, 1500, 1800, 2100):
        m = example("vm")
        m["speed"] = speed
        machines.append(m)
    one = [quirvale.simulate(m, friction=True).shaft_power for m in machines]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        many = list(pool.map(lambda m: quirvale.simulate(m, friction=True).shaft_power, machines))
    assert many == one


@pytest.mark.parametrize("jobs", [0, -3, 1025, 100000, 2**31 - 1, 2**70, True, 2.0, "4"])
def test_thread_counts_outside_the_library_rule_are_refused(jobs):
    m = example("alpha")
    with pytest.raises(quirvale.Error, match=r"jobs = .*: the number of threads must be a "
                                               r"whole number from 1 to 1024"):
        quirvale.sweep(m, {"speed": [1000, 1200]}, jobs=jobs)


def test_values_of_the_wrong_kind_are_refused_with_their_name():
    m = example("alpha")
    for value in (True, False):
        with pytest.raises(quirvale.Error, match=rf"speed = {value}: a value is a number"):
            m["speed"] = value
    m["speed"] = 1200  # whole numbers stay numbers
    assert m["speed"] == 1200
    for grid in ({"speed": "1000"}, {"speed": 1000}, {"speed": [1000, True]}):
        with pytest.raises(quirvale.Error, match="speed"):
            quirvale.sweep(m, grid, jobs=1)


@pytest.mark.parametrize("call, says", [
    # Switches are True or False: "no" would switch the option on.
    (lambda m: quirvale.simulate(m, friction="no"), r"friction = 'no': a switch is True or False"),
    (lambda m: quirvale.simulate(m, accelerate="no", converge=1e-6),
     r"accelerate = 'no': a switch"),
    (lambda m: quirvale.sweep(m, {"speed": [1000]}, friction=1), r"friction = 1: a switch"),
    (lambda m: quirvale.optimise(m, vary={"speed": (500, 900)}, maximise="shaft_power",
                                 friction="no"), r"friction = 'no': a switch"),
    # Counts are whole numbers, never cut to one.
    (lambda m: quirvale.optimise(m, vary={"speed": (500, 900)}, maximise="shaft_power",
                                 evaluations=2.9), r"evaluations = 2.9: a count is a whole number"),
    (lambda m: quirvale.sweep(m, ranges={"speed": (1000, 2000)}, samples=1.5),
     r"samples = 1.5: a count is a whole number"),
    (lambda m: quirvale.simulate(m, repeat=2.5), r"repeat = 2.5: a count"),
    (lambda m: quirvale.simulate(m, max_revolutions=True), r"max_revolutions = True: a count"),
    # The cap of quirvale optimise --evaluations.
    (lambda m: quirvale.optimise(m, vary={"speed": (500, 900)}, maximise="shaft_power",
                                 evaluations=10**7 + 1),
     r"evaluations = 10000001: a count is a whole number from 0 to 10000000"),
    # Ranges run low to high, as optimise's bounds do.
    (lambda m: quirvale.sweep(m, ranges={"speed": (2000, 1000)}, samples=3),
     r"the range of speed must run from low to high: 2000:1000"),
])
def test_switches_counts_and_ranges_of_the_wrong_kind_are_refused(call, says):
    with pytest.raises(quirvale.Error, match=says):
        call(example("alpha"))


def test_numpy_switches_and_counts_are_taken():
    m = example("alpha")
    plain = quirvale.simulate(m, model="IT", friction=True, max_revolutions=10)
    again = quirvale.simulate(m, model="IT", friction=np.bool_(True),
                              max_revolutions=np.int64(10))
    assert again.to_json() == plain.to_json()


def test_machines_and_results_are_never_made_empty():
    for cls in (quirvale.Machine, quirvale.Results):
        with pytest.raises(TypeError, match="cannot be made empty"):
            cls.__new__(cls)
        with pytest.raises(TypeError):
            cls()
    # Pickles and copies are made whole.
    m = example("alpha")
    m["speed"] = 1234
    for back in (pickle.loads(pickle.dumps(m)), copy.copy(m), copy.deepcopy(m)):
        assert back["speed"] == 1234 and back.changes == m.changes
    r = quirvale.simulate(m, model="IT")
    assert copy.copy(r).to_json() == r.to_json()


def test_results_travel_between_processes():
    for name in ("alpha", "vm"):
        r = quirvale.simulate(example(name), friction=True)
        back = pickle.loads(pickle.dumps(r))
        assert back.to_json() == r.to_json()
        assert back.shaft_power == r.shaft_power
        np.testing.assert_array_equal(back.pressure, r.pressure)
    # The loss model and the figures of the extended losses travel too.
    r = quirvale.simulate(example("alpha"), model="AD", losses="extended")
    back = pickle.loads(pickle.dumps(r))
    assert r.exchanger_passes > 0
    assert (back.losses, back.exchanger_passes) == ("extended", r.exchanger_passes)
    assert back.to_json() == r.to_json()
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        travelled = pool.submit(quirvale.simulate, example("beta")).result()
    assert travelled.to_json() == quirvale.simulate(example("beta")).to_json()


def test_dask_sweep_refuses_a_chunk_below_one():
    import quirvale.dask

    for chunk in (0, -1, 2.5, True):
        with pytest.raises(quirvale.Error, match=rf"chunk = {chunk!r}: the designs of one task"):
            quirvale.dask.sweep(None, example("alpha"), {"speed": [1000, 1200]}, chunk=chunk)


def test_sweep_has_the_table_of_the_sweep_command(tmp_path):
    m = example("alpha")
    grid = {"speed": [600, 1500], "mean_pressure": [3, 4]}
    frame = quirvale.sweep(m, grid, ties={"buffer_pressure": "mean_pressure"}, jobs=2,
                           friction=True, converge=1e-6)
    table = tmp_path / "t.csv"
    subprocess.run([EXE, "sweep", os.path.join(EXAMPLES, "alpha.in"), "--set",
                    "speed=600,1500", "--set", "mean_pressure=3,4", "--tie",
                    "buffer_pressure=mean_pressure", "--friction", "--converge", "1e-6",
                    "--no-plot", "--table", str(table)], check=True, capture_output=True)
    csv = pd.read_csv(table)
    assert list(frame.columns) == list(csv.columns)
    assert list(frame["design"]) == [1, 2, 3, 4]
    assert list(frame["buffer_pressure_MPa"]) == [3, 4, 3, 4]
    np.testing.assert_allclose(frame["Wm_W"], csv["Wm_W"], rtol=1e-9)
    assert frame["converged"].all()
    # Single runs give the same bits as the rows, whatever the threads.
    single = m.copy()
    for name, value in (("speed", 1500), ("mean_pressure", 4), ("buffer_pressure", 4)):
        single[name] = value
    r = quirvale.simulate(single, friction=True, converge=1e-6)
    assert frame["Wm_W"].iloc[3] == r.shaft_power
    one = quirvale.sweep(m, grid, ties={"buffer_pressure": "mean_pressure"}, jobs=1,
                         friction=True, converge=1e-6)
    pd.testing.assert_frame_equal(one, frame)


def test_failed_designs_are_rows_with_their_message():
    frame = quirvale.sweep(example("alpha"), {"cooler.temperature": [30, 650]})
    assert list(frame["status"].str[:6]) == ["ok", "failed"]
    assert "Regenerator" in frame["status"].iloc[1]
    assert np.isnan(frame["Wm_W"].iloc[1])


def test_dask_sweep_equals_the_local_sweep():
    distributed = pytest.importorskip("distributed")
    import quirvale.dask

    m = example("alpha")
    grid = {"speed": [600, 900, 1200], "mean_pressure": [3, 4, 5]}
    local = quirvale.sweep(m, grid, ties={"buffer_pressure": "mean_pressure"}, friction=True)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        remote = quirvale.dask.sweep(client, m, grid, ties={"buffer_pressure": "mean_pressure"},
                                     friction=True, chunk=2)
    pd.testing.assert_frame_equal(remote, local)


def _png(fig):
    data = io.BytesIO()
    fig.savefig(data, format="png")
    return data.getvalue()


def test_plots_carry_labels_units_and_names(tmp_path):
    r = quirvale.simulate(example("gamma"), friction=True)
    cases = [
        (quirvale.plot.pv_diagram, "Volume [cm³]", "Pressure [MPa]"),
        (quirvale.plot.pressure, "Crank angle [deg]", "Pressure [MPa]"),
        (quirvale.plot.temperatures, "Crank angle [deg]", "Gas temperature [K]"),
        (quirvale.plot.mass_flows, "Crank angle [deg]", "Mass flow into the space [g/s]"),
        (quirvale.plot.energy_balance, "Power [W]", ""),
    ]
    for draw, xlabel, ylabel in cases:
        fig = draw(r)
        ax = fig.axes[0]
        assert ax.get_xlabel() == xlabel and ax.get_ylabel() == ylabel, draw.__name__
        if draw is not quirvale.plot.energy_balance:
            legend = [t.get_text() for t in ax.get_legend().get_texts()]
            assert legend[0] == "aE (expansion)" and len(legend) >= len(r.space_names)
        assert _png(fig).startswith(b"\x89PNG")
    assert len(quirvale.plot.crank_angle_plots(r).axes) == 3
    assert len(quirvale.plot.summary(r.to_dict()).axes) == 4

    frame = quirvale.sweep(example("alpha"), {"speed": [600, 1000, 1400], "mean_pressure": [3, 5]})
    lines = quirvale.plot.sweep_lines(frame, "speed_rpm", "EFF_net2", by="mean_pressure_MPa")
    assert lines.axes[0].get_xlabel() == "speed [rpm]"
    assert lines.axes[0].get_ylabel() == "Efficiency net2 [-]"
    contour = quirvale.plot.sweep_contour(frame, "speed_rpm", "mean_pressure_MPa", "Wm_W")
    assert contour.axes[0].get_ylabel() == "mean_pressure [MPa]"
    assert _png(contour).startswith(b"\x89PNG")


def test_plot_command_draws_a_run_json_file(tmp_path):
    run_json(tmp_path, "beta", "--friction")
    out = tmp_path / "beta.png"
    done = subprocess.run(["python3", "-m", "quirvale.plot", str(tmp_path / "beta.json"), "-o",
                           str(out)], capture_output=True, text=True,
                          env={**os.environ, "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(b"\x89PNG")
    bad = subprocess.run(["python3", "-m", "quirvale.plot", str(tmp_path / "none.json"), "-o",
                          str(out)], capture_output=True, text=True,
                         env={**os.environ, "PATH": "/usr/bin:/bin"})
    assert bad.returncode == 1 and "none.json" in bad.stderr


def test_plot_command_reads_only_a_regular_file_under_its_cap(tmp_path, capsys):
    fifo = tmp_path / "fifo.json"
    os.mkfifo(fifo)
    big = tmp_path / "big.json"
    with open(big, "wb") as f:
        f.truncate(quirvale.plot.RESULT_CAP + 1)
    for path, reason in (("/dev/zero", "is not a regular file"),
                         (str(fifo), "is not a regular file"),
                         (str(tmp_path), "is a directory"),
                         (str(big), "is larger than 64 MB")):
        assert quirvale.plot.main([path, "-o", str(tmp_path / "x.png")]) == 1
        assert f"quirvale.plot: {path}: {reason}" in capsys.readouterr().err
    assert not (tmp_path / "x.png").exists()


INTERRUPTED_SWEEP = """
import os, signal, threading, quirvale
m = quirvale.Machine.from_file(os.path.join(os.environ["QUIRVALE_EXAMPLES"], "alpha.in"))
threading.Timer(2.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    quirvale.%s
    print("not interrupted")
except KeyboardInterrupt as e:
    frame = getattr(e, "partial", None)
    frame = getattr(frame, "history", frame)  # an optimisation's: its evaluations
    if frame is None:
        print("interrupted")
    else:
        print("interrupted", len(frame), list(frame["design"]) == list(range(1, len(frame) + 1)),
              set(frame["status"]) <= {"ok"})
"""


@pytest.mark.parametrize("call, expected", [
    # Far longer than the two seconds before Ctrl-C.
    ('sweep(m, {"speed": [500 + i for i in range(20000)]}, jobs=2)', r"interrupted \d+ True True"),
    ('simulate(m, repeat=10**6)', "interrupted"),
    ('optimise(m, vary={"speed": (500, 2000)}, maximise="shaft_power", evaluations=20000, '
     'jobs=2)', r"interrupted \d+ True True"),
])
def test_ctrl_c_stops_the_work_and_keeps_the_finished_rows(call, expected):
    done = subprocess.run(["python3", "-c", INTERRUPTED_SWEEP % call], capture_output=True,
                          text=True, timeout=300, env={**os.environ, "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    assert re.fullmatch(expected, done.stdout.strip()), done.stdout
    if "sweep" in call or "optimise" in call:
        rows = int(done.stdout.split()[1])
        assert 0 < rows < 20000

def test_optimise_returns_the_best_machine_its_results_and_the_history():
    m = example("alpha")
    found = quirvale.optimise(m, vary={"piston2.phase": (40, 160), "mean_pressure": (2, 8)},
                              ties={"buffer_pressure": "mean_pressure"},
                              maximise="indicated_power",
                              subject_to=["heat_input.level2<=6000"], model="IT",
                              evaluations=120, jobs=2)
    assert found.feasible and found.method == "cobyla"
    best = found.history.iloc[found.best]
    assert found.machine["piston2.phase"] == best["piston2.phase_deg"]
    assert found.machine["buffer_pressure"] == found.machine["mean_pressure"]
    # The best machine runs to its row's figures, bit for bit.
    assert found.results.indicated_power == best["indicated_power"] == found.objectives["indicated_power"]
    assert found.constraints["heat_input.level2<=6000"] <= 6000
    assert found.active == {"heat_input.level2<=6000": True}
    assert list(found.history["design"]) == list(range(1, len(found.history) + 1))
    assert set(found.history["phase"]) == {"sample", "local"}
    # The same seed, the same history on one thread.
    again = quirvale.optimise(m, vary={"piston2.phase": (40, 160), "mean_pressure": (2, 8)},
                              ties={"buffer_pressure": "mean_pressure"},
                              maximise="indicated_power",
                              subject_to=["heat_input.level2<=6000"], model="IT",
                              evaluations=120, jobs=1)
    assert again.history["indicated_power"].equals(found.history["indicated_power"])


def test_accelerate_reaches_the_tolerance_in_fewer_revolutions_everywhere():
    m = example("gamma")
    plain = quirvale.simulate(m, friction=True, converge=1e-6)
    fast = quirvale.simulate(m, friction=True, converge=1e-6, accelerate=True)
    assert fast.converged and abs(fast.dp_over_p) < 1e-6
    assert fast.revolutions < plain.revolutions
    assert fast.shaft_power == pytest.approx(plain.shaft_power, rel=1e-6)
    rows = quirvale.sweep(m, {"speed": [m["speed"]]}, friction=True, converge=1e-6,
                          accelerate=True)
    assert list(rows["revolutions"]) == [fast.revolutions]
    found = quirvale.optimise(m, vary={"speed": (800, 1200)}, maximise="shaft_power",
                              converge=1e-6, accelerate=True, evaluations=8)
    assert (found.history["revolutions"] < plain.revolutions).all()
    # The best machine's results are simulated as the search simulated it.
    assert found.results.revolutions == found.history.iloc[found.best]["revolutions"]
    assert found.results.shaft_power == found.objectives["shaft_power"]
    with pytest.raises(ValueError, match="exclude each other"):
        quirvale.simulate(m, repeat=2, accelerate=True)


def test_a_warm_started_sweep_takes_fewer_revolutions_for_the_same_figures():
    m = example("alpha")
    grid = {"speed": [600, 900, 1200, 1500], "mean_pressure": [3, 4]}
    cold = quirvale.sweep(m, grid, friction=True, accelerate=True, jobs=1)
    warm = quirvale.sweep(m, grid, friction=True, accelerate=True, jobs=1, warm_start=True)
    assert warm["revolutions"].sum() < 0.75 * cold["revolutions"].sum()
    assert warm["Wm_W"].to_numpy() == pytest.approx(cold["Wm_W"].to_numpy(), rel=1e-4)
    with pytest.raises(ValueError, match="exclude each other"):
        quirvale.sweep(m, grid, repeat=2, warm_start=True)


def test_the_best_machine_is_simulated_with_the_losses_of_the_search():
    found = quirvale.optimise(example("alpha"), vary={"speed": (800, 1200)},
                              maximise="shaft_power", losses="extended", evaluations=4)
    assert found.results.losses == "extended"
    assert found.results.shaft_power == found.objectives["shaft_power"]


def test_optimise_infeasible_and_bad_problems():
    m = example("alpha")
    found = quirvale.optimise(m, vary={"piston2.phase": (40, 160)}, maximise="shaft_power",
                              subject_to=["shaft_power>=1e7"], model="IT", evaluations=20)
    assert not found.feasible and found.machine is None and found.results is None
    with pytest.raises(quirvale.Error, match="no result is named"):
        quirvale.optimise(m, vary={"speed": (500, 900)}, maximise="power", model="IT")
    with pytest.raises(quirvale.Error, match="NAME>=VALUE"):
        quirvale.optimise(m, vary={"speed": (500, 900)}, maximise="shaft_power",
                          subject_to=["shaft_power=3"], model="IT")


def test_the_typed_stub_declares_what_the_module_has():
    stub = ast.parse((Path(quirvale._quirvale.__file__).parent / "_quirvale.pyi").read_text())
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    functions = {node.name for node in stub.body if isinstance(node, ast.FunctionDef)}

    def members(node):
        return {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
            n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}

    compiled = {name for name in dir(quirvale._quirvale) if not name.startswith("__")}
    assert compiled == set(classes) | functions
    for name in ("Machine", "Results"):
        have = {a for a in vars(getattr(quirvale, name)) if not a.startswith("_")}
        assert have == {m for m in members(classes[name]) if not m.startswith("_")}, name
    assert {"field", "value", "rule"} <= members(classes["Error"])


def test_to_dict_and_to_json_carry_the_same_names():
    r = quirvale.simulate(example("gamma"), friction=True)
    as_json = json.loads(r.to_json())
    as_dict = r.to_dict()
    assert set(as_dict) == set(as_json) | {"space_names"}
    assert as_dict["efficiency"] == as_json["efficiency"]
    assert as_dict["pressure"].tolist() == as_json["pressure"]
    assert repr(r).startswith("<Results gamma (gamma, ")


def test_figures_are_those_of_to_json():
    # The properties are made from the library's field table, not parsed from
    # the JSON: the same figures, a group keyed by the same level names (and
    # still reading the short forms its keys once were).
    r = quirvale.simulate(example("vm"), friction=True, repeat=2)
    j = json.loads(r.to_json())
    for name in ("units", "convergence", "applicable_ratios", "spaces", "components", "sides",
                 "exchanger_passes", "friction_law_power", "energy_balance", "converged"):
        assert getattr(r, name) == j[name], name
    assert len(r.convergence) == 3 and r.convergence[-1]["final"]
    assert isinstance(r.exchanger_passes, int) and isinstance(r.converged, bool)
    short = {"level1": "1", "level2": "2", "internal": "int", "indicated": "ind"}
    for group in ("heat_input", "heat_ambient", "heat_cold", "efficiency", "cop_cooling",
                  "cop_heating"):
        levels = getattr(r, group)
        assert levels == j[group], group
        for name, value in j[group].items():
            assert levels[short.get(name, name)] == value == levels.get(short.get(name, name))
    with pytest.raises(KeyError):
        r.efficiency["level1"]


def test_a_free_piston_machine_runs_from_its_machine_file():
    m = quirvale.Machine.from_file(os.path.join(EXAMPLES, "free_piston.json"))
    assert isinstance(m, quirvale.FreePistonMachine)
    r = m.run()
    assert r["periodic"] and r["linear"]["starts"], r["periodic_note"]
    assert r["load_power"] > 0 and r["frequency"] > 0
    assert abs(r["energy_balance"]) < 1e-3
    # The regenerator's drop damps the displacer: the example's dashpot
    # then stops the machine.
    f = m.run(friction=True)
    assert f["flow_friction"] and not f["linear"]["starts"] and not f["periodic"]
    # One period sampled from the piston's turning point, which is where
    # the samples start and very nearly where they end.
    t = r["trace"]
    assert len(t["time"]) == len(t["piston"]) == len(t["pressure"]) > 100
    assert t["time"][-1] < 1 / r["frequency"] and t["piston"][0] == max(t["piston"])
    from quirvale import plot
    assert plot.free_piston_motion(r).axes and plot.free_piston_phasors(r).axes
    with pytest.raises(ValueError, match="no periodic state"):
        plot.free_piston_phasors(f)


def test_a_free_piston_study_keeps_designs_without_a_periodic_state_as_rows():
    from quirvale import free_piston
    m = quirvale.FreePistonMachine.from_file(os.path.join(EXAMPLES, "free_piston.json"))
    t = free_piston.sweep(m, {"free_piston.dashpot_damping": [300, 500, 700]}, friction=True,
                          jobs=2)
    assert list(t["status"].str.split(":").str[0]) == ["ok", "no periodic state",
                                                       "no periodic state"]
    assert t["load_power"].iloc[0] > 0 and t["load_power"].iloc[1:].isna().all()
    # The search stays within its bounds and never picks a design that does not run.
    best = free_piston.optimise(m, {"free_piston.dashpot_damping": (280, 520)},
                                maximise="load_power", friction=True, evaluations=20)
    assert 280 <= best.values["free_piston.dashpot_damping"] <= 520
    assert best.objective == best.results["load_power"] >= t["load_power"].iloc[0]
    with pytest.raises(quirvale.Error, match="free_piston.piston_mass"):
        m["free_piston.piston_mass"] = -1
