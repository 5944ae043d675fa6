"""Read pressor archives and installers, and find archives inside any file.

pressor archives (the multi-file archives of `pressor create`, methods NON,
RLE, LZH and LH5) and the installers that carry one behind a launcher are
opened with pressor.open(); each entry is decoded with every check of the pressor
library (key, size, checksum) before its bytes count as good. pressor.scan()
finds archives at any offset of any file (disk images, damaged installers),
and pressor.scan_collection runs that over many files on a Dask cluster.

List an installer:

    import pressor
    with pressor.open("setup.exe") as reader:
        if reader.payload:
            print(reader.payload.texts)
        for entry in reader:
            print(entry.name, entry.size, entry.method, entry.datetime)

Pull one file (nothing is written unless the entry passes its checks):

    with pressor.open("setup.exe", key=1234) as reader:
        data = reader.read(reader.find("README.TXT"))
        reader.extract(reader.find("DOCS/MANUAL.TXT"), "out")  # safe names only
        with reader.open(reader.find("DISK1.IMG"), stream=True) as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                ...

Scan a folder of images:

    import pathlib
    for image in sorted(pathlib.Path("images").glob("*.img")):
        for hit in pressor.scan(image):
            print(image, hit["offset"], hit["result"], hit["entry_count"])

    # or over a Dask cluster, one JSON line per hit:
    #   python3 -m pressor.scan_collection images --out hits.jsonl

Failures raise pressor.Error or one of its subclasses (BadChecksum,
BadDecodeTable, InvalidKey, InvalidHeader, InvalidArchiveType,
UnrecognizedMethod, UnsafePath, NotAnArchive, Truncated, UnableToCompress,
InsufficientDiskSpace) with the library's messages; a file that is missing
or may not be read raises FileNotFoundError or PermissionError, an argument
of the wrong type TypeError, and an unknown method or a negative size
ValueError. The GIL is released while the library decodes or encodes.
"""

import io
import os

from . import _pressor
from ._pressor import (
    BadChecksum,
    BadDecodeTable,
    Entry,
    Error,
    InsufficientDiskSpace,
    InvalidArchiveType,
    InvalidHeader,
    InvalidKey,
    NotAnArchive,
    Truncated,
    UnableToCompress,
    UnrecognizedMethod,
    UnsafePath,
    __version__,
)

__all__ = [
    "open", "scan", "encode", "decode", "Reader", "Entry", "Error", "BadChecksum",
    "BadDecodeTable", "InvalidKey", "InvalidHeader", "InvalidArchiveType",
    "UnrecognizedMethod", "UnsafePath", "NotAnArchive", "Truncated", "UnableToCompress",
    "InsufficientDiskSpace",
]

_INT32 = (-(2**31), 2**31 - 1)


def _key(key):
    if key is None:
        return None
    if isinstance(key, bool) or not isinstance(key, int):
        raise TypeError(f"key must be an int or None, not {type(key).__name__}")
    if not _INT32[0] <= key <= _INT32[1]:
        raise ValueError(f"key {key} is outside the signed 32-bit range")
    return key


def _text(value, what):
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    return value


class _EntryRaw(io.RawIOBase):
    """The raw side of an entry's file object (see Reader.open)."""

    def __init__(self, source):
        super().__init__()
        self._source = source

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.closed:
            raise ValueError("I/O operation on a closed entry")
        return self._source.readinto(buffer)

    def close(self):
        if not self.closed:
            self._source.close()
        super().close()


