#!/usr/bin/env python3
"""Runs the Python module's pytest suite for ctest, or skips it loudly.

Exit 77 (ctest's skip) when the module was not built (no pybind11 at
configure time), or pytest or Dask (python3-pytest, python3-distributed) is
missing, or, in a sanitizer build, the sanitizer's runtime was not found to
preload into the interpreter. Otherwise pytest's own status.
"""

import glob
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def skip(why):
    print(f"SKIP: the Python module's tests: {why}", file=sys.stderr, flush=True)
    sys.exit(77)


def main():
    package = os.path.join(os.environ["PRESSOR_PYTHON_PATH"], "pressor")
    if not glob.glob(os.path.join(package, "_pressor*.so")):
        skip("the module is not built (pybind11-dev or python3-dev missing at configure time)")
    for module, package_name in (("pytest", "python3-pytest"), ("distributed", "python3-distributed")):
        if importlib.util.find_spec(module) is None:
            skip(f"{module} is missing for {sys.executable} (Debian: {package_name})")
    if os.environ.get("PRESSOR_SANITIZED") == "1" and not os.environ.get("LD_PRELOAD"):
        skip("a sanitizer build, and the sanitizer's runtime to preload was not found")
    import pytest

    return pytest.main([HERE, "-q", "-p", "no:cacheprovider", "-W", "error::pytest.PytestUnraisableExceptionWarning"])


if __name__ == "__main__":
    sys.exit(main())
