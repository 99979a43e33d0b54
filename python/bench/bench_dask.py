"""fekm.FEKM and fekm.KMeans on a Dask array over .npy files on disk, on a local cluster of worker
processes, beside a plain Lloyd written with dask.array as a Dask user writes it: passes, full
reads of the data, tasks and wall time, side by side in one run, with the ratios to K-means.

    PYTHONPATH=build/python python3 python/bench/bench_dask.py              # 10^8 x 2 points, 1.6 GB
    PYTHONPATH=build/python python3 python/bench/bench_dask.py --n 10000000 --folder points

The points (Gaussian blobs of unit spread around k middles in [-20, 20]^2; from seed 5, K-means
takes about 100 passes on them) are written once into the
folder as one .npy file per chunk and read again by every task that needs a chunk: a full read is
one load of every chunk. All three start from the same centres (FEKM's k-means++ on its sample).
Prints figures; asserts nothing.
"""

import argparse
import collections
import os
import sys
import tempfile
import time

import numpy as np

try:
    import dask
    import dask.array as da
    import distributed
    from distributed.diagnostics.plugin import SchedulerPlugin
    from distributed.utils import key_split
except ImportError:
    sys.exit("bench_dask: needs Dask and distributed (Debian: python3-dask python3-distributed)")

import fekm

