# pressor.scan against pressor scan --json on a blob with archives inside,
# and pressor.scan_collection on a Dask LocalCluster over a folder of blobs,
# compared file by file with the command.
import json
import os
import random
import subprocess
import sys

import pytest

import pressor
from conftest import HOSTILE, scan_json


def make_blob(path, archives, seed):
    rng = random.Random(seed)
    parts = [rng.randbytes(rng.randrange(1, 5000))]
    for archive in archives:
        parts += [open(archive, "rb").read(), rng.randbytes(rng.randrange(1, 5000))]
    path.write_bytes(b"".join(parts))
    return path


@pytest.fixture
def blobs(make_archive, tmp_path):
    good = make_archive({"A.TXT": b"alpha\n" * 500, "B.BIN": os.urandom(3000)})
    locked = make_archive({"K.TXT": b"key\n" * 100}, key=77)
    damaged = os.path.join(HOSTILE, "entry_bad_checksum.kwb")
    folder = tmp_path / "images"
    (folder / "sub").mkdir(parents=True)
    return [
        make_blob(folder / "one.img", [good, damaged], 1),
        make_blob(folder / "two.img", [locked, good, good], 2),
        make_blob(folder / "sub" / "three.img", [], 3),
        make_blob(folder / "sub" / "four.img", [damaged], 4),
    ]


def test_scan_gives_the_hits_of_scan_json(blobs):
    for blob in blobs:
        want = scan_json(blob)
        assert list(pressor.scan(blob)) == want
        with open(blob, "rb") as f:
            assert list(pressor.scan(f)) == want
    assert [h["result"] for h in pressor.scan(blobs[0])] == ["good", "damaged"]


def test_scan_collection_on_a_local_cluster(blobs, tmp_path):
    from dask.distributed import LocalCluster

    folder = blobs[0].parent
    out = tmp_path / "hits.jsonl"
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                      processes=True) as cluster:
        done = subprocess.run(
            [sys.executable, "-m", "pressor.scan_collection", str(folder),
             "--scheduler", cluster.scheduler_address, "--out", str(out)],
            capture_output=True, text=True, timeout=120)
    assert done.returncode == 1, done.stderr  # damaged hits are there
    lines = [json.loads(line) for line in out.read_text().splitlines()]
    *hits, summary = lines
    by_file = {}
    for hit in hits:
        by_file.setdefault(hit.pop("path"), []).append(hit)
    for blob in blobs:
        mine = by_file.pop(str(blob), [])
        assert all(hit.pop("size") == blob.stat().st_size for hit in mine)
        assert mine == scan_json(blob)
    assert not by_file
    want_hits = sum(len(scan_json(b)) for b in blobs)
    want_good = sum(h["result"] == "good" for b in blobs for h in scan_json(b))
    assert summary == {"summary": {"files": 4, "hits": want_hits, "good": want_good,
                                   "failed_files": 0}}
