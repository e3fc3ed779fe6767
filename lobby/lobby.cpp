/*
 * Runs the lobby: the bus server's frame and client-count callbacks are relayed to the Lobby's
 * own, and at most one client process runs at a time. Seat signs a seat key with the secret file
 * and hands it to StartClient. StartClient checks the fields again, finds the client program,
 * passes the command line through the environment and waits for the process to start. The
 * destructor ends a running client, so the client does not outlive the lobby. DescribeMessage
 * turns message numbers into status-line text.
 */
#include "lobby.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include "seat_key.h"

namespace pellora::lobby {

// The callbacks are looked up when a frame arrives, so onFrame and onClientsChanged can be set or
// replaced after construction.
Lobby::Lobby(Options options) : m_options(std::move(options)) {
    m_bus.onFrame = [this](const bus::Frame& f) {
        if (onFrame) onFrame(f);
    };
    m_bus.onClientsChanged = [this] {
        if (onClientsChanged) onClientsChanged();
    };
}

// Unhooking first keeps onClientExit from running during destruction. The client is asked to
// terminate, is killed if it has not ended within 2 seconds, and then gets up to 1 more second to
// finish.
Lobby::~Lobby() {
    if (m_client && m_client->state() != QProcess::NotRunning) {
        m_client->disconnect(this);
        m_client->terminate();
        if (!m_client->waitForFinished(2000)) m_client->kill();
        m_client->waitForFinished(1000);
    }
}

bool Lobby::Listen(QString* error) {
    return m_bus.Listen(m_options.look.title, error);
}

// The search order is the configured client path, then the build tree, then beside the lobby, then
// PATH. An empty result means no client was found.
QString Lobby::ClientProgram() const {
    if (!m_options.client.isEmpty()) return m_options.client;
    // In the build tree the client sits at ../src/pellora from the lobby.
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../src/pellora");
    if (QFileInfo(beside).isExecutable()) return QFileInfo(beside).canonicalFilePath();
    // Installed, the client's link sits beside the lobby.
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/pellora");
    if (QFileInfo(installed).isExecutable()) return installed;
    return QStandardPaths::findExecutable(QStringLiteral("pellora"));
}

bool Lobby::ClientRunning() const {
    return m_client && m_client->state() != QProcess::NotRunning;
}

bool Lobby::Seat(QString* error) {
    if (ClientRunning()) {
        *error = QStringLiteral("the client is already running");
        return false;
    }
    // The table may have changed since the options were read.
    if (!m_options.servers.empty()) {
        const ServerAddress& server = ServerForTable(m_options.servers, m_options.seat.table);
        m_options.seat.host = server.host;
        m_options.seat.port = server.port;
    }
    const pellora::lobby::Seat& s = m_options.seat;
    if (s.account.isEmpty() || s.port == 0) {
        *error = QStringLiteral("server address and account are needed");
        return false;
    }
    // The account travels one byte per character and ends at the field's "$".
    const bool plain = std::all_of(s.account.begin(), s.account.end(), [](QChar ch) {
        // Only printable ASCII from '!' to '~' other than '$' passes, so spaces, control
        // characters and non-ASCII letters fail. An empty account was already refused above.
        return ch.unicode() > 32 && ch.unicode() < 127 && ch != QLatin1Char('$');
    });
    if (s.account.size() > 16 || !plain) {
        *error = QStringLiteral("the account must be at most 16 ASCII characters without $");
        return false;
    }
    // The window's fields reach here without the option parser's check.
    if (const QString problem = FieldProblem(s, m_options.look); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // An empty secret stops seating, with whatever error ReadSecret left.
    const QByteArray secret = ReadSecret(m_options.secretFile, error);
    if (secret.isEmpty()) return false;
    // The expiry is in Unix seconds: a lifetime of 300 gives the current time plus 300.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + m_options.keyLifetimeSeconds;
    return StartClient(s, server::MakeSeatKey(secret, s.account, s.table, s.seat, expiry), error);
}

bool Lobby::StartClient(const pellora::lobby::Seat& s, const QByteArray& key, QString* error) {
    if (ClientRunning()) {
        *error = QStringLiteral("the client is already running");
        return false;
    }
    // This check repeats here because StartClient is also called directly with a seat the server
    // granted, and such a seat never passes through Seat.
    if (const QString problem = FieldProblem(s, m_options.look); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    const QString program = ClientProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("cannot find the client program pellora (use --client)");
        return false;
    }
    m_client = std::make_unique<QProcess>();
    // ForwardedChannels sends the client's output to the lobby's own stdout and stderr.
    m_client->setProcessChannelMode(QProcess::ForwardedChannels);
    // The exit code from finished goes to onClientExit only when that callback is set.
    QObject::connect(m_client.get(), &QProcess::finished, this, [this](int code) {
        if (onClientExit) onClientExit(code);
    });
    // In the environment, not the arguments: the key and the proxy password must not show in
    // the process list, which every user can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFieldsVariable),
                       ClientCommandLine(s, key, m_options.look));
    m_client->setProcessEnvironment(environment);
    // The client gets no arguments, because it reads its whole command line from the environment
    // variable.
    m_client->start(program, {});
    if (!m_client->waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_client->errorString());
        // A client that fails to start is discarded, so ClientRunning turns false and a later
        // attempt can start a new one.
        m_client.reset();
        return false;
    }
    return true;
}

void Lobby::SendToClient(quint32 message) {
    // The frame carries only the message number; its other two fields are zero.
    m_bus.Send({message, 0, 0});
}

// Maps message numbers to status texts. For 274 the text depends on wParam: 61728 means the client
// left the table, and any other value means it sat down. An unknown message gives an empty string.
QString DescribeMessage(const bus::Frame& f) {
    switch (f.message) {
        case 22:
            return QStringLiteral("正在连接服务器…");
        case 771:
            return QStringLiteral("已连接服务器");
        case 1024:
            return QStringLiteral("已离开桌子");
        case 1125:
            return QStringLiteral("游戏进行中");
        case 1126:
            return QStringLiteral("等待服务器验证…");
        case 274:
            return f.wParam == 61728 ? QStringLiteral("客户端已离开桌子")
                                     : QStringLiteral("客户端已入座");
        default:
            return QString();
    }
}

}  // namespace pellora::lobby
