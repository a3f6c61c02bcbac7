/*
 * Implements AES with its chaining and padding modes, the MD5, SHA-1 and SHA-256 digests,
 * lower-case hex and MIME Base64. The block cipher and digests call libcrypto through function
 * pointers that crypto() resolves once with dlopen, so nothing loads the library until a value is
 * protected, read back or digested. TAES::Encrypt pads (CBC and ECB only) and then runs applyMode
 * over a copy of the data; Decrypt runs applyMode and then unpads. The length-keeping CBC mode
 * XORs a short tail with TailXorPad, which the AES tables are rebuilt into here without libcrypto.
 */
#include "settings/aes_crypt.h"

#include <dlfcn.h>
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ustring.h"

namespace qx {

namespace {

// ---- AES tables -----------------------------------------------------------

std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    // Shift-and-add multiplication in the AES field: each round adds a when the low bit of b is
    // set, then doubles a and reduces when its high bit falls out. For example gmul(0x02, 0x80)
    // doubles a seven times to 0x80 and then to 0x1B, and returns 0x1B.
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

// Rotates left within 8 bits; the shifts happen on the promoted int, so the cast drops the bits
// pushed past bit 7.
std::uint8_t rotl8(std::uint8_t x, int s) { return static_cast<std::uint8_t>((x << s) | (x >> (8 - s))); }

// The forward and inverse S-boxes, computed at run time rather than stored.
struct SBoxes {
    std::uint8_t s[256];
    std::uint8_t inv[256];
    SBoxes()
    {
        // p steps through every nonzero field element by multiplying by 3 (p ^ 2p, reduced), and q
        // steps the opposite way so that it stays the inverse of p. The loop ends when p returns
        // to 1, after all 255 nonzero indexes have been written.
        std::uint8_t p = 1, q = 1;
        do {
            p = static_cast<std::uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
            q ^= static_cast<std::uint8_t>(q << 1);
            q ^= static_cast<std::uint8_t>(q << 2);
            q ^= static_cast<std::uint8_t>(q << 4);
            if (q & 0x80) q ^= 0x09;
            // The S-box entry is the affine transform of p's inverse.
            s[p] = static_cast<std::uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
        } while (p != 1);
        // Zero has no inverse and is never reached by the loop, so its entry is set separately.
        s[0] = 0x63;
        // Inverting the permutation gives the inverse S-box.
        for (int i = 0; i < 256; ++i) inv[s[i]] = static_cast<std::uint8_t>(i);
    }
};

// Builds the header's eight tables: bytes 0..4095 hold Td0..Td3 from the inverse S-box and
// InvMixColumns coefficients, and bytes 4096..8191 hold Te0..Te3 from the S-box and MixColumns
// coefficients.
std::array<std::uint8_t, 8192> buildTailXorPad()
{
    SBoxes b;
    std::array<std::uint8_t, 8192> t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t si = b.inv[x];
        const std::uint8_t d[4] = {gmul(0x0e, si), gmul(0x09, si), gmul(0x0d, si), gmul(0x0b, si)};
        const std::uint8_t s = b.s[x];
        const std::uint8_t e[4] = {gmul(0x02, s), s, s, gmul(0x03, s)};
        // Each further table is its predecessor's entry rotated right by one byte.
        for (int table = 0; table < 4; ++table)
            for (int k = 0; k < 4; ++k) {
                // Entry x of a table starts at table*1024 + x*4. Byte k is taken from index (k -
                // table) mod 4, so table 1 starts with d[3], then d[0], d[1] and d[2].
                t[table * 1024 + x * 4 + k] = d[(k - table + 4) % 4];
                t[4096 + table * 1024 + x * 4 + k] = e[(k - table + 4) % 4];
            }
    }
    return t;
}

// ---- libcrypto, opened at its first use ---------------------------------------
// A run that ends before it protects or digests anything (the early exits of
// the program) does not load libcrypto.
//
// The block cipher and the digests are libcrypto's plain routines (AES_*,
// MD5_*, SHA*_*), which OpenSSL 3 keeps but calls deprecated: unlike the EVP
// interface they need no provider, so reading a credential does not make the
// library load its configuration and build its algorithm tables first
// (millions of instructions for a few blocks of work).

// One function a line (the formatter cannot lay out a list like this).
// clang-format off
#define QX_CRYPTO_FUNCTIONS(X)    \
    X(AES_set_encrypt_key)        \
    X(AES_set_decrypt_key)        \
    X(AES_encrypt)                \
    X(AES_decrypt)                \
    X(MD5_Init)                   \
    X(MD5_Update)                 \
    X(MD5_Final)                  \
    X(SHA1_Init)                  \
    X(SHA1_Update)                \
    X(SHA1_Final)                 \
    X(SHA256_Init)                \
    X(SHA256_Update)              \
    X(SHA256_Final)               \
    X(RAND_bytes)                 \
    X(OPENSSL_cleanse)
// clang-format on

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct LibCrypto {
#define QX_MEMBER(name) decltype(&::name) name = nullptr;
    QX_CRYPTO_FUNCTIONS(QX_MEMBER)
#undef QX_MEMBER
};

// Resolves every listed symbol once, under std::call_once, so concurrent first calls are safe.
// loaded stays false if the library or any one symbol is missing, and because the once flag is
// then spent, every later call throws again rather than retrying. The handle is never closed, so
// the pointers stay valid for the whole process.
const LibCrypto& crypto()
{
    static LibCrypto lib;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_LOCAL keeps the library's symbols out of the global namespace, where other code
        // would otherwise resolve against them.
        void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        loaded = true;
#define QX_LOAD(name)                                                       \
    lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    loaded = loaded && lib.name;
        QX_CRYPTO_FUNCTIONS(QX_LOAD)
#undef QX_LOAD
    });
    if (!loaded) throw Exception("libcrypto.so.3 cannot be loaded");
    return lib;
}
#pragma GCC diagnostic pop

