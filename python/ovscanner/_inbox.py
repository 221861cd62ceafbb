"""Barcodes posted to the module's window, taken where the application waits for them.

The library posts WM_SCAN_DATA to a host window from its reader thread; no
thread of the library ever enters Python. Whoever waits for a barcode takes
the messages itself: a thread blocked in read() polls the window's
descriptor, an asyncio loop watches it with add_reader, and on_barcode's
thread waits on it between callbacks (with a second thread that keeps
taking them while a callback runs, once callbacks fall behind).

Each message points at one of the library's OVSCANNER_TEXT_SLOTS barcode
texts, which the 64th later barcode overwrites. A text is copied at once when
its message is taken, and kept only when fewer barcodes than that can have
been read since (the messages taken up to the end of the copy, and one more
the reader may be filling): a barcode whose text may be gone is counted in
dropped rather than handed out with another barcode's text.
"""
import codecs
import collections
import ctypes
import os
import select
import threading
import time

from ._symbology import Symbology

WM_SCAN_DATA = 1124
TEXT_SLOTS = 64                     # OVSCANNER_TEXT_SLOTS
BEHIND = TEXT_SLOTS // 4           # barcodes come during one callback: a pump copies them from then on
TEXT_BYTES = 2 * 1024               # a text slot: 1024 UTF-16 units, zero-filled after the text
_SYMBOLOGIES = {int(s): s for s in Symbology}


TEXT_LOOK = 64                      # bytes decoded first: most barcodes end within them
_decode = codecs.utf_16_le_decode
_views = {}                         # text slot address -> a view of its bytes (the slots are the library's static memory)


def _text(address):
    """The slot's text up to its NUL (the slot is zero-filled past it); lone surrogates become U+FFFD.

    A view of the slot, made once, is read without a ctypes call: on a
    processor that has just woken, each call into ctypes costs microseconds.
    """
    view = _views.get(address)
    if view is None:
        if len(_views) >= 4 * TEXT_SLOTS:
            _views.clear()  # more addresses than the library has slots: another library was loaded
        view = _views[address] = memoryview((ctypes.c_char * TEXT_BYTES).from_address(address)).cast("B")
    text = _decode(view[:TEXT_LOOK], "replace")[0]
    end = text.find("\0")
    if end < 0:
        text = _decode(view, "replace", True)[0]
        end = text.find("\0")
    return text if end < 0 else text[:end]


class _Waiter(threading.local):
    """What one thread polls while it waits: an eventfd of its own that other
    threads write to wake it, and the window of the scanner it waits on."""

    def __init__(self):
        self.kick = os.eventfd(0, os.EFD_NONBLOCK | os.EFD_CLOEXEC)  # written to wake this thread
        self._poller = select.poll()  # the kick, and the window while watched
        self._poller.register(self.kick, select.POLLIN)
        self._window = -1             # the window descriptor registered, or -1

    def __del__(self):
        try:
            os.close(self.kick)
        except (OSError, TypeError):
            pass  # at interpreter exit

    def watch(self, fd):
        """Polls fd besides the kick from now on."""
        if fd != self._window:
            if self._window >= 0:
                self._poller.unregister(self._window)
            if fd >= 0:
                self._poller.register(fd, select.POLLIN)
            self._window = fd

    def wait(self, deadline):
        """Blocks until the window is readable, a kick or the deadline (time.monotonic(); None: none).

        Returns (woken, window): whether anything woke it, and whether the window is readable.
        """
        if deadline is None:
            ready = self._poller.poll()
        else:
            ready = self._poller.poll(max(0.0, (deadline - time.monotonic()) * 1000))
        window = False
        for fd, _ in ready:
            if fd == self.kick:
                try:
                    os.eventfd_read(fd)
                except BlockingIOError:
                    pass
            else:
                window = True
        return bool(ready), window


_waiter = _Waiter()


