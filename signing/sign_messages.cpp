/*
 * Turns the signing service's result codes into the user-facing error text of each step: token,
 * sign, delete, download and usage. Codes 101, 201 and 501 carry the tax number and share their
 * wording across the token, sign and usage steps through taxNumberText. Every other code either
 * has a step-specific text or falls back to an English prefix naming the service call. withCode
 * then appends the code in decimal.
 */
#include "signing/sign_messages.h"

namespace qx {

namespace {

// The texts the token, signing and usage steps share; empty for others.
UString taxNumberText(int code, UStringView taxNumber)
{
    // The tax number is converted once so that each case can concatenate it.
    const UString tax = UString(taxNumber);
    switch (code) {
    case 101: return U("Érvénytelen adószám (") + tax + U(")! Hibakód: ");
    case 201: return U("Nincs megrendelt aláírási szolgáltatás az adószámhoz (") + tax + U(")! Hibakód: ");
    case 501: return U("Az adószámhoz megrendelt aláírási szolgáltatás keret elfogyott (") + tax + U(")! Hibakód: ");
    default: return {};
    }
}

UString withCode(UString text, int code) { return text + IntToStr(code); }

}  // namespace

UString TokenStepMessage(int code, UStringView taxNumber)
{
    UString text = taxNumberText(code, taxNumber);
    // For example, code 404 with any tax number gives "GetToken error: 404".
    return withCode(text.empty() ? UString(u"GetToken error: ") : text, code);
}

UString SignStepMessage(int code, UStringView taxNumber)
{
    UString text = taxNumberText(code, taxNumber);
    // The shared tax-number texts are checked first, so 101, 201 and 501 get the tax-number
    // wording in this step too. Only other codes reach the switch.
    if (text.empty()) {
        switch (code) {
        case 100: text = U("Nincs megadva adószám! Hibakód: "); break;
        case 320: text = U("Token paraméter hiányzik! Hibakód: "); break;
        case 330: text = U("Token már érvénytelen! Hibakód: "); break;
        case 601: text = U("Nincs megadva aláírandó fájl! Hibakód: "); break;
        case 602: text = U("Túl nagy aláírandó PDF állomány! Hibakód: "); break;
        case 701: text = U("Nem sikerült aláírni a megadott fájlt! Hibakód: "); break;
        case 704: text = U("A megadott fájl nem létezik a szerveren! Hibakód: "); break;
        case 900: text = U("Belső hiba történt! Hibakód: "); break;
        default: text = u"SignPDF error: "; break;
        }
    }
    return withCode(text, code);
}

UString DeleteStepMessage(int code)
{
    switch (code) {
    case 704: return withCode(U("A megadott fájl nem létezik a szerveren! Hibakód: "), code);
    case 705: return withCode(U("A fájl nem törölhető! Hibakód:"), code);
    case 706: return withCode(U("A megadott fájl már törlésre került! Hibakód:"), code);
    // Unknown codes use the same prefix as DownloadStepMessage.
    default: return withCode(u"GetSignedPDF error: ", code);
    }
}

UString DownloadStepMessage(int code, UStringView detail)
{
    UString text = withCode(u"GetSignedPDF error: ", code);
    // For example, code -1 with detail "x" gives "GetSignedPDF error: -1 (x)". An empty detail
    // adds no brackets.
    if (!detail.empty()) text += u" (" + UString(detail) + u")";
    return text;
}

UString UsageMessage(int code, UStringView taxNumber)
{
    UString text = taxNumberText(code, taxNumber);
    // Same wording as the token step for the shared codes; only the fallback prefix differs.
    return withCode(text.empty() ? UString(u"GetUsage error: ") : text, code);
}

}  // namespace qx
