"""The estimators KMeans and FEKM, and fit_file, over the core in fekm._core."""

import inspect
import json
import numbers
import os
import sys
import tempfile
import time

import numpy as np

from . import _core

try:
    from sklearn.base import BaseEstimator, ClusterMixin, TransformerMixin
    from sklearn.exceptions import NotFittedError
    from sklearn.utils import check_random_state

    HAVE_SKLEARN = True
except ImportError:  # the package works alone; these give the same shape
    HAVE_SKLEARN = False

    class NotFittedError(ValueError, AttributeError):
        """An estimator was used before fit."""

    def check_random_state(seed):
        if seed is None or seed is np.random:
            return np.random.mtrand._rand
        if isinstance(seed, numbers.Integral):
            return np.random.RandomState(seed)
        if isinstance(seed, np.random.RandomState):
            return seed
        raise ValueError(f"{seed!r} cannot be used to seed a numpy.random.RandomState instance")

    class BaseEstimator:
        """get_params, set_params and a repr from the parameters of __init__."""

        @classmethod
        def _get_param_names(cls):
            signature = inspect.signature(cls.__init__)
            return sorted(p.name for p in signature.parameters.values()
                          if p.name != "self" and p.kind != p.VAR_KEYWORD)

        def get_params(self, deep=True):
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            valid = self._get_param_names()
            for name, value in params.items():
                if name not in valid:
                    raise ValueError(f"Invalid parameter {name!r} for estimator {self!r}. "
                                     f"Valid parameters are: {valid!r}.")
                setattr(self, name, value)
            return self

        def __repr__(self):
            defaults = {p.name: p.default for p in inspect.signature(type(self).__init__).parameters.values()}
            changed = []
            for name, value in self.get_params().items():
                default = defaults.get(name, inspect.Parameter.empty)
                same = value is default or (
                    not isinstance(value, np.ndarray) and not isinstance(default, np.ndarray)
                    and type(value) is type(default) and value == default)
                if not same:
                    changed.append(f"{name}={value!r}")
            return f"{type(self).__name__}({', '.join(changed)})"

    class ClusterMixin:
        _estimator_type = "clusterer"

        def fit_predict(self, X, y=None):
            self.fit(X)
            return self.labels_

    class TransformerMixin:
        def fit_transform(self, X, y=None):
            return self.fit(X).transform(X)


class FekmWarning(UserWarning):
    """A FEKM run ended without K-means' final centres: its boundary list was full, or (specified
    rules) every cycle restarted."""


# k-means++ measures rows in blocks of this many, so no temporary grows with the data.
_BLOCK_ROWS = 1 << 13


def _rows(X, name="X"):
    """X as the float64 C-order 2-D array the core reads: the array itself when it already is one."""
    if hasattr(X, "toarray") or hasattr(X, "tocsr"):
        raise TypeError(f"{name} is a sparse matrix: sparse input is not supported, pass a dense array "
                        "(for example X.toarray())")
    if X is None or isinstance(X, (str, bytes, dict, set)):
        raise TypeError(f"{name} must be an array-like of shape (n_samples, n_features), "
                        f"not {type(X).__name__}")
    array = np.asarray(X)
    if np.iscomplexobj(array):
        raise ValueError("Complex data not supported")
    if array.dtype.kind in "USV":
        raise TypeError(f"{name} holds {array.dtype} values; numbers are needed")
    if array.ndim != 2:
        raise ValueError(f"Expected 2D array, got {array.ndim}D array instead: {name} must have shape "
                         "(n_samples, n_features). Reshape your data either using array.reshape(-1, 1) "
                         "if your data has a single feature or array.reshape(1, -1) if it contains a "
                         "single sample.")
    if array.shape[0] < 1:
        raise ValueError(f"Found array with 0 sample(s) (shape={array.shape}) while a minimum of 1 is "
                         "required.")
    if array.shape[1] < 1:
        raise ValueError(f"Found array with 0 feature(s) (shape={array.shape}) while a minimum of 1 is "
                         "required.")
    if array.shape[1] > _core.max_dims:
        raise ValueError(f"{name} has {array.shape[1]} features; at most {_core.max_dims} are supported")
    # float64 in C order is read in place; anything else is converted once, as NumPy converts.
    array = np.ascontiguousarray(array, dtype=np.float64)
    bad = _core.first_not_finite(array)
    if bad >= 0:
        raise ValueError(f"Input {name} contains NaN or infinity (row {bad}); every value must be finite")
    return array


def _feature_names(X):
    columns = getattr(X, "columns", None)
    if columns is None:
        return None
    names = list(columns)
    if names and all(isinstance(c, str) for c in names):
        return np.asarray(names, dtype=object)
    return None


