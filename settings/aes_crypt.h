// The AES wrapper with its chaining and padding modes, the digests and the
// MIME Base64 the value protection is built from. Byte strings are
// std::string (8-bit, any values).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

using Bytes = std::string;

enum class TChainingMode { cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR, cmECB, cmCbCMormot };
enum class TPaddingMode { pmZeroPadding, pmANSIX923, pmISO10126, pmISO7816, pmPKCS7, pmRandomPadding };

// The eight AES lookup tables Td0..Td3, Te0..Te3 laid one after the other
// (256 entries of 4 bytes each): the pad the length-keeping CBC mode XORs
// the tail of a value with.
const std::array<std::uint8_t, 8192>& TailXorPad();

class TAES {
public:
    // Pads first (cmCBC and cmECB only), then applies the mode. The key is
    // the first KeySize/8 bytes of Key (128, 192 or 256 bits), the initial
    // chaining value the first 16 bytes of InitVector (zero-filled).
    static Bytes Encrypt(std::string_view Data, std::string_view Key, int KeySize, std::string_view InitVector,
                         TChainingMode ChainingMode, TPaddingMode PaddingMode);
    // The reverse; removes the padding for cmCBC and cmECB (never more than
    // the data holds). A wrong key gives other bytes, never an error.
    static Bytes Decrypt(std::string_view Crypt, std::string_view Key, int KeySize, std::string_view InitVector,
                         TChainingMode ChainingMode, TPaddingMode PaddingMode);
    // CBC with a random first block in front of the data.
    static Bytes EncryptCBC(std::string_view AData, std::string_view AKey, int AKeySize, TPaddingMode APaddingMode);
    // Drops that first block; fewer than 16 bytes give an empty result.
    static Bytes DecryptCBC(std::string_view ACrypt, std::string_view AKey, int AKeySize, TPaddingMode APaddingMode);
};

Bytes Md5Digest(std::string_view data);
Bytes Sha1Digest(std::string_view data);
Bytes Sha256Digest(std::string_view data);
std::string HexLower(std::string_view bytes);
std::string Md5Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);

// MIME Base64: standard alphabet, "=" padding, CR LF after every 76 characters.
std::string Base64EncodeMime(std::string_view bytes);
// Skips every character outside the alphabet; never fails.
Bytes Base64Decode(std::string_view text);

}  // namespace qx
