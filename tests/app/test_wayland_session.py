#!/usr/bin/env python3
"""orvanti-client on a Wayland desktop, as a user of sway meets it.

A headless sway (pixman renderer, no input devices), mako as the notification server (no
time-out), waybar with its tray as the StatusNotifierItem host, a keyring and the simulator,
all on a session bus of their own; the client runs with QT_QPA_PLATFORM=wayland. Checked:
  - the status item is registered with the tray (RegisteredStatusNotifierItems) and has the tray
    show its menu (ItemIsMenu, the menu exported over com.canonical.dbusmenu, an item picked there
    works): a program's own menu would be laid out as an ordinary window on Wayland;
  - a ring shows a notification whose title and body follow the call (incoming, connected,
    missed, ended) and whose actions work (makoctl invoke: reject, hang up, call back);
  - every window opens, and closes when the compositor asks (swaymsg kill);
  - --show of a window that is open behind another one brings it to the front.
sway refuses to run as root: started as root, the test runs as an account of its own.
"""
import json
import os
import pwd
import re
import signal
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get('ORVANTI_BUILD_BIN') or sys.exit('ORVANTI_BUILD_BIN is not set')
ACCOUNT = 'orvantiwayland'
CALLER = '+4930123456'  # Anna Berger's card
PASSWORD = 'wayland-password'
# The windows --show opens and the titles the compositor sees.
WINDOWS = [('call', 'Call'), ('redirect', 'Call Forwarding'), ('preferences', 'Preferences'), ('list', 'Lists')]


