#include "BlockHash.h"
#include "DigestLibraries.h"
#include "platform/Hashing.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bytecarve {
namespace {

// Whether a library whose file name contains name is mapped into this
// process now.
bool Mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

struct KnownDigest {
    const char* name;
    HashAlgorithm algorithm;
    const char* abc;      // of "abc"
    const char* millions; // of 3000001 bytes 'a', given in pieces
};

// Published values for "abc"; the long input crosses the hashing's 1 MiB
// pieces at odd places.
const KnownDigest kKnown[] = {
    {"sha256", HashAlgorithm::Sha256,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "71b1401c2645810a611615bae0fce7b308f0ed904a54af8ec8be0fe435581611"},
    {"sha512", HashAlgorithm::Sha512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f",
     "21afee3c4c61a8ee1949db3411be092be86f21a8a2e20e19e099a7263ddf21bd7d6236b8f876afa33159993ded68"
     "ed8a0a936d23a3e4efb276be35fa4004a77f"},
    {"sha1", HashAlgorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
     "be67e045915a48cb88ff02d7cb42e20952478679"},
    {"md5", HashAlgorithm::Md5, "900150983cd24fb0d6963f7d28e17f72",
     "c903251beb2733c568e37a9ede530b1c"},
    {"crc32", HashAlgorithm::Crc32, "352441c2", "a8b40752"},
};

std::vector<HashAlgorithm> AllAlgorithms() {
    std::vector<HashAlgorithm> all;
    for (const KnownDigest& known : kKnown)
        all.push_back(known.algorithm);
    return all;
}

// Every algorithm at once, the pieces lent from data that never changes and
// from the lender's own buffers (the way the copier hands them over, two or
// more of them).
TEST(BlockHashesTest, EveryAlgorithmGivesThePublishedValues) {
    const std::string longInput(3000001, 'a');
    for (const std::size_t lentAtOnce : {0, 2, 4}) {
        const bool lend = lentAtOnce > 0;
        SCOPED_TRACE(lend ? "lent from " + std::to_string(lentAtOnce) + " buffers" : "lent in place");
        BlockHashes abc(AllAlgorithms());
        BlockHashes millions(AllAlgorithms(), std::max<std::size_t>(lentAtOnce, 2));
        abc.Lend("abc", 3);
        // A lender cycling through its buffers: each is spoiled, then filled
        // with the next piece, right before that piece is lent, so a piece
        // hashed after its buffer was given back would change the values.
        constexpr std::size_t kPiece = 777777;
        std::vector<std::string> buffers(std::max<std::size_t>(lentAtOnce, 1),
                                         std::string(kPiece, '\0'));
        std::size_t which = 0;
        for (std::size_t at = 0; at < longInput.size(); at += kPiece) {
            const std::size_t n = std::min(kPiece, longInput.size() - at);
            if (lend) {
                std::string& buffer = buffers[which];
                which = (which + 1) % buffers.size();
                std::fill(buffer.begin(), buffer.end(), 'x');
                std::copy_n(longInput.data() + at, n, buffer.begin());
                millions.Lend(buffer.data(), n);
            } else {
                millions.Lend(longInput.data() + at, n);
            }
        }
        const std::vector<HashValue> abcValues = abc.Finish();
        const std::vector<HashValue> longValues = millions.Finish();
        ASSERT_EQ(abcValues.size(), std::size(kKnown));
        for (std::size_t i = 0; i < std::size(kKnown); ++i) {
            SCOPED_TRACE(kKnown[i].name);
            EXPECT_EQ(abcValues[i].algorithm, kKnown[i].algorithm);
            EXPECT_EQ(abcValues[i].hex, kKnown[i].abc);
            EXPECT_EQ(longValues[i].hex, kKnown[i].millions);
        }
    }
}

// A run that hashes nothing maps neither library; each is mapped by the
// first digest that needs it. (Each test runs in a process of its own.)
TEST(BlockHashesTest, LibrariesAreLoadedOnlyByTheDigestsThatNeedThem) {
    ASSERT_FALSE(Mapped("libcrypto")) << "linked into the tests: the check means nothing";
    ASSERT_FALSE(Mapped("libz."));
    BlockHashes none({});
    none.Lend("abc", 3);
    none.Finish();
    EXPECT_FALSE(Mapped("libcrypto"));
    EXPECT_FALSE(Mapped("libz."));
    BlockHashes crc({HashAlgorithm::Crc32});
    EXPECT_TRUE(Mapped("libz."));
    EXPECT_FALSE(Mapped("libcrypto"));
    BlockHashes sha({HashAlgorithm::Sha256});
    EXPECT_TRUE(Mapped("libcrypto"));
}

// A library that cannot be loaded is one clear line naming it and the
// loader's reason; the other library's digests still work.
TEST(BlockHashesTest, ALibraryThatCannotBeLoadedIsNamedWithTheReason) {
    const platform::DigestLibraryNames real = platform::RealDigestLibraryNames();
    struct Case {
        const char* name;
        platform::DigestLibraryNames names;
        HashAlgorithm failing;
        HashAlgorithm working;
        const char* missing;
    };
    const Case cases[] = {
        {"libcrypto missing", {"libbytecarve-missing-crypto.so.3", real.zlib},
         HashAlgorithm::Sha256, HashAlgorithm::Crc32, "libbytecarve-missing-crypto.so.3"},
        {"libz missing", {real.crypto, "libbytecarve-missing-z.so.1"}, HashAlgorithm::Crc32,
         HashAlgorithm::Md5, "libbytecarve-missing-z.so.1"},
        {"not a digest library", {"libc.so.6", real.zlib}, HashAlgorithm::Sha1,
         HashAlgorithm::Crc32, "libc.so.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ReplaceDigestLibraryNames(c.names);
        EXPECT_THROW(LoadHashes({c.working, c.failing}), platform::DigestUnavailable);
        EXPECT_NO_THROW(LoadHashes({c.working}));
        try {
            BlockHashes hashes({c.failing});
            ADD_FAILURE() << "no failure";
        } catch (const platform::DigestUnavailable& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(std::string("cannot load ") + c.missing, 0), 0u) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            if (std::string(c.missing) != "libc.so.6") {
                EXPECT_NE(what.find("No such file"), std::string::npos) << what;
            }
        }
        BlockHashes working({c.working});
        working.Lend("abc", 3);
        EXPECT_EQ(working.Finish().front().hex.empty(), false);
    }
    platform::ReplaceDigestLibraryNames(real);
    BlockHashes restored({HashAlgorithm::Sha256, HashAlgorithm::Crc32});
    restored.Lend("abc", 3);
    EXPECT_EQ(restored.Finish().front().hex,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace bytecarve
