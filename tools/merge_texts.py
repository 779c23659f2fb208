#!/usr/bin/env python3
"""Merges new source texts into the language files.

Reads lines "English<TAB>Czech" from the files given (or data/language/pending/*.txt),
adds each English text missing from messages_uk.txt to it, and its Czech text to
messages_cz.txt. Both message files are UTF-16 little-endian with a byte-order mark.
A pending file is named for the texts' topic (pending/port-errors.txt) and removed once
merged: the message files are the only lasting home of a text.
"""
import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LANG = os.path.join(HERE, '..', 'data', 'language')


def read_entries(path):
    """Returns [(key, text)] of a message file."""
    if not os.path.exists(path):
        return []
    data = open(path, 'rb').read().decode('utf-16-le')
    if data.startswith('\ufeff'):
        data = data[1:]
    out = []
    i = 0
    while i < len(data):
        semi = data.find(';', i)
        if semi < 0:
            break
        key = data[i:semi]
        i = semi + 1
        if i < len(data) and data[i] in ' \t\r':
            i += 1
        nl = data.find('\n', i)
        if nl < 0:
            nl = len(data)
        text = data[i:nl].replace('\t', '').replace('\r', '')
        out.append((key, text))
        i = nl + 1
    return out


def write_entries(path, entries, reference):
    parts = ['\ufeff']
    for key, text in entries:
        parts.append(f'{key};\t\r\n' if reference else f'{key};\t{text}\r\n')
    open(path, 'wb').write(''.join(parts).encode('utf-16-le'))


def main():
    sources = sys.argv[1:] or sorted(glob.glob(os.path.join(LANG, 'pending', '*.txt')))
    uk_path = os.path.join(LANG, 'messages_uk.txt')
    cz_path = os.path.join(LANG, 'messages_cz.txt')
    uk = read_entries(uk_path)
    cz = read_entries(cz_path)
    uk_keys = {k.lower() for k, _ in uk}
    cz_keys = {k.lower() for k, _ in cz}
    added = 0
    for src in sources:
        for line in open(src, encoding='utf-8'):
            line = line.rstrip('\r\n')
            if not line.strip():
                continue
            if '\t' not in line:
                print(f'{src}: no TAB in line: {line!r}', file=sys.stderr)
                continue
            english, czech = line.split('\t', 1)
            if ';' in english:
                print(f'{src}: ";" cannot stand in a key: {english!r}', file=sys.stderr)
                continue
            if english.lower() not in uk_keys:
                uk.append((english, ''))
                uk_keys.add(english.lower())
                added += 1
            if english.lower() not in cz_keys:
                cz.append((english, czech))
                cz_keys.add(english.lower())
    write_entries(uk_path, uk, True)
    write_entries(cz_path, cz, False)
    print(f'{added} new texts; {len(uk)} in all')


if __name__ == '__main__':
    main()
