#!/usr/bin/env bash
# The progress bar fits the terminal's width and redraws one line: in a
# pseudo-terminal of 50, 80 and 20 columns, what extract draws on stderr
# holds no newline and no drawing wider than the terminal less one column.
source "$(dirname "$0")/lib/common.sh"
python3 -c 'import pty, termios, fcntl' 2> /dev/null ||
  { echo "*** SKIPPED: python3 with pty and termios is missing ***" >&2; exit 77; }

mkdir big
for i in 1 2 3 4; do seq 1 400000 > big/r$i.txt; done
"$PRESSOR" create -q big.kwb big
for columns in 50 80 20; do
  rm -rf out
  python3 - "$PRESSOR" "$columns" <<'PY' || fail "the bar at $columns columns"
import fcntl, os, pty, struct, sys, termios
pressor, columns = sys.argv[1], int(sys.argv[2])
# The size is set before the child starts: set after, a busy machine let
# the first drawing see the terminal's former width.
fd, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
pid = os.fork()
if pid == 0:
    os.close(fd)
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    # stdout away from the terminal: only stderr is drawn on.
    os.dup2(slave, 0)
    os.dup2(slave, 2)
    os.dup2(os.open("/dev/null", os.O_WRONLY), 1)
    os.execv(pressor, [pressor, "extract", "-C", "out", "big.kwb"])
os.close(slave)
data = b""
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
_, status = os.waitpid(pid, 0)
assert os.WEXITSTATUS(status) == 0, (status, data)
assert b"\r" in data, "no bar was drawn: %r" % data[:200]
assert b"\n" not in data, "the bar left lines behind: %r" % data[:400]
widest = max(len(part) for part in data.split(b"\r"))
assert widest <= columns - 1, "a drawing of %d columns in %d: %r" % (widest, columns, data[:400])
PY
done
