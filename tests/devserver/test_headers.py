"""The devserver's header reader against the standard one it stands in for."""

import email.parser
import http.client
import io
import unittest
from unittest import mock

from devserver import headers

PLAIN = [
    b"Host: 127.0.0.1:8080\r\nAuthorization: Bearer t\r\nContent-Length: 5\r\n\r\n",
    b"Host: h\r\nX-Empty:\r\nX-Spaced:   v  \r\nx-bm-crc32: 0a0b\r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n",
    b"A: b:c\r\nLatin: \xe9t\xe9\r\nTab:\tvalue\r\n\r\n",
    b"Bare: lf\nOther: line\n\n",
    b"\r\n",
]
# Blocks the plain reader hands over: a folded line, a line without a
# name, a lone CR, a space before the colon, a mail "From " line, a
# name beyond ASCII, a block cut before its blank line.
HANDED_OVER = [
    b"Folded: one\r\n two\r\nAfter: x\r\n\r\n",
    b"Good: 1\r\nno colon here\r\nLater: 2\r\n\r\n",
    b"Cr: a\rb\r\n\r\n",
    b"Name : v\r\n\r\n",
    b"From sender\r\nHost: h\r\n\r\n",
    b"N\xe4me: v\r\n\r\n",
    b": nameless\r\n\r\n",
    b"Host: h\r\nCut: v\r\n",
]


def read(parse, block):
    fp = io.BytesIO(block + b"BODY")
    message = parse(fp, _class=http.client.HTTPMessage)
    return (message.items(), message.get_payload(), [type(d) for d in message.defects],
            message.get("host"), message.get_all("x-dup"), fp.read())


class HeaderReaderTest(unittest.TestCase):
    def test_reads_every_block_as_the_standard_reader_does(self):
        for block in PLAIN + HANDED_OVER:
            with self.subTest(block=block):
                self.assertEqual(read(headers._standard, block), read(headers.parse_headers, block))

    def test_only_plain_blocks_skip_the_standard_reader(self):
        for block in PLAIN + HANDED_OVER:
            with self.subTest(block=block):
                with mock.patch.object(headers.email.parser, "Parser", wraps=email.parser.Parser) as parser:
                    read(headers.parse_headers, block)
                self.assertEqual(parser.called, block in HANDED_OVER)

if __name__ == "__main__":
    unittest.main()
