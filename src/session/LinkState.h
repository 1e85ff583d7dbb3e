#pragma once
// Where the meter link stands. The Connect button's caption shows the connection, the link
// indicator's colour the link state.

namespace orven::session {

// What last happened on the link.
enum class LinkState {
  NeverConnected,  // black: no Connect yet
  Closed,          // grey: closed by DisConnect
  Answered,        // green: just opened, or a byte arrived since the last request was handled
  Waiting,         // red: a request was handled and nothing has arrived since, or an open failed
};

// Whether the next click on the Connect button opens ("Connect") or closes ("DisConnect").
enum class Connection {
  Closed,      // "Connect"
  Open,        // "DisConnect"
  OpenFailed,  // "DisConnect": the next click returns to Closed
  Lost,        // "DisConnect": the open device failed (unplugged); its path is tried again
};

}  // namespace orven::session
