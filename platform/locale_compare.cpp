/*
 * Orders two strings by Hungarian collation through an ICU collator built once on first use. When
 * ICU cannot create it or a comparison fails, it compares UTF-16 code units instead, returning -1,
 * 0 or 1 either way.
 */
#include "platform/locale_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace qx {

namespace {

const icu::Collator* HungarianCollator()
{
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("hu", "HU"), status));
        if (U_FAILURE(status)) c.reset();
        return c;
    }();
    return collator.get();
}

}  // namespace

int CompareStringUserLocale(UStringView a, UStringView b)
{
    if (const icu::Collator* c = HungarianCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            c->compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status);
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace qx
