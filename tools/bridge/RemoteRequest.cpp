/*
 * Turns a JSON request into one call of the engine's Query, Set or Apply, and the outcome into a
 * JSON answer. AnswerRequest parses the text, takes the first it finds of query, set and profile,
 * in that order, and ignores the others. A request of the wrong form is answered with ok false and
 * an error, without any of the three calls being made.
 */
#include "RemoteRequest.h"

#include "EngineProfile.h"

namespace ovbridge {
namespace {

using ovprofile::Json;

// Takes the answer by value, so the members already set, such as station and request, stay beside
// the error.
Json Refuse(Json answer, const std::string& error)
{
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

// A setting's value as Set takes it: a number in decimal, the key delay as "MODE,MS".
bool ValueText(const Json& value, std::string* text)
{
    // 4 gives "4" and {"mode": 1, "ms": 50} gives "1,50"; 4.5, true and null are refused.
    if (value.is_number_integer())
        *text = std::to_string(value.get<long long>());
    else if (value.is_string())
        *text = value.get<std::string>();
    else if (value.is_object() && value.contains("mode") && value.contains("ms") && value["mode"].is_number_integer() &&
             value["ms"].is_number_integer())
        *text = std::to_string(value["mode"].get<int>()) + "," + std::to_string(value["ms"].get<int>());
    else
        return false;
    return true;
}

// true only for a member that is true itself.
bool Flag(const Json& request, const char* name)
{
    // contains goes first, because [] on a const object must not be given a missing key.
    return request.contains(name) && request[name].is_boolean() && request[name].get<bool>();
}

}  // namespace

std::string AnswerRequest(const std::string& payload, const std::string& station, const std::function<bool()>& stop)
{
    Json answer;
    answer["station"] = station;
    // The false turns exceptions off: broken text yields a discarded value, which is tested next.
    const Json request = Json::parse(payload, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return Refuse(answer, "the request is not a JSON object").dump();
    if (request.contains("query")) {
        answer["request"] = "query";
        if (!request["query"].is_string())
            return Refuse(answer, "query takes a setting's name, e.g. {\"query\": \"C39MIN\"}").dump();
        const ovprofile::SettingResult result = ovprofile::Query(request["query"].get<std::string>());
        answer["ok"] = result.outcome == ovprofile::Outcome::Read;
        answer["result"] = ovprofile::ToJson(result);
        return answer.dump();
    }
    if (request.contains("set")) {
        answer["request"] = "set";
        std::string value;
        if (!request["set"].is_string() || !request.contains("value") || !ValueText(request["value"], &value))
            return Refuse(answer, "set takes a setting's name and a value, e.g. {\"set\": \"C39MIN\", \"value\": 4}")
                .dump();
        const ovprofile::SettingResult result = ovprofile::Set(request["set"].get<std::string>(), value);
        // Both outcomes count as success; with any other, ok is false but result still says what
        // happened.
        answer["ok"] = result.outcome == ovprofile::Outcome::Set || result.outcome == ovprofile::Outcome::Unchanged;
        answer["result"] = ovprofile::ToJson(result);
        return answer.dump();
    }
    if (request.contains("profile")) {
        answer["request"] = "profile";
        ovprofile::Profile profile;
        std::vector<std::string> problems;
        // A profile that fails here never reaches Apply, so none of its settings is written. error
        // quotes the first problem, problems carries the whole list.
        if (!ovprofile::ProfileFromJson(request["profile"], &profile, &problems)) {
            answer["problems"] = problems;
            return Refuse(answer, "the profile cannot be applied: " +
                                      (problems.empty() ? std::string("it is not a profile") : problems[0]))
                .dump();
        }
        ovprofile::ApplyOptions options;
        options.dryRun = Flag(request, "dry_run");
        options.force = Flag(request, "force");
        options.stop = stop;
        const ovprofile::Report report = ovprofile::Apply(profile, options, ovprofile::Progress());
        answer["ok"] = report.Ok();
        answer["result"] = ovprofile::ToJson(report);
        return answer.dump();
    }
    return Refuse(answer, "the request has none of query, set or profile").dump();
}

}  // namespace ovbridge
