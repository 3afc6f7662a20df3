#!/usr/bin/python3
"""Exports the string tables to gettext PO files for translators and imports them back.

    tools/strings-po.py export <folder> [code ...]   # <folder>/<code>.po, every table but English
    tools/strings-po.py import <folder> [code ...]   # the tables from <folder>/<code>.po

PO files are read and written by the Translate Toolkit (Debian's translate-toolkit).
Each string is one unit: its key is the context, the English text the msgid; a key
with plural variants ("timer.minutesCount.one", ".other") is one plural unit whose
msgstr[i] are the language's CLDR categories in CLDR's order, as the header's
Plural-Forms counts them. A comment says where the string shows (the files that
name its key) and how much room it has. Importing writes each table back in the
English table's key order and in the tables' own layout, so an export followed
by an import leaves every table byte for byte as it was.

Review state is the PO "fuzzy" flag. A string is reviewed when PROVENANCE.json
records it under its language's "reviewedStrings" with a fingerprint of the
English it was reviewed against (or when the whole table is recorded as
reviewed); every other string is a draft and is exported fuzzy, and so is a
reviewed one whose English has changed since. Importing records each unit that
is no longer fuzzy, and was translated from the current English, as reviewed,
and forgets the review of each fuzzy one.
"""
import hashlib
import json
import os
import re
import sys

from translate.storage import po

TOOLS = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.dirname(TOOLS)
# The tables' folder; a test points it at a copy.
STRINGS = os.environ.get("ORVELLA_STRINGS_DIR") or os.path.join(CLIENT, "static", "system", "strings")
CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
PLURAL_KEY = re.compile(r"^(.+)\.(zero|one|two|few|many|other)$")

