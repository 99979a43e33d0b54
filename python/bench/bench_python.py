"""fekm.KMeans, fekm.FEKM and scikit-learn's KMeans (Lloyd) side by side on the same data from the
same starting centres, and the module's K-means fit against the core's own time per pass.

Run with the module built (PYTHONPATH=build/python) and OpenBLAS left to choose its kernel:
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/python python3 python/bench/bench_python.py
The import, k-means++ on 10^7 points and Ctrl+C at several k come first; the argument "habits" runs
only those.
scikit-learn runs on one thread (threadpoolctl), the module on OpenMP's count (all cores unless
OMP_NUM_THREADS says otherwise; bench_threads.py sets both on all cores). Prints figures; asserts
nothing.
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import fekm
from fekm import _core
from fekm._estimators import _kmeans_plus_plus

try:
    from sklearn.cluster import KMeans as SklearnKMeans
    from sklearn.datasets import load_digits, load_sample_image
    from threadpoolctl import threadpool_info, threadpool_limits
except ImportError:
    sys.exit("bench_python: needs scikit-learn and threadpoolctl (Debian: python3-sklearn python3-threadpoolctl)")

REPEATS = 3
CORE_REPEATS = 5  # the core and the fit in turns: the figure that must stay within 5 %
MAX_ITER = 50


def blobs(n, d, centres, seed):
    rng = np.random.default_rng(seed)
    middles = rng.uniform(-10, 10, size=(centres, d))
    return np.ascontiguousarray(middles[rng.integers(0, centres, n)] + rng.normal(size=(n, d)))


def best(run):
    """The fastest of REPEATS runs: (seconds, result of the last run)."""
    times, result = [], None
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def row(name, X, k):
    X = np.ascontiguousarray(X, dtype=np.float64)
    init = fekm.KMeans(k, random_state=0, max_iter=1).fit(X).init_centers_
    # The core alone and the fit in turns, so that a busy moment of the machine hits both.
    core, ordered, fit = [], [], []
    for _ in range(CORE_REPEATS):
        seconds, core_passes = _core.core_kmeans_seconds(X, init, MAX_ITER)
        core.append(seconds)
        seconds, ordered_passes = _core.core_kmeans_seconds(X, init, MAX_ITER, exact_sums=False)
        ordered.append(seconds / ordered_passes)
        start = time.perf_counter()
        plain = fekm.KMeans(k, init=init, max_iter=MAX_ITER).fit(X)
        fit.append(time.perf_counter() - start)
    core, ordered, fit = min(core), min(ordered), min(fit)
    fast, model = best(lambda: fekm.FEKM(k, init=init, max_iter=MAX_ITER).fit(X))
    with threadpool_limits(limits=1):
        theirs, sk = best(lambda: SklearnKMeans(k, init=init, n_init=1, tol=0, max_iter=MAX_ITER,
                                                algorithm="lloyd").fit(X))
    apart = np.abs(plain.cluster_centers_ - sk.cluster_centers_).max() / max(1.0, np.abs(sk.cluster_centers_).max())
    per = lambda seconds, passes: seconds / passes * 1e3
    fekm_reads = model.points_read_ + model.sample_points_read_
    print(f"{name:<17} {X.shape[0]:>7} {X.shape[1]:>3} {k:>4} | {core_passes:>3} "
          f"{per(core, core_passes):9.2f} {core / core_passes / ordered:6.3f} {per(fit, plain.n_iter_):9.2f} {fit / plain.n_iter_ / (core / core_passes):7.3f} | "
          f"{sk.n_iter_:>3} {per(theirs, sk.n_iter_):9.2f} {(theirs / sk.n_iter_) / (fit / plain.n_iter_):7.2f} "
          f"{apart:8.1e} | {fit * 1e3:8.1f} {fast * 1e3:8.1f} {model.end_:>11} "
          f"{model.n_iter_:>5} {plain.points_read_ / fekm_reads:6.2f} {model.n_boundary_points_max_ / X.shape[0]:6.3f}")


def interrupt_latency(run, after=0.5):
    """Seconds from a SIGINT sent `after` seconds into a run to its KeyboardInterrupt."""
    sent = []

    def send():
        time.sleep(after)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=send)
    thread.start()
    try:
        run()
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        thread.join()
    return float("nan")


def best_import(statement):
    """The fastest of 5 fresh interpreters running statement, in seconds (interpreter start included)."""
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", statement], check=True, env=os.environ)
        times.append(time.perf_counter() - start)
    return min(times)


def numpy_kmeans_plus_plus(X, k, rng, block=1 << 13):
    """k-means++ as NumPy writes it: the squared distances and their running sum for each centre."""
    def squared(centre):
        out = np.empty(len(X))
        for start in range(0, len(X), block):
            part = X[start:start + block] - centre
            np.square(part, out=part)
            part.sum(axis=1, out=out[start:start + block])
        return out

    centres = [X[rng.randint(len(X))]]
    nearest = squared(centres[0])
    for _ in range(1, k):
        cumulative = np.cumsum(nearest)
        index = min(int(np.searchsorted(cumulative, rng.uniform() * cumulative[-1], side="right")), len(X) - 1)
        centres.append(X[index])
        np.minimum(nearest, squared(centres[-1]), out=nearest)
    return np.array(centres)


def habits():
    """What a scikit-learn user meets first: the import, k-means++ on many points, Ctrl+C at any k."""
    bare, numpy, module = (best_import(s) for s in ("pass", "import numpy", "import fekm"))
    print(f"import fekm: {module * 1e3:.0f} ms in a fresh interpreter (its start alone {bare * 1e3:.0f} ms, with "
          f"import numpy {numpy * 1e3:.0f} ms); scikit-learn and SciPy are not imported")
    X = blobs(10_000_000, 2, 20, 9)
    for k in (8, 50):
        start = time.perf_counter()
        _kmeans_plus_plus(X, k, np.random.RandomState(0))
        ours = time.perf_counter() - start
        start = time.perf_counter()
        numpy_kmeans_plus_plus(X, k, np.random.RandomState(0))
        theirs = time.perf_counter() - start
        print(f"k-means++ on 10^7 x 2 points, k {k}: {ours:.2f} s (one array of 8 bytes a point), the same in "
              f"NumPy (16 bytes a point, not interruptible) {theirs:.2f} s: {ours / theirs:.2f} times")
    for k in (8, 50, 256):
        model = fekm.FEKM(k, init="first", max_iter=10_000)
        latencies = [interrupt_latency(lambda: model.fit(X), after) for after in (0.5, 1.5, 3.0)]
        print(f"Ctrl+C during a FEKM fit (10^7 x 2, k {k}), sent 0.5, 1.5 and 3 s in: KeyboardInterrupt "
              + ", ".join(f"{t * 1e3:.0f}" for t in latencies) + " ms after the signal")


def main():
    habits()
    if sys.argv[1:] == ["habits"]:
        return
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        print(f"{name}: {os.environ.get(name, 'unset')}")
    with threadpool_limits(limits=1):
        for info in threadpool_info():
            print(f"{info['internal_api']} {info.get('version')}: kernel {info.get('architecture', '-')}, "
                  f"{info['num_threads']} thread(s) (limited for scikit-learn)")
    print(f"best of {REPEATS} ({CORE_REPEATS} for the core and the fit); K-means from the same k-means++ start, at most {MAX_ITER} passes; times in ms\n")
    print(f"{'data':<17} {'n':>7} {'d':>3} {'k':>4} | {'pas':>3} {'core/pass':>9} {'exact':>6} {'fit/pass':>9} "
          f"{'fit/core':>7} | {'sk':>3} {'sk/pass':>9} {'sk/fit':>7} {'apart':>8} | "
          f"{'KMeans':>8} {'FEKM':>8} {'FEKM end':>11} {'steps':>5} {'reads':>6} {'bound.':>6}")
    china = load_sample_image("china.jpg").reshape(-1, 3).astype(np.float64)
    digits = load_digits().data
    row("china.jpg pixels", china, 8)
    row("china.jpg pixels", china, 64)
    row("digits", digits, 10)
    row("blobs", blobs(200_000, 3, 10, 1), 10)
    row("blobs", blobs(200_000, 8, 10, 2), 10)
    row("blobs", blobs(100_000, 8, 100, 3), 100)
    row("blobs", blobs(100_000, 32, 10, 4), 10)
    row("blobs", blobs(50_000, 32, 100, 5), 100)
    print("\npas: K-means' passes; exact: the core's time a pass with exact sums (as a fit) over the same\n"
          "pass adding in point order; fit/core: the module's fit time per pass over the core's own (the fit also\n"
          "checks the values once and labels the points once more); sk/fit: scikit-learn's time per pass over\n"
          "the module's; apart: the largest difference of the two final centres over the largest coordinate;\n"
          "KMeans, FEKM: whole fits; reads: K-means' points read over FEKM's (scans and sample); bound.: the\n"
          "longest boundary list over n")
    uniform = np.random.default_rng(11).uniform(size=(300_000, 16))
    for name, run in (("KMeans", fekm.KMeans(64, init="first", max_iter=10_000)),
                      ("FEKM", fekm.FEKM(64, init="first", max_iter=10_000))):
        latency = interrupt_latency(lambda: run.fit(uniform))
        print(f"Ctrl+C during a {name} fit (300000 x 16, k 64): KeyboardInterrupt {latency * 1e3:.0f} ms after the signal")
    path = os.path.join(tempfile.mkdtemp(), "uniform.npy")
    np.save(path, uniform[:, :2].copy())
    latency = interrupt_latency(lambda: fekm.fit_file(path, n_clusters=10, latency=1.0, sleep=True))
    os.remove(path)
    print(f"Ctrl+C during fit_file (300000 x 2, k 10, 1 us a point read): KeyboardInterrupt {latency * 1e3:.0f} ms after the signal")

if __name__ == "__main__":
    main()
