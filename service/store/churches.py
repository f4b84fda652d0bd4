"""The store's churches: finding one by its slug, and by its booth code."""

import hmac
import os

from ..model import ApiError, Church, SLUG_RE, code_digest, normalise_code


class Churches(dict):
    """The churches the service was started with, by slug, each found by its slug or by its
    booth code."""

    def __init__(self, root, entries):
        """ENTRIES is a list of (code, slug, name)."""
        super().__init__()
        for code, slug, name in entries:
            self[slug] = Church(code, slug, name, os.path.join(root, "churches", slug))

    def church(self, slug):
        church = self.get(slug) if SLUG_RE.match(slug or "") else None
        if church is None:
            raise ApiError(404, "There is no church with that name here.")
        return church

    def church_of_code(self, code):
        """The church whose booth code this is, or None. Looks at every church."""
        if not code:
            return None
        digest = code_digest(code)
        found = None
        for church in self.values():
            if hmac.compare_digest(church.digest, digest):
                found = church
        return found

    def login(self, code):
        if not code or not normalise_code(code):
            raise ApiError(401, "A booth code is needed.")
        church = self.church_of_code(code)
        if church is None:
            raise ApiError(403, "That booth code is not right.")
        return {"church": {"slug": church.slug, "name": church.name}}

    def authorise(self, slug, code):
        church = self.church(slug)
        if not code or not normalise_code(code):
            raise ApiError(401, "A booth code is needed.")
        if not hmac.compare_digest(church.digest, code_digest(code)):
            raise ApiError(403, "That booth code is not for this church.")
        return church
