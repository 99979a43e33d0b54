# Ctrl+C during a fit, a callback that raises, and the progress lines of verbose runs.
import os
import signal
import threading
import time

import numpy as np
import pytest

import fekm


@pytest.fixture(scope="module")
def slow():
    # Evenly spread points: K-means keeps moving its centres for hundreds of passes.
    return np.random.default_rng(11).uniform(size=(300_000, 16))


def fitted_before():
    model_small = np.random.default_rng(0).normal(size=(200, 16))
    return model_small


@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
@pytest.mark.parametrize("fitted", [False, True], ids=["new", "fitted before"])
def test_ctrl_c_stops_a_running_fit_and_writes_nothing(slow, estimator, fitted):
    model = estimator(64, init="first", max_iter=1000)
    before = None
    if fitted:
        before = dict(vars(model.fit(fitted_before())))
    positions, sent = [], []
    done = threading.Event()

    def send():
        while not done.is_set():
            if positions and (positions[-1]["pass"] >= 1 or positions[-1]["scanning"]):
                sent.append(len(positions))
                os.kill(os.getpid(), signal.SIGINT)
                return
            time.sleep(0.005)

    # A built-in callback runs no Python code, so only the run's own look at the signals can
    # raise the KeyboardInterrupt.
    model.set_params(callback=positions.append)
    # The signal comes from another thread while the core works without the GIL, as a Ctrl+C does.
    sender = threading.Thread(target=send)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            model.fit(slow)
    finally:
        done.set()
        sender.join()
    # The run ended at its next look at the signals, not when its passes ran out.
    assert len(positions) <= sent[0] + 1, positions[sent[0]:]
    after = {name: value for name, value in vars(model).items() if name.endswith("_")}
    if before is None:
        assert after == {}
    else:
        assert after.keys() == {n for n in before if n.endswith("_")}
        assert all(after[name] is before[name] for name in after)


def test_ctrl_c_stops_fit_file(tmp_path):
    path = tmp_path / "points.npy"
    np.save(path, np.random.default_rng(12).uniform(size=(100_000, 2)))
    positions, sent = [], []

    def send():
        while not positions:
            time.sleep(0.005)
        sent.append(len(positions))
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Waiting 2 us a point read, a K-means pass takes 0.2 s and the run 20 s or more.
            fekm.fit_file(path, n_clusters=10, latency=2.0, sleep=True, callback=positions.append)
    finally:
        sender.join()
    assert len(positions) <= sent[0] + 2, positions[sent[0]:]


@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
def test_an_exception_of_the_callback_ends_the_fit(slow, estimator):
    seen = []

    def progress(position):
        seen.append(position)
        if len(seen) == 3:
            raise RuntimeError("enough")

    model = estimator(8, init="first", callback=progress)
    with pytest.raises(RuntimeError, match="enough"):
        model.fit(slow)
    assert len(seen) == 3 and not hasattr(model, "cluster_centers_")


# FEKM at f 0.1: small radii, so a centre leaves them and a second cycle begins.
@pytest.mark.parametrize("estimator,params,lines", [
    (fekm.KMeans, {}, ["fekm.KMeans: pass 1; 0 points read", "fekm.KMeans: pass 5; 80,000 points read"]),
    (fekm.FEKM, {"f": 0.1}, ["fekm.FEKM: cycle 1: sample pass 1; 0 points read",
                 "fekm.FEKM: cycle 1: sample pass 5; 8,000 points read",
                 "fekm.FEKM: cycle 1: scanning all points; 10,000 points read",
                 "fekm.FEKM: cycle 1: scanned 20,000 points; 30,000 points read",
                 "fekm.FEKM: cycle 1: exact step 1; 30,000 points read",
                 "fekm.FEKM: cycle 2: sample pass 1; 30,000 points read",
                 "fekm.FEKM: cycle {0.n_scans_}: exact step {0.n_iter_}; {reads:,} points read"]),
])
def test_verbose_prints_each_pass_on_standard_error(slow, estimator, params, lines, capsys):
    model = estimator(8, init="first", max_iter=5, verbose=1, **params).fit(slow[:20_000])
    out, err = capsys.readouterr()
    assert out == ""
    reads = getattr(model, "sample_points_read_", 0) + model.points_read_
    for line in lines:
        assert line.format(model, reads=reads) in err, err
