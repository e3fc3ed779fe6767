#pragma once
// The certificates the user chose to trust, one line per server: "HOST:PORT SHA256-HEX", as
// SSH keeps host keys. A server whose certificate chains to no trusted authority is let in
// only when its certificate is the one pinned here; a different one is refused.

#include <QString>
#include <QStringList>

namespace pellora::lobby {

class KnownServers {
  public:
    // $XDG_CONFIG_HOME/pellora/known_servers (default ~/.config/pellora/known_servers).
    static QString DefaultPath();

    explicit KnownServers(QString path) : m_path(std::move(path)) {}

    // Reads the file; a missing file is an empty list. False with error() set when the file
    // cannot be trusted or read: then nothing is pinned and nothing can be added, so a
    // certificate that needs a pin is refused.
    bool Load();
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    enum class Verdict { Unknown, Pinned, Changed };
    Verdict Check(const QString& server, const QString& fingerprint) const;
    // The fingerprints pinned for `server`.
    QStringList PinsFor(const QString& server) const;

    // Pins `fingerprint` for `server` (replacing nothing: a changed certificate needs the old
    // line removed by hand) and writes the file at once: a new file beside it renamed over
    // it, mode 0600. Lines this program does not understand are kept as they were.
    bool Add(const QString& server, const QString& fingerprint);

    // "host:port" as it is pinned: the host in lower case.
    static QString Key(const QString& host, quint16 port);

  private:
    struct Line {
        QByteArray raw;  // as read: a line not understood is written back byte for byte
        QString server;  // empty: a line kept as it is
        QString fingerprint;
    };
    QString m_path;
    QString m_error;
    bool m_loaded = false;
    std::vector<Line> m_lines;
};

// "ab:cd:…", for people to compare with what the server's operator says.
QString ShowFingerprint(const QString& hex);

}  // namespace pellora::lobby
