/*
 * Runs the lobby window as two pages in a QStackedWidget: the sign-in form at index 0 and the
 * table list at index 1. The constructor builds both pages and routes the Session's callbacks and
 * the Lobby's client callbacks to private handlers. SignIn checks the form and stores the
 * password, then OpenSession connects. Once the server greets, onWelcome sends the sign-in and
 * wipes the password, and OnSignedIn switches to the list. Seat and watch requests set
 * m_requestPending until OnSeat, a refusal or OnClosed clears it, and UpdateButtons recomputes
 * enabled states from that flag, the session state and the running client.
 */
#include "window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <qt6keychain/keychain.h>

namespace pellora::lobby {

namespace {

// Service name shared by every keychain read, write and delete in this file; the entry within it
// is picked by KeychainKey.
const QString kKeychainService = QStringLiteral("pellora-lobby");

// Builds the entry key as account, '@', server; for example "alice" and "s" give "alice@s".
// ProbeKeychain and RememberPassword must produce the same string for a stored password to be
// found again.
QString KeychainKey(const QString& account, const QString& server) {
    return account + QLatin1Char('@') + server;
}

}  // namespace

// m_pages must exist before the two Build calls. They add the sign-in page first and the list
// second, and every currentIndex() test here relies on that order. The known-servers file is only
// given its path here; OpenSession reads it.
LobbyWindow::LobbyWindow(Lobby& lobby) : m_lobby(lobby), m_known(KnownServers::DefaultPath()) {
    setWindowTitle(lobby.options().look.title);
    m_pages = new QStackedWidget;
    BuildSignInPage();
    BuildListPage();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);

    // Runs once the server has greeted: the held password goes out with the form's account and the
    // sign-up flag, then is zeroed and emptied.
    m_session.onWelcome = [this] {
        m_session.SignIn(m_account->text().trimmed(), m_password, m_signUp);
        m_password.fill('\0');
        m_password.clear();
    };
    // Only the fingerprint is passed on; AskToTrust decides whether to record it and reconnect.
    m_session.onUnknownCertificate = [this](const QString& fingerprint) {
        // The question waits for the user; the link's own signal has returned by then.
        QTimer::singleShot(0, this, [this, fingerprint] { AskToTrust(fingerprint); });
    };
    m_session.onSignedIn = [this] { OnSignedIn(); };
    m_session.onSeat = [this](const SeatGrant& grant) { OnSeat(grant); };
    // Any refusal clears the pending flag so the seat buttons come back, and shows the server's
    // text; the failure code, the second string and the number are not used.
    m_session.onRefused = [this](Failure, const QString&, const QString& text, int) {
        m_requestPending = false;
        Say(text);
        UpdateButtons();
    };
    // OnClosed runs first, so the window is already on the sign-in page with the reason shown
    // before any warning box appears.
    m_session.onClosed = [this](Failure failure, const QString& why) {
        OnClosed(why);
        // A certificate that is refused may mean someone is in between: not a status line.
        if (failure == Failure::Certificate) {
            // Deferred like the trust question, so the modal box opens after this callback has
            // returned.
            QTimer::singleShot(0, this, [this, why] {
                QMessageBox::warning(this, QStringLiteral("服务器证书不可信"),
                                     QStringLiteral("没有登录，也没有发送密码。\n\n%1").arg(why));
            });
        }
    };
    // The last callback only needs the buttons recomputed when the set of running clients changes.
    m_lobby.onFrame = [this](const bus::Frame& f) { OnFrame(f); };
    m_lobby.onClientExit = [this](int code) { OnClientExit(code); };
    m_lobby.onClientsChanged = [this] { UpdateButtons(); };

