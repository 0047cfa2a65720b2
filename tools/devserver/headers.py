"""A request's header block read without the e-mail parser.

http.server reads every header block through email.parser, which costs
more than the rest of a small request.  parse_headers gives the same
message (the same names, values and order, folded lines kept) for a
block of plain "Name: value" lines, and hands any other block (a line
without a name, a folded line, a mail "From " line, bytes the plain form
does not have) to the standard reader, so odd input is read as before.
"""

import email.parser
import http.client
import re

_standard = http.client.parse_headers
# A name of printable characters other than ":" (as the e-mail parser
# knows a header line), then the colon.
_LINE = re.compile(r"([\x21-\x39\x3b-\x7e]+):([^\r\n]*)\r?\n")


def _plain(block):
    """(name, value) pairs of a block of plain lines, or None."""
    fields = []
    pos, end = 0, len(block)
    while pos < end:
        m = _LINE.match(block, pos)
        if m is None:
            return None
        name = m.group(1)
        if name == "From" or name.startswith("From "):
            return None
        fields.append((name, m.group(2).lstrip(" \t")))
        pos = m.end()
    return fields


def parse_headers(fp, _class=http.client.HTTPMessage):
    """Reads the header lines of fp up to the blank line, as
    http.client.parse_headers does, into a message of _class."""
    lines = http.client._read_headers(fp)
    block = b"".join(lines[:-1]).decode("iso-8859-1")
    terminator = lines[-1] if lines else b""
    fields = _plain(block) if terminator in (b"\r\n", b"\n") else None
    if fields is None:
        return email.parser.Parser(_class=_class).parsestr(b"".join(lines).decode("iso-8859-1"))
    message = _class()
    for name, value in fields:
        message.set_raw(name, value)
    message.set_payload("")
    return message


def install():
    """Makes the standard HTTP modules of this process read header blocks
    with parse_headers (the one name they all look up)."""
    http.client.parse_headers = parse_headers
