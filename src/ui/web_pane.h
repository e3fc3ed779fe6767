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

}  // namespace pellora
