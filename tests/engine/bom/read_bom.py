"""Reads a bill of materials the way other programs do, with Python's csv
module and html.parser, and checks it against the rows it was made from.

usage: read_bom.py ROWS.json TITLE.txt BOM.csv BOM.html

ROWS.json holds the rows as the program writes them in JSON; TITLE.txt the
CSV title and the case name, one per line of a JSON list. Prints what does
not match and exits 1, or exits 0.
"""

import csv
import html.parser
import io
import json
import sys

FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def expected_fields(row):
    return [
        str(row["item"]),
        row["part_no"] or "",
        str(row["qty"]),
        row["source"],
        row["description"],
        row["material"],
        row["supplier"],
        row["part_number"] or "",
        "yes" if row["verified"] else "no (check)",
        row["url"],
        row["notes"],
    ]


def as_read(text):
    """A text as a spreadsheet-safe field reads back: with an apostrophe in
    front when it would start a formula."""
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def html_text(text):
    """A text as an HTML reader gives it back: line ends made line feeds."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def one_line(text):
    return "".join(" " if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c for c in text)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []  # each a list of cell texts
        self.links = []
        self.title = ""
        self.h1 = ""
        self.where = None
        self.in_cell = False

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.rows[-1].append("")
            self.in_cell = True
        elif tag in ("title", "h1"):
            self.where = tag
        elif tag == "a":
            self.links.append(dict(attrs).get("href", ""))
        elif tag == "script":
            self.links.append("<script>")

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.in_cell = False
        if tag in ("title", "h1"):
            self.where = None

    def handle_data(self, data):
        if self.where == "title":
            self.title += data
        elif self.where == "h1":
            self.h1 += data
        elif self.in_cell:
            self.rows[-1][-1] += data


def main():
    rows = json.load(open(sys.argv[1], encoding="utf-8"))
    title, name = json.load(open(sys.argv[2], encoding="utf-8"))
    problems = []

    with open(sys.argv[3], encoding="utf-8", newline="") as f:
        text = f.read()
    read = list(csv.reader(io.StringIO(text, newline="")))
    if len(read) != len(rows) + 2:
        problems.append(f"CSV: {len(read)} rows for {len(rows)} lines of the bill")
    else:
        if ",".join(read[0]) != "# " + one_line(title):
            problems.append(f"CSV title {read[0]!r}")
        if read[1][0] != "Item" or len(read[1]) != 11:
            problems.append(f"CSV header {read[1]!r}")
        for got, row in zip(read[2:], rows):
            want = [as_read(x) for x in expected_fields(row)]
            if got != want:
                problems.append(f"CSV row {got!r} is not {want!r}")

    page = Page()
    page.feed(open(sys.argv[4], encoding="utf-8").read())
    page.close()
    if page.title != html_text(name) + " BOM" or page.h1 != html_text(name):
        problems.append(f"HTML title {page.title!r} / heading {page.h1!r}")
    if len(page.rows) != len(rows) + 1:
        problems.append(f"HTML: {len(page.rows)} table rows for {len(rows)} lines of the bill")
    else:
        for got, row in zip(page.rows[1:], rows):
            f = [html_text(x) for x in expected_fields(row)]
            if got[:6] != f[:6] or got[7] != f[10] or not got[6].startswith(f[6]):
                problems.append(f"HTML row {got!r} is not {row!r}")
    for href in page.links:
        if not href.lower().startswith(("http://", "https://")):
            problems.append(f"HTML live link {href!r}")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
