"""Invariant zeros of linear systems, computed by the pelzar zeros module.

    import pelzar
    z, rank = pelzar.zeros(A, B, C, D)            # standard system
    z, rank = pelzar.zeros(A, B, C, D, E=E)       # descriptor system
    pelzar.plot(A, B, C, D, ax=ax)                # zeros and poles in the complex plane

The module runs through our replacement of the numeric host, exactly as a host calls it.
Its library is pelzarzeros.so beside libpelzarhost.so (installed: in pelzar/ beside it), or
the one named by $PELZAR_MODULE.
"""


class Error(ValueError):
    """A request the zeros module refused.

    ``id`` holds the module's identifier (for example "vantor:SizeMismatch") and the
    text of the exception is the module's message, unchanged.
    """

    def __init__(self, id, message):
        super().__init__(message)
        self.id = id

    def __reduce__(self):
        return (type(self), (self.id, str(self)))


from . import _pelzar  # noqa: E402  (needs Error defined first)

_pelzar._set_error_type(Error)

zeros = _pelzar.zeros
module_path = _pelzar.module_path


def plot(A, B, C, D, E=None, tol=0.0, *, ax=None, unit_circle=False, title=None):
    """Draws the zeros (circles) and poles (crosses) of a system on a matplotlib axes.

    The poles are the eigenvalues of A, or the finite generalized eigenvalues of (A, E)
    for a descriptor system. ``ax`` defaults to pyplot's current axes; ``unit_circle``
    adds the unit circle. Returns the axes.
    """
    from .plotting import plot_system

    return plot_system(A, B, C, D, E, tol, ax=ax, unit_circle=unit_circle, title=title)


__all__ = ["Error", "zeros", "plot", "module_path"]
