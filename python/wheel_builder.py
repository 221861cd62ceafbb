"""Builds the pure-Python wheel of the ovscanner module with the standard library alone.

pip runs it (pyproject.toml names it as the build backend) in place of
setuptools, whose older releases, Debian 12's among them, need the separate
wheel package to build a wheel: with nothing to fetch, `pip install ./python`
works in a fresh virtual environment on a machine without the package index.
It offers the hooks pip and other front ends call: a wheel, an editable
wheel (`pip install -e`), their metadata, and a source archive.
"""
import base64
import hashlib
import io
import pathlib
import re
import tarfile
import tomllib
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE = "ovscanner"
# Every file of a wheel or archive gets this time, so that a build is the same byte for byte.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def _project():
    with open(HERE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def _version():
    """The version of the project() call of the C build; in a source archive, its PKG-INFO's."""
    cmake = HERE.parent / "CMakeLists.txt"
    if cmake.is_file():
        match = re.search(r"project\(\s*ovscanner\s+VERSION\s+([0-9.]+)", cmake.read_text())
        if match is None:
            raise RuntimeError(f"no project(ovscanner VERSION ...) in {cmake}")
        return match.group(1)
    match = re.search(r"^Version: (\S+)$", (HERE / "PKG-INFO").read_text(), re.MULTILINE)
    if match is None:
        raise RuntimeError(f"neither {cmake} nor a version in {HERE / 'PKG-INFO'}")
    return match.group(1)


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1",
             f"Name: {project['name']}",
             f"Version: {_version()}",
             f"Summary: {project['description']}",
             f"License: {project['license']['text']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + (HERE / project["readme"]).read_text()


def _dist_info():
    return f"{PACKAGE}-{_version()}.dist-info"


def _dist_info_files():
    return {"METADATA": _metadata(),
            "WHEEL": "Wheel-Version: 1.0\nGenerator: wheel_builder\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
            "LICENSE": (HERE / "LICENSE").read_text()}


def _module_files():
    """The module's sources, by their path in the wheel."""
    return {path.relative_to(HERE).as_posix(): path.read_bytes()
            for path in sorted((HERE / PACKAGE).glob("*.py"))}


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, files):
    """A wheel of these files (path in the wheel: bytes) and the dist-info; returns its file name."""
    dist_info = _dist_info()
    files = dict(files)
    files.update({f"{dist_info}/{name}": text.encode() for name, text in _dist_info_files().items()})
    record = [_record_line(name, data) for name, data in files.items()] + [f"{dist_info}/RECORD,,"]
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    name = f"{PACKAGE}-{_version()}-py3-none-any.whl"
    with zipfile.ZipFile(pathlib.Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, FIXED_TIME)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = pathlib.Path(metadata_directory) / _dist_info()
    dist_info.mkdir(parents=True, exist_ok=True)
    for name, text in _dist_info_files().items():
        (dist_info / name).write_text(text)
    return dist_info.name


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _module_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose .pth file puts this folder on sys.path: the module is imported from the tree."""
    return _write_wheel(wheel_directory, {f"{PACKAGE}.pth": (str(HERE) + "\n").encode()})


def build_sdist(sdist_directory, config_settings=None):
    """The module, this builder and its metadata; the version travels in PKG-INFO."""
    base = f"{PACKAGE}-{_version()}"
    files = {name: (HERE / name).read_bytes() for name in ("pyproject.toml", "wheel_builder.py", "README.md", "LICENSE")}
    files.update(_module_files())
    files["PKG-INFO"] = _metadata().encode()
    name = f"{base}.tar.gz"
    with tarfile.open(pathlib.Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path, data in files.items():
            entry = tarfile.TarInfo(f"{base}/{path}")
            entry.size = len(data)
            entry.mode = 0o644
            archive.addfile(entry, io.BytesIO(data))
    return name
