/*
 * Builds the lobby's seat-choosing window on a Lobby it holds by reference, starting from the
 * lobby's current options. Taking a seat writes the edited server list, account, table and seat
 * back into those options and asks the lobby to seat; the other two buttons send numeric requests
 * to the running client. The lobby's callbacks route frames, client exit and client-list changes
 * back into the status line and buttons, and UpdateButtons keeps the buttons in step with whether
 * a client runs.
 */
#include "seat_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pellora::lobby {

SeatForm::SeatForm(Lobby& lobby) : m_lobby(lobby) {
    const Options& o = lobby.options();
    setWindowTitle(o.look.title);
    QStringList servers;
    for (const ServerAddress& a : o.servers)
        servers << QStringLiteral("%1:%2").arg(a.host).arg(a.port);
    // Shown in the same comma-separated HOST:PORT form that ParseServerList reads back in
    // TakeSeat.
    m_server = new QLineEdit(servers.join(QLatin1Char(',')));
    m_server->setPlaceholderText(QStringLiteral("127.0.0.1:4600,127.0.0.1:4601"));
    m_account = new QLineEdit(o.seat.account);
    // Matches the 16-character limit of IsAccountName.
    m_account->setMaxLength(16);
    m_table = new QSpinBox;
    // Narrower than the range ParseOptions accepts; QSpinBox clamps a larger option table to 9999
    // in setValue.
    m_table->setRange(1, 9999);
    m_table->setValue(o.seat.table);
    m_seat = new QSpinBox;
    m_seat->setRange(0, 3);
    m_seat->setValue(o.seat.seat);
    m_status = new QLabel(QStringLiteral("请选择座位"));
    m_status->setWordWrap(true);
    m_seatButton = new QPushButton(QStringLiteral("入座"));
    m_leaveButton = new QPushButton(QStringLiteral("离开"));
    m_reconnectButton = new QPushButton(QStringLiteral("重新连接"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器"), m_server);
    form->addRow(QStringLiteral("账号"), m_account);
    form->addRow(QStringLiteral("桌号"), m_table);
    form->addRow(QStringLiteral("座位"), m_seat);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_seatButton);
    buttons->addWidget(m_leaveButton);
    buttons->addWidget(m_reconnectButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    QObject::connect(m_seatButton, &QPushButton::clicked, this, [this] { TakeSeat(); });
    // The client answers neither request, so the status says what was asked.
    QObject::connect(m_leaveButton, &QPushButton::clicked, this, [this] {
        m_lobby.SendToClient(1024);
        m_status->setText(QStringLiteral("已请客户端离开桌子"));
    });
    QObject::connect(m_reconnectButton, &QPushButton::clicked, this, [this] {
        m_lobby.SendToClient(22);
        m_status->setText(QStringLiteral("已请客户端重新连接"));
    });
    // Assigning these replaces any handler the lobby held before; each captures this form.
    m_lobby.onFrame = [this](const bus::Frame& f) { OnFrame(f); };
    m_lobby.onClientExit = [this](int code) {
        m_status->setText(QStringLiteral("客户端已退出（%1）").arg(code));
        // A minimized form is restored so the exit message is seen.
        if (isMinimized()) showNormal();
        UpdateButtons();
    };
    m_lobby.onClientsChanged = [this] { UpdateButtons(); };
    UpdateButtons();
}

void SeatForm::TakeSeat() {
    Options& o = m_lobby.options();
    std::vector<ServerAddress> servers;
    QString error;
    // Parsed into a local list so a bad entry leaves o.servers untouched; the status shows a fixed
    // hint rather than the parser's error.
    if (!ParseServerList(m_server->text().trimmed(), &servers, &error)) {
        m_status->setText(QStringLiteral("服务器地址应为 主机:端口，多台以逗号分隔"));
        return;
    }
    o.servers = std::move(servers);
    // The edits stay in the lobby's options even when Seat fails.
    o.seat.account = m_account->text().trimmed();
    o.seat.table = m_table->value();
    o.seat.seat = m_seat->value();
    if (!m_lobby.Seat(&error)) {
        m_status->setText(error);
        return;
    }
    m_status->setText(QStringLiteral("正在启动客户端…"));
    // Right after a start, the buttons are refreshed from ClientRunning.
    UpdateButtons();
}

void FollowWindowMessage(QWidget& window, const bus::Frame& f) {
    // Only these two message and wParam pairs act on the window; any other frame leaves it as it
    // is.
    if (f.message == 274 && f.wParam == 61728) {
        window.showNormal();
        window.raise();
        window.activateWindow();
    } else if (f.message == 274 && f.wParam == 61472) {
        window.showMinimized();
    }
}

void SeatForm::OnFrame(const bus::Frame& f) {
    FollowWindowMessage(*this, f);
    const QString text = DescribeMessage(f);
    // A frame with no description keeps the previous status text.
    if (!text.isEmpty()) m_status->setText(text);
}

void SeatForm::UpdateButtons() {
    const bool running = m_lobby.ClientRunning();
    // Seating is possible only while no client runs, and leave and reconnect only while one does.
    m_seatButton->setEnabled(!running);
    m_leaveButton->setEnabled(running);
    m_reconnectButton->setEnabled(running);
}

}  // namespace pellora::lobby
