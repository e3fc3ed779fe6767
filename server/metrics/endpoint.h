#pragma once
// Serves the metrics page over plain HTTP (GET /metrics) for a Prometheus scraper. It answers
// on loopback unless told otherwise, holds a handful of connections at a time, and closes any
// that does not finish its request within a few seconds.

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "metrics/metrics.h"

namespace pellora::server {

class MetricsEndpoint : public QObject {
  public:
    explicit MetricsEndpoint(const Metrics& metrics);
    // False with *error when the address or port cannot be used.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const { return server_.serverPort(); }

  private:
    void OnConnection();

    const Metrics& metrics_;
    QTcpServer server_;
    int open_ = 0;
};

}  // namespace pellora::server
