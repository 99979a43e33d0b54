# The estimators on a distributed cluster of two worker processes that the tests start and stop:
# the in-memory bits with the work on other processes, a worker killed during a scan, and Ctrl+C.
import faulthandler
import logging
import os
import signal
import sys
import threading
import time

import numpy as np
import pytest

import fekm
from conftest import blobs

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")

# The workers cannot import this file: its functions travel by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

# Each test here ends well within this, or the whole run stops with the threads' stacks.
WATCHDOG_SECONDS = 240


@pytest.fixture(scope="module")
def client():
    faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=logging.CRITICAL)
    client = distributed.Client(cluster)
    try:
        yield client
    finally:
        client.close(timeout=30)
        cluster.close(timeout=30)
        faulthandler.cancel_dump_traceback_later()


@pytest.fixture(scope="module")
def points():
    return blobs(40_000, 2, 6, seed=31) * 25.0


def slowly(block, seconds):
    time.sleep(seconds)
    return block


def slow_array(points, chunks, seconds):
    """The points in chunks, each taking that long to read: the scans last long enough to meet."""
    return da.from_array(points, chunks=(chunks, 2)).map_blocks(slowly, seconds, dtype=points.dtype)


def assert_same(lazy, eager, names):
    for name in names:
        np.testing.assert_array_equal(getattr(lazy, name), getattr(eager, name), err_msg=name)
    np.testing.assert_array_equal(lazy.labels_.compute(), eager.labels_)


FEKM_COUNTS = ["cluster_centers_", "inertia_", "n_iter_", "n_scans_", "points_read_", "sample_points_read_",
               "n_boundary_points_"]


# At f 8 FEKM settles after one scan of these points; at 0.5 it restarts and scans them again.
@pytest.mark.parametrize("estimator,params,names", [
    (fekm.KMeans, {}, ["cluster_centers_", "inertia_", "n_iter_", "points_read_"]),
    (fekm.FEKM, {"f": 8.0}, FEKM_COUNTS),
    (fekm.FEKM, {"f": 0.5}, FEKM_COUNTS),
])
def test_the_workers_give_the_in_memory_bits(client, points, estimator, params, names):
    lazy = estimator(6, init="first", **params).fit(da.from_array(points, chunks=(9_000, 2)))
    assert_same(lazy, estimator(6, init="first", **params).fit(points), names)
    # The blocks went to the worker processes, not to threads of this one.
    assert len(client.scheduler_info()["workers"]) == 2


def worker_pids(client):
    return sorted(client.run(os.getpid).values())


def test_a_worker_killed_during_a_scan_changes_nothing(client, points):
    before = worker_pids(client)
    scanning = threading.Event()
    killed = []

    def kill_one_when_scanning():
        if scanning.wait(WATCHDOG_SECONDS):
            time.sleep(0.5)  # into the scan's tasks, which take 8 x 0.3 s on two workers
            os.kill(before[0], signal.SIGKILL)
            killed.append(before[0])

    def progress(position):
        if position["scanning"]:
            scanning.set()

    killer = threading.Thread(target=kill_one_when_scanning)
    killer.start()
    try:
        lazy = fekm.FEKM(6, init="first", f=8.0, callback=progress).fit(slow_array(points, 5_000, 0.3))
    finally:
        scanning.set()
        killer.join()
    assert killed
    assert_same(lazy, fekm.FEKM(6, init="first", f=8.0).fit(points), FEKM_COUNTS)
    # The nanny started another worker in place of the killed one.
    deadline = time.monotonic() + 60
    while len(client.scheduler_info()["workers"]) < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    assert before[0] not in worker_pids(client)


def scheduler_tasks(dask_scheduler):
    return len(dask_scheduler.tasks)


@pytest.mark.parametrize("estimator", [fekm.KMeans, fekm.FEKM])
def test_ctrl_c_cancels_the_outstanding_tasks(client, points, estimator):
    positions = []

    def interrupt_when_reading():
        # Into the first scan (FEKM) or the second pass (K-means), whose tasks take 16 x 0.2 s.
        while not any(p["scanning"] or p["pass"] >= 1 for p in positions):
            time.sleep(0.01)
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    sent = []
    sender = threading.Thread(target=interrupt_when_reading)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            estimator(6, init="first", callback=positions.append).fit(
                slow_array(points, 2_500, 0.2))
        raised = time.monotonic()
    finally:
        sender.join()
    deadline = time.monotonic() + 30
    while client.run_on_scheduler(scheduler_tasks) and time.monotonic() < deadline:
        time.sleep(0.05)
    drained = time.monotonic()
    assert client.run_on_scheduler(scheduler_tasks) == 0
    print(f"{estimator.__name__}: KeyboardInterrupt {raised - sent[0]:.2f} s after SIGINT, the scheduler's tasks "
          f"gone {drained - sent[0]:.2f} s after it")
