"""How the engine answered: the last open, and each command of the calling thread.

The library's exports return 1 whether the engine took a command, refused it
or never answered; the host interface keeps the rest, per thread for the
commands, and these functions read it.
"""
import enum

from . import _library as lib

SENT_UNITS = 264    # OVPLATFORM_SENT_CHARS: the longest text a command sends, with its NUL
REASON_UNITS = 512  # room for the library's words on the engine's answer at open


class ReplyStatus(enum.IntEnum):
    """How the engine answered one command (OVPLATFORM_REPLY_... of ovplatform.h)."""

    NONE = 0    # no reply in time (a silent engine, or a reply held up behind a backlog of barcodes)
    ENQ = 0x05  # the engine does not know the command
    ACK = 0x06  # taken
    NAK = 0x15  # refused: a value outside the setting's range or set of values, or no number


class EngineAnswer(enum.IntEnum):
    """Whether the engine answered the last open (OVPLATFORM_ENGINE_... of ovplatform.h)."""

    NOT_ASKED = 0  # no open reached the engine
    ANSWERED = 1   # it answered a probe or an initialisation command
    SILENT = 2     # it answered none of them


def engine_answer():
    """(EngineAnswer, the library's words) of the last open."""
    text = lib.utf16_buffer(REASON_UNITS)
    state = lib.library().OVPlatformGetEngineAnswer(text, REASON_UNITS)
    try:
        state = EngineAnswer(state)
    except ValueError:
        pass
    return state, lib.text_at(text, REASON_UNITS)


def clear():
    """Forgets the calling thread's last reply and refusal, before an export."""
    lib.library().OVPlatformClearReplyStatus()


def _read(function):
    sent = lib.utf16_buffer(SENT_UNITS)
    status = function(sent, SENT_UNITS)
    try:
        status = ReplyStatus(status)
    except ValueError:
        pass
    return status, lib.text_at(sent, SENT_UNITS)


def last_reply():
    """(ReplyStatus, what was sent) of the calling thread's last command."""
    return _read(lib.library().OVPlatformGetReplyStatus)


def first_refusal():
    """(ReplyStatus NAK or ENQ, what was sent) of the calling thread's first refused command since clear(), or None."""
    status, sent = _read(lib.library().OVPlatformGetRefusal)
    return None if status == ReplyStatus.NONE else (status, sent)
