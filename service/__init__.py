"""Lumenhall's local listening service, a package run from the project's folder with
python3 -m service (server.py describes its options, its calls and its files)."""
