"""Pole-zero pictures: the zeros from the module, the poles from LAPACK through numpy
(eigenvalues of A) or scipy (finite generalized eigenvalues of the pencil (A, E)).

Points that coincide are drawn once, with their multiplicity written beside the mark.
Zeros that the data do not determine (``uncertain`` in the checked result of
:func:`pelzar.zeros`) are drawn hollow and grey, with their own legend entry.
"""

from collections import namedtuple

import numpy as np

# Points closer than this, relative to max(1, |z|), are one multiple point: rounding
# spreads a computed zero of multiplicity k over about (condition * eps)^(1/k), which
# stays below 1e-3 for triple zeros of condition up to about 1e6.
COINCIDENT = 1e-3

# Uncertain zeros farther from the origin than FAR times every pole and determined zero
# (and 1) are left outside the view, which then shows the rest.
FAR = 100.0

# Damping ratios of the continuous-time grid: rays from the origin at angle arccos(zeta)
# from the negative real axis.
GRID_DAMPING = (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9)


class PoleZeroPlot(namedtuple("PoleZeroPlot", ["ax", "zeros", "poles", "uncertain"])):
    """What :func:`pelzar.plot` drew.

    Attributes
    ----------
    ax : matplotlib.axes.Axes
        The axes drawn on.
    zeros : numpy.ndarray
        The finite zeros, complex128, in the module's order.
    poles : numpy.ndarray
        The poles, complex128.
    uncertain : numpy.ndarray or None
        One bool per zero, True for a zero drawn as uncertain; None when the zeros were
        not checked.
    """

    __slots__ = ()


def coincident_groups(points):
    """The points grouped into coincident ones (single linkage, COINCIDENT): a list of
    (centre, multiplicity), in the order of each group's first point."""
    points = np.asarray(points, dtype=complex).ravel()
    n = points.size
    if n == 0:
        return []
    scale = np.maximum(1.0, np.abs(points))
    close = np.abs(points[:, None] - points[None, :]) <= COINCIDENT * np.maximum(scale[:, None], scale[None, :])
    group = -np.ones(n, dtype=int)
    groups = []
    for k in range(n):
        if group[k] >= 0:
            continue
        members, todo = [k], [k]
        group[k] = len(groups)
        while todo:
            j = todo.pop()
            for i in np.flatnonzero(close[j] & (group < 0)):
                group[i] = len(groups)
                members.append(int(i))
                todo.append(int(i))
        groups.append(members)
    return [(complex(points[m].mean()), len(m)) for m in groups]


def _mark(ax, points, *, label, multiplicity_color, note="", **style):
    """One mark per group of coincident points, the multiplicity written beside the
    groups of more than one; the legend counts every point."""
    groups = coincident_groups(points)
    centres = np.array([c for c, _ in groups], dtype=complex)
    ax.scatter(centres.real, centres.imag, label=f"{label} ({len(points)}{note})", **style)
    for centre, count in groups:
        if count > 1:
            ax.annotate(str(count), (centre.real, centre.imag), xytext=(5, 4), textcoords="offset points",
                        fontsize="small", color=multiplicity_color, zorder=6)


def _inside_end(direction, box):
    """The farthest t with t * direction inside box = (x0, x1, y0, y1), from the origin."""
    x0, x1, y0, y1 = box
    ends = []
    for d, lo, hi in ((direction.real, x0, x1), (direction.imag, y0, y1)):
        if d > 0:
            ends.append(hi / d)
        elif d < 0:
            ends.append(lo / d)
    return max(0.0, min(ends))


def _damping_grid(ax, radius):
    """Lines of constant damping ratio (rays into the left half-plane, labelled where
    they leave the view) and arcs of constant natural frequency (half circles about the
    origin, labelled just below the negative real axis), up to radius; beneath
    everything, without moving the view."""
    from matplotlib.ticker import MaxNLocator

    x0, x1 = ax.get_xlim()
    y0, y1 = ax.get_ylim()
    box = (x0, x1, y0, y1)
    style = dict(color="0.75", linewidth=0.6, linestyle=":", zorder=1)
    text = dict(fontsize="x-small", color="0.45", zorder=1, clip_on=True)
    for zeta in GRID_DAMPING:
        angle = np.arccos(zeta)
        for sign in (1, -1):
            direction = complex(-np.cos(angle), sign * np.sin(angle))
            end = direction * radius
            ax.plot([0.0, end.real], [0.0, end.imag], **style)
            if sign == 1:
                at = direction * 0.88 * min(radius, _inside_end(direction, box))
                ax.annotate(f"{zeta:g}", (at.real, at.imag), ha="center", va="bottom", **text)
    half = np.linspace(np.pi / 2, 3 * np.pi / 2, 181)
    below = np.exp(1j * np.radians(192.0))
    for wn in MaxNLocator(nbins=5, steps=[1, 2, 2.5, 5, 10]).tick_values(0.0, radius):
        if 0.0 < wn <= radius * 1.0001:
            ax.plot(wn * np.cos(half), wn * np.sin(half), **style)
            at = wn * below
            if x0 <= at.real <= x1 and y0 <= at.imag <= y1:
                ax.annotate(f"{wn:g}", (at.real, at.imag), ha="center", va="top", **text)


