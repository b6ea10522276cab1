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

  client-shares.py CONTENT-SERVER SAMPLE-CATALOGUE WORK [--slow] [--flat-out] [--storms NAMES] [--label L]
                   [--front nginx]

--flat-out runs the last part alone. --storms runs instead the storms named (comma-separated, or "all"),
each on a content server of its own so its peak memory is the storm's, with the feed fetched beside it (its
median and worst), the server's processor time, the gate's longest turn in processor time (what the server says
as it closes; "-" for a build that does not say it), and the honest phone's share (4.4 KB; 6.67 MB at 64 KB/s in
the long storms) from 127.0.0.1:

- memory: 24 and 48 clients, two an address, send share bodies of some 19.7 MB flat out, as a multipart
  form, form-encoded with the needed escapes and with every character escaped (all 413: the sound is past
  its bound): the peak memory;
- slow-uploaders: 2 and 20 addresses each start three 19.9 MB share bodies at 16.5 KB/s each, and hold them
  while the phone's shares go;
- reset-waiting: beside two slow addresses, 20 more bodies begin and are reset: the server's processor
  time over the next 5 s and its open descriptors;
- many-small: 100 addresses send 1 MB share bodies one after another while the phone's 6.67 MB comes;
- pauses: the phone's 6.67 MB pausing half way: at 64 KB/s for 20 s and 40 s, at 17 KB/s for 30 s (some
  seven minutes);
- unread-requests: 50 addresses hold 100 unread requests each for a 2 MB file, reopening those cut; then
  an honest 64 KB/s download and 212 feed requests (python beside);
- theme-posts: 200 connections post 180 KB theme bodies again and again for 20 s, from one address and
  from 200;
- stalled-log: the server's standard error is a pipe nobody reads while 21,000 refused requests are
  logged; read at last: the lines that arrived, any cut, and the lines told lost.

--label names the server in the tables (to run an older build side by side).

--front nginx (with --storms) puts an nginx of the bench's own in front of each storm's content server: its
configuration, temporary files and error log in a folder of its own under WORK/front, listening on a free
port of 127.0.0.1 and passing every request to the content server, with the gate's rules where nginx has
one. The storm's clients, the honest phone and the feed talk to nginx. The tables then give nginx's peak
memory (master and workers, VmHWM summed) and the server's apart, both processes' processor time, the most
nginx's temporary files held at once, and what nginx's error log said most. The stalled-log storm is the
server's own standard error and is left out.