    // An unset or empty variable turns dumping off: no model signals are connected and
    // ScheduleDump returns at once.
    m_dumpPath = qEnvironmentVariable("PELLORA_LOBBY_TEST_DUMP");
    if (!m_dumpPath.isEmpty()) {
        // Resets, data changes, row inserts and page switches each ask for a dump; ScheduleDump
        // folds a burst of them into one write.
        QAbstractItemModel* model = &m_session.tables();
        QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { ScheduleDump(); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, this, [this] { ScheduleDump(); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, this,
                         [this] { ScheduleDump(); });
        QObject::connect(m_pages, &QStackedWidget::currentChanged, this,
                         [this] { ScheduleDump(); });
    }
    // The keychain answer arrives later, so the remember box stays hidden until then. The first
    // dump records the sign-in page even if nothing else changes.
    ProbeKeychain();
    UpdateButtons();
    ScheduleDump();
}

// Coalesces requests: the first call arms a 50 ms timer, and further calls before it fires are
// dropped. A model reset followed by many dataChanged signals therefore yields one write.
void LobbyWindow::ScheduleDump() {
    if (m_dumpPath.isEmpty() || m_dumpScheduled) return;
    m_dumpScheduled = true;
    // After the layout has placed what changed.
    QTimer::singleShot(50, this, [this] {
        // Cleared before writing, so a change made during WriteDump can schedule another dump.
        m_dumpScheduled = false;
        WriteDump();
    });
}

// Writes key=value lines: the page, the status text of that page, whether the remember box shows,
// the screen centre of each visible control, then for each table its ListLine and the centres of
// its visible name and seat cells. Hidden widgets and scrolled-off cells get no line, so a reader
// never receives a point that is not on screen.
void LobbyWindow::WriteDump() {
    // Maps a rect's centre to screen coordinates. A 100×30 button at screen position (200,400) has
    // rect centre (49,14), which gives "249,414".
    const auto centre = [](QWidget* w, const QRect& r) {
        const QPoint p = w->mapToGlobal(r.center());
        return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    };
    QStringList lines;
    lines << QStringLiteral("page=%1").arg(m_pages->currentIndex() == 0 ? "signin" : "list");
    lines << QStringLiteral("status=%1")
                 .arg((m_pages->currentIndex() == 0 ? m_signInStatus : m_status)->text());
    lines << QStringLiteral("remember=%1").arg(m_remember->isVisible() ? 1 : 0);
    for (const auto& [name, widget] : {std::pair<const char*, QWidget*>{"password", m_passwordEdit},
                                       {"signIn", m_signInButton},
                                       {"signUp", m_signUpButton},
                                       {"quick", m_quickButton},
                                       {"watch", m_watchButton}}) {
        if (widget->isVisible())
            lines << QStringLiteral("%1=%2").arg(name, centre(widget, widget->rect()));
    }
    const TableModel& model = m_session.tables();
    for (int row = 0; row < model.rowCount(); ++row) {
        const TableInfo& t = model.tables()[static_cast<std::size_t>(row)];
        lines << QStringLiteral("table=") + QString::fromUtf8(ListLine(t));
        // Covers kTable through the fourth column after kFirstSeat. A column whose SeatOfColumn is
        // negative is written as name.<table>, and a seat column as cell.<table>.<seat>.
        for (int column = TableModel::kTable; column < TableModel::kFirstSeat + 4; ++column) {
            const QRect r = m_view->visualRect(model.index(row, column));
            if (!m_view->isVisible() || !m_view->viewport()->rect().contains(r.center())) continue;
            const int seat = TableModel::SeatOfColumn(column);
            lines << (seat < 0 ? QStringLiteral("name.%1=%2").arg(t.table)
                               : QStringLiteral("cell.%1.%2=%3").arg(t.table).arg(seat))
                         .arg(centre(m_view->viewport(), r));
        }
    }
    // QSaveFile writes to a temporary file, and only commit() replaces the target, so a reader
    // never sees half a dump. If the file cannot be opened, the dump is skipped without a message.
    QSaveFile f(m_dumpPath);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        f.commit();
    }
}

