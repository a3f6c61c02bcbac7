// The only way the library reads field values and writes parameters:
// fields found by name with one fallback spelling, values read with fixed
// conversion rules (null reads as empty or zero, fixed-length text loses its
// trailing blanks, numbers stored as text are read leniently), parameters
// written so that they keep the data type they already have.
#pragma once

#include "platform/fbclient/fbclient.h"
#include "platform/stringlist.h"

namespace qx {

class TqxSQL;

// nullptr for a blank name; raises "Field 'X' not found" when missing.
TField* getFieldByName(const TDataSet* dataset, UStringView name);
inline TField* getFieldByName(const TDataSet& dataset, UStringView name) { return getFieldByName(&dataset, name); }
// The field or nullptr; never raises.
TField* findFieldByName(const TDataSet* dataset, UStringView name);

UString getFieldAsString(const TField* field);
std::int32_t getFieldAsInteger(const TField* field);
double getFieldAsFloat(const TField* field);
bool getFieldAsBoolean(const TField* field);
Variant getFieldAsVariant(const TField* field);
bool isFieldNull(const TField* field);

void setParamAsString(TFbParam& param, UStringView value);
void setParamAsInteger(TFbParam& param, std::int32_t value);
void setParamAsFloat(TFbParam& param, double value);
UString getParamAsString(const TFbParam& param);
bool getParamAsBoolean(const TFbParam& param);

int getFieldIndex(const TDataSet* dataset, UStringView name);
int getFieldIndexIfActive(const TDataSet* dataset, UStringView name);
int getParamIndexByName(TFbParams& params, UStringView name);
UString removeQuotes(UStringView text);
// Appends the column's values of the remaining rows to the list.
void columnToStrings(TqxSQL& statement, UStringView fieldName, StringList& list, bool clearFirst);
// Non-data fields lose their default expressions.
void resetFieldDefaults(TDataSet* dataset);

}  // namespace qx