def write_points(folder, n, chunk, k, seed):
    """Blobs around k centres, one .npy file per chunk; files already there are kept."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    middles = rng.uniform(-20, 20, size=(k, 2))
    paths = []
    for i, start in enumerate(range(0, n, chunk)):
        rows = min(chunk, n - start)
        path = os.path.join(folder, f"points-{n}-{start:012d}.npy")
        if not os.path.exists(path):
            part = np.random.default_rng([seed, i])
            values = middles[part.integers(0, k, rows)] + part.normal(size=(rows, 2))
            np.save(path + ".part.npy", values)
            os.replace(path + ".part.npy", path)
        paths.append((path, rows))
    return paths


def load_points(path):
    """One chunk from its file, counted on the worker that loads it (Dask fuses the loads into the
    tasks that use them, so the scheduler does not see them by name)."""
    worker = distributed.get_worker()
    worker.fekm_bench_loads = getattr(worker, "fekm_bench_loads", 0) + 1
    return np.load(path)


def taken_loads(dask_worker):
    loads = getattr(dask_worker, "fekm_bench_loads", 0)
    dask_worker.fekm_bench_loads = 0
    return loads


def points_array(paths):
    blocks = [da.from_delayed(dask.delayed(load_points, pure=True)(p), shape=(rows, 2), dtype=np.float64)
              for p, rows in paths]
    return da.concatenate(blocks)


class TaskCounter(SchedulerPlugin):
    """Counts the tasks the scheduler finished, by the name before their token."""

    name = "fekm-bench-tasks"

    def __init__(self):
        self.counts = collections.Counter()

    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory":
            self.counts[key_split(key)] += 1


def task_counts(dask_scheduler):
    plugin = dask_scheduler.plugins["fekm-bench-tasks"]
    counts = dict(plugin.counts)
    plugin.counts.clear()
    return counts


def dask_lloyd(X, centres, max_iter):
    """Lloyd's passes as a Dask user writes them: distances by broadcasting, one-hot sums, one
    compute per pass; stops when no centre moves or after max_iter passes."""
    k = len(centres)
    passes = 0
    for passes in range(1, max_iter + 1):
        squared = ((X[:, None, :] - centres[None, :, :]) ** 2).sum(axis=2)
        labels = squared.argmin(axis=1)
        onehot = (labels[:, None] == np.arange(k)[None, :]).astype(np.float64)
        sums, counts = dask.compute(onehot.T @ X, onehot.sum(axis=0))
        moved = np.where(counts[:, None] > 0, sums / np.maximum(counts, 1)[:, None], centres)
        done = np.array_equal(moved, centres)
        centres = moved
        if done:
            break
    return centres, passes


def table_row(r, plain_seconds, plain_reads):
    return (f"| {r['name']} | {r['passes']} | {r['reads']:.2f} | {r['tasks']:,} | {r['seconds']:.1f} | "
            f"{r['seconds'] / plain_seconds:.3f} | {r['reads'] / max(plain_reads, 1e-9):.3f} |")


def measure(client, blocks, name, run):
    client.run_on_scheduler(task_counts)
    client.run(taken_loads)
    start = time.perf_counter()
    result = run()
    seconds = time.perf_counter() - start
    counts = client.run_on_scheduler(task_counts)
    reads = sum(client.run(taken_loads).values()) / blocks
    return {"name": name, "seconds": seconds, "reads": reads, "tasks": sum(counts.values()), **result}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=100_000_000, help="points (default 10^8)")
    parser.add_argument("--k", type=int, default=8, help="clusters (default 8)")
    parser.add_argument("--chunk", type=int, default=2_500_000, help="rows per chunk and file (default 2.5 M)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument("--f", type=float, action="append", help="FEKM's f (repeatable; default the rules' own)")
    parser.add_argument("--max-iter", type=int, default=300, help="pass budget of all three (default 300)")
    parser.add_argument("--lloyd-passes", type=int,
                        help="passes of the plain Dask Lloyd (default K-means' own; 0 leaves it out)")
    parser.add_argument("--folder", help="where the .npy files go (default a temporary folder, removed)")
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()

    scratch = None
    if args.folder is None:
        scratch = tempfile.TemporaryDirectory(prefix="fekm-bench-dask-")
        args.folder = scratch.name
    started = time.perf_counter()
    paths = write_points(args.folder, args.n, args.chunk, args.k, args.seed)
    print(f"{args.n:,} x 2 points ({args.n * 16 / 1e9:.2f} GB) in {len(paths)} files of up to {args.chunk:,} rows, "
          f"ready in {time.perf_counter() - started:.1f} s", flush=True)

    cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    client.register_scheduler_plugin(TaskCounter())
    X = points_array(paths)
    blocks = len(paths)
    rows = []
    try:
        for f in args.f or [None]:
            fast = measure(client, blocks, f"fekm.FEKM (f {f if f else 'default'})", lambda: {
                "model": fekm.FEKM(args.k, random_state=args.seed, f=f, max_iter=args.max_iter).fit(X)})
            model = fast["model"]
            fast["passes"] = f"{model.n_scans_} scans, {model.n_iter_} steps"
            rows.append(fast)
            print(f"  {fast['name']}: {fast['seconds']:.1f} s, {fast['passes']}, {fast['reads']:.2f} full reads, "
                  f"{fast['tasks']:,} tasks, end {model.end_}, sample {args.n // 10:,} points, boundary points at "
                  f"most {model.n_boundary_points_max_:,}", flush=True)
        init = rows[0]["model"].init_centers_
        plain = measure(client, blocks, "fekm.KMeans", lambda: {
            "model": fekm.KMeans(args.k, init=init, max_iter=args.max_iter).fit(X)})
        plain["passes"] = f"{plain['model'].n_iter_} passes"
        rows.append(plain)
        print(f"  {plain['name']}: {plain['seconds']:.1f} s, {plain['passes']}, {plain['reads']:.2f} full reads, "
              f"{plain['tasks']:,} tasks", flush=True)
        for fast in rows[:-1]:
            apart = np.abs(fast["model"].cluster_centers_ - plain["model"].cluster_centers_).max()
            print(f"  {fast['name']} against fekm.KMeans: centres apart by {apart:.3g}", flush=True)
        lloyd_passes = plain["model"].n_iter_ if args.lloyd_passes is None else args.lloyd_passes
        if lloyd_passes > 0:
            lloyd = measure(client, blocks, "dask.array Lloyd", lambda: dict(
                zip(("centres", "passes"), dask_lloyd(X, init, lloyd_passes))))
            per_pass = lloyd["seconds"] / lloyd["passes"] / (plain["seconds"] / plain["model"].n_iter_)
            lloyd["passes"] = f"{lloyd['passes']} passes"
            if lloyd_passes >= plain["model"].n_iter_:
                apart = np.abs(lloyd["centres"] - plain["model"].cluster_centers_).max()
                print(f"  {lloyd['name']}: centres apart from fekm.KMeans' by {apart:.3g}", flush=True)
            print(f"  {lloyd['name']}: {lloyd['seconds']:.1f} s, {per_pass:.2f} times fekm.KMeans' time a pass",
                  flush=True)
            rows.append(lloyd)
    finally:
        client.close()
        cluster.close()
        if scratch is not None:
            scratch.cleanup()

    load = os.getloadavg()
    print(f"\n{args.workers} worker processes, 1 thread each; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print(f"| run | passes | full reads | tasks | wall s | wall / K-means' | reads / K-means' |")
    print(f"|---|---|---|---|---|---|---|")
    for r in rows:
        print(table_row(r, plain["seconds"], plain["reads"]))


if __name__ == "__main__":
    main()
