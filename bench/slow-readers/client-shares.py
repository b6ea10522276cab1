#!/usr/bin/env python3
"""What one client does to the others, the content server beside `python3 -m http.server` where python can
do the work, each a process of its own on loopback, in one run:

- an honest download of a 2 MB file at 64 KB/s (from 127.0.0.1) while another client (127.0.0.2) opens
  1,100 requests for the same file and reads none of them: whether the honest one came whole, and how the
  1,100 were answered;
- an idle feed's time to close: a fresh connection asks for the feed and reads to the server's close,
  20 times: median and worst;
- uploads at phone speed: a 6.5 MB share body sent at 64 KB/s (and at 17 KB/s with --slow, six and a half
  minutes): its status (content server only; python takes no uploads);
- uploads flat out: 64 share bodies of some 17 MB each (a 4 MB sound in Base64 lines, every character
  form-escaped), all at once from 64 connections, while the feed is fetched now and then: their statuses,
  the feed's median and worst time, and the server's peak memory (VmHWM);
- 600 phones at once, each from its own address (127.1.x.y), each sending the 6.5 MB share body flat out:
  the same figures.

  client-shares.py CONTENT-SERVER SAMPLE-CATALOGUE WORK [--slow] [--flat-out]

--flat-out runs the last part alone.

The files are made as slow-readers.py makes them (its helpers are used). Every loop and every read is
bounded in time."""
import base64
import concurrent.futures
import importlib.util
import multiprocessing
import os
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("slow_readers", os.path.join(HERE, "slow-readers.py"))
slow_readers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(slow_readers)

FILE_BYTES = 2 << 20
ATTACK_REQUESTS = 1100
HONEST_RATE = 64 * 1024


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def attack(port, path, count, opened):
    """Opens `count` requests for `path` from 127.0.0.2 and reads none of them; returns the sockets."""
    held = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind(("127.0.0.2", 0))
        s.settimeout(5)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\n\r\n" % path).encode())
            held.append(s)
            opened[0] += 1
        except OSError:
            s.close()
    return held


def attack_answers(held):
    """How the attacker's requests were answered, by the first bytes of each (without reading the rest)."""
    counts = {}
    for s in held:
        s.setblocking(False)
        try:
            first = s.recv(12)
            key = first[9:12].decode() if first.startswith(b"HTTP/1.") else "closed"
        except BlockingIOError:
            key = "nothing yet"
        except OSError:
            key = "reset"
        counts[key] = counts.get(key, 0) + 1
    return counts


def honest_beside_attack(servers):
    print("\nAn honest 64 KB/s download of a 2 MB file beside one client opening %d requests it never reads"
          % ATTACK_REQUESTS)
    print("%-16s %8s %10s %8s   %s" % ("server", "status", "bytes", "seconds", "the attacker's answers"))
    for label, port, _ in servers:
        path = "/art/%d.png" % slow_readers.SLOW_FILE_ID
        opened = [0]
        held = attack(port, path, ATTACK_REQUESTS, opened)
        status, length, seconds, ended = slow_readers.get(port, path, bound=120, receive_buffer=64 * 1024,
                                                          rate=HONEST_RATE)
        counts = attack_answers(held)
        for s in held:
            s.close()
        print("%-16s %8s %10d %8.1f   %s (%s)" % (label, status, length, seconds,
                                                ", ".join("%s: %d" % kv for kv in sorted(counts.items())),
                                                ended))


def feed_close_times(servers):
    print("\nAn idle feed's time to close (20 fresh connections, read to the close)")
    print("%-16s %10s %10s" % ("server", "median ms", "worst ms"))
    for label, port, _ in servers:
        path = "/items.xml" if label == "python" else "/items?version=2&locale=en"
        times = []
        for _ in range(20):
            status, _, seconds, _ = slow_readers.get(port, path, bound=10)
            times.append(seconds * 1000)
        print("%-16s %10.1f %10.1f" % (label, statistics.median(times), max(times)))


def share_body(sound_bytes):
    """A share body: the sound in Base64 lines of 64, every character form-escaped (the longest form)."""
    text = base64.b64encode(sound_bytes)
    lines = b"".join(text[at:at + 64] + b"\r\n" for at in range(0, len(text), 64))
    return b"content=" + b"".join(b"%%%02X" % c for c in lines)


