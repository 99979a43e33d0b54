# The same bits on any number of threads, and threadpoolctl's limit on OpenMP reaching the core.
import os
import subprocess
import sys

import numpy as np
import pytest

import fekm
from fekm import _core
from conftest import blobs

threadpoolctl = pytest.importorskip("threadpoolctl")


@pytest.mark.parametrize("limit", [1, 3])
def test_threadpool_limit_reaches_the_core(limit):
    before = _core.threads()
    with threadpoolctl.threadpool_limits(limits=limit, user_api="openmp"):
        assert _core.threads() == limit
    assert _core.threads() == before
    # threadpoolctl finds the OpenMP runtime the core runs on.
    assert any(pool["user_api"] == "openmp" for pool in threadpoolctl.threadpool_info())


def test_omp_num_threads_sets_the_count():
    env = dict(os.environ, OMP_NUM_THREADS="3")
    shown = subprocess.run([sys.executable, "-c", "from fekm import _core; print(_core.threads())"], env=env,
                           check=True, capture_output=True, text=True).stdout
    assert shown.strip() == "3"


def everything(X, k):
    """Every result of fit, predict, transform and score, and FEKM's, as bytes to compare."""
    out = []
    for model in (fekm.KMeans(n_clusters=k, random_state=3, n_init=1),
                  fekm.KMeans(n_clusters=k, init="first", tol=1e-4),
                  fekm.FEKM(n_clusters=k, random_state=3, n_init=1),
                  fekm.FEKM(n_clusters=k, init="first", rules="specified")):
        model.fit(X)
        out += [model.cluster_centers_, model.labels_, model.inertia_, model.n_iter_,
                model.predict(X[:20000]), model.transform(X[:20000])]
    return [np.asarray(value).tobytes() for value in out]


# Ties are common on a grid; the wide rows' many sums are merged and read on the threads.
@pytest.mark.parametrize("n, d, centres, k", [(60_000, 3, 9, 7), (20_000, 32, 20, 24)])
def test_same_bits_on_any_thread_count(n, d, centres, k):
    X = np.round(blobs(n, d, centres, seed=29) * 4) / 4
    with threadpoolctl.threadpool_limits(limits=1, user_api="openmp"):
        one = everything(X, k)
    for limit in (2, 3, 8):
        with threadpoolctl.threadpool_limits(limits=limit, user_api="openmp"):
            assert everything(X, k) == one, f"{limit} threads"
