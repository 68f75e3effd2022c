/*
 * Creates a test certificate authority and a server certificate signed by it, using OpenSSL, and
 * stores them as PEM files. make_local_pki() builds and signs both in memory before it writes
 * anything; load_or_make_local_pki() calls it only when one of the three files is missing. The
 * CA's private key exists only during that call and is not written, so a new server certificate
 * always comes with a new CA, which clients must then be given.
 */
#include "tools/sim/irc/local_pki.h"

#include <fcntl.h>
#include <functional>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lc::sim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("local certificates: ") + what + " failed");
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// `issuer` is the certificate itself for the CA. The value "hash" is computed from the public key
// of `cert`, and "keyid" is taken from the issuer's subject key identifier, so both must be in
// place before the call.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "certificate extension");
    int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is freed here, before the check that may throw.
    X509_EXTENSION_free(ext);
    check(added == 1, "certificate extension");
}

// Returns the certificate unsigned: the signature covers the extensions, so callers add those
// first and sign last. A null `issuer` makes the certificate its own issuer.
Cert new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // With the top bit clear the number is positive in 16 bytes, without a leading zero byte in
    // its encoding.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
          "serial number");
    BN_free(bn);
    // Valid from an hour ago, so that a clock running slightly behind does not reject it as not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Lumacast test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

std::string pem_of(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "PEM encoding");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO, so it is copied out before the BIO is freed.
    return std::string(data, std::size_t(size));
}

// Writes beside the target and renames at the end, so a reader finds the old file or the complete
// new one, not a half-written one.
void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    // The umask can reduce this mode, and a leftover .tmp file keeps its old one; the fchmod below
    // sets it exactly.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("local certificates: cannot write " + temp.string());
    std::size_t done = 0;
    while (done < content.size()) {
        // write() may take only a part of the data, so the loop goes on from what is done.
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("local certificates: cannot write " + temp.string());
        }
        done += std::size_t(n);
    }
    ::fchmod(fd, mode);
    // A delayed write error can show up only here, so the rename waits for this result.
    if (::close(fd) != 0)
        throw std::runtime_error("local certificates: cannot write " + temp.string());
    std::filesystem::rename(temp, path);
}

} // namespace

LocalPki make_local_pki(const std::filesystem::path& dir, const std::vector<std::string>& dns_names,
                        const std::vector<std::string>& ip_addresses) {
    Key ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), "Lumacast test CA", nullptr);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be there before the server certificate is made, whose authority key identifier refers
    // to it.
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the CA");

    Key key = new_key();
    std::string first = !dns_names.empty()      ? dns_names.front()
                        : !ip_addresses.empty() ? ip_addresses.front()
                                                : "server";
    Cert cert = new_cert(key.get(), first, ca.get());
    std::string alt;
    for (const auto& n : dns_names)
        alt += (alt.empty() ? "DNS:" : ",DNS:") + n;
    for (const auto& ip : ip_addresses)
        alt += (alt.empty() ? "IP:" : ",IP:") + ip;
    add_extension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!alt.empty())
        add_extension(cert.get(), ca.get(), NID_subject_alt_name, alt);
    check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

    LocalPki out{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                 (dir / "server-key.pem").string()};
    write_file(out.key_file, pem_of([&](BIO* b) {
                   return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr,
                                                   nullptr);
               }),
               0600);
    write_file(out.cert_file, pem_of([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }),
               0644);
    write_file(out.ca_file, pem_of([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }), 0644);
    return out;
}

LocalPki load_or_make_local_pki(const std::filesystem::path& dir) {
    LocalPki existing{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                      (dir / "server-key.pem").string()};
    // Only the presence of the files is tested, not their contents; removing any one of them makes
    // the next call replace all three.
    if (std::filesystem::exists(existing.ca_file) && std::filesystem::exists(existing.cert_file) &&
        std::filesystem::exists(existing.key_file))
        return existing;
    return make_local_pki(dir);
}

} // namespace lc::sim
