"""python3 -m pelzar plot FILE.json [-o FILE.png] [--unit-circle] [--title TEXT]

Writes the pole-zero picture of the system in FILE.json (the pelzar tool's format).
Exit status: 0 written; 1 the module refused the system (its identifier and message on
standard error); 2 unusable input or usage.
"""

import argparse
import sys
from pathlib import Path

from . import Error, SystemFileError, load_system


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m pelzar", description="Pole-zero pictures of linear systems.")
    commands = parser.add_subparsers(dest="command", required=True)
    plot = commands.add_parser("plot", help="draw the zeros and poles of a system into a PNG file")
    plot.add_argument("file", help="system file (JSON)")
    plot.add_argument("-o", "--output", help="PNG file to write (default: FILE with the suffix .png)")
    plot.add_argument("--unit-circle", action="store_true", help="draw the unit circle")
    plot.add_argument("--title", help="title of the picture (default: the file name)")
    plot.add_argument("--dpi", type=int, default=100, help="resolution (default 100)")
    args = parser.parse_args(argv)

    from .plotting import save_picture

    output = args.output or str(Path(args.file).with_suffix(".png"))
    try:
        system = load_system(args.file)
        save_picture(system, output, unit_circle=args.unit_circle,
                     title=args.title if args.title is not None else Path(args.file).name, dpi=args.dpi)
    except SystemFileError as e:
        print(f"python3 -m pelzar: {e}", file=sys.stderr)
        return 2
    except Error as e:
        print(f"error {e.id}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"python3 -m pelzar: {output}: cannot write: {e.strerror or e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