// Prefills from the last saved server and account. The first server and the seat account from the
// options override them, so a server given in the options always wins over the remembered one.
void LobbyWindow::BuildSignInPage() {
    const Options& o = m_lobby.options();
    QSettings settings(QStringLiteral("pellora"), QStringLiteral("lobby"));
    QString server = settings.value(QStringLiteral("server")).toString();
    if (!o.servers.empty())
        server = QStringLiteral("%1:%2").arg(o.servers.front().host).arg(o.servers.front().port);
    QString account = settings.value(QStringLiteral("account")).toString();
    if (!o.seat.account.isEmpty()) account = o.seat.account;

    m_server = new QLineEdit(server);
    m_server->setPlaceholderText(QStringLiteral("主机:端口"));
    m_account = new QLineEdit(account);
    // The validator restricts typing to 1–16 letters, digits, _ . or -. Text set by the program is
    // not run through it, which is why SignIn checks IsAccountName again.
    m_account->setMaxLength(16);
    m_account->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_.-]{1,16}")), m_account));
    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setMaxLength(128);
    m_remember = new QCheckBox(QStringLiteral("记住密码"));
    m_remember->setVisible(false);  // until a keyring answers
    m_signInButton = new QPushButton(QStringLiteral("登录"));
    m_signInButton->setDefault(true);
    m_signUpButton = new QPushButton(QStringLiteral("注册"));
    m_signInStatus = new QLabel(QStringLiteral("请输入服务器、账号和密码"));
    m_signInStatus->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器"), m_server);
    form->addRow(QStringLiteral("账号"), m_account);
    form->addRow(QStringLiteral("密码"), m_passwordEdit);
    form->addRow(QString(), m_remember);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_signUpButton);
    buttons->addWidget(m_signInButton);
    // A narrow box in the middle of the window, as sign-in forms are.
    auto* box = new QWidget;
    box->setMaximumWidth(420);
    auto* boxLayout = new QVBoxLayout(box);
    auto* heading = new QLabel(QStringLiteral("登录大厅"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    heading->setFont(headingFont);
    boxLayout->addWidget(heading);
    boxLayout->addLayout(form);
    boxLayout->addLayout(buttons);
    boxLayout->addWidget(m_signInStatus);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(box, 1);
    row->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addLayout(row);
    // One stretch above and two below place the box about a third of the way down the page.
    layout->addStretch(2);
    m_pages->addWidget(page);

    QObject::connect(m_signInButton, &QPushButton::clicked, this, [this] { SignIn(false); });
    QObject::connect(m_signUpButton, &QPushButton::clicked, this, [this] { SignIn(true); });
    // Enter in the password field always signs in; only the button signs up.
    QObject::connect(m_passwordEdit, &QLineEdit::returnPressed, this, [this] { SignIn(false); });
}

void LobbyWindow::BuildListPage() {
    m_who = new QLabel;
    m_view = new QTableView;
    // The view shows the session's own model, so table updates from the server appear without
    // copying.
    m_view->setModel(&m_session.tables());
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->setVisible(false);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_view->setAlternatingRowColors(true);
    m_quickButton = new QPushButton(QStringLiteral("快速入座"));
    m_watchButton = new QPushButton(QStringLiteral("旁观"));
    m_leaveButton = new QPushButton(QStringLiteral("离开"));
    m_reconnectButton = new QPushButton(QStringLiteral("重新连接"));
    m_signOutButton = new QPushButton(QStringLiteral("退出登录"));
    m_status = new QLabel(QStringLiteral("双击空位入座，双击桌号旁观"));
    m_status->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_quickButton);
    buttons->addWidget(m_watchButton);
    buttons->addStretch();
    buttons->addWidget(m_leaveButton);
    buttons->addWidget(m_reconnectButton);
    buttons->addWidget(m_signOutButton);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_who);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    m_pages->addWidget(page);

    // Dispatches a double-click: the table-number column watches that table, an occupied seat only
    // says so, and a free seat sits. Any other column without a seat does nothing. The table and
    // whether the seat is free are read through the model's roles, not the shown text.
    QObject::connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const int seat = TableModel::SeatOfColumn(index.column());
        if (index.column() == TableModel::kTable) {
            WatchTable(index.data(TableModel::kTableRole).toInt());
            return;
        }
        if (seat < 0) return;
        if (!index.data(TableModel::kFreeSeatRole).toBool()) {
            Say(QStringLiteral("这个座位已经有人了"));
            return;
        }
        SitAt(index.data(TableModel::kTableRole).toInt(), seat);
    });
    QObject::connect(m_quickButton, &QPushButton::clicked, this, [this] { SitAnywhere(); });
    // Any selected cell in a row names its table through kTableRole, so the user need not select
    // the number column.
    QObject::connect(m_watchButton, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        if (!current.isValid()) {
            Say(QStringLiteral("先选中一张桌子，再点旁观"));
            return;
        }
        WatchTable(current.data(TableModel::kTableRole).toInt());
    });
    // The client answers neither request, so the status says what was asked.
    QObject::connect(m_leaveButton, &QPushButton::clicked, this, [this] {
        // Enabled only while a client runs, per UpdateButtons.
        m_lobby.SendToClient(1024);
        Say(QStringLiteral("已请客户端离开桌子"));
    });
    QObject::connect(m_reconnectButton, &QPushButton::clicked, this, [this] {
        m_lobby.SendToClient(22);
        Say(QStringLiteral("已请客户端重新连接"));
    });
    // Signing out goes to page 0 and sets the sign-in status directly, not through OnClosed.
    QObject::connect(m_signOutButton, &QPushButton::clicked, this, [this] {
        m_session.Close();
        m_session.tables().Clear();
        m_pages->setCurrentIndex(0);
        m_signInStatus->setText(QStringLiteral("已退出登录"));
    });
}

