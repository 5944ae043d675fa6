"""Scan many files for pressor archives on a Dask cluster.

    python3 -m pressor.scan_collection PATH... [--scheduler ADDRESS]
                                       [--workers N] [--out FILE.jsonl]

Each PATH is a file, or a folder whose files (all of them, below it too)
are scanned. Every file is one Dask task running pressor.scan on a worker;
with no --scheduler a LocalCluster of N worker processes is started on this
machine, otherwise the tasks run on that cluster (its workers must import
pressor and see the paths). Dask schedules, retries a task whose worker was
lost, and reports.

Output, in the order the files were named: one JSON line per hit, with the
file's path and size and the fields of a hit of `pressor scan --json`; one
line {"path": ..., "error": ...} for a file that could not be scanned; then
a final line {"summary": {...}} with the counts. Exit status: 0 when every
file was scanned and every hit is good, 1 otherwise, 2 on a usage error.
"""

import argparse
import json
import os
import sys

import pressor


def files_of(paths):
    """The files the paths name, folders walked in sorted order."""
    for path in paths:
        if os.path.isdir(path):
            for top, folders, names in os.walk(path):
                folders.sort()
                for name in sorted(names):
                    yield os.path.join(top, name)
        else:
            yield path


def scan_file(path):
    """One file's hits as the JSON lines' records; runs on a worker. What
    the file itself is wrong with (missing, unreadable) is a record too,
    not a task failure: retrying would not help it."""
    try:
        size = os.path.getsize(path)
        return [dict(path=path, size=size, **hit) for hit in pressor.scan(path)]
    except (OSError, pressor.Error) as error:
        return [{"path": path, "error": str(error)}]


def scan_paths(paths, client, retries=2):
    """(path, records) for every file, in order, computed on the cluster of
    client; retries is how often a task whose worker was lost is run again."""
    files = list(files_of(paths))
    futures = client.map(scan_file, files, retries=retries, pure=False)
    for path, future in zip(files, futures):
        yield path, future.result()


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m pressor.scan_collection",
        description="Scan files and folders for pressor archives with Dask.")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler (default: a LocalCluster here)")
    parser.add_argument("--workers", type=int, default=min(os.cpu_count() or 1, 4),
                        metavar="N", help="worker processes of the LocalCluster (default %(default)s)")
    parser.add_argument("--out", metavar="FILE.jsonl", help="write the lines there, not to stdout")
    options = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    out = open(options.out, "w", encoding="utf-8") if options.out else sys.stdout
    counts = {"files": 0, "hits": 0, "good": 0, "failed_files": 0}
    try:
        if options.scheduler:
            client = Client(options.scheduler)
            cluster = None
        else:
            cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1,
                                   dashboard_address=None)
            client = Client(cluster)
        try:
            for _, records in scan_paths(options.paths, client):
                counts["files"] += 1
                for record in records:
                    if "error" in record:
                        counts["failed_files"] += 1
                    else:
                        counts["hits"] += 1
                        counts["good"] += record["result"] == "good"
                    out.write(json.dumps(record, ensure_ascii=False) + "\n")
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
        out.write(json.dumps({"summary": counts}) + "\n")
    finally:
        if out is not sys.stdout:
            out.close()
    return 0 if counts["failed_files"] == 0 and counts["good"] == counts["hits"] else 1


if __name__ == "__main__":
    sys.exit(main())
