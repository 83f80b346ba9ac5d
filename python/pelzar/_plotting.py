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


# Colours of systems drawn in a colour of their own, in turn on one axes: matplotlib's
# default cycle without its red, which the poles of a lone system are drawn in.
SYSTEM_COLORS = ("C0", "C1", "C2", "C4", "C5", "C6", "C8", "C9", "C7")

# Marker areas (points^2): zeros and poles alike, and the larger ring of a zero drawn at
# the place of a pole, so that the ring surrounds the pole's cross instead of hiding
# under it.
MARK_SIZE = 60
RING_SIZE = 170


def _mark(ax, points, *, label, multiplicity_color, note="", sizes=None, **style):
    """One mark per group of coincident points, the multiplicity written beside the
    groups of more than one; the legend counts every point. sizes(centres) gives each
    mark's area (MARK_SIZE when None)."""
    groups = coincident_groups(points)
    centres = np.array([c for c, _ in groups], dtype=complex)
    size = MARK_SIZE if sizes is None else sizes(centres)
    ax.scatter(centres.real, centres.imag, s=size, label=f"{label}({len(points)}{note})", **style)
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


def _text_box(ax, at, text, ha, va, fontsize):
    """The display-space box (x0, y0, x1, y1) that a label of the grid takes, estimated
    from its length and font size (0.6 em a character), so that no renderer is needed."""
    from matplotlib.font_manager import FontProperties

    size = FontProperties(size=fontsize).get_size_in_points() * ax.figure.dpi / 72.0
    width, height = 0.65 * size * len(text), 1.2 * size
    x, y = ax.transData.transform((at.real, at.imag))
    x0 = {"left": x, "center": x - width / 2, "right": x - width}[ha]
    y0 = {"bottom": y, "center": y - height / 2, "top": y - height, "baseline": y - 0.2 * height}[va]
    return (x0, y0, x0 + width, y0 + height)


def _place_labels(ax, labels, style, points=()):
    """Writes the grid's labels (at, text, ha, va), in order of priority, leaving out
    each one that would overlap one already written, a mark at one of the points or
    reach outside the axes."""
    x0, x1 = ax.get_xlim()
    y0, y1 = ax.get_ylim()
    frame = ax.bbox.extents
    half = np.sqrt(RING_SIZE) / 2 * ax.figure.dpi / 72.0
    taken, artists = [], []
    for x, y in ax.transData.transform(np.column_stack([np.real(points), np.imag(points)]).reshape(-1, 2)):
        taken.append((x - half, y - half, x + half, y + half))
    for at, text, ha, va in labels:
        if not (x0 <= at.real <= x1 and y0 <= at.imag <= y1):
            continue
        box = _text_box(ax, at, text, ha, va, style["fontsize"])
        if box[0] < frame[0] or box[2] > frame[2] or box[1] < frame[1] or box[3] > frame[3]:
            continue
        if any(box[0] < b[2] and b[0] < box[2] and box[1] < b[3] and b[1] < box[3] for b in taken):
            continue
        taken.append(box)
        artists.append(ax.annotate(text, (at.real, at.imag), ha=ha, va=va, **style))
    return artists


GRID_LINE = dict(color="0.75", linewidth=0.6, linestyle=":", zorder=1)


def _grid_line(ax, x, y):
    """One line of the grid (the caller keeps the data limits from growing with it)."""
    return ax.plot(x, y, **GRID_LINE)
GRID_TEXT = dict(fontsize="x-small", color="0.45", zorder=1, clip_on=True)


def _damping_grid(ax, radius, points):
    """Lines of constant damping ratio (rays into the left half-plane, labelled where
    they leave the view) and arcs of constant natural frequency (half circles about the
    origin, labelled just below the negative real axis), up to radius; beneath
    everything, without moving the view. Returns the artists."""
    from matplotlib.ticker import MaxNLocator

    x0, x1 = ax.get_xlim()
    y0, y1 = ax.get_ylim()
    box = (x0, x1, y0, y1)
    artists, labels = [], []
    for zeta in GRID_DAMPING:
        angle = np.arccos(zeta)
        for sign in (1, -1):
            direction = complex(-np.cos(angle), sign * np.sin(angle))
            end = direction * radius
            artists += _grid_line(ax, [0.0, end.real], [0.0, end.imag])
            if sign == 1:
                at = direction * 0.88 * min(radius, _inside_end(direction, box))
                labels.append((at, f"{zeta:g}", "center", "bottom"))
    half = np.linspace(np.pi / 2, 3 * np.pi / 2, 181)
    below = np.exp(1j * np.radians(192.0))
    for wn in MaxNLocator(nbins=5, steps=[1, 2, 2.5, 5, 10]).tick_values(0.0, radius):
        if 0.0 < wn <= radius * 1.0001:
            artists += _grid_line(ax, wn * np.cos(half), wn * np.sin(half))
            labels.append((wn * below, f"{wn:g}", "center", "top"))
    return artists + _place_labels(ax, labels, GRID_TEXT, points)