// Writes to the status label of whichever page is showing, so a message during sign-in is not put
// on the hidden list page.
void LobbyWindow::Say(const QString& text) {
    (m_pages->currentIndex() == 0 ? m_signInStatus : m_status)->setText(text);
    ScheduleDump();
}

// Checks the server, then the account, then the password, and stops with a message at the first
// failure. Only when all three pass are host, port, mode and password stored for OpenSession. A
// server that parses but has an empty host is still refused.
void LobbyWindow::SignIn(bool signUp) {
    QString host;
    quint16 port = 0;
    if (!ParseServer(m_server->text().trimmed(), &host, &port) || host.isEmpty()) {
        Say(QStringLiteral("服务器地址应为 主机:端口"));
        return;
    }
    if (!IsAccountName(m_account->text().trimmed())) {
        Say(QStringLiteral("账号只能由 1 到 16 个字母、数字、_ . - 组成"));
        return;
    }
    const QByteArray password = m_passwordEdit->text().toUtf8();
    // Sign-in needs any non-empty password, while sign-up needs at least 8 UTF-8 bytes. For
    // example, two CJK characters are 6 bytes and are refused, while three are 9 bytes and pass.
    if (password.isEmpty() || (signUp && password.size() < 8)) {
        Say(signUp ? QStringLiteral("密码至少 8 个字节") : QStringLiteral("请输入密码"));
        return;
    }
    m_host = host;
    m_port = port;
    m_signUp = signUp;
    // Held as bytes until onWelcome sends and wipes it, or until OnClosed wipes it.
    m_password = password;
    OpenSession();
}

// Called by SignIn and again by AskToTrust after a fingerprint is recorded. The reconnect reuses
// the stored host, port, mode and password.
void LobbyWindow::OpenSession() {
    // Read afresh each time: the user may have removed a line by hand since.
    m_known.Load();
    Trust trust;
    trust.known = &m_known;
    // What the command line vouches for holds for the server it named only.
    const Options& o = m_lobby.options();
    // The fingerprint from the options counts only when the entered host and port give the same
    // key as the first configured server. Signing in anywhere else relies on the known list and
    // the authorities alone.
    if (!o.servers.empty() && KnownServers::Key(o.servers.front().host, o.servers.front().port) ==
                                  KnownServers::Key(m_host, m_port)) {
        trust.fingerprint = o.trustFingerprint;
    }
    if (!o.caFile.isEmpty()) trust.authorities = QSslCertificate::fromPath(o.caFile, QSsl::Pem);
    // Disabled so a second Open cannot start while connecting. UpdateButtons enables them again
    // once the session state is Closed or Welcomed.
    m_signInButton->setEnabled(false);
    m_signUpButton->setEnabled(false);
    Say(QStringLiteral("正在连接 %1…").arg(KnownServers::Key(m_host, m_port)));
    m_session.Open(m_host, m_port, std::move(trust));
}

