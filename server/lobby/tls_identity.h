#pragma once
// The lobby endpoint's certificate and key: the operator's own files, or a self-signed pair
// made on the first start and kept for later ones, so that the fingerprint players pinned
// stays the same across restarts.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace pellora::server {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
    // SHA-256 of the certificate's DER form, 64 lower-case hex digits.
    QByteArray fingerprint;
};

// Reads certPath and keyPath; when `makeIfMissing` and neither file exists, makes a
// self-signed pair there first (the key file mode 0600). False with *error otherwise.
bool LoadTlsIdentity(const QString& certPath, const QString& keyPath, bool makeIfMissing,
                     TlsIdentity* identity, QString* error);

}  // namespace pellora::server
