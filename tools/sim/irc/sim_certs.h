// The simulator's own certificate authority and server certificate, made with the OpenSSL API
// on first start and reused afterwards, for its HTTPS and TLS chat ports and for tests. The
// program trusts the simulator through --ca-file DIR/ca.pem.
#pragma once

#include <string>

namespace lc::sim {

// A server certificate that a client must refuse (--cert-fault), served instead of the good one.
enum class CertFault {
    None,
    Expired,       // signed by the CA, but its validity ended yesterday
    SelfSigned,    // for localhost, signed by its own key
    UntrustedRoot, // for localhost, signed by another CA that is sent along but not trusted
    WrongHost,     // signed by the CA, for the host name wrong.invalid only
};

struct CertFiles {
    std::string ca;         // DIR/ca.pem
    std::string server;     // DIR/server.pem: certificate for localhost and 127.0.0.1
    std::string server_key; // DIR/server-key.pem
};

// The names a server certificate is made for, as in its subjectAltName extension.
inline constexpr const char* default_alt_names = "DNS:localhost,IP:127.0.0.1";

// Creates `dir` if needed and writes a new CA (with its key, DIR/ca-key.pem) and a server
// certificate for `alt_names` signed by it, replacing older files. Throws std::runtime_error.
CertFiles make_certificates(const std::string& dir,
                            const std::string& alt_names = default_alt_names);

// Creates `dir` if needed and the files in it when any is missing. Throws std::runtime_error.
// With a fault, `server` and `server_key` name a faulty certificate made anew at every start
// (DIR/server-FAULT.pem and DIR/server-FAULT-key.pem); `ca` stays the CA that clients trust.
CertFiles ensure_certificates(const std::string& dir, CertFault fault = CertFault::None);

} // namespace lc::sim
