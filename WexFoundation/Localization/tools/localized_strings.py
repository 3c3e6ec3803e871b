#!/usr/bin/python3
"""Build steps of the localized-string table (LocalizedStrings.json).

  generate  --table T --vendor-prefix P --output-directory D
            [--include-path I --namespace N --struct S --text-domain T]
      Writes LocalizedStrings.hpp and LocalizedStrings.cpp into D: one accessor
      per entry, declared in the header and defined in the source as a one-line
      lookup into the entry table. With --struct, an application's own table:
      <S>.hpp and <S>.cpp (included as I/<S>.hpp) declare struct S in namespace
      N with its own entries and its own table, looked up through the
      installation's bundle of the text domain T.

  check  --table T [catalogue.po ...]
      Fails when a translation in one of the catalogues (msgid = key) uses other
      placeholders than the English default of its key: each argument number
      must be used with the same kind in both (%@ text, %d integer, %.0f number).

Placeholders are read as FormatString.cpp reads them: '%' [n '$'] then either
'.'digits 'f', or [hh|h|ll|l|q|z|j|t] one of d i u, or '@', or 'f'; "%%" is a
percent sign; anything else is plain text.
"""

import argparse
import json
import re
import sys
from pathlib import Path

PLACEHOLDER = re.compile(
    r"%(?:%|(?:(?P<position>[1-9][0-9]{0,2})\$)?"
    r"(?:(?P<floating>(?:\.[0-9]{1,2})?f)|(?:hh|h|ll|l|q|z|j|t)?(?P<integer>[diu])|(?P<object>@)))")


def placeholder_arguments(text):
    """Maps each argument number that `text` consumes to its kind(s)."""
    arguments = {}
    sequential = 0
    for match in PLACEHOLDER.finditer(text):
        if match.group(0) == "%%":
            continue
        if match.group("position"):
            number = int(match.group("position"))
        else:
            sequential += 1
            number = sequential
        kind = "floating" if match.group("floating") else "integer" if match.group("integer") else "object"
        arguments.setdefault(number, set()).add(kind)
    return arguments


def load_entries(table_path, vendor_prefix="VENDOR"):
    table = json.loads(Path(table_path).read_text(encoding="utf-8"))
    entries = []
    for section in table["sections"]:
        for group in section["groups"]:
            for entry in group["entries"]:
                default = entry["default"]
                if isinstance(default, list):
                    default = "".join(piece if isinstance(piece, str) else f"{vendor_prefix}.{piece['identifier']}"
                                      for piece in default)
                entries.append((section["title"], group["title"], entry["property"], entry["key"], default))
    properties = [entry[2] for entry in entries]
    keys = [entry[3] for entry in entries]
    for names, what in ((properties, "property"), (keys, "key")):
        duplicates = sorted({name for name in names if names.count(name) > 1})
        if duplicates:
            raise SystemExit(f"{table_path}: {what} used twice: {', '.join(duplicates)}")
    for _, _, prop, key, default in entries:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", prop):
            raise SystemExit(f"{table_path}: {prop!r} is not a valid accessor name")
        if not key or not default:
            raise SystemExit(f"{table_path}: {prop} needs a key and a default")
    return entries


