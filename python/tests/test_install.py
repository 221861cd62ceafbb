"""The install command of docs/python.md works in a fresh virtual environment, without the package index.

It runs as printed, with each python3 this machine has (Debian's, and the
first of PATH when that is another), in a copy of the parts of the tree that
pip reads; pip may reach no index, no local wheels and no configuration of
this machine, so that what it needs must come with the venv or the tree.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

MARKER = "<!-- the install command that python/tests/test_install.py runs -->"


def guide_command(source_root):
    guide = (source_root / "docs" / "python.md").read_text()
    match = re.search(re.escape(MARKER) + r"\n```sh\n(.*?)\n```", guide, re.S)
    assert match, f"docs/python.md has no sh block after {MARKER}"
    return match.group(1)


def interpreters():
    """Each distinct python3 (by the file it runs), Debian's first."""
    found = {}
    for candidate in ("/usr/bin/python3", shutil.which("python3"), sys.executable):
        if not candidate or not os.path.exists(candidate):
            continue
        # A launcher such as a version manager's shim: ask for the interpreter itself.
        real = subprocess.run([candidate, "-c", "import sys; print(sys.executable)"], capture_output=True,
                              text=True).stdout.strip()
        if real:
            found.setdefault(os.path.realpath(real), real)
    return list(found.values())


def clean_environment(bin_dir):
    """This environment without pip's settings, a module path or an active venv; bin_dir first on PATH."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("PIP_") and k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    environment.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                       PATH=f"{bin_dir}{os.pathsep}{environment.get('PATH', '')}")
    return environment


@pytest.mark.parametrize("python3", interpreters())
def test_the_guides_install_command_works_in_a_fresh_venv(tmp_path, source_root, python3):
    if subprocess.run([python3, "-c", "import ensurepip, venv"], capture_output=True).returncode != 0:
        pytest.skip(f"{python3} has no venv with pip (Debian: apt install python3-venv)")
    # The tree as a user has it, but only what pip reads, so that nothing is written into the source tree.
    tree = tmp_path / "source"
    shutil.copytree(source_root / "python", tree / "python", symlinks=True,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    for name in ("CMakeLists.txt", "LICENSE"):  # the version, and the licence python/LICENSE links to
        shutil.copy(source_root / name, tree / name)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "python3").symlink_to(python3)
    environment = clean_environment(bin_dir)

    command = guide_command(source_root)
    result = subprocess.run(["sh", "-c", command], cwd=tree, env=environment, capture_output=True, text=True)
    assert result.returncode == 0, f"{command!r} with {python3}:\n{result.stdout}\n{result.stderr}"

    # The venv's own python imports the installed module, from another folder.
    venv_python = tree / "venv" / "bin" / "python"
    shown = subprocess.run([str(venv_python), "-c", "import importlib.metadata as m, ovscanner; "
                            "print(m.version('ovscanner'), ovscanner.__version__, ovscanner.__file__, sep='\\n')"],
                           cwd=tmp_path, env=environment, capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    version, module_version, module_file = shown.stdout.splitlines()
    cmake = (source_root / "CMakeLists.txt").read_text()
    assert version == module_version == re.search(r"project\(\s*ovscanner\s+VERSION\s+([0-9.]+)", cmake).group(1)
    assert pathlib.Path(module_file).is_relative_to(tree / "venv")
    assert not any((tree / "python").rglob("*.egg-info")), "the build wrote into the tree"
