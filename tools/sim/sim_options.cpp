/*
 * Turns the command line of the simulator into one SimOptions value and holds the usage text that
 * describes it. The loop in parse_sim_options compares each argument with the option names,
 * fetches the argument behind it where the option takes a value, and hands that text to a small
 * parser. Whole numbers all end up in parse_number, which enforces the range given by the caller,
 * so a stored number is within its bounds. Bad input raises std::invalid_argument with the
 * option's name or the offending text in the message. Nothing is kept between calls: the result
 * starts from the defaults in SimOptions and is returned by value.
 */
#include "sim_options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace lc::sim {
namespace {

// Reads the whole of `text` as a decimal number, both bounds included. std::from_chars takes no
// leading blanks and no plus sign, so " 5" and "+5" are refused, as is an empty text.
long parse_number(std::string_view text, std::string_view option, long min, long max) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `ec` covers text without digits and numbers too large for a long; the `end` test covers
    // trailing characters. "12x" parses as 12 without an error but stops before the x, so only the
    // second test refuses it.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw std::invalid_argument(std::string(option) + ": not a number from " +
                                    std::to_string(min) + " to " + std::to_string(max) + ": " +
                                    std::string(text));
    return value;
}

// N (0: not started) or "auto" (any free port).
int chat_port(std::string_view text, std::string_view option) {
    // kAnyPort is -1, outside the range accepted below, so it can only be had by writing auto; a
    // typed "-1" is refused.
    if (text == "auto")
        return SimOptions::kAnyPort;
    // parse_number's own message would give the range only. It is caught and replaced so that the
    // user also learns of the word auto.
    try {
        return static_cast<int>(parse_number(text, option, 0, 65535));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string(option) + ": neither auto nor a port from 0 to " +
                                    "65535: " + std::string(text));
    }
}

// Lines per second, from 0 to 1000.
double parse_rate(std::string_view text, std::string_view option) {
    // std::from_chars ignores the locale, so the decimal sign is a point everywhere, as in "0.5".
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range is tested as a negated "inside" on purpose: std::from_chars accepts "nan", and
    // every comparison with NaN is false. Written as value < 0 || value > 1000, the test would let
    // NaN through; this way it is refused, and infinity fails the upper bound.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1000))
        throw std::invalid_argument(std::string(option) +
                                    ": not a number from 0 to 1000: " + std::string(text));
    return value;
}

// PREFIX[=VALUE][*TIMES][@SKIP]
Fault parse_fault(Fault::Kind kind, std::string_view text, std::string_view option,
                  bool needs_value, long min, long max) {
    // The text is taken apart from its end, each step cutting off the part it has read.
    // "/kraken/channels*1@3" gives skip 3 and leaves "/kraken/channels*1", then times 1 and
    // "/kraken/channels", which becomes the prefix. The suffixes must keep this order: in "/x@3*1"
    // the text behind the @ is "3*1", which is not a number, so it is refused.
    Fault fault;
    fault.kind = kind;
    // The last @ counts, and whatever follows it must be a number. A path that itself contains an
    // @ therefore needs an explicit @SKIP behind it.
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        fault.skip = parse_number(text.substr(at + 1), option, 0, 1000000);
        text = text.substr(0, at);
    }
    const std::size_t star = text.rfind('*');
    if (star != std::string_view::npos) {
        // The minimum is 1 because Fault::take treats times 0 as used up. Without a star the field
        // keeps its default of -1, which take never counts down.
        fault.times = parse_number(text.substr(star + 1), option, 1, 1000000);
        text = text.substr(0, star);
    }
    // Here the first = counts, so the prefix cannot contain one: everything behind it is read as
    // the number.
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
        // For the kinds that need no value the caller passes the range 0 to 0, so "=0" is the only
        // value they tolerate.
        fault.value = parse_number(text.substr(eq + 1), option, min, max);
        text = text.substr(0, eq);
    } else if (needs_value) {
        throw std::invalid_argument(std::string(option) + " needs PATHPREFIX=VALUE");
    }
    // Checked last, when only the prefix is left. An empty prefix fails too, which matters because
    // Fault::take would match it with every path; "/" is the way to ask for that.
    if (!text.starts_with('/'))
        throw std::invalid_argument(std::string(option) + ": the path prefix must begin with /");
    fault.prefix = std::string(text);
    return fault;
}

