"""The version, written once in the project() call of the C build's CMakeLists.txt."""
import importlib.metadata
import pathlib
import re


def _version():
    try:
        return importlib.metadata.version("ovscanner")
    except importlib.metadata.PackageNotFoundError:
        pass
    # Not installed by pip: the source tree (python/ovscanner within the project).
    cmake = pathlib.Path(__file__).resolve().parent.parent.parent / "CMakeLists.txt"
    try:
        match = re.search(r"project\(\s*ovscanner\s+VERSION\s+([0-9.]+)", cmake.read_text())
    except OSError:
        match = None
    return match.group(1) if match else "unknown"


__version__ = _version()
