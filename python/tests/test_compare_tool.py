# fekm.fit_file against fekm-compare's own JSON on the same file, and the estimators against the
# tool's runs from its start.
import json
import os
import subprocess

import numpy as np
import pytest

import fekm
from conftest import blobs

TOOL = os.environ.get("FEKM_COMPARE")
needs_tool = pytest.mark.skipif(not TOOL, reason="FEKM_COMPARE names no fekm-compare to compare with")

# What differs from one run to the next: the clocks.
TIMES = {"seconds", "wallSeconds", "secondsPerPass"}


def without_times(value):
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items() if k not in TIMES}
    if isinstance(value, list):
        return [without_times(v) for v in value]
    return value


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("points")
    paths = {}
    for d in (2, 3, 8):
        paths[d] = folder / f"blobs-{d}.npy"
        np.save(paths[d], blobs(30_000, d, 5, seed=d) * 50.0)
    return paths


def tool_json(path, k, rules, capacity, stream, init=None, seed=None):
    args = [TOOL, str(path), "-k", str(k), "--rules", rules, "--capacity", str(capacity), "--json"]
    if init is not None:
        args += ["--init", str(init)]
    if seed is not None:
        args += ["--seed", str(seed)]
    if stream:
        args.append("--stream")
    out = subprocess.run(args, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


@needs_tool
@pytest.mark.parametrize("d,k,rules,capacity,stream,init", [
    (2, 5, "unit-free", 0, True, "first"),
    (2, 4, "unit-free", 0, False, "first"),
    (2, 5, "specified", 2000, True, "first"),
    (3, 3, "specified", 0, False, "k-means++"),
    (3, 6, "unit-free", 0, True, "k-means++"),
    (8, 5, "unit-free", 0, True, "array"),
])
def test_fit_file_gives_the_tool_records(files, tmp_path, d, k, rules, capacity, stream, init):
    path = files[d]
    if init == "array":
        centres = np.load(path)[-k:]
        np.save(tmp_path / "centres.npy", centres)
        ours = fekm.fit_file(path, n_clusters=k, init=centres, rules=rules, capacity=capacity, stream=stream)
        theirs = tool_json(path, k, rules, capacity, stream, init=tmp_path / "centres.npy")
    elif init == "k-means++":
        ours = fekm.fit_file(path, n_clusters=k, init=init, random_state=9, rules=rules, capacity=capacity,
                             stream=stream)
        theirs = tool_json(path, k, rules, capacity, stream, init="kmeans++", seed=9)
    else:
        ours = fekm.fit_file(path, n_clusters=k, init="first", rules=rules, capacity=capacity, stream=stream)
        theirs = tool_json(path, k, rules, capacity, stream)
    assert without_times(ours) == without_times(theirs)
    run = ours["runs"][0]
    assert np.shape(run["kmeans"]["centres"]) == (k, d)
    # A streamed run reports what it read from the disk and its wall time.
    assert ("wallSeconds" in run["fekm"]) == stream and ("bytesRead" in run["fekm"]) == stream


@needs_tool
@pytest.mark.parametrize("d,k,rules", [(2, 5, "unit-free"), (2, 4, "specified"), (3, 6, "unit-free"),
                                       (8, 5, "specified")])
def test_estimators_from_the_first_start_are_the_tool_runs(files, d, k, rules):
    X = np.load(files[d], mmap_mode="r")
    run = tool_json(files[d], k, rules, 0, True)["runs"][0]
    # The tool keeps the program's 50 passes; its K-means adds in point order, the module's exactly.
    plain = fekm.KMeans(k, init="first", max_iter=50).fit(X)
    assert plain.n_iter_ == run["kmeans"]["passes"] and plain.points_read_ == run["kmeans"]["reads"]
    np.testing.assert_allclose(plain.cluster_centers_, np.array(run["kmeans"]["centres"]), rtol=1e-13)
    assert plain.inertia_ == pytest.approx(run["kmeans"]["sse"], rel=1e-12)
    model = fekm.FEKM(k, init="first", rules=rules, f=run["f"], max_iter=50).fit(X)
    assert model.end_ == run["fekm"]["end"]
    assert (model.n_scans_, model.n_iter_) == (run["fekm"]["cycles"], run["fekm"]["steps"])
    assert (model.points_read_, model.sample_points_read_) == (run["fekm"]["reads"], run["fekm"]["sampleReads"])
    assert (model.n_boundary_points_, model.n_boundary_points_max_) == (
        run["fekm"]["boundaryPoints"], run["fekm"]["boundaryPointsMax"])
    np.testing.assert_array_equal(model.cluster_centers_, np.array(run["fekm"]["centres"]))


def test_fit_file_refusals_name_the_problem(tmp_path):
    with pytest.raises(ValueError, match="missing.npy"):
        fekm.fit_file(tmp_path / "missing.npy", n_clusters=3)
    bad = tmp_path / "bad.npy"
    X = blobs(100, 2, 2, seed=1)
    X[40, 1] = np.nan
    np.save(bad, X)
    with pytest.raises(ValueError, match="bad.npy"):
        fekm.fit_file(bad, n_clusters=3)