// Names must match exactly, and there is no word for CertFault::None: leaving the option out is
// how the good certificate is chosen.
CertFault parse_cert_fault(std::string_view text) {
    if (text == "expired")
        return CertFault::Expired;
    if (text == "self-signed")
        return CertFault::SelfSigned;
    if (text == "untrusted-root")
        return CertFault::UntrustedRoot;
    if (text == "wrong-host")
        return CertFault::WrongHost;
    throw std::invalid_argument(
        "--cert-fault: not one of expired, self-signed, untrusted-root, wrong-host: " +
        std::string(text));
}

// KIND[=N][*TIMES]: see the usage text.
ChatFault parse_chat_fault(std::string_view text) {
    // Works from the end like parse_fault, but without @SKIP. "flood=50*2" gives times 2, then
    // kind "flood" and value 50. Without a star `times` keeps the default that ChatFault gives it.
    const std::string_view option = "--chat-fault";
    ChatFault fault;
    const std::size_t star = text.rfind('*');
    if (star != std::string_view::npos) {
        fault.times = parse_number(text.substr(star + 1), option, 1, 1000000);
        text = text.substr(0, star);
    }
    const std::size_t eq = text.find('=');
    // Without an = sign `eq` is npos, and substr(0, npos) is the whole text, so "storm" needs no
    // case of its own.
    const std::string_view kind = text.substr(0, eq);
    const bool has_number = eq != std::string_view::npos;
    // Called only by the kinds that need a number, each with its own range, so a missing =N is
    // reported for them alone. No minimum passed below is negative, so the conversion to
    // std::size_t keeps the value.
    auto number = [&](long min, long max) {
        if (!has_number)
            throw std::invalid_argument("--chat-fault " + std::string(kind) + " needs =N");
        return static_cast<std::size_t>(parse_number(text.substr(eq + 1), option, min, max));
    };
    struct Bare {
        std::string_view name;
        ChatFault::Kind kind;
    };
    // The kinds that take no number. A new one needs a row here and its name in the error message
    // below, which is written out by hand.
    static constexpr Bare bare[] = {
        {"storm", ChatFault::Kind::Storm},
        {"ping-flood", ChatFault::Kind::PingFlood},
        {"endless-motd", ChatFault::Kind::EndlessMotd},
        {"silent", ChatFault::Kind::Silent},
    };
    // Zero is allowed here and for reconnect-after, where it means that no chat line comes before
    // the close. A flood needs at least one line, and a long line at least 100 bytes.
    if (kind == "drop-after") {
        fault.kind = ChatFault::Kind::DropAfter;
        fault.value = number(0, 1000000);
    } else if (kind == "flood") {
        fault.kind = ChatFault::Kind::Flood;
        fault.value = number(1, 10000000);
    } else if (kind == "long-line") {
        fault.kind = ChatFault::Kind::LongLine;
        fault.value = number(100, 100000000);
    } else if (kind == "reconnect-after") {
        fault.kind = ChatFault::Kind::Reconnect;
        fault.value = number(0, 1000000);
    } else {
        // Stays null when no row matches. That is tested before the stray number, so an unknown
        // kind with =N gets the list of kinds and not the complaint about =N.
        const Bare* found = nullptr;
        for (const Bare& b : bare)
            if (b.name == kind)
                found = &b;
        if (!found)
            throw std::invalid_argument(
                "--chat-fault: not one of drop-after=N, flood=N, long-line=BYTES, "
                "reconnect-after=N, storm, ping-flood, endless-motd, silent: " +
                std::string(text));
        // "storm=5" is refused instead of dropping the 5 silently; "storm*2" passes, since the
        // star part was cut off before.
        if (has_number)
            throw std::invalid_argument("--chat-fault " + std::string(kind) + " takes no =N");
        fault.kind = found->kind;
    }
    return fault;
}

} // namespace

