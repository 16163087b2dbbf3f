#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every text the window shows has a finished translation in each .ts file:
lupdate is run over the window's sources into a copy of each file, and a
text that is new (unfinished), gone (vanished or obsolete) or translated
without its placeholders or its mnemonic fails, with the texts named.

Usage: TranslationFilesTest.py LUPDATE SOURCE_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def problems_in(path):
    found = []
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            text = (translation.text or "") if translation is not None else ""
            where = f"{name}: {source!r}"
            if kind == "unfinished" or kind == "missing" or not text:
                found.append(f"not translated: {where}")
            elif kind in ("vanished", "obsolete"):
                found.append(f"no longer in the window (remove it): {where}")
            elif sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                found.append(f"placeholders differ: {where} -> {text!r}")
            elif ("&" in source.replace("&&", "")) != ("&" in text.replace("&&", "")):
                found.append(f"mnemonic lost or added: {where} -> {text!r}")
    return found


def main():
    lupdate, source_dir = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(source_dir, "translations", "*.ts")))
    if not files:
        print("no translation files in translations/")
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for original in files:
            copy = os.path.join(scratch, os.path.basename(original))
            shutil.copy(original, copy)
            run = subprocess.run(
                [lupdate, "-silent", "-I", os.path.join(source_dir, "src"), os.path.join(source_dir, "src", "app", "window"),
                 "-locations", "none", "-ts", copy],
                capture_output=True, text=True)
            if run.returncode != 0:
                print(f"lupdate failed on {original}:\n{run.stdout}{run.stderr}")
                return 1
            failures += [f"{os.path.basename(original)}: {p}" for p in problems_in(copy)]
    for failure in failures:
        print(failure)
    if failures:
        print("Update with: lupdate -I src src/app/window -locations none -no-obsolete -ts translations/*.ts, "
              "then translate (Qt Linguist) the texts named above.")
        return 1
    print(f"{len(files)} translation file(s) complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
