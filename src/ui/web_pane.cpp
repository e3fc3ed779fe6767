/*
 * Checks addresses and names that come from the server before the web pane or the welcome line
 * uses them. PlatformAddress takes the deployment's PlatformAddress, then the host of
 * AdPageAddress, then kDefaultPlatformAddress, and accepts the first two only when they are plain
 * host names. NavigateWebPane loads only addresses that IsWebAddress accepts, and does nothing
 * once WebPaneFailed is set. The navigate-error event sets that flag and hides the pane. After
 * that the document-complete event returns early, and a click on Bird opens the page through the
 * shell instead.
 */
#include "ui/web_pane.h"

#include <algorithm>
#include <cctype>

#include "client/client.h"
#include "client/files.h"

namespace pellora {
namespace {

constexpr std::size_t kLongestHost = 64;

// A name that shows as it is on the one-line message list: nothing the server could use to
// write a line of its own choosing.
bool IsHostName(const std::string& host) {
    // A leading dot or dash is refused, so "-x.example" fails and "a.b-c" passes. The cast to
    // unsigned char keeps std::isalnum defined for bytes above 0x7F.
    return !host.empty() && host.size() <= kLongestHost && host.front() != '.' &&
           host.front() != '-' && std::all_of(host.begin(), host.end(), [](char ch) {
               const auto u = static_cast<unsigned char>(ch);
               return std::isalnum(u) != 0 || u == '.' || u == '-';
           });
}

// The host of an http or https address, without user, password or port.
std::string HostOf(const std::string& address) {
    if (!IsWebAddress(address)) return {};
    const std::size_t start = address.find("://") + 3;
    std::string authority = address.substr(start, address.find_first_of("/?#", start) - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string PlatformAddress(const Client& c) {
    const ConnectionState& k = c.state.connection;
    if (IsHostName(k.PlatformAddress)) return k.PlatformAddress;
    if (std::string host = HostOf(k.AdPageAddress); IsHostName(host)) return host;
    return kDefaultPlatformAddress;
}

void NavigateWebPane(Client& c, const std::string& address) {
    ui::WebView& pane = c.ui.main.WebBrowser1;
    if (!IsWebAddress(address)) {
        c.ports.app->Log("refused to show the page " + AddressForLog(address) +
                         ": not an http or https address");
        return;
    }
    // A refused address is logged even after a failure; a valid one is then dropped silently.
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
