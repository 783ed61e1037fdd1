#pragma once

#include <QString>

namespace solvane {

// Small stateless network functions for callers outside the segmented
// download. They block the calling thread, share no state, never retry and
// never log; callers handle the failures.

// Connection state flags, as the connection report names them.
enum ConnectionFlag : unsigned {
  INTERNET_CONNECTION_MODEM = 1,
  INTERNET_CONNECTION_LAN = 2,
  INTERNET_CONNECTION_PROXY = 4,
  INTERNET_CONNECTION_MODEM_BUSY = 8,
};

// "Not Connected", "Modem", "LAN", "Proxy", "Modem Busy" or empty: the first
// flag set, in that order. Never throws.
QString GetConnectionKind();
// The text for a connection state; GetConnectionKind reads the state from the
// network interfaces (a ppp or wwan interface is a modem, any other running
// interface with an address a LAN) and the proxy variables.
QString ConnectionKindText(bool connected, unsigned flags);

// Stores the resource at `url` in `localFile`. True when a success answer
// arrived in full and was stored; otherwise false, and an existing file stays
// as it was. Never throws.
bool DownloadToFile(const QString& url, const QString& localFile);

// The resource's bytes as text of the system's ANSI code page, decoded in
// chunks of 1,025 bytes, each up to its first zero byte. Throws NetError:
// "Unable to initialize Wininet" when no connection handle can be made, and
// "Cannot open URL " + url when the address cannot be fetched or the server
// answers with an error status.
QString GetUrlText(const QString& url);

// The resource's body as UTF-8 text, fetched with HTTP/1.0, at most three
// redirects and the user agent "Solvane"; "https" addresses (in any letter
// case) use TLS with the certificate verified. Throws NetError for a failed
// transfer and HttpStatusError for an error status.
QString HttpGetText(const QString& url);

} // namespace solvane