def post(port, path, body, rate=None, bound=900.0, source="127.0.0.1"):
    """A POST of `body` sent at `rate` bytes a second (flat out without): (status, seconds)."""
    started = time.monotonic()
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(60)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(("POST %s HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: %d\r\n\r\n" % (path, len(body))).encode())
        sent = 0
        while sent < len(body) and time.monotonic() < started + bound:
            if rate:
                allowed = int((time.monotonic() - started) * rate) - sent
                if allowed <= 0:
                    time.sleep(0.01)
                    continue
                piece = body[sent:sent + min(allowed, 64 * 1024)]
            else:
                piece = body[sent:sent + (1 << 20)]
            s.sendall(piece)
            sent += len(piece)
        answer = bytearray()
        while time.monotonic() < started + bound:
            piece = s.recv(65536)
            if not piece:
                break
            answer += piece
        status = int(answer[9:12]) if answer.startswith(b"HTTP/1.") else 0
    except OSError as error:
        status = "error: %s" % error.__class__.__name__
    finally:
        s.close()
    return status, time.monotonic() - started


def phone_body():
    """A share body of some 6.5 MB, as large as a phone's upload of a 4 MB sound."""
    return share_body(os.urandom(int(6.47 * (1 << 20) * 3 / 4 / 3)))


def phone_uploads(content_server, slow):
    label, port, _ = content_server
    body = phone_body()
    print("\nAn upload at phone speed: a share body of %.2f MB" % (len(body) / (1 << 20)))
    print("%-16s %8s %8s %8s" % ("server", "KB/s", "status", "seconds"))
    for rate_kb in ((64, 17) if slow else (64,)):
        status, seconds = post(port, "/share?title=a.m4r", body, rate=rate_kb * 1024)
        print("%-16s %8d %8s %8.1f" % (label, rate_kb, status, seconds))


def fetch_feed(port, done, times):
    fetched = []
    while not done.is_set():
        _, _, seconds, _ = slow_readers.get(port, "/items?version=2&locale=en", bound=10)
        fetched.append(seconds * 1000)
        time.sleep(0.1)
    times.put(fetched)


def flat_out_uploads(content_server, count, body, source):
    """`count` uploads of `body` at once, flat out, the i-th from the address source(i)."""
    label, port, process = content_server
    # The feed is fetched from a process of its own, so the uploaders' threads do not slow its client.
    times = multiprocessing.Queue()
    done = multiprocessing.Event()
    feeder = multiprocessing.Process(target=fetch_feed, args=(port, done, times))
    feeder.start()
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        results = list(pool.map(lambda i: post(port, "/share?title=a.m4r", body, bound=600, source=source(i)),
                                range(count)))
    took = time.monotonic() - started
    done.set()
    feed_times = times.get(timeout=30)
    feeder.join(30)
    statuses = {}
    for status, _ in results:
        statuses[status] = statuses.get(status, 0) + 1
    print("%-16s %-28s %8s %10s %10s %12s" % ("server", "statuses", "seconds", "feed med", "feed worst",
                                                "peak MB"))
    print("%-16s %-28s %8.1f %10.1f %10.1f %12.0f" % (
        label, ", ".join("%s: %d" % kv for kv in sorted(statuses.items(), key=str)), took,
        statistics.median(feed_times) if feed_times else 0, max(feed_times) if feed_times else 0,
        peak_memory_mb(process.pid)))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    server, sample, work = sys.argv[1:4]
    slow = "--slow" in sys.argv[4:]
    catalogue, python = slow_readers.prepare(sample, work, FILE_BYTES)
    print("load average at the start: %.1f" % os.getloadavg()[0])
    content_port = slow_readers.free_port()
    python_port = slow_readers.free_port()
    content = slow_readers.start("content-server", [server, "--port", str(content_port), "--catalogue", catalogue],
                                 content_port)
    py = slow_readers.start("python", [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                       python, str(python_port)], python_port)
    servers = [("content-server", content_port, content), ("python", python_port, py)]
    try:
        if "--flat-out" not in sys.argv[4:]:
            feed_close_times(servers)
            honest_beside_attack(servers)
            phone_uploads(servers[0], slow)
        body = share_body(os.urandom(4 << 20))
        print("\n64 uploads of %.1f MB at once from one address, flat out, with the feed fetched meanwhile"
              % (len(body) / (1 << 20)))
        flat_out_uploads(servers[0], 64, body, lambda i: "127.0.0.1")
        body = phone_body()
        print("\n600 phones at once, each from its own address, each sending %.2f MB flat out, with the feed"
              " fetched meanwhile" % (len(body) / (1 << 20)))
        flat_out_uploads(servers[0], 600, body, lambda i: "127.1.%d.%d" % (i // 200, i % 200 + 1))
    finally:
        for _, _, process in servers:
            process.terminate()
            process.wait(10)
    print("\nload average at the end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
