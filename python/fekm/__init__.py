"""fekm: K-means and Fast and Exact K-Means (FEKM) over the clustering core of the fekm program.

    import numpy as np, fekm
    X = np.load("points.npy", mmap_mode="r")
    model = fekm.FEKM(n_clusters=8, init="k-means++", random_state=0).fit(X)
    model.cluster_centers_, model.labels_, model.inertia_, model.n_iter_
    fekm.KMeans(n_clusters=8, init=model.init_centers_).fit(X)
    fekm.fit_file("huge.npy", n_clusters=8, stream=True)

The estimators have scikit-learn's shape (get_params, set_params, fit, predict, fit_predict,
transform, score); they derive from scikit-learn's base classes when it is installed and work
without it.
"""

from ._estimators import FEKM, HAVE_SKLEARN, FekmWarning, KMeans, NotFittedError, fit_file

__all__ = ["KMeans", "FEKM", "fit_file", "FekmWarning", "NotFittedError", "HAVE_SKLEARN"]
