#!/usr/bin/python3
"""The desktop entry and its icons: desktop-file-validate accepts the entry,
it opens vessora:// links, and every hicolor icon it names is a PNG of its
folder's size.

    desktop_check.py SOURCE_DIR
"""
import configparser
import glob
import os
import struct
import subprocess
import sys

root = sys.argv[1]
entry_file = os.path.join(root, 'app', 'com.kestrelforge.vessora.desktop')
failures = []

result = subprocess.run(['desktop-file-validate', entry_file], capture_output=True, text=True)
if result.returncode != 0 or result.stdout.strip():
    failures.append('desktop-file-validate: ' + result.stdout + result.stderr)

entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(entry_file, encoding='utf-8')
e = entry['Desktop Entry']
if 'x-scheme-handler/vessora' not in e.get('MimeType', '').split(';'):
    failures.append('MimeType does not name x-scheme-handler/vessora')
if not e.get('Exec', '').startswith('vessora ') or '%u' not in e.get('Exec', ''):
    failures.append('Exec does not hand a link to vessora')

icons = sorted(glob.glob(os.path.join(root, 'app', 'icons', 'hicolor', '*', 'apps', e['Icon'] + '.png')))
sizes = []
for path in icons:
    folder = path.split(os.sep)[-3]
    with open(path, 'rb') as f:
        head = f.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        failures.append(f'{path} is not a PNG')
        continue
    width, height = struct.unpack('>II', head[16:24])
    if folder != f'{width}x{height}' or width != height:
        failures.append(f'{path} is {width}x{height}')
    sizes.append(width)
if sorted(sizes) != [32, 48, 64, 128, 256]:
    failures.append(f'icon sizes {sorted(sizes)}')

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
