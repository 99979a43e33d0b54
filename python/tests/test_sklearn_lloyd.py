# fekm.KMeans against scikit-learn's Lloyd from the same start, and FEKM against fekm.KMeans.
import numpy as np
import pytest

import fekm
from conftest import blobs

sklearn_cluster = pytest.importorskip("sklearn.cluster")
datasets = pytest.importorskip("sklearn.datasets")


def china():
    # The photograph's RGB pixels (427 x 640), which scikit-learn ships.
    return datasets.load_sample_image("china.jpg").reshape(-1, 3).astype(np.float64)


def digits():
    return datasets.load_digits().data


DATA = {
    "china": china,
    "digits": digits,
    "blobs-d1": lambda: blobs(4000, 1, 5, seed=1),
    "blobs-d2": lambda: blobs(4000, 2, 6, seed=2),
    "blobs-d3": lambda: blobs(5000, 3, 8, seed=3),
    "blobs-d8": lambda: blobs(5000, 8, 12, seed=8),
    "blobs-d65": lambda: blobs(3000, 65, 10, seed=65),
}
_cache = {}


def data(name):
    if name not in _cache:
        _cache[name] = DATA[name]()
    return _cache[name]


def assert_same_centres(ours, theirs, rtol=1e-12):
    scale = max(1.0, float(np.abs(theirs).max()))
    np.testing.assert_allclose(ours, theirs, rtol=rtol, atol=rtol * scale)


# The digits' grey levels are whole numbers, so a point can lie at exactly the same distance from
# two centres. fekm gives it to the lower index; scikit-learn centres the data first and lets its
# rounding decide, so from some starts (digits, k 10, seed 0; k 30, "first") the runs part at such
# a tie. The starts below meet none.
@pytest.mark.parametrize("name,k,init,seed", [
    ("china", 8, "k-means++", 0),
    ("china", 16, "first", None),
    ("digits", 10, "first", None),
    ("digits", 10, "k-means++", 2),
    ("digits", 30, "k-means++", 3),
    ("blobs-d1", 5, "k-means++", 0),
    ("blobs-d2", 6, "first", None),
    ("blobs-d3", 8, "k-means++", 0),
    ("blobs-d8", 12, "k-means++", 0),
    ("blobs-d65", 10, "first", None),
])
def test_kmeans_equals_sklearn_lloyd(name, k, init, seed):
    X = data(name)
    ours = fekm.KMeans(k, init=init, max_iter=50, random_state=seed).fit(X)
    theirs = sklearn_cluster.KMeans(k, init=ours.init_centers_, n_init=1, tol=0, max_iter=50,
                                    algorithm="lloyd").fit(X)
    assert_same_centres(ours.cluster_centers_, theirs.cluster_centers_)
    np.testing.assert_array_equal(ours.labels_, theirs.labels_)
    assert ours.inertia_ == pytest.approx(theirs.inertia_, rel=1e-12)
    assert ours.n_iter_ == theirs.n_iter_
    np.testing.assert_array_equal(ours.predict(X), ours.labels_)


def test_first_start_and_kmeans_plus_plus():
    X = data("blobs-d3")
    n, k = len(X), 7
    first = fekm.KMeans(k, init="first", max_iter=1).fit(X).init_centers_
    np.testing.assert_array_equal(first, X[[i * (n // k) for i in range(k)]])
    # k-means++ picks points of the data, distinct ones on data without duplicates, the same for
    # the same seed and others for another.
    a, b, c = (fekm.KMeans(k, random_state=s, max_iter=1).fit(X).init_centers_ for s in (3, 3, 4))
    np.testing.assert_array_equal(a, b)
    assert not np.array_equal(a, c)
    rows = {tuple(r) for r in X}
    assert all(tuple(r) in rows for r in a) and len({tuple(r) for r in a}) == k


@pytest.mark.parametrize("name,k", [
    ("china", 8), ("digits", 10), ("blobs-d1", 5), ("blobs-d3", 8), ("blobs-d8", 12), ("blobs-d65", 10)])
def test_fekm_final_centres_equal_kmeans_under_unit_free_rules(name, k):
    X = data(name)
    model = fekm.FEKM(k, init="k-means++", random_state=1, max_iter=300).fit(X)
    plain = fekm.KMeans(k, init=model.init_centers_, max_iter=300).fit(X)
    assert plain.n_iter_ < 300, "K-means did not settle: nothing to compare with"
    assert model.end_ == "settled"
    assert_same_centres(model.cluster_centers_, plain.cluster_centers_)
    np.testing.assert_array_equal(model.labels_, plain.labels_)
    assert model.inertia_ == pytest.approx(plain.inertia_, rel=1e-12)
