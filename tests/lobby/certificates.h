/*
 * Builds PEM certificate and key files on disk by running the openssl command-line tool, and reads
 * a certificate's SHA-256 fingerprint back through Qt. SelfSigned and SignedBy each assemble an
 * argument list that starts with the shared key options from NewKeyArgs, then hand it to
 * RunOpenSsl, which prints openssl's output to stderr when a run fails. Both return an empty
 * CertificateFiles on any failure, and ok() detects that. Callers check HaveOpenSsl first. An
 * authority made by SelfSigned with `authority` set must exist before it is passed to SignedBy.
 */
#pragma once
// Certificates the tests make for themselves with the openssl tool: a self-signed one, an
// authority, and a server certificate signed by that authority, each for 127.0.0.1.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace pellora::test_support {

struct CertificateFiles {
    QString cert;
    QString key;
    // Only cert is tested: a failed build returns a default-constructed value with both paths
    // empty, while every successful one sets both paths.
    bool ok() const { return !cert.isEmpty(); }
    // The SHA-256 of the certificate's DER form, lower-case hex.
    QString Fingerprint() const {
        // fromPath returns every certificate in the file and only the first is digested; a missing
        // or unparsable file gives an empty string.
        const auto certs = QSslCertificate::fromPath(cert, QSsl::Pem);
        return certs.isEmpty()
                   ? QString()
                   : QString::fromLatin1(certs.front().digest(QCryptographicHash::Sha256).toHex());
    }
};

inline bool RunOpenSsl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // Both a run longer than 30 seconds and a non-zero exit count as failure; with merged
    // channels, the printed text holds openssl's error output as well as its normal output.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "openssl %s: %s\n", args.join(' ').toUtf8().constData(),
                     p.readAll().constData());
        return false;
    }
    return true;
}

inline const QStringList& NewKeyArgs() {
    // Each key is a P-256 EC key written unencrypted because of -nodes, so the fake endpoint can
    // load it without a passphrase; the static list is built on the first call and shared after
    // that.
    static const QStringList args = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                     "-nodes"};
    return args;
}

// A self-signed certificate for 127.0.0.1 (or an authority, with `authority`), named
// `name`.pem and `name`.key in `folder`.
inline CertificateFiles SelfSigned(const QString& folder, const QString& name,
                                   bool authority = false) {
    const CertificateFiles f{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
    QStringList args =
        QStringList{"req", "-x509"} + NewKeyArgs() +
        QStringList{"-keyout", f.key, "-out", f.cert, "-days", "2", "-subj", "/CN=" + name};
    if (authority) {
        args << "-addext"
             << "basicConstraints=critical,CA:TRUE"
             << "-addext"
             << "keyUsage=critical,keyCertSign,cRLSign";
    } else {
        args << "-addext"
             << "subjectAltName=IP:127.0.0.1";
    }
    return RunOpenSsl(args) ? f : CertificateFiles{};
}

// A certificate for 127.0.0.1 signed by `authority`.
inline CertificateFiles SignedBy(const CertificateFiles& authority, const QString& folder,
                                 const QString& name) {
    const CertificateFiles f{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
    // The request and extension files are written beside the outputs in `folder` and are left
    // there afterwards.
    const QString request = folder + "/" + name + ".csr";
    const QString extensions = folder + "/" + name + ".ext";
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) return {};
    // The signing step below reads its extensions from this file through -extfile, which is how
    // the leaf gets its IP name, a non-CA constraint and server-only usage.
    ext.write(
        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
        "extendedKeyUsage=serverAuth\n");
    ext.close();
    // The key and request are made first; if that fails, the || short-circuits and no signing is
    // tried. -CAcreateserial lets the authority sign without an existing serial file.
    if (!RunOpenSsl(QStringList{"req"} + NewKeyArgs() +
                    QStringList{"-keyout", f.key, "-out", request, "-subj", "/CN=" + name}) ||
        !RunOpenSsl({"x509", "-req", "-in", request, "-CA", authority.cert, "-CAkey", authority.key,
                     "-CAcreateserial", "-out", f.cert, "-days", "2", "-extfile", extensions})) {
        return {};
    }
    return f;
}

inline bool HaveOpenSsl() {
    // This only looks the tool up on PATH; it does not run it.
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

}  // namespace pellora::test_support
