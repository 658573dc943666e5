/*
 * Checks SHA-256 against published digests, feeding each message once whole and once in growing
 * pieces, which must give the same hex text. A separate test asks for a digest midway and then
 * feeds more, so reading the result must leave the running state as it was.
 */
#include "platform/crypto/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/named_case.h"

namespace {

using test_support::PrintTo;

struct DigestCase {
    std::string name;
    // A std::string carries its own length, so the zero bytes of one case count as message and
    // don't end it.
    std::string message;
    std::string hex;
};

class Sha256Vectors : public testing::TestWithParam<DigestCase> {};

// FIPS 180-4 example messages (NIST CSRC examples).
const std::vector<DigestCase> DIGEST_CASES = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"ZeroBytes", std::string(3, '\0'),
     "709e80c88487a2411e1ee4dfb9f22a861492d20c4765150c0c794abd70f8147c"},
};

TEST_P(Sha256Vectors, DigestOfWholeMessage) {
    platform::Sha256 digest;
    digest.update(GetParam().message);
    EXPECT_EQ(digest.hex_digest(), GetParam().hex);
}

TEST_P(Sha256Vectors, DigestOfMessageFedInUnevenPieces) {
    const std::string& message = GetParam().message;
    platform::Sha256 digest;
    std::size_t at = 0;
    // Pieces grow as 1, 4, 13, 40, so they fall unevenly on SHA-256's 64-byte blocks. The 56-byte
    // message goes in as 1, 4, 13 and the remaining 38; the empty one never calls update.
    for (std::size_t piece = 1; at < message.size(); piece = piece * 3 + 1) {
        std::size_t n = std::min(piece, message.size() - at);
        digest.update(std::string_view(message).substr(at, n));
        at += n;
    }
    EXPECT_EQ(digest.hex_digest(), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors, testing::ValuesIn(DIGEST_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(Sha256, DigestCanBeAskedAgainAndFeedingGoesOn) {
    platform::Sha256 digest;
    digest.update("ab");
    std::string first = digest.hex_digest();
    EXPECT_EQ(digest.hex_digest(), first);
    // Completes "abc", whose known digest comes out only if neither earlier hex_digest call added
    // padding to the state.
    digest.update("c");
    EXPECT_EQ(digest.hex_digest(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