The files are made as slow-readers.py makes them (its helpers are used). Every loop and every read is
bounded in time."""
import atexit
import base64
import concurrent.futures
import importlib.util
import multiprocessing
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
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
    """A POST of a form `body` sent at `rate` bytes a second (flat out without): (status, seconds)."""
    return post_held(port, path, body, rate, source, FORM, threading.Event(), bound=bound)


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



# The storms of memory, room and time: each on a server of its own (its peak memory is the storm's), the
# honest phone's share (4.4 KB; 6.67 MB at 64 KB/s where the storm is long enough) and the feed beside it.

STORM_BOUND = 300.0  # no storm runs longer
PYTHON_FOLDER = [None]  # the folder python serves (main sets it)
FRONT_FOLDER = [None]  # with --front nginx, the folder under which each storm's nginx has its own (main sets it)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def multipart_body(sound_bytes):
    """A share body as a multipart form: the sound in Base64 lines of 64 (no escapes)."""
    text = base64.b64encode(sound_bytes)
    lines = b"".join(text[at:at + 64] + b"\r\n" for at in range(0, len(text), 64))
    return (b"--b0undary\r\nContent-Disposition: form-data; name=\"content\"\r\n\r\n" + lines +
            b"\r\n--b0undary--\r\n")


def plain_form_body(sound_bytes):
    """A share body form-encoded with only the escapes a form needs ("+", "/", "=", CR and LF)."""
    text = base64.b64encode(sound_bytes)
    lines = b"".join(text[at:at + 64] + b"\r\n" for at in range(0, len(text), 64))
    return b"content=" + lines.replace(b"%", b"%25").replace(b"+", b"%2B").replace(b"/", b"%2F").replace(
        b"=", b"%3D").replace(b"\r", b"%0D").replace(b"\n", b"%0A")


def post_held(port, path, body, rate, source, content_type, stop, pause_at=None, pause=0.0, reset=False,
              bound=STORM_BOUND + 200):
    """A POST sent at `rate` (flat out when None) until done or `stop` is set; paused `pause` seconds once
    `pause_at` bytes are sent; reset (SO_LINGER 0) instead of answered when `reset`. (status, seconds)."""
    started = time.monotonic()
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(120)
    status = 0
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(("POST %s HTTP/1.1\r\nHost: a\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                   % (path, content_type, len(body))).encode())
        sent = 0
        paused = 0.0
        while sent < len(body) and not stop.is_set() and time.monotonic() < started + bound:
            if pause_at is not None and sent >= pause_at and paused == 0.0:
                time.sleep(pause)
                paused = pause
            if rate:
                allowed = int((time.monotonic() - started - paused) * rate) - sent
                if allowed <= 0:
                    time.sleep(0.01)
                    continue
                piece = body[sent:sent + min(allowed, 64 * 1024)]
            else:
                piece = body[sent:sent + (1 << 20)]
            s.sendall(piece)
            sent += len(piece)
        if reset:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            return "reset", time.monotonic() - started
        if sent < len(body):
            return "stopped", time.monotonic() - started
        answer = bytearray()
        s.settimeout(max(1.0, started + bound - time.monotonic()))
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


def sized(make, target):
    """make(sound) for a random sound whose body comes to `target` bytes, or just below."""
    sample = len(make(os.urandom(3 << 20)))
    sound = int(target * (3 << 20) / sample)
    while len(make(b"\0" * sound)) > target:
        sound -= 1024
    return make(os.urandom(sound))


FORM = "application/x-www-form-urlencoded"
MULTIPART = "multipart/form-data; boundary=b0undary"


def counted(results):
    statuses = {}
    for status in results:
        statuses[status] = statuses.get(status, 0) + 1
    return ", ".join("%s: %d" % kv for kv in sorted(statuses.items(), key=str))


NGINX_CONFIG = """# Made by client-shares.py for one storm: nginx in front of the content server on %(server_port)d.
# A master and two workers, as nginx is run: the master's VmHWM is counted with the workers'. Two workers
# are two event loops, one more than the gate's one thread, while the machine's other processors stay with
# the content server's workers and the storm's clients.
daemon off;
master_process on;
worker_processes 2;
worker_rlimit_nofile 16384;
worker_shutdown_timeout 5s;
pid %(folder)s/nginx.pid;
error_log %(folder)s/error.log info;
events {
    # Each proxied request takes two connections of a worker (the client's and the server's).
    worker_connections 4096;
}
http {
    access_log off;
    client_body_temp_path %(folder)s/client-body;
    proxy_temp_path %(folder)s/proxy;
    fastcgi_temp_path %(folder)s/fastcgi;
    uwsgi_temp_path %(folder)s/uwsgi;
    scgi_temp_path %(folder)s/scgi;
    # The gate's rules where nginx has one: a body past 32 KB goes to a temporary file; the largest body a
    # route takes (the share's 20 MB; the gate answers the others' 256 KB); 60 s between two reads of a
    # body; a head whole 10 s after the connection opened, 64 KB at the most; one request a connection.
    client_body_buffer_size 32k;
    client_max_body_size 20m;
    client_body_timeout 60s;
    client_header_timeout 10s;
    large_client_header_buffers 4 16k;
    keepalive_timeout 0;
    # A client (an address) may hold 256 connections.
    limit_conn_zone $binary_remote_addr zone=per_address:10m;
    limit_conn per_address 256;
    limit_conn_status 503;
    server {
        listen 127.0.0.1:%(port)d;
        location / {
            proxy_pass http://127.0.0.1:%(server_port)d;
            proxy_http_version 1.1;
            # The content server serves one request a connection: no connections kept to it.
            proxy_set_header Connection close;
            proxy_set_header Host $http_host;
            proxy_request_buffering on;
            proxy_buffering on;
            proxy_connect_timeout 5s;
        }
    }
}
"""

NGINX_RUNNING = []  # nginx masters not yet stopped: killed at the bench's exit, however it ends


def nginx_processes(master):
    """The pids of an nginx master and its workers."""
    pids = [master]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                        pids.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return pids


def stop_nginx(process, bound=15.0):
    """SIGQUIT (nginx's graceful stop, its workers bounded by worker_shutdown_timeout), then SIGKILL to the
    master and its workers past `bound` seconds."""
    pids = nginx_processes(process.pid)
    if process.poll() is None:
        process.send_signal(signal.SIGQUIT)
    try:
        process.wait(bound)
    except subprocess.TimeoutExpired:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        process.wait(10)
    if process in NGINX_RUNNING:
        NGINX_RUNNING.remove(process)


@atexit.register
def stop_nginx_left():
    for process in list(NGINX_RUNNING):
        stop_nginx(process, bound=5.0)


def summed(read, pids):
    total = 0.0
    for pid in pids:
        try:
            total += read(pid)
        except (OSError, ValueError):
            pass  # a worker gone meanwhile
    return total


def held_on_disk(pids, folder):
    """The bytes of the files under `folder` the processes hold open (nginx unlinks its temporary files at
    once: they are found through the processes' descriptors)."""
    seen = {}
    for pid in pids:
        try:
            descriptors = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for fd in descriptors:
            path = "/proc/%d/fd/%s" % (pid, fd)
            try:
                if os.readlink(path).startswith(folder):
                    status = os.stat(path)
                    seen[(status.st_dev, status.st_ino)] = status.st_size
            except OSError:
                pass
    return sum(seen.values())


class NginxFront:
    """An nginx of the bench's own in front of the content server on `server_port`, its files in a folder of
    its own: the peak of its temporary files sampled twice a second, its error log summed up at the end."""

    def __init__(self, server_port):
        os.makedirs(FRONT_FOLDER[0], exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="nginx-", dir=FRONT_FOLDER[0])
        os.chmod(self.folder, 0o755)  # nginx's workers run as nobody when the bench runs as root
        self.port = slow_readers.free_port()
        config = os.path.join(self.folder, "nginx.conf")
        with open(config, "w") as f:
            f.write(NGINX_CONFIG % {"folder": self.folder, "port": self.port, "server_port": server_port})
        self.process = subprocess.Popen(["nginx", "-p", self.folder, "-c", config, "-e",
                                         os.path.join(self.folder, "error.log")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        NGINX_RUNNING.append(self.process)
        if not slow_readers.wait_listening(self.port) or self.process.poll() is not None:
            stop_nginx(self.process, bound=5.0)
            sys.exit("nginx did not start; its log: %s" % os.path.join(self.folder, "error.log"))
        # The workers start as the master listens: wait (bounded) for both.
        end = time.monotonic() + 10
        while len(nginx_processes(self.process.pid)) < 3 and time.monotonic() < end:
            time.sleep(0.05)
        self.disk_peak = 0
        self.sampling = threading.Event()
        self.sampler = threading.Thread(target=self.sample_disk)
        self.sampler.start()

    def pids(self):
        return nginx_processes(self.process.pid)

    def cpu(self):
        return summed(cpu_seconds, self.pids())

    def sample_disk(self):
        while not self.sampling.wait(0.5):
            self.disk_peak = max(self.disk_peak, held_on_disk(self.pids(), self.folder))

    def end(self):
        """(peak MB of master and workers summed, the most its temporary files held in MB, what the error
        log said most); nginx stopped."""
        self.sampling.set()
        self.sampler.join(10)
        peak = summed(peak_memory_mb, self.pids())
        stop_nginx(self.process)
        said = {}
        try:
            with open(os.path.join(self.folder, "error.log"), errors="replace") as f:
                for line in f:
                    # "... [info] 12#12: *345 client timed out (110: ...) while reading ..., client: ..."
                    level = line.split("[", 1)[1].split("]", 1)[0] if "[" in line else "?"
                    text = line.split(": ", 1)[1] if ": " in line else line
                    if text.startswith("*"):
                        text = text.split(" ", 1)[1] if " " in text else text
                    if level == "notice":
                        continue  # its start and stop
                    # One kind of message whatever its file, pid, size or count.
                    text = text.split(", client:")[0].split(" while ")[0].split(" /")[0].strip()
                    for digit in "0123456789":
                        text = text.replace(digit, "#")
                    said["%s %s" % (level, text)] = said.get("%s %s" % (level, text), 0) + 1
        except OSError:
            pass
        return peak, self.disk_peak / (1 << 20), said


class Storm:
    """A fresh content server, the feed fetched beside (its own process) and the server's CPU time; with
    --front nginx, an nginx in front of it, which the storm's clients and the feed talk to."""

    def __init__(self, server, catalogue, label):
        self.label = label
        self.server_port = slow_readers.free_port()
        # The server's lines, for what its gate says of its turns as it closes.
        self.log = tempfile.TemporaryFile()
        self.process = slow_readers.start(label, [server, "--port", str(self.server_port), "--catalogue",
                                                  catalogue], self.server_port, stderr=self.log)
        self.front = NginxFront(self.server_port) if FRONT_FOLDER[0] else None
        self.port = self.front.port if self.front else self.server_port
        self.times = multiprocessing.Queue()
        self.done = multiprocessing.Event()
        self.feeder = multiprocessing.Process(target=fetch_feed, args=(self.port, self.done, self.times))
        self.feeder.start()
        self.cpu_at = cpu_seconds(self.process.pid)
        self.front_cpu_at = self.front.cpu() if self.front else 0.0
        self.started = time.monotonic()

    def cpu_now(self):
        """(the server's processor seconds so far, nginx's)."""
        return cpu_seconds(self.process.pid), self.front.cpu() if self.front else 0.0

    def descriptors(self):
        """(the server's open descriptors, nginx's: master and workers)."""
        front = 0
        if self.front:
            front = sum(len(os.listdir("/proc/%d/fd" % pid)) for pid in self.front.pids())
        return len(os.listdir("/proc/%d/fd" % self.process.pid)), front

    def end(self):
        took = time.monotonic() - self.started
        server_cpu, front_cpu = self.cpu_now()
        cpu = (server_cpu - self.cpu_at) / took * 100
        self.done.set()
        feed = self.times.get(timeout=30)
        self.feeder.join(30)
        front = None
        if self.front:
            front = ((front_cpu - self.front_cpu_at) / took * 100,) + self.front.end()
        peak = peak_memory_mb(self.process.pid)
        self.process.terminate()
        self.process.wait(10)
        self.log.seek(0)
        turn = None
        for line in self.log.read().split(b"\n"):
            if b"the gate took" in line and b"the longest" in line:
                turn = float(line.split(b" ms the longest")[0].rsplit(b" ", 1)[1])
        self.log.close()
        figures = (statistics.median(feed) if feed else 0, max(feed) if feed else 0, peak, cpu, turn)
        return figures + (front,) if front else figures


def storm_line(label, what, figures):
    if len(figures) == 6:
        front_line(label, what, figures)
        return
    med, worst, peak, cpu, turn = figures
    print("%-16s %-44s %9.1f %9.1f %8.0f %6.0f %9s" % (label, what, med, worst, peak, cpu,
                                                       "-" if turn is None else "%.2f" % turn))


def front_line(label, what, figures):
    """A storm's line with nginx in front: both processes' memory and processor time, the most nginx's
    temporary files held, and below, what nginx's error log said most."""
    med, worst, peak, cpu, turn, (front_cpu, front_peak, disk, said) = figures
    print("%-16s %-44s %9.1f %9.1f %8.0f %8.0f %6.0f %6.0f %8.0f %9s" % (
        label, what, med, worst, front_peak, peak, front_cpu, cpu, disk, "-" if turn is None else "%.2f" % turn))
    most = sorted(said.items(), key=lambda kv: -kv[1])[:4]
    if most:
        print("%-16s nginx said: %s" % ("", "; ".join("%s (%d)" % kv for kv in most)))


def storm_head(title):
    print("\n" + title)
    if FRONT_FOLDER[0]:
        print("%-16s %-44s %9s %9s %8s %8s %6s %6s %8s %9s" % (
            "server", "what came of it", "feed med", "worst", "nginx MB", "serv. MB", "nginx%", "serv.%",
            "disk MB", "turn ms"))
        return
    print("%-16s %-44s %9s %9s %8s %6s %9s" % ("server", "what came of it", "feed med", "worst", "peak MB",
                                               "CPU %", "turn ms"))


def honest_phone(port, stop, results, large=False):
    """The honest phone's shares from 127.0.0.1 beside a storm: 4.4 KB flat out, 6.67 MB at 64 KB/s."""
    results.append(("4.4 KB", post_held(port, "/share?title=a.m4r", share_body(os.urandom(1100)), None,
                                        "127.0.0.1", FORM, threading.Event(), bound=30)[0]))
    if large:
        results.append(("6.67 MB at 64", post_held(port, "/share?title=a.m4r", phone_body(), 64 * 1024,
                                                   "127.0.0.1", FORM, threading.Event(), bound=170)[0]))


def storm_memory(server, catalogue, label):
    """Clients two an address sending share bodies of some 19.7 MB flat out in each form: all 413 (the sound
    is past its bound), the peak memory the storm's."""
    storm_head("Share bodies of some 19.7 MB flat out, two an address, in each form")
    for form, make, kind in (("multipart", multipart_body, MULTIPART), ("form, needed escapes", plain_form_body, FORM),
                             ("form, every character escaped", share_body, FORM)):
        body = sized(make, int(19.7 * (1 << 20)))
        for clients in (24, 48):
            storm = Storm(server, catalogue, label)
            stop = threading.Event()
            with concurrent.futures.ThreadPoolExecutor(clients) as pool:
                results = list(pool.map(lambda i: post_held(storm.port, "/share?title=a.m4r", body, None,
                                                            "127.2.0.%d" % (i // 2 + 1), kind, stop)[0],
                                        range(clients)))
            phone = []
            honest_phone(storm.port, stop, phone)
            storm_line(label, "%d x %.1f MB %s: %s; phone %s" % (clients, len(body) / (1 << 20), form,
                                                                 counted(results), phone[0][1]), storm.end())


def slow_uploaders(server, catalogue, label, addresses, also=None):
    """`addresses` addresses each start three share bodies of some 19.9 MB and send them at 16.5 KB/s
    each; beside them the honest phone (and `also`); the slow ones stop once the phone is done."""
    storm = Storm(server, catalogue, label)
    stop = threading.Event()
    body = sized(share_body, int(19.9 * (1 << 20)))
    pool = concurrent.futures.ThreadPoolExecutor(addresses * 3 + 4)
    slow = [pool.submit(post_held, storm.port, "/share?title=a.m4r", body, int(16.5 * 1024),
                        "127.3.0.%d" % (i // 3 + 1), FORM, stop) for i in range(addresses * 3)]
    time.sleep(2)
    extra = also(storm, pool) if also else None
    phone = []
    honest_phone(storm.port, stop, phone, large=True)
    stop.set()
    slow_results = [f.result()[0] for f in slow]
    extra_text = extra() if extra else ""
    pool.shutdown()
    return storm.end(), phone, counted(slow_results), extra_text


def storm_slow_uploaders(server, catalogue, label):
    storm_head("Slow uploaders holding bodies (three of 19.9 MB an address at 16.5 KB/s each), the phone beside")
    for addresses in (2, 20):
        figures, phone, slow, _ = slow_uploaders(server, catalogue, label, addresses)
        storm_line(label, "%d addresses; phone %s; theirs %s" % (
            addresses, ", ".join("%s: %s" % p for p in phone), slow), figures)


def storm_reset_waiting(server, catalogue, label):
    """Two slow addresses hold their bodies; twenty more bodies begin and are reset: the server's CPU over
    the next five seconds."""
    storm_head("Bodies begun beside two slow uploaders, then reset: the server's CPU meanwhile")
    storm = Storm(server, catalogue, label)
    stop = threading.Event()
    body = sized(share_body, int(19.9 * (1 << 20)))
    pool = concurrent.futures.ThreadPoolExecutor(12)
    slow = [pool.submit(post_held, storm.port, "/share?title=a.m4r", body, int(16.5 * 1024),
                        "127.3.0.%d" % (i // 3 + 1), FORM, stop) for i in range(6)]
    time.sleep(2)
    held = []
    for i in range(20):
        s = socket.socket()
        s.bind(("127.4.0.%d" % (i + 1), 0))
        s.connect(("127.0.0.1", storm.port))
        s.sendall(("POST /share?title=a.m4r HTTP/1.1\r\nHost: a\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                   % (FORM, len(body))).encode() + body[:4096])
        held.append(s)
    time.sleep(1)
    for s in held:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        s.close()
    before = storm.cpu_now()
    time.sleep(5)
    cpu = [(now - then) / 5 * 100 for now, then in zip(storm.cpu_now(), before)]
    descriptors = storm.descriptors()
    stop.set()
    slow_results = [f.result()[0] for f in slow]
    pool.shutdown()
    figures = storm.end()
    if storm.front:
        storm_line(label, "20 reset: CPU %.1f %% + nginx %.1f %% over 5 s, %d + nginx %d descriptors open; theirs %s"
                   % (cpu[0], cpu[1], descriptors[0], descriptors[1], counted(slow_results)), figures)
    else:
        storm_line(label, "20 reset: CPU %.1f %% over 5 s, %d descriptors open; theirs %s" % (
            cpu[0], descriptors[0], counted(slow_results)), figures)


def storm_many_small(server, catalogue, label):
    """100 addresses send 1 MB share bodies flat out, one after another, while the phone's 6.67 MB comes at
    64 KB/s."""
    storm_head("100 addresses sending 1 MB share bodies one after another, the phone's 6.67 MB beside")
    storm = Storm(server, catalogue, label)
    stop = threading.Event()
    body = sized(share_body, 1 << 20)

    def keep_sending(i):
        results = []
        while not stop.is_set():
            results.append(post_held(storm.port, "/share?title=a.m4r", body, None, "127.5.0.%d" % (i + 1), FORM,
                                     stop)[0])
        return results

    with concurrent.futures.ThreadPoolExecutor(100) as pool:
        senders = [pool.submit(keep_sending, i) for i in range(100)]
        time.sleep(1)
        phone = []
        honest_phone(storm.port, stop, phone, large=True)
        stop.set()
        theirs = [r for f in senders for r in f.result()]
    storm_line(label, "phone %s; theirs %s" % (", ".join("%s: %s" % p for p in phone), counted(theirs)),
               storm.end())


def storm_pauses(server, catalogue, label):
    """The phone's 6.67 MB pausing half way, all at once: at 64 KB/s for 20 s and for 40 s, at 17 KB/s (some
    seven minutes) for 30 s."""
    storm_head("The phone's 6.67 MB pausing half way")
    storm = Storm(server, catalogue, label)
    body = phone_body()
    cases = ((64, 20.0), (64, 40.0), (17, 30.0))
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        results = list(pool.map(lambda case: (case, post_held(storm.port, "/share?title=a.m4r", body, case[0] * 1024,
                                                              "127.0.0.1", FORM, threading.Event(),
                                                              pause_at=len(body) // 2, pause=case[1], bound=600)),
                                cases))
    storm_line(label, ", ".join("%d KB/s, %d s pause: %s in %.0f s" % (c[0], c[1], r[0], r[1]) for c, r in results),
               storm.end())


def storm_unread_requests(server, catalogue, label):
    """50 addresses hold 100 unread requests each for a 2 MB file, reopened when cut; an honest download
    at 64 KB/s and 212 feed requests after them."""
    storm_head("50 addresses holding 100 unread requests each, reopened when cut; a download and the feed after")
    python_port = slow_readers.free_port()
    py = slow_readers.start("python", [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                       PYTHON_FOLDER[0], str(python_port)], python_port)
    for who, ready in ((label, None), ("python", (python_port, py))):
        if ready:
            port, process = ready
            storm = None
        else:
            storm = Storm(server, catalogue, label)
            port = storm.port
        stop = threading.Event()
        path = "/art/%d.png" % slow_readers.SLOW_FILE_ID

        def hold(i):
            source = "127.6.0.%d" % (i + 1)
            held = []
            while not stop.is_set():
                held = [s for s in held if s.fileno() >= 0]
                while len(held) < 100 and not stop.is_set():
                    s = socket.socket()
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    s.bind((source, 0))
                    s.settimeout(5)
                    try:
                        s.connect(("127.0.0.1", port))
                        s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\n\r\n" % path).encode())
                        held.append(s)
                    except OSError:
                        s.close()
                # Those cut (reset or answered 503 and closed) are opened anew.
                for s in held:
                    try:
                        s.setblocking(False)
                        first = s.recv(12, socket.MSG_PEEK)
                        if not first or first[9:12] == b"503":
                            s.close()
                    except BlockingIOError:
                        pass
                    except OSError:
                        s.close()
                time.sleep(0.2)
            for s in held:
                s.close()

        with concurrent.futures.ThreadPoolExecutor(60) as pool:
            holders = [pool.submit(hold, i) for i in range(50)]
            time.sleep(5)
            download = pool.submit(slow_readers.get, port, path, 120, 64 * 1024, HONEST_RATE)
            feeds = []
            feed_path = "/items.xml" if ready else "/items?version=2&locale=en"
            for _ in range(212):
                feeds.append(slow_readers.get(port, feed_path, bound=10)[0])
            status, length, seconds, ended = download.result()
            stop.set()
            for h in holders:
                h.result()
        what = "download %s %d bytes %s; feed %s" % (status, length, ended, counted(feeds))
        if storm:
            storm_line(label, what, storm.end())
        else:
            print("%-16s %s" % (who, what))
    py.terminate()
    py.wait(10)


def storm_theme_posts(server, catalogue, label):
    """200 connections posting 180 KB theme bodies again and again, from one address and from 200."""
    storm_head("200 connections posting 180 KB theme bodies, again and again, for 20 s")
    slots = 180 * 1024 // 13
    theme = b"content=" + ("{\"t\":[" + ",".join("{\"s\":%d}" % (100000 + i) for i in range(slots)) + "]}").encode()
    for sources in (1, 200):
        storm = Storm(server, catalogue, label)
        stop = threading.Event()

        def keep_posting(i):
            results = []
            end = time.monotonic() + 20
            while time.monotonic() < end:
                results.append(post_held(storm.port, "/shareTheme", theme, None,
                                         "127.7.0.%d" % (i % sources + 1), FORM, stop)[0])
            return results

        with concurrent.futures.ThreadPoolExecutor(200) as pool:
            theirs = [r for f in [pool.submit(keep_posting, i) for i in range(200)] for r in f.result()]
        storm_line(label, "from %d address%s: %s" % (sources, "" if sources == 1 else "es", counted(theirs)),
                   storm.end())


def storm_stalled_log(server, catalogue, label):
    """The server's standard error a pipe nobody reads while 21,000 refused sound requests are logged; then
    read: lines whole, and the lines lost told."""
    storm_head("A standard error nobody reads while 21,000 lines are logged, read at last")
    if FRONT_FOLDER[0]:
        # What is measured is the server's own logging to its standard error: nginx in front changes none of it.
        print("%-16s not run in front of nginx: the log is the content server's own" % label)
        return
    port = slow_readers.free_port()
    process = subprocess.Popen([server, "--port", str(port), "--catalogue", catalogue], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    slow_readers.wait_listening(port)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        statuses = list(pool.map(lambda i: slow_readers.get(port, "/sounds/x%d.m4r" % i, bound=10)[0],
                                 range(21000)))
    took = time.monotonic() - started
    process.terminate()
    _, text = process.communicate(timeout=60)
    lines = text.split(b"\n")
    whole = [line for line in lines[:-1] if line.startswith(b"Content server:")]
    cut = len(lines) - 1 - len(whole) + (1 if lines[-1] else 0)
    told = 0
    for line in whole:
        if b"log lines dropped" in line:
            told += int(line.split(b"Content server: ")[1].split(b" ")[0])
    refused = sum(1 for line in whole if b"refused" in line)
    print("%-16s %d requests (%s) in %.1f s: %d lines arrived, %d cut, %d told lost; %d + %d = %d" % (
        label, len(statuses), counted(statuses), took, len(whole), cut, told, refused, told, refused + told))


STORMS = {"memory": storm_memory, "slow-uploaders": storm_slow_uploaders, "reset-waiting": storm_reset_waiting,
          "many-small": storm_many_small, "pauses": storm_pauses, "unread-requests": storm_unread_requests,
          "theme-posts": storm_theme_posts, "stalled-log": storm_stalled_log}


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    server, sample, work = sys.argv[1:4]
    slow = "--slow" in sys.argv[4:]
    label = "content-server"
    if "--label" in sys.argv[4:]:
        label = sys.argv[sys.argv.index("--label") + 1]
    if "--front" in sys.argv[4:]:
        front = sys.argv[sys.argv.index("--front") + 1] if sys.argv.index("--front") + 1 < len(sys.argv) else ""
        if front != "nginx" or "--storms" not in sys.argv[4:]:
            sys.exit("--front takes nginx, and goes with --storms")
        FRONT_FOLDER[0] = os.path.join(os.path.abspath(work), "front")
        label = "nginx+" + label if "--label" in sys.argv[4:] else "nginx+server"
    if "--storms" in sys.argv[4:]:
        names = sys.argv[sys.argv.index("--storms") + 1].split(",")
        if names == ["all"]:
            names = list(STORMS)
        catalogue, python = slow_readers.prepare(sample, work, FILE_BYTES)
        PYTHON_FOLDER[0] = python
        print("load average at the start: %.1f" % os.getloadavg()[0])
        for name in names:
            STORMS[name](server, catalogue, label)
        print("\nload average at the end: %.1f" % os.getloadavg()[0])
        return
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
