// Orvanti event script: keeps a record of every finished call.
//
// Appends one line per call to "Orvanti calls.csv" in your documents folder when the call
// ends: date and time, direction, the other party's number and name, and the call's last
// state. Open the file in any spreadsheet program.
//
// Install: copy this file to ~/.local/share/orvanti/MonitorScripts/

var FILE_NAME = "Orvanti calls.csv";

// Quotes a value for CSV: inside double quotes, with double quotes doubled.
function csv(value) {
    var text = value === undefined || value === null ? "" : String(value);
    return '"' + text.replace(/"/g, '""') + '"';
}

function RYPCommunicationCallService(from, given) {
    if (given.connected !== 2)
        return; // still ringing or talking
    var call = given.RYPConnectionState;
    var path = client.documentsFolder() + "/" + FILE_NAME;
    var name = given.incoming ? call.callerName : call.CalledName;
    var when = call.timestamp instanceof Date ? call.timestamp.toISOString() : "";
    var line = [when, given.incoming ? "incoming" : "outgoing", from, name, call.state].map(csv).join(",");
    client.appendToFile(path, line + "\n");
}
