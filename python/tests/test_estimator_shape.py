# The estimators' scikit-learn shape: scikit-learn's own checks, clone and pipelines, and the same
# shape without scikit-learn installed.
import os
import subprocess
import sys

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
assert not fekm.HAVE_SKLEARN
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