def _first_centres(X, k):
    """Centre i on the point at position i * (n // k): the tool's start."""
    n = X.shape[0]
    return np.ascontiguousarray(X[np.arange(k) * (n // k)], dtype=np.float64)


def _squared_distances(X, centre):
    out = np.empty(X.shape[0])
    for start in range(0, X.shape[0], _BLOCK_ROWS):
        block = X[start:start + _BLOCK_ROWS] - centre
        np.square(block, out=block)
        block.sum(axis=1, out=out[start:start + _BLOCK_ROWS])
    return out


def _kmeans_plus_plus(X, k, random_state):
    """k-means++: the first centre uniformly, each next one with chance proportional to the
    squared distance to the nearest centre chosen so far."""
    rng = check_random_state(random_state)
    n = X.shape[0]
    centres = np.empty((k, X.shape[1]))
    index = rng.randint(n)
    centres[0] = X[index]
    nearest = _squared_distances(X, centres[0])
    for c in range(1, k):
        cumulative = np.cumsum(nearest)
        total = cumulative[-1]
        if total > 0:
            index = min(int(np.searchsorted(cumulative, rng.uniform() * total, side="right")), n - 1)
        else:  # every point sits on a centre
            index = rng.randint(n)
        del cumulative
        centres[c] = X[index]
        np.minimum(nearest, _squared_distances(X, centres[c]), out=nearest)
    return centres


class _Progress:
    """What a run reports while it works: the callback's call, and a line on standard error
    for verbose runs."""

    def __init__(self, name, verbose, callback):
        self.name = name
        self.verbose = verbose
        self.callback = callback

    def hook(self):
        return self if self.verbose else self.callback

    def __call__(self, position):
        if self.verbose:
            if position["cycle"]:
                where = f"cycle {position['cycle']}, {position['steps']} exact steps"
                if position["scanning"]:
                    where += ", scanning"
            else:
                where = f"pass {position['pass'] + 1}, {position['pass_points']} points"
            print(f"{self.name}: {where}, {position['points_read']} points read, "
                  f"{position['seconds']:.1f} s", file=sys.stderr, flush=True)
        if self.callback is not None:
            self.callback(position)


class _RowsEstimator(ClusterMixin, TransformerMixin, BaseEstimator):
    """What KMeans and FEKM share: the start, the input checks, predict and transform."""

    def _initial_centres(self, X):
        k = self.n_clusters
        if not isinstance(k, numbers.Integral) or isinstance(k, bool):
            raise TypeError(f"n_clusters must be an int, not {type(k).__name__}")
        if k < 1 or k > _core.max_clusters:
            raise ValueError(f"n_clusters={k} must be between 1 and {_core.max_clusters}")
        n = X.shape[0]
        if k > n:
            raise ValueError(f"n_samples={n} should be >= n_clusters={k}.")
        init = self.init
        if isinstance(init, str):
            if init == "first":
                return _first_centres(X, k)
            if init == "k-means++":
                return _kmeans_plus_plus(X, k, self.random_state)
            raise ValueError(f"init={init!r}: 'k-means++', 'first' or an array of shape (n_clusters, "
                             "n_features)")
        if callable(init) or init is None:
            raise TypeError(f"init must be 'k-means++', 'first' or an array, not {type(init).__name__}")
        centres = np.array(init, dtype=np.float64, order="C")
        if centres.ndim != 2 or centres.shape != (k, X.shape[1]):
            raise ValueError(f"The shape of the initial centers {centres.shape} does not match the number "
                             f"of clusters {k} and features {X.shape[1]}.")
        if not np.isfinite(centres).all():
            raise ValueError("init contains NaN or infinity")
        return centres

    def _check_max_iter(self):
        m = self.max_iter
        if not isinstance(m, numbers.Integral) or isinstance(m, bool):
            raise TypeError(f"max_iter must be an int, not {type(m).__name__}")
        if m < 1:
            raise ValueError(f"max_iter={m} must be at least 1")
        return int(m)

    def _check_fitted(self):
        if not hasattr(self, "cluster_centers_"):
            raise NotFittedError(f"This {type(self).__name__} instance is not fitted yet. Call 'fit' with "
                                 "appropriate arguments before using this estimator.")

    def _check_new(self, X):
        self._check_fitted()
        X = _rows(X)
        if X.shape[1] != self.n_features_in_:
            raise ValueError(f"X has {X.shape[1]} features, but {type(self).__name__} is expecting "
                             f"{self.n_features_in_} features as input.")
        return X

    def _fitted(self, X, names, init, run, **more):
        # Set together at the end, so an interrupted or failed fit leaves the estimator as it was.
        attributes = {
            "cluster_centers_": run["centers"],
            "labels_": run["labels"],
            "inertia_": run["inertia"],
            "init_centers_": init,
            "n_features_in_": X.shape[1],
            **more,
        }
        if names is not None:
            attributes["feature_names_in_"] = names
        elif hasattr(self, "feature_names_in_"):
            del self.feature_names_in_
        self.__dict__.update(attributes)
        return self

    def predict(self, X):
        """The index of each point's nearest centre."""
        labels, _ = _core.nearest(self._check_new(X), self.cluster_centers_)
        return labels

    def transform(self, X):
        """The distance of each point to each centre, shape (n_samples, n_clusters)."""
        return _core.distances(self._check_new(X), self.cluster_centers_)

    def score(self, X, y=None):
        """Minus the sum of squared distances of the points to their nearest centre."""
        _, distances = _core.nearest(self._check_new(X), self.cluster_centers_)
        return -float(np.dot(distances, distances))

    def _more_tags(self):
        return {"preserves_dtype": [np.float64]}


class KMeans(_RowsEstimator):
    """The program's K-means (Lloyd's passes) from one start until no centre moves or max_iter
    passes are done.

    Parameters
    ----------
    n_clusters : int, 1 to 256 and at most the number of points.
    init : 'k-means++' (D^2 sampling from random_state), 'first' (centre i on the point at
        position i * (n // k), fekm-compare's start) or an array (n_clusters, n_features).
    max_iter : int, the pass budget (the program's is 50).
    random_state : None, int or RandomState, for 'k-means++'.
    verbose : int, progress lines on standard error while the run works.
    callback : None or a function called with a dict of the run's position (pass, pass_points,
        cycle, steps, scanning, points_read, seconds) at most every tenth of a second and at every
        pass; an exception it raises ends the run and is raised by fit.

    Attributes
    ----------
    cluster_centers_, labels_ (each point's nearest final centre), inertia_ (the sum of squared
    distances to it), n_iter_ (passes), init_centers_, points_read_ (points read by the passes),
    n_features_in_.
    """

    def __init__(self, n_clusters=8, *, init="k-means++", max_iter=50, random_state=None, verbose=0,
                 callback=None):
        self.n_clusters = n_clusters
        self.init = init
        self.max_iter = max_iter
        self.random_state = random_state
        self.verbose = verbose
        self.callback = callback

    def fit(self, X, y=None):
        names = _feature_names(X)
        X = _rows(X)
        max_iter = self._check_max_iter()
        init = self._initial_centres(X)
        progress = _Progress("fekm.KMeans", self.verbose, self.callback)
        run = _core.kmeans(X, init, max_iter, progress.hook())
        return self._fitted(X, names, init, run, n_iter_=run["passes"], points_read_=run["reads"])


class FEKM(_RowsEstimator):
    """Fast and Exact K-Means: K-means on a sample (every stride-th point), one scan of all points
    into per-cluster sums and a list of boundary points, then exact steps from those alone; the
    final centres are K-means' from the same start.

    Parameters
    ----------
    n_clusters, init, max_iter, random_state, verbose, callback : as KMeans (max_iter: the sample
        runs' pass budget; under the unit-free rules also the exact steps in all).
    rules : 'unit-free' (the default: radius f x RMS member distance / sqrt(members), settled when
        no centre moves) or 'specified' (radius f x sqrt(mean member distance)).
    f : float or None, the factor of the confidence radii; None takes the rules' own.
    stride : int, at least 2: the sample is every stride-th point.
    capacity : int, the points the boundary list holds; 0 for no limit.

    Attributes
    ----------
    cluster_centers_, labels_, inertia_, init_centers_, n_features_in_ as KMeans; n_iter_ (exact
    steps), n_scans_ (scans of all points), points_read_ (points read by the scans),
    sample_points_read_ (by the sample runs), boundary_points_ (the last scan's boundary list),
    boundary_points_max_ (the longest list of any scan), end_ ('settled', 'step budget', 'cycle
    budget' (specified rules only) or 'boundary list full'; the last two with a FekmWarning).
    labels_ and inertia_ take one more read of the points after the run, which points_read_ does
    not count.
    """

    def __init__(self, n_clusters=8, *, init="k-means++", max_iter=50, random_state=None, rules="unit-free",
                 f=None, stride=10, capacity=0, verbose=0, callback=None):
        self.n_clusters = n_clusters
        self.init = init
        self.max_iter = max_iter
        self.random_state = random_state
        self.rules = rules
        self.f = f
        self.stride = stride
        self.capacity = capacity
        self.verbose = verbose
        self.callback = callback

    def _radius_factor(self):
        if self.f is None:
            return _core.default_f if self.rules == "unit-free" else _core.default_f_specified
        if isinstance(self.f, bool) or not isinstance(self.f, numbers.Real):
            raise TypeError(f"f must be a number, not {type(self.f).__name__}")
        if not np.isfinite(self.f) or self.f <= 0:
            raise ValueError(f"f={self.f} must be positive and finite")
        return float(self.f)

    def fit(self, X, y=None):
        names = _feature_names(X)
        X = _rows(X)
        max_iter = self._check_max_iter()
        if self.rules not in ("unit-free", "specified"):
            raise ValueError(f"rules={self.rules!r}: 'unit-free' or 'specified'")
        f = self._radius_factor()
        for name in ("stride", "capacity"):
            value = getattr(self, name)
            if not isinstance(value, numbers.Integral) or isinstance(value, bool):
                raise TypeError(f"{name} must be an int, not {type(value).__name__}")
        if self.stride < 2:
            raise ValueError(f"stride={self.stride} must be at least 2")
        if self.capacity < 0:
            raise ValueError(f"capacity={self.capacity} must be 0 (no limit) or more")
        init = self._initial_centres(X)
        progress = _Progress("fekm.FEKM", self.verbose, self.callback)
        run = _core.fekm(X, init, max_iter, self.rules, f, int(self.stride), int(self.capacity),
                         progress.hook())
        if run["end"] == "boundary list full":
            import warnings
            warnings.warn(f"FEKM stopped on a full boundary list (capacity {self.capacity}): the centres are "
                          "those reached, not K-means' final centres; raise capacity or give 0",
                          FekmWarning, stacklevel=2)
        elif run["end"] not in ("settled", "step budget"):
            import warnings
            warnings.warn(f"FEKM ended on its {run['end']} after {run['steps']} exact steps: the centres are "
                          "those reached, not K-means' final centres", FekmWarning, stacklevel=2)
        return self._fitted(X, names, init, run, n_iter_=run["steps"], n_scans_=run["cycles"],
                            points_read_=run["reads"], sample_points_read_=run["sample_reads"],
                            boundary_points_=run["boundary_points"],
                            boundary_points_max_=run["boundary_points_max"], end_=run["end"])


def fit_file(path, n_clusters=8, *, init="first", max_iter=50, random_state=None, rules="unit-free", f=None,
             stride=10, capacity=0, stream=True, latency=0.0, sleep=False, callback=None, verbose=0):
    """fekm-compare's run on a .npy (or CSV) file: K-means and FEKM from the same start, with the
    records of its JSON (reads, bytes read, wall and compute seconds, boundary share, the K-means
    pass FEKM matches). stream=True reads the .npy from disk on every pass, so the file may be
    larger than memory. init: "first" (the tool's default), "k-means++" (the tool's own, seeded by
    random_state, an int; the tool's seed 1 when None) or an array of shape (n_clusters, d).
    latency adds microseconds per point read to the figures (sleep=True waits them). callback gets
    the tool's progress (algorithm, pass, points_read, seconds) at most every tenth of a second.
    Returns the tool's JSON document as a dict: {"data": ..., "runs": [...]}."""
    args = ["fekm-compare", os.fspath(path), "-k", str(n_clusters), "--max-passes", str(max_iter),
            "--rules", str(rules), "--capacity", str(capacity), "--stride", str(stride), "--json"]
    centres_file = None
    if isinstance(init, str):
        if init not in ("first", "k-means++"):
            raise ValueError(f"init={init!r}: 'k-means++', 'first' or an array of shape (n_clusters, n_features)")
        args += ["--init", "kmeans++" if init == "k-means++" else "first"]
        if init == "k-means++" and random_state is not None:
            if not isinstance(random_state, numbers.Integral) or isinstance(random_state, bool):
                raise TypeError("fit_file takes an int random_state: the tool's k-means++ draws from its own seed")
            args += ["--seed", str(random_state)]
    else:
        centres = np.array(init, dtype=np.float64, order="C")
        if centres.ndim != 2 or centres.shape[0] != n_clusters:
            raise ValueError(f"The shape of the initial centers {centres.shape} does not match the number of "
                             f"clusters {n_clusters}.")
        handle, centres_file = tempfile.mkstemp(suffix=".npy", prefix="fekm-init-")
        with os.fdopen(handle, "wb") as out:
            np.save(out, centres)
        args += ["--init", centres_file]
    if f is not None:
        args += ["--f", repr(float(f))]
    if latency:
        args += ["--latency", repr(float(latency))]
    if sleep:
        args.append("--sleep")
    if stream:
        args.append("--stream")

    started = time.monotonic()

    def report(position):
        if verbose:
            print(f"fekm.fit_file: {position['algorithm']} {position['pass']}, "
                  f"{position['points_read']} points read, {time.monotonic() - started:.1f} s",
                  file=sys.stderr, flush=True)
        if callback is not None:
            callback(position)

    try:
        document = _core.compare_json(args, report if verbose or callback is not None else None)
    finally:
        if centres_file is not None:
            os.remove(centres_file)
    return json.loads(document)
