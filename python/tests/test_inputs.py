# What fit accepts (and reads in place) and what it refuses.
import tracemalloc

import numpy as np
import pytest

import fekm
from conftest import blobs


def grid32():
    # Values a float32 holds exactly, so every conversion gives the same doubles.
    return blobs(500, 4, 5, seed=3).astype(np.float32).astype(np.float64)


def as_memmap(X, tmp_path):
    np.save(tmp_path / "points.npy", X)
    return np.load(tmp_path / "points.npy", mmap_mode="r")


@pytest.mark.parametrize("convert", [
    pytest.param(lambda X, tmp: X.astype(np.float32), id="float32"),
    pytest.param(lambda X, tmp: np.asfortranarray(X), id="fortran"),
    pytest.param(lambda X, tmp: as_memmap(X, tmp), id="memmap"),
    pytest.param(lambda X, tmp: X.tolist(), id="list"),
    pytest.param(lambda X, tmp: np.repeat(X, 2, axis=0)[::2], id="strided"),
    pytest.param(lambda X, tmp: X.astype(">f8"), id="big-endian"),
    pytest.param(lambda X, tmp: np.round(X).astype(np.int64), id="int64"),
])
@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
def test_other_layouts_give_the_same_run(convert, estimator, tmp_path):
    X = grid32()
    given = convert(X, tmp_path)
    reference = np.asarray(given, dtype=np.float64)
    want = estimator(5, init="first").fit(np.ascontiguousarray(reference))
    got = estimator(5, init="first").fit(given)
    np.testing.assert_array_equal(got.cluster_centers_, want.cluster_centers_)
    np.testing.assert_array_equal(got.labels_, want.labels_)
    np.testing.assert_array_equal(got.predict(given), want.labels_)


def test_pandas_frame_and_its_column_names():
    pd = pytest.importorskip("pandas")
    X = grid32()
    frame = pd.DataFrame(X, columns=["a", "b", "c", "d"])
    model = fekm.KMeans(5, init="first").fit(frame)
    np.testing.assert_array_equal(model.feature_names_in_, ["a", "b", "c", "d"])
    np.testing.assert_array_equal(model.cluster_centers_, fekm.KMeans(5, init="first").fit(X).cluster_centers_)


@pytest.mark.parametrize("source", ["array", "memmap"])
@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
def test_float64_rows_are_read_in_place(source, estimator, tmp_path):
    X = np.random.default_rng(5).uniform(size=(200_000, 8))  # 12.8 MB
    if source == "memmap":
        X = as_memmap(X, tmp_path)
    tracemalloc.start()
    try:
        model = estimator(8, init="first", max_iter=3).fit(X)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # What fit allocates through NumPy: the labels (4 bytes a point) and small tables; a copy of
    # the points would be 64 bytes a point.
    assert peak < 16 * len(X), f"fit allocated {peak} bytes for {X.nbytes} bytes of points"
    assert model.labels_.shape == (len(X),)


def test_kmeans_plus_plus_reads_in_place():
    X = np.random.default_rng(6).uniform(size=(200_000, 8))
    tracemalloc.start()
    try:
        fekm.KMeans(20, random_state=0, max_iter=1).fit(X)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # Its squared distances and their running sum, 16 bytes a point; a copy would be 64.
    assert peak < 32 * len(X), f"fit allocated {peak} bytes for {X.nbytes} bytes of points"


def nan_at(i, j):
    X = blobs(50, 3, 2, seed=1)
    X[i, j] = np.nan
    return X


def inf_at(i, j):
    X = blobs(50, 3, 2, seed=1)
    X[i, j] = -np.inf
    return X


def obj_with_dict():
    X = blobs(20, 3, 2, seed=1).astype(object)
    X[0, 0] = {"a": 1}
    return X


scipy_sparse = pytest.importorskip("scipy.sparse")
ok = blobs(50, 3, 2, seed=1)


