"""The devserver as its tests will use it: started as a child process,
reached over plain and verified TLS connections, steered through /_control."""

import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import time
import unittest

from devserver.fixture import DevServer

SERVER_INFO = "/api/client/v1/server-info"


def http_get(conn, target, headers=None):
    conn.request("GET", target, headers=headers or {})
    answer = conn.getresponse()
    return answer.status, dict(answer.getheaders()), answer.read()


class DevServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DevServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.reset()

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.server.http_port, timeout=10)

    def check_server_info(self, status, headers, body):
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(body))
        self.assertEqual(headers["Content-Type"], "application/json")
        info = json.loads(body)
        self.assertIsInstance(info["product"], str)
        self.assertIsInstance(info["server_version"], str)
        self.assertIsInstance(info["login"]["methods"], list)
        for method in info["login"]["methods"]:
            self.assertIsInstance(method["kind"], str)
        return info

    def test_first_line_names_ports_ca_and_control(self):
        info = self.server.info
        self.assertEqual(set(info), {"http", "https", "ca", "control"})
        self.assertNotEqual(info["http"], info["https"])
        self.assertTrue(os.path.isfile(info["ca"]))
        self.assertEqual(info["control"], "http://127.0.0.1:%d/_control" % info["http"])

    def test_server_info_over_http(self):
        conn = self.connect()
        info = self.check_server_info(*http_get(conn, SERVER_INFO))
        conn.close()
        self.assertTrue(info["login"]["authorize_url"].startswith(self.server.http_url + "/"))

    def test_server_info_is_deterministic(self):
        conn = self.connect()
        first = http_get(conn, SERVER_INFO)
        second = http_get(conn, SERVER_INFO)
        conn.close()
        self.assertEqual(first[2], second[2])
        self.assertEqual(first[1]["Date"], second[1]["Date"])

    def test_server_info_over_https_verified_against_printed_ca(self):
        context = ssl.create_default_context(cafile=self.server.ca_path)
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                conn = http.client.HTTPSConnection(host, self.server.https_port, context=context, timeout=10)
                info = self.check_server_info(*http_get(conn, SERVER_INFO))
                self.assertTrue(info["login"]["authorize_url"].startswith("https://"))
                conn.close()

    def test_https_refused_without_the_ca(self):
        context = ssl.create_default_context()
        conn = http.client.HTTPSConnection("127.0.0.1", self.server.https_port, context=context, timeout=10)
        with self.assertRaises(ssl.SSLCertVerificationError):
            http_get(conn, SERVER_INFO)
        conn.close()

    def test_keep_alive_serves_two_requests_on_one_connection(self):
        conn = self.connect()
        http_get(conn, SERVER_INFO)
        first_socket = conn.sock
        self.assertIsNotNone(first_socket)
        local = first_socket.getsockname()
        http_get(conn, "/api/client/v1/nope")
        # http.client opens a new socket only when the old one was closed.
        self.assertIs(conn.sock, first_socket)
        self.assertEqual(conn.sock.getsockname(), local)
        conn.close()
        self.assertEqual(len(self.server.requests()), 2)

    def test_interim_continue_comes_before_the_body_is_sent(self):
        with socket.create_connection(("127.0.0.1", self.server.http_port), timeout=5) as sock:
            sock.sendall(b"POST /api/client/v1/auth/token HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                         b"Content-Type: application/json\r\nExpect: 100-continue\r\n\r\n")
            sock.settimeout(0.5)  # the answer waits for the body, the interim one must not
            self.assertTrue(sock.recv(4096).startswith(b"HTTP/1.1 100 Continue\r\n"))
            sock.settimeout(5)
            sock.sendall(b"{}")
            self.assertRegex(sock.recv(4096), rb"^HTTP/1\.1 4\d\d ")  # the refusal of an empty grant

    def test_unknown_route_answers_error_envelope(self):
        conn = self.connect()
        for method in ("GET", "POST", "DELETE"):
            with self.subTest(method=method):
                conn.request(method, "/api/client/v1/no/such/thing", body=b"" if method != "GET" else None)
                answer = conn.getresponse()
                body = answer.read()
                self.assertEqual(answer.status, 404)
                self.assertEqual(int(answer.getheader("Content-Length")), len(body))
                error = json.loads(body)["error"]
                self.assertEqual(error["code"], "not_found")
                self.assertIsInstance(error["message"], str)
        conn.close()

    def test_request_log_keeps_raw_target_headers_and_body(self):
        conn = self.connect()
        target = "/api/client/v1/nodes/a%2Fb?name=x%2Fy&tenant=&q=%D0%B0+b"
        conn.putrequest("PUT", target, skip_host=True, skip_accept_encoding=True)
        for name, value in (("Host", "example.test"), ("X-Second", "2"), ("x-bm-device", "dev-1")):
            conn.putheader(name, value)
        body = b"\x00\xffraw"
        conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        conn.getresponse().read()
        conn.close()
        (entry,) = self.server.requests()
        self.assertEqual(entry["method"], "PUT")
        self.assertEqual(entry["target"], target)
        self.assertEqual(entry["headers"][:3], [["Host", "example.test"], ["X-Second", "2"], ["x-bm-device", "dev-1"]])
        self.assertIsNone(entry["body"])  # not UTF-8
        self.assertEqual(entry["body_base64"], "AP9yYXc=")

    def test_request_log_keeps_the_start_of_a_large_body(self):
        conn = self.connect()
        body = b"x" * (3 << 20)
        conn.request("PUT", "/api/client/v1/big", body=body)
        conn.getresponse().read()
        conn.close()
        (entry,) = self.server.requests()
        self.assertEqual((entry["body_size"], entry["body_truncated"], len(entry["body"])), (3 << 20, True, 1 << 20))

    def test_request_log_keeps_a_double_slash_target(self):
        conn = self.connect()
        http_get(conn, "//api/client/v1/server-info")
        conn.close()
        self.assertEqual(self.server.requests()[0]["target"], "//api/client/v1/server-info")

    def test_request_log_reads_and_clears(self):
        conn = self.connect()
        conn.request("POST", "/api/client/v1/x", body="{\"a\":1}")
        conn.getresponse().read()
        conn.close()
        self.assertEqual(self.server.requests(clear=True)[0]["body"], "{\"a\":1}")
        self.assertEqual(self.server.requests(), [])

    def test_scripted_answer_is_served_once(self):
        self.server.script(method="GET", path=SERVER_INFO, status=503,
                           headers=[["Retry-After", "7"]], body={"error": {"code": "busy", "message": "m"}})
        conn = self.connect()
        status, headers, body = http_get(conn, SERVER_INFO)
        self.assertEqual(status, 503)
        self.assertEqual(headers["Retry-After"], "7")
        self.assertEqual(json.loads(body)["error"]["code"], "busy")
        self.check_server_info(*http_get(conn, SERVER_INFO))
        conn.close()
        counters = self.server.control("GET", "/counters")["counters"]
        self.assertEqual(counters["GET " + SERVER_INFO], 2)

    def test_connections_count_what_was_accepted_not_the_requests(self):
        # Each control call comes on a connection of its own.
        before = self.server.control("GET", "/connections")["accepted"]
        conn = self.connect()
        for _ in range(3):
            self.check_server_info(*http_get(conn, SERVER_INFO))
        other = self.connect()
        self.check_server_info(*http_get(other, SERVER_INFO))
        conn.close()
        other.close()
        after = self.server.control("GET", "/connections")["accepted"]
        self.assertEqual(after - before, 3)  # the two clients' and this call's

    def test_scripted_answer_for_a_route_pattern_and_other_method_waits(self):
        self.server.script(method="POST", path=SERVER_INFO, status=201, body="made")
        conn = self.connect()
        self.assertEqual(http_get(conn, SERVER_INFO)[0], 200)
        conn.request("POST", SERVER_INFO, body=b"")
        answer = conn.getresponse()
        self.assertEqual((answer.status, answer.read()), (201, b"made"))
        conn.close()

    def test_scripted_truncated_body_ends_the_connection_early(self):
        self.server.script(path=SERVER_INFO, body="0123456789", truncate_after=4)
        with socket.create_connection(("127.0.0.1", self.server.http_port), timeout=10) as sock:
            sock.sendall(b"GET " + SERVER_INFO.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            data = b""
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: 10", head)
        self.assertEqual(body, b"0123")

    def test_scripted_chunked_answer_whole_and_cut(self):
        for truncate, expected_tail in ((None, b"0\r\n\r\n"), (6, b"")):
            with self.subTest(truncate=truncate):
                self.server.script(path=SERVER_INFO, body="0123456789", chunked=True, chunk_size=4,
                                   truncate_after=truncate)
                with socket.create_connection(("127.0.0.1", self.server.http_port), timeout=10) as sock:
                    sock.sendall(b"GET " + SERVER_INFO.encode() + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                    data = b""
                    while True:
                        chunk = sock.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                self.assertIn(b"Transfer-Encoding: chunked", head)
                self.assertNotIn(b"Content-Length", head)
                pieces = b"4\r\n0123\r\n4\r\n4567\r\n2\r\n89\r\n" if truncate is None else b"4\r\n0123\r\n2\r\n45\r\n"
                self.assertEqual(body, pieces + expected_tail)

    def test_scripted_close_and_delay(self):
        self.server.script(path=SERVER_INFO, body="late", delay_ms=300, close=True)
        conn = self.connect()
        started = time.monotonic()
        status, headers, body = http_get(conn, SERVER_INFO)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual((status, body, headers["Connection"]), (200, b"late", "close"))
        conn.close()

    def test_scripted_drop_closes_without_an_answer_twice(self):
        self.server.script(path=SERVER_INFO, drop=True, times=2)
        for _ in range(2):
            conn = self.connect()
            with self.assertRaises(http.client.RemoteDisconnected):
                http_get(conn, SERVER_INFO)
            conn.close()
        conn = self.connect()
        self.check_server_info(*http_get(conn, SERVER_INFO))
        conn.close()

    def test_bad_script_is_refused(self):
        with self.assertRaises(Exception) as caught:
            self.server.script(path="no-slash")
        self.assertEqual(caught.exception.code, 400)

    def test_clock_sets_the_date_header(self):
        self.server.control("POST", "/clock", {"now": "2030-05-06T07:08:09Z"})
        conn = self.connect()
        self.assertEqual(http_get(conn, SERVER_INFO)[1]["Date"], "Mon, 06 May 2030 07:08:09 GMT")
        self.server.control("POST", "/clock", {"advance_s": 61})
        self.assertEqual(http_get(conn, SERVER_INFO)[1]["Date"], "Mon, 06 May 2030 07:09:10 GMT")
        conn.close()
        self.assertEqual(self.server.control("GET", "/clock")["now"], "2030-05-06T07:09:10Z")


class LifecycleTest(unittest.TestCase):
    def test_clean_exit_on_sigterm_and_sigint_removes_temp_folder(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                server = DevServer().start()
                folder = os.path.dirname(server.ca_path)
                self.assertTrue(os.path.isdir(folder))
                conn = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=10)
                http_get(conn, SERVER_INFO)  # an open keep-alive connection must not hold it up
                self.assertEqual(server.stop(sig), 0)
                conn.close()
                self.assertFalse(os.path.exists(folder))

    def test_chosen_ports_and_data_folder(self):
        with socket.socket() as a, socket.socket() as b:
            a.bind(("127.0.0.1", 0))
            b.bind(("127.0.0.1", 0))
            ports = a.getsockname()[1], b.getsockname()[1]
        data = os.path.join(os.environ.get("TMPDIR", "/tmp"), "devserver-data-%d" % os.getpid())
        with DevServer("--http-port", str(ports[0]), "--https-port", str(ports[1]), "--data", data) as server:
            self.assertEqual((server.http_port, server.https_port), ports)
        self.assertTrue(os.path.isdir(data))  # a given data folder is the caller's
        shutil.rmtree(data)


if __name__ == "__main__":
    unittest.main()