// ---- the block cipher -----------------------------------------------------

// The block cipher under one key; each direction's key schedule is made at
// its first use (a value is either protected or read back, seldom both).
class Block {
public:
    // fKey starts zeroed, so a key shorter than keySize/8 bytes is zero-filled and a longer one is
    // cut. For example, a 16-byte key with keySize 256 gets 16 zero bytes appended.
    Block(std::string_view key, int keySize) : fBits(keySize)
    {
        if (keySize != 128 && keySize != 192 && keySize != 256)
            throw Exception("TAES > key size must be 128, 192 or 256 bits");
        std::memcpy(fKey.data(), key.data(), std::min<std::size_t>(static_cast<std::size_t>(keySize / 8), key.size()));
    }
    // Wipes the key and both key schedules, including one that was never built.
    ~Block()
    {
        const LibCrypto& c = crypto();
        c.OPENSSL_cleanse(fKey.data(), fKey.size());
        c.OPENSSL_cleanse(&fEnc, sizeof fEnc);
        c.OPENSSL_cleanse(&fDec, sizeof fDec);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void Encrypt(const std::uint8_t* in, std::uint8_t* out)
    {
        const LibCrypto& c = crypto();
        // The schedule is built once. After a failed set-up fEncReady stays false, so each later
        // call tries again and throws again.
        if (!fEncReady) fEncReady = c.AES_set_encrypt_key(fKey.data(), fBits, &fEnc) == 0;
        if (!fEncReady) throw Exception("TAES > cipher set-up failed");
        c.AES_encrypt(in, out, &fEnc);
    }
    void Decrypt(const std::uint8_t* in, std::uint8_t* out)
    {
        const LibCrypto& c = crypto();
        if (!fDecReady) fDecReady = c.AES_set_decrypt_key(fKey.data(), fBits, &fDec) == 0;
        if (!fDecReady) throw Exception("TAES > cipher set-up failed");
        c.AES_decrypt(in, out, &fDec);
    }

private:
    int fBits;
    // 32 bytes holds the largest key, 256 bits.
    std::array<unsigned char, 32> fKey{};
    AES_KEY fEnc{}, fDec{};
    bool fEncReady = false, fDecReady = false;
};

using Vec = std::array<std::uint8_t, 16>;

// Like the key, an IV shorter than 16 bytes is zero-filled and a longer one is cut.
Vec initVector(std::string_view iv)
{
    Vec v{};
    std::memcpy(v.data(), iv.data(), std::min<std::size_t>(16, iv.size()));
    return v;
}

std::uint8_t* bytesOf(Bytes& b) { return reinterpret_cast<std::uint8_t*>(b.data()); }

// Asking for zero bytes neither loads libcrypto nor calls RAND_bytes.
void randomBytes(std::uint8_t* p, std::size_t n)
{
    if (n && crypto().RAND_bytes(p, static_cast<int>(n)) != 1) throw Exception("TAES > no random bytes");
}

// p is always between 1 and 16, so a length that is already a multiple of 16 gains a whole block.
// For example, l = 20 gives p = 32 - 20 = 12, and l = 32 with PKCS7 appends 16 bytes of 0x10.
Bytes pad(std::string_view data, TPaddingMode mode)
{
    Bytes out(data);
    const std::size_t l = data.size();
    // Zero and random padding leave aligned data untouched; unpad never removes either kind, so an
    // extra block would come back to the caller as data.
    if (l % 16 == 0 && (mode == TPaddingMode::pmZeroPadding || mode == TPaddingMode::pmRandomPadding)) return out;
    const std::size_t p = (l / 16 + 1) * 16 - l;
    std::uint8_t rnd[16];
    switch (mode) {
    case TPaddingMode::pmZeroPadding: out.append(p, '\0'); break;
    case TPaddingMode::pmANSIX923:
        out.append(p - 1, '\0');
        out += static_cast<char>(p);
        break;
    case TPaddingMode::pmISO10126:
        randomBytes(rnd, p - 1);
        for (std::size_t i = 0; i + 1 < p; ++i) out += static_cast<char>(rnd[i] % 255);
        out += static_cast<char>(p);
        break;
    case TPaddingMode::pmISO7816:
        out += '\x80';
        out.append(p - 1, '\0');
        break;
    case TPaddingMode::pmPKCS7: out.append(p, static_cast<char>(p)); break;
    case TPaddingMode::pmRandomPadding:
        randomBytes(rnd, p);
        for (std::size_t i = 0; i < p; ++i) out += static_cast<char>(rnd[i] % 255);
        break;
    }
    return out;
}

// Empty data is returned unchanged. Zero and random padding are kept, so the caller receives those
// trailing bytes.
void unpad(Bytes& data, TPaddingMode mode)
{
    if (data.empty()) return;
    switch (mode) {
    case TPaddingMode::pmANSIX923:
    case TPaddingMode::pmISO10126:
    case TPaddingMode::pmPKCS7: {
        // Never more than the data holds; a pad value of 0 removes nothing.
        std::size_t p = static_cast<std::uint8_t>(data.back());
        data.resize(data.size() - std::min(p, data.size()));
        break;
    }
    case TPaddingMode::pmISO7816: {
        // Cuts at the last 0x80 byte anywhere in the data; data with no 0x80 byte keeps its full
        // length.
        std::size_t at = data.rfind('\x80');
        if (at != Bytes::npos) data.resize(at);
        break;
    }
    case TPaddingMode::pmZeroPadding:
    case TPaddingMode::pmRandomPadding: break;
    }
}

// c is taken by value, so the chaining state lives only in this call, and the work is done in
// place on a copy of the input. whole is the length rounded down to full blocks; for example n =
// 37 gives whole = 32 and a 5-byte tail.
Bytes applyMode(std::string_view in, Block& blk, Vec c, TChainingMode mode, bool encrypt)
{
    Bytes out(in);
    std::uint8_t* o = bytesOf(out);
    const std::size_t n = out.size();
    const std::size_t whole = n - n % 16;
    Vec tmp{};
    switch (mode) {
    case TChainingMode::cmECB:
        for (std::size_t i = 0; i < whole; i += 16) {
            if (encrypt)
                blk.Encrypt(o + i, o + i);
            else
                blk.Decrypt(o + i, o + i);
        }
        out.resize(whole);  // a partial block cannot be an ECB block
        break;
    case TChainingMode::cmCBC:
    case TChainingMode::cmCbCMormot:
        for (std::size_t i = 0; i < whole; i += 16) {
            if (encrypt) {
                for (int k = 0; k < 16; ++k) o[i + k] ^= c[k];
                blk.Encrypt(o + i, o + i);
                // The next chaining value is the ciphertext block just written.
                std::memcpy(c.data(), o + i, 16);
            } else {
                // The ciphertext block is saved before the in-place decryption overwrites it,
                // because it becomes the next chaining value.
                Vec x;
                std::memcpy(x.data(), o + i, 16);
                blk.Decrypt(o + i, o + i);
                for (int k = 0; k < 16; ++k) o[i + k] ^= c[k];
                c = x;
            }
        }
        if (whole < n) {
            if (mode == TChainingMode::cmCbCMormot) {
                // The tail keeps its length: XORed with the pad at its offset.
                const auto& padTable = TailXorPad();
                // The tail XOR depends only on the byte offset, not on the key or the chaining
                // value, so the same step undoes itself in both directions. For example, whole =
                // 32 and n = 37 uses pad bytes 32..36.
                for (std::size_t k = 0; whole + k < n; ++k) o[whole + k] ^= padTable[(whole + k) % 8192];
            } else {
                // A short last block (never made by Encrypt's padding): the
                // encrypted chaining value as a key stream.
                blk.Encrypt(c.data(), tmp.data());
                // Both directions encrypt the last ciphertext block, so they produce the same key
                // stream and undo each other.
                for (std::size_t k = 0; whole + k < n; ++k) o[whole + k] ^= tmp[k];
            }
        }
        break;
    case TChainingMode::cmCFB8bit:
        // Each byte costs one block encryption, of which only the first output byte is used. The
        // register then shifts in the ciphertext byte: the output when encrypting, and the input
        // (o[i] before the XOR) when decrypting.
        for (std::size_t i = 0; i < n; ++i) {
            blk.Encrypt(c.data(), tmp.data());
            std::uint8_t cipherByte = encrypt ? static_cast<std::uint8_t>(o[i] ^ tmp[0]) : o[i];
            o[i] ^= tmp[0];
            std::memmove(c.data(), c.data() + 1, 15);
            c[15] = cipherByte;
        }
        break;
    case TChainingMode::cmCFBblock:
        // The chaining value becomes the ciphertext chunk: the output when encrypting, and the
        // saved input x when decrypting. A short last chunk updates only part of c, which no later
        // block reads.
        for (std::size_t i = 0; i < n; i += 16) {
            blk.Encrypt(c.data(), tmp.data());
            std::size_t len = std::min<std::size_t>(16, n - i);
            Vec x{};
            std::memcpy(x.data(), o + i, len);
            for (std::size_t k = 0; k < len; ++k) o[i + k] ^= tmp[k];
            if (encrypt)
                std::memcpy(c.data(), o + i, len);
            else
                c = x;
        }
        break;
    case TChainingMode::cmOFB:
        // The key stream comes from encrypting the chaining value again and again, independent of
        // the data, so this code serves both directions.
        for (std::size_t i = 0; i < n; i += 16) {
            blk.Encrypt(c.data(), tmp.data());
            c = tmp;
            for (std::size_t k = 0; k < 16 && i + k < n; ++k) o[i + k] ^= tmp[k];
        }
        break;
    case TChainingMode::cmCTR:
        for (std::size_t i = 0; i < n; i += 16) {
            blk.Encrypt(c.data(), tmp.data());
            for (std::size_t k = 0; k < 16 && i + k < n; ++k) o[i + k] ^= tmp[k];
            // Increments the counter as a big-endian number, carrying into the next byte up. For
            // example, ...00FF becomes ...0100, and all 0xFF bytes wrap to zero.
            for (int k = 15; k >= 0; --k)
                if (++c[static_cast<std::size_t>(k)] != 0) break;
        }
        break;
    }
    return out;
}

// Only these two modes pad: cmCbCMormot keeps the length, and the stream-like modes need no full
// blocks.
bool padded(TChainingMode m) { return m == TChainingMode::cmCBC || m == TChainingMode::cmECB; }

}  // namespace

