"""python3 -m pelzar plot FILE... [-o OUT.png|.svg|.pdf] [--tol T] [--grid] [--discrete]
                                 [--unit-circle] [--no-check] [--title TEXT] [--dpi N]
python3 -m pelzar --version
pelzar-plot FILE... [the options of plot]     (the console script of a pip install)

Writes the pole-zero picture of the system in FILE (the pelzar tool's JSON format; "-"
reads standard input), in the format that the output's extension names; of several
files, one picture with each system in its own colour, labelled by its file's name.
Exit status: 0 written; 1 the module refused the system (its identifier and message on
standard error); 2 unusable input or usage.
"""

import argparse
import sys
from pathlib import Path

from . import Error, SystemFileError, __version__, load_system

PROG = "python3 -m pelzar"


# The resolutions a picture is drawn at: below, a picture has no room for its marks;
# above, a PNG of the default size would take gigabytes.
MIN_DPI, MAX_DPI = 10, 2400


def dpi(text):
    """--dpi: a whole number in range, else a usage error (status 2, no traceback)."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not MIN_DPI <= value <= MAX_DPI:
        raise argparse.ArgumentTypeError(f"{value} is not from {MIN_DPI} to {MAX_DPI}")
    return value


def _plot_arguments(plot):
    """The arguments of the plot command, on the parser plot."""
    plot.add_argument("files", nargs="+", metavar="FILE",
                      help="system file (JSON); - for standard input; several are drawn on one picture")
    plot.add_argument("-o", "--output",
                      help="picture to write, PNG, SVG or PDF by its extension (default: FILE with the suffix .png; "
                           "needed for standard input and for several files)")
    plot.add_argument("--tol", type=float, help="tolerance for the rank decisions (default: the file's tol, or 0)")
    plot.add_argument("--grid", action="store_true",
                      help="the damping-ratio and natural-frequency grid (with --discrete: inside the unit circle)")
    plot.add_argument("--discrete", action="store_true", help="the system is a discrete-time one")
    plot.add_argument("--unit-circle", action="store_true", help="draw the unit circle")
    plot.add_argument("--no-check", dest="check", action="store_false",
                      help="do not mark the zeros that the data do not determine (saves four module calls)")
    plot.add_argument("--title", help="title of the picture (default: the file name)")
    plot.add_argument("--dpi", type=dpi, default=100,
                      help=f"resolution of a PNG, {MIN_DPI} to {MAX_DPI} (default 100)")


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROG, description="Pole-zero pictures of linear systems.")
    parser.add_argument("--version", action="version", version=f"pelzar {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)
    _plot_arguments(commands.add_parser("plot", help="draw the zeros and poles of a system into a picture file"))
    return _plot(parser, parser.parse_args(argv), PROG)


def plot_main(argv=None):
    """The console script pelzar-plot: pelzar-plot FILE... [options] is python3 -m pelzar plot FILE... [options]."""
    prog = "pelzar-plot"
    parser = argparse.ArgumentParser(prog=prog, description="Pole-zero pictures of linear systems.")
    parser.add_argument("--version", action="version", version=f"pelzar {__version__}")
    _plot_arguments(parser)
    return _plot(parser, parser.parse_args(argv), prog)


def _plot(parser, args, prog):
    """Draws the picture that the parsed arguments ask for; the exit status."""
    from ._plotting import picture_format, save_picture

    if args.output is None and "-" in args.files:
        parser.error("-o is needed when the system comes from standard input")
    if args.output is None and len(args.files) > 1:
        parser.error("-o is needed for several files")
    if args.files.count("-") > 1:
        parser.error("standard input can be read once")
    output = args.output or str(Path(args.files[0]).with_suffix(".png"))
    try:
        picture_format(output)
    except ValueError as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return 2
    names = ["standard input" if f == "-" else Path(f).name for f in args.files]
    title = args.title
    if title is None and len(names) == 1:
        title = names[0]
    try:
        systems = [load_system(f) for f in args.files]
        save_picture(systems[0] if len(systems) == 1 else systems, output, tol=args.tol, title=title, dpi=args.dpi,
                     check=args.check, grid=args.grid, discrete=args.discrete,
                     unit_circle=True if args.unit_circle else None, labels=names if len(names) > 1 else None)
    except SystemFileError as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return 2
    except Error as e:
        print(f"error {e.id}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{prog}: {output}: cannot write: {e.strerror or e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
