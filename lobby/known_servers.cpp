/*
 * Keeps pinned certificate fingerprints in a per-user text file of server and fingerprint lines.
 * Load refuses the file unless it is a regular file, not a link, owned by the current user, not
 * group- or world-writable and at most 1 MiB; it then parses every line and keeps any line it
 * cannot parse byte for byte. Check and PinsFor only search the loaded lines. Add needs a
 * successful Load first, rewrites the whole file through QSaveFile, and only then appends the new
 * line in memory.
 */
#include "known_servers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include "seat.h"

namespace pellora::lobby {

namespace {

// More than anyone pins by hand; a larger file is not ours.
constexpr qint64 kMostBytes = 1024 * 1024;

}  // namespace

// An XDG_CONFIG_HOME that is unset, empty or relative is ignored, so the path then falls under the
// home folder's .config.
QString KnownServers::DefaultPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/pellora/known_servers");
}

// The host is lower-cased, so "Example.org" and "example.org" with the same port find the same
// pins.
QString KnownServers::Key(const QString& host, quint16 port) {
    return QStringLiteral("%1:%2").arg(host.toLower()).arg(port);
}

// Every call starts from nothing, so a failed reload leaves no earlier pins behind and makes Add
// refuse.
bool KnownServers::Load() {
    m_lines.clear();
    m_loaded = false;
    m_error.clear();
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_path);
    // lstat reports a symbolic link as itself instead of following it. Only a missing file counts
    // as an empty list; any other failure is an error.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            m_error = QStringLiteral("%1 cannot be read").arg(m_path);
            return false;
        }
        m_loaded = true;
        return true;
    }
    // A link could point the pins at a file someone else controls, and the rename that
    // writes the file would replace the link anyway.
    if (S_ISLNK(st.st_mode)) {
        m_error =
            QStringLiteral("%1 is a symbolic link; pins are kept only in a plain file").arg(m_path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1 is not a plain file").arg(m_path);
        return false;
    }
    // Whoever can write the pins can let any server in.
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        m_error = QStringLiteral("%1 is writable by another user; it is not used").arg(m_path);
        return false;
    }
    if (st.st_size > kMostBytes) {
        m_error = QStringLiteral("%1 is larger than %2 bytes").arg(m_path).arg(kMostBytes);
        return false;
    }
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, f.errorString());
        return false;
    }
    // Reading one byte past the limit catches a file that grew after the lstat, which st_size
    // alone would miss.
    const QByteArray bytes = f.read(kMostBytes + 1);
    if (bytes.size() > kMostBytes) {
        m_error = QStringLiteral("%1 is larger than %2 bytes").arg(m_path).arg(kMostBytes);
        return false;
    }
    for (const QByteArray& rawLine : bytes.split('\n')) {
        Line line;
        line.raw = rawLine;
        // simplified collapses runs of whitespace, so "host:443   abcd" gives exactly two words. A
        // line with another word count, a comment, or a server or fingerprint that does not parse
        // keeps an empty server and is only written back.
        const QStringList words =
            QString::fromUtf8(rawLine).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2 && !words[0].startsWith(QLatin1Char('#'))) {
            QString host;
            quint16 port = 0;
            const QString fingerprint = NormalizeFingerprint(words[1]);
            if (ParseServer(words[0], &host, &port) && !fingerprint.isEmpty()) {
                line.server = Key(host, port);
                line.fingerprint = fingerprint;
            }
        }
        m_lines.push_back(std::move(line));
    }
    // The split leaves an empty last piece after the final line end.
    if (!m_lines.empty() && m_lines.back().raw.isEmpty()) m_lines.pop_back();
    m_loaded = true;
    return true;
}

QStringList KnownServers::PinsFor(const QString& server) const {
    QStringList pins;
    for (const Line& l : m_lines) {
        // Kept lines have an empty server and never match. A server may have several pins, and all
        // of them are returned in file order.
        if (!l.server.isEmpty() && l.server == server) pins << l.fingerprint;
    }
    return pins;
}

KnownServers::Verdict KnownServers::Check(const QString& server, const QString& fingerprint) const {
    const QStringList pins = PinsFor(server);
    // With no pin the verdict is Unknown; a fingerprint equal to any pin is Pinned; anything else
    // is Changed. The comparison is exact, so a fingerprint matches only when given in the same
    // form as the pin.
    if (pins.isEmpty()) return Verdict::Unknown;
    return pins.contains(fingerprint) ? Verdict::Pinned : Verdict::Changed;
}

bool KnownServers::Add(const QString& server, const QString& fingerprint) {
    // Refusing when the file was not loaded keeps a rewrite from dropping lines that were never
    // read.
    if (!m_loaded) {
        if (m_error.isEmpty()) m_error = QStringLiteral("%1 was not read").arg(m_path);
        return false;
    }
    const QFileInfo info(m_path);
    if (!QFileInfo::exists(info.path())) {
        if (!QDir().mkpath(info.path())) {
            m_error = QStringLiteral("cannot make the folder %1").arg(info.path());
            return false;
        }
        // Only a folder made by this call is set to owner-only access; an existing folder is left
        // as it is.
        QFile::setPermissions(info.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray text;
    // The file is rebuilt from every kept line plus the new one, each ending in a newline, so a
    // file that lacked a final newline gains one.
    for (const Line& l : m_lines) text += l.raw + '\n';
    const QString added = server + QLatin1Char(' ') + fingerprint;
    text += added.toUtf8() + '\n';

    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    // The new file is private before it holds a byte.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (f.write(text) != text.size() || !f.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    // Memory changes only after the commit succeeds, so after a failed write the in-memory lines
    // still match the file.
    m_lines.push_back({added.toUtf8(), server, fingerprint});
    return true;
}

// Groups the text two characters at a time: "abcdef" gives "ab:cd:ef". An odd length leaves a
// one-character last group, and empty input gives an empty result.
QString ShowFingerprint(const QString& hex) {
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) pairs << hex.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

}  // namespace pellora::lobby
