/*
 * Answers HTTP requests for the metrics page, one request per connection. The constructor routes
 * new connections to OnConnection, which counts each admitted socket in open_, aborts any beyond
 * the cap and gives each a deadline. Each socket's readyRead handler reads only the first line,
 * marks the socket answered, writes one complete reply and closes.
 */
#include "metrics/endpoint.h"

#include <QTcpSocket>
#include <QTimer>

namespace pellora::server {
namespace {

constexpr int kMostOpen = 8;
constexpr int kRequestMs = 5000;
constexpr qsizetype kLongestRequest = 4096;

// Content-Length plus Connection: close tells the peer where the body ends and that no second
// request will be read.
QByteArray Response(const char* status, const QByteArray& type, const QByteArray& body) {
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

MetricsEndpoint::MetricsEndpoint(const Metrics& metrics) : metrics_(metrics) {
    server_.setMaxPendingConnections(kMostOpen);
    connect(&server_, &QTcpServer::newConnection, this, &MetricsEndpoint::OnConnection);
}

bool MetricsEndpoint::Listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_.listen(address, port)) return true;
    *error = QStringLiteral("cannot serve metrics on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(server_.errorString());
    return false;
}

void MetricsEndpoint::OnConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A socket over the cap is aborted before its destroyed handler is connected, so it never
        // decrements open_.
        if (open_ >= kMostOpen) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        // Tying the decrement to destruction covers every path that deletes the socket:
        // disconnect, the deadline, or an abort.
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so a socket already deleted cancels its timer.
        QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Once answered, further bytes are drained and dropped so they do not sit unread.
            if (socket->property("answered").toBool()) {
                socket->readAll();
                return;
            }
            // Only the request line matters; a peer that sends more than a request's worth
            // before it is a peer to close.
            if (!socket->canReadLine()) {
                // Example: 5000 bytes with no newline exceeds 4096 and is aborted; 100 bytes waits
                // for more.
                if (socket->bytesAvailable() > kLongestRequest) socket->abort();
                return;
            }
            // Example: "GET /metrics?x=1 HTTP/1.1" trims and splits into three words and matches;
            // a doubled space yields an empty word and a 404.
            const QList<QByteArray> words = socket->readLine(kLongestRequest).trimmed().split(' ');
            socket->setProperty("answered", true);
            QByteArray reply;
            if (words.size() == 3 && words[0] == "GET" &&
                (words[1] == "/metrics" || words[1].startsWith("/metrics?"))) {
                reply = Response("200 OK", "text/plain; version=0.0.4; charset=utf-8",
                                 QByteArray::fromStdString(metrics_.Text()));
            } else if (words.size() == 3 && words[0] != "GET") {
                reply = Response("405 Method Not Allowed", "text/plain", "GET only\n");
            } else {
                reply = Response("404 Not Found", "text/plain", "see /metrics\n");
            }
            socket->write(reply);
            socket->disconnectFromHost();
        });
    }
}

}  // namespace pellora::server
