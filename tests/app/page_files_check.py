#!/usr/bin/python3
"""Checks from outside what the program carries of its page: every stored
stream decodes (Python's brotli) to the file of ui/ or three.js in LF form,
and the script hashes in the policy are SHA-256 of those bytes (hashlib).

    page_files_check.py PAGE_DUMP SOURCE_DIR
"""
import base64
import hashlib
import json
import os
import subprocess
import sys

import brotli

dump_tool, root = sys.argv[1], sys.argv[2]
dump = json.loads(subprocess.run([dump_tool], check=True, capture_output=True).stdout)
three = os.path.join(root, 'node_modules', 'three')


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def lf(data):
    return data.replace(b'\r\n', b'\n').replace(b'\r', b'\n')


def orbit_controls():
    text = lf(read(os.path.join(three, 'examples', 'jsm', 'controls', 'OrbitControls.js')))
    assert text.count(b"from 'three'") == 1
    notice = b'/**\n * @license\n * Copyright 2010-2023 Three.js Authors\n * SPDX-License-Identifier: MIT\n */\n'
    return notice + text.replace(b"from 'three'", b"from './three.module.min.js'")


# Every file of ui/, its folders too.
ui = sorted(os.path.relpath(os.path.join(d, n), os.path.join(root, 'ui')).replace(os.sep, '/')
            for d, _, names in os.walk(os.path.join(root, 'ui')) for n in names
            if n.endswith(('.html', '.js', '.css', '.png')))
expected = {'/' + name: (read(os.path.join(root, 'ui', name)) if name.endswith('.png')
                         else lf(read(os.path.join(root, 'ui', name)))) for name in ui}
expected['/vendor/three.module.min.js'] = lf(read(os.path.join(three, 'build', 'three.module.min.js')))
expected['/vendor/OrbitControls.js'] = orbit_controls()

failures = []
stored = {f['path']: f['stored'] for f in dump['files']}
if sorted(stored) != sorted(expected):
    failures.append(f'the table holds {sorted(stored)}, not {sorted(expected)}')
hashes = []
for f in dump['files']:
    path = f['path']
    data = brotli.decompress(base64.b64decode(f['stored']))
    if data != expected.get(path):
        failures.append(f'{path}: the stored stream does not decode to the file')
    if path.endswith('.js'):
        hashes.append('sha256-' + base64.b64encode(hashlib.sha256(expected[path]).digest()).decode())
if dump['hashes'] != hashes:
    failures.append(f"script hashes {dump['hashes']} are not {hashes}")
scripts = sum(1 for name in ui if name.endswith('.js')) + 2
if len(hashes) != scripts:
    failures.append(f'{len(hashes)} scripts, not {scripts}')
tail = "; script-src 'self'" + ''.join(f" '{h}'" for h in hashes)
if not dump['policy'].endswith(tail):
    failures.append(f"the policy {dump['policy']!r} does not end with {tail!r}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
