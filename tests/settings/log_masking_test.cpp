/*
 * Tests TqxLogValueMasking, which replaces the value of each entry whose key is one of the listed
 * names with "quorvexEncoded_" followed by the protected value. Coded builds the expected
 * protected form of a value.
 */
#include <gtest/gtest.h>

#include "settings/log_masking.h"
#include "settings/value_protection.h"

namespace qx {
namespace {

const TBuiltInValues kDefaults;

UString Coded(UStringView key, UStringView value)
{
    UString c = FromCp1250(ProtectLogValue(ToCp1250(key), ToCp1250(value), kDefaults));
    // The masked log holds the Base64 text on one line, so the expected form drops any CR and LF.
    return StringReplaceAll(StringReplaceAll(c, u"\r", u""), u"\n", u"");
}

TEST(LogMasking, ListedEntriesAreProtectedTheOthersStay)
{
    const UString key = U("TarveloNapló");
    // Names are compared after trimming spaces and without letter case, so " Token " matches "
    // token ".
    TqxLogValueMasking masking(key, {u"password", u" Token "}, kDefaults);
    const UString text =
        U("  user=ADMIN\r\nPassword=Jelszó-tizenhat!\r\n token =a=b\nother=x\r\npassword=\r\n=v\r\n"
          "password\r\n\r\n");
    // Leading spaces are trimmed and the trailing empty line is dropped. An empty value, an entry
    // without a key and a line without "=" stay as they are. Only the first "=" splits an entry,
    // so "a=b" is the whole value.
    const UString expected = U("user=ADMIN\r\nPassword=quaoclkZcznuvm_1e3P9DNLILj14waXOmvqwi1hHoPK63znScZuzN7DOrs=\r\n"
                               " token =quorvexEncoded_") +
                             Coded(key, u"a=b") + U("\nother=x\r\npassword=\r\n=v\r\npassword");
    EXPECT_EQ(masking.Mask(text), expected);
}

// A value longer than 57 bytes stays on its line: the Base64 text has no
// line break in a log.
TEST(LogMasking, LongValueStaysOnOneLine)
{
    TqxLogValueMasking masking(u"k", {u"secret"}, kDefaults);
    const UString value(70, u'v');
    const UString masked = masking.Mask(u"secret=" + value + u"\r\nnext=1");
    EXPECT_EQ(masked, u"secret=quorvexEncoded_" + Coded(u"k", value) + u"\r\nnext=1");
    EXPECT_EQ(masked.find(value), UString::npos);
}

TEST(LogMasking, QueryEntries)
{
    TqxLogValueMasking masking(u"k", {u"password"}, kDefaults);
    // Query entries are split at "&". An empty value and an entry without "=" stay as they are.
    EXPECT_EQ(masking.MaskQuery(u"user=a&password=titok&password=&z&PASSWORD=x"),
              u"user=a&password=quorvexEncoded_" + Coded(u"k", u"titok") + u"&password=&z&PASSWORD=quorvexEncoded_" +
                  Coded(u"k", u"x"));
}

TEST(LogMasking, LogTextsMaskLinesThenEntries)
{
    TqxLogValueMasking masking(u"k", {u"password"}, kDefaults);
    // A line whose own key is listed is masked as a whole, so "a&b" keeps its "&". The second
    // line's key is not listed, so that line is masked entry by entry.
    EXPECT_EQ(masking.MaskLog(u"password=a&b\r\nuser=x&password=c\r\nplain"),
              u"password=quorvexEncoded_" + Coded(u"k", u"a&b") + u"\r\nuser=x&password=quorvexEncoded_" +
                  Coded(u"k", u"c") + u"\r\nplain");
}

}  // namespace
}  // namespace qx
