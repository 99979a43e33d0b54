"""scikit-learn's estimator shape without importing scikit-learn: get_params, set_params, the repr,
tags, set_output, fit_predict and fit_transform, as its BaseEstimator, ClusterMixin and
TransformerMixin give them. scikit-learn's tools (clone, pipelines, searches, check_estimator) go
by these methods, so the estimators work with them; importing scikit-learn (and SciPy under it)
would make `import fekm` take a second."""

import inspect
import numbers
import sys

import numpy as np


class NotFittedError(ValueError, AttributeError):
    """An estimator was used before fit (scikit-learn's NotFittedError has the same bases)."""


def check_random_state(seed):
    """None, an int or a RandomState as a RandomState, as scikit-learn's check_random_state."""
    if seed is None or seed is np.random:
        return np.random.mtrand._rand
    if isinstance(seed, numbers.Integral) and not isinstance(seed, bool):
        return np.random.RandomState(seed)
    if isinstance(seed, np.random.RandomState):
        return seed
    raise ValueError(f"{seed!r} cannot be used to seed a numpy.random.RandomState instance")


def _global_transform_output():
    # scikit-learn's set_config(transform_output=...) holds only once scikit-learn is imported.
    sklearn = sys.modules.get("sklearn")
    return sklearn.get_config().get("transform_output", "default") if sklearn is not None else "default"


class BaseEstimator:
    """Parameters are the arguments of __init__, stored as given."""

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

    def _more_tags(self):
        return {}

    def __sklearn_is_fitted__(self):
        return hasattr(self, "cluster_centers_")


class ClusterMixin:
    _estimator_type = "clusterer"

    def fit_predict(self, X, y=None):
        """fit, then labels_."""
        return self.fit(X).labels_


class TransformerMixin:
    """transform's output as NumPy (the default) or pandas, as set_output chooses; its columns
    are named after the estimator and the cluster (kmeans0, kmeans1, ...)."""

    def set_output(self, *, transform=None):
        """transform="pandas" gives a DataFrame, "default" scikit-learn's global choice (NumPy
        unless set_config says otherwise), None leaves the choice as it is."""
        if transform is None:
            return self
        if transform not in ("default", "pandas"):
            raise ValueError(f"transform={transform!r}: 'default', 'pandas' or None")
        self._sklearn_output_config = {"transform": transform}
        return self

    def get_feature_names_out(self, input_features=None):
        """The names of transform's columns: the class's name in lower case and the cluster."""
        if not self.__sklearn_is_fitted__():
            raise NotFittedError(f"This {type(self).__name__} instance is not fitted yet. Call 'fit' "
                                 "with appropriate arguments before using this estimator.")
        prefix = type(self).__name__.lower()
        return np.asarray([f"{prefix}{i}" for i in range(len(self.cluster_centers_))], dtype=object)

    def _wrap_output(self, values, given):
        chosen = getattr(self, "_sklearn_output_config", {}).get("transform", "default")
        if chosen == "default":
            chosen = _global_transform_output()
        if chosen != "pandas":
            return values
        import pandas as pd

        index = given.index if isinstance(given, pd.DataFrame) else None
        return pd.DataFrame(values, index=index, columns=self.get_feature_names_out())

    def fit_transform(self, X, y=None):
        """fit, then transform on the same points."""
        return self.fit(X).transform(X)