# Natural frequencies of the discrete-time grid, as multiples of pi / T.
GRID_FREQUENCIES = tuple(k / 10 for k in range(1, 11))


def _discrete_grid(ax, points):
    """The grid of a discrete-time pole-zero map inside the unit circle: the images
    z = exp(sT) of the lines of constant damping ratio (spirals from 1 towards the
    origin, for |Im sT| up to pi) and of the arcs of constant natural frequency w_n T =
    k pi / 10 (curves from the unit circle to the real axis), the frequencies labelled
    outside the circle and the damping ratios where their spirals cross the imaginary
    axis. Returns the artists."""
    artists, labels = [], []
    for zeta in GRID_DAMPING:
        root = np.sqrt(1.0 - zeta * zeta)
        wt = np.linspace(0.0, np.pi / root, 200)
        z = np.exp(wt * complex(-zeta, root))
        for branch in (z, z.conj()):
            artists += _grid_line(ax, branch.real, branch.imag)
        quarter = np.exp(np.pi / 2 * complex(-zeta, root) / root)
        labels.append((quarter, f"{zeta:g}", "left", "center"))
    for wn in GRID_FREQUENCIES:
        zeta = np.linspace(0.0, 1.0, 100)
        z = np.exp(wn * np.pi * (-zeta + 1j * np.sqrt(1.0 - zeta * zeta)))
        for branch in (z, z.conj()):
            artists += _grid_line(ax, branch.real, branch.imag)
        at = 1.08 * np.exp(1j * wn * np.pi)
        ha = "left" if at.real > 0.3 else ("right" if at.real < -0.3 else "center")
        text = "\u03c0/T" if wn == 1 else f"{wn:g}\u03c0/T"
        labels.append((at, text, ha, "bottom" if at.imag > 0.5 else "center"))
    # Frequencies first: they sit outside the circle, where nothing else is written.
    return artists + _place_labels(ax, labels[len(GRID_DAMPING):] + labels[:len(GRID_DAMPING)], GRID_TEXT, points)


def _state(ax):
    """What pelzar has drawn on ax so far: the number of systems, the points that set
    the view (poles and determined zeros), whether some points lie beyond it, and the
    grid's artists (redrawn when the view grows)."""
    state = getattr(ax, "_pelzar_state", None)
    if state is None:
        state = {"systems": 0, "core": [], "far": False, "grid": [], "axes": False, "circle": False,
                 "poles": [], "labelled": False, "marks": [], "discrete": False}
        ax._pelzar_state = state
    return state


def _draw_grid(ax, state):
    """(Re)draws the grid for the view ax has now: the old grid's artists removed, the
    new one's labels kept off every mark drawn so far. The grid reaches past the view,
    so it must not count in the data limits that a later system's view is taken from."""
    for artist in state["grid"]:
        artist.remove()
    limits = ax.dataLim.frozen()
    points = np.concatenate(state["core"] + state["marks"])
    if state["discrete"]:
        state["grid"] = _discrete_grid(ax, points)
    else:
        x0, x1 = ax.get_xlim()
        y0, y1 = ax.get_ylim()
        radius = max(np.hypot(max(abs(x0), abs(x1)), max(abs(y0), abs(y1))), 1e-300)
        state["grid"] = _damping_grid(ax, radius, points)
    ax.dataLim.set(limits)


def refresh_grid(ax):
    """Draws the grid of ax anew for its final view, once its figure's layout has
    changed that view (so that the labels stand where the view's edges now are)."""
    state = getattr(ax, "_pelzar_state", None)
    if state and state["grid"]:
        ax.apply_aspect()
        _draw_grid(ax, state)


