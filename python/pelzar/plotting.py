"""Pole-zero pictures: the zeros from the module, the poles from LAPACK through numpy
(eigenvalues of A) or scipy (finite generalized eigenvalues of the pencil (A, E))."""

import numpy as np

from . import poles, zeros


def draw(ax, zeros, poles, *, unit_circle=False, title=None):
    """Draws zeros (circles) and poles (crosses) on ax; returns ax."""
    from matplotlib.patches import Circle

    zeros = np.asarray(zeros, dtype=complex)
    poles = np.asarray(poles, dtype=complex)
    ax.axhline(0.0, color="0.85", linewidth=0.8, zorder=0)
    ax.axvline(0.0, color="0.85", linewidth=0.8, zorder=0)
    if unit_circle:
        ax.add_patch(Circle((0.0, 0.0), 1.0, fill=False, linestyle="--", color="0.55", label="unit circle"))
    ax.scatter(poles.real, poles.imag, marker="x", s=60, color="C3", label=f"poles ({poles.size})", zorder=3)
    ax.scatter(zeros.real, zeros.imag, marker="o", s=60, facecolors="none", edgecolors="C0",
               linewidths=1.5, label=f"zeros ({zeros.size})", zorder=4)
    ax.set_xlabel("Re")
    ax.set_ylabel("Im")
    ax.set_aspect("equal", adjustable="datalim")
    ax.grid(True, linestyle=":", linewidth=0.6)
    ax.legend(loc="best", fontsize="small")
    if title:
        ax.set_title(title)
    return ax


def plot_system(A, B, C, D, E=None, tol=0.0, *, ax=None, unit_circle=False, title=None):
    """Computes the zeros (through the module) and the poles of a system and draws them."""
    z, _ = zeros(A, B, C, D, E, tol)
    p = poles(A, E)
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    return draw(ax, z, p, unit_circle=unit_circle, title=title)


def save_picture(system, path, *, unit_circle=False, title=None, dpi=100):
    """Writes the pole-zero picture of a system (a pelzar.System) to a PNG."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fig = Figure(figsize=(6.0, 5.0), dpi=dpi)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    plot_system(*system, ax=ax, unit_circle=unit_circle, title=title)
    fig.tight_layout()
    fig.savefig(path, format="png")