// A function-local static, built on the first call with thread-safe initialisation; building it
// needs no libcrypto.
const std::array<std::uint8_t, 8192>& TailXorPad()
{
    static const std::array<std::uint8_t, 8192> table = buildTailXorPad();
    return table;
}

Bytes TAES::Encrypt(std::string_view Data, std::string_view Key, int KeySize, std::string_view InitVector,
                    TChainingMode ChainingMode, TPaddingMode PaddingMode)
{
    // A new Block, with its own key schedule, for every call.
    Block blk(Key, KeySize);
    Bytes in = padded(ChainingMode) ? pad(Data, PaddingMode) : Bytes(Data);
    return applyMode(in, blk, initVector(InitVector), ChainingMode, true);
}

Bytes TAES::Decrypt(std::string_view Crypt, std::string_view Key, int KeySize, std::string_view InitVector,
                    TChainingMode ChainingMode, TPaddingMode PaddingMode)
{
    Block blk(Key, KeySize);
    Bytes out = applyMode(Crypt, blk, initVector(InitVector), ChainingMode, false);
    if (padded(ChainingMode)) unpad(out, PaddingMode);
    return out;
}

// The output is 16 random bytes followed by the encrypted data, made with a random IV as well, so
// equal inputs give different results.
Bytes TAES::EncryptCBC(std::string_view AData, std::string_view AKey, int AKeySize, TPaddingMode APaddingMode)
{
    Bytes first(16, '\0'), iv(16, '\0');
    randomBytes(bytesOf(first), 16);
    randomBytes(bytesOf(iv), 16);
    return Encrypt(first + Bytes(AData), AKey, AKeySize, iv, TChainingMode::cmCBC, APaddingMode);
}