@pytest.mark.parametrize("X,params,error,match", [
    pytest.param(ok[:, 0], {}, ValueError, "Expected 2D array, got 1D", id="1-D"),
    pytest.param(ok.reshape(5, 10, 3), {}, ValueError, "got 3D", id="3-D"),
    pytest.param(np.empty((0, 3)), {}, ValueError, "0 sample", id="no points"),
    pytest.param(np.empty((5, 0)), {}, ValueError, "0 feature", id="no features"),
    pytest.param(np.zeros((5, 1025)), {"n_clusters": 2}, ValueError, "1025 features", id="too many features"),
    pytest.param(nan_at(17, 2), {}, ValueError, r"NaN or infinity \(row 17\)", id="NaN"),
    pytest.param(inf_at(49, 0), {}, ValueError, r"NaN or infinity \(row 49\)", id="infinity"),
    pytest.param(ok, {"n_clusters": 51}, ValueError, "n_samples=50 should be >= n_clusters=51", id="k above n"),
    pytest.param(ok, {"n_clusters": 0}, ValueError, "n_clusters=0", id="k 0"),
    pytest.param(ok, {"n_clusters": 257}, ValueError, "n_clusters=257", id="k above 256"),
    pytest.param(ok, {"n_clusters": "3"}, TypeError, "n_clusters must be an int", id="k a string"),
    pytest.param(ok, {"n_clusters": 2.0}, TypeError, "n_clusters must be an int", id="k a float"),
    pytest.param(ok, {"max_iter": 0}, ValueError, "max_iter=0", id="no passes"),
    pytest.param(ok, {"init": "random"}, ValueError, "init='random'", id="unknown init"),
    pytest.param(ok, {"init": np.zeros((3, 3))}, ValueError, r"initial centers \(3, 3\)", id="init of other k"),
    pytest.param(ok, {"init": np.zeros((8, 2))}, ValueError, r"initial centers \(8, 2\)", id="init of other d"),
    pytest.param(ok, {"init": np.full((8, 3), np.nan)}, ValueError, "init contains NaN", id="init NaN"),
    pytest.param(ok, {"random_state": "x"}, ValueError, "cannot be used to seed", id="bad seed"),
    pytest.param("points.npy", {}, TypeError, "not str", id="a file name"),
    pytest.param(None, {}, TypeError, "not NoneType", id="None"),
    pytest.param([["a", "b"], ["c", "d"]], {}, TypeError, "numbers are needed", id="strings"),
    pytest.param(obj_with_dict(), {}, TypeError, "argument must be a string or a real number", id="object"),
    pytest.param(ok + 1j, {}, ValueError, "Complex data not supported", id="complex"),
    pytest.param(scipy_sparse.csr_matrix(ok), {}, TypeError, "sparse input is not supported", id="sparse"),
])
@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
def test_bad_input_raises(estimator, X, params, error, match):
    with pytest.raises(error, match=match):
        estimator(**params).fit(X)


@pytest.mark.parametrize("params,error,match", [
    ({"rules": "exact"}, ValueError, "rules='exact'"),
    ({"f": 0.0}, ValueError, "f=0.0"),
    ({"f": float("nan")}, ValueError, "f=nan"),
    ({"f": "2"}, TypeError, "f must be a number"),
    ({"stride": 1}, ValueError, "stride=1"),
    ({"capacity": -1}, ValueError, "capacity=-1"),
    ({"capacity": 1.5}, TypeError, "capacity must be an int"),
])
def test_bad_fekm_parameters_raise(params, error, match):
    with pytest.raises(error, match=match):
        fekm.FEKM(2, **params).fit(ok)


@pytest.mark.parametrize("method", ["predict", "transform", "score"])
def test_new_points_are_checked_against_the_fit(method):
    model = fekm.KMeans(2, init="first").fit(ok)
    with pytest.raises(ValueError, match="X has 2 features, but KMeans is expecting 3 features as input"):
        getattr(model, method)(ok[:, :2])
    with pytest.raises(ValueError, match="NaN or infinity"):
        getattr(model, method)(nan_at(3, 1))
    with pytest.raises(fekm.NotFittedError):
        getattr(fekm.FEKM(), method)(ok)


def test_transform_and_score_measure_the_core_distances():
    model = fekm.KMeans(3, init="first").fit(ok)
    distances = model.transform(ok)
    brute = np.sqrt(((ok[:, None, :] - model.cluster_centers_[None]) ** 2).sum(axis=2))
    np.testing.assert_allclose(distances, brute, rtol=1e-15)
    np.testing.assert_array_equal(distances.argmin(axis=1), model.labels_)
    assert model.score(ok) == pytest.approx(-model.inertia_, rel=1e-12)
