// Orvanti event script: "screen pop" - opens your CRM or any web page for an incoming caller.
//
// When a call comes in, your web browser opens ADDRESS with {number} replaced by the
// caller's number, so the customer's record is on screen before you answer.
//
// Install: copy this file to ~/.local/share/orvanti/MonitorScripts/ and set
// ADDRESS to your CRM's search address.

var ADDRESS = "https://crm.example.com/contacts/search?phone={number}";

var opened = {}; // call ids already shown

function RYPCommunicationCallService(from, given) {
    var id = given.RYPConnectionState.id;
    if (given.connected === 2) {
        delete opened[id];
        return;
    }
    if (!given.incoming || given.connected !== 0 || !from || opened[id])
        return;
    opened[id] = true;
    // The number comes from outside: always encode it into the address.
    client.openUrl(ADDRESS.replace("{number}", encodeURIComponent(from)));
}
