// The sign-in's outside input: the kept sign-in's text (a file anyone with the folder could
// have edited) and the sign-in service's answers. A kept sign-in that is read back writes
// the same text again; nothing from an answer gets through unchecked.
#include "auth/id_service.h"
#include "auth/sign_in.h"
#include "auth/token_store.h"
#include "fuzz_support.h"

namespace {

using namespace lc;

// Answers every request with the fuzzer's bytes, once as 200 and once as 400.
class SendReplay final : public HttpClient {
public:
    SendReplay(std::string_view body, long status) : body_(body), status_(status) {}
    HttpReply get(const std::string&) override { throw std::logic_error("get"); }
    HttpReply send(const HttpRequest&) override {
        return HttpReply{status_, "HTTP/1.1", std::string(body_), false, {}};
    }

private:
    std::string_view body_;
    long status_;
};

void check_answers(std::string_view text, long status) {
    SendReplay http(text, status);
    auth::IdService id(http, "id.twitch.tv");
    try {
        const auth::DeviceCode code = id.start_device("c", "s");
        if (!auth::token_text_ok(code.device_code) || !auth::token_text_ok(code.user_code) ||
            !code.verification_uri.starts_with("https://") || code.interval < 1)
            fuzz::fail("an unchecked device code");
    } catch (const auth::SignInFailed&) {
    }
    const auth::PollAnswer poll = id.poll_token("c", "d");
    if (poll.kind == auth::PollAnswer::Kind::Granted &&
        !auth::token_text_ok(poll.grant.access_token))
        fuzz::fail("an unchecked access token");
    const auth::Validation v = id.validate("t");
    if (v.kind == auth::Validation::Kind::Valid &&
        (!auth::login_text_ok(v.login) || !auth::user_id_text_ok(v.user_id)))
        fuzz::fail("an unchecked login or user id");
    const std::string said = auth::service_message(std::string(text));
    if (said.size() > auth::kMaxServiceMessageBytes)
        fuzz::fail("a service message too long");
    for (const char c : said)
        if (static_cast<unsigned char>(c) < 0x20)
            fuzz::fail("a control character in a service message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (const auto kept = auth::parse_sign_in(text)) {
        const std::string written = auth::format_sign_in(*kept);
        const auto again = auth::parse_sign_in(written);
        if (!again || auth::format_sign_in(*again) != written)
            fuzz::fail("a kept sign-in does not read back as written");
    }
    check_answers(text, 200);
    check_answers(text, 400);
    return 0;
}