// Returns a string literal, which lives as long as the program and must not be freed. Defaults and
// limits in the text are typed by hand: a change to a range in parse_sim_options or to an
// initialiser in SimOptions has to be repeated here.
const char* sim_usage() {
    return R"(Usage: lumacast-sim [options]
Simulated streaming service for Lumacast: the web API and the chatter list over HTTPS on one
port, and the chat server over IRC.

  --port N               HTTPS port (0, the default: any free port)
  --bind ADDRESS         listening address (default 127.0.0.1)
  --cert-dir DIR         where the CA (ca.pem) and server certificate are kept; written on
                         first start, reused later (default ./lumacast-sim-data)
  --seed N               the world's seed (default 1)
  --followers N          followers at generation 0 (default 120, at most 10,000,000)
  --chatters N           chatters besides moderators (default 20)
  --channel NAME         the channel's login (default vardo)
  --generation N         the world's generation; without it every start moves the world on
                         by one (state file "generation" in the cert dir)
  --stream-offline       the channel is not live
  --chatters-indent      chatter list indented by two blanks, one name a line
  --chatters-old         chatter list without the broadcaster and vips groups
  --keep-last-cursor     the last follower page has a cursor (to an empty page)
Today's API (paths under /helix/, Client-Id and "Authorization: Bearer TOKEN" needed; the
token is the chat token unless the sign-in service issued it):
  --rate-limit N         request budget: N points, refilled over --rate-window-ms
                         (default 800 in 60000); a request costs 1, an empty bucket 429s
  --rate-window-ms MS    the budget's refill time (default 60000); POST /sim/budget?reset=T
                         spends it all until T (Unix seconds): every answer then is a 429
  --no-follower-scope    the follower list answers with its total only, as for a token
                         without moderator:read:followers
  --token-user LOGIN     the token belongs to LOGIN, not to the channel (then the moderator
                         list answers 401, as for a moderator's token)
  --follow-during N      after the Nth follower page served, someone follows (the list
                         shifts down: a client sees one follower twice)
  --unfollow-during N    after the Nth follower page served, the newest follower leaves (the
                         list shifts up: a client misses one at the next page boundary)
  --irc-port N|auto      plain IRC chat server port (auto: any free port; 0 or none: no
                         plain chat server)
  --ircs-port N|auto     IRC over TLS chat server port, with the server certificate of the
                         cert dir (auto: any free port; 0 or none: no TLS chat server)
  --chat-rate N          chat lines per second from the chatters (default 0.5; 0: none)
  --chat-tags            IRCv3 tags on every chat line, even when the client did not ask
  --chat-token TOKEN     the token a chat login needs ("PASS oauth:TOKEN"; default simtoken;
                         an empty TOKEN accepts any)
  --chat-fault KIND[=N][*TIMES]
                         how the chat server misbehaves; with *TIMES only towards the first
                         TIMES connections. Right after a client's JOIN is answered:
                           drop-after=N       N chat lines, then the connection is closed
                           flood=N            N chat lines "flood 0" to "flood N-1" at once
                           long-line=BYTES    one chat line of BYTES bytes (at least 100),
                                              then the chat line "after long line"
                           reconnect-after=N  N chat lines, then RECONNECT, then the
                                              connection is closed
                           storm              chat lines without end, as fast as read
                           ping-flood         PINGs without end; the client's lines (its
                                              PONGs) are no longer read
                         Earlier:
                           endless-motd       the login's message of the day never ends
                           silent             the connection is accepted, nothing more
                                              (no TLS handshake, no line)
  --token-lifetime S     seconds an access token of the sign-in service lasts (14400)
  --device-interval S    the poll interval a device code asks for (5; 0: any pace)
  --device-expiry S      seconds a device code lasts (1800)
  --oauth-approve-after N  a pending device code is approved at its Nth poll, as if the
                         user had approved it (0, the default: only by a request to
                         POST /sim/oauth2/decide?user_code=CODE&answer=approve|deny)
  --oauth-deny           the decision of --oauth-approve-after is a denial
  --oauth-slow-down N    the first N polls of each device code are answered slow_down
  --oauth-withhold-scope SCOPE  never grant SCOPE
  --eventsub-port N|auto   plain WebSocket port of live events (EventSub; 0, the default:
                         not started); ws://127.0.0.1:N/ws
  --eventsubs-port N|auto  the same over TLS with the server certificate; wss://...:N/ws
  --eventsub-keepalive S the keepalive time its welcome names (10)
  --wave C:Y:M           a follow-bot wave at start: C follows within the M minutes before
                         it, Y of them from accounts made a day before (POST
                         /sim/wave?count=C&young=Y&minutes=M[&live=0] makes one now; live=0
                         sends no live events for it)
  --history-days N       the follows lie in the N days before today, generations are hours
                         of today, and some new followers leave again in the next one
  --follow-every MS      a new user follows every MS milliseconds (0, the default: only
                         on POST /sim/follow); subscribed sessions get a notification
                         (POST /sim/unfollow[?user_id=ID] makes the oldest follower, or
                         that one, leave; POST /sim/refollow?user_id=ID makes one leave and
                         follow again at the head)
  --eventsub-reconnect-after N  after N follows on a session (0: right after its
                         subscription), send session_reconnect to a new URL
  --eventsub-revoke-after N     after N follows, revoke the subscription
  --eventsub-close CODE[@N]     close the first connection with CODE after N follows (1)
  --eventsub-mute-first  the first connection sends nothing after its welcome
  --eventsub-duplicate   every notification is sent twice with one message id
  --print-ready          print "READY port=N [irc=N] [ircs=N] [eventsub=N] [eventsubs=N]"
                         on stdout once listening
  --verbose              log each request's path and header names (never values) to stderr
