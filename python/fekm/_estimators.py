"""The estimators KMeans and FEKM, and fit_file, over the core in fekm._core."""

import json
import numbers
import os
import sys
import tempfile
import time

import numpy as np

from . import _core

from ._base import BaseEstimator, ClusterMixin, NotFittedError, TransformerMixin, check_random_state


class FekmWarning(UserWarning):
    """A FEKM run ended without K-means' final centres: its boundary list was full, or (specified
    rules) every cycle restarted."""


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


def _kmeans_plus_plus(X, k, rng):
    """k-means++: the first centre uniformly, each next one with chance proportional to the
    squared distance to the nearest centre chosen so far (in C++, one array of distances)."""
    first = rng.randint(X.shape[0])
    return _core.kmeans_plus_plus(X, k, first, rng.uniform(size=k - 1))


def given_centres(init, k, d):
    """init when it is an array of k finite centres of d coordinates, as float64 in C order."""
    if isinstance(init, str):
        raise ValueError(f"init={init!r}: 'k-means++', 'first' or an array of shape (n_clusters, n_features)")
    if callable(init) or init is None:
        raise TypeError(f"init must be 'k-means++', 'first' or an array, not {type(init).__name__}")
    centres = np.array(init, dtype=np.float64, order="C")
    if centres.ndim != 2 or centres.shape != (k, d):
        raise ValueError(f"The shape of the initial centers {centres.shape} does not match the number "
                         f"of clusters {k} and features {d}.")
    if not np.isfinite(centres).all():
        raise ValueError("init contains NaN or infinity")
    return centres


def _is_dask(X):
    array = sys.modules.get("dask.array")
    return array is not None and isinstance(X, array.Array)


def _int_parameter(value, name, lowest):
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < lowest:
        raise ValueError(f"{name}={value} must be at least {lowest}")
    return int(value)


