"""The estimators on a dask.array.Array: the blocks are read where Dask runs its tasks (the workers
of the active distributed Client, else Dask's own scheduler); the client holds the centres, FEKM's
sample and its boundary list, and merges what the blocks give back. Every sum is exact, so the
result is that of the in-memory fit whatever the chunks and however many workers.

Imported only when fit meets a Dask array, so `import fekm` needs no Dask."""

import sys
import time

import dask
import dask.array as da
import numpy as np

from . import _core
from ._estimators import given_centres


def _client():
    """The distributed Client in use, if any (only when distributed is imported: a Client needs it)."""
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return None
    try:
        return distributed.default_client()
    except ValueError:
        return None


def _results(tasks):
    """The values of the tasks, in their order. A Ctrl+C or an error cancels those outstanding."""
    client = _client()
    if client is None:
        yield from dask.compute(*tasks)
        return
    futures = client.compute(tasks)
    try:
        for future in futures:
            yield future.result()
    finally:
        client.cancel([f for f in futures if not f.done()])


def _value(collection):
    """One Dask collection's value, computed as _results computes."""
    return list(_results([collection]))[0]


def _rows_of(block, first):
    """A block as the float64 C-order rows the core reads, its values checked."""
    rows = np.ascontiguousarray(block, dtype=np.float64)
    bad = _core.first_not_finite(rows)
    if bad >= 0:
        raise ValueError(f"Input X contains NaN or infinity (row {first + bad}); every value must be finite")
    return rows


def _pass_block(block, first, centres):
    return _core.kmeans_block(_rows_of(block, first), centres)


def _scan_block(block, first, ca, capacity):
    return _core.scan_block(_rows_of(block, first), ca, capacity)


def checked(X, k, n_features=None):
    """X's shape and chunks checked: rows in any chunks of known sizes, the columns in one."""
    if X.ndim != 2:
        raise ValueError(f"Expected 2D array, got {X.ndim}D array instead: X must have shape (n_samples, "
                         "n_features)")
    if any(np.isnan(c) for c in X.chunks[0]):
        raise ValueError("X has chunks of unknown size: call X.compute_chunk_sizes() first")
    n, d = X.shape
    if n < 1 or d < 1:
        raise ValueError(f"Found array with shape {X.shape}: at least 1 sample and 1 feature are required.")
    if d > _core.max_dims:
        raise ValueError(f"X has {d} features; at most {_core.max_dims} are supported")
    if n_features is not None and d != n_features:
        raise ValueError(f"X has {d} features, but the estimator is expecting {n_features} features as input.")
    if X.dtype.kind not in "biuf":
        raise TypeError(f"X holds {X.dtype} values; real numbers are needed")
    if k > n:
        raise ValueError(f"n_samples={n} should be >= n_clusters={k}.")
    if len(X.chunks[1]) > 1:
        X = X.rechunk({1: -1})
    return X


def _pass(blocks, centres, tolerance=0.0):
    """One map over the blocks from the centres, merged: the next centres, whether the pass
    settles, and the inertia of the centres it started from."""
    tasks = [dask.delayed(_pass_block)(block, first, centres) for block, first in blocks]
    return _core.kmeans_merge(_results(tasks), centres, tolerance)


def _block_tasks(X):
    """Each row block as a delayed value, with the index of its first row."""
    blocks = X.to_delayed().ravel()
    firsts = np.concatenate([[0], np.cumsum(X.chunks[0])[:-1]]).astype(np.int64)
    return list(zip(blocks, (int(f) for f in firsts)))


