/*
 * Loads the lobby's certificate and key from PEM files, first making a self-signed P-256 pair when
 * asked and both files are absent. MakeSelfSigned builds the certificate with OpenSSL, encodes
 * both halves through memory BIOs and writes them with WriteFile, key first. LoadTlsIdentity then
 * reads whatever is on disk, so a generated pair is parsed exactly like an operator's. The
 * fingerprint is the SHA-256 of the certificate's DER form, in hex.
 */
#include "lobby/tls_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <memory>

namespace pellora::server {
namespace {

// Lets unique_ptr call the matching OpenSSL free function, so each early return below releases
// what was made.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Memory BIO data is not NUL-terminated, so the returned length is used for the copy.
QByteArray BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Written beside the final name, then renamed: a crash never leaves half a key behind.
bool WriteFile(const QString& path, const QByteArray& text, mode_t mode, QString* error) {
    // A leftover ".new" file from an earlier attempt is removed first, because O_EXCL would
    // otherwise make the open fail.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    qsizetype done = 0;
    // Loops over partial writes. A zero or failed write stops the loop, leaving done short, which
    // counts as failure.
    while (done < text.size()) {
        const ssize_t n =
            ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n <= 0) break;
        done += n;
    }
    // fsync runs before the rename, so the name only ever points at data already on disk.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool MakeSelfSigned(const QString& certPath, const QString& keyPath, QString* error) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    if (!key || !cert) {
        *error = QStringLiteral("cannot make a key for the lobby certificate");
        return false;
    }
    // X.509 versions count from 0, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16 random bytes a positive DER INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour before now, for ten years counted as 365-day years: 315360000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray host = QHostInfo::localHostName().toUtf8().left(60);
    const QByteArray common = "pellora-server " + host;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common.constData()),
                               static_cast<int>(common.size()), -1, 0);
    // Issuer and subject are the same name, which is what makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        *error = QStringLiteral("cannot sign the lobby certificate");
        return false;
    }
    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        *error = QStringLiteral("cannot encode the lobby certificate");
        return false;
    }
    const QByteArray keyText = BioText(keyBio.get());
    // The key file gets mode 0600 and the certificate 0644.
    return WriteFile(keyPath, keyText, 0600, error) &&
           WriteFile(certPath, BioText(certBio.get()), 0644, error);
}

}  // namespace

bool LoadTlsIdentity(const QString& certPath, const QString& keyPath, bool makeIfMissing,
                     TlsIdentity* identity, QString* error) {
    // Generation happens only when both files are missing; if just one exists, the reads below
    // report the problem.
    if (makeIfMissing && !QFileInfo::exists(certPath) && !QFileInfo::exists(keyPath)) {
        if (!MakeSelfSigned(certPath, keyPath, error)) return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate %1").arg(certPath);
        return false;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key %1").arg(keyPath);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyText = keyFile.readAll();
    // Tries the key as EC first and then as RSA, so an operator's RSA key is accepted too.
    QSslKey key(keyText, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyText, QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *error = QStringLiteral("no certificate in %1").arg(certPath);
        return false;
    }
    if (key.isNull()) {
        *error = QStringLiteral("no usable private key in %1").arg(keyPath);
        return false;
    }
    identity->certificate = chain.first();
    identity->key = key;
    identity->fingerprint =
        QCryptographicHash::hash(chain.first().toDer(), QCryptographicHash::Sha256).toHex();
    return true;
}

}  // namespace pellora::server
