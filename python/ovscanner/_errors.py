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
    """The engine did not answer in time (at open: it answered none of the open's commands)."""


class RefusedError(ScannerError):
    """The engine answered a command with a refusal; what it refused was not changed.

    command: what the library sent, as the host interface names it: the menu
    command with its value or "?" ("C39MIN999", "C39ENA?") or the command text
    as given ("C39ENA7"). status: the ReplyStatus, NAK (a value outside the
    setting's range or set of values, or no number) or ENQ (a command the
    engine does not know).
    """

    def __init__(self, function, command, status):
        if status == 0x05:
            reason = f"the engine does not know {command!r} (ENQ)"
        else:
            reason = f"the engine refused {command!r} (NAK: a value outside the setting's range or set of values)"
        super().__init__(function, reason)
        self.command = command
        self.status = status


class ArgumentError(ValueError):
    """An argument is out of range or too long; argument names it."""

    def __init__(self, argument, reason):
        super().__init__(f"argument '{argument}': {reason}")
        self.argument = argument
        self.reason = reason
