// Proxy replies at each step of the handshake, cut into arrivals of every size. Besides not
// crashing, a reply must never be judged before the bytes that decide it have arrived, and an
// established tunnel must have consumed exactly the connect reply.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_client.h"
#include "transport/proxy.h"

namespace pellora::fuzz {
namespace {

// The connect reply's length as the RFC gives it, when the bytes say.
std::size_t ConnectReplyLength(std::span<const std::uint8_t> r) {
    if (r.size() < 4) return 0;
    if (r[3] == 1) return 10;
    if (r[3] == 4) return 22;
    if (r[3] == 3 && r.size() >= 5) return 7 + r[4];
    return 0;
}

void CheckJudgement(std::uint8_t step, std::span<const std::uint8_t> reply) {
    const ProxyJudgement whole = JudgeProxyReply(step, reply);
    Check(whole.consumed <= reply.size(), "consumed more than arrived");
    if (whole.outcome == ProxyJudgement::Outcome::Established) {
        Check(step == proxy_step::kConnectSent, "established outside the connect step");
        Check(reply[0] == 5 && reply[1] == 0, "established on a refusal");
        Check(whole.consumed == ConnectReplyLength(reply), "tunnel opened mid-reply");
    }
    // Fewer bytes than the decision takes are never judged.
    const bool asked = step == proxy_step::kGreetingSent ||
                       step == proxy_step::kAuthenticationSent || step == proxy_step::kConnectSent;
    for (std::size_t n = 0; asked && n < 2 && n <= reply.size(); ++n) {
        Check(JudgeProxyReply(step, reply.first(n)).outcome == ProxyJudgement::Outcome::Wait,
              "judged before two bytes");
    }
    if (whole.outcome == ProxyJudgement::Outcome::Established) {
        const ProxyJudgement short1 = JudgeProxyReply(step, reply.first(whole.consumed - 1));
        Check(short1.outcome == ProxyJudgement::Outcome::Wait, "established one byte early");
    }
}

}  // namespace
}  // namespace pellora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellora;
    using namespace pellora::fuzz;
    if (size < 1) return 0;
    const int stage = data[0] % 3;
    const std::size_t chunk = 1 + (data[0] / 3) % 24;
    std::span<const std::uint8_t> reply(data + 1, size - 1);
    static constexpr std::uint8_t kSteps[] = {
        proxy_step::kGreetingSent, proxy_step::kAuthenticationSent, proxy_step::kConnectSent};
    for (std::uint8_t step : kSteps)
        CheckJudgement(step, reply.first(std::min<std::size_t>(reply.size(), 600)));
    CheckJudgement(static_cast<std::uint8_t>(data[0] % 8),
                   reply.first(std::min<std::size_t>(reply.size(), 64)));

    FuzzClient f;
    ConnectionState& k = f->state.connection;
    k.ProxyKind = 5;
    k.ProxyHost = "127.0.0.1";
    k.ProxyPort = 1080;
    k.ProxyUser = "user";
    k.ProxyPassword = "secret";
    k.ServerHost = "10.0.0.7";
    k.ServerPort = 6000;
    f->RunEvent([&] { StartProxy(*f); });
    const std::vector<std::vector<std::uint8_t>> before = {{5, 2}, {1, 0}};
    for (int i = 0; i < stage; ++i) f.platform.socket.Feed(before[static_cast<std::size_t>(i)]);
    while (!reply.empty() && !f->Ended()) {
        const std::size_t n = std::min(chunk, reply.size());
        f.platform.socket.Feed(reply.first(n));
        reply = reply.subspan(n);
    }
    if (f->state.transport.StreamToRing) f.platform.Advance(*f, 200);
    return 0;
}