def draw(ax, zeros, poles, *, uncertain=None, grid=False, discrete=False, unit_circle=None, title=None, label=None,
         color=None, own_color=None, rank_uncertain=False):
    """Draws zeros (circles) and poles (crosses) on ax; returns a PoleZeroPlot.

    uncertain, one bool per zero, draws those zeros hollow and dashed (grey for a lone
    system); rank_uncertain says in their legend entry that the normal rank itself was
    not confirmed. grid draws the damping-ratio and natural-frequency grid, of the s-plane or,
    for a discrete system, inside the unit circle; unit_circle (None: as grid and
    discrete say) draws the unit circle by itself. A system drawn beside others on the
    same axes, or with a label or colour, takes one colour of its own (color, or the next
    of SYSTEM_COLORS) for its poles and zeros alike, and its label leads its legend
    entries; a lone system without them keeps red poles and blue zeros.
    """
    from matplotlib.patches import Circle

    zeros = np.asarray(zeros, dtype=complex).ravel()
    poles = np.asarray(poles, dtype=complex).ravel()
    marked = np.zeros(zeros.size, dtype=bool) if uncertain is None else np.asarray(uncertain, dtype=bool).ravel()
    if marked.size != zeros.size:
        raise ValueError(f"uncertain must hold one flag per zero ({zeros.size}), not {marked.size}")
    if unit_circle is None:
        unit_circle = bool(grid and discrete)
    state = _state(ax)
    # A grid asked for by an earlier call on these axes stays, redrawn for the new view.
    grid = grid or bool(state["grid"])
    index = state["systems"]
    state["systems"] += 1
    if own_color is None:
        own_color = color is not None or label is not None or index > 0
    if own_color:
        color = color if color is not None else SYSTEM_COLORS[index % len(SYSTEM_COLORS)]
        pole_color = zero_color = doubt_color = color
    else:
        pole_color, zero_color, doubt_color = "C3", "C0", "0.6"
    if label is None and own_color:
        label = f"system {index + 1}"
    prefix = f"{label}: " if label else ""
    state["labelled"] = state["labelled"] or bool(label)

    if not state["axes"]:
        ax.axhline(0.0, color="0.85", linewidth=0.8, zorder=0)
        ax.axvline(0.0, color="0.85", linewidth=0.8, zorder=0)
        state["axes"] = True
    if index > 0:
        # The view was fixed for an earlier system's grid: it follows the points again.
        ax.set_autoscale_on(True)
    if unit_circle and not state["circle"]:
        ax.add_patch(Circle((0.0, 0.0), 1.0, fill=False, linestyle="--", color="0.55", label="unit circle"))
        state["circle"] = True
    _mark(ax, poles, label=f"{prefix}poles ", multiplicity_color=pole_color, marker="x", color=pole_color,
          zorder=3)

    state["poles"].append(poles)
    drawn_poles = np.concatenate(state["poles"])

    def sizes(centres):
        # A zero at the place of a pole (of any system on these axes) is drawn as a
        # larger ring around the pole's cross.
        if drawn_poles.size == 0 or centres.size == 0:
            return MARK_SIZE
        scale = np.maximum(1.0, np.abs(centres))
        near = np.min(np.abs(centres[:, None] - drawn_poles[None, :]), axis=1) <= 0.02 * scale
        return np.where(near, RING_SIZE, MARK_SIZE)

    if zeros.size == 0 or not marked.all():
        _mark(ax, zeros[~marked], label=f"{prefix}zeros ", multiplicity_color=zero_color, marker="o",
              facecolors="none", edgecolors=zero_color, linewidths=1.5, zorder=4, sizes=sizes)
    core = np.concatenate([poles, zeros[~marked]])
    state["core"].append(core)
    if marked.any():
        # Uncertain zeros far beyond everything else (numerically infinite ones, 1e7 and
        # more beside poles near 1) would shrink the rest of the picture to a dot: the
        # view fits the poles and the determined zeros, and the legend says how many
        # uncertain zeros lie beyond it and how far.
        reach = float(np.max(np.abs(core), initial=0.0))
        far = marked & (np.abs(zeros) > FAR * max(reach, 1.0)) if core.size else np.zeros_like(marked)
        note = "; normal rank uncertain" if rank_uncertain else ""
        if far.any():
            note += f"; {int(far.sum())} beyond the view, |z| up to {float(np.max(np.abs(zeros[far]))):.2g}"
            state["far"] = True
        _mark(ax, zeros[marked], label=f"{prefix}uncertain zeros ", note=note, multiplicity_color=doubt_color,
              marker="o", facecolors="none", edgecolors=doubt_color, linewidths=1.4, linestyle="--", zorder=5,
              sizes=sizes, alpha=0.75 if own_color else 1.0)
        state["core"].append(zeros[marked & ~far])
    if state["far"]:
        # The view of every system drawn here, without the far uncertain zeros.
        points = np.concatenate(state["core"])
        ax.ignore_existing_data_limits = True
        ax.update_datalim(np.column_stack([points.real, points.imag]) if points.size else [(0.0, 0.0)])
    # The origin is always in view, and with it the imaginary axis (or the unit circle's
    # centre) that the points are judged against; so is the unit circle where drawn.
    ax.update_datalim([(0.0, 0.0)])
    if grid and discrete:
        # The unit circle and the frequencies written just outside it.
        ax.update_datalim([(-1.25, -1.25), (1.25, 1.25)])
    elif state["circle"]:
        ax.update_datalim([(-1.0, -1.0), (1.0, 1.0)])
    ax.autoscale_view()
    ax.set_xlabel("Re")
    ax.set_ylabel("Im")
    ax.set_aspect("equal", adjustable="datalim")
    if grid:
        # The view as it will be drawn (equal scales), then fixed, so that the grid
        # reaches every corner of it and moves it not; a later system on the same axes
        # lets it move again and draws the grid anew.
        ax.autoscale_view()
        ax.apply_aspect()
        ax.set_autoscale_on(False)
        # The grid reaches past the view: it must not count in the data limits that
        # the next system's view is taken from.
        state["marks"].append(zeros)
        state["discrete"] = discrete
        _draw_grid(ax, state)
    else:
        ax.grid(True, linestyle=":", linewidth=0.6)
    if state["labelled"]:
        # Several systems' entries: beside the axes, where they hide no point.
        legend = ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0, fontsize="small")
    else:
        legend = ax.legend(loc="best", fontsize="small")
    for handle in getattr(legend, "legend_handles", None) or legend.legendHandles:
        if hasattr(handle, "set_sizes"):
            handle.set_sizes([MARK_SIZE])  # a ring's size is no part of what the entry names
    if title:
        ax.set_title(title)
    return PoleZeroPlot(ax, zeros, poles, None if uncertain is None else marked)


