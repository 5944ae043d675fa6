#!/usr/bin/env python3
"""scripts/check-layers against faults put into a copy of src/ and include/.

Each case copies src/ and include/ (the public headers) into a temporary folder, appends a few lines to one
file (at the end, so the lines of findings already there stay where they
are) and runs the check on the copy: the findings it adds to those of the
untouched copy must be exactly the expected ones, with file and line. A
small tree of its own shows the passing run and the folder graph; whether
the real tree passes is the `layers` test.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers")

CLI = "src/cli/json_listing.cpp"
ARCHIVE = "src/archive/format.cpp"
PLATFORM = "src/platform/codepage.cpp"
PUBLIC_ARCHIVE = "include/pressor/archive/format.h"
PUBLIC_FRAME = "include/pressor/frame/coding_types.h"
PUBLIC_PLATFORM = "include/pressor/platform/stream.h"
ONLY_PUBLIC = "only <pressor/...> and the standard library"
OUTSIDE = "outside src/platform"

# name, file, lines appended, findings added: (line among the appended ones,
# from 1, and text); a line of 0 is a finding without a place (a cycle).
CASES = [
    ("filesystem header", CLI, ["#include <filesystem>"],
     [(1, f"host header <filesystem> {OUTSIDE}")]),
    ("fstream header", ARCHIVE, ["#include <fstream>"],
     [(1, f"host header <fstream> {OUTSIDE}")]),
    ("csignal header", CLI, ["  #  include <csignal>"],
     [(1, f"host header <csignal> {OUTSIDE}")]),
    ("system headers", CLI, ["#include <unistd.h>", "#include <FL/Fl.H>", "#include <sys/stat.h>"],
     [(1, f"host header <unistd.h> {OUTSIDE}"), (2, f"host header <FL/Fl.H> {OUTSIDE}"),
      (3, f"host header <sys/stat.h> {OUTSIDE}")]),
    ("std::getenv", CLI, ['const char* home = std::getenv("HOME");'],
     [(1, f"host call std::getenv {OUTSIDE}")]),
    ("calls without std::", CLI,
     ['FILE* pipe = popen("ls", "r");', 'FILE* file = fopen(name, "rb");', "getenv (name);"],
     [(1, f"host call popen {OUTSIDE}"), (2, f"host call fopen {OUTSIDE}"),
      (3, f"host call getenv {OUTSIDE}")]),
    ("std:: file calls", ARCHIVE,
     ['std::system("true");', 'std::FILE* f = std::fopen(p, "r");', "std::rename(a, b);",
      "std::remove(a.c_str());", "std::FILE* t = std::tmpfile();"],
     [(1, f"host call std::system {OUTSIDE}"), (2, f"host call std::fopen {OUTSIDE}"),
      (3, f"host call std::rename {OUTSIDE}"), (4, f"host call std::remove {OUTSIDE}"),
      (5, f"host call std::tmpfile {OUTSIDE}")]),
    ("std::filesystem", CLI,
     ["std::filesystem::create_directories(folder, error);", "namespace fs = std::filesystem;",
      "if (std :: filesystem :: exists(p)) {}"],
     [(1, f"host call std::filesystem::create_directories {OUTSIDE}"),
      (2, f"host call std::filesystem {OUTSIDE}"),
      (3, f"host call std::filesystem::exists {OUTSIDE}")]),
    ("file streams", CLI, ["std::ifstream in(path);", "std::ofstream out(path);"],
     [(1, f"host call std::ifstream {OUTSIDE}"), (2, f"host call std::ofstream {OUTSIDE}")]),
    ("a call spread over lines", CLI, ["auto* value = std::getenv(", '    "HOME");'],
     [(1, f"host call std::getenv {OUTSIDE}")]),
    ("global calls and macros", CLI,
     ["if (::stat(path, &st) != 0) return;", "int fd = STDIN_FILENO;", "bool f = S_ISREG(st.st_mode);"],
     [(1, f"host call ::stat {OUTSIDE}"), (2, f"host macro STDIN_FILENO {OUTSIDE}"),
      (3, f"host macro S_ISREG {OUTSIDE}")]),
    ("include the table does not allow", CLI, ['#include "frame/coding_frame.h"'],
     [(1, "cli may not include frame/coding_frame.h")]),
    ("method past its entry headers", ARCHIVE, ['#include "methods/lh5/lh5_huffman.h"'],
     [(1, "archive reaches methods/lh5 only through its entry headers, not methods/lh5/lh5_huffman.h")]),
    ("include cycle", ARCHIVE, ['#include "cli/exit_codes.h"'],
     [(1, "archive may not include cli/exit_codes.h"),
      (0, "the folders include each other in a cycle: archive -> cli -> archive")]),
    ("longer include cycle", "src/frame/coding_frame.cpp", ['#include "cli/commands.h"'],
     [(1, "frame may not include cli/commands.h"),
      (0, "the folders include each other in a cycle: archive -> frame -> cli -> archive")]),
    ("include from a folder without rules", CLI, ['#include "tools/helper.h"'],
     [(1, '"tools/helper.h": folder tools has no rules')]),
    # The public headers belong to their layers, <pressor/X/...> is folder X,
    # and a public header includes only public and standard headers.
    ("public header of a lower layer", CLI, ["#include <pressor/frame/coding_types.h>"],
     [(1, "cli may not include frame/coding_types.h")]),
    ("private header by <pressor/...>", CLI, ["#include <pressor/frame/coding_frame.h>"],
     [(1, "<pressor/frame/coding_frame.h> is not a public header (include/pressor/)")]),
    ("public header including a private one", PUBLIC_ARCHIVE, ['#include "archive/little_endian.h"'],
     [(1, f'public header includes "archive/little_endian.h": {ONLY_PUBLIC}')]),
    ("public header including a host header", PUBLIC_PLATFORM, ["#include <unistd.h>", "#include <vector>"],
     [(1, f"public header includes <unistd.h>: {ONLY_PUBLIC}")]),
    ("cycle through the public headers", PUBLIC_FRAME, ["#include <pressor/archive/format.h>"],
     [(1, "frame may not include archive/format.h"),
      (0, "the folders include each other in a cycle: archive -> frame -> archive")]),
    # Nothing in comments or literals counts, nor names that only look alike.
    ("comments and literals", CLI,
     ['// #include <filesystem> and std::getenv("HOME")',
      "/* #include <fstream>",
      "   ::stat(path, &st); STDIN_FILENO */",
      'const char* text = "std::getenv(\\"HOME\\") popen(";',
      'const char* raw = R"x(std::system("rm") "still inside")x";',
      "const char quote = '\"'; const char* s = \"a\";  // ' std::getenv(",
      'auto end = std::remove(names.begin(), names.end(), "x");',
      "std::system_error error; auto fs = MakeFilesystem();",
      "x.fopen(a); y->popen(b); Mine::getenv(c); mygetenv(d);",
      "#include <cstdio>",
      'std::fprintf(stderr, "%s\\n", text); std::printf("x");'],
     []),
    # ...and a literal ends where it ends: the code after it is read.
    ("code after literals", CLI,
     ["int n = 10'000; auto* v = std::getenv(\"A\");",
      "char c = '\"'; auto* w = std::getenv(\"B\");",
      'auto r = R"(a)"; ::stat(p, &s);',
      "auto u = u8'a'; popen(b, c);",
      '/* one */ #include <filesystem>'],
     [(1, f"host call std::getenv {OUTSIDE}"), (2, f"host call std::getenv {OUTSIDE}"),
      (3, f"host call ::stat {OUTSIDE}"), (4, f"host call popen {OUTSIDE}"),
      (5, f"host header <filesystem> {OUTSIDE}")]),
    ("the platform layer may call the host", PLATFORM,
     ["#include <filesystem>", "#include <unistd.h>", 'auto* v = std::getenv("A");',
      "::stat(p, &s);", "int fd = STDIN_FILENO;"],
     []),
]


def run(src, cwd=None):
    result = subprocess.run([sys.executable, SCRIPT, src], cwd=cwd, capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def findings(stderr):
    return {line for line in stderr.splitlines() if line.startswith("check-layers: ")}


class Injected(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="check-layers-")
        cls.pristine = os.path.join(cls.temp.name, "pristine")
        for part in ("src", "include"):
            shutil.copytree(os.path.join(ROOT, part), os.path.join(cls.pristine, part))
        cls.base_status, _, stderr = run("src", cls.pristine)
        assert cls.base_status in (0, 1), stderr
        cls.base = findings(stderr)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def copy(self, name):
        tree = os.path.join(self.temp.name, name.replace(" ", "_").replace(":", ""))
        shutil.copytree(self.pristine, tree)
        return tree

    def test_cases(self):
        for name, path, lines, expected in CASES:
            with self.subTest(name):
                tree = self.copy(name)
                with open(os.path.join(tree, path), encoding="utf-8") as f:
                    before = f.read()
                if not before.endswith("\n"):
                    before += "\n"
                first = before.count("\n") + 1
                with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                    f.write(before + "\n".join(lines) + "\n")
                status, _, stderr = run("src", tree)
                want = {
                    f"check-layers: {path}:{first + at - 1}: {text}" if at else f"check-layers: {text}"
                    for at, text in expected
                }
                self.assertEqual(findings(stderr) - self.base, want, stderr)
                self.assertEqual(status, 1 if want else self.base_status, stderr)

    def test_folder_without_rules(self):
        tree = self.copy("new folder")
        os.makedirs(os.path.join(tree, "src", "tools"))
        with open(os.path.join(tree, "src", "tools", "helper.cpp"), "w") as f:
            f.write('// A helper.\n#include "archive/pressor.h"\n')
        status, stdout, stderr = run("src", tree)
        self.assertEqual(status, 1)
        self.assertEqual(findings(stderr) - self.base,
                         {"check-layers: src/tools/helper.cpp:1: folder tools has no rules in scripts/check-layers",
                          "check-layers: src/tools/helper.cpp:2: tools may not include archive/pressor.h"})
        self.assertIn("  tools            -> archive (1)\n", stdout)

    def test_absolute_folder(self):
        # Paths in findings start with the folder as given.
        tree = self.copy("absolute")
        with open(os.path.join(tree, CLI), "a") as f:
            f.write("#include <fstream>\n")
        status, _, stderr = run(os.path.join(tree, "src"))
        self.assertEqual(status, 1)
        self.assertTrue(any(line.startswith(f"check-layers: {tree}/{CLI}:") and "<fstream>" in line
                            for line in findings(stderr)), stderr)


class SmallTree(unittest.TestCase):
    FILES = {
        "platform/stream.h": "#include <unistd.h>\n#include <filesystem>\n",
        "platform/ui/toolkit.h": '#include "platform/stream.h"\n',
        "frame/frame.h": '#include "platform/stream.h"\n#include <vector>\n',
        "methods/lh5/lh5.h": '#include "frame/frame.h"\n',
        "methods/lh5/lh5_huffman.h": '#include "frame/frame.h"\n',
        "archive/pressor.h": '#include "methods/lh5/lh5.h"\n#include "frame/frame.h"\n'
                             '#include "frame/frame.h"\n#include "archive/types.h"\n',
        "archive/types.h": "#include <cstdint>\n",
        "cli/main.cpp": '#include <cstdio>\n#include <CLI/CLI.hpp>\n#include <nlohmann/json.hpp>\n'
                        '#include "archive/pressor.h"\n#include "platform/stream.h"\n'
                        'int main() { std::printf("::stat(\\n"); }\n',
    }
    GRAPH = """\