def _mean_variance(X):
    """The mean over the columns of each column's variance, in blocks of rows (no copy of X)."""
    n = X.shape[0]
    step = max(1, (1 << 22) // (8 * X.shape[1]))
    total = np.zeros(X.shape[1])
    for start in range(0, n, step):
        total += X[start:start + step].sum(axis=0)
    mean = total / n
    squares = np.zeros(X.shape[1])
    for start in range(0, n, step):
        squares += np.square(X[start:start + step] - mean).sum(axis=0)
    return float(np.mean(squares / n))


class _InMemory:
    """One fit on rows in memory (or a memory map): the runs of the core on them. A Dask array's
    fit (fekm._dask.Fit) has the same members."""

    def __init__(self, estimator, X):
        self.estimator = estimator
        self.X = X

    def initial_centres(self, rng):
        return self.estimator._initial_centres(self.X, rng)

    def mean_variance(self):
        return _mean_variance(self.X)

    def run_kmeans(self, init, max_iter, tolerance, progress):
        return _core.kmeans(self.X, init, max_iter, tolerance, progress)

    def run_fekm(self, init, max_iter, tolerance, settings, progress):
        return _core.fekm(self.X, init, max_iter, settings["rules"], settings["f"], settings["stride"],
                          settings["capacity"], tolerance, progress)


class _Progress:
    """What a run reports while it works: the callback's call, and for verbose runs a line on
    standard error when the run reaches a new pass, scan or exact step, and at most every second
    in between."""

    def __init__(self, name, n, verbose, callback):
        self.name = name
        self.n = n
        self.verbose = verbose
        self.callback = callback
        self.last = None
        self.printed = 0.0
        self.scanned = 0  # the cycle last seen scanning: its exact steps follow the scan

    def hook(self):
        return self if self.verbose else self.callback

    def line(self, at):
        cycle = at["cycle"]
        if not cycle:
            where = f"pass {at['pass'] + 1}"
            if at["pass_points"]:
                where += f", {at['pass_points']:,} of {self.n:,} points"
        elif at["scanning"]:
            # A scan's position says 0 points until the scan has read them all.
            where = f"cycle {cycle}: " + (f"scanned {at['pass_points']:,} points" if at["pass_points"]
                                          else "scanning all points")
            self.scanned = cycle
        elif self.scanned == cycle:
            where = f"cycle {cycle}: exact step {at['steps'] + 1}"
        else:
            where = f"cycle {cycle}: sample pass {at['pass'] + 1}"
        return f"{self.name}: {where}; {at['points_read']:,} points read, {at['seconds']:.1f} s"

    def __call__(self, position):
        if self.verbose:
            moment = (position["pass"], position["cycle"], position["steps"], position["scanning"],
                      position["scanning"] and position["pass_points"])
            if moment != self.last or position["seconds"] - self.printed >= 1.0:
                self.last = moment
                self.printed = position["seconds"]
                print(self.line(position), file=sys.stderr, flush=True)
        if self.callback is not None:
            self.callback(position)


class _RowsEstimator(ClusterMixin, TransformerMixin, BaseEstimator):
    """What KMeans and FEKM share: the parameters of scikit-learn's KMeans, the starts, the input
    checks, predict and transform."""

    def _check_parameters(self):
        k = self.n_clusters
        if not isinstance(k, numbers.Integral) or isinstance(k, bool):
            raise TypeError(f"n_clusters must be an int, not {type(k).__name__}")
        if k < 1 or k > _core.max_clusters:
            raise ValueError(f"n_clusters={k} must be between 1 and {_core.max_clusters}")
        max_iter = _int_parameter(self.max_iter, "max_iter", 1)
        if isinstance(self.tol, bool) or not isinstance(self.tol, numbers.Real):
            raise TypeError(f"tol must be a number, not {type(self.tol).__name__}")
        if not self.tol >= 0 or not np.isfinite(self.tol):
            raise ValueError(f"tol={self.tol} must be 0 or more and finite")
        if self.algorithm != "lloyd":
            raise ValueError(f"algorithm={self.algorithm!r}: only 'lloyd' is offered; its passes skip the "
                             "distances that cannot change a point's centre, as 'elkan' does, with Lloyd's "
                             "results")
        if not isinstance(self.copy_x, (bool, np.bool_)):
            raise TypeError(f"copy_x must be True or False, not {type(self.copy_x).__name__}")
        n_init = self.n_init
        if isinstance(n_init, str):
            if n_init != "auto":
                raise ValueError(f"n_init={n_init!r}: 'auto' or an int of 1 or more")
            n_init = 1
        else:
            n_init = _int_parameter(n_init, "n_init", 1)
        if n_init > 1 and not (isinstance(self.init, str) and self.init == "k-means++"):
            import warnings

            warnings.warn(f"init={self.init!r} gives the same start every time: performing only one init "
                          f"instead of n_init={n_init}", RuntimeWarning, stacklevel=3)
            n_init = 1
        return max_iter, n_init

    def _initial_centres(self, X, rng):
        k = self.n_clusters
        n = X.shape[0]
        if k > n:
            raise ValueError(f"n_samples={n} should be >= n_clusters={k}.")
        init = self.init
        if isinstance(init, str):
            if init == "first":
                return _first_centres(X, k)
            if init == "k-means++":
                return _kmeans_plus_plus(X, k, rng)
        return given_centres(init, k, X.shape[1])

    def fit(self, X, y=None):
        """Clusters X: a NumPy array or any array-like of shape (n_samples, n_features), or a
        dask.array.Array (rows in any chunks, the columns in one), worked on where Dask runs."""
        max_iter, n_init = self._check_parameters()
        settings = self._settings()
        if _is_dask(X):
            from . import _dask

            data = _dask.Fit(self, _dask.checked(X, self.n_clusters))
            names = None
        else:
            names = _feature_names(X)
            data = _InMemory(self, _rows(X))
        rng = check_random_state(self.random_state)
        # scikit-learn's tol: relative to the data's mean variance, on the squared centre moves.
        tolerance = data.mean_variance() * self.tol if self.tol > 0 else 0.0
        name = f"fekm.{type(self).__name__}"
        best = None
        for attempt in range(n_init):
            init = data.initial_centres(rng)
            progress = _Progress(name, data.X.shape[0], self.verbose, self.callback)
            result = self._run(data, init, max_iter, tolerance, settings, progress.hook())
            if self.verbose and n_init > 1:
                print(f"{name}: start {attempt + 1} of {n_init}: inertia {result['inertia']:.6g}", file=sys.stderr,
                      flush=True)
            if best is None or result["inertia"] < best[1]["inertia"]:
                best = (init, result)
        init, result = best
        if "labels" not in result:  # a Dask array's: computed when asked for
            result["labels"] = data.labels(result["centers"])
        end = result.get("end", "settled")
        if end == "boundary list full":
            import warnings

            warnings.warn(f"FEKM stopped on a full boundary list (capacity {self.capacity}): the centres are "
                          "those reached, not K-means' final centres; raise capacity or give 0",
                          FekmWarning, stacklevel=2)
        elif end not in ("settled", "step budget"):
            import warnings

            warnings.warn(f"FEKM ended on its {end} after {result['steps']} exact steps: the centres are "
                          "those reached, not K-means' final centres", FekmWarning, stacklevel=2)
        return self._fitted(data.X, names, init, result)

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

    def _fitted(self, X, names, init, run):
        # Set together at the end, so an interrupted or failed fit leaves the estimator as it was.
        attributes = {
            "cluster_centers_": run["centers"],
            "labels_": run["labels"],
            "inertia_": run["inertia"],
            "init_centers_": init,
            "n_features_in_": X.shape[1],
            "_n_features_out": len(run["centers"]),
            **self._fitted_counts(run),
        }
        if names is not None:
            attributes["feature_names_in_"] = names
        elif hasattr(self, "feature_names_in_"):
            del self.feature_names_in_
        self.__dict__.update(attributes)
        return self

    def _new_points(self, X):
        if _is_dask(X):
            from . import _dask

            self._check_fitted()
            return _dask, _dask.checked(X, 1, self.n_features_in_)
        return None, self._check_new(X)

    def predict(self, X):
        """The index of each point's nearest centre (a Dask array for a Dask array, computed lazily)."""
        lazy, X = self._new_points(X)
        if lazy:
            return lazy.predict(X, self.cluster_centers_)
        labels, _ = _core.nearest(X, self.cluster_centers_)
        return labels

    def transform(self, X):
        """The distance of each point to each centre, shape (n_samples, n_clusters)."""
        lazy, rows = self._new_points(X)
        if lazy:
            return lazy.transform(rows, self.cluster_centers_)
        return self._wrap_output(_core.distances(rows, self.cluster_centers_), X)

    def score(self, X, y=None):
        """Minus the sum of squared distances of the points to their nearest centre."""
        lazy, X = self._new_points(X)
        if lazy:
            return lazy.score(X, self.cluster_centers_)
        _, distances = _core.nearest(X, self.cluster_centers_)
        return -float(np.dot(distances, distances))

    def _more_tags(self):
        return {"preserves_dtype": [np.float64]}


_PARAMETERS = """n_clusters : int, 1 to 256 and at most the number of points.
    init : 'k-means++' (D^2 sampling from random_state), 'first' (centre i on the point at
        position i * (n // k), fekm-compare's start) or an array (n_clusters, n_features).
    n_init : 'auto' or int: the best inertia of that many starts; 'auto' and 'first' or an array
        make one.
    max_iter : int, {budget}
    tol : float, scikit-learn's: the run settles when the squared moves of the centres in a pass
        add up to at most tol times the mean of the columns' variances; 0 (the default) runs
        until no centre moves.
    verbose : int, progress lines on standard error while the run works.
    random_state : None, int or RandomState, for 'k-means++'.
    copy_x : bool, accepted for scikit-learn's code: X is never modified, so it changes nothing.
    algorithm : 'lloyd', the only one.
    callback : None or a function called with a dict of the run's position (pass, pass_points,
        cycle, steps, scanning, points_read, seconds) at most every tenth of a second and at every
        pass; an exception it raises ends the run and is raised by fit."""


class KMeans(_RowsEstimator):
    __doc__ = """The program's K-means (Lloyd's passes) from one start until no centre moves or max_iter
    passes are done. Each centre is its cluster's exact coordinate sum rounded once over its count,
    so the result does not depend on the order of the points or on the chunks of a Dask array.

    Parameters
    ----------
    """ + _PARAMETERS.format(budget="the pass budget (300, scikit-learn's; the program's window keeps 50).") + """

    Attributes
    ----------
    cluster_centers_, labels_ (each point's nearest final centre), inertia_ (the sum of squared
    distances to it), n_iter_ (passes), init_centers_ (the start of the best run), points_read_
    (points read by the passes), n_features_in_.
    """

    def __init__(self, n_clusters=8, *, init="k-means++", n_init="auto", max_iter=300, tol=0.0, verbose=0,
                 random_state=None, copy_x=True, algorithm="lloyd", callback=None):
        self.n_clusters = n_clusters
        self.init = init
        self.n_init = n_init
        self.max_iter = max_iter
        self.tol = tol
        self.verbose = verbose
        self.random_state = random_state
        self.copy_x = copy_x
        self.algorithm = algorithm
        self.callback = callback

    def _settings(self):
        return {}

    def _run(self, data, init, max_iter, tolerance, settings, progress):
        return data.run_kmeans(init, max_iter, tolerance, progress)

    def _fitted_counts(self, run):
        return {"n_iter_": run["passes"], "points_read_": run["reads"]}


class FEKM(_RowsEstimator):
    __doc__ = """Fast and Exact K-Means: K-means on a sample (every stride-th point), one scan of all points
    into per-cluster sums and a list of boundary points, then exact steps from those alone; the
    final centres are K-means' from the same start.

    Parameters
    ----------
    """ + _PARAMETERS.format(budget="the sample runs' pass budget and, under the unit-free rules, the "
                                    "exact steps in all (300, scikit-learn's; the tool and the window keep 50).") + """
    rules : 'unit-free' (the default: radius f x RMS member distance / sqrt(members), settled when
        no centre moves) or 'specified' (radius f x sqrt(mean member distance)).
    f : float or None, the factor of the confidence radii; None takes the rules' own.
    stride : int, at least 2: the sample is every stride-th point.
    capacity : int, the points the boundary list holds; 0 for no limit.

    Attributes
    ----------
    cluster_centers_, labels_, inertia_, init_centers_, n_features_in_ as KMeans; n_iter_ (exact
    steps), n_scans_ (scans of all points), points_read_ (points read by the scans),
    sample_points_read_ (by the sample runs), n_boundary_points_ (how many points the last scan
    kept as boundary points), n_boundary_points_max_ (the most of any scan), end_ ('settled',
    'step budget', 'cycle budget' (specified rules only) or 'boundary list full'; the last two with
    a FekmWarning).
    labels_ and inertia_ take one more read of the points after the run, which points_read_ does
    not count.
    """

    def __init__(self, n_clusters=8, *, init="k-means++", n_init="auto", max_iter=300, tol=0.0, verbose=0,
                 random_state=None, copy_x=True, algorithm="lloyd", rules="unit-free", f=None, stride=10,
                 capacity=0, callback=None):
        self.n_clusters = n_clusters
        self.init = init
        self.n_init = n_init
        self.max_iter = max_iter
        self.tol = tol
        self.verbose = verbose
        self.random_state = random_state
        self.copy_x = copy_x
        self.algorithm = algorithm
        self.rules = rules
        self.f = f
        self.stride = stride
        self.capacity = capacity
        self.callback = callback

    def _radius_factor(self):
        if self.f is None:
            return _core.default_f if self.rules == "unit-free" else _core.default_f_specified
        if isinstance(self.f, bool) or not isinstance(self.f, numbers.Real):
            raise TypeError(f"f must be a number, not {type(self.f).__name__}")
        if not np.isfinite(self.f) or self.f <= 0:
            raise ValueError(f"f={self.f} must be positive and finite")
        return float(self.f)

    def _settings(self):
        if self.rules not in ("unit-free", "specified"):
            raise ValueError(f"rules={self.rules!r}: 'unit-free' or 'specified'")
        f = self._radius_factor()
        stride = _int_parameter(self.stride, "stride", 2)
        if not isinstance(self.capacity, numbers.Integral) or isinstance(self.capacity, bool):
            raise TypeError(f"capacity must be an int, not {type(self.capacity).__name__}")
        if self.capacity < 0:
            raise ValueError(f"capacity={self.capacity} must be 0 (no limit) or more")
        if self.tol > 0 and self.rules != "unit-free":
            raise ValueError(f"tol={self.tol}: the specified rules settle on their own threshold; give tol=0 "
                             "or rules='unit-free'")
        return {"rules": self.rules, "f": f, "stride": stride, "capacity": int(self.capacity)}

    def _run(self, data, init, max_iter, tolerance, settings, progress):
        return data.run_fekm(init, max_iter, tolerance, settings, progress)

    def _fitted_counts(self, run):
        return {"n_iter_": run["steps"], "n_scans_": run["cycles"], "points_read_": run["reads"],
                "sample_points_read_": run["sample_reads"], "n_boundary_points_": run["boundary_points"],
                "n_boundary_points_max_": run["boundary_points_max"], "end_": run["end"]}


def fit_file(path, n_clusters=8, *, init="k-means++", max_iter=50, random_state=None, rules="unit-free", f=None,
             stride=10, capacity=0, stream=True, latency=0.0, sleep=False, callback=None, verbose=0):
    """fekm-compare's run on a .npy (or CSV) file: K-means and FEKM from the same start, with the
    records of its JSON (reads, bytes read, wall and compute seconds, boundary share, the K-means
    pass FEKM matches). stream=True reads the .npy from disk on every pass, so the file may be
    larger than memory. init: "k-means++" (the estimators' default; the tool's own, seeded by
    random_state, an int; the tool's seed 1 when None), "first" (the tool's default) or an array
    of shape (n_clusters, d). max_iter keeps the tool's 50.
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
