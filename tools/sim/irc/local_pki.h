// A throwaway certificate authority and a server certificate signed by it, for the
// simulator's TLS ports and for tests. Clients trust the simulator through the CA file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lc::sim {

struct LocalPki {
    std::string ca_file;   // the CA certificate (PEM): what a client trusts
    std::string cert_file; // the server certificate (PEM)
    std::string key_file;  // the server's private key (PEM, mode 0600)
};

// Writes ca.pem, server.pem and server-key.pem into `dir` (which must exist), replacing
// older ones. The server certificate names `dns_names` and `ip_addresses` and is valid for
// a year. Throws std::runtime_error when OpenSSL or the files fail.
LocalPki make_local_pki(const std::filesystem::path& dir,
                        const std::vector<std::string>& dns_names = {"localhost"},
                        const std::vector<std::string>& ip_addresses = {"127.0.0.1"});

// The same files when all three are already in `dir`; otherwise made as above.
LocalPki load_or_make_local_pki(const std::filesystem::path& dir);

} // namespace lc::sim
