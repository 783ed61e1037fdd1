/*
 * Translates libcurl results into WinInet codes and turns such codes into text. A failure normally
 * passes through in two steps: the switch picks a code, then the table supplies the message that
 * the status text wraps. The table covers fewer codes than the accepted range, and the switch can
 * return codes that have no row, so the lookup answers with an empty string and the status text
 * falls back to a generic word. Everything here is constant data and pure functions, so any thread
 * may call it without a lock.
 */
#include "net/WinInetError.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>

namespace solvane {

namespace {

// The message points to a string literal, so it is valid for the whole run and nobody frees it.
struct Row {
  int code;
  const char* message;
};

// Table order. Each message starts with the constant's name, because the
// worker recognises time-outs and missing files by that name.
constexpr Row kTable[] = {
    {12001, "ERROR_INTERNET_OUT_OF_HANDLES - No more handles could be generated at this time."},
    {12002, "ERROR_INTERNET_TIMEOUT - The request has timed out."},
    {12003, "ERROR_INTERNET_EXTENDED_ERROR - An extended error was returned from the server."},
    {12004, "ERROR_INTERNET_INTERNAL_ERROR - An internal error has occurred."},
    {12005, "ERROR_INTERNET_INVALID_URL - The URL is invalid."},
    {12006, "ERROR_INTERNET_UNRECOGNIZED_SCHEME - The URL scheme could not be recognized or is not supported."},
    {12007, "ERROR_INTERNET_NAME_NOT_RESOLVED - The server name could not be resolved."},
    {12008, "ERROR_INTERNET_PROTOCOL_NOT_FOUND - The requested protocol could not be located."},
    {12009, "ERROR_INTERNET_INVALID_OPTION - A request specified an invalid option value."},
    {12010, "ERROR_INTERNET_BAD_OPTION_LENGTH - The length of an option is incorrect for its type."},
    {12011, "ERROR_INTERNET_OPTION_NOT_SETTABLE - The option can only be queried, not set."},
    {12012, "ERROR_INTERNET_SHUTDOWN - Internet support is being shut down or unloaded."},
    {12013, "ERROR_INTERNET_INCORRECT_USER_NAME - The server did not accept the user name."},
    {12014, "ERROR_INTERNET_INCORRECT_PASSWORD - The server did not accept the password."},
    {12015, "ERROR_INTERNET_LOGIN_FAILURE - The login request to the server failed."},
    {12016, "ERROR_INTERNET_INVALID_OPERATION - The requested operation is invalid."},
    {12017, "ERROR_INTERNET_OPERATION_CANCELLED - The operation was cancelled before it completed."},
    {12018, "ERROR_INTERNET_INCORRECT_HANDLE_TYPE - The handle is of the wrong type for this operation."},
    {12019, "ERROR_INTERNET_INCORRECT_HANDLE_STATE - The handle is in the wrong state for this operation."},
    {12020, "ERROR_INTERNET_NOT_PROXY_REQUEST - The request cannot be made through a proxy."},
    {12021, "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND - A required setting could not be found."},
    {12022, "ERROR_INTERNET_BAD_REGISTRY_PARAMETER - A required setting has an invalid value."},
    {12023, "ERROR_INTERNET_NO_DIRECT_ACCESS - Direct network access cannot be made at this time."},
    {12024, "ERROR_INTERNET_NO_CONTEXT - No context value was supplied for an asynchronous request."},
    {12025, "ERROR_INTERNET_NO_CALLBACK - No status callback was supplied for an asynchronous request."},
    {12026, "ERROR_INTERNET_REQUEST_PENDING - The operation is still pending."},
    {12027, "ERROR_INTERNET_INCORRECT_FORMAT - The format of the request is invalid."},
    {12028, "ERROR_INTERNET_ITEM_NOT_FOUND - The requested item could not be located."},
    {12029, "ERROR_INTERNET_CANNOT_CONNECT - The attempt to connect to the server failed."},
    {12030, "ERROR_INTERNET_CONNECTION_ABORTED - The connection with the server has been terminated."},
    {12031, "ERROR_INTERNET_CONNECTION_RESET - The connection with the server has been reset."},
    {12032, "ERROR_INTERNET_FORCE_RETRY - The request must be sent again."},
    {12033, "ERROR_INTERNET_INVALID_PROXY_REQUEST - The request to the proxy was invalid."},
    {12036, "ERROR_INTERNET_HANDLE_EXISTS - The request failed because the handle already exists."},
    {12037, "ERROR_INTERNET_SEC_CERT_DATE_INVALID - The date of the server's certificate is not valid."},
    {12038, "ERROR_INTERNET_SEC_CERT_CN_INVALID - The server's certificate does not match the host name."},
    {12039, "ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR - The request was redirected from HTTP to HTTPS."},
    {12040, "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR - The request was redirected from HTTPS to HTTP."},
    {12041, "ERROR_INTERNET_MIXED_SECURITY - Part of the content is not secure."},
    {12042, "ERROR_INTERNET_CHG_POST_IS_NON_SECURE - Data would be sent to a server that is not secure after a redirection."},
    {12043, "ERROR_INTERNET_POST_IS_NON_SECURE - Data would be sent to a server that is not secure."},
    {12110, "ERROR_FTP_TRANSFER_IN_PROGRESS - An FTP transfer is already in progress on this session."},
    {12111, "ERROR_FTP_DROPPED - The FTP operation did not complete because the session was aborted."},
    {12130, "ERROR_GOPHER_PROTOCOL_ERROR - The data returned by the Gopher server could not be parsed."},
    {12131, "ERROR_GOPHER_NOT_FILE - The request must be made for a file locator."},
    {12132, "ERROR_GOPHER_DATA_ERROR - An error occurred while receiving data from the Gopher server."},
    {12133, "ERROR_GOPHER_END_OF_DATA - The end of the Gopher data has been reached."},
    {12134, "ERROR_GOPHER_INVALID_LOCATOR - The Gopher locator is not valid."},
    {12135, "ERROR_GOPHER_INCORRECT_LOCATOR_TYPE - The type of the Gopher locator is wrong for this operation."},
    {12136, "ERROR_GOPHER_NOT_GOPHER_PLUS - The operation can only be made against a Gopher+ server."},
    {12137, "ERROR_GOPHER_ATTRIBUTE_NOT_FOUND - The requested Gopher attribute was not found."},
    {12138, "ERROR_GOPHER_UNKNOWN_LOCATOR - The Gopher locator type is unknown."},
    {12150, "ERROR_HTTP_HEADER_NOT_FOUND - The requested header could not be located."},
    {12151, "ERROR_HTTP_DOWNLEVEL_SERVER - The server did not return any headers."},
    {12152, "ERROR_HTTP_INVALID_SERVER_RESPONSE - The server's response was not a valid answer to the request."},
    {12153, "ERROR_HTTP_INVALID_HEADER - The supplied header is invalid."},
    {12154, "ERROR_HTTP_INVALID_QUERY_REQUEST - The request for header information is invalid."},
    {12155, "ERROR_HTTP_HEADER_ALREADY_EXISTS - The header could not be added because it already exists."},
    {12156, "ERROR_HTTP_REDIRECT_FAILED - The redirection failed because the scheme changed or there were too many redirections."},
};
// Adding or removing a row stops the build until this number is changed too; the header quotes the
// same count.
static_assert(std::size(kTable) == 59);

} // namespace

// Both ends are included, which makes 171 codes, far more than the table has rows. A true result
// therefore does not promise a message: 12045 is in range, yet WinInetMessage returns an empty
// string for it. Zero, the success value, is outside.
bool IsWinInetCode(int code) { return code >= 12001 && code <= 12171; }

QString WinInetMessage(int code) {
  // A linear search, so it does not depend on the rows being sorted and the gaps in the numbering,
  // such as 12034 and 12035, need no filler rows.
  const auto row = std::find_if(std::begin(kTable), std::end(kTable), [code](const Row& r) { return r.code == code; });
  return row == std::end(kTable) ? QString() : QString::fromLatin1(row->message);
}

QString WinInetStatusText(int code) {
  const QString message = WinInetMessage(code);
  // Code 12002 gives "<<< 12002 - ERROR_INTERNET_TIMEOUT - The request has timed out. >>>", while
  // 12045 has no row and gives "<<< 12045 - ERROR >>>". The range is not checked here, so a caller
  // that passes 5 gets "<<< 5 - ERROR >>>".
  return QStringLiteral("<<< %1 - %2 >>>").arg(code).arg(message.isEmpty() ? QStringLiteral("ERROR") : message);
}

// The parameter is a plain int so that the header does not have to include curl's. Each result
// other than CURLE_OK maps to a nonzero code that IsWinInetCode accepts, so callers can test for
// failure with either.
int WinInetCodeFromCurl(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
  case CURLE_OK: return 0;
  case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
  case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
  // Both mean that the transfer ended early: the server closed after fewer bytes than it
  // announced, say 600 of 1,000, or a progress callback asked to stop. A write callback that
  // refuses data is different: libcurl reports CURLE_WRITE_ERROR, which has no case here and
  // becomes 12004 through the default.
  case CURLE_PARTIAL_FILE:
  case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_CONNECTION_ABORTED;
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
  // The server closed the connection without sending anything, not even a status line, hence the
  // code for missing headers.
  case CURLE_GOT_NOTHING: return ERROR_HTTP_DOWNLEVEL_SERVER;
  case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
  case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
  // In this group the server did reply, but the reply broke the protocol or used a content
  // encoding that libcurl could not decode.
  case CURLE_WEIRD_SERVER_REPLY:
  case CURLE_HTTP2:
  case CURLE_HTTP2_STREAM:
  case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  // libcurl uses this one result for an expired certificate, a wrong host name and an unknown
  // issuer alike, so the table's more specific codes 12037 and 12038 are never returned from here.
  case CURLE_PEER_FAILED_VERIFICATION: return ERROR_INTERNET_INVALID_CA;
  case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
  case CURLE_OUT_OF_MEMORY: return ERROR_INTERNET_OUT_OF_HANDLES;
  // Catches the results not listed above, including those that newer libcurl releases add, so an
  // unfamiliar failure is still reported as an error and never as 0.
  default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

} // namespace solvane
