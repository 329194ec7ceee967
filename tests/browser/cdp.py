"""A headless Chromium driven over the Chrome DevTools Protocol through a pipe.

Chromium started with --remote-debugging-pipe reads protocol messages on its file descriptor 3
and writes its own on 4, each a JSON text ended by a NUL byte. Nothing but the Python standard
library is needed, no port is opened, and parallel tests do not meet.
"""

import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


def find_chromium():
    """The Chromium to run: $MCSIM_CHROMIUM, else chromium on the PATH (Debian's package)."""
    path = os.environ.get('MCSIM_CHROMIUM') or shutil.which('chromium')
    return path if path and os.access(path, os.X_OK) else None


class Browser:
    """One headless Chromium with a temporary profile; close() ends it."""

    def __init__(self, executable, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix='mcsim-chromium-')
        to_browser_r, self._w = os.pipe()
        self._r, from_browser_w = os.pipe()

        def child_fds():
            # The pipe ends become the child's descriptors 3 and 4 (inheritable after dup2).
            a = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            b = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [executable, '--headless', '--remote-debugging-pipe',
                '--user-data-dir=' + self.profile, '--no-first-run', '--no-default-browser-check',
                '--disable-gpu', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage',
                '--mute-audio', '--hide-scrollbars', '--force-color-profile=srgb']
        if os.geteuid() == 0:
            args.append('--no-sandbox')  # Chromium refuses to run as root with its sandbox
        args.append('about:blank')
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, close_fds=False,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b''
        self._next_id = 0
        self.events = []

    def _read(self, deadline):
        while b'\0' not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError('Chromium did not answer in time')
            ready, _, _ = select.select([self._r], [], [], left)
            if ready:
                chunk = os.read(self._r, 1 << 20)
                if not chunk:
                    raise RuntimeError('Chromium closed its pipe (did it start?)')
                self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b'\0')
        return json.loads(message)

    def send(self, method, params=None, session=None):
        """Sends one command and returns its result; events that come first are kept."""
        self._next_id += 1
        message = {'id': self._next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self._w, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._read(deadline)
            if answer.get('id') == self._next_id:
                if 'error' in answer:
                    raise RuntimeError(method + ': ' + json.dumps(answer['error']))
                return answer.get('result', {})
            self.events.append(answer)

    def wait_for(self, method):
        """Waits for the event `method` (one already received counts) and returns it."""
        for i, event in enumerate(self.events):
            if event.get('method') == method:
                return self.events.pop(i)
        deadline = time.monotonic() + self.timeout
        while True:
            event = self._read(deadline)
            if event.get('method') == method:
                return event
            self.events.append(event)

    def close(self):
        try:
            self.send('Browser.close')
            self.proc.wait(10)
        except Exception:  # noqa: BLE001 - a browser that does not answer is ended
            self.proc.kill()
            self.proc.wait()
        os.close(self._r)
        os.close(self._w)
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """A tab of `browser`, its console, errors and requests recorded from the start."""

    def __init__(self, browser, width, height):
        self.browser = browser
        target = browser.send('Target.createTarget', {'url': 'about:blank'})
        self.session = browser.send('Target.attachToTarget',
                                    {'targetId': target['targetId'], 'flatten': True})['sessionId']
        for domain in ('Runtime', 'Log', 'Network', 'Page'):
            self.send(domain + '.enable')
        self.resize(width, height)

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def resize(self, width, height):
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1,
                   'mobile': width < 600})

    def open(self, url):
        self.send('Page.navigate', {'url': url})
        self.browser.wait_for('Page.loadEventFired')

    def evaluate(self, expression):
        """The value of `expression` (a promise is awaited); raises on an exception."""
        result = self.send('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True})
        if 'exceptionDetails' in result:
            raise RuntimeError('page script failed: ' + json.dumps(result['exceptionDetails']))
        return result['result'].get('value')

    def screenshot(self, path, height=None):
        """A PNG of the page from its top: `height` CSS pixels of it (at most the page's
        height), or the viewport when None."""
        params = {'format': 'png'}
        if height:
            size = self.send('Page.getLayoutMetrics')['cssContentSize']
            params['captureBeyondViewport'] = True
            params['clip'] = {'x': 0, 'y': 0, 'width': size['width'],
                              'height': min(size['height'], height), 'scale': 1}
        data = self.send('Page.captureScreenshot', params)['data']
        with open(path, 'wb') as out:
            out.write(base64.b64decode(data))

    def problems(self, page_url):
        """Console errors and warnings, exceptions, browser log errors, and every request for
        anything but the page itself, as sentences."""
        found = []
        for event in self.browser.events:
            if event.get('sessionId') != self.session:
                continue
            method, params = event.get('method'), event.get('params', {})
            if method == 'Runtime.consoleAPICalled' and params.get('type') in (
                    'error', 'warning', 'assert'):
                text = ' '.join(str(a.get('value', a.get('description', '')))
                                for a in params.get('args', []))
                found.append('console %s: %s' % (params['type'], text))
            elif method == 'Runtime.exceptionThrown':
                details = params.get('exceptionDetails', {})
                found.append('exception: %s' % details.get('exception', {}).get(
                    'description', details.get('text')))
            elif method == 'Log.entryAdded' and params['entry'].get('level') == 'error':
                found.append('browser error: %s' % params['entry'].get('text'))
            elif method == 'Network.requestWillBeSent':
                url = params['request']['url']
                if url != page_url and not url.startswith('data:'):
                    found.append('network request: %s' % url)
        return found
