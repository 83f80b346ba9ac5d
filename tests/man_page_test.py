#!/usr/bin/python3
"""The manual page pelzar(1) against the tool: every option of `pelzar --help` and
`pelzar zeros --help` is described, every error of the module's error table is listed
with its identifier and message in the table's order, the sections users look for are
there, the version is the tool's, and groff formats the page without a warning.
Arguments: PAGE TOOL ERRORS_CPP."""
import re
import subprocess
import sys
import unittest

PAGE, TOOL, ERRORS = sys.argv[1:4]


def help_text(*args):
    return subprocess.run([TOOL, *args, "--help"], stdout=subprocess.PIPE, check=True, text=True).stdout


def rendered():
    """The page as text, the way man shows it (no hyphenation, no line breaks inside words)."""
    p = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=400n", "-P-cbou"], stdin=open(PAGE),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return p.returncode, p.stdout, p.stderr


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rc, cls.text, cls.warnings = rendered()
        # Sections as "NAME" lines at the left margin, each with its text.
        cls.sections = {}
        name = None
        for line in cls.text.splitlines():
            if re.fullmatch(r"[A-Z][A-Z ]+", line):
                name = line
                cls.sections[name] = ""
            elif name:
                cls.sections[name] += line + "\n"

    def test_formats_cleanly(self):
        self.assertEqual(self.rc, 0)
        self.assertEqual(self.warnings, "")

    def test_sections(self):
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "BATCHES", "EXIT STATUS", "ERRORS",
                     "ENVIRONMENT", "FILES", "EXAMPLES"):
            self.assertIn(name, self.sections)
        for status in ("0", "1", "2"):
            self.assertRegex(self.sections["EXIT STATUS"], rf"(?m)^\s+{status}\s")
        self.assertIn("PELZAR_MODULE", self.sections["ENVIRONMENT"])

    def test_every_option_of_the_help_is_described(self):
        options = set()
        for args in ((), ("zeros",)):
            for line in help_text(*args).splitlines():
                m = re.match(r"\s+(-\S+)", line)
                if m:
                    options.update(o for o in m.group(1).split(",") if o.startswith("-"))
        self.assertTrue({"--module", "--json", "--check", "--tol", "--batch", "-j", "--jobs",
                         "--first-line", "--vars", "--version"} <= options, options)
        described = self.sections["OPTIONS"]
        for option in sorted(options):
            self.assertRegex(described, rf"(?m)^\s+(\S+,)?{re.escape(option)}\b", option)

    def test_module_errors_in_table_order(self):
        table = re.findall(r'\{\s*"\w+",\s*"(vantor:\w+)",\s*"((?:[^"\\]|\\.)*)"\s*\}',
                           open(ERRORS).read())
        self.assertGreaterEqual(len(table), 10)
        listed = re.findall(r"(?m)^\s+(vantor:\w+)\n\s+(.+)$", self.sections["ERRORS"])
        self.assertEqual(listed, table)

    def test_version_is_the_tools(self):
        version = subprocess.run([TOOL, "--version"], stdout=subprocess.PIPE, check=True,
                                 text=True).stdout.split()[-1]
        self.assertIn(f'"pelzar {version}"', open(PAGE).read().splitlines()[1])


if __name__ == "__main__":
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(ManPage))
    sys.exit(0 if result.wasSuccessful() else 1)
