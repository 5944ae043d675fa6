# The Reader against what the archives hold: every method with and without
# a key, through every kind of source and every way of reading, compared
# with the plain bytes and with the fields pressor list --json gives.
import datetime
import io
import json
import os
import random

import pytest

import pressor
from conftest import run_pressor

rng = random.Random(34)
FILES = {
    "TEXT.TXT": b"".join(b"line %d of the text\n" % i for i in range(20000)),
    "NOISE.BIN": rng.randbytes(70000),
    "EMPTY.DAT": b"",
    "DOCS/READ ME.TXT": "Grüße\n".encode() * 100,
}


@pytest.mark.parametrize("method", ["NON", "RLE", "LZH", "LH5"])
@pytest.mark.parametrize("key", [None, 1234567])
def test_round_trip_every_way(make_archive, tmp_path, method, key):
    path = make_archive(FILES, method=method, key=key)
    raw = path.read_bytes()

    class Unseekable(io.RawIOBase):  # a pipe's behaviour: read only
        def __init__(self):
            self.data = io.BytesIO(raw)

        def readable(self):
            return True

        def readinto(self, b):
            return self.data.readinto(b)

    sources = [str(path), path, raw, memoryview(raw), io.BytesIO(raw), Unseekable()]
    for source in sources:
        with pressor.open(source, key=key) as reader:
            names = {e.name.replace("\\", "/"): e for e in reader}
            assert set(names) == set(FILES)
            for name, data in FILES.items():
                entry = names[name]
                # Stored data are never masked, so they need no key.
                assert entry.locked == (key is not None and entry.method != "NON")
                assert reader.read(entry) == data
    with pressor.open(path, key=key) as reader:
        for entry in reader:
            data = FILES[entry.name.replace("\\", "/")]
            with reader.open(entry) as f:
                assert f.read() == data
            with reader.open(entry, stream=True) as f:
                assert b"".join(iter(lambda: f.read(4096), b"")) == data
        written = reader.extract(None, tmp_path / "out")
        assert len(written) == len(FILES)
        for name, data in FILES.items():
            assert (tmp_path / "out" / name).read_bytes() == data


def test_entries_have_the_fields_of_list_json(make_archive):
    path = make_archive(FILES)
    listed = json.loads(run_pressor("list", "--json", path).stdout)["entries"]
    with pressor.open(path) as reader:
        assert len(reader) == len(listed)
        for entry, want in zip(reader, listed):
            assert entry.name == want["name"]
            assert entry.raw_name == bytes.fromhex(want["name_hex"])
            assert (entry.size, entry.packed_size) == (want["size"], want["packed_size"])
            assert (entry.method, entry.method_number) == (want["method_id"], want["method"])
            assert entry.locked == (want["lock"] != 0)
            assert (entry.checksum, entry.attributes) == (want["checksum"], want["attributes"])
            assert entry.data_offset == want["data_offset"]
            assert entry.dos_time == (want["dos_date"] << 16 | want["dos_time"])
            assert entry.datetime == datetime.datetime.fromisoformat(want["date"]).replace(tzinfo=None)
    with pressor.open(path, utc=True) as reader:
        assert all(e.datetime.tzinfo == datetime.timezone.utc for e in reader)


def test_names_through_the_code_page(make_archive):
    path = make_archive({"CAFÉ.TXT": b"x"})
    assert [e.name for e in pressor.open(path)] == ["CAFÉ.TXT"]
    assert [e.raw_name for e in pressor.open(path)] == ["CAFÉ.TXT".encode("cp437")]
    assert [e.name for e in pressor.open(path, name_encoding="cp1251")] == ["CAF\u0452.TXT"]


def test_extract_refuses_to_replace_unless_told(make_archive, tmp_path):
    path = make_archive({"A.TXT": b"new"})
    out = tmp_path / "out"
    out.mkdir()
    (out / "A.TXT").write_bytes(b"old")
    reader = pressor.open(path)
    with pytest.raises(FileExistsError):
        reader.extract(reader.find("a.txt"), out)
    assert (out / "A.TXT").read_bytes() == b"old"
    assert reader.extract("A.TXT", out, overwrite=True) == [str(out / "A.TXT")]
    assert (out / "A.TXT").read_bytes() == b"new"


def test_a_streamed_entry_holds_the_reader(make_archive):
    # Larger than the decoding thread may run ahead (1 MiB): it still uses
    # the Reader while the file object is open.
    big = FILES["TEXT.TXT"] * 10
    reader = pressor.open(make_archive({"BIG.TXT": big}))
    (entry,) = reader.entries
    f = reader.open(entry, stream=True)
    assert f.read(5) == b"line "
    with pytest.raises(RuntimeError, match="busy"):
        reader.read(entry)
    f.close()
    assert reader.read(entry) == big
    reader.close()
    with pytest.raises(ValueError, match="closed"):
        reader.read(entry)


def make_installer(path, archive, texts):
    """A launcher's layout around an archive: a program image of N bytes, a
    separator, the eight texts (length byte, bytes), the archive, and the
    trailer b0 b1 b2 'L' with N = (b0 + 256 * b1) * 10 + b2."""
    image = b"MZ" + bytes(1235)
    n = len(image)
    packed = b"".join(bytes([len(t)]) + t for t in texts)
    trailer = (n // 10).to_bytes(2, "little") + bytes([n % 10]) + b"L"
    path.write_bytes(image + b"\0" + packed + archive.read_bytes() + trailer)
    return path


def test_installer_payload(make_archive, tmp_path):
    archive = make_archive({"QOR_S32.EXE": b"MZ" + b"\0" * 100, "A.TXT": b"a\n" * 50})
    texts = [b"Can&cel", "Caf\xe9".encode("cp1252"), b"", b"Start", b"e", b"f", b"g", b"Name"]
    path = make_installer(tmp_path / "setup.exe", archive, texts)
    shown = json.loads(run_pressor("payload", "--json", path).stdout)["launcher"]
    with pressor.open(path) as reader:
        payload = reader.payload
        assert payload.raw_texts == texts
        assert payload.texts == shown["texts"] and payload.texts[1] == "Caf\xe9"
        assert (payload.file_size, payload.archive_start, payload.archive_end) == (
            shown["file_size"], shown["archive_start"], shown["archive_end"])
        assert reader.read("qor_s32.exe") == b"MZ" + b"\0" * 100
        assert reader.read("A.TXT") == b"a\n" * 50
    assert pressor.open(archive).payload is None


@pytest.mark.parametrize("method", ["RLE", "LZH", "LH5", "lh5", 4])
@pytest.mark.parametrize("key", [None, 99])
def test_raw_streams_as_the_commands_code_them(tmp_path, method, key):
    data = FILES["TEXT.TXT"][:30000] + FILES["NOISE.BIN"][:3000]
    coded = pressor.encode(data, method, key=key)
    (tmp_path / "plain").write_bytes(data)
    name = method if isinstance(method, str) else "LH5"
    args = ["encode", "-m", name, str(tmp_path / "plain"), str(tmp_path / "coded")]
    run_pressor(*args, *(["-k", str(key)] if key else []))
    assert coded == (tmp_path / "coded").read_bytes()
    assert pressor.decode(coded, method, len(data), key=key) == data
    assert pressor.decode(coded, method, 100, key=key) == data[:100]