// Modal question with No as the default, so Enter does not trust. Declining, or failing to write
// the known file, goes through OnClosed, which wipes the held password. Accepting records server
// and fingerprint, then opens the session again from the start.
void LobbyWindow::AskToTrust(const QString& fingerprint) {
    const QString server = KnownServers::Key(m_host, m_port);
    QMessageBox box(QMessageBox::Question, QStringLiteral("未知的服务器证书"),
                    QStringLiteral("%1 的证书不是由受信任的机构签发的。\n\n"
                                   "SHA-256 指纹：\n%2\n\n"
                                   "请与服务器管理员核对这个指纹。信任它并继续吗？\n"
                                   "（信任后会记在 %3，证书以后若有变化会被拒绝）")
                        .arg(server, ShowFingerprint(fingerprint), m_known.path()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("信任并继续"));
    box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    if (box.exec() != QMessageBox::Yes) {
        OnClosed(QStringLiteral("未信任 %1 的证书，没有登录").arg(server));
        return;
    }
    if (!m_known.Add(server, fingerprint)) {
        OnClosed(QStringLiteral("无法记下证书：%1").arg(m_known.error()));
        return;
    }
    OpenSession();
}

// Switches to the list and saves the session's server and account for the next start. It then
// stores or deletes the keychain password; RememberPassword reads the password field, so the field
// is cleared only afterwards.
void LobbyWindow::OnSignedIn() {
    m_who->setText(QStringLiteral("%1 @ %2").arg(m_session.account(), m_session.server()));
    m_pages->setCurrentIndex(1);
    Say(m_signUp ? QStringLiteral("注册成功。双击空位入座，双击桌号旁观")
                 : QStringLiteral("双击空位入座，双击桌号旁观"));
    QSettings settings(QStringLiteral("pellora"), QStringLiteral("lobby"));
    settings.setValue(QStringLiteral("server"), m_session.server());
    settings.setValue(QStringLiteral("account"), m_session.account());
    RememberPassword();
    m_passwordEdit->clear();
    UpdateButtons();
}

// SitAt, SitAnywhere and WatchTable share the same guard: nothing is sent while a client runs or
// another request awaits its answer. Seats are shown one-based, so seat 0 appears as 1.
void LobbyWindow::SitAt(int table, int seat) {
    if (m_lobby.ClientRunning() || m_requestPending) return;
    m_requestPending = true;
    Say(QStringLiteral("正在为第%1桌%2号座请求座位…").arg(table).arg(seat + 1));
    m_session.Sit(table, seat);
    UpdateButtons();
}

void LobbyWindow::SitAnywhere() {
    if (m_lobby.ClientRunning() || m_requestPending) return;
    m_requestPending = true;
    Say(QStringLiteral("正在找空座位…"));
    m_session.SitQuick();
    UpdateButtons();
}

void LobbyWindow::WatchTable(int table) {
    if (m_lobby.ClientRunning() || m_requestPending) return;
    m_requestPending = true;
    Say(QStringLiteral("正在请求旁观第%1桌…").arg(table));
    // The pending flag set above is cleared by OnSeat, onRefused or OnClosed.
    m_session.Watch(table);
    UpdateButtons();
}

// Starts the client with the granted seat and its key. If the client fails to start, a granted
// seat is given back at once (a watch has nothing to return) and the error is shown.
void LobbyWindow::OnSeat(const SeatGrant& grant) {
    m_requestPending = false;
    QString error;
    if (!m_lobby.StartClient(GrantedSeat(grant, m_session.account()), grant.key, &error)) {
        if (!grant.watch) m_session.Leave();
        Say(error);
    } else if (grant.watch) {
        Say(QStringLiteral("第%1桌：正在以旁观者身份启动客户端…").arg(grant.table));
    } else {
        Say(QStringLiteral("第%1桌%2号座：正在启动客户端…").arg(grant.table).arg(grant.seat + 1));
    }
    UpdateButtons();
}

void LobbyWindow::OnClientExit(int code) {
    // A seat granted and never taken would stay held until its key expires.
    if (m_session.state() == Session::State::SignedIn) m_session.Leave();
    Say(code == 0 ? QStringLiteral("已回到大厅。双击空位入座，双击桌号旁观")
                  : QStringLiteral("客户端已退出（%1）").arg(code));
    // Brings the window back if it was minimized while the client ran.
    if (isMinimized()) showNormal();
    UpdateButtons();
}

// Common path back to sign-in: wipes the held password, clears the pending flag and the table
// list, and shows the reason.
void LobbyWindow::OnClosed(const QString& why) {
    m_password.fill('\0');
    m_password.clear();
    m_requestPending = false;
    m_session.tables().Clear();
    // The page switches before Say so that the reason lands on the sign-in status label.
    m_pages->setCurrentIndex(0);
    Say(why);
    UpdateButtons();
}

// Every frame goes to FollowWindowMessage; the status changes only for frames that DescribeMessage
// gives text for.
void LobbyWindow::OnFrame(const bus::Frame& f) {
    FollowWindowMessage(*this, f);
    const QString text = DescribeMessage(f);
    if (!text.isEmpty()) Say(text);
}

// Sign-in buttons are on only while the session is Closed or Welcomed. Quick-seat and watch need
// no running client and no pending request, and leave and reconnect need a running client. A
// double-click still reaches SitAt or WatchTable, which apply the same conditions themselves.
void LobbyWindow::UpdateButtons() {
    const bool running = m_lobby.ClientRunning();
    const bool idle = m_session.state() == Session::State::Closed ||
                      m_session.state() == Session::State::Welcomed;
    m_signInButton->setEnabled(idle);
    m_signUpButton->setEnabled(idle);
    m_quickButton->setEnabled(!running && !m_requestPending);
    m_watchButton->setEnabled(!running && !m_requestPending);
    m_view->setEnabled(true);
    m_leaveButton->setEnabled(running);
    m_reconnectButton->setEnabled(running);
}

// Looks up a password for the prefilled account and server. A server that does not parse leaves
// the server part empty, so "alice" gives "alice@". The job deletes itself once finished.
void LobbyWindow::ProbeKeychain() {
    // The keyring answers "no such entry" when it exists; without one the box stays hidden,
    // and passwords are never kept anywhere else.
    QString host;
    quint16 port = 0;
    const QString server = ParseServer(m_server->text().trimmed(), &host, &port)
                               ? KnownServers::Key(host, port)
                               : QString();
    const QString account = m_account->text().trimmed();
    const QString key = KeychainKey(account, server);
    auto* job = new QKeychain::ReadPasswordJob(kKeychainService, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // The account is captured so that a found password is filled in only if the field still holds
    // that account and no password has been typed meanwhile. A found entry also ticks the box.
    QObject::connect(job, &QKeychain::Job::finished, this, [this, account](QKeychain::Job* j) {
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        // A missing entry still proves a working keyring; any other error keeps the box hidden and
        // RememberPassword inactive.
        m_keychainAvailable =
            j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        m_remember->setVisible(m_keychainAvailable);
        ScheduleDump();
        if (j->error() == QKeychain::NoError && m_passwordEdit->text().isEmpty() &&
            m_account->text().trimmed() == account) {
            m_passwordEdit->setText(read->textData());
            m_remember->setChecked(true);
        }
    });
    job->start();
}

// Does nothing unless the probe found a keyring. Ticked stores the field's password under the
// signed-in account@server, and unticked deletes that entry. Neither job's result is checked.
void LobbyWindow::RememberPassword() {
    if (!m_keychainAvailable) return;
    const QString key = KeychainKey(m_session.account(), m_session.server());
    if (m_remember->isChecked()) {
        auto* job = new QKeychain::WritePasswordJob(kKeychainService, this);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(m_passwordEdit->text());
        job->start();
    } else {
        auto* job = new QKeychain::DeletePasswordJob(kKeychainService, this);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->start();
    }
}

}  // namespace pellora::lobby
