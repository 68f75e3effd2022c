/*
 * Builds a small certificate authority with OpenSSL, signs server certificates with it and keeps
 * them as PEM files in one directory. ensure_certificates is the usual way in: it has
 * make_certificates write the CA and the good server pair when a file is missing, then lets
 * write_fault_certificate swap in a deliberately bad pair if a fault is asked for. Every
 * certificate goes through make_cert, which turns a CertShape, a key and an optional issuer into a
 * signed X509. The CA's private key is kept on disk, because the expired and wrong-host
 * certificates of later starts must be signed by the same CA that clients already trust. Errors
 * found here end in fail(), as std::runtime_error.
 */
#include "tools/sim/irc/sim_certs.h"

#include <filesystem>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace lc::sim {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free_all(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Being noreturn, it lets a caller go on using a pointer after its null check without another
// branch.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("certificate set-up: " + what);
}

// Makes a new EC key pair on the P-256 curve. The steps are chained because each needs the one
// before: the group can only be set on a context initialised for key generation.
Key make_key() {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    // Stays raw until generation succeeds; from then on the returned Key owns it.
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") <= 0 ||
        EVP_PKEY_generate(ctx.get(), &key) <= 0)
        fail("key generation failed");
    return Key(key);
}

// Adds one extension from OpenSSL's text form. The context names both issuer and subject, since
// values such as "hash" and "keyid:always" are computed from those certificates and not from the
// text alone.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail(std::string("extension refused: ") + value);
    // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be
    // freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// What a certificate says besides its key and issuer. Times are seconds from now.
struct CertShape {
    std::string common_name = "localhost";
    bool is_ca = false;
    std::string alt_names = default_alt_names; // leaf certificates only
    // Starting a day back keeps a new certificate valid for a client whose clock runs up to a day
    // slow.
    long not_before = -24L * 3600;
    long not_after = 3650L * 24 * 3600;
};

// Builds and signs one certificate for `key`. A null `issuer` makes it self-signed, and the caller
// must then pass the same key as `issuer_key`. The order matters: names and public key come before
// the extensions derived from them, and the signature comes last because it covers everything
// else.
Cert make_cert(EVP_PKEY* key, const CertShape& shape, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    if (!cert)
        fail("out of memory");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1)
        fail("no random serial");
    // Clearing the top bit keeps the serial positive within 16 bytes: a first byte of 0xff becomes
    // 0x7f, and DER needs no extra leading zero.
    serial_bytes[0] &= 0x7f;
    std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> serial(
        BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr), BN_free);
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        fail("serial number");
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), shape.not_before);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), shape.not_after);
    X509_set_pubkey(cert.get(), key);
    // This points into the certificate, so the entries added below change its subject directly.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("lumacast-sim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(shape.common_name.c_str()),
                               -1, -1, 0);
    // When self-signed, the certificate is its own signer; its subject must already be filled in,
    // as the next line copies it into the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // Must come before the authority key identifier: a self-signed certificate takes that value
    // from the subject key identifier added here.
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (shape.is_ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_subject_alt_name, shape.alt_names.c_str());
    }
    // X509_sign returns the signature's length, so any positive value is success.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0)
        fail("signing failed");
    return cert;
}

// Written to a temporary file and renamed, so a reader never sees half a file.
template <typename Write> void write_pem(const fs::path& path, bool secret, Write write) {
    // Next to the target, so the rename stays within one file system and replaces the old file in
    // one step.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_file(tmp.c_str(), "w"));
        if (!bio)
            fail("cannot write " + tmp.string());
        // The mode is set while the file is still empty, before any key bytes are written, and the
        // rename keeps it.
        if (secret)
            ::chmod(tmp.c_str(), S_IRUSR | S_IWUSR);
        if (!write(bio.get()))
            fail("cannot write " + tmp.string());
    }
    // The block above has closed the BIO, so its buffered data is written out before the file
    // takes its final name.
    fs::rename(tmp, path);
}

// A file that cannot be opened and one without a readable key end in the same error, as both leave
// `key` null.
Key read_key(const fs::path& path) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key)
        fail("cannot read " + path.string());
    return Key(key);
}

Cert read_cert(const fs::path& path) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
    X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!cert)
        fail("cannot read " + path.string());
    return Cert(cert);
}

const char* fault_name(CertFault fault) {
    switch (fault) {
    case CertFault::Expired:
        return "expired";
    case CertFault::SelfSigned:
        return "self-signed";
    case CertFault::UntrustedRoot:
        return "untrusted-root";
    case CertFault::WrongHost:
        return "wrong-host";
    case CertFault::None:
        break;
    }
    return "none";
}

