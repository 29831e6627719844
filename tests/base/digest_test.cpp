#include "base/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Bytes given in pieces of any size make the digest of all of them at once.
TEST(Digest, PiecesMakeTheDigestOfTheWhole) {
    const std::string bytes(200'003, 'k');
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{64}, std::size_t{65'536}, bytes.size()}) {
        Sha256Stream stream;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            stream.update(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(stream.finish(), sha256(bytes)) << piece;
    }
    EXPECT_EQ(Sha256Stream().finish(), sha256(std::string_view()));
}

}  // namespace
}  // namespace korvane
