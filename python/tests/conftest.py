import numpy as np
import pytest


def blobs(n, d, centres, seed):
    """Gaussian blobs around random centres, in a shuffled order."""
    rng = np.random.default_rng(seed)
    middles = rng.uniform(-10, 10, size=(centres, d))
    X = middles[rng.integers(0, centres, n)] + rng.normal(size=(n, d))
    return np.ascontiguousarray(X)


@pytest.fixture
def small():
    return blobs(600, 3, 4, seed=7)
