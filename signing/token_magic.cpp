/*
 * Derives the token the service checks from the token it issued, by hashing, thinning and rotating
 * its hexadecimal digest as TokenMagic describes.
 */
#include "signing/token_magic.h"

#include "settings/aes_crypt.h"

namespace qx {

UString TokenMagic(UStringView ASignToken)
{
    const std::string hex = HexLower(Sha1Digest(ToUtf8(ASignToken)));
    std::string kept;
    for (std::size_t i = 0; i < hex.size(); ++i)
        if (i % 5 != 3) kept += hex[i];
    return FromUtf8(kept.substr(16) + kept.substr(0, 16));
}

}  // namespace qx
