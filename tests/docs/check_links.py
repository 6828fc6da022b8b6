#!/usr/bin/env python3
"""Checks the relative links of Markdown files: every linked file exists, and
every #anchor into a Markdown file names one of its headings (GitHub's rule:
lower case, spaces to hyphens, punctuation dropped, letters of any script kept).

Usage: check_links.py FILE.md...   Exit status 1 when a link does not resolve."""
import os
import re
import sys
import unicodedata


def slug(heading):
    out = []
    for ch in heading.strip().lower():
        if ch == ' ':
            out.append('-')
        elif ch in '-_' or unicodedata.category(ch)[0] in 'LN':
            out.append(ch)
    return ''.join(out)


def without_code(text):
    return re.sub(r'^```.*?^```', '', text, flags=re.S | re.M)


def anchors(path):
    found, seen = set(), {}
    for line in without_code(open(path, encoding='utf-8').read()).splitlines():
        m = re.match(r'^#{1,6}\s+(.*?)\s*#*\s*$', line)
        if m:
            s = slug(re.sub(r'`', '', m.group(1)))
            n = seen.get(s, 0)
            seen[s] = n + 1
            found.add(s if n == 0 else f'{s}-{n}')
    return found


def main(files):
    bad = 0
    for md in files:
        text = without_code(open(md, encoding='utf-8').read())
        text = re.sub(r'`[^`\n]*`', '', text)  # inline code is not a link
        for target in re.findall(r'\]\(([^)\s]+)\)', text):
            if re.match(r'^[a-zA-Z][a-zA-Z+.-]*:', target):
                continue  # a web address
            path, _, fragment = target.partition('#')
            full = os.path.normpath(os.path.join(os.path.dirname(md), path)) if path else md
            if not os.path.exists(full):
                print(f'{md}: {target}: no such file')
                bad += 1
            elif fragment and full.endswith('.md') and fragment not in anchors(full):
                print(f'{md}: {target}: no such heading')
                bad += 1
    print(f'{len(files)} files, {bad} broken links')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
