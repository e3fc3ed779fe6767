#pragma once
// The operators' lobby window (with --secret-file): the seat to take, the "入座" button, the
// client's state, and the buttons that ask the client to leave or to connect again.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "lobby.h"

namespace pellora::lobby {

// The client asks the lobby's window to come back (SC_RESTORE) or to step aside (SC_MINIMIZE).
void FollowWindowMessage(QWidget& window, const bus::Frame& frame);

class SeatForm : public QWidget {
  public:
    explicit SeatForm(Lobby& lobby);

    void TakeSeat();

  private:
    void OnFrame(const bus::Frame& frame);
    void UpdateButtons();

    Lobby& m_lobby;
    QLineEdit* m_server;
    QLineEdit* m_account;
    QSpinBox* m_table;
    QSpinBox* m_seat;
    QLabel* m_status;
    QPushButton* m_seatButton;
    QPushButton* m_leaveButton;
    QPushButton* m_reconnectButton;
};

}  // namespace pellora::lobby
