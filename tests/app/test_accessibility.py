#!/usr/bin/env python3
"""orvanti-client as a screen reader and a keyboard user meet it.

On a private X display (Xvfb) and session bus with the accessibility bus (at-spi-bus-launcher),
against the simulator:
  - with --registration: the client registers with the accessibility bus at every one of ten
    starts, half with the bus there first, half with the bus coming up after the client (a
    desktop session starting both at once);
  - every window (call, the list window on each list, the preferences on each pane, call
    forwarding and its message box) has no focusable control without a name, Tab reaches every
    control and leaves every table, and table cells read the text they show.
Keys are typed through the X server (xdotool), as a keyboard would; what has focus is read from
the accessibility bus, as a screen reader reads it.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get('ORVANTI_BUILD_BIN') or sys.exit('ORVANTI_BUILD_BIN is not set')
STARTS = 10
ISO_TIME = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d')


def wait_until(what, check, timeout=10.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(step)


class Session:
    """Display, session bus, keyring, simulator; every process started here is stopped by pid."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix='orvanti-a11y.')
        os.chmod(self.work, 0o700)
        self.pids = []
        home = os.path.join(self.work, 'home')
        env = os.environ.copy()
        for key in ('WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON', 'QT_ACCESSIBILITY',
                    'AT_SPI_BUS_ADDRESS', 'NO_AT_BRIDGE'):
            env.pop(key, None)
        env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(self.work, 'runtime'),
                   XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_DATA_HOME=os.path.join(home, '.local/share'),
                   XDG_STATE_HOME=os.path.join(home, '.local/state'), XDG_CACHE_HOME=os.path.join(home, '.cache'),
                   LANG='en_US.UTF-8', LANGUAGE='en', LC_ALL='C.UTF-8')
        self.env = env
        for d in (env['XDG_RUNTIME_DIR'], os.path.join(env['XDG_CONFIG_HOME'], 'orvanti'),
                  os.path.join(env['XDG_DATA_HOME'], 'contacts', 'Work')):
            os.makedirs(d, mode=0o700, exist_ok=True)
        os.environ.update(env)
        for key in ('WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON', 'QT_ACCESSIBILITY',
                    'AT_SPI_BUS_ADDRESS', 'NO_AT_BRIDGE'):
            os.environ.pop(key, None)

    def log(self, name):
        return open(os.path.join(self.work, name), 'ab')

    def start(self, name, argv, **kw):
        p = subprocess.Popen(argv, stdout=self.log(name), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             env=self.env, **kw)
        self.pids.append(p.pid)
        return p

    def stop(self, p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if p.pid in self.pids:
            self.pids.remove(p.pid)

    def up(self):
        r, w = os.pipe()
        self.start('xvfb.log', ['Xvfb', '-displayfd', str(w), '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                   pass_fds=(w,))
        os.close(w)
        display = b''
        while not display.endswith(b'\n'):
            chunk = os.read(r, 16)
            if not chunk:
                raise AssertionError('Xvfb did not start')
            display += chunk
        os.close(r)
        self.env['DISPLAY'] = os.environ['DISPLAY'] = ':' + display.decode().strip()
        out = subprocess.check_output(['dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1'],
                                      env=self.env).decode().split('\n')
        self.env['DBUS_SESSION_BUS_ADDRESS'] = os.environ['DBUS_SESSION_BUS_ADDRESS'] = out[0].strip()
        self.pids.append(int(out[1]))
        self.start('keyring.log', ['bash', '-c', 'echo -n a11y | exec gnome-keyring-daemon --foreground --unlock '
                                   '--components=secrets'])
        wait_until('the keyring', lambda: subprocess.call(
            ['dbus-send', '--session', '--dest=org.freedesktop.DBus', '--print-reply', '/org/freedesktop/DBus',
             'org.freedesktop.DBus.GetNameOwner', 'string:org.freedesktop.secrets'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0)

        conf = os.path.join(self.work, 'sim.conf')
        with open(conf, 'w') as f:
            f.write('[sim]\ndomain = localhost\nseed = 7\nhistory-months = 1\nstep-ms = 300\nconnected-ms = 60000\n'
                    'fax-step-ms = 300\n[user demo]\npassword = a11y-password\nname = Demo User\n'
                    'numbers = +4930555010\nphones = DESK-1, SOFT-1\n')
        self.ctl_socket = os.path.join(self.work, 'sim.ctl')
        self.sim = self.start('sim.log', [os.path.join(BIN, 'talimore-sim'), '--config', conf, '--control',
                                          self.ctl_socket])
        port = wait_until('the simulator', lambda: re.search(rb' xmpp=(\d+)', open(
            os.path.join(self.work, 'sim.log'), 'rb').read()))
        with open(os.path.join(self.env['XDG_CONFIG_HOME'], 'orvanti', 'client.conf'), 'w') as f:
            f.write('[General]\nUserName=demo\nServerName=localhost\nServerPort=%s\nAutoLogin=true\n'
                    'AutoStart=false\n' % port.group(1).decode())
        with open(os.path.join(self.env['XDG_DATA_HOME'], 'contacts', 'Work', 'anna.vcf'), 'w') as f:
            f.write('BEGIN:VCARD\nVERSION:3.0\nUID:a11y-anna\nN:Berger;Anna;;;\nFN:Anna Berger\n'
                    'ORG:Berger & Söhne KG\nTEL;TYPE=WORK:+49 30 123456\nEND:VCARD\n')
        subprocess.run([self.client_path(), '--password-stdin'], input=b'a11y-password\n', env=self.env, check=True)
        self.launcher = None

    def ctl(self, *args):
        return subprocess.run([os.path.join(BIN, 'talimore-sim'), 'ctl', '--control', self.ctl_socket] + list(args),
                              env=self.env, capture_output=True).stdout.decode()

    def client_path(self):
        return os.path.join(BIN, 'orvanti-client')

    def start_launcher(self):
        # As a desktop session starts it: the bus at once, its address on the root window.
        self.launcher = self.start('atspi.log', ['/usr/libexec/at-spi-bus-launcher', '--launch-immediately', '--a11y=1'])
        wait_until('the accessibility bus', lambda: subprocess.call(
            ['dbus-send', '--session', '--dest=org.a11y.Bus', '--print-reply', '/org/a11y/bus',
             'org.a11y.Bus.GetAddress'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0)
        # The registry runs from the start in a desktop session, as a screen reader needs it.
        registered_pids()

    @staticmethod
    def descendants(pid):
        children = {}
        for entry in os.listdir('/proc'):
            if entry.isdigit():
                try:
                    with open('/proc/%s/stat' % entry) as f:
                        parent = int(f.read().rsplit(')', 1)[1].split()[1])
                    children.setdefault(parent, []).append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        found, todo = [], [pid]
        while todo:
            for child in children.get(todo.pop(), []):
                found.append(child)
                todo.append(child)
        return found

    def stop_launcher(self):
        if self.launcher:
            # The bus it launched and the registry on that bus go with it.
            spawned = self.descendants(self.launcher.pid)
            self.stop(self.launcher)
            for pid in spawned:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            self.launcher = None
        # The launcher leaves its address on the root window; a client must not find a dead bus there.
        subprocess.call(['xprop', '-root', '-remove', 'AT_SPI_BUS'], env=self.env, stderr=subprocess.DEVNULL)

    def down(self):
        # The agent is the client's child process; it ends with the session bus and its socket
        # folder, and by pid where it still runs.
        for pid in self.agent_pids():
            self.pids.append(pid)
        for pid in reversed(self.pids):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(0.3)
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.call(['rm', '-rf', self.work])

    def agent_pids(self):
        """Processes that run with this session's home folder (the agent the client started)."""
        found = []
        for entry in os.listdir('/proc'):
            if not entry.isdigit() or int(entry) in self.pids:
                continue
            try:
                with open('/proc/%s/environ' % entry, 'rb') as f:
                    if ('HOME=' + self.env['HOME']).encode() + b'\0' in f.read():
                        found.append(int(entry))
            except OSError:
                pass
        return found


def registered_pids():
    """The process ids of the applications on the accessibility bus, from a fresh connection."""
    code = ('import pyatspi\n'
            'd = pyatspi.Registry.getDesktop(0)\n'
            'print(" ".join(str(a.get_process_id()) for a in d if a is not None))\n')
    done = subprocess.run([sys.executable, '-c', code], capture_output=True, timeout=20)
    if b'Error' in done.stderr and b'pyatspi' in done.stderr:
        raise SystemExit(done.stderr.decode())
    return {int(p) for p in done.stdout.decode().split()}


def check_registration(s):
    """Every start registers: half the starts with the bus there first, half with the bus after."""
    registered = 0
    for start in range(STARTS):
        bus_first = start % 2 == 0
        s.stop_launcher()
        if bus_first:
            s.start_launcher()
        client = s.start('client-%d.log' % start, [s.client_path()])
        wait_for_client_name(s)
        if not bus_first:
            s.start_launcher()
        try:
            wait_until('registration', lambda: client.pid in registered_pids(), timeout=6, step=0.3)
            registered += 1
        except AssertionError:
            print('start %d (%s): not registered' % (start + 1, 'bus first' if bus_first else 'bus later'))
        s.stop(client)
    print('registered in %d of %d starts' % (registered, STARTS))
    return registered == STARTS


class Screen:
    """The client's windows as the accessibility bus shows them."""

    def __init__(self, pid):
        import pyatspi
        self.at = pyatspi
        self.pid = pid
        self.app = wait_until('the client on the accessibility bus', self.find_app, timeout=15)
        # What has focus, as a screen reader learns it: from the focus events.
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.focus = None
        pyatspi.Registry.registerEventListener(self.focus_event, 'object:state-changed:focused')

    def focus_event(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.focus = event.source

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.context.pending():
                self.context.iteration(False)
            time.sleep(0.02)

    def owner(self, acc):
        """The control that has the focus when acc has it: a cell stands for its table or list."""
        parent = acc.parent
        if parent is not None and parent.getRoleName() in self.CONTAINERS:
            return parent
        return acc

    def find_app(self):
        for a in self.at.Registry.getDesktop(0):
            if a is not None and a.get_process_id() == self.pid:
                return a
        return None

    def window(self, title):
        def find():
            for w in self.app:
                if w is not None and re.fullmatch(title, w.name or '') and \
                        w.getState().contains(self.at.STATE_SHOWING):
                    return w
            return None
        return wait_until('the window ' + title, find)

    CONTAINERS = ('table', 'tree table', 'list', 'tree', 'list box')

    def walk(self, acc):
        """The window's objects, down to tables and lists but not into their cells."""
        yield acc
        if acc.getRoleName() in self.CONTAINERS:
            return
        for child in acc:
            if child is not None:
                yield from self.walk(child)

    def controls(self, win):
        """Shown, enabled controls that take focus: tables and lists count as controls too."""
        st = self.at
        found = []
        for acc in self.walk(win):
            s = acc.getState()
            role = acc.getRoleName()
            takes = s.contains(st.STATE_FOCUSABLE) or role in self.CONTAINERS
            # Not controls of their own: a label selectable by the mouse, the part of a control
            # that takes its focus (a key recorder's field), a combo box's list.
            parent = acc.parent
            part = parent is not None and (parent.getState().contains(st.STATE_FOCUSABLE) or
                                           parent.getRoleName() == 'combo box')
            if takes and role != 'label' and not part and s.contains(st.STATE_SENSITIVE) and self.shown(acc):
                found.append(acc)
        return found

    def focused(self, win):
        self.pump(0.05)
        return self.owner(self.focus) if self.focus is not None else None

    def shown(self, acc):
        """Showing, and so are all its ancestors (Qt marks a table on a hidden page as showing)."""
        while acc is not None and acc.getRoleName() not in ('frame', 'dialog', 'alert', 'window', 'application'):
            if not acc.getState().contains(self.at.STATE_SHOWING):
                return False
            acc = acc.parent
        return True

    @staticmethod
    def key(acc):
        return (acc.path, acc.getRoleName(), acc.name)

    @staticmethod
    def describe(acc):
        return '%s "%s"' % (acc.getRoleName(), acc.name) if acc is not None else '(nothing)'


def press(*keys):
    subprocess.run(['xdotool', 'key', '--clearmodifiers'] + list(keys), check=True)


def check_window(screen, win, what, problems, max_presses=45):
    """No unnamed control; Tab reaches every control and leaves every table."""
    controls = screen.controls(win)
    unnamed = [screen.describe(c) for c in controls if not (c.name or '').strip()]
    if unnamed:
        problems.append('%s: %d focusable controls without a name: %s' % (what, len(unnamed), ', '.join(unnamed)))
    wanted = {screen.key(c): c for c in controls}
    reached = set()
    path = []
    presses = min(max_presses, len(controls) + 3)
    for _ in range(presses):
        before = screen.focused(win)
        press('Tab')
        now = None
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            now = screen.focused(win)
            if now is not None and (before is None or screen.key(now) != screen.key(before)):
                break
        path.append(now)
        if now is not None:
            reached.add(screen.key(now))
    trapped = [screen.describe(a) for a, b in zip(path, path[1:]) if a is not None and b is not None
               and a.getRoleName() in screen.CONTAINERS and screen.key(a) == screen.key(b)]
    if trapped:
        problems.append('%s: Tab does not leave %s' % (what, ', '.join(sorted(set(trapped)))))
    # Tab stops once in a group of radio buttons (the arrow keys choose within it).
    groups = {screen.key(c.parent) for k, c in wanted.items() if k in reached and c.getRoleName() == 'radio button'}
    missing = [screen.describe(c) for k, c in wanted.items() if k not in reached and not (
        c.getRoleName() == 'radio button' and screen.key(c.parent) in groups)]
    if missing:
        problems.append('%s: Tab never reaches %s (path: %s)' % (what, ', '.join(missing),
                                                                  ' > '.join(screen.describe(p) for p in path)))
    return controls


def tab_until(screen, win, predicate, limit=30):
    for _ in range(limit):
        f = screen.focused(win)
        if f is not None and predicate(f):
            return f
        press('Tab')
        time.sleep(0.1)
    raise AssertionError('Tab never reached the control wanted; focus on ' + Screen.describe(screen.focused(win)))


def check_cells(screen, table, what, problems):
    """Cells read the text they show: no stored timestamp, and the time column has text."""
    t = table.queryTable()
    rows, columns = min(t.nRows, 5), t.nColumns
    if rows == 0:
        problems.append('%s: the table has no rows to read' % what)
        return
    for r in range(rows):
        texts = [(t.getAccessibleAt(r, c).name or '') for c in range(columns)]
        raw = [x for x in texts if ISO_TIME.search(x)]
        if raw:
            problems.append('%s: row %d reads stored values: %s' % (what, r, raw))
        if not texts[1].strip():
            problems.append('%s: row %d: the time column reads nothing' % (what, r))
        if not texts[0].strip():
            problems.append('%s: row %d: the state column reads nothing' % (what, r))


def show(s, window, title):
    """Opens the window and gives it the keyboard (there is no window manager to do that)."""
    subprocess.run([s.client_path(), '--show', window], env=s.env, check=True, timeout=20)
    wait_until('the window ' + title, lambda: subprocess.call(
        ['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title, 'windowfocus', '--sync'],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0, timeout=10, step=0.2)


def wait_for_client_name(s):
    wait_until('the client on the session bus', lambda: subprocess.call(
        ['dbus-send', '--session', '--dest=org.freedesktop.DBus', '--print-reply', '/org/freedesktop/DBus',
         'org.freedesktop.DBus.GetNameOwner', 'string:com.orvanti.Client'],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0)


def check_windows(s):
    # As in a desktop session: the bus is up before the client starts.
    s.stop_launcher()
    s.start_launcher()
    client = s.start('client-windows.log', [s.client_path()])
    wait_for_client_name(s)
    wait_until('registration', lambda: client.pid in registered_pids(), timeout=10, step=0.3)
    wait_until('the login', lambda: '"loggedIn":["' in s.ctl('dump', 'demo'), timeout=30, step=0.2)
    screen = Screen(client.pid)
    problems = []

    show(s, 'call', 'Call')
    win = screen.window('Call')
    check_window(screen, win, 'call window', problems)
    # Tab while the suggestions are shown reaches the Call button.
    field = tab_until(screen, win, lambda f: f.getRoleName() == 'text')
    press('B', 'e', 'r')
    time.sleep(0.5) # the suggestions show
    press('Tab')
    deadline = time.monotonic() + 3
    focus = screen.focused(win)
    while time.monotonic() < deadline and focus is not None and screen.key(focus) == screen.key(field):
        focus = screen.focused(win)
    if focus is None or focus.getRoleName() != 'push button':
        problems.append('call window: Tab with suggestions shown lands on %s' % screen.describe(focus))
    press('Escape')

    lists = {'CallsList': 'Calls', 'VoiceMailList': 'Voicemail', 'FaxList': 'Faxes', 'CallsListMissed': 'Missed'}
    for item, title in lists.items():
        show(s, 'list/' + item, 'Lists')
        win = screen.window('Lists')
        time.sleep(0.5)
        # The table is named after the list it shows.
        tables = [a for a in screen.walk(win) if a.getRoleName() == 'table' and a.name == title]
        if len(tables) != 1:
            problems.append('list window %s: %d tables named %s' % (item, len(tables), title))
            continue
        table = tables[0]
        wait_until('rows in ' + item, lambda: table.queryTable().nRows > 0, timeout=15)
        check_window(screen, win, 'list window ' + item, problems)
        check_cells(screen, table, 'list window ' + item, problems)

    show(s, 'preferences', 'Preferences')
    win = screen.window('Preferences')
    panes = [a for a in screen.walk(win) if a.getRoleName() == 'list' and screen.shown(a)][0]
    for index in range(panes.childCount):
        try:
            tab_until(screen, win, lambda f: screen.key(f) == screen.key(panes))
        except AssertionError as e:
            problems.append('preferences: the pane list: %s' % e)
            break
        if index:
            press('Down')
            time.sleep(0.3)
        name = panes.getChildAtIndex(index).name
        check_window(screen, win, 'preferences ' + name, problems)
    press('Escape')

    show(s, 'redirect', 'Call Forwarding')
    win = screen.window('Call Forwarding')
    time.sleep(1.0)
    check_window(screen, win, 'call forwarding', problems)
    press('Escape')
    # A message box: the offer to install what the client needs, shown at its start here.
    box = wait_until('a message box', lambda: next(
        (w for w in screen.app if w is not None and w.getRoleName() in ('dialog', 'alert') and
         w.getState().contains(screen.at.STATE_SHOWING)), None), timeout=10, step=0.3)
    subprocess.call(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % re.escape(box.name), 'windowfocus',
                     '--sync'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check_window(screen, box, 'message box', problems)
    s.stop(client)
    return problems


def main():
    s = Session()
    ok = True
    try:
        s.up()
        started = time.monotonic()
        problems = check_windows(s)
        print('windows: %.1f s' % (time.monotonic() - started))
        for p in problems:
            print('FAIL: ' + p)
        ok = not problems
        started = time.monotonic()
        if '--registration' in sys.argv and not check_registration(s):
            ok = False
        print('registration: %.1f s' % (time.monotonic() - started))
    finally:
        s.down()
    print('PASS' if ok else 'FAIL')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
