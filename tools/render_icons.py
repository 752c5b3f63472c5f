#!/usr/bin/python3
"""Renders the program's icon (app/icons/vessora.svg) into the hicolor sizes
that the desktop file's Icon= names. The PNGs are checked in beside the SVG;
run this after changing the drawing (needs python3-gi and librsvg's pixbuf
loader, both of which come with GTK)."""
import os
import gi

gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'icons')
SIZES = (32, 48, 64, 128, 256)

for n in SIZES:
    folder = os.path.join(ROOT, 'hicolor', f'{n}x{n}', 'apps')
    os.makedirs(folder, exist_ok=True)
    pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(os.path.join(ROOT, 'vessora.svg'), n, n)
    pixbuf.savev(os.path.join(folder, 'com.kestrelforge.vessora.png'), 'png', [], [])
