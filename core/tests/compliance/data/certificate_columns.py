"""Reads a certificate page with Python's HTML parser and prints, as a JSON list, the text of its
manifest's target-column cells and the page title. Usage: certificate_columns.py CERTIFICATE.html"""
import json
import sys
from html.parser import HTMLParser


class Columns(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = None
        self.found = {"columns": [], "title": ""}

    def handle_starttag(self, tag, attrs):
        if tag == "td" and ("class", "col-name") in attrs:
            self.inside = "column"
            self.found["columns"].append("")
        elif tag == "title":
            self.inside = "title"

    def handle_endtag(self, tag):
        if tag in ("td", "title"):
            self.inside = None

    def handle_data(self, data):
        if self.inside == "column":
            self.found["columns"][-1] += data
        elif self.inside == "title":
            self.found["title"] += data


parser = Columns()
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    parser.feed(f.read())
parser.close()
print(json.dumps(parser.found, ensure_ascii=True), end="")
