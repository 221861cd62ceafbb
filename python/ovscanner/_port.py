"""How the library finds the engine's port, and why an open failed.

The desktop library opens COM2: as the entry COM2 of the directory named by
OVSCANNER_DEVICES. Until the library takes a port by name itself, a private
directory holds a COM2 link to the port (and, unless one is named, the
registry file of the library's settings); it lives as long as the scanner.
These two functions are the only places that know it.
"""
import os
import shutil
import stat
import tempfile


class PortLink:
    """COM2 (and the registry file) for one open scanner."""

    def __init__(self, port, registry):
        self._directory = tempfile.mkdtemp(prefix="ovscanner-")
        self._saved = {name: os.environ.get(name) for name in ("OVSCANNER_DEVICES", "OVSCANNER_REGISTRY")}
        os.symlink(os.path.abspath(port), os.path.join(self._directory, "COM2"))
        os.environ["OVSCANNER_DEVICES"] = self._directory
        os.environ["OVSCANNER_REGISTRY"] = (os.fspath(registry) if registry is not None
                                            else os.path.join(self._directory, "registry.reg"))

    def remove(self):
        for name, value in self._saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        shutil.rmtree(self._directory, ignore_errors=True)


def open_failure_reason(port):
    """Why OVScannerOpen returned -1 for port, as far as it can be told from outside."""
    try:
        mode = os.stat(port).st_mode
    except FileNotFoundError:
        return f"{port} does not exist"
    except OSError as error:
        return f"{port}: {error.strerror}"
    if not stat.S_ISCHR(mode):
        return f"{port} is not a serial port (not a character device)"
    if not os.access(port, os.R_OK | os.W_OK):
        return f"{port}: no permission to read and write (is the user in the dialout group?)"
    return (f"the library could not open {port} as COM2: (held by another program, not a tty, "
            "or the engine's power did not come on)")