def draw(ax, zeros, poles, *, uncertain=None, grid=False, discrete=False, unit_circle=None, title=None):
    """Draws zeros (circles) and poles (crosses) on ax; returns a PoleZeroPlot.

    uncertain, one bool per zero, draws those zeros hollow and grey. grid draws the
    damping-ratio and natural-frequency grid of a continuous system, or the unit circle
    of a discrete one; unit_circle (None: as grid and discrete say) draws the unit circle
    by itself.
    """
    from matplotlib.patches import Circle

    zeros = np.asarray(zeros, dtype=complex).ravel()
    poles = np.asarray(poles, dtype=complex).ravel()
    marked = np.zeros(zeros.size, dtype=bool) if uncertain is None else np.asarray(uncertain, dtype=bool).ravel()
    if marked.size != zeros.size:
        raise ValueError(f"uncertain must hold one flag per zero ({zeros.size}), not {marked.size}")
    if unit_circle is None:
        unit_circle = bool(grid and discrete)

    ax.axhline(0.0, color="0.85", linewidth=0.8, zorder=0)
    ax.axvline(0.0, color="0.85", linewidth=0.8, zorder=0)
    if unit_circle:
        ax.add_patch(Circle((0.0, 0.0), 1.0, fill=False, linestyle="--", color="0.55", label="unit circle"))
    _mark(ax, poles, label="poles", multiplicity_color="C3", marker="x", s=60, color="C3", zorder=3)
    if zeros.size == 0 or not marked.all():
        _mark(ax, zeros[~marked], label="zeros", multiplicity_color="C0", marker="o", s=60, facecolors="none",
              edgecolors="C0", linewidths=1.5, zorder=4)
    if marked.any():
        # Uncertain zeros far beyond everything else (numerically infinite ones, 1e7 and
        # more beside poles near 1) would shrink the rest of the picture to a dot: the
        # view fits the poles and the determined zeros, and the legend says how many
        # uncertain zeros lie beyond it and how far.
        core = np.concatenate([poles, zeros[~marked]])
        reach = float(np.max(np.abs(core), initial=0.0))
        far = marked & (np.abs(zeros) > FAR * max(reach, 1.0)) if core.size else np.zeros_like(marked)
        note = ""
        if far.any():
            note = f"; {int(far.sum())} beyond the view, |z| up to {float(np.max(np.abs(zeros[far]))):.2g}"
        _mark(ax, zeros[marked], label="uncertain zeros", note=note, multiplicity_color="0.45", marker="o", s=60,
              facecolors="none", edgecolors="0.6", linewidths=1.2, linestyle="--", zorder=4)
        if far.any():
            ax.ignore_existing_data_limits = True
            ax.update_datalim(np.column_stack([core.real, core.imag]))
    # The origin is always in view, and with it the imaginary axis (or the unit circle's
    # centre) that the points are judged against.
    ax.update_datalim([(0.0, 0.0)])
    ax.autoscale_view()
    ax.set_xlabel("Re")
    ax.set_ylabel("Im")
    ax.set_aspect("equal", adjustable="datalim")
    if grid and not discrete:
        # The view as it will be drawn (equal scales), then fixed, so that the grid
        # reaches every corner of it and moves it not.
        ax.autoscale_view()
        ax.apply_aspect()
        ax.set_autoscale_on(False)
        x0, x1 = ax.get_xlim()
        y0, y1 = ax.get_ylim()
        radius = max(np.hypot(max(abs(x0), abs(x1)), max(abs(y0), abs(y1))), 1e-300)
        _damping_grid(ax, radius)
    else:
        ax.grid(True, linestyle=":", linewidth=0.6)
    ax.legend(loc="best", fontsize="small")
    if title:
        ax.set_title(title)
    return PoleZeroPlot(ax, zeros, poles, None if uncertain is None else marked)


def plot_system(A, B, C, D, E=None, tol=None, *, ax=None, check=True, **options):
    """Computes the zeros (through the module, checked unless check is False) and the
    poles of a system and draws them; returns a PoleZeroPlot."""
    from . import poles, zeros

    result = zeros(A, B, C, D, E, tol, check=check)
    p = poles(A, E)
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    return draw(ax, result.zeros, p, uncertain=result.uncertain, **options)


# The picture formats, by the output file's extension.
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}


def picture_format(path):
    """The format of a picture file by its extension; ValueError for another."""
    import os

    extension = os.path.splitext(os.fspath(path))[1].lower()
    if extension not in FORMATS:
        raise ValueError(f"{os.fspath(path)}: the picture's format follows its extension, one of "
                         f"{', '.join(FORMATS)}, not {extension or 'none'}")
    return FORMATS[extension]


def save_picture(system, path, *, tol=None, title=None, dpi=100, **options):
    """Writes the pole-zero picture of a system (a pelzar.System) to path, in the format
    its extension names (PNG, SVG or PDF); returns the PoleZeroPlot."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fmt = picture_format(path)
    fig = Figure(figsize=(6.0, 5.0), dpi=dpi)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    A, B, C, D, E, file_tol = system
    drawn = plot_system(A, B, C, D, E, file_tol if tol is None else tol, ax=ax, title=title, **options)
    fig.tight_layout()
    fig.savefig(path, format=fmt)
    return drawn