def cpp_literal(text):
    """A C++ narrow string literal holding the UTF-8 bytes of `text`."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char == "\\":
            out.append("\\\\")
        elif char == '"':
            out.append('\\"')
        elif char == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F and char != "?":
            out.append(char)
        else:
            # Octal escapes stop after three digits, so following text is never absorbed.
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def accessor_declarations(entries):
    """The header lines declaring one accessor per entry, under a comment per group."""
    lines, current = [], None
    for section, group, prop, _, _ in entries:
        if (section, group) != current:
            current = (section, group)
            lines += ["", f"    // {section}: {group}"]
        lines.append(f"    static const std::string& {prop}();")
    return lines


def entry_literals(entries):
    """One initializer line per entry: property, key and default as literals."""
    return [f"    {{{cpp_literal(prop)}, {cpp_literal(key)}, {cpp_literal(default)}}}," for _, _, prop, key, default in entries]


def accessor_definitions(name, entries):
    """The accessors of struct `name`, each a lookup by index, and its list of them."""
    lines = [f"const std::string& {name}::{prop}() {{ return text({index}); }}"
             for index, (_, _, prop, _, _) in enumerate(entries)]
    lines += ["", f"std::span<const {name}::Accessor> {name}::accessors() {{",
              f"    static constexpr Accessor all[{len(entries)}] = {{"]
    lines += [f'        {{"{prop}", &{name}::{prop}}},' for _, _, prop, _, _ in entries]
    return lines + ["    };", "    return all;", "}"]


def generate(args):
    entries = load_entries(args.table, args.vendor_prefix)
    out = Path(args.output_directory)
    out.mkdir(parents=True, exist_ok=True)
    if args.struct:
        return generate_application_table(args, entries, out)

    header = [
        "// Generated from WexFoundation/Localization/LocalizedStrings.json; do not edit.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <span>",
        "#include <string>",
        "#include <string_view>",
        "",
        "namespace WexFoundation {",
        "",
        "// The localized user-interface texts. Each accessor looks its text up once per",
        "// process through Bundle::localizationBundle() and returns the kept text.",
        "struct LocalizedStrings {",
        f"    static constexpr std::size_t count = {len(entries)};",
        "",
        "    // Every accessor with its property name, in the table's order.",
        "    struct Accessor {",
        "        std::string_view property;",
        "        const std::string& (*text)();",
        "    };",
        "    static std::span<const Accessor> accessors();",
        "",
        "    // This computer inside status messages: the text of loc_StatusThisMac.",
        "    static const std::string& localizedThisMacString() { return loc_StatusThisMac(); }",
    ]
    header += accessor_declarations(entries)
    header += ["};", "", "} // namespace WexFoundation", ""]

    source = [
        "// Generated from WexFoundation/Localization/LocalizedStrings.json; do not edit.",
        '#include "WexFoundation/Localization/LocalizedStrings.hpp"',
        "",
        '#include "WexFoundation/Localization/LocalizedStringTable.hpp"',
        "",
        "namespace WexFoundation {",
        "",
        "namespace {",
        "",
        f"constexpr LocalizedStringEntry entries[{len(entries)}] = {{",
    ]
    source += entry_literals(entries)
    source += [
        "};",
        "",
        "const std::string& text(std::size_t index) { return LocalizedStringTable::shared().text(index); }",
        "",
        "} // namespace",
        "",
        "std::span<const LocalizedStringEntry> localizedStringEntries() { return entries; }",
        "",
    ]
    source += accessor_definitions("LocalizedStrings", entries)
    source += ["", "} // namespace WexFoundation", ""]

    write_if_changed(out / "LocalizedStrings.hpp", "\n".join(header))
    write_if_changed(out / "LocalizedStrings.cpp", "\n".join(source))


def generate_application_table(args, entries, out):
    """An application's own table: struct S with its entries, its table and its bundle."""
    name, include = args.struct, f"{args.include_path}/{args.struct}.hpp"
    origin = f"// Generated from {Path(args.table).name} by localized_strings.py; do not edit."
    header = [
        origin,
        "#pragma once",
        "",
        '#include "WexFoundation/Localization/Bundle.hpp"',
        '#include "WexFoundation/Localization/LocalizedStringTable.hpp"',
        "",
        "#include <cstddef>",
        "#include <memory>",
        "#include <span>",
        "#include <string>",
        "#include <string_view>",
        "",
        f"namespace {args.namespace} {{",
        "",
        f"// The texts of the text domain \"{args.text_domain}\". Each accessor looks its text up once",
        "// per process through bundle() and returns the kept text.",
        f"struct {name} {{",
        f"    static constexpr std::size_t count = {len(entries)};",
        "",
        "    struct Accessor {",
        "        std::string_view property;",
        "        const std::string& (*text)();",
        "    };",
        "    static std::span<const Accessor> accessors();",
        "    static std::span<const WexFoundation::LocalizedStringEntry> entries();",
        "    // This installation's catalogues of the domain, found once.",
        "    static std::shared_ptr<const WexFoundation::Bundle> bundle();",
        "    static WexFoundation::LocalizedStringTable& table();",
    ]
    header += accessor_declarations(entries)
    header += ["};", "", f"}} // namespace {args.namespace}", ""]

    source = [
        origin,
        f'#include "{include}"',
        "",
        f"namespace {args.namespace} {{",
        "",
        "namespace {",
        "",
        f"constexpr WexFoundation::LocalizedStringEntry tableEntries[{len(entries)}] = {{",
    ]
    source += entry_literals(entries)
    source += [
        "};",
        "",
        f"const std::string& text(std::size_t index) {{ return {name}::table().text(index); }}",
        "",
        "} // namespace",
        "",
        f"std::span<const WexFoundation::LocalizedStringEntry> {name}::entries() {{ return tableEntries; }}",
        "",
        f"std::shared_ptr<const WexFoundation::Bundle> {name}::bundle() {{",
        f"    static const auto bundle = WexFoundation::Bundle::installed({cpp_literal(args.text_domain)});",
        "    return bundle;",
        "}",
        "",
        f"WexFoundation::LocalizedStringTable& {name}::table() {{",
        "    static WexFoundation::LocalizedStringTable table(tableEntries, [] { return bundle(); });",
        "    return table;",
        "}",
        "",
    ]
    source += accessor_definitions(name, entries)
    source += ["", f"}} // namespace {args.namespace}", ""]

    write_if_changed(out / f"{name}.hpp", "\n".join(header))
    write_if_changed(out / f"{name}.cpp", "\n".join(source))


