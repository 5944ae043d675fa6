# Streaming a 100 MB entry holds a bounded part of it: the peak RSS of a
# process that reads it through reader.open(entry, stream=True) grows far
# less than the entry.
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import resource, sys, pressor
    reader = pressor.open(sys.argv[1])
    (entry,) = reader.entries
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    total = 0
    with reader.open(entry, stream=True) as f:
        while block := f.read(1 << 20):
            total += len(block)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(total, before, after)
""")

SIZE = 100 * 1000 * 1000


def test_streaming_a_100_mb_entry_in_bounded_memory(make_archive):
    line = b"0123456789 a line of a large, very compressible file\n"
    path = make_archive({"BIG.TXT": line * (SIZE // len(line)) + b"x" * (SIZE % len(line))})
    out = subprocess.run([sys.executable, "-c", CHILD, str(path)], check=True,
                         capture_output=True, text=True).stdout
    total, before, after = map(int, out.split())
    assert total == SIZE
    grown_mib = (after - before) / 1024
    print(f"peak RSS {after / 1024:.1f} MiB, {grown_mib:.1f} MiB over the start, streaming {SIZE} bytes")
    assert grown_mib < 16
