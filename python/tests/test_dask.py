# The estimators on Dask arrays: the bits of the in-memory fit for any chunks and scheduler, the
# lazy predict and transform, and what a Dask array may not be.
import contextlib

import numpy as np
import pytest

import fekm
from conftest import blobs

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")

N = 12_000


@pytest.fixture(scope="module")
def points():
    return blobs(N, 2, 5, seed=21) * 40.0


# Rows of each chunk; the columns stay in one.
CHUNKS = {
    "1 chunk": (N,),
    "3 chunks": (4_000, 4_000, 4_000),
    "7 chunks": tuple(np.diff(np.linspace(0, N, 8).astype(int))),
    "uneven": (1, 2_999, 37, 5_000, 3_963),
}

COMPARED = ["cluster_centers_", "n_iter_", "points_read_", "inertia_", "init_centers_"]
COMPARED_FEKM = COMPARED + ["n_scans_", "sample_points_read_", "n_boundary_points_", "n_boundary_points_max_",
                            "end_"]


def assert_same_fit(lazy, eager, names):
    for name in names:
        got, want = getattr(lazy, name), getattr(eager, name)
        if isinstance(want, np.ndarray):
            np.testing.assert_array_equal(got, want, err_msg=name)
        else:
            assert got == want, name
    labels = lazy.labels_
    assert isinstance(labels, da.Array)
    np.testing.assert_array_equal(labels.compute(), eager.labels_)


@pytest.mark.parametrize("chunks", CHUNKS.values(), ids=CHUNKS.keys())
@pytest.mark.parametrize("estimator,params", [
    (fekm.KMeans, {}),
    (fekm.KMeans, {"tol": 1e-3}),
    (fekm.FEKM, {}),
    (fekm.FEKM, {"f": 0.3}),            # restarts: several scans
    (fekm.FEKM, {"capacity": 40}),      # the list fills within some block: the reads say where
    (fekm.FEKM, {"tol": 1e-3, "stride": 7}),
], ids=["kmeans", "kmeans-tol", "fekm", "fekm-restarts", "fekm-full-list", "fekm-tol"])
def test_dask_fit_gives_the_in_memory_bits(points, chunks, estimator, params):
    def fit(X):
        full = "capacity" in params
        with pytest.warns(fekm.FekmWarning) if full else contextlib.nullcontext():
            return estimator(6, init="first", **params).fit(X)

    eager = fit(points)
    lazy = fit(da.from_array(points, chunks=(chunks, 2)))
    if "f" in params:
        assert eager.n_scans_ > 1
    if "capacity" in params:
        assert eager.end_ == "boundary list full" and eager.points_read_ < N
    assert_same_fit(lazy, eager, COMPARED_FEKM if estimator is fekm.FEKM else COMPARED)


@pytest.mark.parametrize("scheduler", ["synchronous", "threads", "processes"])
def test_any_scheduler_and_k_means_plus_plus_from_the_sample(points, scheduler):
    X = da.from_array(points, chunks=(3_001, 2))
    with dask.config.set(scheduler=scheduler, num_workers=2):
        lazy = fekm.FEKM(5, random_state=3, n_init=2).fit(X)
    # k-means++ drew its starts from the sample (every stride-th row), and kept the better one.
    sample = points[:(N // 10) * 10:10]
    state = np.random.RandomState(3)
    starts = [fekm.KMeans(5, random_state=state, max_iter=1).fit(sample).init_centers_ for _ in range(2)]
    assert any(np.array_equal(lazy.init_centers_, s) for s in starts)
    again = fekm.FEKM(5, init=lazy.init_centers_).fit(points)
    assert_same_fit(lazy, again, COMPARED_FEKM)


def test_predict_transform_and_score_are_lazy(points):
    X = da.from_array(points, chunks=(5_000, 2))
    model = fekm.KMeans(4, init="first").fit(points)
    labels, distances = model.predict(X), model.transform(X)
    assert isinstance(labels, da.Array) and isinstance(distances, da.Array)
    assert distances.chunks == ((5_000, 5_000, 2_000), (4,))
    np.testing.assert_array_equal(labels.compute(), model.predict(points))
    np.testing.assert_array_equal(distances.compute(), model.transform(points))
    assert model.score(X) == -model.inertia_


def with_nan(points):
    X = points.copy()
    X[7_777, 1] = np.nan
    return X


@pytest.mark.parametrize("make,params,error,match", [
    (lambda P: da.from_array(with_nan(P), chunks=(1_000, 2)), {}, ValueError, r"NaN or infinity \(row 7777\)"),
    (lambda P: da.from_array(P, chunks=(1_000, 2)), {"rules": "specified"}, ValueError, "rules='unit-free'"),
    (lambda P: da.from_array(P, chunks=(1_000, 2))[da.from_array(P[:, 0] > 0, chunks=1_000)], {}, ValueError,
     "compute_chunk_sizes"),
    (lambda P: da.from_array(P[:, 0], chunks=1_000), {}, ValueError, "Expected 2D array"),
    (lambda P: da.from_array(P[:4], chunks=(2, 2)), {}, ValueError, "n_samples=4 should be >= n_clusters=6"),
])
def test_what_a_dask_array_may_not_be(points, make, params, error, match):
    with pytest.raises(error, match=match):
        fekm.FEKM(6, init="first", **params).fit(make(points))


def test_columns_in_several_chunks_are_joined(points):
    X = da.from_array(np.hstack([points, points[:, :1]]), chunks=(4_000, 1))
    lazy = fekm.KMeans(3, init="first").fit(X)
    eager = fekm.KMeans(3, init="first").fit(X.compute())
    np.testing.assert_array_equal(lazy.cluster_centers_, eager.cluster_centers_)
