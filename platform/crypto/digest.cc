#include "platform/crypto/digest.h"

// The digest's own functions, without the algorithm lookup and providers of OpenSSL 3's EVP layer:
// the program links the few objects they need and loads nothing of the library at startup (on
// Linux libcrypto is linked statically for that reason). OpenSSL 3 calls them deprecated in favour
// of that layer; they run the same code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

namespace platform {

struct Sha256::Impl {
    SHA256_CTX ctx;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    if (SHA256_Init(&impl_->ctx) != 1) {
        throw std::runtime_error("SHA-256: cannot set up the digest");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (SHA256_Update(&impl_->ctx, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256: cannot add data to the digest");
    }
}

std::string Sha256::hex_digest() {
    // Finish a copy, so the digest can be asked for again and more data fed afterwards.
    SHA256_CTX copy = impl_->ctx;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (SHA256_Final(digest, &copy) != 1) {
        throw std::runtime_error("SHA-256: cannot finish the digest");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 0x0F]);
    }
    return out;
}

}  // namespace platform