Folder graph of src (folder -> folders it includes from, with the number of #include lines):
  archive          -> frame (2), methods/lh5 (1)
  cli              -> archive (1), platform (1)
  frame            -> platform (1)
  methods/lh5      -> frame (2)
  platform         -> -
  platform/ui      -> platform (1)
check-layers: OK
"""

    def test_passes_and_prints_the_graph(self):
        with tempfile.TemporaryDirectory(prefix="check-layers-") as temp:
            for path, text in self.FILES.items():
                os.makedirs(os.path.dirname(os.path.join(temp, "src", path)), exist_ok=True)
                with open(os.path.join(temp, "src", path), "w") as f:
                    f.write(text)
            status, stdout, stderr = run("src", temp)
            self.assertEqual((status, stdout, stderr), (0, self.GRAPH, ""))

    def test_usage_errors(self):
        with tempfile.TemporaryDirectory(prefix="check-layers-") as temp:
            os.makedirs(os.path.join(temp, "empty", "cli"))
            cases = [
                ([SCRIPT, "a", "b"], "usage: scripts/check-layers [SRC_DIR]"),
                ([SCRIPT, os.path.join(temp, "none")], f"check-layers: no folder {temp}/none"),
                ([SCRIPT, os.path.join(temp, "empty")], f"check-layers: no sources in {temp}/empty"),
            ]
            for argv, message in cases:
                with self.subTest(argv[1:]):
                    result = subprocess.run([sys.executable] + argv, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr.strip(), message)


if __name__ == "__main__":
    unittest.main(verbosity=2)
