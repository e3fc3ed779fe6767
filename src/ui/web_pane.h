#pragma once
// The small web-page pane over the picture Bird. The server names the page after the
// verification reply; only http and https pages are ever loaded, and once a page has failed to
// load the pane stays hidden for the rest of the run (a program without a web view reports
// every page as failed).

#include <string>

namespace pellora {

class Client;

void NavigateWebPane(Client& c, const std::string& address);
void WebBrowser1_DocumentComplete(Client& c);
void WebBrowser1_NavigateError(Client& c);
// The picture under the pane: once the pane has failed, a click opens the page in the
// user's browser instead.
void Bird_Click(Client& c);

// Our own platform's name, shown when neither the deployment nor the server names one.
inline constexpr const char* kDefaultPlatformAddress = "Pellora";
// The platform named in the welcome line "欢迎进入...": the deployment's own address when it
// set one, else the host of the page the server's verification reply names, else our own.
// Only a plain host name is taken from either (letters, digits, dots and dashes, at most 64).
std::string PlatformAddress(const Client& c);

}  // namespace pellora
