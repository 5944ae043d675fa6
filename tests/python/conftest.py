# Fixtures of the Python module's tests: the built pressor command (to make
# archives and installers, and to compare with what the commands report)
# and the hostile-archive corpus.
import json
import os
import subprocess

import pytest

SOURCE = os.environ["PRESSOR_SOURCE"]
HOSTILE = os.path.join(SOURCE, "tests", "hostile")


def run_pressor(*args, check=True, **kwargs):
    env = dict(os.environ, SOURCE_DATE_EPOCH="946684800")
    # A sanitizer build preloads its runtime for the interpreter; the
    # command carries its own.
    env.pop("LD_PRELOAD", None)
    return subprocess.run([os.environ["PRESSOR"], *map(str, args)], check=check,
                          capture_output=True, env=env, **kwargs)


def scan_json(path):
    """The hits pressor scan --json reports for one file."""
    out = run_pressor("scan", "--json", path, check=False).stdout
    (document,) = json.loads(out)["files"]
    return document["hits"]


@pytest.fixture
def make_archive(tmp_path):
    """make_archive({name: bytes}, method="LH5", key=None) -> path of the archive."""
    count = [0]

    def make(files, method="LH5", key=None):
        count[0] += 1
        tree = tmp_path / f"tree{count[0]}"
        for name, data in files.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_bytes(data)
        out = tmp_path / f"archive{count[0]}.kwb"
        args = ["create", out, "-m", method, "-C", tree, *sorted(files)]
        if key is not None:
            args += ["-k", key]
        run_pressor("-q", *args)
        return out

    return make
