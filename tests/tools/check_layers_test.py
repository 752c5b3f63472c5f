#!/usr/bin/python3
"""The layer check itself, on a copy of the checkout's engine/, app/ and
README.md: the copy passes as it is, and each planted fault fails naming its
file and line (an include against the map, the engine including the
application, a file the map does not place), while an include down the map
still passes.

    check_layers_test.py SOURCE_DIR
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
CHECK = ROOT / "tools" / "check_layers.py"


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def copy(self):
        """A copy of what the check reads, in a folder removed after the test."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = pathlib.Path(folder.name)
        for top in ("engine", "app"):
            shutil.copytree(ROOT / top, tree / top)
        shutil.copy(ROOT / "README.md", tree / "README.md")
        return tree

    @staticmethod
    def plant(tree, rel, include):
        """Adds the include after the file's first line; gives the line it lands on."""
        file = tree / rel
        lines = file.read_text(encoding="utf-8").splitlines(keepends=True)
        lines.insert(1, f'#include "{include}"\n')
        file.write_text("".join(lines), encoding="utf-8")
        return 2

    def test_the_tree_passes(self):
        result = run(self.copy())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_planted_faults_are_named_with_file_and_line(self):
        cases = [
            # a building block including the analysis
            ("engine/geometry.cpp", "engine/analyze.hpp", "engine/geometry.cpp:{}: engine/geometry.cpp (layer 3, "
             "building blocks) includes engine/analyze.hpp (layer 7, the analysis), a layer above it"),
            # a record including a step, through a folder's own entry
            ("engine/checks/row.hpp", "engine/checks/common.hpp", "engine/checks/row.hpp:{}: engine/checks/row.hpp "
             "(layer 2, records and data) includes engine/checks/common.hpp (layer 4, steps), a layer above it"),
            # the engine including the application
            ("engine/drawing/set.cpp", "app/dispatch.hpp", "engine/drawing/set.cpp:{}: engine/drawing/set.cpp "
             "(layer 8, orchestrators) includes app/dispatch.hpp (layer 9, the application), a layer above it"),
            # a header nobody placed
            ("engine/util.cpp", "engine/nowhere.hpp", "engine/util.cpp:{}: engine/nowhere.hpp is not on the layer map "
             "in README.md"),
        ]
        for rel, include, expected in cases:
            with self.subTest(rel=rel, include=include):
                tree = self.copy()
                line = self.plant(tree, rel, include)
                result = run(tree)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines(),
                                 [expected.format(line), "check_layers: 1 include(s) against the layer map"])

    def test_a_file_off_the_map_fails(self):
        tree = self.copy()
        (tree / "engine" / "stray.cpp").write_text('#include "engine/util.hpp"\n', encoding="utf-8")
        result = run(tree)
        self.assertEqual(result.returncode, 1)
        self.assertIn("engine/stray.cpp:1: engine/stray.cpp is not on the layer map in README.md", result.stdout)

    def test_an_include_down_the_map_passes(self):
        tree = self.copy()
        self.plant(tree, "engine/analyze.cpp", "engine/checks/row.hpp")
        self.plant(tree, "app/dispatch.cpp", "engine/analyze.hpp")
        result = run(tree)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_readme_without_the_map_is_refused(self):
        tree = self.copy()
        (tree / "README.md").write_text("# Vessora\n", encoding="utf-8")
        result = run(tree)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("has no layer map", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
