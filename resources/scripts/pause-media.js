// Orvanti event script: pauses your music and videos while you are on the phone.
//
// When a call is connected, every media player that is playing (any player that speaks the
// MPRIS interface: Spotify, VLC, Rhythmbox, browsers, ...) is paused; when the call ends,
// the players this script paused play again. Uses dbus-send, which every desktop has.
//
// Install: copy this file to ~/.local/share/orvanti/MonitorScripts/

var paused = {}; // call id -> names of the players this script paused

function dbus(args) {
    return client.run("dbus-send", ["--session", "--print-reply"].concat(args));
}

function playingPlayers() {
    var names = dbus(["--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"]);
    var players = names.stdout.match(/org\.mpris\.MediaPlayer2\.[A-Za-z0-9_.\-]+/g) || [];
    return players.filter(function (player) {
        var status = dbus(["--dest=" + player, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
            "string:org.mpris.MediaPlayer2.Player", "string:PlaybackStatus"]);
        return /"Playing"/.test(status.stdout);
    });
}

function RYPCommunicationCallService(from, given) {
    var id = given.RYPConnectionState.id;
    if (given.connected === 1 && !paused[id]) {
        paused[id] = playingPlayers();
        paused[id].forEach(function (player) {
            dbus(["--dest=" + player, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Pause"]);
        });
    } else if (given.connected === 2 && paused[id]) {
        paused[id].forEach(function (player) {
            dbus(["--dest=" + player, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Play"]);
        });
        delete paused[id];
    }
}
