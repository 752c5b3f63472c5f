"""Reads a written parts package the way other programs do: every CSV with
Python's csv module, every page with html.parser, every PDF with qpdf and
pdftotext.

usage: read_package.py FOLDER

Each CSV (after its byte order mark and "# " title line) must give rows of
one length. Each link of a page must be a web address, a "#" anchor with
that id on the page, or a path to a file of the package. Each PDF must pass
`qpdf --check`, and a part's PDF must hold its part number (its file name)
in its text. Prints what does not match and exits 1, or exits 0.
"""

import csv
import html.parser
import io
import os
import subprocess
import sys


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []
        self.ids = set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a":
            self.links.append(attrs.get("href"))


def check_csv(path, errors):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    # The order sheets and summary begin with a byte order mark; the bill of
    # materials does not.
    if text.startswith("\ufeff"):
        text = text[1:]
    elif not path.endswith("-BOM.csv"):
        errors.append(f"{path}: no byte order mark")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if not rows or not ",".join(rows[0]).startswith("# "):
        errors.append(f"{path}: no title line")
        return
    widths = {len(r) for r in rows[1:]}
    if len(widths) != 1:
        errors.append(f"{path}: rows of {sorted(widths)} fields")


def check_page(root, path, errors):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    page.close()
    folder = os.path.dirname(path)
    for href in page.links:
        if href is None:
            errors.append(f"{path}: a link without href")
        elif href.startswith(("https://", "http://")):
            continue
        elif href.startswith("#"):
            if href[1:] not in page.ids:
                errors.append(f"{path}: no id for {href}")
        else:
            target = os.path.normpath(os.path.join(folder, href))
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                errors.append(f"{path}: {href} is no file of the package")


def check_pdf(path, part_pdf, errors):
    r = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    if r.returncode != 0:
        errors.append(f"{path}: qpdf --check: {r.stdout}{r.stderr}")
    if part_pdf:
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
        number = os.path.splitext(os.path.basename(path))[0]
        if number not in text:
            errors.append(f"{path}: its text does not hold {number}")


def main():
    root = os.path.abspath(sys.argv[1])
    errors = []
    seen = 0
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            seen += 1
            if name.endswith(".csv"):
                check_csv(path, errors)
            elif name.endswith(".html"):
                check_page(root, path, errors)
            elif name.endswith(".pdf"):
                check_pdf(path, folder != root, errors)
    if seen == 0:
        errors.append("the package is empty")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
