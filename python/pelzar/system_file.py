"""Reads a system from the JSON format that the pelzar tool reads.

A system is an object ``{"A": M, "B": M, "C": M, "D": M, "E": M, "tol": T}``; E is
optional (absent, null or [] means a standard system) and so is tol (default 0). M is a
list of rows, each a list of entries, or a single entry for a 1x1 matrix, or
``{"rows": r, "cols": c}`` for an all-zero matrix of that shape (also one with a zero
dimension); [] is 0x0. An entry is a JSON number, a pair ``[re, im]`` or a string as
users write numbers: "2.5", "-3i", "1-2i", "i", "Inf", "-Inf", "NaN"; each part of a pair
may be such a string too, and so may tol. A matrix with an entry written as a pair, or as
a string with an imaginary part, is complex (even when every imaginary part is 0).
"""

import json
import re

import numpy as np

_NUMBER = r"(?:(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?|inf(?:inity)?|nan)"
_ENTRY = re.compile(
    rf"^\s*(?:(?P<re>[+-]?{_NUMBER})(?:(?P<isign>[+-])(?P<im>{_NUMBER})?[ij])?"
    rf"|(?P<osign>[+-]?)(?P<only>{_NUMBER})?[ij])\s*$",
    re.IGNORECASE,
)


class SystemFileError(ValueError):
    """A system file that cannot be read: its text names the file and what is wrong."""


def _number(text):
    """Parses a number as users write it; returns (value, has_imaginary_part)."""
    m = _ENTRY.match(text)
    if not m:
        raise ValueError(f"{text!r} is not a number")
    if m.group("re") is not None:
        real = float(m.group("re"))
        if m.group("isign") is None:
            return complex(real, 0.0), False
        imag = float(m.group("im")) if m.group("im") else 1.0
        return complex(real, -imag if m.group("isign") == "-" else imag), True
    imag = float(m.group("only")) if m.group("only") else 1.0
    return complex(0.0, -imag if m.group("osign") == "-" else imag), True


def _part(value):
    """A real part or imaginary part of a pair: a JSON number or a real-number string."""
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise ValueError(f"{json.dumps(value)} is not a number")
    if isinstance(value, str):
        z, imaginary = _number(value)
        if imaginary:
            raise ValueError(f"{value!r} is not a real number")
        return z.real
    return float(value)


def _entry(value):
    """One matrix entry; returns (complex value, makes the matrix complex)."""
    if isinstance(value, list):
        if len(value) != 2:
            raise ValueError(f"{json.dumps(value)} is not a number or an [re, im] pair")
        return complex(_part(value[0]), _part(value[1])), True
    if isinstance(value, str):
        return _number(value)
    return complex(_part(value), 0.0), False


def _matrix(value):
    if isinstance(value, dict):
        if set(value) != {"rows", "cols"} or not all(
            isinstance(value[k], int) and not isinstance(value[k], bool) and value[k] >= 0 for k in value
        ):
            raise ValueError('a shape must be {"rows": r, "cols": c} with counts >= 0')
        return np.zeros((value["rows"], value["cols"]))
    if not isinstance(value, list):
        z, imaginary = _entry(value)
        return np.array([[z]]) if imaginary else np.array([[z.real]])
    if not value:
        return np.zeros((0, 0))
    rows, imaginary = [], False
    for i, row in enumerate(value, 1):
        if not isinstance(row, list):
            raise ValueError(f"row {i} is not a list of entries")
        if len(row) != len(value[0]):
            raise ValueError(f"row {i} has {len(row)} entries, row 1 has {len(value[0])}")
        entries = []
        for j, x in enumerate(row, 1):
            try:
                z, complex_entry = _entry(x)
            except ValueError as e:
                raise ValueError(f"row {i}, entry {j}: {e}") from None
            imaginary |= complex_entry
            entries.append(z)
        rows.append(entries)
    m = np.array(rows, dtype=complex).reshape(len(rows), len(value[0]))
    return m if imaginary else m.real.copy()


def parse_system(text, name="<system>"):
    """The system in a JSON text as a dict of numpy arrays: "A", "B", "C", "D", "E"
    (None for a standard system) and "tol" (a float)."""
    try:
        data = json.loads(text)
    except json.JSONDecodeError as e:
        raise SystemFileError(f"{name}:{e.lineno}:{e.colno}: malformed JSON: {e.msg}") from None
    if not isinstance(data, dict):
        raise SystemFileError(f"{name}: a system must be a JSON object")
    system = {}
    for key in ("A", "B", "C", "D", "E"):
        value = data.get(key)
        if value is None or (key == "E" and value == []):
            if key != "E":
                raise SystemFileError(f"{name}: matrix {key} is missing")
            system[key] = None
            continue
        try:
            system[key] = _matrix(value)
        except ValueError as e:
            raise SystemFileError(f"{name}: {key}: {e}") from None
    tol = data.get("tol", 0.0)
    try:
        system["tol"] = _part(tol)
    except ValueError as e:
        raise SystemFileError(f"{name}: tol: {e}") from None
    return system


def load_system(path):
    """Reads a system file (see parse_system)."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise SystemFileError(f"{path}: cannot read: {getattr(e, 'strerror', None) or e}") from None
    return parse_system(text, str(path))


__all__ = ["SystemFileError", "load_system", "parse_system"]
