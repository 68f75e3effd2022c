// The simulator's own certificate authority and server certificate, made with the OpenSSL API
// on first start and reused afterwards. The program trusts the simulator through
// --ca-file DIR/ca.pem.
#pragma once

#include <string>

namespace lc::sim {

struct CertFiles {
    std::string ca;         // DIR/ca.pem
    std::string server;     // DIR/server.pem: certificate for localhost and 127.0.0.1
    std::string server_key; // DIR/server-key.pem
};

// Creates `dir` if needed and the files in it when any is missing. Throws std::runtime_error.
CertFiles ensure_certificates(const std::string& dir);

} // namespace lc::sim
