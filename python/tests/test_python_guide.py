"""The Python guide's examples (docs/python.md) run as printed and print what their comments say."""
import re
import signal
import subprocess
import sys


def guide_blocks(source_root):
    guide = (source_root / "docs" / "python.md").read_text()
    return re.findall(r"```python\n(.*?)```", guide, re.S)


def run_until_first_line(code):
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        line = process.stdout.readline()
    finally:
        # The barcode loop never ends by itself: Ctrl-C, as a person ends it,
        # so that the with block closes the scanner and removes its private
        # settings from the temporary folder; killed only if that fails.
        process.send_signal(signal.SIGINT)
        try:
            _, errors = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            _, errors = process.communicate(timeout=10)
    return line.rstrip("\n"), errors


def promised(code):
    """What the block's comment says it prints (the part before any "...")."""
    comment = re.search(r"print\(.*?\)\s*(?:\n\s*)?# (.*)", code).group(1)
    return comment.split("...")[0].strip()


def test_the_five_line_example_prints_each_barcode(engine_factory, source_root):
    code = guide_blocks(source_root)[0]
    engine = engine_factory("--scan-every", "50", "--repeat", "--barcode", "code128:OV-0042")
    assert "/dev/ttyUSB0" in code
    line, errors = run_until_first_line(code.replace("/dev/ttyUSB0", engine.port))
    assert line == promised(code), errors


def test_the_failed_open_example_prints_the_librarys_reason(source_root):
    code = guide_blocks(source_root)[1]
    assert "Scanner(\"/dev/serial/by-id/" in code
    line, errors = run_until_first_line(code)
    assert line.startswith(promised(code)), (line, errors)


def test_the_asyncio_example_prints_each_barcode(engine_factory, source_root):
    code = guide_blocks(source_root)[2]
    engine = engine_factory("--scan-every", "50", "--repeat", "--barcode", "code128:OV-0042")
    assert "async for" in code and "/dev/ttyUSB0" in code
    line, errors = run_until_first_line(code.replace("/dev/ttyUSB0", engine.port))
    assert line == promised(code), errors
