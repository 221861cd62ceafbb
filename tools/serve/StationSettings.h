// The engine's settings as the station's page lists them, from the library's
// catalogue (ovcatalog.h), and the checks a change passes before it goes to
// the engine.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "RequestGuard.h"

namespace ovserve {

// Every menu command once, in the order of the SettingIds: settingId,
// command, title, group (reading, symbology, delivery, feedback, engine),
// groupName (the symbology's name in the symbology group), kind (number,
// text, none, undescribed), low, high, meaning, values (for people) and
// readable (whether the engine is asked its value).
nlohmann::json CatalogueJson();

// Whether the engine is asked the value of this command: not for those
// that act once and not for the version text, which has no query.
bool IsReadable(const std::string& command);

// A change of command to value, before anything is sent: 404 for a command
// the catalogue lacks, 422 for a value no menu frame can carry (text that is
// not printable ASCII, too long) and for a command that acts once and takes
// no value. A value outside the setting's range is the engine's to refuse,
// as ovscan set leaves it: the page shows its status beside the range.
Verdict CheckChange(const std::string& command, const std::string& value);

// "C39MIN takes 0 to 80 (a barcode length in characters)", or empty where
// the catalogue gives the setting no range.
std::string RangeText(const std::string& command);

}  // namespace ovserve
