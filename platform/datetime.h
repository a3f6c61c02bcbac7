// Process-wide number and date formats, and date-times as day numbers.
//
// A TDateTime counts days since 1899-12-30; its fraction is the time of day.
// Formatting and parsing use the process-wide format settings (or an
// explicit settings object), never the C or C++ locale.
#pragma once

#include <array>

#include "platform/ustring.h"

namespace qx {

using TDateTime = double;

struct TFormatSettings {
    UString CurrencyString = u"\u00A4";
    unsigned char CurrencyFormat = 0;
    unsigned char NegCurrFormat = 0;
    UChar ThousandSeparator = u',';
    UChar DecimalSeparator = u'.';
    UChar DateSeparator = u'/';
    UString ShortDateFormat = u"MM/dd/yyyy";
    UString LongDateFormat = u"dddd, MMMM d, yyyy";
    UChar TimeSeparator = u':';
    UString TimeAMString = u"AM";
    UString TimePMString = u"PM";
    UString ShortTimeFormat = u"hh:mm";
    UString LongTimeFormat = u"hh:mm:ss";
    std::array<UString, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                            u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    std::array<UString, 12> LongMonthNames{u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                           u"July",    u"August",   u"September", u"October", u"November", u"December"};
    std::array<UString, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    std::array<UString, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                        u"Thursday", u"Friday", u"Saturday"};
    // The system locale record: identifier and languages.
    int LocaleId = 1033;
    int PrimaryLanguage = 9;
    int SubLanguage = 1;
    bool FarEast = false;
    bool MiddleEast = false;
};

// The process-wide settings that the system's own formatting uses.
TFormatSettings& FormatSettings();

// ---- dates ----------------------------------------------------------------

bool IsLeapYear(int year);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Raises EConvertError "Invalid argument to date encode" for impossible dates.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday
TDateTime Now();              // local time
TDateTime Today();            // local date, time 00:00

// Delphi-style patterns: y, yy, yyyy, m/M..mmmm, d..dddd, h, hh, n, nn, s,
// ss, z, zzz, am/pm, a/p, "/" and ":" as the separators of the settings,
// quoted literals in '...' or "...". "m" right after an hour means minutes.
UString FormatDateTime(UStringView pattern, TDateTime dt, const TFormatSettings& fs = FormatSettings());
// Reads a date (no time part) in the order of the short date format, its
// parts separated by the date separator, ".", "-" or "/". Raises EConvertError.
TDateTime StrToDate(UStringView text, const TFormatSettings& fs = FormatSettings());
bool TryStrToDate(UStringView text, TDateTime& result, const TFormatSettings& fs = FormatSettings());

// ---- numbers --------------------------------------------------------------

// Patterns of '0', '#', '.', ',' and literals, with up to three ';'
// sections; the decimal and thousands separators of the settings are used.
UString FormatFloat(UStringView pattern, double value, const TFormatSettings& fs = FormatSettings());
// General format, 15 significant digits, decimal separator of the settings.
UString FloatToStr(double value, const TFormatSettings& fs = FormatSettings());
// Decimal text with the settings' decimal separator and an optional
// exponent; surrounding blanks allowed. Raises EConvertError.
double StrToFloat(UStringView text, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(UStringView text, double& value, const TFormatSettings& fs = FormatSettings());

}  // namespace qx
