#!/usr/bin/env python3
"""Fills in the "expect" frames of layout fixtures with what a real browser computes.

Each fixture file is a JSON list of cases {"name", "available": [w, h], "tree": node}, with
nodes {"style": {CSS property: value}, "children": [...]}, the input format of flex-oracle
(headless Chromium; `apt-get install chromium`). The browser's unrounded frames are written
back as "expect" (x, y, width, height relative to the parent, children in order; zero for
display: none subtrees). Hand-written
"expect_rounded" entries are kept. The tests read the files and never need a browser.

usage: record_expected.py FIXTURE.json...   (FLEX_ORACLE overrides the oracle's path)
"""
import json, os, subprocess, sys, tempfile

ORACLE = os.environ.get('FLEX_ORACLE', '/work/shared/tools/flex-oracle')

def strip(frame, node, hidden=False):
    # A display: none element has no box; the browser reports it at the viewport's origin. Our
    # engine gives such a node and its subtree zero frames relative to their parents.
    hidden = hidden or node.get('style', {}).get('display') == 'none'
    keep = {k: 0 if hidden else frame[k] for k in ('x', 'y', 'width', 'height')}
    keep['children'] = [strip(f, n, hidden) for f, n in zip(frame['children'], node.get('children', []))]
    return keep

def record(path):
    cases = json.load(open(path))
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, 'in.json'), os.path.join(tmp, 'out.json')
        json.dump([{k: c[k] for k in ('name', 'available', 'tree')} for c in cases], open(src, 'w'))
        subprocess.run([ORACLE, src, dst], check=True)
        frames = {o['name']: o['frames'] for o in json.load(open(dst))}
    for c in cases:
        c['expect'] = strip(frames[c['name']], c['tree'])
    json.dump(cases, open(path, 'w'), indent=1)
    open(path, 'a').write('\n')

if __name__ == '__main__':
    for p in sys.argv[1:]:
        record(p)