class Inbox:
    """The barcodes of one open scanner, from its window to whoever takes them.

    Every method may be called from any thread; the deque and the counts are
    guarded by one lock, under which the window's messages are also taken.
    """

    def __init__(self, library, window, capacity, make_barcode):
        fd = library.OVPlatformGetWindowFd(window)
        if fd < 0:
            raise OSError("the library's window has no descriptor")
        self._library = library
        self._window = window                 # the host window the library posts to
        self._fd = os.dup(fd)                 # ours to poll and close whenever we like; the window owns fd
        self._capacity = capacity             # barcodes kept before the oldest gives way
        self._make_barcode = make_barcode     # (symbology, text, time) -> Barcode
        self._lock = threading.Lock()         # guards every field below
        self._barcodes = collections.deque()  # copied barcodes nobody has taken yet
        self._dropped = 0                     # barcodes given way or whose text was overwritten
        self._closed = False                  # no message is taken once set
        self._sleepers = set()                # kick fds of the threads polling now
        self._readers = {}                    # event loop -> its AsyncReader
        self._message = ctypes.c_uint32(0)
        self._wparam = ctypes.c_size_t(0)
        self._lparam = ctypes.c_ssize_t(0)
        # The message call without argtypes, its arguments converted once:
        # each barcode makes two, and ctypes' checks of every argument cost
        # more than the call on a processor that has just woken.
        self._get = library["OVPlatformGetMessage"]  # a function object of its own
        self._get.restype = ctypes.c_int
        self._get_args = (ctypes.c_void_p(window), ctypes.byref(self._message), ctypes.byref(self._wparam),
                          ctypes.byref(self._lparam), ctypes.c_int(0))

    # -------------------------------------------------------------- taking messages (under the lock)

    def _drain(self):
        """Takes every queued message, copying each barcode's text at once. Returns how many barcodes came."""
        if self._closed:
            return False
        get = self._get
        args = self._get_args
        message, wparam, lparam = self._message, self._wparam, self._lparam
        taken = []
        # A message call with a time-out of 0 on an empty queue returns at
        # once, without a system call: cheaper than asking the descriptor.
        while get(*args):
            if message.value == WM_SCAN_DATA:
                taken.append((wparam.value, _text(lparam.value)))
        if not taken:
            return 0
        now = time.time()
        barcodes, make = self._barcodes, self._make_barcode
        count = len(taken)
        for i, (symbology, text) in enumerate(taken):
            # Every message taken after this one was posted before the queue ran
            # empty, and the reader may be filling one more slot: that many
            # texts may have been written since this one was copied.
            if count - i >= TEXT_SLOTS:
                self._dropped += 1
                continue
            if len(barcodes) >= self._capacity:
                barcodes.popleft()
                self._dropped += 1
            barcodes.append(make(_SYMBOLOGIES.get(symbology, symbology), text, now))
        return count

    def _wake_others(self, kick):
        """Tells the other waiters that barcodes are in the deque."""
        if not self._barcodes:
            return
        for fd in self._sleepers:
            if fd != kick:
                os.eventfd_write(fd, 1)
        for reader in self._readers.values():
            if reader.futures:
                reader.wake()

    # -------------------------------------------------------------- blocking

    def take(self, timeout):
        """The next barcode; None after timeout seconds (None: no limit) or once closed."""
        deadline = None if timeout is None else time.monotonic() + timeout
        waiter = _waiter
        while True:
            with self._lock:
                if self._barcodes:
                    return self._barcodes.popleft()
                if self._closed:
                    return None
                waiter.watch(self._fd)
                self._sleepers.add(waiter.kick)
            try:
                woken, window = waiter.wait(deadline)
            except BaseException:  # Ctrl-C in the poll
                with self._lock:
                    self._leave(waiter.kick)
                raise
            with self._lock:
                self._leave(waiter.kick)
                if window:
                    self._drain()
                if self._barcodes:
                    barcode = self._barcodes.popleft()
                    self._wake_others(waiter.kick)
                    return barcode
                if not woken:
                    return None  # the deadline passed

    def behind(self):
        """After a callback: whether a quarter of the library's texts came while it ran."""
        with self._lock:
            return self._drain() >= BEHIND

    def pump(self):
        """Takes messages as they come until close, on a thread of its own.

        Started once callbacks fall behind (see behind()): the callback thread
        takes the messages itself while it waits; this thread copies their
        texts while the callback runs.
        """
        waiter = _waiter
        while True:
            with self._lock:
                if self._closed:
                    return
                waiter.watch(self._fd)
                self._sleepers.add(waiter.kick)
            try:
                waiter.wait(None)
            finally:
                with self._lock:
                    self._leave(waiter.kick)
                    if self._drain():
                        self._wake_others(waiter.kick)

    def _leave(self, kick):
        """A thread's poll is over; the last one out closes our descriptor once the scanner is closed."""
        self._sleepers.discard(kick)
        self._close_fd_when_done()

    def _close_fd_when_done(self):
        if self._closed and not self._sleepers and self._fd >= 0:
            os.close(self._fd)
            self._fd = -1

    @property
    def dropped(self):
        with self._lock:
            self._drain()
            return self._dropped

    def close(self):
        """Takes what the window still holds, then ends every wait; call before the window is destroyed."""
        with self._lock:
            self._drain()
            self._closed = True
            for fd in self._sleepers:
                os.eventfd_write(fd, 1)
            readers = list(self._readers.values())
            self._readers.clear()
            self._close_fd_when_done()
        for reader in readers:
            reader.close()

    # -------------------------------------------------------------- asyncio

    def start_async(self, loop):
        """(a barcode, None) when one is here; else (None, a future the loop's reader completes).

        The future's result is None once the scanner is closed.
        """
        # The window's messages are the loop's reader's to take: it runs
        # before any time-out of the same turn of the loop.
        with self._lock:
            if self._barcodes:
                return self._barcodes.popleft(), None
            future = loop.create_future()
            if self._closed:
                future.set_result(None)
                return None, future
            reader = self._readers.get(loop)
            if reader is None:
                for old in [l for l in self._readers if l.is_closed()]:
                    self._readers.pop(old).forget()
                reader = self._readers[loop] = AsyncReader(self, loop, os.dup(self._fd))
            reader.futures.append(future)
            return None, future

    def give_back(self, future):
        """After a wait ended without its barcode (cancelled, timed out): it waits no more, and a
        barcode already handed to it goes first again."""
        with self._lock:
            for reader in self._readers.values():
                if future in reader.futures:
                    reader.futures.remove(future)
            if future.done() and not future.cancelled() and future.result() is not None:
                self._barcodes.appendleft(future.result())

    def _serve(self, reader, take):
        """On the reader's loop: hands barcodes to its waiting futures (taking the window's messages first)."""
        with self._lock:
            if take:
                self._drain()
            while reader.futures and self._barcodes:
                future = reader.futures.popleft()
                if not future.done():
                    future.set_result(self._barcodes.popleft())
            self._wake_others(None)


class AsyncReader:
    """An event loop's watch on the window: add_reader on a descriptor of its own."""

    def __init__(self, inbox, loop, fd):
        self._inbox = inbox   # whose barcodes it serves
        self.loop = loop      # the loop it runs on
        self._fd = fd         # a duplicate of the window's descriptor, closed by close()
        self.futures = collections.deque()  # waits of the loop's tasks, oldest first
        loop.add_reader(fd, self._inbox._serve, self, True)

    def wake(self):
        """From any thread: serve the waiting futures with the barcodes another waiter took."""
        try:
            self.loop.call_soon_threadsafe(self._inbox._serve, self, False)
        except RuntimeError:
            pass  # the loop is closed: nobody waits on it

    def close(self):
        """From any thread: the loop stops watching and its waits end with None."""
        try:
            if self.loop.is_closed():
                self.forget()
            else:
                self.loop.call_soon_threadsafe(self._end)
        except RuntimeError:
            self.forget()  # closed meanwhile

    def _end(self):
        self.loop.remove_reader(self._fd)
        self.forget()
        while self.futures:
            future = self.futures.popleft()
            if not future.done():
                future.set_result(None)

    def forget(self):
        """Closes the descriptor; the loop no longer watches it (or is closed)."""
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1
