#!/usr/bin/python3
"""Checks PartDigest's JSON and HTML forms against its text form.

  digest_forms_check.py schema   validates each JSON digest against the schema
  digest_forms_check.py lossless turns each JSON digest back into the text
                                 digest, which must equal the text form byte
                                 for byte; a failed run must write no JSON
  digest_forms_check.py html     each HTML page is well-formed and holds the
                                 JSON digest's blocks, in the same order
  digest_forms_check.py kicad    each KiCad library is read by the npm package
                                 kicadts and checked against the JSON digest
                                 (kicad_library_check.mjs), and is the same
                                 bytes under a decimal-comma locale

The cases: the bundled example, both benchmark workloads and the folders of
tests/make_digest_cases (random libraries and the fuzz seed libraries), in
each of which PartDigest runs on the schematics its file FILES names.
ZT_PARTDIGEST, ZT_TEST_WRAPPER and ZT_TEST_CRLF are read as the end-to-end
tests read them. Exit status 77: the check cannot run here (python3-jsonschema
missing; for kicad: node, kicadts in --kicadts or the de_DE.UTF-8 locale
missing), with the reason on standard error.
"""
import argparse
import json
import locale
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIP = 77


def run(program, args, cwd, env=None):
    wrapper = shlex.split(os.environ.get("ZT_TEST_WRAPPER", ""))
    done = subprocess.run(wrapper + [program] + args, cwd=cwd, capture_output=True, timeout=300, env=env)
    out, err = done.stdout, done.stderr
    if os.environ.get("ZT_TEST_CRLF") == "1":
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    return done.returncode, out, err


def cases(options, work):
    """(name, folder, arguments: the schematic names, or --all) of every case."""
    found = []
    example = os.path.join(work, "example")
    os.mkdir(example)
    subprocess.run([options.make_example, example], check=True)
    found.append(("example", example, ["DEMO"]))
    found.append(("example, all libraries", example, ["--all"]))
    if options.make_workload:
        workloads = os.path.join(work, "workloads")
        os.mkdir(workloads)
        subprocess.run([options.make_workload, workloads], check=True, stdout=subprocess.DEVNULL)
        found.append(("worst workload", os.path.join(workloads, "worst"), ["WORST"]))
        found.append(("worst workload, all libraries", os.path.join(workloads, "worst"), ["--all"]))
        found.append(("typical workload", os.path.join(workloads, "typical"), ["TYPICAL"]))
    generated = os.path.join(work, "generated")
    subprocess.run([options.make_cases, generated] + ([options.seeds] if options.seeds else []), check=True)
    for name in sorted(os.listdir(generated)):
        folder = os.path.join(generated, name)
        with open(os.path.join(folder, "FILES")) as files:
            found.append((name, folder, files.read().split()))
    return found


def pin_text(pin, devices):
    line = "     " + pin["side"] + "%-3d" % pin["position"] + "   "
    flagged = set(pin["flagged"])
    for device, number in enumerate(pin["numbers"][:devices]):
        line += ("-" if device in flagged else "") + "%-3d " % number
    line += "  " + pin["type"] + "      "
    if pin["name"] is not None:
        marked = set(pin["marked"])
        for i, c in enumerate(pin["name"]):
            if i in marked:
                line += "\\"
            if c != "\0":
                line += c
    return line + "\n"


# The control bytes 0x00 to 0x1F stand in the JSON as the symbols U+2400 to
# U+241F.
BYTES_OF_SYMBOLS = {0x2400 + c: c for c in range(0x20)}


def file_bytes(value):
    """A JSON digest with its texts as the files hold them."""
    if isinstance(value, str):
        return value.translate(BYTES_OF_SYMBOLS)
    if isinstance(value, list):
        return [file_bytes(v) for v in value]
    if isinstance(value, dict):
        return {k: file_bytes(v) for k, v in value.items()}
    return value


def digest_text(digest):
    """The text form of a JSON digest, as PartDigest writes it."""
    digest = file_bytes(digest)
    text = ""
    for block in digest["blocks"]:
        if block["kind"] == "pattern":
            x = ((block["width"] - 1) & 0xFFFF) // 10
            y = ((block["height"] - 1) & 0xFFFF) // 10
            text += "\n{     label        X   Y  }\n"
            text += "#PTN  %-10s  %2d  %2d\n" % (block["label"], x, y)
            for r, row in enumerate(block["rows"]):
                text += "{%03d}  %s\n" % (r, row)
            text += "#PTNEND\n\n"
        elif block["kind"] == "definition":
            devices = block["devices_per_package"]
            text += "\n#DEF  %s\n" % block["name"]
            text += "   { Xsize   Ysize   Devices_per_Package  }\n"
            text += "      %-2d      %-2d        %-2d\n" % (block["xsize"], block["ysize"], devices)
            text += "      REF     %s\n" % block["ref"]
            if block["pattern"] is not None:
                text += "      PTN     %s\n" % block["pattern"]
            text += "   { Pos    No. " + "    " * max(devices - 1, 0) + " Type    Name}\n"
            for pin in block["pins"]:
                text += pin_text(pin, devices)
            text += "#DEFEND\n\n"
        else:
            text += "#EQU %s %s\n" % (block["name"], block["equals"])
    return text.encode("latin-1")


