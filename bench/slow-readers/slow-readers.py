#!/usr/bin/env python3
"""The content server beside `python3 -m http.server` serving the same files, each a process of its own on
127.0.0.1, in one run:

- slow readers: a 6 MB file read whole at 17, 64 and 256 KB/s through a 64 KB receive buffer (a phone on a
  mobile network), all six readers at once: whether each got the whole file, its bytes and its time;
- churn: while 4 processes open and drop connections as fast as they can (half of them closed at once, half
  held open and idle, up to 1,500 at a time), an ordinary client fetches the feed 40 times: how many came
  whole, the worst time, and the connection attempts a second the churn made (a server whose listen queue
  is full refuses them fast);
- fast downloaders: while 8 clients download a 2 GB file flat out, an ordinary client fetches the feed 20
  times: how many came whole, median and worst time.

  slow-readers.py CONTENT-SERVER SAMPLE-CATALOGUE WORK [--quick]

Both servers serve the same bytes: the content server from WORK/catalogue (the 6 MB file and the 2 GB one
as cover pictures, "/art/<n>.png", which are served open and from disk as sounds are), python from
WORK/python (the same files under the same paths, and the feed as the file items.xml). Every loop and every
read is bounded in time. --quick reads 1 MB instead of 6 MB (a trial run of the bench itself)."""
import multiprocessing
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

SLOW_RATES_KB = (17, 64, 256)
SLOW_FILE_ID = 9001
HUGE_FILE_ID = 9002
RECEIVE_BUFFER = 64 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, bound=10.0):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def prepare(sample, work, slow_bytes):
    catalogue = os.path.join(work, "catalogue")
    python = os.path.join(work, "python")
    for folder in (catalogue, python):
        os.makedirs(os.path.join(folder, "art"), exist_ok=True)
    shutil.copy(os.path.join(sample, "public-key.pem"), catalogue)
    shutil.copy(os.path.join(sample, "items.xml"), catalogue)
    # Python serves the feed as a plain file, its placeholder filled in with an address of the same length.
    with open(os.path.join(sample, "items.xml"), "rb") as f:
        feed = f.read()
    with open(os.path.join(python, "items.xml"), "wb") as f:
        f.write(feed.replace(b"{server}", b"http://127.0.0.1:00000"))
    block = os.urandom(1 << 20)
    for folder in (catalogue, python):
        with open(os.path.join(folder, "art", "%d.png" % SLOW_FILE_ID), "wb") as f:
            for _ in range(slow_bytes >> 20):
                f.write(block)
        with open(os.path.join(folder, "art", "%d.png" % HUGE_FILE_ID), "wb") as f:
            f.truncate(2 << 30)  # sparse: nothing on disk
    return catalogue, python


def start(label, command, port, stderr=subprocess.DEVNULL):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr)
    if not wait_listening(port):
        process.kill()
        sys.exit("%s did not start" % label)
    return process


def get(port, path, bound=30.0, receive_buffer=0, rate=None):
    """One request on a fresh connection read to the server's close: (status, body bytes, seconds, ended)
    where ended is "whole", "reset" or "stalled"."""
    started = time.monotonic()
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.settimeout(min(bound, 20.0))
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
        data = bytearray()
        end = started + bound
        while time.monotonic() < end:
            if rate:
                allowed = int((time.monotonic() - started) * rate) - len(data)
                if allowed <= 0:
                    time.sleep(0.01)
                    continue
                piece = s.recv(min(allowed, 256 * 1024))
            else:
                piece = s.recv(256 * 1024)
            if not piece:
                ended = "whole"
                break
            data += piece
        else:
            ended = "stalled"
    except ConnectionResetError:
        ended = "reset"
    except (socket.timeout, OSError):
        ended = "stalled"
    finally:
        s.close()
    head, _, body = bytes(data).partition(b"\r\n\r\n")
    status = int(head[9:12]) if head.startswith(b"HTTP/1.") and len(head) >= 12 else 0
    return status, len(body), time.monotonic() - started, ended


def slow_readers(servers, slow_bytes):
    print("\nSlow readers: a %.0f MB file through a %d KB receive buffer, all %d readers at once" %
          (slow_bytes / (1 << 20), RECEIVE_BUFFER >> 10, len(servers) * len(SLOW_RATES_KB)))
    results = {}
    threads = []
    for label, port, paths in servers:
        for rate in SLOW_RATES_KB:
            def read(label=label, port=port, path=paths["slow"], rate=rate):
                bound = slow_bytes / (rate * 1024) * 1.5 + 30
                results[(label, rate)] = get(port, path, bound, RECEIVE_BUFFER, rate * 1024)
            threads.append(threading.Thread(target=read))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%-16s %8s %12s %10s %8s" % ("server", "KB/s", "bytes", "seconds", "ended"))
    for label, _, _ in servers:
        for rate in SLOW_RATES_KB:
            status, size, seconds, ended = results[(label, rate)]
            whole = ended == "whole" and status == 200 and size == slow_bytes
            print("%-16s %8d %12d %10.1f %8s" % (label, rate, size, seconds, "whole" if whole else ended))