def write_if_changed(path, text):
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")
    else:
        path.touch()


def unquote(literal, where):
    """The text of one quoted PO string, with its C escapes resolved."""
    if len(literal) < 2 or literal[0] != '"' or literal[-1] != '"':
        raise SystemExit(f"{where}: expected a quoted string")
    body = literal[1:-1]
    escapes = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}
    out, i = [], 0
    while i < len(body):
        char = body[i]
        if char != "\\":
            out.append(char)
            i += 1
            continue
        if i + 1 >= len(body):
            raise SystemExit(f"{where}: string ends with a backslash")
        following = body[i + 1]
        if following in escapes:
            out.append(escapes[following])
            i += 2
        elif following in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            raise SystemExit(f"{where}: unknown escape \\{following}")
    return "".join(out)


def read_catalogue(path):
    """Yields (line, msgid, [msgstr...]) for each translated, non-fuzzy message."""
    messages = []
    current = None
    fuzzy = False
    field = None

    def finish():
        # Messages with a context are never looked up (lookups give a key only).
        if current and not current["fuzzy"] and current["msgid"] and not current["msgctxt"]:
            translations = [text for name, text in sorted(current["msgstr"].items()) if text]
            if translations:
                messages.append((current["line"], current["msgid"], translations))

    for number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), start=1):
        line = raw.strip()
        where = f"{path}:{number}"
        if not line:
            continue
        if line.startswith("#"):
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            continue
        keyword, _, rest = line.partition(" ")
        if line.startswith('"'):
            if current is None or field is None:
                raise SystemExit(f"{where}: continuation without a keyword")
            name, slot = field
            if name == "msgstr":
                current["msgstr"][slot] += unquote(line, where)
            else:
                current[name] += unquote(line, where)
            continue
        if keyword in ("msgctxt", "msgid") and (current is None or current.get("msgstr")):
            finish()
            current = {"line": number, "fuzzy": fuzzy, "msgid": "", "msgctxt": "", "msgid_plural": "",
                       "msgstr": {}}
            fuzzy = False
        if current is None:
            raise SystemExit(f"{where}: {keyword} before msgid")
        plural = re.fullmatch(r"msgstr\[([0-9]+)\]", keyword)
        if keyword in ("msgctxt", "msgid", "msgid_plural"):
            current[keyword] = unquote(rest.strip(), where)
            field = (keyword, None)
        elif keyword == "msgstr" or plural:
            slot = int(plural.group(1)) if plural else 0
            current["msgstr"][slot] = unquote(rest.strip(), where)
            field = ("msgstr", slot)
        else:
            raise SystemExit(f"{where}: unknown keyword {keyword}")
    finish()
    return messages


def describe(arguments):
    if not arguments:
        return "none"
    return ", ".join(f"{number}: {'/'.join(sorted(kinds))}" for number, kinds in sorted(arguments.items()))


def check(args):
    defaults = {key: default for _, _, _, key, default in load_entries(args.table)}
    problems = []
    for catalogue in args.catalogues:
        for line, key, translations in read_catalogue(catalogue):
            if key not in defaults:
                continue
            expected = placeholder_arguments(defaults[key])
            for translation in translations:
                found = placeholder_arguments(translation)
                if found != expected:
                    problems.append(f"{catalogue}:{line}: {key}: the translation's placeholders ({describe(found)}) "
                                    f"differ from the English default's ({describe(expected)})")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    generating = commands.add_parser("generate")
    generating.add_argument("--table", required=True)
    generating.add_argument("--vendor-prefix", required=True)
    generating.add_argument("--output-directory", required=True)
    generating.add_argument("--struct", help="an application's table: the struct that holds it")
    generating.add_argument("--namespace", default="WexFoundation")
    generating.add_argument("--include-path", help="the folder the struct's header is included from")
    generating.add_argument("--text-domain", help="the gettext domain of the application's catalogues")
    checking = commands.add_parser("check")
    checking.add_argument("--table", required=True)
    checking.add_argument("catalogues", nargs="*")
    args = parser.parse_args()
    if args.command == "generate" and args.struct and not (args.include_path and args.text_domain):
        parser.error("--struct needs --include-path and --text-domain")
    if args.command == "generate":
        generate(args)
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