def check_case(check, options, validator, name, folder, files):
    """A list of what is wrong with one case."""
    problems = []
    text_status, text_out, text_err = run(options.partdigest, files, folder)
    form = {"html": "html", "kicad": "kicad"}.get(check, "json")
    status, out, err = run(options.partdigest, ["--format=" + form] + files, folder)
    if (status, err) != (text_status, text_err):
        problems.append("--format=%s ended with %d and %r, the text form with %d and %r"
                        % (form, status, err[-200:], text_status, text_err[-200:]))
    if status != 0:
        if out:
            problems.append("a failed run (status %d) wrote %d bytes of %s" % (status, len(out), form))
        return problems
    if check == "html":
        return problems + check_page(options, folder, files, out)
    if check == "kicad":
        return problems + check_library(options, folder, files, out)
    digest = json.loads(out.decode("utf-8"))
    if check == "schema":
        for error in validator.iter_errors(digest):
            problems.append("schema: %s at %s" % (error.message, list(error.absolute_path)))
    else:
        back = digest_text(digest)
        if back != text_out:
            at = next((i for i in range(min(len(back), len(text_out))) if back[i] != text_out[i]),
                      min(len(back), len(text_out)))
            problems.append("text from JSON differs at byte %d: %r, the text form has %r"
                            % (at, back[at - 40:at + 40], text_out[at - 40:at + 40]))
    return problems


def check_page(options, folder, files, page):
    """The page parses as XML and holds the JSON digest's blocks in order."""
    try:
        root = ElementTree.fromstring(page)
    except ElementTree.ParseError as error:
        return ["the page is not well-formed: %s" % error]
    _, out, _ = run(options.partdigest, ["--format=json"] + files, folder)
    expected = [block["kind"] for block in json.loads(out.decode("utf-8"))["blocks"]]
    xhtml = "{http://www.w3.org/1999/xhtml}"
    shown = []
    for element in root.iter():
        kind = element.get("class")
        if element.tag == xhtml + "section" and kind in ("pattern", "definition"):
            shown.append(kind)
        elif element.tag == xhtml + "p" and kind == "equivalence":
            shown.append(kind)
    if shown != expected:
        return ["the page's blocks %s are not the digest's %s" % (shown[:12], expected[:12])]
    svg = "{http://www.w3.org/2000/svg}svg"
    drawings = [e.get("class") for e in root.iter(svg)]
    if drawings != ["symbol" if k == "definition" else "pattern-drawing" for k in expected if k != "equivalence"]:
        return ["the page's drawings do not follow its blocks"]
    return []


COMMA_LOCALE = "de_DE.UTF-8"


def check_library(options, folder, files, library):
    """kicadts reads the library and it agrees with the JSON digest; the
    same bytes come out under a locale that writes numbers with a comma."""
    problems = []
    comma = dict(os.environ, LC_ALL=COMMA_LOCALE, LANG=COMMA_LOCALE)
    _, again, _ = run(options.partdigest, ["--format=kicad"] + files, folder, env=comma)
    if again != library:
        problems.append("under LC_ALL=%s the library differs" % COMMA_LOCALE)
    _, out, _ = run(options.partdigest, ["--format=json"] + files, folder)
    with tempfile.TemporaryDirectory(prefix="zt-kicad-") as work:
        library_path = os.path.join(work, "library.kicad_sym")
        digest_path = os.path.join(work, "digest.json")
        with open(library_path, "wb") as f:
            f.write(library)
        with open(digest_path, "wb") as f:
            f.write(out)
        checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kicad_library_check.mjs")
        done = subprocess.run(["node", checker, library_path, digest_path], capture_output=True, timeout=300,
                              env=dict(os.environ, KICADTS_MODULES=options.kicadts))
        if done.returncode != 0:
            lines = (done.stdout + done.stderr).decode("utf-8", "replace").strip().splitlines()
            problems += lines[:5] or ["kicad_library_check.mjs ended with %d" % done.returncode]
    return problems


def kicad_skip_reason(options):
    """Why the kicad check cannot run here, or None."""
    if not shutil.which("node"):
        return "no node on PATH (Debian: nodejs)"
    if not options.kicadts or not os.path.isfile(os.path.join(options.kicadts, "kicadts", "package.json")):
        return "kicadts is not in %s (scripts/setup.sh kicadts installs it)" % options.kicadts
    try:
        locale.setlocale(locale.LC_ALL, COMMA_LOCALE)
        locale.setlocale(locale.LC_ALL, "C")
    except locale.Error:
        return "no %s locale (scripts/setup.sh kicadts generates it)" % COMMA_LOCALE
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["schema", "lossless", "html", "kicad"])
    parser.add_argument("--partdigest", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--make-example", required=True)
    parser.add_argument("--make-cases", required=True)
    parser.add_argument("--make-workload")
    parser.add_argument("--seeds")
    parser.add_argument("--kicadts", help="the node_modules folder that holds kicadts")
    options = parser.parse_args()
    options.partdigest = os.path.abspath(os.environ.get("ZT_PARTDIGEST") or options.partdigest)
    for maker in ("make_example", "make_cases", "make_workload"):
        if getattr(options, maker):
            setattr(options, maker, os.path.abspath(getattr(options, maker)))
    validator = None
    if options.check == "kicad":
        reason = kicad_skip_reason(options)
        if reason:
            print("skipped: %s" % reason, file=sys.stderr)
            return SKIP
    if options.check == "schema":
        try:
            import jsonschema
        except ImportError:
            print("skipped: %s has no jsonschema module (Debian: python3-jsonschema)" % sys.executable,
                  file=sys.stderr)
            return SKIP
        with open(options.schema) as schema_file:
            schema = json.load(schema_file)
        jsonschema.Draft7Validator.check_schema(schema)
        validator = jsonschema.Draft7Validator(schema)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="zt-forms-") as work:
        all_cases = cases(options, work)
        for name, folder, files in all_cases:
            problems = check_case(options.check, options, validator, name, folder, files)
            for problem in problems[:5]:
                print("%s: %s" % (name, problem))
            failed += bool(problems)
    print("%s: %d of %d cases passed" % (options.check, len(all_cases) - failed, len(all_cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
