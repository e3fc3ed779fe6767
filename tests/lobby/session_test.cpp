// The lobby's link to an endpoint over real TLS on loopback, against a small endpoint of the
// test's own: which certificates let it in, what it makes of the sign-in and the list, and
// what a hostile endpoint can and cannot make it do.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <vector>

#include "certificates.h"
#include "session.h"
#include "support/live.h"

namespace pellora::lobby {
namespace {

using test_support::App;
using test_support::CertificateFiles;
using test_support::WaitFor;

// Answers each message of the lobby through `answer`, after the welcome.
class FakeEndpoint {
  public:
    // Serves TLS on loopback with the given certificate. Each new connection gets a welcome first;
    // after that, every incoming text is parsed as a JSON object, stored in `received` and passed
    // to `answer`.
    explicit FakeEndpoint(const CertificateFiles& files)
        : m_server(QStringLiteral("fake"), QWebSocketServer::SecureMode) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(files.cert, QSsl::Pem).front());
        QFile key(files.key);
        // The key file is opened without a check, and the key is read as EC because certificates.h
        // makes only P-256 keys.
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        // Clients are not asked for certificates, so the session under test needs none.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // Port 0 lets the system choose a free port, and port() reads it after listen.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            // The loop takes every pending connection on each signal, not just one.
            while (QWebSocket* s = m_server.nextPendingConnection()) {
                // The endpoint owns each socket, so the sockets, and the lambdas that capture
                // them, last as long as the endpoint.
                m_peers.emplace_back(s);
                s->sendTextMessage(
                    QStringLiteral(R"({"type":"welcome","version":1,"server":"x:1"})"));
                QObject::connect(s, &QWebSocket::textMessageReceived, [this, s](const QString& t) {
                    received.push_back(QJsonDocument::fromJson(t.toUtf8()).object());
                    // Messages are recorded even when no answer is set, and the lambda reads
                    // `answer` at call time, so a test can replace it after construction.
                    if (answer) answer(*s, received.back());
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    std::function<void(QWebSocket&, const QJsonObject&)> answer;
    std::vector<QJsonObject> received;

  private:
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<QWebSocket>> m_peers;
};

// Holds one valid table and one whose number is a string, which the session is expected to drop.
constexpr const char* kTables =
    R"({"type":"tables","tables":[{"table":1,"server":"127.0.0.1:4600","seats":[null,"bob",null,null],)"
    R"("bots":[false,false,false,false],"watchers":0,"playing":false},{"table":"bad"}]})";

class SessionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { App(); }
    void SetUp() override {
        if (!test_support::HaveOpenSsl()) GTEST_SKIP() << "openssl is not installed";
        // self is the certificate the endpoint serves; other is an unrelated certificate that
        // serves as the wrong fingerprint or authority.
        m_self = test_support::SelfSigned(m_dir.path(), QStringLiteral("self"));
        m_other = test_support::SelfSigned(m_dir.path(), QStringLiteral("other"));
        ASSERT_TRUE(m_self.ok() && m_other.ok());
        m_endpoint = std::make_unique<FakeEndpoint>(m_self);
        // With the right password the endpoint replies signed_in and then the table list; with any
        // other password it replies with a bad_credentials error and nothing more.
        m_endpoint->answer = [](QWebSocket& s, const QJsonObject& m) {
            if (m["type"] == QLatin1String("sign_in")) {
                if (m["password"] != QLatin1String("correct horse")) {
                    s.sendTextMessage(
                        R"({"type":"error","code":"bad_credentials","message":"no"})");
                    return;
                }
                s.sendTextMessage(R"({"type":"signed_in","account":"alice"})");
                s.sendTextMessage(kTables);
            }
        };
        // Each callback only records what it got into fields that the tests poll with WaitFor.
        m_session.onWelcome = [this] { ++welcomes; };
        m_session.onUnknownCertificate = [this](const QString& f) { unknown = f; };
        m_session.onClosed = [this](Failure f, const QString& why) {
            closed = f;
            closedWhy = why;
        };
        m_session.onSignedIn = [this] { signedIn = true; };
        m_session.onRefused = [this](Failure f, const QString& code, const QString&, int id) {
            refused = f;
            refusedCode = code;
            refusedId = id;
        };
        m_session.onSeat = [this](const SeatGrant& g) { grants.push_back(g); };
    }

    // Every call reopens the same file in m_dir, so pins added by an earlier call in the same test
    // are still there. An empty fingerprint adds no pin.
    Trust Pinned(const QString& fingerprint) {
        m_known = std::make_unique<KnownServers>(m_dir.filePath(QStringLiteral("known")));
        EXPECT_TRUE(m_known->Load());
        if (!fingerprint.isEmpty()) {
            EXPECT_TRUE(
                m_known->Add(KnownServers::Key("127.0.0.1", m_endpoint->port()), fingerprint));
        }
        Trust t;
        t.known = m_known.get();
        return t;
    }
    void Open(Trust trust) {
        m_session.Open(QStringLiteral("127.0.0.1"), m_endpoint->port(), trust);
    }
    // True once any of the three outcomes of Open has been reported: welcome, unknown certificate,
    // or close.
    bool Settled() { return welcomes > 0 || !unknown.isEmpty() || closed != Failure::None; }

    QTemporaryDir m_dir;
    CertificateFiles m_self;
    CertificateFiles m_other;
    std::unique_ptr<FakeEndpoint> m_endpoint;
    std::unique_ptr<KnownServers> m_known;
    Session m_session;
    int welcomes = 0;
    QString unknown;
    Failure closed = Failure::None;
    QString closedWhy;
    bool signedIn = false;
    Failure refused = Failure::None;
    QString refusedCode;
    int refusedId = -2;
    std::vector<SeatGrant> grants;
};

TEST_F(SessionTest, AnUnknownCertificateIsShownByItsFingerprintAndLetInOncePinned) {
    // With no pin and no authority, the session only reports the fingerprint and sends nothing.
    Open(Pinned({}));
    ASSERT_TRUE(WaitFor([&] { return Settled(); }, 10000));
    EXPECT_EQ(unknown, m_self.Fingerprint()) << "the fingerprint of the server's own certificate";
    EXPECT_EQ(welcomes, 0);
    EXPECT_TRUE(m_endpoint->received.empty()) << "nothing sent before the certificate is trusted";

    // Pinning the reported fingerprint for this host and port is enough for the second Open to
    // reach the welcome.
    ASSERT_TRUE(m_known->Add(KnownServers::Key("127.0.0.1", m_endpoint->port()), unknown));
    Trust again;
    again.known = m_known.get();
    Open(again);
    ASSERT_TRUE(WaitFor([&] { return welcomes > 0; }, 10000)) << closedWhy.toStdString();

    // The wrong password brings a Credentials refusal and leaves the session able to sign in again
    // on the same link.
    m_session.SignIn(QStringLiteral("alice"), "wrong password", false);
    ASSERT_TRUE(WaitFor([&] { return refused != Failure::None; }, 5000));
    EXPECT_EQ(refused, Failure::Credentials);
    EXPECT_EQ(m_session.state(), Session::State::Welcomed) << "another try is allowed";
    m_session.SignIn(QStringLiteral("alice"), "correct horse", false);
    ASSERT_TRUE(WaitFor([&] { return signedIn; }, 5000));
    ASSERT_EQ(m_session.tables().rowCount(), 1) << "the ill-formed table is left out";
    EXPECT_EQ(m_session.tables().tables()[0].seats[1], QStringLiteral("bob"));
    // Both sign-in attempts reach the endpoint; the second is checked for its type and protocol
    // version.
    ASSERT_EQ(m_endpoint->received.size(), 2u);
    EXPECT_EQ(m_endpoint->received[1]["type"], QLatin1String("sign_in"));
    EXPECT_EQ(m_endpoint->received[1]["version"], 1);
}

TEST_F(SessionTest, ChangedOrWrongCertificatesAreRefusedBeforeAnythingIsSent) {
    // Each case builds a Trust that must fail the certificate check, and gives the phrase the
    // close reason must contain.
    const struct {
        const char* name;
        std::function<Trust()> trust;
        const char* says;
    } cases[] = {
        {"pinned another", [&] { return Pinned(m_other.Fingerprint()); }, "CHANGED"},
        {"given another",
         [&] {
             Trust t = Pinned({});
             t.fingerprint = m_other.Fingerprint();
             return t;
         },
         "not the one given"},
        {"no readable pins",
         [&] {
             Trust t;
             // KnownServers pointed at a folder fails Load, and the session then refuses the link
             // instead of treating it as having no pins.
             m_known = std::make_unique<KnownServers>(m_dir.path());  // a folder
             m_known->Load();
             t.known = m_known.get();
             return t;
         },
         "cannot be read"},
        {"another authority",
         [&] {
             Trust t = Pinned({});
             // other's certificate does not vouch for self's, and the fingerprint given does not
             // match either.
             t.authorities = QSslCertificate::fromPath(m_other.cert);
             t.fingerprint = m_other.Fingerprint();
             return t;
         },
         "not the one given"},
    };
    for (const auto& c : cases) {
        // All cases share one session and one set of recorded fields, so the fields are reset
        // before each Open.
        closed = Failure::None;
        welcomes = 0;
        Open(c.trust());
        ASSERT_TRUE(WaitFor([&] { return Settled(); }, 10000)) << c.name;
        EXPECT_EQ(closed, Failure::Certificate) << c.name;
        EXPECT_TRUE(closedWhy.contains(QLatin1String(c.says))) << closedWhy.toStdString();
        EXPECT_EQ(welcomes, 0) << c.name;
    }
    // Across every case, not one message reached the endpoint.
    EXPECT_TRUE(m_endpoint->received.empty());
}

TEST_F(SessionTest, ACertificateOfATrustedAuthorityNeedsNoPin) {
    // An authority and a leaf signed by it; the endpoint is rebuilt to serve the leaf on a new
    // port.
    const CertificateFiles authority =
        test_support::SelfSigned(m_dir.path(), QStringLiteral("authority"), true);
    const CertificateFiles signedCert =
        test_support::SignedBy(authority, m_dir.path(), QStringLiteral("server"));
    ASSERT_TRUE(signedCert.ok());
    m_endpoint = std::make_unique<FakeEndpoint>(signedCert);
    Trust t = Pinned({});
    t.authorities = QSslCertificate::fromPath(authority.cert);
    Open(t);
    ASSERT_TRUE(WaitFor([&] { return Settled(); }, 10000));
    EXPECT_EQ(welcomes, 1) << closedWhy.toStdString();
    // A link accepted through an authority adds no pin for the endpoint.
    EXPECT_EQ(m_known->PinsFor(KnownServers::Key("127.0.0.1", m_endpoint->port())).size(), 0);
}

TEST_F(SessionTest, AHostileEndpointGetsAClosedLinkOrARefusedGrantNeverAClient) {
    // A grant whose key or host would break the client's "$"-ended fields, then garbage.
    m_endpoint->answer = [](QWebSocket& s, const QJsonObject& m) {
        if (m["type"] == QLatin1String("sign_in")) {
            s.sendTextMessage(R"({"type":"signed_in","account":"alice"})");
            s.sendTextMessage(R"({"type":"tables","tables":[]})");
        } else if (m["type"] == QLatin1String("sit") && m["seat"] == 0) {
            s.sendTextMessage(R"({"type":"seat","id":1,"table":1,"seat":0,"host":"127.0.0.1",)"
                              R"("port":4600,"key":"k$ey","expires":1})");
        } else if (m["type"] == QLatin1String("sit") && m["seat"] == 1) {
            s.sendTextMessage(R"({"type":"seat","id":2,"table":1,"seat":1,"host":"127.0.0.1",)"
                              R"("port":4600,"key":"key","expires":1})");
        } else if (m["type"] == QLatin1String("watch") && m["table"] == 1) {
            s.sendTextMessage(R"({"type":"watch","id":3,"table":1,"host":"127.0.0.1",)"
                              R"("port":4600,"key":"wkey","expires":1})");
        } else if (m["type"] == QLatin1String("watch")) {
            s.sendTextMessage(R"({"type":"watch","id":4,"table":2,"host":"a b",)"
                              R"("port":4600,"key":"wkey","expires":1})");
        } else if (m["type"] == QLatin1String("sit")) {
            s.sendTextMessage(QStringLiteral("not json"));
        }
    };
    Trust t = Pinned({});
    t.fingerprint = m_self.Fingerprint();
    // A fingerprint given that matches the served certificate, with pinGiven set, lets the link
    // in, and the next check expects it stored.
    t.pinGiven = true;
    Open(t);
    ASSERT_TRUE(WaitFor([&] { return welcomes > 0; }, 10000)) << closedWhy.toStdString();
    EXPECT_EQ(
        m_known->Check(KnownServers::Key("127.0.0.1", m_endpoint->port()), m_self.Fingerprint()),
        KnownServers::Verdict::Pinned)
        << "a fingerprint given and matched is pinned for later";
    m_session.SignIn(QStringLiteral("alice"), "correct horse", false);
    ASSERT_TRUE(WaitFor([&] { return signedIn; }, 5000));
    // The '$' in the key gets the grant refused, so no SeatGrant is delivered.
    m_session.Sit(1, 0);
    ASSERT_TRUE(WaitFor([&] { return refused != Failure::None; }, 5000));
    EXPECT_TRUE(grants.empty());
    m_session.Sit(1, 1);
    ASSERT_TRUE(WaitFor([&] { return !grants.empty(); }, 5000));
    EXPECT_EQ(grants[0].key, QByteArray("key"));
    EXPECT_EQ(grants[0].seat, 1);
    EXPECT_FALSE(grants[0].watch);
    // A watch grant names no seat; one whose host would break the fields is refused.
    refused = Failure::None;
    // The host "a b" gets this watch grant refused; the grant for table 1 is then accepted.
    m_session.Watch(2);
    ASSERT_TRUE(WaitFor([&] { return refused != Failure::None; }, 5000));
    m_session.Watch(1);
    ASSERT_TRUE(WaitFor([&] { return grants.size() == 2; }, 5000));
    EXPECT_TRUE(grants[1].watch);
    EXPECT_EQ(grants[1].seat, -1);
    EXPECT_EQ(grants[1].spectatorNumber, 1) << "nobody watched table 1 as far as the list knew";
    // GrantedSeat turns a watch grant into a seat with spectator 1 and a seat grant into one with
    // no spectator number.
    EXPECT_EQ(GrantedSeat(grants[1], QStringLiteral("alice")).spectator, 1);
    EXPECT_FALSE(GrantedSeat(grants[0], QStringLiteral("alice")).spectator);
    // The text that is not JSON closes the whole link as Unreachable, and the reason mentions
    // JSON.
    m_session.Sit(1, 2);
    ASSERT_TRUE(WaitFor([&] { return closed != Failure::None; }, 5000));
    EXPECT_EQ(closed, Failure::Unreachable);
    EXPECT_TRUE(closedWhy.contains(QLatin1String("JSON"))) << closedWhy.toStdString();
}

}  // namespace
}  // namespace pellora::lobby
