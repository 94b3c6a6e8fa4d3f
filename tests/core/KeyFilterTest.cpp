/*
 * Holds FilterAddressKey to its rules: given a typed character and the length of the field, it
 * returns the character to admit it or 0 to drop it.
 */
#include "KeyFilter.h"

#include <gtest/gtest.h>

namespace bytecarve {
namespace {

TEST(FilterAddressKey, AdmitsHexDigitsAsTypedBelowEightCharacters) {
    for (char32_t c : U"0123456789abcdefABCDEF") {
        // The loop also meets the literal's terminating zero, which is no key and equals the
        // answer for a dropped one.
        if (c == 0)
            continue;
        EXPECT_EQ(FilterAddressKey(c, 0), c);
        EXPECT_EQ(FilterAddressKey(c, 7), c);
        EXPECT_EQ(FilterAddressKey(c, 8), 0u) << "a full field takes no digit";
        EXPECT_EQ(FilterAddressKey(c, 40), 0u);
    }
}

TEST(FilterAddressKey, DropsEveryOtherPrintableCharacter) {
    for (char32_t c : U" !-./:@GgXxzZ~\x7F\u00E9\u00FF\u4E2D\U0001F600\uFF11") {
        if (c == 0)
            continue;
        EXPECT_EQ(FilterAddressKey(c, 0), 0u) << "U+" << std::hex << unsigned(c);
    }
}

TEST(FilterAddressKey, LetsControlCharactersThroughWhateverTheLength) {
    for (char32_t c = 1; c < 32; ++c) {
        EXPECT_EQ(FilterAddressKey(c, 0), c);
        EXPECT_EQ(FilterAddressKey(c, 8), c);
        EXPECT_EQ(FilterAddressKey(c, 100000), c);
    }
}

} // namespace
} // namespace bytecarve