class Fit:
    """One fit on a Dask array: its blocks, its sample (gathered once, when first needed), its runs."""

    def __init__(self, estimator, X):
        self.estimator = estimator
        self.X = X
        self.n, self.d = X.shape
        self.blocks = _block_tasks(X)
        self.stride = getattr(estimator, "stride", 10)
        self._sample = None

    def sample(self):
        """Every stride-th row from the first, n // stride of them, as FEKM takes its sample."""
        if self._sample is None:
            size = self.n // self.stride
            rows = self.X[:size * self.stride:self.stride]
            values = _value(rows)
            self._sample = np.ascontiguousarray(values, dtype=np.float64)
            bad = _core.first_not_finite(self._sample)
            if bad >= 0:
                raise ValueError(f"Input X contains NaN or infinity (row {bad * self.stride}); every value "
                                 "must be finite")
        return self._sample

    def initial_centres(self, rng):
        estimator = self.estimator
        k = estimator.n_clusters
        init = estimator.init
        if isinstance(init, str) and init == "first":
            rows = _value(self.X[np.arange(k) * (self.n // k)])
            return np.ascontiguousarray(rows, dtype=np.float64)
        if isinstance(init, str) and init == "k-means++":
            # Drawn from the sample: k-means++ over all rows would read them k times.
            sample = self.sample()
            if len(sample) < k:
                raise ValueError(f"k-means++ on a Dask array draws from every {self.stride}-th row: "
                                 f"{len(sample)} rows are fewer than n_clusters={k}; pass init='first' or "
                                 "an array")
            return _core.kmeans_plus_plus(sample, k, rng.randint(len(sample)), rng.uniform(size=k - 1))
        return given_centres(init, k, self.d)

    def labels(self, centres):
        return predict(self.X, centres)

    def mean_variance(self):
        return float(_value(self.X.astype(np.float64).var(axis=0).mean()))

    def _scan_blocks(self, ca, capacity):
        """The scan's words of every block, in block order (what fekm_on_sample merges)."""
        return _results([dask.delayed(_scan_block)(block, first, ca, capacity) for block, first in self.blocks])

    def run_kmeans(self, init, max_iter, tolerance, progress):
        started = time.monotonic()
        centres = init
        reads = 0
        settled = False
        inertia = None
        passes = 0
        while passes < max_iter:
            if progress is not None:
                progress({"pass": passes, "pass_points": 0, "cycle": 0, "steps": 0, "scanning": False,
                          "points_read": reads, "seconds": time.monotonic() - started})
            merged = _pass(self.blocks, centres, tolerance)
            reads += self.n
            passes += 1
            settled = merged["settled"]
            if merged["unmoved"]:
                inertia = merged["inertia"]  # the pass started from the final centres
            centres = merged["centers"]
            if settled:
                break
        if inertia is None:
            inertia = _pass(self.blocks, centres)["inertia"]
        return {"centers": centres, "inertia": inertia, "passes": passes, "settled": settled, "reads": reads}

    def run_fekm(self, init, max_iter, tolerance, settings, progress):
        if settings["rules"] != "unit-free":
            raise ValueError("rules='specified' adds the points in their order, which the blocks of a Dask array "
                             "cannot give; use rules='unit-free' or fit X.compute()")
        run = _core.fekm_on_sample(self.sample(), self.n, init, max_iter, settings["f"], settings["stride"],
                                   settings["capacity"], tolerance, self._scan_blocks, progress)
        run["inertia"] = _pass(self.blocks, run["centers"])["inertia"]
        return run


def _nearest_block(block, centres):
    labels, _ = _core.nearest(np.ascontiguousarray(block, dtype=np.float64), centres)
    return labels


def _distances_block(block, centres):
    return _core.distances(np.ascontiguousarray(block, dtype=np.float64), centres)


def predict(X, centres):
    """Each row's nearest centre, lazily."""
    return X.map_blocks(_nearest_block, centres, drop_axis=1, dtype=np.int32)


def transform(X, centres):
    """Each row's distance to each centre, lazily."""
    return X.map_blocks(_distances_block, centres, chunks=(X.chunks[0], (len(centres),)), dtype=np.float64)


def score(X, centres):
    """Minus the inertia, computed now (the exact sum over the blocks)."""
    return -_pass(_block_tasks(X), centres)["inertia"]
