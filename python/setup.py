"""Reads the version from the project() call of the C build, where it is written once."""
import pathlib
import re

from setuptools import setup


def cmake_version() -> str:
    cmake = pathlib.Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    match = re.search(r"project\(\s*ovscanner\s+VERSION\s+([0-9.]+)", cmake.read_text())
    if match is None:
        raise RuntimeError(f"no project(ovscanner VERSION ...) in {cmake}")
    return match.group(1)


setup(version=cmake_version())
