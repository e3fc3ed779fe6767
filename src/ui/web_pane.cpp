#include "ui/web_pane.h"

#include "client/client.h"
#include "client/files.h"

namespace pellora {

void NavigateWebPane(Client& c, const std::string& address) {
    ui::WebView& pane = c.ui.main.WebBrowser1;
    if (!IsWebAddress(address)) {
        c.ports.app->Log("refused to show the page " + AddressForLog(address) +
                         ": not an http or https address");
        return;
    }
    if (c.state.display.WebPaneFailed) return;
    pane.address = address;
    ++pane.navigations;
    pane.visible = true;
}

void WebBrowser1_DocumentComplete(Client& c) {
    if (c.state.display.WebPaneFailed) return;
    ui::MainForm& m = c.ui.main;
    m.WebBrowser1.Move(m.Bird.left + 2, m.Bird.top + 2);
    m.WebBrowser1.visible = true;
    m.BringToFront(m.WebBrowser1);
}

void WebBrowser1_NavigateError(Client& c) {
    c.ui.main.WebBrowser1.visible = false;
    c.state.display.WebPaneFailed = true;
}

void Bird_Click(Client& c) {
    const std::string& address = c.state.connection.AdPageAddress;
    if (!c.state.display.WebPaneFailed || !IsWebAddress(address)) return;
    c.ports.shell->OpenUrl(address);
}

}  // namespace pellora
