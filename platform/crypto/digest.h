// SHA-256 (FIPS 180-4) over OpenSSL's libcrypto.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far, as 64 lowercase hexadecimal digits. More data may be
    // fed afterwards.
    std::string hex_digest();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