Bytes TAES::DecryptCBC(std::string_view ACrypt, std::string_view AKey, int AKeySize, TPaddingMode APaddingMode)
{
    // The random IV does no harm here: in CBC a wrong IV changes only the first decrypted block,
    // which is the random block dropped below. A result of 16 bytes or fewer holds no data and
    // gives an empty string.
    if (ACrypt.size() < 16) return Bytes();
    Bytes iv(16, '\0');
    randomBytes(bytesOf(iv), 16);
    Bytes out = Decrypt(ACrypt, AKey, AKeySize, iv, TChainingMode::cmCBC, APaddingMode);
    return out.size() <= 16 ? Bytes() : out.substr(16);
}

// ---- digests --------------------------------------------------------------

namespace {

// The 64-byte buffer exceeds every digest length used here (at most 32 bytes); only length bytes
// are returned. The OpenSSL routines return 1 on success.
template <class Ctx, class Init, class Update, class Final>
Bytes digest(std::string_view data, std::size_t length, Init init, Update update, Final final)
{
    Ctx ctx;
    unsigned char buf[64];
    if (init(&ctx) != 1 || update(&ctx, data.data(), data.size()) != 1 || final(buf, &ctx) != 1)
        throw Exception("digest failed");
    crypto().OPENSSL_cleanse(&ctx, sizeof ctx);
    return Bytes(reinterpret_cast<const char*>(buf), length);
}

}  // namespace

