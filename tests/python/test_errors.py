# Every exception class from a hostile archive of the corpus, with the
# library's message; the host's failures as Python's own; arguments of the
# wrong type or value.
import os

import pytest

import pressor
from conftest import HOSTILE


def first_failure(path, **options):
    """Opens, reads every entry, then extracts them all into a fresh folder."""
    reader = pressor.open(path, **options)
    for entry in reader:
        reader.read(entry)
    reader.extract(None, os.path.join(os.path.dirname(path), "out"))


@pytest.mark.parametrize("case, error, message", [
    ("entry_bad_checksum", pressor.BadChecksum,
     "Bad checksum during expansion -- data may be invalid"),
    ("lh5_symbol_code_incomplete", pressor.BadDecodeTable, "Bad decode table in archive!"),
    ("entry_locked_without_key", pressor.InvalidKey, "File locked -- valid key required"),
    ("entry_name_length_256", pressor.InvalidHeader, "Can't recognize compressed file header"),
    ("header_archive_type_2", pressor.InvalidArchiveType, "Archive type must be caMulti"),
    ("entry_method_unknown", pressor.UnrecognizedMethod,
     'Unrecognized compression method: "7" in header'),
    ("path_dotdot", pressor.UnsafePath,
     'Unsafe name "..\\x" in archive: the name climbs out of the target with ".."'),
    ("header_bad_magic", pressor.NotAnArchive, "not a pressor archive or installer"),
    ("entry_stored_past_end", pressor.Truncated,
     "a.txt: its coded data end after 5 of 1,000 bytes: truncated"),
])
def test_hostile_archive_raises_its_class(tmp_path, case, error, message):
    path = tmp_path / f"{case}.kwb"
    path.write_bytes(open(os.path.join(HOSTILE, f"{case}.kwb"), "rb").read())
    with pytest.raises(error) as raised:
        first_failure(str(path))
    assert str(raised.value) == message
    assert isinstance(raised.value, pressor.Error)
    assert not os.path.exists(tmp_path / "out" / "x")  # nothing written for it


def test_every_class_derives_from_error():
    for name in pressor.__all__:
        value = getattr(pressor, name)
        if isinstance(value, type) and issubclass(value, Exception):
            assert issubclass(value, pressor.Error)


def test_cut_archive_header_is_truncated():
    with pytest.raises(pressor.Truncated, match=r"after 9 of 21 bytes: truncated$"):
        pressor.open(b"KWOB\x1aLH5\0")


def test_streamed_entry_raises_on_the_read_that_reaches_the_damage():
    with open(os.path.join(HOSTILE, "entry_bad_checksum.kwb"), "rb") as f:
        reader = pressor.open(f.read())
    entry = reader.entries[0]
    with pytest.raises(pressor.BadChecksum):  # checked first: nothing is given
        reader.open(entry)
    with reader.open(entry, stream=True) as f:
        with pytest.raises(pressor.BadChecksum):
            f.read()


def test_host_failures_are_oserrors(tmp_path):
    with pytest.raises(FileNotFoundError):
        pressor.open(tmp_path / "missing.kwb")
    with pytest.raises(IsADirectoryError):
        pressor.open(tmp_path)
    if os.geteuid() == 0:
        pytest.skip("PermissionError: running as root, who may read any file")
    locked = tmp_path / "locked.kwb"
    locked.write_bytes(b"")
    locked.chmod(0)
    with pytest.raises(PermissionError):
        pressor.open(locked)


@pytest.mark.parametrize("call, error, match", [
    (lambda: pressor.open(42), TypeError, "source must be a path"),
    (lambda: pressor.open(b"", key="1"), TypeError, "key must be an int"),
    (lambda: pressor.open(b"", name_encoding=437), TypeError, "name_encoding must be a str"),
    (lambda: pressor.encode("text", "LH5"), TypeError, ""),
    (lambda: pressor.encode(b"", 4.0), TypeError, "method must be a str"),
    (lambda: pressor.decode(b"", "LH5", "10"), TypeError, "size must be an int"),
    (lambda: pressor.encode(b"", "LZ77"), ValueError, 'unknown method "LZ77"'),
    (lambda: pressor.encode(b"", 9), ValueError, 'unknown method "9"'),
    (lambda: pressor.decode(b"", "CUS", 1), ValueError, "needs a handler"),
    (lambda: pressor.decode(b"", "LH5", -1), ValueError, "must not be negative"),
    (lambda: pressor.open(b"").read(3), TypeError, "expected a pressor.Entry"),
])
def test_arguments(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_entry_of_another_reader(make_archive):
    a, b = pressor.open(make_archive({"A": b"a"})), pressor.open(make_archive({"A": b"a"}))
    with pytest.raises(ValueError, match="another Reader"):
        a.read(b.entries[0])
