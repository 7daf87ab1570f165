#!/usr/bin/env python3
"""A model hub on 127.0.0.1 for the downloader's tests, and a forward proxy.

    mock_hub.py hub --root DIR [--port N] [--tls-cert CERT --tls-key KEY]
    mock_hub.py proxy [--port N]

Both print "PORT <n>" on the first line of standard output once they listen.

The hub serves the files below DIR as repositories "<owner>/<name>" through
the routes of a Hugging Face style hub and of ModelScope:

    GET  /<repo>/resolve/main/<path>                         file (HEAD too)
    GET  /api/models/<repo>/tree/main[/<folder>]?recursive=true   listing
    GET  /api/v1/models/<repo>                               ModelScope probe
    GET  /api/v1/models/<repo>/repo/files?Revision=master&Recursive=True
    GET  /api/v1/models/<repo>/repo?Revision=master&FilePath=<path>

Files honour "Range: bytes=a-" and "bytes=a-b" (206 with Content-Range, 416
past the end) and "If-Range" (the whole file when the ETag differs). Their
ETag is opaque ("<size>-<mtime>"), or the git blob id for files kept in
git (see `gitFiles`). Rules posted to /_admin/rules script the answers: each rule
matches a regular expression against the request target (path and query)
and, optionally, a method, for its first `times` matches or for ever, and
may set `delay` (seconds before answering), `holdUntilInFlight` (answer
once that many requests were in flight at once, or after a minute),
`status` with `body` and `contentType`, `redirect` (a location),
`headers`, `throttle` (bytes per second, down to a byte at a time),
`dropAfter` (close the connection after that many body bytes),
`ignoreRange`, `requireVia` (503 unless the request came through a
proxy), and for files `noLength` (no Content-Length: the
body ends when the connection closes) and `generate` (that many generated
bytes in place of the file's), `ignoreIfRange`. Listings give each file's
SHA-256 (as Hugging Face does for LFS files, and ModelScope for every file).
Unmatched requests get the normal answer. /_admin/config sets `pageSize` for
paged Hugging Face listings and `linkHost`, the host their "next" links
name; `gitFiles`, a regular expression of paths kept in git rather than
LFS (listed by Hugging Face with their git blob id, served by the hub
itself); `unhashed`, one of paths listed with no checksum at all; and
`storage`: Hugging Face file routes of LFS files answer with a redirect to
/_storage/<repo>/<path> carrying X-Linked-Size, X-Linked-Etag (the SHA-256)
and X-Repo-Commit, as the real hub does, and the storage refuses HEAD (403)
as signed storage URLs may. /_admin/log returns every request (method,
target, headers, in-flight count at its start, start and end times) and the
peak number of requests in flight; a request with a body counts as ended
just before the body's last byte goes out, since the client may start its
next request as soon as it has that byte. /_admin/reset clears rules, log,
peak and paging. Admin calls are POSTs.

The proxy forwards absolute-form requests ("GET http://host:port/path"),
adds "Via: 1.1 lodra-test-proxy" and logs them under /_admin/log.
"""
import argparse
import hashlib
import http.client
import http.server
import json
import os
import re
import socket
import sys
import threading
import time
import urllib.parse

CHUNK = 16 * 1024


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.rules = []
        self.log = []
        self.in_flight = 0
        self.peak = 0
        self.page_size = 0
        self.link_host = None
        self.git_files = None
        self.unhashed = None
        self.storage = False

    def begin(self, entry):
        with self.lock:
            self.in_flight += 1
            self.peak = max(self.peak, self.in_flight)
            entry["inFlight"] = self.in_flight
            entry["start"] = time.monotonic()
            self.log.append(entry)
            self.changed.notify_all()

    def hold_until_in_flight(self, count):
        """Until `count` requests were in flight at once (the peak), at most
        a minute: a request that gets here after that moment goes on."""
        with self.lock:
            self.changed.wait_for(lambda: self.peak >= count, timeout=60)

    def end(self, entry):
        """Once per request: before its last byte goes out (see last_byte),
        or when its handler returns."""
        with self.lock:
            if "end" in entry:
                return
            self.in_flight -= 1
            entry["end"] = time.monotonic()

    def match(self, method, target):
        with self.lock:
            for rule in self.rules:
                if rule.get("method") and rule["method"] != method:
                    continue
                if not re.search(rule.get("match", ""), target):
                    continue
                times = rule.get("times")
                if times is not None:
                    if rule.get("_used", 0) >= times:
                        continue
                    rule["_used"] = rule.get("_used", 0) + 1
                return dict(rule)
        return None


STATE = State()
ROOT = "."
TLS = False
HASHES = {}
HASH_LOCK = threading.Lock()


