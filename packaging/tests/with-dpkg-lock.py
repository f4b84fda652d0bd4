"""with-dpkg-lock.py COMMAND...: runs COMMAND holding dpkg's front-end lock, as apt does, so
that no other installation (apt, dpkg, another run of this test) comes between its steps. It
waits for the lock up to 10 minutes; dpkg inside COMMAND is told that its front end holds it."""
import fcntl
import os
import signal
import subprocess
import sys

LOCK = "/var/lib/dpkg/lock-frontend"
WAIT_SECONDS = 600

fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o640)
signal.signal(signal.SIGALRM, lambda *_: sys.exit(f"dpkg's lock was held by another program for {WAIT_SECONDS} s"))
signal.alarm(WAIT_SECONDS)
fcntl.lockf(fd, fcntl.LOCK_EX)
signal.alarm(0)
sys.exit(subprocess.call(sys.argv[1:], env=dict(os.environ, DPKG_FRONTEND_LOCKED="1")))
