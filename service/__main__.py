"""python3 -m service: the listening service (server.py says what it takes)."""

import sys

from .server import main

sys.exit(main())
