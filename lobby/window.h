#pragma once
// The player's lobby window: sign in at a server's lobby endpoint (or sign up), then the live
// table list, where a double-click on a free seat sits and "快速入座" takes any free seat;
// "旁观", or a double-click on the number of a table in play, watches it.
// While the client plays, the window stays on the list; when it ends, the seat is given back.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QWidget>

#include "known_servers.h"
#include "lobby.h"
#include "seat_form.h"
#include "session.h"

namespace pellora::lobby {

class LobbyWindow : public QWidget {
  public:
    explicit LobbyWindow(Lobby& lobby);

    // The buttons' work, also for a start that signs in at once.
    void SignIn(bool signUp);
    void SitAt(int table, int seat);
    void SitAnywhere();
    void WatchTable(int table);

  private:
    void BuildSignInPage();
    void BuildListPage();
    void OpenSession();
    void OnSignedIn();
    void OnSeat(const SeatGrant& grant);
    void OnClosed(const QString& why);
    void OnFrame(const bus::Frame& frame);
    void OnClientExit(int code);
    void AskToTrust(const QString& fingerprint);
    void ProbeKeychain();
    void RememberPassword();
    void UpdateButtons();
    void Say(const QString& text);
    // Tests under a real X server read what the window shows, and where, from this file.
    void ScheduleDump();
    void WriteDump();

    Lobby& m_lobby;
    Session m_session;
    KnownServers m_known;
    QString m_host;
    quint16 m_port = 0;
    bool m_signUp = false;
    // Held only from the button's press until the sign-in is sent.
    QByteArray m_password;
    bool m_requestPending = false;
    bool m_keychainAvailable = false;
    QString m_dumpPath;
    bool m_dumpScheduled = false;

    QStackedWidget* m_pages;
    QLineEdit* m_server;
    QLineEdit* m_account;
    QLineEdit* m_passwordEdit;
    QCheckBox* m_remember;
    QPushButton* m_signInButton;
    QPushButton* m_signUpButton;
    QLabel* m_signInStatus;

    QLabel* m_who;
    QTableView* m_view;
    QPushButton* m_quickButton;
    QPushButton* m_watchButton;
    QPushButton* m_leaveButton;
    QPushButton* m_reconnectButton;
    QPushButton* m_signOutButton;
    QLabel* m_status;
};

}  // namespace pellora::lobby