def churner(port, stop_at, counter):
    held = []
    opened = 0
    while time.monotonic() < stop_at:
        try:
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            opened += 1
            if opened % 2:
                s.close()
            else:
                held.append(s)
                if len(held) > 375:  # four churners: up to 1,500 idle at a time
                    held.pop(0).close()
        except OSError:
            time.sleep(0.001)
    for s in held:
        s.close()
    with counter.get_lock():
        counter.value += opened


def churn(servers):
    print("\nChurn: 4 processes opening connections as fast as they can (half dropped at once, half held idle)")
    print("%-16s %10s %10s %10s %10s" % ("server", "tries/s", "whole", "of", "worst ms"))
    for label, port, paths in servers:
        counter = multiprocessing.Value("q", 0)
        seconds = 8.0
        stop_at = time.monotonic() + seconds
        churners = [multiprocessing.Process(target=churner, args=(port, stop_at, counter)) for _ in range(4)]
        for c in churners:
            c.start()
        time.sleep(1.0)
        whole = 0
        worst = 0.0
        for _ in range(40):
            status, size, took, ended = get(port, paths["feed"], 10.0)
            whole += status == 200 and ended == "whole" and size > 0
            worst = max(worst, took)
            time.sleep(0.1)
        for c in churners:
            c.join(30)
        print("%-16s %10.0f %10d %10d %10.0f" % (label, counter.value / seconds, whole, 40, worst * 1000))
        time.sleep(2.0)  # what the churn left behind goes


def fast_downloaders(servers):
    print("\nFast downloaders: 8 clients take a 2 GB file flat out while the feed is fetched 20 times")
    print("%-16s %10s %10s %12s %10s %14s" % ("server", "whole", "of", "median ms", "worst ms", "downloaded MB"))
    for label, port, paths in servers:
        stop = threading.Event()
        downloaded = [0]
        lock = threading.Lock()

        def download():
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % paths["huge"]).encode())
            buffer = bytearray(1 << 20)
            try:
                while not stop.is_set():
                    got = s.recv_into(buffer)
                    if not got:
                        break
                    with lock:
                        downloaded[0] += got
            except OSError:
                pass
            s.close()

        downloads = [threading.Thread(target=download) for _ in range(8)]
        for d in downloads:
            d.start()
        time.sleep(1.0)
        times = []
        whole = 0
        for _ in range(20):
            status, size, took, ended = get(port, paths["feed"], 10.0)
            whole += status == 200 and ended == "whole" and size > 0
            times.append(took * 1000)
        stop.set()
        for d in downloads:
            d.join(30)
        print("%-16s %10d %10d %12.0f %10.0f %14.0f" % (label, whole, 20, statistics.median(times), max(times),
                                                         downloaded[0] / (1 << 20)))
        time.sleep(1.0)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    server, sample, work = sys.argv[1:4]
    quick = "--quick" in sys.argv[4:]
    slow_bytes = (1 if quick else 6) << 20
    os.makedirs(work, exist_ok=True)
    catalogue, python_folder = prepare(sample, work, slow_bytes)
    content_port, python_port = free_port(), free_port()
    processes = [
        start("content-server", [server, "--port", str(content_port), "--catalogue", catalogue], content_port),
        start("python", [sys.executable, "-m", "http.server", str(python_port), "--bind", "127.0.0.1",
                         "--directory", python_folder], python_port),
    ]
    servers = [
        ("content-server", content_port, {"slow": "/art/%d.png" % SLOW_FILE_ID, "huge": "/art/%d.png" % HUGE_FILE_ID,
                                          "feed": "/items?version=2&locale=en"}),
        ("python", python_port, {"slow": "/art/%d.png" % SLOW_FILE_ID, "huge": "/art/%d.png" % HUGE_FILE_ID,
                                 "feed": "/items.xml"}),
    ]
    try:
        print("load average at the start: %s, %d processors" % (os.getloadavg(), os.cpu_count()))
        fast_downloaders(servers)
        churn(servers)
        slow_readers(servers, slow_bytes)
        print("\nload average at the end: %s" % (os.getloadavg(),))
    finally:
        for p in processes:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


if __name__ == "__main__":
    main()
