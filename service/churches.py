"""The store's churches: finding one by its slug, and by its booth code."""

import hmac

from .model import ApiError, SLUG_RE, code_digest, normalise_code


class Churches:
    """Part of Store (store.py): the churches it was started with, each found by its slug
    or by its booth code."""

    def church(self, slug):
        church = self.churches.get(slug) if SLUG_RE.match(slug or "") else None
        if church is None:
            raise ApiError(404, "There is no church with that name here.")
        return church

    def church_of_code(self, code):
        """The church whose booth code this is, or None. Looks at every church."""
        if not code:
            return None
        digest = code_digest(code)
        found = None
        for church in self.churches.values():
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
