#!/usr/bin/python3
"""The manual page pelzar(1) and the README against the tool and the identifier table
the build writes: every option of `pelzar --help` and `pelzar zeros --help` is described,
every error of the module's table and the host's is listed with its identifier and
message in the table's order, and so are the tool's identifiers and exit statuses, in
the page and in the README alike; both give the same synopsis; the sections users look
for are there, the version is the tool's, and groff formats the page without a warning.
Arguments: PAGE TOOL TABLE_JSON README."""
import json
import re
import subprocess
import sys
import unittest

PAGE, TOOL, TABLE, README = sys.argv[1:5]
with open(TABLE) as f:
    ROWS = list(json.load(f).values())


def rows(*kinds):
    return [r for r in ROWS if r["kind"] in kinds]


def readme_section(heading):
    """The README's text under a heading ("### Errors and exit status"), up to the next one."""
    text = open(README).read()
    start = text.index(heading + "\n") + len(heading) + 1
    end = re.search(r"(?m)^#", text[start:])
    return text[start:start + end.start()] if end else text[start:]


def table_rows(text):
    """The cells of each row of the Markdown tables in text, header and rule left out."""
    out = []
    for line in text.splitlines():
        if line.startswith("|") and not re.fullmatch(r"[|\-\s]+", line):
            out.append([c.strip() for c in line.strip().strip("|").split("|")])
    return [r for r in out if not r[0] == "identifier"]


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

    def test_errors_in_table_order(self):
        table = [(r["id"], r["message"]) for r in rows("module", "host")]
        self.assertGreaterEqual(len(table), 10)
        listed = re.findall(r"(?m)^\s+((?:vantor|host):\w+)\n\s+(.+)$", self.sections["ERRORS"])
        # The host's row adds when it is raised after its message.
        self.assertEqual([(i, m[:len(t[1])]) for (i, m), t in zip(listed, table)], table)
        self.assertEqual(len(listed), len(table))
        tool = re.findall(r"(?m)^\s+(pelzar:\w+)\n", self.sections["ERRORS"])
        self.assertEqual(tool, [r["id"] for r in rows("tool")])

    def test_exit_statuses(self):
        for r in rows("exit"):
            text = f"{r['meaning'][0].upper()}{r['meaning'][1:]}. In a batch: {r['inBatch']}."
            self.assertRegex(self.sections["EXIT STATUS"], rf"(?m)^\s+{r['status']}\s+{re.escape(text)}$")

    def test_readme_lists_the_same(self):
        section = readme_section("### Errors and exit status")
        cells = table_rows(section)
        errors = [(r[0].strip("`"), r[1]) for r in cells if len(r) == 3]
        self.assertEqual(errors, [(r["id"], r["message"]) for r in rows("module", "host")])
        tool = [r[0].strip("`") for r in cells if len(r) == 2]
        self.assertEqual(tool, [r["id"] for r in rows("tool")])
        words = " ".join(section.split())
        for r in rows("exit"):
            self.assertIn(f"{r['status']} {r['meaning']}", words)

    def test_readme_gives_the_same_synopsis(self):
        synopsis = readme_section("## The tool: `pelzar`").strip("\n").split("\n\n")[0]
        readme = []
        for line in synopsis.splitlines():  # a line indented further continues the one above
            if line.startswith("     ") and readme:
                readme[-1] += " " + line.strip()
            else:
                readme.append(line.strip())
        page = [" ".join(line.split()) for line in self.sections["SYNOPSIS"].splitlines() if line.strip()]
        self.assertEqual(page, [" ".join(line.split()) for line in readme])

    def test_version_is_the_tools(self):
        version = subprocess.run([TOOL, "--version"], stdout=subprocess.PIPE, check=True,
                                 text=True).stdout.split()[-1]
        self.assertIn(f'"pelzar {version}"', open(PAGE).read().splitlines()[1])


if __name__ == "__main__":
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(ManPage))
    sys.exit(0 if result.wasSuccessful() else 1)
