// The request log with value masking on: listed name=value entries of the
// address, the form body and the answer are written protected, the others
// as they are; the request itself carries the clear values.
#include <gtest/gtest.h>

#include "http/qhttp_communication.h"
#include "platform/files.h"
#include "settings/value_protection.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

UString Coded(UStringView key, UStringView value)
{
    UString c = FromCp1250(ProtectLogValue(ToCp1250(key), ToCp1250(value), TBuiltInValues()));
    return StringReplaceAll(StringReplaceAll(c, u"\r", u""), u"\n", u"");
}

TEST(RequestLogMasking, ListedEntriesAreProtectedInTheLogOnly)
{
    TempDir dir;
    std::string seenTarget, seenBody;
    LoopbackServer server([&](const HttpRequest& request) {
        seenTarget = request.target;
        seenBody = request.body;
        HttpAnswer a;
        a.body = "token=Valasz-Titok\r\nstatus=ok";
        return a;
    });
    TqHttpCommunication http;
    const UString log = dir.Path(u"http.log");
    http.SetLogFileName(log);
    http.SetLogMasking(std::make_unique<TqxLogValueMasking>(u"naplo-kulcs", std::vector<UString>{u"password", u"token"},
                                                            TBuiltInValues()));
    http.urlParams.Add(u"user=ROVA");
    http.urlParams.Add(u"token=Cim-Titok");
    StringList form;
    form.Add(u"password=Urlap-Titok");
    form.Add(u"firm=12345678");
    StringList later;
    later.Add(u"firm=12345678");
    later.Add(u"password=Urlap-Titok");
    http.postdataAsUrlEncodedStream = &form;
    UString error;
    const UString answer = http.HttpCall(server.UUrl("/api"), error, qhM_post);
    EXPECT_EQ(error, u"");
    // The peer and the caller get the clear values.
    EXPECT_EQ(seenTarget, "/api?user=ROVA&token=Cim-Titok");
    EXPECT_EQ(seenBody, "password=Urlap-Titok&firm=12345678");
    EXPECT_EQ(answer, u"token=Valasz-Titok\r\nstatus=ok");

    const std::string text = ReadFileBytes(log);
    for (const char* secret : {"Cim-Titok", "Urlap-Titok", "Valasz-Titok"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    const UString key = u"naplo-kulcs";
    for (const UString& masked : {u"?user=ROVA&token=quorvexEncoded_" + Coded(key, u"Cim-Titok"),
                                  // The line is one listed entry: all of its value is masked.
                                  u"-d 'password=quorvexEncoded_" + Coded(key, u"Urlap-Titok&firm=12345678") + u"'",
                                  u"Content:token=quorvexEncoded_" + Coded(key, u"Valasz-Titok") + u"\r\nstatus=ok"})
        EXPECT_NE(text.find(ToUtf8(masked)), std::string::npos) << ToUtf8(masked) << "\n" << text;

    // A listed entry after an unlisted one in a form body.
    http.postdataAsUrlEncodedStream = &later;
    http.HttpCall(server.UUrl("/api2"), error, qhM_post);
    EXPECT_EQ(seenBody, "firm=12345678&password=Urlap-Titok");
    const std::string again = ReadFileBytes(log);
    EXPECT_EQ(again.find("Urlap-Titok"), std::string::npos) << again;
    EXPECT_NE(again.find(ToUtf8(u"-d 'firm=12345678&password=quorvexEncoded_" + Coded(key, u"Urlap-Titok") + u"'")),
              std::string::npos)
        << again;
}

}  // namespace
