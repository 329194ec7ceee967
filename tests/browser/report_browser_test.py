#!/usr/bin/env python3
"""The HTML reports in a real browser (headless Chromium):

    report_browser_test.py fit|sim --mcsim BIN --examples DIR --out DIR

writes the report of a bundled example (mcsim fit of examples/data/sales.csv, mcsim simulate
of examples/plans/profit_plan.xml) into --out, opens it and checks that it loads with no
console error or warning and no network request and that every chart container holds a drawn
chart of non-zero size (the command writes the tables; tests/host/mcsim_fit_test.cpp checks
their numbers); it writes screenshots (the top of the page at 1280 px, OUT/KIND_report.png, and
at 390 px, OUT/KIND_report_phone.png) and prints the times.

Exit status 0 passed, 1 failed, 77 skipped: no Chromium on this machine (scripts/install-deps.sh
installs it).
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SKIP = 77
#: CSS pixels of the desktop screenshot, from the top of the page.
SCREENSHOT_HEIGHT = 4000
#: Scrolls to the first chart and resolves once the page has drawn a few frames (the charts
#: follow a new width).
SETTLE_JS = ("document.querySelector('div.chart').scrollIntoView(); "
             "new Promise(function (r) { var n = 0; (function f() { "
             "if (++n > 3) { setTimeout(r, 50); } else { requestAnimationFrame(f); } })(); })")


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
        return ok


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError('%s failed (%d): %s' % (' '.join(args), result.returncode,
                                                   result.stderr))


def write_example(kind, mcsim, examples, out):
    """Writes the example's report into `out` and returns its path. The fit
    report is of examples/data/sales.csv, the simulation report of examples/plans/profit_plan.xml
    (a continuous and a categorical target, a stop criterion), which keeps its charts few."""
    if kind == 'fit':
        data = os.path.join(examples, 'data', 'sales.csv')
        report = os.path.join(out, 'fit_report.html')
        run([mcsim, 'fit', data, '--crosstabs', '--threads', '2', '--report', report])
        return report
    plan = os.path.join(examples, 'plans', 'profit_plan.xml')
    report = os.path.join(out, 'sim_report.html')
    run([mcsim, 'simulate', plan, '--cases', '20000', '--threads', '2', '--tornado-delta', '1',
         '--variance', '--report', report])
    return report


OPEN_ALL_JS = "document.querySelectorAll('details').forEach(function (d) { d.open = true; })"

CHARTS_JS = """
window.mcsimReport.renderAll().then(function () {
  return Array.from(document.querySelectorAll('div.chart')).map(function (el) {
    var svg = el.querySelector('svg');
    var box = svg ? svg.getBoundingClientRect() : {width: 0, height: 0};
    var marks = svg ? svg.querySelectorAll('path, rect, line, circle, text').length : 0;
    return {label: el.getAttribute('aria-label'), drawn: el.classList.contains('drawn'),
            width: box.width, height: box.height, marks: marks};
  });
})
"""


def check_page(report, kind, out, chromium):
    failures = Failures()
    url = 'file://' + os.path.abspath(report)
    browser = cdp.Browser(chromium)
    try:
        start = time.monotonic()
        page = cdp.Page(browser, 1280, 900)
        page.open(url)
        loaded = time.monotonic()
        page.evaluate(OPEN_ALL_JS)
        charts = page.evaluate(CHARTS_JS)
        drawn = time.monotonic()
        failures.check(len(charts) > 0, 'the report has no chart')
        for c in charts:
            failures.check(c['drawn'] and c['width'] > 0 and c['height'] > 0 and c['marks'] > 0,
                           'chart not drawn: %s (%s)' % (c['label'], c))
        # The top of the page at 1280 px (a whole page of tall reports takes seconds to
        # capture), then at a phone's width once the charts have followed the new width.
        name = os.path.join(out, kind + '_report')
        page.screenshot(name + '.png', height=SCREENSHOT_HEIGHT)
        page.resize(390, 844)
        page.evaluate(SETTLE_JS)
        page.screenshot(name + '_phone.png')
        for problem in page.problems(url):
            failures.check(False, problem)
        print('%s: %s, %.1f MB, loaded in %.2f s, %d charts drawn in %.2f s; screenshot %s.png'
              % (kind, report, os.path.getsize(report) / 1e6, loaded - start, len(charts),
                 drawn - loaded, name))
    finally:
        browser.close()
    return failures.items


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('what', choices=('fit', 'sim'))
    parser.add_argument('--mcsim')
    parser.add_argument('--examples')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    chromium = cdp.find_chromium()
    if not chromium:
        print('SKIPPED: no Chromium found (install the Debian package chromium, as '
              'scripts/install-deps.sh does, or set MCSIM_CHROMIUM)')
        return SKIP
    os.makedirs(args.out, exist_ok=True)
    report = write_example(args.what, args.mcsim, args.examples, args.out)
    failures = check_page(report, args.what, args.out, chromium)
    for f in failures:
        print('FAILED: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
