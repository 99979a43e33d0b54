"""fekm.KMeans on all cores against scikit-learn's KMeans (Lloyd) on all cores, from the same start
for the same passes, and fekm.KMeans on all cores against itself on one thread.

Run with the module built and OpenBLAS left to choose its kernel:
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/python python3 python/bench/bench_threads.py
Prints figures; asserts nothing.
"""

import os
import sys

import numpy as np

import fekm
from fekm import _core

# The data and the stopwatch of the module's other benchmark, beside this one.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_python import REPEATS, best, blobs  # noqa: E402

try:
    from sklearn.cluster import KMeans as SklearnKMeans
    from sklearn.datasets import load_sample_image
    from threadpoolctl import threadpool_info, threadpool_limits
except ImportError:
    sys.exit("bench_threads: needs scikit-learn and threadpoolctl (Debian: python3-sklearn python3-threadpoolctl)")

MAX_ITER = 50


def row(name, X, k):
    X = np.ascontiguousarray(X, dtype=np.float64)
    init = fekm.KMeans(k, random_state=0, max_iter=1).fit(X).init_centers_
    ours, model = best(lambda: fekm.KMeans(k, init=init, max_iter=MAX_ITER).fit(X))
    with threadpool_limits(limits=1, user_api="openmp"):
        one, _ = best(lambda: fekm.KMeans(k, init=init, max_iter=MAX_ITER).fit(X))
    passes = model.n_iter_
    theirs, sk = best(lambda: SklearnKMeans(k, init=init, n_init=1, tol=0, max_iter=passes,
                                            algorithm="lloyd").fit(X))
    print(f"{name:<17} {X.shape[0]:>8} {X.shape[1]:>3} {k:>3} | {passes:>3} {sk.n_iter_:>3} | {ours * 1e3:9.1f} "
          f"{theirs * 1e3:9.1f} {theirs / ours:7.2f} | {one * 1e3:9.1f} {one / ours:6.2f}", flush=True)


def main():
    print(f"load before: {os.getloadavg()}")
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        print(f"{name}: {os.environ.get(name, 'unset')}")
    SklearnKMeans(2, n_init=1).fit(blobs(1000, 2, 2, 0))  # loads scikit-learn's runtimes
    for info in threadpool_info():
        print(f"{info['user_api']} {info['internal_api']} {info.get('version')}: "
              f"{info['num_threads']} thread(s), {os.path.basename(info['filepath'])}")
    print(f"fekm: {_core.threads()} thread(s); best of {REPEATS}, times in ms, at most {MAX_ITER} passes\n")
    print(f"{'data':<17} {'n':>8} {'d':>3} {'k':>3} | {'pas':>3} {'sk':>3} | {'fekm all':>9} {'sk all':>9} "
          f"{'sk/fekm':>7} | {'fekm 1':>9} {'1/all':>6}")
    row("blobs", blobs(1_000_000, 2, 10, 1), 10)
    row("blobs", blobs(1_000_000, 8, 20, 2), 20)
    row("blobs", blobs(200_000, 32, 50, 3), 50)
    row("china.jpg pixels", load_sample_image("china.jpg").reshape(-1, 3).astype(np.float64), 16)
    print(f"\npas, sk: the passes of fekm and of scikit-learn (run for fekm's passes); sk/fekm: how many times\n"
          f"faster fekm is, both on all cores; 1/all: fekm on one thread over fekm on all. load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
