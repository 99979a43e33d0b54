"""fekm: K-means and Fast and Exact K-Means (FEKM) over the clustering core of the fekm program.

    import numpy as np, fekm
    X = np.load("points.npy", mmap_mode="r")
    model = fekm.FEKM(n_clusters=8, random_state=0).fit(X)
    model.cluster_centers_, model.labels_, model.inertia_, model.n_iter_
    fekm.KMeans(n_clusters=8, init=model.init_centers_).fit(X)
    fekm.fit_file("huge.npy", n_clusters=8, stream=True)

The estimators have scikit-learn's shape (get_params, set_params, fit, predict, fit_predict,
transform, fit_transform, score, set_output) and work with its tools without importing it. fit
also takes a dask.array.Array, worked on where Dask runs, with the bits of the in-memory fit.
"""

from . import _core
from ._base import NotFittedError
from ._estimators import FEKM, FekmWarning, KMeans, fit_file

__version__ = _core.__version__

__all__ = ["KMeans", "FEKM", "fit_file", "FekmWarning", "NotFittedError", "__version__"]