def sha256_of(path):
    """The file's SHA-256, computed once per size and modification time."""
    st = os.stat(path)
    key = (path, st.st_size, st.st_mtime_ns)
    with HASH_LOCK:
        if key in HASHES:
            return HASHES[key]
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    with HASH_LOCK:
        HASHES[key] = digest.hexdigest()
    return HASHES[key]


def git_blob_oid(path):
    digest = hashlib.sha1()
    digest.update(b"blob %d\0" % os.path.getsize(path))
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def kind_of(rel):
    """How a file is kept: "git", "unhashed" or "lfs"."""
    with STATE.lock:
        git_files, unhashed = STATE.git_files, STATE.unhashed
    if unhashed and re.search(unhashed, rel):
        return "unhashed"
    if git_files and re.search(git_files, rel):
        return "git"
    return "lfs"


def etag_of(path, rel):
    if kind_of(rel) == "git":
        return '"%s"' % git_blob_oid(path)
    st = os.stat(path)
    return '"%x-%x"' % (st.st_size, st.st_mtime_ns)


def safe_join(root, *parts):
    path = os.path.realpath(os.path.join(root, *parts))
    base = os.path.realpath(root)
    if path != base and not path.startswith(base + os.sep):
        return None
    return path


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MockHub/1"

    def log_message(self, *args):
        pass

    # ---- plumbing -------------------------------------------------------
    def send_bytes(self, status, body, content_type="application/json", headers=None, rule=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.stream_body(body, rule)

    def send_json(self, status, value, headers=None):
        self.send_bytes(status, json.dumps(value).encode(), headers=headers)

    def last_byte(self):
        """Called just before the answer's last byte is written: the request
        ends here, as the client can start its next one once it has that
        byte, before this handler returns."""
        if getattr(self, "entry", None) is not None:
            STATE.end(self.entry)

    def stream_body(self, data, rule, fileobj=None, length=None):
        """Writes `data` (bytes) or `length` bytes of `fileobj`, obeying the
        rule's throttle and dropAfter."""
        throttle = (rule or {}).get("throttle")
        drop_after = (rule or {}).get("dropAfter")
        total = len(data) if data is not None else length
        if fileobj is not None and not throttle and drop_after is None and not TLS:
            offset = fileobj.tell()
            sent = 0
            while sent < total:
                if sent == total - 1:
                    self.last_byte()
                # The last byte on its own, after the request was marked ended.
                n = os.sendfile(self.connection.fileno(), fileobj.fileno(), offset + sent,
                                max(total - sent - 1, 1))
                if n == 0:
                    break
                sent += n
            return
        sent = 0
        started = time.monotonic()
        while sent < total:
            piece = max(1, min(CHUNK, int(throttle) // 20)) if throttle else 64 * CHUNK
            n = min(piece, total - sent)
            if drop_after is not None:
                n = min(n, drop_after - sent)
                if n <= 0:
                    self.drop()
                    return
            if throttle:
                # Pace before each piece, so the answer ends with its last byte.
                ahead = sent / throttle - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
            chunk = data[sent:sent + n] if data is not None else fileobj.read(n)
            if not chunk:
                break
            if sent + len(chunk) == total:
                self.wfile.write(chunk[:-1])
                self.last_byte()
                self.wfile.write(chunk[-1:])
            else:
                self.wfile.write(chunk)
            sent += len(chunk)
        if drop_after is not None and sent >= drop_after and sent < total:
            self.drop()

    def drop(self):
        self.wfile.flush()
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    # ---- dispatch -------------------------------------------------------
    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        target = self.path
        if target.startswith("/_admin/"):
            return self.admin(target)
        entry = {"method": self.command, "target": target,
                 "headers": {k: v for k, v in self.headers.items()}}
        STATE.begin(entry)
        self.entry = entry
        try:
            rule = STATE.match(self.command, target)
            self.answer(target, rule)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        finally:
            self.entry = None
            STATE.end(entry)

    def admin(self, target):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if target == "/_admin/rules":
            with STATE.lock:
                STATE.rules = json.loads(body or b"[]")
            return self.send_json(200, {"ok": True})
        if target == "/_admin/config":
            cfg = json.loads(body or b"{}")
            with STATE.lock:
                STATE.page_size = int(cfg.get("pageSize", 0))
                STATE.link_host = cfg.get("linkHost")
                STATE.git_files = cfg.get("gitFiles")
                STATE.unhashed = cfg.get("unhashed")
                STATE.storage = bool(cfg.get("storage", False))
            return self.send_json(200, {"ok": True})
        if target == "/_admin/log":
            with STATE.lock:
                return self.send_json(200, {"requests": STATE.log, "peak": STATE.peak})
        if target == "/_admin/reset":
            with STATE.lock:
                STATE.rules, STATE.log, STATE.peak, STATE.page_size, STATE.link_host = [], [], 0, 0, None
                STATE.git_files, STATE.unhashed, STATE.storage = None, None, False
            return self.send_json(200, {"ok": True})
        self.send_json(404, {"error": "no such admin route"})

    def answer(self, target, rule):
        if rule:
            if rule.get("delay"):
                time.sleep(float(rule["delay"]))
            if rule.get("holdUntilInFlight"):
                STATE.hold_until_in_flight(int(rule["holdUntilInFlight"]))
            if rule.get("requireVia") and "Via" not in self.headers:
                return self.send_json(503, {"error": "direct access refused"})
            if rule.get("redirect"):
                self.send_response(int(rule.get("status", 302)))
                self.send_header("Location", rule["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "status" in rule or "body" in rule:
                body = rule.get("body", "")
                if not isinstance(body, str):
                    body = json.dumps(body)
                return self.send_bytes(int(rule.get("status", 200)), body.encode(),
                                       rule.get("contentType", "application/json"),
                                       rule.get("headers"), rule)
        url = urllib.parse.urlsplit(target)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        m = re.fullmatch(r"/api/v1/models/([^/]+/[^/]+)/repo/files", path)
        if m:
            return self.modelscope_listing(m.group(1))
        m = re.fullmatch(r"/api/v1/models/([^/]+/[^/]+)/repo", path)
        if m:
            return self.send_file(m.group(1), query.get("FilePath", [""])[0], rule)
        m = re.fullmatch(r"/api/v1/models/([^/]+/[^/]+)", path)
        if m:
            if self.repo_dir(m.group(1)):
                return self.send_json(200, {"Code": 200, "Data": {"Name": m.group(1)}})
            return self.send_json(404, {"Code": 404})
        m = re.fullmatch(r"/api/models/([^/]+/[^/]+)/tree/main(/.*)?", path)
        if m:
            return self.hf_listing(m.group(1), (m.group(2) or "").lstrip("/"), query)
        m = re.fullmatch(r"/_storage/([^/]+/[^/]+)/(.+)", path)
        if m:
            if self.command == "HEAD":
                return self.send_json(403, {"error": "signed for GET"})
            return self.send_file(m.group(1), m.group(2), rule)
        m = re.fullmatch(r"/([^/]+/[^/]+)/resolve/main/(.+)", path)
        if m:
            with STATE.lock:
                storage = STATE.storage
            base = self.repo_dir(m.group(1))
            file = safe_join(base, m.group(2)) if base else None
            if storage and file and os.path.isfile(file) and kind_of(m.group(2)) == "lfs":
                return self.redirect_to_storage(m.group(1), m.group(2), file)
            return self.send_file(m.group(1), m.group(2), rule)
        self.send_json(404, {"error": "not found"})

    # ---- repositories ---------------------------------------------------
    def repo_dir(self, repo):
        d = safe_join(ROOT, repo)
        return d if d and os.path.isdir(d) else None

    def walk(self, repo):
        base = self.repo_dir(repo)
        if not base:
            return None
        entries = []
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            rel = os.path.relpath(dirpath, base)
            for d in dirnames:
                entries.append(("tree", os.path.normpath(os.path.join(rel, d)), 0, None))
            for f in sorted(filenames):
                p = os.path.join(dirpath, f)
                entries.append(("file", os.path.normpath(os.path.join(rel, f)), os.path.getsize(p),
                                sha256_of(p)))
        return entries

    def redirect_to_storage(self, repo, rel, file):
        """The hub's answer for an LFS file: a redirect to its storage, the
        file's size and SHA-256 in headers of its own."""
        # Another host name for the same server: storage lives elsewhere.
        port = self.server.server_address[1]
        scheme = "https" if TLS else "http"
        self.send_response(302)
        self.send_header("Location", "%s://localhost:%d/_storage/%s/%s?sig=x" % (scheme, port, repo, urllib.parse.quote(rel)))
        self.send_header("X-Linked-Size", str(os.path.getsize(file)))
        self.send_header("X-Linked-Etag", '"%s"' % sha256_of(file))
        self.send_header("X-Repo-Commit", "0" * 40)
        self.send_header("ETag", '"%s"' % ("1" * 40))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def hf_listing(self, repo, folder, query):
        entries = self.walk(repo)
        if entries is None:
            return self.send_json(404, {"error": "Repository not found"})
        if folder:
            entries = [e for e in entries if e[1].startswith(folder + "/")]
        items = []
        for kind, p, s, sha in entries:
            item = {"type": "file" if kind == "file" else "directory", "path": p, "size": s, "oid": "0" * 40}
            kept = kind_of(p) if kind == "file" else None
            if kept == "git":
                item["oid"] = git_blob_oid(os.path.join(self.repo_dir(repo), p))
            elif kept == "unhashed":
                del item["oid"]
            elif sha:
                item["lfs"] = {"oid": sha, "size": s, "pointerSize": 134}
            items.append(item)
        with STATE.lock:
            page, link_host = STATE.page_size, STATE.link_host
        headers = {}
        if page:
            start = int(query.get("cursor", ["0"])[0])
            if start + page < len(items):
                q = urllib.parse.urlencode({"recursive": "true", "cursor": start + page})
                here = urllib.parse.urlsplit(self.path).path
                host = link_host or self.headers.get("Host")
                headers["Link"] = f'<http://{host}{here}?{q}>; rel="next"'
            items = items[start:start + page]
        self.send_json(200, items, headers)

    def modelscope_listing(self, repo):
        entries = self.walk(repo)
        if entries is None:
            return self.send_json(404, {"Code": 404, "Message": "not found"})
        files = [{"Path": p, "Name": os.path.basename(p), "Size": s,
                  "Sha256": "" if kind == "file" and kind_of(p) == "unhashed" else (sha or ""),
                  "Type": "blob" if kind == "file" else "tree"} for kind, p, s, sha in entries]
        self.send_json(200, {"Code": 200, "Data": {"Files": files}})

    def send_file(self, repo, rel, rule):
        rule = rule or {}
        if rule.get("generate") is not None:
            return self.send_generated(int(rule["generate"]), rule)
        base = self.repo_dir(repo)
        path = safe_join(base, rel) if base and rel else None
        if not path or not os.path.isfile(path):
            return self.send_json(404, {"error": "Entry not found"})
        size = os.path.getsize(path)
        start, end = 0, size - 1
        status = 200
        rng = self.headers.get("Range")
        etag = etag_of(path, rel)
        extra = {"Accept-Ranges": "bytes", "ETag": etag}
        if kind_of(rel) == "git":
            extra["X-Repo-Commit"] = "0" * 40
        if_range = self.headers.get("If-Range")
        if if_range and if_range != etag and not rule.get("ignoreIfRange"):
            rng = None  # the file changed: all of it
        if rng and not rule.get("ignoreRange"):
            m = re.fullmatch(r"bytes=(\d+)-(\d*)", rng.strip())
            if m:
                start = int(m.group(1))
                if m.group(2):
                    end = min(int(m.group(2)), size - 1)
                if start >= size or start > end:
                    return self.send_bytes(416, b"", headers={"Content-Range": f"bytes */{size}"})
                status = 206
                extra["Content-Range"] = f"bytes {start}-{end}/{size}"
        extra.update(rule.get("headers") or {})
        length = end - start + 1
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if rule.get("noLength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(path, "rb") as f:
            f.seek(start)
            self.stream_body(None, rule, f, length)


    def send_generated(self, size, rule):
        """`size` pattern bytes, without a length when the rule says so."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if rule.get("noLength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        block = bytes(range(256)) * (4 * CHUNK // 256)
        sent = 0
        while sent < size:
            n = min(len(block), size - sent)
            self.wfile.write(block[:n])
            sent += n


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.forward()

    def do_HEAD(self):
        self.forward()

    def do_POST(self):
        self.forward()

    def forward(self):
        if self.path == "/_admin/log":
            with STATE.lock:
                body = json.dumps({"requests": STATE.log, "peak": STATE.peak}).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        url = urllib.parse.urlsplit(self.path)
        if url.scheme != "http" or not url.hostname:
            self.send_error(400, "absolute http URL expected")
            return
        entry = {"method": self.command, "target": self.path,
                 "headers": {k: v for k, v in self.headers.items()}}
        STATE.begin(entry)
        try:
            conn = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=60)
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("proxy-connection", "connection", "keep-alive")}
            headers["Via"] = "1.1 lodra-test-proxy"
            target = url.path + ("?" + url.query if url.query else "")
            conn.request(self.command, target, headers=headers)
            resp = conn.getresponse()
            self.send_response(resp.status, resp.reason)
            for k, v in resp.getheaders():
                if k.lower() not in ("connection", "keep-alive", "transfer-encoding"):
                    self.send_header(k, v)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            if self.command != "HEAD":
                while True:
                    chunk = resp.read(CHUNK)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
            conn.close()
        except (OSError, http.client.HTTPException):
            self.close_connection = True
        finally:
            STATE.end(entry)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    global ROOT, TLS
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["hub", "proxy"])
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    ROOT = args.root
    handler = Handler if args.mode == "hub" else ProxyHandler
    server = Server(("127.0.0.1", args.port), handler)
    if args.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        TLS = True
    print(f"PORT {server.server_address[1]}", flush=True)
    # A test that dies without stopping us must not leave us running.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