class Reader:
    """An archive or an installer opened for reading (see pressor.open).

    Iterating gives its entries (pressor.Entry) in archive order; len() is
    their number. A Reader serves one call at a time: a call from another
    thread meanwhile, or while an entry opened with stream=True is still
    open, raises RuntimeError. Use it as a context manager, or call close().
    """

    def __init__(self, source, key=None, name_encoding="cp437", utc=False):
        self._reader = _pressor._Reader(source, _key(key), _text(name_encoding, "name_encoding"),
                                        bool(utc))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        return iter(self._reader.entries)

    def __len__(self):
        return len(self._reader.entries)

    def __repr__(self):
        return f"<pressor.Reader {self._reader.source_name!r} {len(self)} entries>"

    @property
    def entries(self):
        """The entries, as a list in archive order."""
        return list(self._reader.entries)

    def find(self, name):
        """The entry whose stored name is name, A-Z in either case, "/" as "\\";
        KeyError when there is none."""
        wanted = _text(name, "name").replace("/", "\\").upper()
        for entry in self._reader.entries:
            if entry.name.upper() == wanted:
                return entry
        raise KeyError(name)

    def _entry(self, entry):
        if isinstance(entry, str):
            return self.find(entry)
        if not isinstance(entry, Entry):
            raise TypeError(f"expected a pressor.Entry or its name, not {type(entry).__name__}")
        return entry

    def read(self, entry):
        """The entry's plain bytes, after every check has passed."""
        return self._reader.read(self._entry(entry))

    def open(self, entry, stream=False):
        """A read-only binary file object of the entry's bytes.

        By default the entry is decoded and checked first, as `pressor
        extract -O` does, so that no byte of a damaged entry is given (up to
        64 MiB held in memory, the rest in an unnamed temporary file). With
        stream=True the bytes come as they are decoded, in bounded memory,
        and the read that reaches a failing end raises.
        """
        raw = _EntryRaw(self._reader._open(self._entry(entry), bool(stream)))
        return io.BufferedReader(raw, 1 << 18)

    def extract(self, entries=None, folder=".", overwrite=False):
        """Writes entries (one, an iterable of them, or None for all) as
        files below folder, made if missing, the way `pressor extract` does:
        a name that would leave the folder raises UnsafePath before anything
        of it is written, a file appears under its name only once its entry
        has passed, and an existing file raises FileExistsError unless
        overwrite is true. Stops at the first failure. Returns the paths
        written."""
        if isinstance(entries, (Entry, str)):
            entries = [self._entry(entries)]
        elif entries is not None:
            entries = [self._entry(e) for e in entries]
        folder = os.fspath(folder)
        if not isinstance(folder, str):
            raise TypeError("folder must be a str or os.PathLike of str")
        os.makedirs(folder, exist_ok=True)
        if not os.path.isdir(folder):
            raise NotADirectoryError(20, os.strerror(20), folder)
        if not os.access(folder, os.W_OK | os.X_OK):
            raise PermissionError(13, os.strerror(13), folder)
        return self._reader._extract(entries, folder, bool(overwrite))

    @property
    def payload(self):
        """An installer's payload: texts (the eight texts as str, through
        CP1252), raw_texts (their bytes), file_size, archive_start and
        archive_end (the archive's span in the file); None for a plain
        archive."""
        return self._reader.payload

    @property
    def truncation(self):
        """(entry_bytes, total_size) when the entries hold fewer plain bytes
        than the archive header promises; None otherwise."""
        return self._reader.truncation

    @property
    def compress_id(self):
        """The archive header's method identifier ("LH5"...; "" when empty)."""
        return self._reader.compress_id

    def close(self):
        """Lets the file go; later calls raise ValueError."""
        self._reader.close()


def open(source, key=None, name_encoding="cp437", utc=False):  # noqa: A001 (as io.open)
    """A Reader over an archive or an installer.

    source is a path (str or os.PathLike), a bytes-like object, or a binary
    file object; one that cannot seek is first copied into an unnamed
    temporary file (an installer's trailer is at its end). key opens locked
    entries; name_encoding is the stored names' code page; with utc the
    entries' datetime is aware UTC instead of naive local time.
    """
    return Reader(source, key, name_encoding, utc)


def scan(source, key=None, name_encoding="cp437", utc=False):
    """The archives found at any offset of source (as pressor.open takes
    it), as an iterator of dicts with the fields of each hit of `pressor
    scan --json`: offset, length, compress_id, total_size, entry_count,
    result ("good", "damaged", "empty", "bad header"), problem, entries."""
    return iter(_pressor.scan(source, _key(key), _text(name_encoding, "name_encoding"),
                              bool(utc)))


def _size(size):
    if isinstance(size, bool) or not isinstance(size, int):
        raise TypeError(f"size must be an int, not {type(size).__name__}")
    return size


def encode(data, method, key=None):
    """data (bytes-like) coded as one raw stream of method ("RLE", "LZH",
    "LH5"), as `pressor encode` writes it; masked with key if given."""
    return _pressor.encode(data, method, _key(key))


def decode(data, method, size, key=None):
    """The first size plain bytes of a raw stream of method, as `pressor
    decode --size` gives them; Truncated when the stream ends before."""
    return _pressor.decode(data, method, _size(size), _key(key))
