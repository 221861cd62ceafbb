"""The module's version and tables agree with the C build, and pip installs it from the source tree."""
import os
import re
import shutil
import subprocess
import sys
import venv

import pytest

import ovscanner


def test_version_is_the_projects():
    assert ovscanner.__version__ == os.environ.get("OVSCANNER_EXPECTED_VERSION", ovscanner.__version__)
    assert re.fullmatch(r"\d+\.\d+\.\d+", ovscanner.__version__)


def test_symbology_numbers_match_the_header(source_root):
    header = (source_root / "include" / "ovscanner.h").read_text()
    reported = {n: int(v) for n, v in re.findall(r"#define OVSYM_(?!ENABLE_)(\w+)\s+(\d+)", header)}
    enable = {n: int(v) for n, v in re.findall(r"#define OVSYM_ENABLE_(\w+)\s+(\d+)", header)}
    assert {m.name: m.value for m in ovscanner.Symbology} == reported
    assert {m.name: m.value for m in ovscanner.EnableNumber} == enable


def test_setup_groups_match_the_header(source_root):
    header = (source_root / "include" / "ovscanner.h").read_text()
    groups = dict(re.findall(r"int OVScannerSetSetup(\w+)\(([^)]*)\)", header))
    assert set(groups) == set(ovscanner.SETUP_FIELDS)
    for group, params in groups.items():
        names = [re.sub(r"^(psz|n)", "", p.split()[-1]) for p in params.split(",")]
        assert tuple(names) == ovscanner.SETUP_FIELDS[group], group


def test_pip_installs_it_from_the_source_tree(tmp_path, source_root):
    # A copy of the tree's parts that pip reads, so that its build files stay out of the source tree.
    tree = tmp_path / "source"
    shutil.copytree(source_root / "python", tree / "python", symlinks=True,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    for name in ("CMakeLists.txt", "LICENSE"):
        shutil.copy(source_root / name, tree / name)
    environment = tmp_path / "venv"
    venv.create(environment, system_site_packages=True, with_pip=False)
    python = environment / "bin" / "python"
    # Debian's pip with the tree's own wheel builder; nothing is fetched.
    subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-deps",
                    "--no-build-isolation", "--no-index", str(tree / "python")],
                   check=True, cwd=tmp_path, capture_output=True)
    # One value a line: the path may hold a space.
    shown = subprocess.run([str(python), "-c", "import importlib.metadata as m, ovscanner; "
                            "print(m.version('ovscanner'), ovscanner.__version__, ovscanner.__file__, sep='\\n')"],
                           check=True, cwd=tmp_path, capture_output=True, text=True, env={
                               k: v for k, v in os.environ.items() if k != "PYTHONPATH"}).stdout.splitlines()
    assert shown[0] == shown[1] == ovscanner.__version__
    assert shown[2].startswith(str(environment))