def wait_until(what, check, timeout=10.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(step)


def outer():
    """Runs the session as a user that is not root, on a bus of its own."""
    work = tempfile.mkdtemp(prefix='orvanti-wayland.')
    env = {'PATH': '/usr/local/bin:/usr/bin:/bin', 'ORVANTI_BUILD_BIN': BIN, 'LANG': 'C.UTF-8',
           'LC_ALL': 'C.UTF-8', 'LANGUAGE': 'en'}
    python = os.environ.get('ORVANTI_PYTHON3', '/usr/bin/python3')
    command = ['dbus-run-session', '--', python, os.path.abspath(__file__), '--inner', work]
    if os.geteuid() == 0:
        try:
            account = pwd.getpwnam(ACCOUNT)
        except KeyError:
            # Another run may make it at the same moment: what counts is that it exists afterwards.
            subprocess.call(['useradd', '--create-home', '--shell', '/usr/sbin/nologin', '--comment',
                             'Orvanti Wayland test', ACCOUNT])
            account = pwd.getpwnam(ACCOUNT)
        os.chown(work, account.pw_uid, account.pw_gid)
        command = ['setpriv', '--reuid=%d' % account.pw_uid, '--regid=%d' % account.pw_gid, '--init-groups',
                   'env', '-i'] + ['%s=%s' % kv for kv in env.items()] + command
    else:
        env = dict(os.environ, **env)
    try:
        return subprocess.call(command, env=env, timeout=150)
    finally:
        subprocess.call(['rm', '-rf', work])


class Session:
    """sway, mako, waybar, keyring, simulator and client; every process is stopped by pid."""

    def __init__(self, work):
        self.work = work
        self.procs = []
        home = os.path.join(work, 'home')
        env = dict(os.environ)
        for key in ('DISPLAY', 'WAYLAND_DISPLAY', 'SWAYSOCK', 'QT_QPA_PLATFORM', 'XDG_ACTIVATION_TOKEN'):
            env.pop(key, None)
        env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(work, 'runtime'),
                   XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_DATA_HOME=os.path.join(home, '.local/share'),
                   XDG_STATE_HOME=os.path.join(home, '.local/state'), XDG_CACHE_HOME=os.path.join(home, '.cache'),
                   NO_AT_BRIDGE='1')
        for d in (env['XDG_RUNTIME_DIR'], os.path.join(env['XDG_CONFIG_HOME'], 'orvanti'),
                  os.path.join(env['XDG_DATA_HOME'], 'contacts', 'Work')):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.env = env
        self.client = None

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self, log, argv, env=None):
        p = subprocess.Popen(argv, stdout=open(self.path(log), 'ab'), stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, env=env or self.env, start_new_session=True)
        self.procs.append(p)
        return p

    def run(self, argv, **kw):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=20, **kw)

    def bus_owner(self, name):
        done = self.run(['dbus-send', '--session', '--dest=org.freedesktop.DBus', '--print-reply',
                         '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetNameOwner', 'string:' + name])
        m = re.search(r'string "([^"]+)"', done.stdout.decode())
        return m.group(1) if done.returncode == 0 and m else None

    def bus_pid(self, name):
        done = self.run(['dbus-send', '--session', '--dest=org.freedesktop.DBus', '--print-reply',
                         '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
                         'string:' + name])
        m = re.search(r'uint32 (\d+)', done.stdout.decode())
        return int(m.group(1)) if done.returncode == 0 and m else None

    def up(self):
        runtime = self.env['XDG_RUNTIME_DIR']
        with open(self.path('sway.conf'), 'w') as f:
            # Activation requests focus the window (the default only marks it urgent).
            f.write('xwayland disable\noutput HEADLESS-1 resolution 1280x800 position 0 0\n'
                    'focus_on_window_activation focus\n')
        sway_env = dict(self.env, WLR_BACKENDS='headless', WLR_LIBINPUT_NO_DEVICES='1', WLR_RENDERER='pixman')
        self.sway = self.start('sway.log', ['sway', '-c', self.path('sway.conf')], env=sway_env)

        def sockets():
            names = os.listdir(runtime)
            ipc = [n for n in names if n.startswith('sway-ipc.') and n.endswith('.sock')]
            wl = [n for n in names if re.fullmatch(r'wayland-\d+', n)]
            return (ipc[0], wl[0]) if ipc and wl else None
        ipc, display = wait_until('sway', sockets)
        self.env.update(SWAYSOCK=os.path.join(runtime, ipc), WAYLAND_DISPLAY=display)
        wait_until('sway to answer', lambda: self.run(['swaymsg', '-t', 'get_outputs']).returncode == 0)

        self.start('keyring.log', ['bash', '-c', 'echo -n wayland | exec gnome-keyring-daemon --foreground --unlock '
                                   '--components=secrets'])
        self.mako = self.start('mako.log', ['mako', '--default-timeout', '0', '--ignore-timeout', '1'])
        # Apart from sway: waybar started by sway's bar command crashes; it finds sway by SWAYSOCK.
        with open(self.path('waybar.json'), 'w') as f:
            json.dump({'layer': 'top', 'position': 'top', 'height': 28, 'modules-left': ['sway/workspaces'],
                       'modules-right': ['tray'], 'tray': {'icon-size': 20, 'spacing': 6}}, f)
        self.start('waybar.log', ['waybar', '-c', self.path('waybar.json')])
        for name in ('org.freedesktop.secrets', 'org.freedesktop.Notifications', 'org.kde.StatusNotifierWatcher'):
            wait_until(name, lambda: self.bus_owner(name))
        wait_until('the tray host', lambda: 'true' in self.watcher('IsStatusNotifierHostRegistered'))

        conf = self.path('sim.conf')
        with open(conf, 'w') as f:
            f.write('[sim]\ndomain = localhost\nseed = 11\nhistory-months = 1\nstep-ms = 200\nconnected-ms = 60000\n'
                    '[user demo]\npassword = %s\nname = Demo User\nnumbers = +4930555010\n'
                    'phones = DESK-1, SOFT-1\n' % PASSWORD)
        self.ctl_socket = self.path('sim.ctl')
        self.start('sim.log', [os.path.join(BIN, 'talimore-sim'), '--config', conf, '--control', self.ctl_socket])
        port = wait_until('the simulator', lambda: re.search(rb' xmpp=(\d+)', open(self.path('sim.log'), 'rb').read()))
        with open(os.path.join(self.env['XDG_CONFIG_HOME'], 'orvanti', 'client.conf'), 'w') as f:
            f.write('[General]\nUserName=demo\nServerName=localhost\nServerPort=%s\nAutoLogin=true\n'
                    'AutoStart=false\nInstallQuestionAnswered=true\n' % port.group(1).decode())
        with open(os.path.join(self.env['XDG_DATA_HOME'], 'contacts', 'Work', 'anna.vcf'), 'w') as f:
            f.write('BEGIN:VCARD\nVERSION:3.0\nUID:wayland-anna\nN:Berger;Anna;;;\nFN:Anna Berger\n'
                    'TEL;TYPE=WORK:+49 30 123456\nEND:VCARD\n')
        self.env['QT_QPA_PLATFORM'] = 'wayland'
        subprocess.run([self.client_path(), '--password-stdin'], input=(PASSWORD + '\n').encode(), env=self.env,
                       check=True, timeout=20)
        self.client = self.start('client.log', [self.client_path()])
        wait_until('the client on the session bus', lambda: self.bus_owner('com.orvanti.Client'), timeout=20)
        wait_until('the login', lambda: '"loggedIn":["' in self.ctl('dump', 'demo'), timeout=30)

    def client_path(self):
        return os.path.join(BIN, 'orvanti-client')

    def ctl(self, *args):
        return self.run([os.path.join(BIN, 'talimore-sim'), 'ctl', '--control', self.ctl_socket] +
                        list(args)).stdout.decode()

    def watcher(self, prop):
        return self.run(['dbus-send', '--session', '--print-reply', '--dest=org.kde.StatusNotifierWatcher',
                         '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get',
                         'string:org.kde.StatusNotifierWatcher', 'string:' + prop]).stdout.decode()

    def show(self, window):
        self.run([self.client_path(), '--show', window], check=True)

    def alive(self):
        return self.client.poll() is None

    def down(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        deadline = time.monotonic() + 5
        for p in self.procs:
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
        # The agent the client started ends with the client's session; whatever of it is left
        # runs with this session's home folder.
        for pid in session_pids(self.env['HOME']):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def session_pids(home):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open('/proc/%s/environ' % entry, 'rb') as f:
                if ('HOME=' + home).encode() + b'\0' in f.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


# --- the compositor's view ---

def views(s):
    """The toplevel windows sway shows: (name, app_id, focused, pid)."""
    tree = json.loads(s.run(['swaymsg', '-t', 'get_tree', '--raw']).stdout)
    found = []

    def walk(node):
        if node.get('type') in ('con', 'floating_con') and node.get('pid'):
            found.append((node.get('name') or '', node.get('app_id'), node.get('focused'), node.get('pid')))
        for child in node.get('nodes', []) + node.get('floating_nodes', []):
            walk(child)
    walk(tree)
    return found


def view(s, title):
    return next((v for v in views(s) if v[0] == title), None)


def focused(s):
    return next((v[0] for v in views(s) if v[2]), None)


# --- notifications as mako holds them ---

def notifications(s):
    done = s.run(['makoctl', 'list'])
    found = []
    for n in json.loads(done.stdout or b'{"data": [[]]}')['data'][0]:
        found.append({key: value['data'] for key, value in n.items()})
    return [n for n in found if n.get('app-name') == 'Orvanti Client']


def notification(s, predicate, what, timeout=10):
    return wait_until(what, lambda: next((n for n in notifications(s) if predicate(n)), None), timeout=timeout)


def calls(s):
    return json.loads(s.ctl('dump', 'demo') or '{}')['users']['demo']['calls']


# --- checks ---

def check_tray(s, problems):
    """The item is registered, and the tray shows its menu itself (the program could only show a window)."""
    items = s.watcher('RegisteredStatusNotifierItems')
    service = next((name for name in re.findall(r'string "([^"/]+)/', items) if s.bus_pid(name) == s.client.pid), None)
    if not service:
        problems.append('tray: the client is not among the registered items: %s' % items.strip())
        return

    def item(prop):
        done = s.run(['busctl', '--user', 'get-property', service, '/StatusNotifierItem', 'org.kde.StatusNotifierItem',
                      prop])
        return done.stdout.decode().strip()
    if item('ItemIsMenu') != 'b true':
        problems.append('tray: the item does not ask the tray to show its menu (ItemIsMenu: %s)' % item('ItemIsMenu'))
    menu = re.fullmatch(r'o "(.+)"', item('Menu'))
    if not menu:
        problems.append('tray: the item exports no menu (Menu: %s)' % item('Menu'))
        return

    def dbusmenu(*args):
        done = s.run(['busctl', '--user', '--json=short', 'call', service, menu.group(1), 'com.canonical.dbusmenu'] +
                     list(args))
        return json.loads(done.stdout or b'null')
    # As a tray opens the menu and the user picks Preferences.
    dbusmenu('AboutToShow', 'i', '0')
    layout = dbusmenu('GetLayout', 'iias', '--', '0', '-1', '0')
    entries = {child['data'][1].get('label', {}).get('data'): child['data'][0]
               for child in (layout['data'][1][2] if layout else [])}
    if 'Preferences…' not in entries or 'Quit Orvanti Client' not in entries:
        problems.append('tray: the exported menu lacks the status menu\'s items: %s' % sorted(map(str, entries)))
        return
    dbusmenu('Event', 'isvu', str(entries['Preferences…']), 'clicked', 'i', '0', '0')
    try:
        wait_until('the preferences from the tray menu', lambda: view(s, 'Preferences'))
        s.run(['swaymsg', '[title="^Preferences$"] kill'])
        wait_until('the preferences to close', lambda: not view(s, 'Preferences'))
    except AssertionError as e:
        problems.append('tray: %s (windows: %s)' % (e, views(s)))


def check_ring(s, problems):
    def ours(summary):
        return lambda n: n.get('summary', '').startswith(summary) and 'Anna Berger' in n.get('body', '')

    # Rejected while it rings.
    s.ctl('ring', 'demo', CALLER, '--outcome', 'wait')
    n = notification(s, ours('Incoming Call'), 'the incoming call notification')
    if 'reject' not in n.get('actions', {}):
        problems.append('ring: the incoming call offers %s, no reject' % n.get('actions'))
    try:
        wait_until('the call ringing', lambda: any(c.get('state') in ('INCOMING', 'RINGING') for c in calls(s)))
    except AssertionError as e:
        problems.append('ring: %s; calls: %s' % (e, calls(s)))
        return
    s.run(['makoctl', 'invoke', '-n', str(n['id']), 'reject'], check=True)
    try:
        wait_until('the call rejected', lambda: not any(c.get('state') in ('INCOMING', 'RINGING') for c in calls(s)))
    except AssertionError:
        problems.append('ring: reject did not end the call: %s' % calls(s))

    # Answered: the title says so; hang up ends it.
    for n in notifications(s):
        s.run(['makoctl', 'dismiss', '-n', str(n['id'])])
    s.ctl('ring', 'demo', CALLER, '--outcome', 'answer')
    try:
        n = notification(s, ours('Connected'), 'the connected call notification', timeout=15)
        wait_until('the call connected', lambda: any(c['state'] == 'CONNECTED' for c in calls(s)))
        s.run(['makoctl', 'invoke', '-n', str(n['id']), 'hangup'], check=True)
        wait_until('the call hung up', lambda: not any(c.get('state') == 'CONNECTED' for c in calls(s)))
    except AssertionError as e:
        problems.append('answered call: %s; notifications: %s; calls: %s' % (e, notifications(s), calls(s)))

    # Missed: the caller is named and Call Back dials the number.
    for n in notifications(s):
        s.run(['makoctl', 'dismiss', '-n', str(n['id'])])
    s.ctl('ring', 'demo', CALLER, '--outcome', 'missed')
    try:
        n = notification(s, ours('Missed Call'), 'the missed call notification', timeout=15)
        s.run(['makoctl', 'invoke', '-n', str(n['id']), 'recall'], check=True)
        call = wait_until('the call back', lambda: next((c for c in calls(s) if not c['inbound'] and
                                                         c['calledNumber'].endswith('30123456')), None))
        # The other party hangs up: the notification says the call is over and offers to redial.
        notification(s, lambda n: ours('Connected')(n) and 'hangup' in n.get('actions', {}), 'the call back connected')
        s.ctl('hangup', call['id'])
        notification(s, lambda n: ours('Call Ended')(n) and 'repeat' in n.get('actions', {}), 'the call back ended')
    except AssertionError as e:
        problems.append('missed call: %s; notifications: %s; calls: %s' % (e, notifications(s), calls(s)))


def check_windows(s, problems):
    for name, title in WINDOWS:
        s.show(name)
        try:
            wait_until('the window ' + title, lambda: view(s, title))
        except AssertionError:
            problems.append('%s: no window "%s" (windows: %s)' % (name, title, views(s)))
            continue
        s.run(['swaymsg', '[title="^%s$"] kill' % re.escape(title)], check=True)
        try:
            wait_until('the window %s to close' % title, lambda: not view(s, title), timeout=5)
        except AssertionError:
            problems.append('%s: the window "%s" stays open when the compositor closes it' % (name, title))
            s.run(['swaymsg', '[title="^%s$"] kill' % re.escape(title)])
        if not s.alive():
            problems.append('%s: the client ended with the window' % name)
            return


def check_raise(s, problems):
    """--show of a window open behind another one focuses it (XDG activation)."""
    s.show('preferences')
    wait_until('the preferences', lambda: focused(s) == 'Preferences')
    s.show('call')
    wait_until('the call window', lambda: focused(s) == 'Call')
    s.show('preferences')
    try:
        wait_until('the preferences in front', lambda: focused(s) == 'Preferences', timeout=5)
    except AssertionError:
        problems.append('--show preferences leaves the focus on "%s"' % focused(s))
    log = open(s.path('client.log'), errors='replace').read()
    if 'does not support QWindow::requestActivate' in log:
        problems.append('the client asks Qt for an activation Wayland does not offer')
    for title in ('Preferences', 'Call'):
        s.run(['swaymsg', '[title="^%s$"] kill' % title])


def inner(work):
    s = Session(work)
    problems = []
    try:
        s.up()
        for check in (check_tray, check_ring, check_windows, check_raise):
            started = time.monotonic()
            check(s, problems)
            print('%s: %.1f s' % (check.__name__, time.monotonic() - started))
            if not s.alive():
                problems.append('the client ended during %s' % check.__name__)
                break
    except Exception:
        for log in ('sway.log', 'waybar.log', 'mako.log', 'client.log'):
            if os.path.exists(s.path(log)):
                print('--- %s (end)\n%s' % (log, open(s.path(log), errors='replace').read()[-3000:]))
        raise
    finally:
        s.down()
    for p in problems:
        print('FAIL ' + p)
    if problems:
        print('--- client.log (end)\n' + open(s.path('client.log'), errors='replace').read()[-4000:])
    print('%d problems' % len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == '--inner':
        sys.exit(inner(sys.argv[2]))
    sys.exit(outer())
