"""Many systems on a Dask cluster: :func:`zeros_many` with a ``dask.distributed``
client, whose workers each run :func:`pelzar.zeros_many` on a chunk of the systems.

Only the client's methods ``map``, ``gather`` and ``nthreads`` are used, so this
module imports neither dask nor distributed; each worker needs pelzar installed (the
same version and module library as the client's, for the same answers).
"""

import math
import pickle

import pelzar

__all__ = ["zeros_many", "solve_chunk"]


def solve_chunk(requests, workers=1, check=False, kind="invariant"):
    """Runs on a worker: the results of one chunk of requests as
    :func:`pelzar.zeros_many` makes them from its systems, computed as it computes them.
    requests and the result travel as one pickled block each (bytes): a chunk is
    thousands of small arrays, which Dask would otherwise send as as many frames."""
    results = pelzar._run_requests(pickle.loads(requests), workers, check, kind)
    return pickle.dumps(results, protocol=pickle.HIGHEST_PROTOCOL)


def zeros_many(client, systems, *, chunk_size=None, workers=1, tol=None, check=False, raise_errors=False,
               kind="invariant"):
    """Zeros of many systems, computed on the workers of a Dask cluster.

    Parameters
    ----------
    client : distributed.Client
        A client of the cluster.
    systems : iterable
        As :func:`pelzar.zeros_many` takes them: tuples ``(A, B, C[, D[, E[, tol]]])``,
        system objects or transfer functions. They are turned into plain numpy arrays
        here (a transfer function into its minimal realization), so the workers need
        none of the libraries whose objects they were.
    chunk_size : int, optional
        Systems per task; None (the default) makes about four chunks per worker thread,
        of at most 10 000 systems.
    workers : int, optional
        Threads of :func:`pelzar.zeros_many` inside each task (default 1: a Dask worker
        runs as many tasks at once as it has threads).
    tol, check, raise_errors, kind
        As for :func:`pelzar.zeros_many`.

    Returns
    -------
    list
        One :class:`pelzar.ZerosResult` (or :class:`pelzar.Error`) per system, in their
        order: the results :func:`pelzar.zeros_many` gives on one machine with the same
        module library and BLAS.

    Raises
    ------
    TypeError, ValueError
        A system or argument that :func:`pelzar.zeros_many` refuses (named as there),
        before anything is sent to the cluster.

    Examples
    --------
    >>> from distributed import Client, LocalCluster               # doctest: +SKIP
    >>> import pelzar.dask                                         # doctest: +SKIP
    >>> with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
    ...     results = pelzar.dask.zeros_many(client, systems)      # doctest: +SKIP
    """
    for name, value in (("check", check), ("raise_errors", raise_errors)):
        if value is not False and value is not True:
            pelzar._flag(name, value)
    if chunk_size is not None and (isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1):
        raise ValueError(f"chunk_size must be a whole number of at least 1 or None, not {chunk_size!r}")
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a whole number of at least 1, not {workers!r}")
    if kind != "invariant":
        kind = pelzar._kind(kind)
    requests = [pelzar._request(k, s, tol, kind) for k, s in enumerate(systems)]
    if not requests:
        return []
    if chunk_size is None:
        threads = max(1, sum(client.nthreads().values()))
        chunk_size = min(10000, max(1, math.ceil(len(requests) / (4 * threads))))
    chunks = [pickle.dumps(requests[k:k + chunk_size], protocol=pickle.HIGHEST_PROTOCOL)
              for k in range(0, len(requests), chunk_size)]
    # (positional: the keyword workers= of map is Dask's own, the workers a task may use)
    futures = client.map(solve_chunk, chunks, [workers] * len(chunks), [check] * len(chunks), [kind] * len(chunks),
                         pure=False)
    results = [r for part in client.gather(futures) for r in pickle.loads(part)]
    if raise_errors:
        pelzar._raise_first_error(results)
    return results
