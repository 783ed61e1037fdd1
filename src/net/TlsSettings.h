#pragma once

#include <QString>

namespace solvane {

// The certificate authority file that every connection hands to libcurl
// (CURLOPT_CAINFO) in place of the system's bundle; empty: the system's.
// Certificate and host name checks stay on either way. Set once at start-up,
// read by every connection on any thread.
void SetCertificateAuthorityFile(const QString& path);
QString CertificateAuthorityFile();

} // namespace solvane
