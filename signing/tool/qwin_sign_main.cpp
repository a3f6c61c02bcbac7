// qwin-sign: has a PDF signed by the signing service, or shows the usage of
// a tax number's signing package. The shape of every administrator command:
// the settings file beside the executable or --settings FILE, --help, exit
// code 0 done / 1 the signing failed / 2 usage or settings error, the PDF's
// password only from standard input.
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "settings/admin/admin_command.h"
#include "signing/sign_messages.h"
#include "signing/sign_server.h"

using namespace qx;

namespace {

constexpr std::string_view kUsage =
    "usage: qwin-sign [--settings FILE] TAXNUMBER FILE.pdf [--keep-on-server] [--password-stdin]\n"
    "       qwin-sign [--settings FILE] --usage TAXNUMBER\n"
    "Signs FILE.pdf through the signing service ([SignServer] BaseURL of the settings file),\n"
    "replaces it with the signed PDF and prints the signed file's address. The service deletes its\n"
    "copy unless --keep-on-server is given. --password-stdin reads the PDF's password from standard\n"
    "input. --usage prints the signatures ordered (limit), used and left for the tax number.\n";

// The options of this command alone; the shared helper reads the others.
struct SignOptions {
    // Set by main wherever the flag stands on the command line; run refuses the two signing flags
    // together with --usage.
    bool usage = false;
    bool keepOnServer = false;
    bool passwordStdin = false;
};

void out(UStringView text) { std::cout << ToUtf8(text) << '\n'; }
void err(UStringView text) { std::cerr << ToUtf8(text) << '\n'; }

// Prints limit, used and left on standard output as one "name=value" line each and answers 0. On
// any nonzero error code it prints that code's message on standard error, with LastProblem in
// parentheses when it is set, and answers 1.
int usage(TQuorvexSignServerObject& client, UStringView taxNumber)
{
    int errorCode = 0;
    const std::int64_t left = client.GetUsage(taxNumber, errorCode);
    if (errorCode != 0) {
        UString message = UsageMessage(errorCode, taxNumber);
        if (!client.LastProblem().empty()) message += u" (" + client.LastProblem() + u")";
        err(U("A felhasználás lekérdezése közben a következő hiba keletkezett: ") + message);
        return 1;
    }
    out(u"limit=" + IntToStr(client.SignLimit()));
    out(u"used=" + IntToStr(client.SignUsed()));
    out(u"left=" + IntToStr(left));
    return 0;
}

// The signed address is printed whenever the exchange produced one, even when a later step such as
// the deletion failed. Success is judged only by an empty message, not by the code.
int sign(TQuorvexSignServerObject& client, UStringView taxNumber, UStringView pdfFile, UStringView password,
         bool deletable)
{
    UString signedFileURL, message;
    const int code = client.SignPdfOnServer(taxNumber, pdfFile, password, deletable, signedFileURL, message);
    if (!signedFileURL.empty()) out(signedFileURL);
    if (message.empty()) return 0;
    err(U("A pdf aláírása közben a következő hiba keletkezett: ") + message);
    // The order page is shown only for code 201, and only when the settings name one.
    if (code == 201 && !client.Settings().OrderPageURL.empty())
        err(U("Aláírási keret a honlapunkon rendelhető: ") + client.Settings().OrderPageURL);
    return 1;
}

// Every argument check comes before the settings are read, and the password is read from standard
// input last and only for signing, so a usage or settings error never consumes it.
int run(const TqxAdminCommandLine& cl, const SignOptions& options)
{
    if (!cl.serverName.empty()) throw EAdminUsageError(u"--server is not used here");
    if (cl.args.size() != (options.usage ? 1u : 2u)) throw EAdminUsageError(u"wrong number of arguments");
    if (options.usage && (options.keepOnServer || options.passwordStdin))
        throw EAdminUsageError(u"--usage takes neither --keep-on-server nor --password-stdin");
    const UString& taxNumber = cl.args[0];
    if (Trim(taxNumber).empty()) throw EAdminUsageError(u"the tax number is empty");
    // The folder test comes before the existence test, so a folder gets its own message.
    if (!options.usage && DirectoryExists(cl.args[1]))
        throw EAdminUsageError(U("nem fájl, hanem mappa: ") + cl.args[1]);
    if (!options.usage && !FileExists(cl.args[1])) throw EAdminUsageError(u"file not found: " + cl.args[1]);

    const UString settingsFile = ReadableAdminSettingsFile(cl);
    TSignServerSettings settings;
    // A settings error is raised again as a connection error with the same message.
    try {
        settings = ReadSignServerSettings(settingsFile);
    } catch (const Exception& e) {
        throw EAdminConnectError(e.Message());
    }
    // An empty BaseURL passes ReadSignServerSettings without error, so it is refused here.
    if (!settings.Configured())
        throw EAdminConnectError(U("az aláíró szolgáltatás nincs beállítva (a [SignServer] szakasz BaseURL értéke "
                                   "hiányzik): ") +
                                 settingsFile);
    TQuorvexSignServerObject client(settings);
    if (options.usage) return usage(client, taxNumber);
    const UString password = options.passwordStdin ? ReadAdminStandardInput() : UString();
    // The service deletes its copy unless --keep-on-server was given.
    return sign(client, taxNumber, cl.args[1], password, !options.keepOnServer);
}

}  // namespace

int main(int argc, char** argv)
{
    SignOptions options;
    // The command's own three flags are taken out, and every other argument goes to the shared
    // parser in its original order, so these flags may stand anywhere.
    std::vector<char*> shared{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--usage")
            options.usage = true;
        else if (arg == "--keep-on-server")
            options.keepOnServer = true;
        else if (arg == "--password-stdin")
            options.passwordStdin = true;
        else
            shared.push_back(argv[i]);
    }
    // The count leaves out the null pointer appended next, which keeps the argv convention that
    // argv[argc] is null.
    const int sharedCount = static_cast<int>(shared.size());
    shared.push_back(nullptr);
    return RunAdminCommand("qwin-sign", kUsage, sharedCount, shared.data(),
                           [&](const TqxAdminCommandLine& cl) { return run(cl, options); });
}
