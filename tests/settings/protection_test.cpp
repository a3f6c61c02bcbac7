/*
 * Tests the AES routines, the tail pad, Base64, and the setting and log value protection built on
 * them. Hex, PadBytes and Xor build expected bytes: Hex turns pairs of hex digits into bytes,
 * PadBytes takes a slice of TailXorPad, and Xor combines two byte strings position by position.
 * The setting value tests rebuild the protected form from these pieces, so a change to block
 * handling, key derivation or the tail pad shows up as a failure.
 */
#include <gtest/gtest.h>

#include "settings/aes_crypt.h"
#include "settings/builtin_values.h"
#include "settings/value_protection.h"

using namespace qx;

namespace {

Bytes Hex(std::string_view hex)
{
    Bytes out;
    // The loop needs two characters left, so an odd trailing digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

Bytes PadBytes(std::size_t from, std::size_t count)
{
    const auto& pad = TailXorPad();
    // The sum of from and count must stay within the pad's size.
    return Bytes(reinterpret_cast<const char*>(pad.data()) + from, count);
}

Bytes Xor(std::string_view a, std::string_view b)
{
    Bytes out(a);
    // b must be at least as long as a; the result has a's length.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ b[i]);
    return out;
}

}  // namespace

TEST(TailXorPadTest, TablesFromTheSBox)
{
    EXPECT_EQ(HexLower(PadBytes(4096, 4)), "c66363a5");      // Te0 entry 0
    EXPECT_EQ(HexLower(PadBytes(0, 4)), "51f4a750");         // Td0 entry 0
    EXPECT_EQ(HexLower(PadBytes(1024, 4)), "5051f4a7");      // Td1 entry 0
    EXPECT_EQ(HexLower(PadBytes(5120, 4)), "a5c66363");      // Te1 entry 0
    EXPECT_EQ(HexLower(PadBytes(4096 + 4, 4)), "f87c7c84");  // Te0 entry 1
}

// One chaining-mode case, with the IV, the clear text and the expected crypt text given in hex.
struct ModeVector {
    TChainingMode mode;
    const char* iv;
    const char* clear;
    const char* crypt;
};

// AES-256 vectors of FIPS 197 and NIST SP 800-38A.
TEST(AesTest, StandardVectors)
{
    const Bytes key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const ModeVector vectors[] = {
        {TChainingMode::cmCBC, "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
        {TChainingMode::cmCFBblock, "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
         "dc7e84bfda79164b7ecd8486985d3860"},
        {TChainingMode::cmOFB, "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"},
        {TChainingMode::cmCTR, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"},
        {TChainingMode::cmCFB8bit, "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172aae",
         "dc1f1a8520a64db55fcc8ac554844e8897"},
    };
    // Each vector is checked in both directions with zero padding. CFB8 works byte by byte, so its
    // 17 bytes get no padding and the crypt text is 17 bytes as well.
    for (const auto& v : vectors) {
        Bytes c = TAES::Encrypt(Hex(v.clear), key, 256, Hex(v.iv), v.mode, TPaddingMode::pmZeroPadding);
        EXPECT_EQ(HexLower(c), v.crypt) << static_cast<int>(v.mode);
        EXPECT_EQ(TAES::Decrypt(c, key, 256, Hex(v.iv), v.mode, TPaddingMode::pmZeroPadding), Hex(v.clear));
    }
    // ECB uses no chaining value, so an empty IV is passed.
    Bytes fips = TAES::Encrypt(Hex("00112233445566778899aabbccddeeff"),
                               Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), 256, "",
                               TChainingMode::cmECB, TPaddingMode::pmZeroPadding);
    EXPECT_EQ(HexLower(fips), "8ea2b7ca516745bfeafc49904b496089");
}

// Expected outcome of one padding mode: the clear length, the tail bytes and the encrypted length.
struct PadCase {
    TPaddingMode mode;
    std::size_t length;
    const char* tailHex;  // pad bytes as found after decryption without unpadding; "?" random
    std::size_t paddedLength;
};

TEST(AesTest, PaddingAndUnpadding)
{
    const Bytes key(32, 'k');
    // With 13 bytes, 3 bytes fill the 16-byte block, so ANSI X9.23 ends in 03 and PKCS7 in 03 03
    // 03. With 16 bytes, PKCS7 adds a whole block of 0x10, giving 32. Zero padding of 0 or 16
    // bytes adds nothing.
    const PadCase cases[] = {
        {TPaddingMode::pmZeroPadding, 16, "", 16},
        {TPaddingMode::pmZeroPadding, 0, "", 0},
        {TPaddingMode::pmZeroPadding, 13, "000000", 16},
        {TPaddingMode::pmANSIX923, 13, "000003", 16},
        {TPaddingMode::pmISO7816, 13, "800000", 16},
        {TPaddingMode::pmPKCS7, 13, "030303", 16},
        {TPaddingMode::pmPKCS7, 16, "10101010101010101010101010101010", 32},
        {TPaddingMode::pmISO10126, 13, "", 16},
        {TPaddingMode::pmRandomPadding, 20, "", 32},
    };
    for (const auto& c : cases) {
        Bytes clear(c.length, 'a');
        Bytes crypt = TAES::Encrypt(clear, key, 256, "", TChainingMode::cmCBC, c.mode);
        ASSERT_EQ(crypt.size(), c.paddedLength);
        // Decrypting with zero padding keeps the pad bytes, so the tail written by each mode can
        // be compared.
        Bytes raw = TAES::Decrypt(crypt, key, 256, "", TChainingMode::cmCBC, TPaddingMode::pmZeroPadding);
        if (*c.tailHex) {
            EXPECT_EQ(HexLower(raw.substr(c.length)), c.tailHex);
        }
        Bytes back = TAES::Decrypt(crypt, key, 256, "", TChainingMode::cmCBC, c.mode);
        // Zero and random padding cannot be told apart from the data, so only the first length
        // bytes are compared.
        if (c.mode == TPaddingMode::pmZeroPadding || c.mode == TPaddingMode::pmRandomPadding) {
            EXPECT_EQ(back.substr(0, c.length), clear);
        } else {
            EXPECT_EQ(back, clear);
        }
    }
}

TEST(AesTest, UnpaddingNeverRemovesMoreThanTheData)
{
    const Bytes key(32, 'k');
    // A last byte far beyond the data's length, and a last byte of 0.
    Bytes big = TAES::Encrypt(Bytes(15, 'x') + "\xF0", key, 256, "", TChainingMode::cmECB, TPaddingMode::pmZeroPadding);
    // The last byte, 0xF0, asks PKCS7 to remove 240 bytes from a 16-byte result; the answer is
    // empty rather than a cut before the start.
    EXPECT_EQ(TAES::Decrypt(big, key, 256, "", TChainingMode::cmECB, TPaddingMode::pmPKCS7), "");
    Bytes zero = TAES::Encrypt(Bytes(15, 'x') + '\0', key, 256, "", TChainingMode::cmECB, TPaddingMode::pmZeroPadding);
    // A last byte of 0 under ANSI X9.23 removes nothing, so all 16 bytes stay.
    EXPECT_EQ(TAES::Decrypt(zero, key, 256, "", TChainingMode::cmECB, TPaddingMode::pmANSIX923).size(), 16u);
}

TEST(AesTest, RandomFirstBlockCbc)
{
    const Bytes key(32, 'q');
    Bytes a = TAES::EncryptCBC("secret value", key, 256, TPaddingMode::pmPKCS7);
    Bytes b = TAES::EncryptCBC("secret value", key, 256, TPaddingMode::pmPKCS7);
    // Each call chooses its first block at random, so two runs differ. The 12 bytes pad to 16, and
    // that extra 16-byte block makes 32.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(TAES::DecryptCBC(a, key, 256, TPaddingMode::pmPKCS7), "secret value");
    // Input shorter than one block decrypts to an empty result.
    EXPECT_EQ(TAES::DecryptCBC(a.substr(0, 15), key, 256, TPaddingMode::pmPKCS7), "");
}

TEST(Base64Test, MimeFormAndForgivingDecoding)
{
    EXPECT_EQ(Base64EncodeMime(""), "");
    EXPECT_EQ(Base64EncodeMime("f"), "Zg==");
    EXPECT_EQ(Base64EncodeMime("fo"), "Zm8=");
    EXPECT_EQ(Base64EncodeMime("foo"), "Zm9v");
    std::string longText = Base64EncodeMime(Bytes(58, '\xAB'));
    // 58 bytes make 20 groups of 4 characters, 80 in all; the MIME form breaks the line after 76
    // characters with CR LF, which makes 82.
    ASSERT_EQ(longText.size(), 82u);
    EXPECT_EQ(longText.substr(76, 2), "\r\n");
    EXPECT_EQ(Base64Decode(longText), Bytes(58, '\xAB'));
    // Decoding skips spaces, line breaks and characters outside the alphabet; "###" holds no valid
    // digit and yields nothing.
    EXPECT_EQ(Base64Decode(" Zm\r\n9v*=="), "foo");
    EXPECT_EQ(Base64Decode("###"), "");
}

TEST(ProtectionTest, KeyFromKeyText)
{
    const std::string d(64, 'd');
    // The key text is filled with "@" up to 256 characters before hashing: 64 + 192 = 256.
    EXPECT_EQ(KeyTextToAesKey(d), Sha256Digest(d + std::string(192, '@')));
    // Texts longer than 256 characters are cut to 256, so 300 and 256 "z" characters give the same
    // key.
    EXPECT_EQ(KeyTextToAesKey(std::string(300, 'z')), KeyTextToAesKey(std::string(256, 'z')));
    EXPECT_EQ(GetSettingsKeyText().size(), 32u);
}

TEST(ProtectionTest, SettingValueByteFacts)
{
    const Bytes key = GetSettingsKeyText();
    // Empty clear text gives an empty protected form, and the reverse also holds.
    EXPECT_EQ(ProtectSettingValue(key, ""), "");
    EXPECT_EQ(UnprotectSettingValue(key, ""), "");

    // 9 bytes: only the tail pad, whatever the key.
    const Bytes nine = "abcdefghi";
    Bytes p9 = ProtectSettingValue(key, nine);
    // Nine bytes encode to 12 Base64 characters: three groups of three bytes.
    EXPECT_EQ(p9.size(), 12u);
    EXPECT_EQ(Base64Decode(p9), Xor(nine, PadBytes(0, 9)));
    EXPECT_EQ(ProtectSettingValue("another key", nine), p9);

    // 20 bytes: one CBC block with a zero chaining value, then 4 pad bytes.
    const Bytes twenty = "0123456789abcdefWXYZ";
    // Protection keeps the length, so 20 bytes stay 20 and no padding block is added.
    Bytes c20 = Base64Decode(ProtectSettingValue(key, twenty));
    ASSERT_EQ(c20.size(), 20u);
    const std::string salt = ToUtf8(BuiltInValue(BuiltIn::SettingsSalt));
    // The AES key is built from the MD5 hex of the key text followed by the MD5 hex of the key
    // text plus the built-in salt, passed through KeyTextToAesKey.
    const Bytes aesKey = KeyTextToAesKey(Md5Hex(key) + Md5Hex(key + salt));
    // With a zero chaining value, the first CBC block equals the ECB encryption of that block.
    EXPECT_EQ(c20.substr(0, 16),
              TAES::Encrypt(twenty.substr(0, 16), aesKey, 256, "", TChainingMode::cmECB, TPaddingMode::pmZeroPadding));
    // The 4 bytes after the whole block are XORed with the pad from offset 16, their own position
    // in the value.
    EXPECT_EQ(c20.substr(16), Xor("WXYZ", PadBytes(16, 4)));

    // Whole blocks (16, 32) and 58 bytes (3 × 16 + a 10-byte tail) all keep their length and come
    // back unchanged.
    for (std::size_t n : {16u, 32u, 58u}) {
        Bytes clear(n, 'p');
        Bytes prot = ProtectSettingValue(key, clear);
        EXPECT_EQ(Base64Decode(prot).size(), n);
        EXPECT_EQ(UnprotectSettingValue(key, prot), clear);
    }
    Bytes p58 = ProtectSettingValue(key, Bytes(58, 'p'));
    // 58 bytes encode to 80 Base64 characters, and a CR LF after the first 76 makes 82.
    EXPECT_EQ(p58.size(), 82u);
    EXPECT_EQ(p58.substr(76, 2), "\r\n");

    // 32 bytes pass only through the AES part, so a wrong key does not restore them.
    EXPECT_NE(UnprotectSettingValue("wrong key", ProtectSettingValue(key, Bytes(32, 'p'))), Bytes(32, 'p'));
}

TEST(ProtectionTest, LogValueIsPaddedCbc)
{
    // 16 bytes get a full padding block, giving 32; 5 bytes pad to one block of 16.
    EXPECT_EQ(Base64Decode(ProtectLogValue("part", Bytes(16, 'v'))).size(), 32u);
    EXPECT_EQ(Base64Decode(ProtectLogValue("part", Bytes(5, 'v'))).size(), 16u);
    // The key text changes the result even for the same value.
    EXPECT_NE(ProtectLogValue("part", "v"), ProtectLogValue("other", "v"));
}

TEST(ProtectionTest, TextRoundTripThroughCodePage)
{
    UString clear = U("jelszó-Őz");
    // Ő and ó are letters of code page 1250, the page the text passes through on its way to bytes,
    // so they survive the round trip.
    UString prot = ProtectSettingText(clear);
    EXPECT_NE(prot, clear);
    EXPECT_EQ(UnprotectSettingText(prot), clear);
}
