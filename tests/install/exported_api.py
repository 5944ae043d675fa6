#!/usr/bin/env python3
"""Writes a C++ file that uses every public declaration of the installed
headers: exported_api.py CLANGXX OUT.cpp INCLUDE_DIR...

A host that includes a public header may call whatever it declares, so each
out-of-line function there must be in the library: exported from
libpressor.so and present in libpressor.a. Clang's JSON dump of
<pressor/pressor.h> lists the declarations of namespace pressor; the file
written takes the address of every public function, member function and
variable that is not inline, constexpr, deleted, defaulted or a template,
and constructs (and so destroys) an object of each public class through
each of its out-of-line constructors, or by value initialisation when it has
none and is not abstract. Compiled and linked against a library, it fails
with "undefined reference" naming whatever the library lacks.
"""

import json
import re
import subprocess
import sys

NESTED_TYPES = ("CXXRecordDecl", "EnumDecl", "TypeAliasDecl", "TypedefDecl")


def dump(clangxx, includes):
    """The namespace pressor declarations, one JSON object per reopening."""
    result = subprocess.run(
        [clangxx, "-std=c++20", "-x", "c++", "-fsyntax-only"] + [f"-I{i}" for i in includes]
        + ["-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter=pressor", "-"],
        input="#include <pressor/pressor.h>\n", capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"exported_api.py: {clangxx} failed on <pressor/pressor.h>:\n{result.stderr}")
    text = result.stdout
    decoder, at, found = json.JSONDecoder(), 0, []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return found
        node, at = decoder.raw_decode(text, at)
        found.append(node)


def has_body(node):
    return any(child.get("kind") == "CompoundStmt" for child in node.get("inner", ()))


def out_of_line(node):
    """A function or variable the library must define."""
    return not (node.get("isImplicit") or node.get("inline") or node.get("constexpr")
                or node.get("explicitlyDeleted") or node.get("explicitlyDefaulted")
                or has_body(node))


class Collector:
    def __init__(self):
        self.uses = []  # lines of C++ inside namespace pressor
        self.seen = set()
        self.counter = 0
        # Class: the parameter types of its public constructors, for the
        # classes that inherit them.
        self.constructors = {}

    def qualify(self, text, scope, nested):
        """The type text with the class's own nested types spelled in full,
        since the generated code stands at namespace scope."""
        for name in nested:
            text = re.sub(rf"(?<![A-Za-z0-9_:]){re.escape(name)}(?![A-Za-z0-9_])", f"{scope}::{name}", text)
        return text

    def use(self, line):
        if line not in self.seen:
            self.seen.add(line)
            self.uses.append(line)

    def namespace(self, node, scope):
        for child in node.get("inner", ()):
            kind = child.get("kind")
            name = child.get("name", "")
            if kind == "NamespaceDecl" and name:
                self.namespace(child, f"{scope}::{name}")
            elif kind == "FunctionDecl" and out_of_line(child):
                self.function(child, f"{scope}::{name}", child["type"]["qualType"], "*")
            elif kind == "VarDecl" and out_of_line(child):
                self.use(f"  Use(&{scope}::{name});")
            elif kind == "CXXRecordDecl" and child.get("completeDefinition") and name:
                self.record(child, f"{scope}::{name}")

    def function(self, node, qualified, type_text, pointer):
        self.counter += 1
        alias = f"F{self.counter}"
        self.use(f"  {{ using {alias} = {type_text}; {alias} {pointer}p = &{qualified}; Use(p); }}")

    def record(self, node, scope):
        inner = node.get("inner", ())
        nested = [c["name"] for c in inner if c.get("kind") in NESTED_TYPES and c.get("name")
                  and not c.get("isImplicit")]
        # Members are public by default in a struct, private in a class.
        access = "private" if node.get("tagUsed") == "class" else "public"
        abstract = node.get("definitionData", {}).get("isAbstract", False)
        declared = any(c.get("kind") == "CXXConstructorDecl" and not c.get("isImplicit")
                       for c in inner)
        made = self.constructors.setdefault(scope, [])
        for child in inner:
            kind = child.get("kind")
            if kind == "AccessSpecDecl":
                access = child["access"]
                continue
            name = child.get("name", "")
            base, _, member = name.rpartition("::")
            if kind == "UsingDecl" and member == scope.rpartition("::")[2]:
                # "using Base::Base": the base's constructors, with their own
                # access whatever the using's.
                declared = True
                for inherited in self.constructors.get(f"pressor::{base}", []):
                    made.append(inherited)
                    if not abstract:
                        self.construct(inherited, scope)
            if child.get("isImplicit") or access != "public":
                continue
            if kind == "CXXRecordDecl" and child.get("completeDefinition") and name:
                self.record(child, f"{scope}::{name}")
            elif kind == "CXXConstructorDecl" and not child.get("explicitlyDeleted"):
                params = [c for c in child.get("inner", ()) if c.get("kind") == "ParmVarDecl"]
                types = [self.qualify(p["type"]["qualType"], scope, nested) for p in params]
                made.append(types)
                if not abstract:
                    self.construct(types, scope)
            elif kind in ("CXXMethodDecl", "CXXConversionDecl") and out_of_line(child):
                type_text = self.qualify(child["type"]["qualType"], scope, nested)
                pointer = "*" if child.get("storageClass") == "static" else f"{scope}::*"
                self.function(child, f"{scope}::{name}", type_text, pointer)
            elif kind == "VarDecl" and out_of_line(child):
                self.use(f"  Use(&{scope}::{name});")
        if not declared and not abstract:
            self.use(f"  Use(+[] {{ {scope} object{{}}; Use(&object); }});")

    def construct(self, types, scope):
        # A function of its own that takes the constructor's parameters and
        # passes them on: it is compiled, never called.
        arguments = ", ".join(f"{t} a{i}" for i, t in enumerate(types))
        passed = ", ".join(f"std::forward<{t}>(a{i})" for i, t in enumerate(types))
        made = f"object({passed})" if types else "object{}"
        self.use(f"  Use(+[]({arguments}) {{ {scope} {made}; Use(&object); }});")


def main(argv):
    if len(argv) < 4:
        print("usage: exported_api.py CLANGXX OUT.cpp INCLUDE_DIR...", file=sys.stderr)
        return 2
    collector = Collector()
    for node in dump(argv[1], argv[3:]):
        collector.namespace(node, "pressor")
    with open(argv[2], "w", encoding="utf-8") as out:
        out.write("// Generated by tests/install/exported_api.py: uses every out-of-line\n"
                  "// public declaration of <pressor/pressor.h>, so that linking it fails\n"
                  "// on any the library does not provide.\n"
                  "#include <pressor/pressor.h>\n\n#include <cstdio>\n#include <utility>\n\n"
                  "namespace {\n\n"
                  "// Keeps what it is given alive at any optimisation.\n"
                  "template <class T>\nvoid Use(T value) {\n"
                  "  asm volatile(\"\" : : \"r\"(&value) : \"memory\");\n}\n\n"
                  "}  // namespace\n\n"
                  "// In the library's namespace, where the dump's type names hold.\n"
                  "namespace pressor {\n\nvoid UseAll() {\n")
        out.write("\n".join(collector.uses) + "\n}\n\n}  // namespace pressor\n\n")
        out.write("int main() {\n  pressor::UseAll();\n"
                  f'  std::printf("%d public declarations linked\\n", {len(collector.uses)});\n'
                  "}\n")
    print(f"exported_api.py: {len(collector.uses)} uses written to {argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