Bytes Md5Digest(std::string_view data)
{
    const LibCrypto& c = crypto();
    return digest<MD5_CTX>(data, MD5_DIGEST_LENGTH, c.MD5_Init, c.MD5_Update, c.MD5_Final);
}
Bytes Sha1Digest(std::string_view data)
{
    const LibCrypto& c = crypto();
    return digest<SHA_CTX>(data, SHA_DIGEST_LENGTH, c.SHA1_Init, c.SHA1_Update, c.SHA1_Final);
}
Bytes Sha256Digest(std::string_view data)
{
    const LibCrypto& c = crypto();
    return digest<SHA256_CTX>(data, SHA256_DIGEST_LENGTH, c.SHA256_Init, c.SHA256_Update, c.SHA256_Final);
}

// Two characters per byte, high nibble first; for example 0xA5 becomes "a5".
std::string HexLower(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Md5Hex(std::string_view data) { return HexLower(Md5Digest(data)); }
std::string Sha256Hex(std::string_view data) { return HexLower(Sha256Digest(data)); }

// ---- Base64 ---------------------------------------------------------------

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Turns every 3 bytes into 4 characters. A final single byte gives two characters and "==", and
// two bytes give three characters and "=". Empty input gives an empty string.
std::string Base64EncodeMime(std::string_view bytes)
{
    std::string plain;
    plain.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        bool two = i + 1 < bytes.size();
        if (two) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += two ? kAlphabet[(v >> 6) & 63] : '=';
        plain += '=';
    }
    std::string out;
    out.reserve(plain.size() + plain.size() / 76 * 2);
    // CR LF goes between 76-character lines, never at the end; 57 input bytes make exactly 76
    // characters and no line break.
    for (std::size_t p = 0; p < plain.size(); p += 76) {
        if (p) out += "\r\n";
        out.append(plain, p, 76);
    }
    return out;
}

Bytes Base64Decode(std::string_view text)
{
    Bytes out;
    unsigned acc = 0;
    int bits = 0;
    for (char ch : text) {
        // '\0' is excluded because strchr would match the alphabet's terminator. '=' and line
        // breaks are not in the alphabet, so they are skipped.
        const char* at = ch ? std::strchr(kAlphabet, ch) : nullptr;
        if (!at) continue;
        // acc may overflow, but unsigned wrap-around is defined and only the low bits are read.
        // Leftover bits fewer than 8 are dropped. For example, "YQ==" gives Y = 24 and Q = 16, so
        // (24<<6 | 16) >> 4 = 97, which is 'a'; the remaining 4 bits are dropped.
        acc = (acc << 6) | static_cast<unsigned>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace qx
