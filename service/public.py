"""The files listeners fetch most, kept as plain files under the data folder's public/
with the paths of their addresses: public/live/{slug}.m3u8, public/replay/{slug}/{id}.m3u8
and public/seg/{slug}/{id}/{seq}.aac. A web server or a CDN in front of the service
(scripts/serve-listeners.sh, service/nginx/) hands them out without asking the service;
the service answers the same addresses itself, so nothing here is needed when it runs alone.

Every file appears whole: it is written under a temporary name beside its place and then
renamed over it, so a reader sees the old file or the new one, never half of one. Segments
are hard links to the stored segment (no second copy on disk) where the file system allows.
"""

import os
import shutil


class PublicFiles:
    def __init__(self, data_root):
        self.root = os.path.join(data_root, "public")

    def path(self, address):
        """The file of ADDRESS ("/live/demo.m3u8"); the store makes every address from checked
        slugs, ids and numbers, never from what a request sent."""
        return os.path.join(self.root, *address.strip("/").split("/"))

    def _temporary(self, place):
        os.makedirs(os.path.dirname(place), exist_ok=True)
        return "%s.%d.tmp" % (place, os.getpid())

    def write(self, address, text):
        """ADDRESS holds TEXT from now on, unless it holds it already."""
        place = self.path(address)
        data = text.encode("utf-8")
        try:
            with open(place, "rb") as f:
                if f.read() == data:
                    return
        except OSError:
            pass
        tmp = self._temporary(place)
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, place)

    def link(self, address, source):
        """ADDRESS is the file SOURCE (a stored segment, never changed once stored)."""
        place = self.path(address)
        if os.path.exists(place):
            return
        tmp = self._temporary(place)
        try:
            os.link(source, tmp)
        except FileExistsError:
            os.remove(tmp)
            os.link(source, tmp)
        except OSError:
            shutil.copyfile(source, tmp)  # a file system without hard links
        os.replace(tmp, place)

    def clear(self):
        """An empty public/ folder: a front finds it there from the start."""
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)

    def remove(self, address):
        """ADDRESS (a file, or a folder and all in it) is gone."""
        place = self.path(address)
        if os.path.isdir(place):
            shutil.rmtree(place, ignore_errors=True)
        else:
            try:
                os.remove(place)
            except FileNotFoundError:
                pass