Test switches (PREFIX is a path prefix such as /kraken/users; add *N to affect only the
first N matching requests, and @K to leave the first K matching requests alone, as in
/kraken/channels*1@3 for the fourth request only):
  --fault-status PREFIX=CODE     answer with status CODE
  --fault-redirect PREFIX=CODE   answer with status CODE and a Location header
  --fault-cut PREFIX=BYTES       send only the first BYTES bytes of the body
  --fault-pad PREFIX=BYTES       put BYTES blanks behind the body's opening brace
  --fault-delay PREFIX=MS        answer after MS milliseconds
  --fault-drop PREFIX            close the connection in the middle of the body
  --fault-silent PREFIX          never answer
  --silent                       accept connections and never answer (not even TLS)
  --cert-fault KIND              serve, on HTTPS and on the TLS chat port, a server
                                 certificate that clients must refuse instead of the good
                                 one (the CA in ca.pem stays as it is): expired (signed by
                                 the CA, validity over), self-signed (for localhost, signed
                                 by itself), untrusted-root (for localhost, signed by
                                 another CA), wrong-host (signed by the CA, for
                                 wrong.invalid only)
  --record-requests FILE         write the last request (line, parameters, headers with
                                 values) to FILE (relative: in the cert dir)
)";
}

// "50:20:10" has its colons at 2 and 5, so the parts are "50", "20" (two characters from position
// 3) and "10": 50 follows, 20 of them young, within 10 minutes. Errors name --wave whoever the
// caller is.
SimOptions::WavePlan parse_wave_plan(std::string_view text) {
    SimOptions::WavePlan w;
    const auto first = text.find(':');
    // A missing first colon makes `second` npos as well, so the one test below covers both no
    // colon and a single one. A third colon ends up in the minutes text and is refused there as
    // not a number.
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        throw std::invalid_argument("--wave needs COUNT:YOUNG:MINUTES");
    // The count has to be read first because it is the upper bound for `young`: "50:60:10" is
    // refused since 60 is more than 50.
    w.count = static_cast<int>(parse_number(text.substr(0, first), "--wave", 1, 5000));
    w.young = static_cast<int>(
        parse_number(text.substr(first + 1, second - first - 1), "--wave", 0, w.count));
    w.minutes = static_cast<int>(parse_number(text.substr(second + 1), "--wave", 1, 1440));
    return w;
}

