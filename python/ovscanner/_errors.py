"""The exceptions of the module."""


class ScannerError(Exception):
    """A call of the library failed.

    function: the export (or step) that failed; reason: why, in words.
    failure: for a failed open, the library's OpenFailure code; else None.
    """

    def __init__(self, function, reason, failure=None):
        super().__init__(f"{function}: {reason}")
        self.function = function
        self.reason = reason
        self.failure = failure


class ScannerClosedError(ScannerError):
    """The scanner object was closed (or never opened)."""

    def __init__(self, function):
        super().__init__(function, "the scanner is closed")


class NoReplyError(ScannerError):
    """The engine did not answer in time."""


class ArgumentError(ValueError):
    """An argument is out of range or too long; argument names it."""

    def __init__(self, argument, reason):
        super().__init__(f"argument '{argument}': {reason}")
        self.argument = argument
        self.reason = reason