def plot_system(A, B, C, D, E=None, tol=None, *, ax=None, check=True, kind="invariant", poles=None, **options):
    """Computes the zeros (through the module, of the given kind, checked unless check
    is False) and the poles (unless given) of a system and draws them; returns a
    PoleZeroPlot."""
    from . import poles as poles_of, zeros

    result = zeros(A, B, C, D, E, tol, check=check, kind=kind)
    p = poles_of(A, E) if poles is None else poles
    uncertain = result.uncertain
    # A checked answer whose normal rank the check could not confirm (rank_uncertain)
    # has no zero that the data determine.
    rank_uncertain = uncertain is not None and bool(result.rank_uncertain)
    if rank_uncertain:
        uncertain = np.ones(result.zeros.size, dtype=bool)
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    return draw(ax, result.zeros, p, uncertain=uncertain, rank_uncertain=rank_uncertain, **options)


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


def save_picture(system, path, *, tol=None, title=None, dpi=100, labels=None, **options):
    """Writes the pole-zero picture of a system (a pelzar.System), or of a list of them
    (each in its own colour, labelled by labels), to path, in the format its extension
    names (PNG, SVG or PDF); returns the PoleZeroPlot, or their list."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fmt = picture_format(path)
    several = isinstance(system, list)
    systems = system if several else [system]
    fig = Figure(figsize=(7.5 if several else 6.0, 5.0), dpi=dpi)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    drawn = []
    for k, (A, B, C, D, E, file_tol) in enumerate(systems):
        label = labels[k] if labels else None
        drawn.append(plot_system(A, B, C, D, E, file_tol if tol is None else tol, ax=ax, title=title, label=label,
                                 own_color=True if several else None, **options))
    drawn = drawn if several else drawn[0]
    fig.tight_layout()
    refresh_grid(ax)
    fig.savefig(path, format=fmt)
    return drawn
