// qwin-sign: has a PDF signed by the signing service, or shows the usage of
// a tax number's signing package.
//
//   qwin-sign [--settings FILE] TAXNUMBER FILE.pdf [--keep-on-server] [--password-stdin]
//   qwin-sign [--settings FILE] --usage TAXNUMBER
//
// The service and the proxy come from the installation settings file beside
// the executable ("qwin" + program year + ".ini") or FILE. Exit code 0: done;
// 1: the service or the file operation failed; 2: usage or settings error.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "settings/builtin_values.h"
#include "signing/sign_messages.h"
#include "signing/sign_server.h"

using namespace qx;

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const UsageText =
    "usage: qwin-sign [--settings FILE] TAXNUMBER FILE.pdf [--keep-on-server] [--password-stdin]\n"
    "       qwin-sign [--settings FILE] --usage TAXNUMBER\n"
    "       qwin-sign --help\n"
    "\n"
    "Signs FILE.pdf through the signing service ([SignServer] BaseURL of the settings file) and\n"
    "replaces it with the signed PDF; prints the signed file's address. The service deletes its copy\n"
    "unless --keep-on-server is given. --password-stdin reads the PDF's password from standard\n"
    "input. --usage prints the signatures ordered (limit), used and left for the tax number.\n"
    "The settings file is the one beside the executable unless --settings names another.\n"
    "Exit code 0: done; 1: the signing failed; 2: usage or settings error.\n";

void out(UStringView text) { std::cout << ToUtf8(text) << '\n'; }
void err(UStringView text) { std::cerr << ToUtf8(text) << '\n'; }

int usageError(UStringView message)
{
    err(u"qwin-sign: " + UString(message));
    std::cerr << UsageText;
    return kUsage;
}

// All of standard input without its final line break.
UString readStdin()
{
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!data.empty() && data.back() == '\n') data.pop_back();
    if (!data.empty() && data.back() == '\r') data.pop_back();
    return FromUtf8(data);
}

struct Arguments {
    std::optional<UString> settingsFile;
    bool usage = false;
    bool keepOnServer = false;
    bool passwordStdin = false;
    bool help = false;
    std::vector<UString> positional;
};

// Raises Exception for an argument it does not know.
Arguments parse()
{
    Arguments a;
    for (int i = 1; i <= ParamCount(); ++i) {
        const UString arg = ParamStr(i);
        if (arg == u"--settings") {
            if (i == ParamCount()) throw Exception(u"--settings needs a file");
            a.settingsFile = ParamStr(++i);
        } else if (arg == u"--usage") {
            a.usage = true;
        } else if (arg == u"--keep-on-server") {
            a.keepOnServer = true;
        } else if (arg == u"--password-stdin") {
            a.passwordStdin = true;
        } else if (arg == u"--help" || arg == u"-h") {
            a.help = true;
        } else if (arg.size() > 1 && arg[0] == u'-') {
            throw Exception(u"unknown option: " + arg);
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

int usage(TQuorvexSignServerObject& client, UStringView taxNumber)
{
    int errorCode = 0;
    const int left = client.GetUsage(taxNumber, errorCode);
    if (errorCode != 0) {
        err(U("A felhasználás lekérdezése közben a következő hiba keletkezett: ") +
            UsageMessage(errorCode, taxNumber));
        return kFailed;
    }
    out(u"limit=" + IntToStr(client.SignLimit()));
    out(u"used=" + IntToStr(client.SignUsed()));
    out(u"left=" + IntToStr(left));
    return kDone;
}

int sign(TQuorvexSignServerObject& client, UStringView taxNumber, UStringView pdfFile, UStringView password,
         bool deletable)
{
    UString signedFileURL, message;
    const int code = client.SignPdfOnServer(taxNumber, pdfFile, password, deletable, signedFileURL, message);
    if (!signedFileURL.empty()) out(signedFileURL);
    if (message.empty()) return kDone;
    err(U("A pdf aláírása közben a következő hiba keletkezett: ") + message);
    if (code == 201 && !client.Settings().OrderPageURL.empty())
        err(U("Aláírási keret a honlapunkon rendelhető: ") + client.Settings().OrderPageURL);
    return kFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    try {
        const Arguments a = parse();
        if (a.help) {
            std::cout << UsageText;
            return kDone;
        }
        const std::size_t wanted = a.usage ? 1 : 2;
        if (a.positional.size() != wanted) return usageError(u"wrong number of arguments");
        if (a.usage && (a.keepOnServer || a.passwordStdin))
            return usageError(u"--usage takes neither --keep-on-server nor --password-stdin");

        UString settingsFile = a.settingsFile ? ResolveFileNameCase(*a.settingsFile) : BuiltInSettingsFile();
        if (a.settingsFile && !FileExists(settingsFile))
            return usageError(u"settings file not found: " + *a.settingsFile);
        const TSignServerSettings settings = ReadSignServerSettings(settingsFile);
        if (!settings.Configured()) {
            err(U("qwin-sign: az aláíró szolgáltatás nincs beállítva (a [SignServer] szakasz BaseURL értéke "
                  "hiányzik): ") +
                settingsFile);
            return kUsage;
        }
        const UString& taxNumber = a.positional[0];
        if (Trim(taxNumber).empty()) return usageError(u"the tax number is empty");
        TQuorvexSignServerObject client(settings);
        if (a.usage) return usage(client, taxNumber);

        const UString& pdfFile = a.positional[1];
        if (!FileExists(pdfFile)) return usageError(u"file not found: " + pdfFile);
        const UString password = a.passwordStdin ? readStdin() : UString();
        return sign(client, taxNumber, pdfFile, password, !a.keepOnServer);
    } catch (const Exception& e) {
        err(u"qwin-sign: " + e.Message());
        return kUsage;
    } catch (const std::exception& e) {
        err(u"qwin-sign: " + FromUtf8(e.what()));
        return kUsage;
    }
}