# Plural-Forms by CLDR's integer rules, one index per category the tables hold
# (gettext's traditional expressions count fewer forms for fr, es, it, pt and pl).
PLURAL_FORMS = {
    "ar": (6, "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5"),
    "de": (2, "n != 1"),
    "en": (2, "n != 1"),
    "en-GB": (2, "n != 1"),
    "nl": (2, "n != 1"),
    "af": (2, "n != 1"),
    "fil": (2, "n % 10 == 4 || n % 10 == 6 || n % 10 == 9"),
    "mg": (2, "n > 1"),
    "da": (2, "n != 1"),
    "et": (2, "n != 1"),
    "fi": (2, "n != 1"),
    "no": (2, "n != 1"),
    "sw": (2, "n != 1"),
    "es": (3, "n == 1 ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "es-419": (3, "n == 1 ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "ca": (3, "n == 1 ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "it": (3, "n == 1 ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "pt-PT": (3, "n == 1 ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "fr": (3, "(n == 0 || n == 1) ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "pt-BR": (3, "(n == 0 || n == 1) ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2"),
    "fa": (2, "n > 1"),
    "pl": (4, "n == 1 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2"),
    "id": (1, "0"),
    "ms": (1, "0"),
    "bg": (2, "n != 1"),
    "bs": (3, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2"),
    "cs": (4, "n == 1 ? 0 : n >= 2 && n <= 4 ? 1 : 3"),
    "el": (2, "n != 1"),
    "hr": (3, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2"),
    "hu": (2, "n != 1"),
    "lt": (4, "n%10==1 && (n%100<11 || n%100>19) ? 0 : n%10>=2 && (n%100<11 || n%100>19) ? 1 : 3"),
    "lv": (3, "n%10==0 || (n%100>=11 && n%100<=19) ? 0 : n%10==1 && n%100!=11 ? 1 : 2"),
    "mt": (5, "n==1 ? 0 : n==2 ? 1 : n==0 || (n%100>=3 && n%100<=10) ? 2 : n%100>=11 && n%100<=19 ? 3 : 4"),
    "ro": (3, "n==1 ? 0 : n==0 || (n%100>=1 && n%100<=19) ? 1 : 2"),
    "ur": (2, "n != 1"),
    "ru": (4, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2"),
    "uk": (4, "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2"),
    "sk": (4, "n == 1 ? 0 : n >= 2 && n <= 4 ? 1 : 3"),
    "sl": (4, "n%100 == 1 ? 0 : n%100 == 2 ? 1 : n%100 == 3 || n%100 == 4 ? 2 : 3"),
    "sv": (2, "n != 1"),
    "tr": (2, "n != 1"),
    "vi": (1, "0"),
    "bn": (2, "n > 1"),
    "he": (3, "n == 1 ? 0 : n == 2 ? 1 : 2"),
    "hi": (2, "n > 1"),
    "ta": (2, "n != 1"),
    "te": (2, "n != 1"),
    "ja": (1, "0"),
    "ko": (1, "0"),
    "th": (1, "0"),
    "zh-CN": (1, "0"),
    "zh-TW": (1, "0"),
}

# Where space is tight, the comment says so; the English length is the measure.
TIGHT_AREAS = {"button", "title", "player", "dashboard", "timer", "tray", "misc"}


def read_table(code):
    with open(os.path.join(STRINGS, code, "resources.resjson"), encoding="utf-8") as f:
        return json.load(f)


def table_text(table):
    """The tables' own layout: JSON.stringify(table, null, 2) and a newline."""
    return json.dumps(table, ensure_ascii=False, indent=2) + "\n"


def read_provenance():
    with open(os.path.join(STRINGS, "PROVENANCE.json"), encoding="utf-8") as f:
        return json.load(f)


def fingerprint(*english):
    """Stands for the English a string was reviewed against; a changed English no longer matches."""
    return hashlib.sha256("\0".join(english).encode("utf-8")).hexdigest()[:16]


def is_draft(entry, context, english):
    if entry.get("reviewed") and "reviewedStrings" not in entry:
        return False
    return entry.get("reviewedStrings", {}).get(context) != fingerprint(*english)


def table_codes():
    return sorted(d for d in os.listdir(STRINGS) if os.path.isdir(os.path.join(STRINGS, d)))


def plural_bases(english):
    bases = []
    for key in english:
        m = PLURAL_KEY.match(key)
        if m and m.group(2) != "other" and m.group(1) + ".other" in english and m.group(1) not in bases:
            bases.append(m.group(1))
    return bases


def language_categories(table, base):
    return [c for c in CATEGORIES if base + "." + c in table]


def key_references():
    """Files of the page (templates, skeleton, scripts) that name each key, relative to the client."""
    texts = []
    for root in ("static", "src"):
        for folder, _dirs, files in os.walk(os.path.join(CLIENT, root)):
            if os.path.join("static", "system", "strings") in folder:
                continue
            for name in sorted(files):
                if name.endswith((".html", ".ts")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        texts.append((os.path.relpath(path, CLIENT), f.read()))
    def refs(key):
        return [path for path, text in texts if "'" + key + "'" in text or '"' + key + '"' in text]
    return refs


def room_note(key, english_text):
    area = key.split(".")[0]
    length = len(english_text)
    if area in TIGHT_AREAS:
        return "Tight space: keep it about as long as the English (%d characters)." % length
    return "English: %d characters." % length


def export(folder, codes):
    english = read_table("en")
    bases = plural_bases(english)
    refs = key_references()
    os.makedirs(folder, exist_ok=True)
    provenance = read_provenance()
    for code in codes:
        table = read_table(code)
        entry = provenance["languages"].get(code, {})
        store = po.pofile()
        nplurals, expression = PLURAL_FORMS[code]
        store.updateheader(
            add=True,
            Language=code.replace("-", "_"),
            Plural_Forms="nplurals=%d; plural=(%s);" % (nplurals, expression),
            Project_Id_Version="Orvella",
        )
        done = set()
        for key in english:
            m = PLURAL_KEY.match(key)
            base = m.group(1) if m and m.group(1) in bases else None
            if base:
                if base in done:
                    continue
                done.add(base)
                categories = language_categories(table, base)
                if len(categories) != nplurals:
                    sys.exit("%s: %s holds %s, Plural-Forms counts %d" % (code, base, categories, nplurals))
                unit = po.pounit([english[base + ".one"], english[base + ".other"]])
                unit.target = [table[base + "." + c] for c in categories]
                unit.setcontext(base)
                unit.addnote("Plural forms, in order: %s. {n} is the number." % ", ".join(categories), "developer")
                unit.addnote(room_note(key, english[base + ".other"]), "developer")
                for path in refs(base):
                    unit.addlocation(path)
                unit.markfuzzy(is_draft(entry, base, (english[base + ".one"], english[base + ".other"])))
            else:
                unit = po.pounit(english[key])
                unit.target = table[key]
                unit.setcontext(key)
                if key.startswith("c[") or key in ("twitter.today", "twitter.yesterday"):
                    unit.addnote("From CLDR (tools/country-names.mjs); not translated by hand.", "developer")
                unit.addnote(room_note(key, english[key]), "developer")
                for path in refs(key):
                    unit.addlocation(path)
                unit.markfuzzy(is_draft(entry, key, (english[key],)))
            store.addunit(unit)
        with open(os.path.join(folder, code + ".po"), "wb") as f:
            f.write(bytes(store))
        fuzzy = sum(1 for u in store.units if not u.isheader() and u.isfuzzy())
        units = sum(1 for u in store.units if not u.isheader())
        words = sum(len(re.findall(r"\w+", t)) for u in store.units if not u.isheader() for t in (u.target.strings if u.hasplural() else [u.target]))
        print("%s: %d strings, %d words, %d fuzzy" % (code, units, words, fuzzy))


def record_reviews(provenance, code, units, english, bases):
    """Review state from the units' fuzzy flags; True when the record changed."""
    entry = provenance["languages"].setdefault(code, {})
    if entry.get("reviewed") and "reviewedStrings" not in entry:
        return False
    record = dict(entry.get("reviewedStrings", {}))
    for context, unit in units.items():
        source = (english[context + ".one"], english[context + ".other"]) if context in bases else (english.get(context),)
        if None in source:
            continue
        from_now = (unit.source.strings if unit.hasplural() else [unit.source]) == list(source)
        if unit.isfuzzy() or not from_now or not unit.target:
            record.pop(context, None)
        else:
            record[context] = fingerprint(*source)
    if record == entry.get("reviewedStrings", {}):
        return False
    if record:
        entry["reviewedStrings"] = dict(sorted(record.items()))
    else:
        entry.pop("reviewedStrings", None)
    # The machine-translation note goes only when no shown string is a draft; the
    # provenance test then asks for the language in REVIEWED_LANGUAGES too.
    entry["reviewed"] = all(context in record for context in units)
    return True


def import_(folder, codes):
    english = read_table("en")
    bases = plural_bases(english)
    provenance = read_provenance()
    changed = False
    for code in codes:
        with open(os.path.join(folder, code + ".po"), "rb") as f:
            store = po.pofile(f.read())
        units = {u.getcontext(): u for u in store.units if not u.isheader()}
        old = read_table(code)
        table = {}
        for key in english:
            m = PLURAL_KEY.match(key)
            base = m.group(1) if m and m.group(1) in bases else None
            if base:
                if any(base + "." + c in table for c in CATEGORIES):
                    continue
                unit = units.get(base)
                categories = language_categories(old, base)
                forms = unit.target.strings if unit is not None and unit.hasplural() else []
                for i, category in enumerate(categories):
                    table[base + "." + category] = forms[i] if i < len(forms) and forms[i] else old[base + "." + category]
            else:
                unit = units.get(key)
                # An untranslated unit keeps the table's text: a PO file never empties a table.
                table[key] = unit.target if unit is not None and unit.target else old[key]
        with open(os.path.join(STRINGS, code, "resources.resjson"), "w", encoding="utf-8", newline="\n") as f:
            f.write(table_text(table))
        changed = record_reviews(provenance, code, units, english, bases) or changed
        fuzzy = sum(1 for u in units.values() if u.isfuzzy())
        print("%s: %d keys, %d strings, %d fuzzy" % (code, len(table), len(units), fuzzy))
    if changed:
        with open(os.path.join(STRINGS, "PROVENANCE.json"), "w", encoding="utf-8", newline="\n") as f:
            f.write(table_text(provenance))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("export", "import"):
        sys.exit(__doc__)
    codes = argv[3:] or [c for c in table_codes() if c != "en"]
    (export if argv[1] == "export" else import_)(argv[2], codes)


if __name__ == "__main__":
    main(sys.argv)