// The faulty server certificate (with the chain it is served with) and its key.
void write_fault_certificate(const fs::path& base, CertFault fault, CertFiles& files) {
    // Read back only for the faults that the trusted CA signs; the other two never touch it.
    const fs::path ca_key_path = base / "ca-key.pem";
    Key key = make_key();
    std::vector<Cert> chain;
    CertShape leaf;
    switch (fault) {
    case CertFault::Expired: {
        const Key ca_key = read_key(ca_key_path);
        const Cert ca = read_cert(files.ca);
        // Valid from 30 days ago until one day ago, so only the dates are wrong: names and
        // signature are good.
        leaf.not_before = -30L * 24 * 3600;
        leaf.not_after = -24L * 3600;
        chain.push_back(make_cert(key.get(), leaf, ca.get(), ca_key.get()));
        break;
    }
    case CertFault::WrongHost: {
        const Key ca_key = read_key(ca_key_path);
        const Cert ca = read_cert(files.ca);
        leaf.common_name = "wrong.invalid";
        leaf.alt_names = "DNS:wrong.invalid";
        chain.push_back(make_cert(key.get(), leaf, ca.get(), ca_key.get()));
        break;
    }
    // Passing no issuer and the leaf's own key makes it sign itself, yet it keeps the leaf
    // extensions, CA:FALSE included.
    case CertFault::SelfSigned:
        chain.push_back(make_cert(key.get(), leaf, nullptr, key.get()));
        break;
    case CertFault::UntrustedRoot: {
        // This second CA lives only in memory. Its key is dropped after signing, and its
        // certificate goes into the chain but never into files.ca.
        const Key other_key = make_key();
        CertShape root;
        root.common_name = "lumacast-sim untrusted CA";
        root.is_ca = true;
        Cert other = make_cert(other_key.get(), root, nullptr, other_key.get());
        chain.push_back(make_cert(key.get(), leaf, other.get(), other_key.get()));
        chain.push_back(std::move(other));
        break;
    }
    case CertFault::None:
        return;
    }
    // WrongHost, for example, gives server-wrong-host.pem and server-wrong-host-key.pem, which
    // leaves the good pair untouched for a later start without a fault.
    const std::string name = std::string("server-") + fault_name(fault);
    files.server = (base / (name + ".pem")).string();
    files.server_key = (base / (name + "-key.pem")).string();
    write_pem(files.server_key, true, [&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    // The leaf must come first, since TLS servers load the first certificate as their own and the
    // rest as its chain.
    write_pem(files.server, false, [&](BIO* b) {
        for (const Cert& cert : chain)
            if (!PEM_write_bio_X509(b, cert.get()))
                return 0;
        return 1;
    });
}

} // namespace

// Makes everything in memory before the first file is written, so a failure in key generation or
// signing leaves the older files as they were.
CertFiles make_certificates(const std::string& dir, const std::string& alt_names) {
    fs::create_directories(dir);
    const fs::path base(dir);
    CertFiles files{(base / "ca.pem").string(), (base / "server.pem").string(),
                    (base / "server-key.pem").string()};
    Key ca_key = make_key();
    CertShape ca_shape;
    ca_shape.common_name = "lumacast-sim CA";
    ca_shape.is_ca = true;
    Cert ca = make_cert(ca_key.get(), ca_shape, nullptr, ca_key.get());
    Key server_key = make_key();
    CertShape server_shape;
    server_shape.alt_names = alt_names;
    // The common name is the first host name (clients look at the alternative names only).
    if (alt_names.starts_with("DNS:"))
        server_shape.common_name = alt_names.substr(4, alt_names.find(',') - 4);
    Cert server = make_cert(server_key.get(), server_shape, ca.get(), ca_key.get());

    // In a new directory ca.pem is written last, so a run cut short leaves a file missing and
    // ensure_certificates makes the set again.
    write_pem(base / "ca-key.pem", true, [&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, ca_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(files.server_key, true, [&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(files.server, false, [&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
    write_pem(files.ca, false, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    return files;
}

CertFiles ensure_certificates(const std::string& dir, CertFault fault) {
    const fs::path base(dir);
    CertFiles files{(base / "ca.pem").string(), (base / "server.pem").string(),
                    (base / "server-key.pem").string()};
    // One missing file replaces all four, because a new CA would not match a server certificate
    // signed by the old one.
    if (!fs::exists(files.ca) || !fs::exists(files.server) || !fs::exists(files.server_key) ||
        !fs::exists(base / "ca-key.pem"))
        files = make_certificates(dir);
    // Has to follow the check above: it may read the CA and its key from disk, and it redirects
    // the server paths in `files`.
    write_fault_certificate(base, fault, files);
    return files;
}

} // namespace lc::sim
