"""scripts/check-layers over small source trees: what it lets through and what it refuses."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"
MODULES = "# lowest first\nmarkdown\nindex\n"


def run(files: dict):
    """Runs the script over a tree of `files` (path under src/ -> text); (exit code, stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "modules").write_text(MODULES)
        for name, text in files.items():
            path = root / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run(
            [sys.executable, str(SCRIPT), str(root / "src"), "--modules", str(root / "modules")],
            capture_output=True, text=True)
        return done.returncode, done.stderr


# A tree in which every include points down: from src/, relative, same folder and in brackets.
CLEAN = {
    "base/error.hpp": "#pragma once\n#include <string>\n",
    "base/json/json.hpp": '#include "../error.hpp"\n',
    "os/folders.hpp": "#include <base/error.hpp>\n",
    "markdown/links.hpp": '#include "base/json/json.hpp"\n',
    "markdown/links.cpp": '#include "links.hpp"\n#include "generated/table.hpp"\n',
    "index/index.cpp": '#include "markdown/links.hpp"\n#include "../os/folders.hpp"\n',
    "sync/provider.hpp": '#include "index/../markdown/links.hpp"\n',
}


class CheckLayers(unittest.TestCase):
    def test_includes_pointing_down_pass(self):
        self.assertEqual(run(CLEAN), (0, ""))

    def test_each_way_of_including_upwards_is_refused(self):
        cases = {
            "relative": ("base/fs/atomic.cpp", '#include "../../sync/provider.hpp"\n',
                         '"../../sync/provider.hpp", sync/provider.hpp (sync)'),
            "angle brackets": ("base/fs/atomic.cpp", "#include <sync/provider.hpp>\n",
                               "<sync/provider.hpp>, sync/provider.hpp (sync)"),
            "module to module": ("markdown/note.hpp", '#include "index/index.cpp"\n',
                                 '"index/index.cpp", index/index.cpp (index)'),
            "module by relative path": ("markdown/note.hpp", '#  include "../index/index.cpp"\n',
                                        "index/index.cpp (index)"),
        }
        for label, (name, text, expected) in cases.items():
            with self.subTest(label):
                code, errors = run({**CLEAN, name: text})
                self.assertEqual(code, 1)
                self.assertIn(f"{name} (", errors)
                self.assertIn(expected, errors)

    def test_a_file_outside_every_layer_is_refused(self):
        code, errors = run({**CLEAN, "misc/helper.cpp": "int x;\n"})
        self.assertEqual(code, 1)
        self.assertIn("misc/helper.cpp: not in any layer", errors)


if __name__ == "__main__":
    unittest.main()
