"""python3 -m service: the listening service (server.py says what it takes)."""

import importlib.util
import os
import sys

if importlib.util.find_spec("aiohttp") is None:
    # Debian's python3-aiohttp belongs to Debian's Python; another python3 found first on the
    # PATH (pyenv, a virtual environment) lacks it, so the service runs on Debian's own.
    debian = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(debian) and os.access(debian, os.X_OK):
        os.execv(debian, [debian, "-m", "service", *sys.argv[1:]])
    sys.exit("service: aiohttp is missing: install python3-aiohttp (sudo apt-get install python3-aiohttp)")

from .server import main  # noqa: E402

sys.exit(main())