// Options may come in any order and are not checked against each other. Repeating one overwrites
// its earlier value, except for the --fault- options, which add up. --help only sets the flag:
// reading goes on, so a bad argument behind it still throws.
SimOptions parse_sim_options(int argc, char** argv, bool& help) {
    SimOptions o;
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves `i` on to the next argument, so a branch may call this once only. Whatever stands
        // there is taken, even if it looks like an option: "--channel --verbose" names the channel
        // "--verbose". `arg` was bound before and still names the option, which keeps error
        // messages right and makes the order of evaluation in the calls below irrelevant.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw std::invalid_argument(std::string(arg) + " needs a value");
            return argv[++i];
        };
        // Uses up the next argument through value(). The ranges passed below fit an int, so the
        // casts at the calls lose nothing.
        auto number = [&](long min, long max) {
            return parse_number(value(), arg, min, max);
        };
        using K = Fault::Kind;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--port") {
            // Zero means any free port here, unlike the chat and event ports, where zero means not
            // started and "auto" asks for a free one. So this option does not go through
            // chat_port.
            o.port = static_cast<int>(number(0, 65535));
        } else if (arg == "--bind") {
            o.bind_address = value();
        } else if (arg == "--cert-dir") {
            o.cert_dir = value();
        } else if (arg == "--seed") {
            // The upper limit is the largest number that a long holds on platforms where it has 32
            // bits, so the same seeds are accepted everywhere.
            o.seed = static_cast<std::uint64_t>(number(0, 2147483647));
        } else if (arg == "--followers") {
            o.followers = static_cast<int>(number(0, 10000000));
        } else if (arg == "--chatters") {
            o.chatters = static_cast<int>(number(0, 100000));
        } else if (arg == "--channel") {
            o.channel = value();
            // An empty argument counts as a value for value(), so it has to be refused here. The
            // other text options take it: for --token-user and --chat-token empty has a meaning of
            // its own.
            if (o.channel.empty())
                throw std::invalid_argument("--channel needs a name");
        } else if (arg == "--generation") {
            // The field is an optional, so generation 0 given here differs from no generation
            // given, which leaves the counting to the state file.
            o.generation = static_cast<int>(number(0, 100000));
        } else if (arg == "--stream-offline") {
            o.stream_offline = true;
        } else if (arg == "--chatters-indent") {
            o.chatters_indent = true;
        } else if (arg == "--chatters-old") {
            o.chatters_old = true;
        } else if (arg == "--keep-last-cursor") {
            o.keep_last_cursor = true;
        } else if (arg == "--rate-limit") {
            o.rate_limit = static_cast<int>(number(1, 1000000));
        } else if (arg == "--rate-window-ms") {
            o.rate_window_ms = number(1, 3600000);
        } else if (arg == "--no-follower-scope") {
            o.no_follower_scope = true;
        } else if (arg == "--token-user") {
            o.token_user = value();
        } else if (arg == "--follow-during") {
            // Starts at 1 because 0 in the field stands for never; leaving the option out is how
            // to get that.
            o.follow_during_page = static_cast<int>(number(1, 1000000));
        } else if (arg == "--unfollow-during") {
            o.unfollow_during_page = static_cast<int>(number(1, 1000000));
        } else if (arg == "--irc-port") {
            o.irc_port = chat_port(value(), arg);
        } else if (arg == "--ircs-port") {
            o.ircs_port = chat_port(value(), arg);
        } else if (arg == "--chat-rate") {
            o.chat_rate = parse_rate(value(), arg);
        } else if (arg == "--chat-tags") {
            o.chat_tags = true;
        } else if (arg == "--chat-token") {
            o.chat_token = value();
        } else if (arg == "--chat-fault") {
            o.chat_fault = parse_chat_fault(value());
        } else if (arg == "--cert-fault") {
            o.cert_fault = parse_cert_fault(value());
        } else if (arg == "--token-lifetime") {
            o.token_lifetime = static_cast<int>(number(1, 31 * 24 * 3600));
        } else if (arg == "--device-interval") {
            o.device_interval = static_cast<int>(number(0, 60));
        } else if (arg == "--device-expiry") {
            o.device_expiry = static_cast<int>(number(1, 24 * 3600));
        } else if (arg == "--oauth-approve-after") {
            o.oauth_approve_after = static_cast<int>(number(0, 1000000));
        } else if (arg == "--oauth-deny") {
            o.oauth_deny = true;
        } else if (arg == "--oauth-slow-down") {
            o.oauth_slow_down = static_cast<int>(number(0, 1000000));
        } else if (arg == "--oauth-withhold-scope") {
            o.oauth_withhold_scope = value();
        } else if (arg == "--eventsub-port") {
            o.eventsub_port = chat_port(value(), arg);
        } else if (arg == "--eventsubs-port") {
            o.eventsubs_port = chat_port(value(), arg);
        } else if (arg == "--eventsub-keepalive") {
            o.eventsub_keepalive = static_cast<int>(number(1, 600));
        } else if (arg == "--wave") {
            o.wave = parse_wave_plan(value());
        } else if (arg == "--history-days") {
            o.history_days = static_cast<int>(number(1, 3650));
        } else if (arg == "--follow-every") {
            o.follow_every_ms = number(0, 3600000);
        } else if (arg == "--eventsub-reconnect-after") {
            // Zero is a real choice here, so the field is an optional and cannot use 0 for "off".
            // The revoke option below starts at 1.
            o.eventsub_reconnect_after = static_cast<int>(number(0, 1000000));
        } else if (arg == "--eventsub-revoke-after") {
            o.eventsub_revoke_after = static_cast<int>(number(1, 1000000));
        } else if (arg == "--eventsub-close") {
            // Fetched once and kept, since both numbers come from this one argument and a second
            // value() would swallow the next. "4003@2" gives code 4003 after 2 follows.
            const std::string_view text = value();
            const std::size_t at = text.find('@');
            // Without an @ the position is npos and the code is the whole text: "4003" gives code
            // 4003, and the follow count falls back to 1. The count is set in either case, which
            // tells a given option from the default close code, present even without it.
            o.eventsub_close_code =
                static_cast<int>(parse_number(text.substr(0, at), arg, 1000, 4999));
            o.eventsub_close_after =
                at == std::string_view::npos
                    ? 1
                    : static_cast<int>(parse_number(text.substr(at + 1), arg, 1, 1000000));
        } else if (arg == "--eventsub-mute-first") {
            o.eventsub_mute_first = true;
        } else if (arg == "--eventsub-duplicate") {
            o.eventsub_duplicate = true;
        } else if (arg == "--print-ready") {
            o.print_ready = true;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--silent") {
            // A switch of its own for whole connections, not an entry in `faults`; --fault-silent
            // below is the one bound to a path prefix.
            o.silent = true;
        } else if (arg == "--record-requests") {
            o.record_requests = value();
        } else if (arg == "--fault-status") {
            // Added at the end, so the list keeps the order of the command line, and several
            // faults may name the same prefix. The `true` makes =VALUE compulsory, and the two
            // numbers are its range.
            o.faults.push_back(parse_fault(K::Status, value(), arg, true, 100, 599));
        } else if (arg == "--fault-redirect") {
            o.faults.push_back(parse_fault(K::Redirect, value(), arg, true, 100, 599));
        } else if (arg == "--fault-cut") {
            o.faults.push_back(parse_fault(K::Cut, value(), arg, true, 0, 100000000));
        } else if (arg == "--fault-pad") {
            o.faults.push_back(parse_fault(K::Pad, value(), arg, true, 0, 100000000));
        } else if (arg == "--fault-delay") {
            o.faults.push_back(parse_fault(K::Delay, value(), arg, true, 0, 3600000));
        } else if (arg == "--fault-drop") {
            // This kind and the next have no value: `false` makes =VALUE optional, and `value`
            // stays 0.
            o.faults.push_back(parse_fault(K::Drop, value(), arg, false, 0, 0));
        } else if (arg == "--fault-silent") {
            o.faults.push_back(parse_fault(K::Silent, value(), arg, false, 0, 0));
        } else {
            // Names are compared whole, so "--port=80" lands here too: a value has to be an
            // argument of its own.
            throw std::invalid_argument("unknown option: " + std::string(arg));
        }
    }
    return o;
}

} // namespace lc::sim
