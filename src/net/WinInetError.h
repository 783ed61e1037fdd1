#pragma once

#include <QString>

namespace solvane {

// The Windows Internet error codes the downloader reports. Its status texts
// and the worker's reactions are phrased in these codes, so every libcurl
// failure is translated into one of them.
enum WinInetCode : int {
  ERROR_INTERNET_OUT_OF_HANDLES = 12001,
  ERROR_INTERNET_TIMEOUT = 12002,
  ERROR_INTERNET_INTERNAL_ERROR = 12004,
  ERROR_INTERNET_INVALID_URL = 12005,
  ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
  ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
  ERROR_INTERNET_OPERATION_CANCELLED = 12017,
  ERROR_INTERNET_CANNOT_CONNECT = 12029,
  ERROR_INTERNET_CONNECTION_ABORTED = 12030,
  ERROR_INTERNET_CONNECTION_RESET = 12031,
  ERROR_INTERNET_INVALID_CA = 12045,  // not in the downloader's table: reported generically
  ERROR_HTTP_HEADER_NOT_FOUND = 12150,
  ERROR_HTTP_DOWNLEVEL_SERVER = 12151,
  ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
  ERROR_HTTP_REDIRECT_FAILED = 12156,
  ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157,  // not in the table either
};

// True for the range the downloader treats as Internet errors, 12001 to 12171.
bool IsWinInetCode(int code);

// The table message of a code ("ERROR_INTERNET_TIMEOUT - The request has timed
// out."), or the empty text for a code outside the table's 59 rows.
QString WinInetMessage(int code);

// The downloader's status text for a code: "<<< code - message >>>", or
// "<<< code - ERROR >>>" for a code in range but not in the table.
QString WinInetStatusText(int code);

// How a libcurl result reads as a WinInet code; CURLE_OK gives 0.
int WinInetCodeFromCurl(int curlCode);

} // namespace solvane
