# The estimators' scikit-learn shape: scikit-learn's own checks, clone and pipelines, its KMeans'
# parameters, and the same shape without scikit-learn installed or imported.
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import fekm

estimator_checks = pytest.importorskip("sklearn.utils.estimator_checks")


@estimator_checks.parametrize_with_checks([fekm.KMeans(), fekm.FEKM()])
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)


@pytest.mark.parametrize("estimator,shown", [
    (fekm.KMeans(), "KMeans()"),
    (fekm.KMeans(3, init="first"), "KMeans(init='first', n_clusters=3)"),
    (fekm.FEKM(5, rules="specified", capacity=2000), "FEKM(capacity=2000, n_clusters=5, rules='specified')"),
])
def test_repr_shows_the_parameters_given(estimator, shown):
    assert repr(estimator) == shown


def test_clone_and_pipeline(small):
    from sklearn.base import clone
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    model = fekm.FEKM(4, init="first", f=3.0).set_params(stride=5)
    copy = clone(model)
    assert copy.get_params() == model.get_params() and copy is not model
    pipe = make_pipeline(StandardScaler(), model).fit(small)
    scaled = StandardScaler().fit_transform(small)
    np.testing.assert_array_equal(pipe.predict(small), fekm.FEKM(4, init="first", f=3.0, stride=5).fit(scaled).labels_)
    assert pipe.transform(small).shape == (len(small), 4)


def test_works_without_sklearn(tmp_path):
    # A module finder that refuses scikit-learn, as on a machine without it.
    script = """
import sys
class NoSklearn:
    def find_spec(self, name, path=None, target=None):
        if name == "sklearn" or name.startswith("sklearn."):
            raise ImportError("no scikit-learn here")
sys.meta_path.insert(0, NoSklearn())
import numpy as np, fekm
X = np.random.default_rng(0).normal(size=(300, 2))
m = fekm.KMeans(3, random_state=0).fit(X)
assert repr(m) == "KMeans(n_clusters=3, random_state=0)", repr(m)
assert m.set_params(max_iter=7).get_params()["max_iter"] == 7
assert (m.fit_predict(X) == m.labels_).all() and m.fit_transform(X).shape == (300, 3)
try:
    fekm.FEKM().predict(X)
except fekm.NotFittedError:
    pass
else:
    raise AssertionError("predict before fit")
try:
    m.set_params(colour=1)
except ValueError:
    print("ok")
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def test_import_brings_neither_sklearn_nor_scipy_nor_dask():
    script = ("import sys, fekm; print(fekm.__version__); "
              "print(sorted(m for m in ('sklearn', 'scipy', 'dask', 'pandas') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ)
    assert out.returncode == 0, out.stderr
    version, imported = out.stdout.split("\n")[:2]
    assert version.count(".") >= 1 and imported == "[]"


def test_n_init_keeps_the_best_of_the_same_starts(small):
    model = fekm.KMeans(6, n_init=4, random_state=0).fit(small)
    # The same RandomState object carried over single fits draws the same starts in turn.
    state = np.random.RandomState(0)
    singles = [fekm.KMeans(6, random_state=state).fit(small) for _ in range(4)]
    best = min(singles, key=lambda m: m.inertia_)
    assert len({m.inertia_ for m in singles}) > 1, "the starts all ended alike: nothing was chosen"
    np.testing.assert_array_equal(model.init_centers_, best.init_centers_)
    np.testing.assert_array_equal(model.cluster_centers_, best.cluster_centers_)
    assert model.inertia_ == best.inertia_


def test_n_init_with_a_fixed_start_runs_once(small):
    with pytest.warns(RuntimeWarning, match="only one init"):
        model = fekm.KMeans(3, init="first", n_init=5).fit(small)
    np.testing.assert_array_equal(model.cluster_centers_, fekm.KMeans(3, init="first").fit(small).cluster_centers_)


@pytest.mark.parametrize("tol", [1e-1, 1e-3, 0.0])
def test_tol_as_sklearn_means_it(tol):
    from sklearn.cluster import KMeans

    X = np.random.default_rng(4).uniform(size=(3000, 2))  # no clusters: many passes
    ours = fekm.KMeans(8, init="first", tol=tol).fit(X)
    theirs = KMeans(8, init=ours.init_centers_, n_init=1, tol=tol, algorithm="lloyd").fit(X)
    assert ours.n_iter_ == theirs.n_iter_
    np.testing.assert_allclose(ours.cluster_centers_, theirs.cluster_centers_, rtol=1e-12)
    # FEKM's exact steps stop where K-means' passes do.
    fast = fekm.FEKM(8, init="first", tol=tol).fit(X)
    assert fast.n_iter_ == ours.n_iter_
    np.testing.assert_array_equal(fast.cluster_centers_, ours.cluster_centers_)


@pytest.mark.parametrize("params,error,match", [
    ({"algorithm": "elkan"}, ValueError, "only 'lloyd'"),
    ({"n_init": 0}, ValueError, "n_init=0"),
    ({"n_init": "warn"}, ValueError, "'auto' or an int"),
    ({"tol": -1.0}, ValueError, "tol=-1.0"),
    ({"tol": "0"}, TypeError, "tol must be a number"),
    ({"copy_x": "yes"}, TypeError, "copy_x must be True or False"),
])
def test_sklearn_parameters_that_do_not_fit(small, params, error, match):
    with pytest.raises(error, match=match):
        fekm.KMeans(3, **params).fit(small)


def test_copy_x_and_lloyd_are_accepted_and_change_nothing(small):
    a = fekm.KMeans(3, init="first", copy_x=False, algorithm="lloyd").fit(small)
    b = fekm.KMeans(3, init="first").fit(small)
    np.testing.assert_array_equal(a.cluster_centers_, b.cluster_centers_)


def test_set_output_pandas(small):
    pd = pytest.importorskip("pandas")
    import sklearn

    frame = pd.DataFrame(small, index=np.arange(len(small)) * 2)
    model = fekm.KMeans(3, init="first").set_output(transform="pandas")
    out = model.fit_transform(frame)
    assert isinstance(out, pd.DataFrame)
    assert list(out.columns) == ["kmeans0", "kmeans1", "kmeans2"] and (out.index == frame.index).all()
    np.testing.assert_array_equal(out.to_numpy(), model.transform(small).to_numpy())
    assert isinstance(fekm.FEKM(3).fit(small).transform(small), np.ndarray)
    with sklearn.config_context(transform_output="pandas"):
        assert list(fekm.FEKM(3).fit(small).transform(small).columns) == ["fekm0", "fekm1", "fekm2"]
